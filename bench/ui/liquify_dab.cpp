// One Liquify stroke step as the window takes it (goal: at most 4 ms at a 1600-pixel proxy):
// - BM_LiquifyDabStep/0: the dab along the segment and the dirty preview render only;
// - BM_LiquifyDabStep/1: the same with the dirty rectangle's sub-upload into the proxy texture on the
//   headless context and glFinish. The "dirtyPx" counter is the mean rectangle uploaded per step;
// - BM_LiquifyDabStep/2: a Freeze Mask dab with both uploads, the mask's as the nodes the dab changed
//   ("maskTexels" per step) rather than the whole mask ("meshNodes");
// - BM_LiquifyDabStep/3: the same dab with the whole mask uploaded each step, for comparison.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cmath>

#include "gpu/gl/gl_context.hpp"
#include "support/bench_surfaces.hpp"
#include "ui/dialogs/liquify/liquify_window.hpp"
#include "ui/tools/liquify.hpp"

using namespace qv;

namespace {

constexpr int32_t kSide = 3200;

ui::LiquifySession session() {
  const raster::Surface layer = bench::full_rgba8_surface(kSide);
  ui::LiquifySession s;
  s.region = {0, 0, kSide, kSide};
  s.mesh_spacing = *ui::liquify_mesh_spacing(kSide, kSide);
  s.mesh = algo::new_liquify_mesh(s.region, s.mesh_spacing);
  s.proxy = algo::new_liquify_proxy(layer, s.region, ui::kLiquifyProxySide);
  s.preview.assign(s.proxy.width * s.proxy.height, 0);
  algo::render_liquify_proxy(s.proxy, s.mesh, {0, 0, s.proxy.width, s.proxy.height}, s.preview);
  s.settings.size = 200;
  s.settings.tool = algo::LiquifyTool::ForwardWarp;
  return s;
}

void BM_LiquifyDabStep(benchmark::State& state) {
  const bool upload = state.range(0) != 0, freeze = state.range(0) >= 2, whole_mask = state.range(0) == 3;
  std::unique_ptr<gpu::gl::HeadlessGlContext> ctx;
  if (upload) {
    auto made = gpu::gl::HeadlessGlContext::create();
    if (!made) {
      state.SkipWithError("no GL context");
      return;
    }
    ctx = std::move(*made);
  }
  ui::LiquifySession s = session();
  if (freeze) s.settings.tool = algo::LiquifyTool::Freeze;
  ui::LiquifyTextures t;
  if (upload) ui::sync_liquify_textures(s, t);
  double angle = 0, dirty_px = 0, mask_texels = 0, steps = 0;
  const auto at = [&](double a) {
    return std::array<double, 2>{1600 + 900 * std::cos(a), 1600 + 900 * std::sin(a)};
  };
  const auto p0 = at(0);
  ui::apply_liquify_pointer_event(s, {ui::LiquifyPointerEvent::Kind::Begin, 1, p0[0], p0[1]}, 0);
  for (auto _ : state) {
    angle += 0.02;  // about 18 document pixels a step, a brisk drag at this zoom
    const auto p = at(angle);
    ui::apply_liquify_pointer_event(s, {ui::LiquifyPointerEvent::Kind::Move, 1, p[0], p[1]}, angle);
    if (s.dirty) dirty_px += double(s.dirty->x1 - s.dirty->x0) * double(s.dirty->y1 - s.dirty->y0);
    if (s.mask_dirty)
      mask_texels +=
          double(s.mask_dirty->x1 - s.mask_dirty->x0) * double(s.mask_dirty->y1 - s.mask_dirty->y0);
    steps += 1;
    if (upload) {
      if (whole_mask) s.mask_changed = true;
      ui::sync_liquify_textures(s, t);
      glFinish();
    } else {
      s.dirty.reset();
    }
    benchmark::DoNotOptimize(s.preview.data());
  }
  state.counters["dirtyPx"] = steps > 0 ? dirty_px / steps : 0;
  state.counters["proxyPx"] = double(s.proxy.width * s.proxy.height);
  state.counters["maskTexels"] = steps > 0 ? mask_texels / steps : 0;
  state.counters["meshNodes"] = double(s.mesh.cols * s.mesh.rows);
  state.SetLabel(whole_mask ? "freeze+whole mask"
                 : freeze   ? "freeze+upload"
                 : upload   ? "render+upload"
                            : "render");
}
BENCHMARK(BM_LiquifyDabStep)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
