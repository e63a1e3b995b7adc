// - BM_HalveImage: one halved level of a 4096² premultiplied RGBA8 lift (a free transform shown below
//   half size builds it once per session).
// - BM_OutlineKey: the key a frame computes for the selection outline of an 8192² selection (1024
//   tiles) before it knows the traced outline is current; it reads tile identities, no pixel.
#include <benchmark/benchmark.h>

#include "raster/surface.hpp"
#include "ui/canvas/overlays/overlays.hpp"
#include "ui/canvas/render/transform_textures.hpp"

using namespace qv;

namespace {

void BM_HalveImage(benchmark::State& st) {
  const auto side = static_cast<uint32_t>(st.range(0));
  ui::PremultipliedImage im;
  im.width = im.height = side;
  im.bytes.resize(size_t{side} * side * 4);
  for (size_t i = 0; i < im.bytes.size(); ++i) im.bytes[i] = static_cast<uint8_t>(i * 31 % 253);
  for (auto _ : st) benchmark::DoNotOptimize(ui::halve_image(im));
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(im.bytes.size()));
}
BENCHMARK(BM_HalveImage)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OutlineKey(benchmark::State& st) {
  raster::Surface sel = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
  const float on[1] = {1};
  for (int32_t ty = 0; ty < 32; ++ty)
    for (int32_t tx = 0; tx < 32; ++tx) raster::insert_tile(sel, {tx, ty}, raster::new_filled_tile(sel, on));
  const ui::CanvasMapping map{{0, 0, 1600, 1000}, 0.25f, {4096, 4096}, false};
  const uint32_t step = ui::outline_step(map.zoom);
  const geom::Rect window = ui::outline_window(map, step);
  for (auto _ : st) benchmark::DoNotOptimize(ui::outline_key(sel, 1, step, window));
}
BENCHMARK(BM_OutlineKey)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
