// The mixer and colour replacement strokes of a 300 px brush over a large 16-bit layer.
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <array>
#include <cmath>
#include <vector>

#include "paint/mixer.hpp"
#include "paint/replace_color.hpp"
#include "raster/surface.hpp"

namespace {

using namespace qv;

// Times two kinds of stroke along the same path, with the same brush and over the same striped
// layer. Setup holds those shared inputs and limits the threads; each iteration then paints on its
// own copy of the layer. The mixer stroke also gets a second surface to sample from and a freshly
// filled reservoir.
constexpr int32_t kSide = 8192;

// Bands of colour under the stroke's path, 16-bit with alpha; the rest of the canvas stays empty tiles.
raster::Surface striped_layer() {
  raster::Surface s = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U16, true});
  // 26 bands of 100 px, with t rising from 0 to 2500 / 2600, about 0.96, so red grows while blue
  // falls.
  for (int32_t x = 3000; x < 5600; x += 100) {
    const float t = static_cast<float>(x - 3000) / 2600.0f;
    const std::array<float, 4> px{t, 0.3f, 1 - t, 1};
    (void)raster::fill_region(s, {x, 3700, x + 100, 4500}, px);
  }
  return s;
}

// What "sampleAllLayers" hands the stroke: the composite as display RGBA floats over the stroke's reach.
raster::Surface composite_sample() {
  raster::Surface s = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::F32, true});
  for (int32_t x = 3000; x < 5600; x += 50) {
    const float t = static_cast<float>(x - 3000) / 2600.0f;
    const std::array<float, 4> px{0.2f, t, 0.6f, 1};
    (void)raster::fill_region(s, {x, 3700, x + 50, 4500}, px);
  }
  return s;
}

// 2,000 px across the bands, a point every 4 px.
std::vector<paint::StrokePoint> stroke() {
  // The points run from x = 3300 to 5300 and y stays within 3980 to 4220, at least 280 px inside
  // the filled area. That is more than half the 300 px brush, so the stroke stays over the bands.
  std::vector<paint::StrokePoint> pts;
  for (int i = 0; i <= 500; ++i) {
    paint::StrokePoint p;
    p.x = 3300 + i * 4.0;
    p.y = 4100 + 120 * std::sin(i / 60.0);
    p.time_ms = i * 4.0;
    pts.push_back(p);
  }
  return pts;
}

paint::BrushSettings brush300() {
  paint::BrushSettings b;
  b.size = 300;
  b.hardness = 0;
  b.color = {0.9f, 0.2f, 0.1f, 1};
  return b;
}

// The thread limit lasts only as long as this object, so it must outlive the timed loop. `threads`
// is declared first and so is in force before `base` is filled.
struct Setup {
  tbb::global_control threads;
  raster::Surface base = striped_layer();
  std::vector<paint::StrokePoint> pts = stroke();
  paint::BrushSettings brush = brush300();
  explicit Setup(const benchmark::State& state)
      : threads(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(state.range(0))) {}
};

void BM_MixerStroke300(benchmark::State& state) {
  const Setup setup(state);
  const raster::Surface sample = composite_sample();
  const paint::MixerParams amounts{0.6f, 0.5f, 0.5f, 1.0f};
  for (auto _ : state) {
    // Without a new copy, each stroke would paint over the result of the one before.
    raster::Surface target = setup.base;
    // Made anew for each stroke, so every iteration starts from the same load, level and colour
    // whatever the last stroke did.
    paint::MixerState reservoir;
    reservoir.loaded = true;
    reservoir.reservoir_level = 1;
    reservoir.reservoir_color = {0.1f, 0.7f, 0.3f, 1};
    benchmark::DoNotOptimize(paint::mixer_stroke(target, &sample, setup.pts, setup.brush, amounts, reservoir,
                                                 nullptr, false));
  }
}
// The argument is the thread limit that Setup reads; wall time is used because the work may be
// spread over several threads.
BENCHMARK(BM_MixerStroke300)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ColorReplacementStroke300(benchmark::State& state) {
  const Setup setup(state);
  paint::ReplaceColorParams params;
  params.color = {0.9f, 0.2f, 0.1f, 1};
  params.tolerance = 0.5f;
  for (auto _ : state) {
    raster::Surface target = setup.base;
    benchmark::DoNotOptimize(paint::replace_color_stroke(target, setup.pts, setup.brush, params, nullptr, false));
  }
}
BENCHMARK(BM_ColorReplacementStroke300)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
