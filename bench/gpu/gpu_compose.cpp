// The GPU compositor against the CPU compositor on one document: 2048 × 2048 RGB 8-bit, ten layers in
// several blend modes, two of them masked, one isolated group; and (styled/1) the same with a layer
// under four effects and two adjustment layers. The GPU side runs on the headless
// context (Mesa's software rasteriser where there is no GPU), with its pages cached after the first
// frame, as the canvas reruns it. BM_StyledEffectMaps composites the styled document on the GPU with
// the effect maps made on the GPU (gpu/1) or taken from the CPU compositor (gpu/0), with the styled
// layer unchanged between frames (kept maps) or its shadow edited every frame (rebuild/1: every map
// made again). BM_StyledLayerMaps builds only the styled layer's maps, edited every time: on the GPU
// (read back, so the passes are finished) against the CPU compositor's own builder.
// BM_StyledLayerPainted paints one pixel of it every time and updates its maps in place or anew.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "compose/composite.hpp"
#include "compose/fx_cache.hpp"
#include "compose/pattern.hpp"
#include "doc/effects.hpp"
#include "gpu/gl/gl_context.hpp"
#include "gpu/lib/compositor.hpp"
#include "raster/surface.hpp"

namespace {

using namespace qv;

constexpr uint32_t kEdge = 2048;

doc::Layer layer(uint32_t seed, color::BlendMode mode) {
  raster::Surface s = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  std::vector<float> v(size_t(kEdge) * kEdge * 4);
  uint32_t h = seed * 2654435761u;
  for (size_t i = 0; i < v.size(); ++i) {
    h ^= h << 13;
    h ^= h >> 17;
    h ^= h << 5;
    v[i] = float(h & 255u) / 255.0f;
  }
  (void)raster::write_region(s, {0, 0, int32_t(kEdge), int32_t(kEdge)}, v);
  doc::Layer l = doc::new_layer("l", std::move(s));
  l.blend = mode;
  l.opacity = 0.8f;
  return l;
}

const doc::Document& document() {
  static const doc::Document d = [] {
    doc::Document doc = doc::new_document("bench", kEdge, kEdge, raster::ColorMode::Rgb, raster::SampleType::U8);
    const color::BlendMode modes[] = {color::BlendMode::Normal,   color::BlendMode::Multiply, color::BlendMode::Screen,
                                      color::BlendMode::Overlay,  color::BlendMode::SoftLight, color::BlendMode::Normal,
                                      color::BlendMode::ColorDodge, color::BlendMode::Hue};
    for (uint32_t i = 0; i < 8; ++i) doc.layers.push_back(layer(i + 1, modes[i]));
    doc.layers[2].mask = doc::Mask{};
    (void)raster::fill_region(doc.layers[2].mask->surface, {0, 0, 1024, 2048}, std::vector<float>{0.3f});
    doc::GroupContent g;
    g.children = {layer(20, color::BlendMode::Normal), layer(21, color::BlendMode::Difference)};
    doc::Layer group = doc::new_layer("g", std::move(g));
    group.blend = color::BlendMode::Multiply;
    doc.layers.push_back(std::move(group));
    return doc;
  }();
  return d;
}

// The same document with a styled layer (a disc and a bar under a drop shadow, an outside stroke,
// an inner glow and a bevel) and two adjustment layers (Curves and Hue/Saturation with a hue range).
const doc::Document& styled_document() {
  static const doc::Document d = [] {
    doc::Document doc = document();
    raster::Surface s = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
    std::vector<float> v(size_t(kEdge) * kEdge * 4);
    for (uint32_t y = 0; y < kEdge; ++y)
      for (uint32_t x = 0; x < kEdge; ++x) {
        const float dx = float(x) - 900.0f, dy = float(y) - 1000.0f;
        float a = std::clamp(600.0f - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
        if (x > 1400 && x < 1900 && y > 300 && y < 1700) a = 1.0f;
        float* p = v.data() + (size_t(y) * kEdge + x) * 4;
        p[0] = 0.8f, p[1] = 0.4f, p[2] = 0.2f, p[3] = a;
      }
    (void)raster::write_region(s, {0, 0, int32_t(kEdge), int32_t(kEdge)}, v);
    doc::Layer l = doc::new_layer("styled", std::move(s));
    doc::DropShadow shadow;
    shadow.distance = 20, shadow.size = 30, shadow.angle = 120, shadow.common.opacity = 0.7f;
    doc::StrokeFx stroke;
    stroke.size = 6;
    stroke.paint = vector::FxPaint(vector::FxPaint::Color{});
    doc::InnerGlow glow;
    glow.size = 25;
    glow.paint = vector::FxPaint(vector::FxPaint::Color{color::Color{raster::ColorMode::Rgb, {1, 1, 0.6f, 0}, 1}});
    doc::Bevel bevel;
    bevel.style = doc::BevelStyle::InnerBevel;
    bevel.size = 12, bevel.angle = 120, bevel.altitude = 30;
    l.effects.items = {shadow, stroke, glow, bevel};
    doc.layers.push_back(std::move(l));
    doc::Curves curves;
    curves.master = {{0, 0.05f}, {0.4f, 0.5f}, {1, 0.95f}};
    doc.layers.push_back(doc::new_layer("curves", doc::Adjustment{curves}));
    doc::HueSaturation hs;
    hs.saturation = 20;
    hs.ranges[0].hue = 30;
    doc.layers.push_back(doc::new_layer("hue", doc::Adjustment{hs}));
    return doc;
  }();
  return d;
}

const doc::Document& bench_document(const benchmark::State& state) {
  return state.range(0) ? styled_document() : document();
}

void BM_CpuCompose(benchmark::State& state) {
  const doc::Document& d = bench_document(state);
  benchmark::DoNotOptimize(compose::composite_document(d));  // effect maps built once, as on the canvas
  for (auto _ : state) benchmark::DoNotOptimize(compose::composite_document(d));
  state.SetItemsProcessed(state.iterations() * int64_t(kEdge) * kEdge);
}
BENCHMARK(BM_CpuCompose)->ArgName("styled")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The headless context and a compositor on it; a skipped benchmark without them.
struct GpuSide {
  std::unique_ptr<gpu::gl::HeadlessGlContext> context;
  std::unique_ptr<gpu::GpuCompositor> compositor;
  gpu::GpuHealth health;
  double sum = 0;

  bool open(benchmark::State& state) {
    auto ctx = gpu::gl::HeadlessGlContext::create();
    if (!ctx) {
      state.SkipWithError(ctx.error().c_str());
      return false;
    }
    context = std::move(*ctx);
    auto c = gpu::GpuCompositor::build();
    if (!c) {
      state.SkipWithError(c.error().c_str());
      return false;
    }
    compositor = std::move(*c);
    return true;
  }
  bool frame(benchmark::State& state, const doc::Document& d) {
    auto sink = [&](const geom::Rect&, std::span<const float> px) { sum += px[0]; };
    auto s = gpu::gpu_compose(*compositor, health, d, {0, 0, int32_t(kEdge), int32_t(kEdge)}, sink);
    if (!s) state.SkipWithError(s.error().c_str());
    return s.has_value();
  }
};

void BM_GpuCompose(benchmark::State& state) {
  const doc::Document& d = bench_document(state);
  GpuSide g;
  if (!g.open(state) || !g.frame(state, d)) return;  // pages uploaded once, as on the canvas
  for (auto _ : state)
    if (!g.frame(state, d)) return;
  benchmark::DoNotOptimize(g.sum);
  state.SetItemsProcessed(state.iterations() * int64_t(kEdge) * kEdge);
  state.SetLabel(gpu::gl::current_gl_info().renderer);
}
BENCHMARK(BM_GpuCompose)->ArgName("styled")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StyledEffectMaps(benchmark::State& state) {
  const bool on_gpu = state.range(0) != 0, rebuild = state.range(1) != 0;
  doc::Document d = styled_document();
  GpuSide g;
  if (!g.open(state)) return;
  g.compositor->set_gpu_effect_maps(on_gpu);
  if (!g.frame(state, d)) return;
  // The layer below the two adjustments is the styled one.
  auto& shadow = std::get<doc::DropShadow>(d.layers[d.layers.size() - 3].effects.items[0]);
  uint64_t n = 0;
  for (auto _ : state) {
    // A distance that rounds to the same offset but is another setting: every cache misses.
    if (rebuild) shadow.distance = 20.0f + float(++n % 4096) * 1e-4f;
    if (!g.frame(state, d)) return;
  }
  benchmark::DoNotOptimize(g.sum);
  state.SetItemsProcessed(state.iterations() * int64_t(kEdge) * kEdge);
}
BENCHMARK(BM_StyledEffectMaps)
    ->ArgNames({"gpu", "rebuild"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_StyledLayerMaps(benchmark::State& state) {
  const bool on_gpu = state.range(0) != 0;
  doc::Document d = styled_document();
  GpuSide g;
  if (on_gpu && !g.open(state)) return;
  doc::Layer& styled = d.layers[d.layers.size() - 3];
  auto& shadow = std::get<doc::DropShadow>(styled.effects.items[0]);
  const compose::PatternCache patterns = compose::new_pattern_cache(d.patterns);
  uint64_t n = 0;
  for (auto _ : state) {
    shadow.distance = 20.0f + float(++n % 4096) * 1e-4f;
    if (on_gpu) {
      auto maps = gpu::read_effect_maps(*g.compositor, d, styled);
      if (!maps) {
        state.SkipWithError(maps.error().c_str());
        return;
      }
      benchmark::DoNotOptimize(maps->maps.size());
      gpu::forget_document(*g.compositor, d.id);
    } else {
      benchmark::DoNotOptimize(compose::render_fx_maps(styled, compose::new_composite_context(d, &patterns)));
    }
  }
}
BENCHMARK(BM_StyledLayerMaps)->ArgName("gpu")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// One pixel of the styled layer painted every time, its maps brought up to date on the GPU and read
// back: kept/1 over the written tile and the reach around it, kept/0 made anew.
void BM_StyledLayerPainted(benchmark::State& state) {
  const bool kept = state.range(0) != 0;
  doc::Document d = styled_document();
  GpuSide g;
  if (!g.open(state)) return;
  doc::Layer& styled = d.layers[d.layers.size() - 3];
  auto* pixels = std::get_if<raster::Surface>(&styled.content);
  if (!pixels) {
    state.SkipWithError("the styled layer holds no pixels");
    return;
  }
  if (!gpu::read_effect_maps(*g.compositor, d, styled)) return;
  uint64_t n = 0;
  for (auto _ : state) {
    const float v = float(++n % 2);
    (void)raster::fill_region(*pixels, {1000, 1000, 1001, 1001}, std::vector<float>{v, v, v, 1.0f});
    if (!kept) gpu::forget_document(*g.compositor, d.id);
    auto maps = gpu::read_effect_maps(*g.compositor, d, styled);
    if (!maps) {
      state.SkipWithError(maps.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(maps->maps.size());
  }
}
BENCHMARK(BM_StyledLayerPainted)
    ->ArgName("kept")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
