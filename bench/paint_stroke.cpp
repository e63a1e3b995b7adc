// Painting one long soft-brush stroke into a large layer, whole and batch by batch.
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <cmath>
#include <vector>

#include "paint/stroke_render.hpp"
#include "raster/surface.hpp"

namespace {

using namespace qv;

constexpr int32_t kSide = 4096;

raster::Surface white_layer() {
  raster::Surface s = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  const float px[4] = {1, 1, 1, 1};
  (void)raster::fill_region(s, {0, 0, kSide, kSide}, px);
  return s;
}

// A wave across the canvas, about 10,000 px long: some 1,000 dabs at 10 % spacing.
std::vector<paint::StrokePoint> wave() {
  std::vector<paint::StrokePoint> pts;
  for (int i = 0; i < 2000; ++i) {
    paint::StrokePoint p;
    p.x = 48 + i * 2.0;
    p.y = 2048 + 1500 * std::sin(i / 200.0);
    p.time_ms = i * 4.0;
    pts.push_back(p);
  }
  return pts;
}

paint::BrushSettings soft_brush() {
  paint::BrushSettings b;
  b.size = 100;
  b.hardness = 0;
  b.color = {0.8f, 0.1f, 0.2f, 1};
  return b;
}

// The layer, the points and the brush of every run, on the benchmark's thread count.
struct Setup {
  tbb::global_control threads;
  raster::Surface base = white_layer();
  std::vector<paint::StrokePoint> pts = wave();
  paint::BrushSettings brush = soft_brush();
  explicit Setup(const benchmark::State& state)
      : threads(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(state.range(0))) {}
};

void BM_StrokeWhole(benchmark::State& state) {
  const Setup setup(state);
  const auto& [threads, base, pts, brush] = setup;
  for (auto _ : state) {
    raster::Surface target = base;
    benchmark::DoNotOptimize(paint::render_stroke_to_surface(target, brush, pts, nullptr, false, 1.0));
  }
}
BENCHMARK(BM_StrokeWhole)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// The live form: each batch of 8 points is accumulated, composited over the tiles it changed, and the
// end of the stroke is previewed and taken back again.
void BM_StrokeLive(benchmark::State& state) {
  const Setup setup(state);
  const auto& [threads, base, pts, brush] = setup;
  for (auto _ : state) {
    raster::Surface target = base;
    paint::StrokeRenderer r = paint::new_stroke_renderer(brush, target.format, 1.0);
    geom::Rect tail;
    for (size_t i = 0; i < pts.size(); i += 8) {
      paint::feed_stroke_points(r.engine, std::span(pts).subspan(i, 8), r.pending_dabs, &r.pending_dual_dabs);
      paint::render_pending_dabs(r);
      if (!tail.empty()) {
        (void)raster::write_region(target, tail, *raster::read_region(base, tail));
        paint::mark_dirty_rect(r, tail);
      }
      paint::composite_stroke(r, base, target, nullptr, false, false);
      tail = {};
      if (auto p = paint::preview_stroke_tail(r))
        tail = paint::composite_stroke(*p, base, target, nullptr, false, false);
    }
    benchmark::DoNotOptimize(target);
  }
}
BENCHMARK(BM_StrokeLive)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
