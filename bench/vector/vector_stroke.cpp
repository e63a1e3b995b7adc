// Stroking a long wavy curve (400 cubics across 2000 pixels, a wave every 260 pixels): outline building
// alone, outline plus coverage, solid and dashed, beside cairo stroking the same path into an A8 surface.
// The coverage rows and cairo's name both sides' thread counts (support/thread_pair.hpp); cairo strokes
// on the calling thread, so on 16 it strokes row bands side by side (support/cairo_bands.hpp), checked
// against the whole stroke before it is timed.
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "support/thread_pair.hpp"
#include "vector/coverage.hpp"
#include "vector/stroke.hpp"

#ifdef QV_BENCH_CAIRO
#include <cairo.h>

#include "support/cairo_bands.hpp"
#endif

namespace {

using namespace qv::vector;

constexpr int kWidth = 2100, kHeight = 600;

// A wave whose amplitude and period change along the way, so joins and strips of every kind occur.
Path wave_path() {
  Subpath sp{false, {}};
  const int n = 400;
  auto at = [](int i) {
    const double x = 50 + i * 5.0;
    return Point{x, 300 + (100 + 60 * std::sin(i * 0.013)) * std::sin(i * 0.12)};
  };
  for (int i = 0; i <= n; ++i) {
    const Point p = at(i), prev = at(std::max(i - 1, 0)), next = at(std::min(i + 1, n));
    const Point t{(next.x - prev.x) / 6, (next.y - prev.y) / 6};
    // Every fifth knot is a corner: its handles collapse onto the anchor.
    const bool corner = i % 5 == 0;
    sp.knots.push_back(
        Knot{p, corner ? p : Point{p.x - t.x, p.y - t.y}, corner ? p : Point{p.x + t.x, p.y + t.y}, !corner});
  }
  return Path{{sp}};
}

StrokeParams params(LineJoin join, bool dashed) {
  StrokeParams p;
  p.width = 8;
  p.miter_limit = 4;
  p.join = join;
  p.cap = join == LineJoin::Round ? LineCap::Round : LineCap::Butt;
  if (dashed) p.dashes = {24, 12};
  return p;
}

const Rect kRect{0, 0, kWidth, kHeight};

void BM_StrokeOutline(benchmark::State& state) {
  const Path path = wave_path();
  const StrokeParams p = params(static_cast<LineJoin>(state.range(0)), state.range(1) != 0);
  size_t edges = 0;
  for (auto _ : state) {
    FlattenedPath fp = stroke_outline(path, p, kFlattenTolerance);
    edges = fp.edges.size();
    benchmark::DoNotOptimize(fp.edges.data());
  }
  state.counters["edges"] = static_cast<double>(edges);
}
BENCHMARK(BM_StrokeOutline)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->ArgNames({"join", "dashed"})
    ->Unit(benchmark::kMicrosecond);

// Outline and coverage, the work cairo's stroke does: on one thread like cairo, and on the pool.
void BM_StrokeCoverage(benchmark::State& state) {
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism,
                            static_cast<size_t>(state.range(2)));
  const Path path = wave_path();
  const StrokeParams p = params(static_cast<LineJoin>(state.range(0)), state.range(1) != 0);
  const qv::bench::ThreadPair pair(int(state.range(2)), int(state.range(2)));
  for (auto _ : state) {
    auto c = flattened_coverage(stroke_outline(path, p, kFlattenTolerance), kRect);
    benchmark::DoNotOptimize(c.data());
  }
  pair.report(state);
}
BENCHMARK(BM_StrokeCoverage)
    ->ArgsProduct({{0, 1}, {0, 1}, {1, 16}})
    ->ArgNames({"join", "dashed", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same into 8-bit coverage, the output cairo's A8 stroke writes.
void BM_StrokeCoverageA8(benchmark::State& state) {
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism,
                            static_cast<size_t>(state.range(2)));
  const Path path = wave_path();
  const StrokeParams p = params(static_cast<LineJoin>(state.range(0)), state.range(1) != 0);
  std::vector<uint8_t> a8(kRect.area());
  const qv::bench::ThreadPair pair(int(state.range(2)), int(state.range(2)));
  for (auto _ : state) {
    flattened_coverage_a8_into(stroke_outline(path, p, kFlattenTolerance), kRect, a8);
    benchmark::DoNotOptimize(a8.data());
  }
  pair.report(state);
}
BENCHMARK(BM_StrokeCoverageA8)
    ->ArgsProduct({{0, 1}, {0, 1}, {1, 16}})
    ->ArgNames({"join", "dashed", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

#ifdef QV_BENCH_CAIRO
void BM_CairoStroke(benchmark::State& state) {
  const Path path = wave_path();
  const auto join = static_cast<LineJoin>(state.range(0));
  const int threads = static_cast<int>(state.range(2));
  tbb::task_arena arena(threads);
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, kWidth);
  const auto& knots = path.subpaths[0].knots;
  auto stroke = [&](cairo_t* cr) {
    cairo_set_line_width(cr, 8);
    cairo_set_miter_limit(cr, 4);
    cairo_set_line_join(cr, join == LineJoin::Round ? CAIRO_LINE_JOIN_ROUND : CAIRO_LINE_JOIN_MITER);
    cairo_set_line_cap(cr, join == LineJoin::Round ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
    cairo_set_tolerance(cr, kFlattenTolerance);
    if (state.range(1) != 0) {
      const double dashes[] = {24, 12};
      cairo_set_dash(cr, dashes, 2, 0);
    }
    cairo_move_to(cr, knots[0].anchor.x, knots[0].anchor.y);
    for (size_t i = 1; i < knots.size(); ++i)
      cairo_curve_to(cr, knots[i - 1].out_ctrl.x, knots[i - 1].out_ctrl.y, knots[i].in_ctrl.x,
                     knots[i].in_ctrl.y, knots[i].anchor.x, knots[i].anchor.y);
    cairo_stroke(cr);
  };
  const int bands = threads == 1 ? 1 : 4 * threads;
  std::vector<uint8_t> a8(size_t(stride) * kHeight), whole(a8.size());
  qv::bench::cairo_draw_bands(arena, whole.data(), CAIRO_FORMAT_A8, kWidth, kHeight, stride, 1, stroke);
  qv::bench::cairo_draw_bands(arena, a8.data(), CAIRO_FORMAT_A8, kWidth, kHeight, stride, bands, stroke);
  if (!qv::bench::same_as_whole(state, whole.data(), a8.data(), a8.size())) return;
  const qv::bench::ThreadPair pair(threads, threads);
  for (auto _ : state) {
    std::memset(a8.data(), 0, a8.size());
    qv::bench::cairo_draw_bands(arena, a8.data(), CAIRO_FORMAT_A8, kWidth, kHeight, stride, bands, stroke);
    benchmark::DoNotOptimize(a8.data());
  }
  pair.report(state);
}
BENCHMARK(BM_CairoStroke)
    ->ArgsProduct({{0, 1}, {0, 1}, {1, 16}})
    ->ArgNames({"join", "dashed", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
