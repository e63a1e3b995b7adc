// Painting one long soft-brush stroke into a large layer, whole and batch by batch.
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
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

// One batch of a live stroke: the points are accumulated, composited over the tiles they changed, and
// the end of the stroke is previewed (the last batch's preview taken back first).
void live_batch(paint::StrokeRenderer& r, std::span<const paint::StrokePoint> batch,
                const raster::Surface& base, raster::Surface& target, geom::Rect& tail) {
  paint::feed_stroke_points(r.engine, batch, r.pending_dabs, &r.pending_dual_dabs);
  paint::render_pending_dabs(r);
  if (!tail.empty()) {
    (void)raster::write_region_raw(target, tail, *raster::read_region_raw(base, tail));
    paint::mark_dirty_rect(r, tail);
  }
  tail = paint::composite_live_stroke(r, base, target, nullptr, false).provisional;
}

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
      live_batch(r, std::span(pts).subspan(i, 8), base, target, tail);
    }
    benchmark::DoNotOptimize(target);
  }
}
BENCHMARK(BM_StrokeLive)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// A live stroke as the pointer delivers it: a 300 px soft brush on an 8192 x 8192 RGBA16 layer, one
// 240 Hz pointer event per batch, at the hand speed given in px/s. What the painter feels is the slow
// batch, so the counters give the 50th and 99th percentile and the worst batch time over every batch
// of the run; the iteration time is the sum of the batch times (the layer reset between strokes is
// not counted). One stroke is one second of drawing along a circle of radius 3000 px about the middle.
void BM_LiveStroke300Soft16(benchmark::State& state) {
  constexpr int32_t side = 8192;
  constexpr int events = 240;
  const double speed = static_cast<double>(state.range(0));
  raster::Surface base = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U16, true});
  const float white[4] = {1, 1, 1, 1};
  (void)raster::fill_region(base, {0, 0, side, side}, white);
  paint::BrushSettings brush;
  brush.size = 300;
  brush.hardness = 0;
  brush.color = {0.8f, 0.1f, 0.2f, 1};
  constexpr double radius = 3000;
  const double step = speed / 240.0 / radius;  // radians per event
  std::vector<paint::StrokePoint> pts(events);
  for (int i = 0; i < events; ++i) {
    pts[i].x = side / 2.0 + radius * std::cos(i * step);
    pts[i].y = side / 2.0 + radius * std::sin(i * step);
    pts[i].time_ms = i * 1000.0 / 240.0;
  }
  std::vector<double> batch_ms;
  batch_ms.reserve(events * 64);
  for (auto _ : state) {
    raster::Surface target = base;
    paint::StrokeRenderer r = paint::new_stroke_renderer(brush, target.format, 1.0);
    geom::Rect tail;
    double total = 0;
    for (int i = 0; i < events; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      live_batch(r, std::span(pts).subspan(i, 1), base, target, tail);
      const double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      batch_ms.push_back(ms);
      total += ms;
    }
    benchmark::DoNotOptimize(target);
    state.SetIterationTime(total / 1000.0);
  }
  std::sort(batch_ms.begin(), batch_ms.end());
  const auto at = [&](double q) {
    return batch_ms[std::min(batch_ms.size() - 1, static_cast<size_t>(q * batch_ms.size()))];
  };
  state.counters["p50_ms"] = at(0.50);
  state.counters["p99_ms"] = at(0.99);
  state.counters["max_ms"] = batch_ms.back();
  state.counters["batches"] = static_cast<double>(batch_ms.size());
}
BENCHMARK(BM_LiveStroke300Soft16)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
