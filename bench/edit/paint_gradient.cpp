// The destructive gradient painted over a whole 8192 x 8192 RGBA8 layer, with two yardsticks: the same
// gradient written pixel by pixel through the surface's pixel accessors (what the tile pass must beat by
// a wide margin), and the pool's memcpy of the layer's bytes (the ceiling it is measured against).
#include <benchmark/benchmark.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <cstring>
#include <vector>

#include "support/pooled_memcpy.hpp"
#include "edit/gradients/gradient_paint.hpp"
#include "raster/surface.hpp"

namespace {

using namespace qv;

constexpr int32_t kSide = 8192;
constexpr int kThreads = 16;
const raster::PixelFormat kRgba8{raster::ColorMode::Rgb, raster::SampleType::U8, true};

raster::Surface white_layer() {
  raster::Surface s = raster::new_surface(kRgba8);
  const float px[4] = {1, 1, 1, 1};
  (void)raster::fill_region(s, {0, 0, kSide, kSide}, px);
  return s;
}

const std::vector<edit::RenderStop>& stops() {
  static const std::vector<edit::RenderStop> s{{0.0f, {0, 0, 0, 1}}, {0.4f, {1, 0, 0, 1}}, {1.0f, {1, 1, 1, 1}}};
  return s;
}

edit::GradientPaint diagonal(bool dither) {
  edit::GradientPaint p{0, 0, float(kSide), float(kSide)};
  p.dither = dither;
  return p;
}

void BM_PaintGradient8k(benchmark::State& state) {
  const raster::Surface base = white_layer();
  const edit::GradientPaint paint = diagonal(state.range(0) != 0);
  tbb::task_arena arena(kThreads);
  for (auto _ : state) {
    raster::Surface s = base;
    arena.execute([&] { edit::paint_gradient_region(s, {0, 0, kSide, kSide}, paint, stops(), nullptr); });
    benchmark::DoNotOptimize(s.tiles.size());
  }
  state.SetBytesProcessed(state.iterations() * int64_t(kSide) * kSide * 4 * 2);
}
BENCHMARK(BM_PaintGradient8k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same ramp, position and dither, one pixel at a time through sample_pixel/write_pixel.
void BM_PaintGradientPerPixelReference(benchmark::State& state) {
  const raster::Surface base = white_layer();
  const edit::GradientPaint paint = diagonal(true);
  for (auto _ : state) {
    raster::Surface s = base;
    for (int32_t y = 0; y < kSide; ++y)
      for (int32_t x = 0; x < kSide; ++x) {
        std::array<float, 4> c =
            edit::render_stop_color(stops(), edit::gradient_paint_t(paint, float(x) + 0.5f, float(y) + 0.5f));
        const float noise = edit::gradient_dither(x, y);
        for (int k = 0; k < 3; ++k) c[k] = std::clamp(c[k] + noise, 0.0f, 1.0f);
        raster::write_pixel(s, x, y, c);
      }
    benchmark::DoNotOptimize(s.tiles.size());
  }
  state.SetBytesProcessed(state.iterations() * int64_t(kSide) * kSide * 4 * 2);
}
BENCHMARK(BM_PaintGradientPerPixelReference)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PaintGradientMemcpyPool(benchmark::State& state) {
  const size_t n = size_t(kSide) * kSide * 4;
  std::vector<uint8_t> a(n, 1), b(n, 0);
  tbb::task_arena arena(kThreads);
  for (auto _ : state) {
    qv::bench::pooled_memcpy(arena, b.data(), a.data(), n);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t(2 * n));
}
BENCHMARK(BM_PaintGradientMemcpyPool)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
BENCHMARK_MAIN();
