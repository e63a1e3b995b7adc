// Coverage of a 4096 x 4096 circle, of 5,000 glyph-sized paths and of the same glyphs as one path,
// single-threaded and on the whole pool, beside cairo filling the same paths into A8 surfaces. Our
// coverage is f32, four times the bytes of A8; the A8 variant and the write floors put the two
// outputs on equal terms. Rows name both sides' thread counts (support/thread_pair.hpp); cairo draws on
// the calling thread, so on more threads it fills row bands (or glyphs) side by side
// (support/cairo_bands.hpp), each banded form checked against the whole fill before it is timed.
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include <cmath>
#include <cstring>
#include <random>
#include <thread>

#include "support/thread_pair.hpp"
#include "vector/coverage.hpp"
#include "vector/live_shape.hpp"

#ifdef QV_BENCH_CAIRO
#include <cairo.h>

#include "support/cairo_bands.hpp"
#endif

namespace {

using namespace qv::vector;

Path circle_path() {
  return ellipse_path(0.25, 0.5, 4095, 4095);
}

// Glyph-like outlines about 14 x 20 pixels at sub-pixel positions: rings (an outer and a reversed
// inner ellipse in one operand), rounded stems and curvy blobs.
std::vector<Path> glyph_paths(size_t count) {
  std::mt19937 rng(12345);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<Path> out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const double x = 20 * (i % 64) + u(rng), y = 24 * (i / 64 % 64) + u(rng);
    Path p;
    switch (i % 3) {
      case 0: {
        p = ellipse_path(x, y + 4, 13 + u(rng), 16 + u(rng));
        Subpath inner = ellipse_path(x + 3, y + 7, 7, 10).subpaths[0];
        std::reverse(inner.knots.begin(), inner.knots.end());
        for (Knot& k : inner.knots) std::swap(k.in_ctrl, k.out_ctrl);
        inner.op = SubpathOp::Join;
        p.subpaths.push_back(inner);
        break;
      }
      case 1:
        p = rounded_rect_path(x + 4, y, 3 + u(rng), 20, 1.5, 1.5, 1.5, 1.5);
        break;
      default: {
        Subpath sp{true, {}};
        const int n = 6;
        for (int k = 0; k < n; ++k) {
          const double a = 2 * 3.141592653589793 * k / n;
          const double r = 6 + 3 * u(rng);
          const Point c{x + 7 + r * std::cos(a), y + 10 + 1.3 * r * std::sin(a)};
          const Point t{-std::sin(a) * 2.5, std::cos(a) * 2.5};
          sp.knots.push_back(Knot{c, {c.x - t.x, c.y - t.y}, {c.x + t.x, c.y + t.y}});
        }
        p.subpaths.push_back(sp);
      }
    }
    out.push_back(std::move(p));
  }
  return out;
}

Rect bounds_rect(const FlattenedPath& fp) {
  return Rect{static_cast<int32_t>(std::floor(fp.min.x)), static_cast<int32_t>(std::floor(fp.min.y)),
              static_cast<int32_t>(std::ceil(fp.max.x)) + 1, static_cast<int32_t>(std::ceil(fp.max.y)) + 1};
}

size_t threads_arg(const benchmark::State& state) {
  return static_cast<size_t>(state.range(0));
}

void BM_CircleCoverage(benchmark::State& state) {
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads_arg(state));
  const FlattenedPath fp = flatten_path(circle_path(), kFlattenTolerance);
  const Rect r{0, 0, 4096, 4096};
  const qv::bench::ThreadPair pair(int(threads_arg(state)), int(threads_arg(state)));
  for (auto _ : state) {
    auto c = flattened_coverage(fp, r);
    benchmark::DoNotOptimize(c.data());
  }
  pair.report(state);

  state.SetItemsProcessed(state.iterations() * r.area());
}
BENCHMARK(BM_CircleCoverage)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CircleCoverageIntoBuffer(benchmark::State& state) {
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads_arg(state));
  const FlattenedPath fp = flatten_path(circle_path(), kFlattenTolerance);
  const Rect r{0, 0, 4096, 4096};
  std::vector<float> buf(r.area());
  const qv::bench::ThreadPair pair(int(threads_arg(state)), int(threads_arg(state)));
  for (auto _ : state) {
    flattened_coverage_into(fp, r, buf);
    benchmark::DoNotOptimize(buf.data());
  }
  pair.report(state);

  state.SetItemsProcessed(state.iterations() * r.area());
}
BENCHMARK(BM_CircleCoverageIntoBuffer)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// Like for like with cairo's A8 fill: the same 16 MiB of 8-bit coverage, the f32 rows quantised
// inside the rasteriser so they never go to memory.
void BM_CircleCoverageA8(benchmark::State& state) {
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads_arg(state));
  const FlattenedPath fp = flatten_path(circle_path(), kFlattenTolerance);
  const Rect r{0, 0, 4096, 4096};
  std::vector<uint8_t> a8(r.area());
  const qv::bench::ThreadPair pair(int(threads_arg(state)), int(threads_arg(state)));
  for (auto _ : state) {
    flattened_coverage_a8_into(fp, r, a8);
    benchmark::DoNotOptimize(a8.data());
  }
  pair.report(state);

  state.SetItemsProcessed(state.iterations() * r.area());
}
BENCHMARK(BM_CircleCoverageA8)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// What writing the two output sizes costs on one thread: 4096² f32 (ours) and 4096² A8 (cairo's).
void BM_OutputWriteFloor(benchmark::State& state) {
  const size_t bytes = size_t{4096} * 4096 * static_cast<size_t>(state.range(0));
  std::vector<uint8_t> buf(bytes, 1);
  for (auto _ : state) {
    std::memset(buf.data(), 0, bytes);
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_OutputWriteFloor)->Arg(4)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CirclePathCoverage(benchmark::State& state) {  // flattening included
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads_arg(state));
  const Path p = circle_path();
  const qv::bench::ThreadPair pair(int(threads_arg(state)), int(threads_arg(state)));
  for (auto _ : state) {
    auto c = path_coverage(p, Rect{0, 0, 4096, 4096});
    benchmark::DoNotOptimize(c.data());
  }
  pair.report(state);
}
BENCHMARK(BM_CirclePathCoverage)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GlyphCoverage(benchmark::State& state) {
  const size_t threads = threads_arg(state);
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
  std::vector<FlattenedPath> fps;
  for (const Path& p : glyph_paths(5000)) fps.push_back(flatten_path(p, kFlattenTolerance));
  const qv::bench::ThreadPair pair(int(threads_arg(state)), int(threads_arg(state)));
  for (auto _ : state) {
    if (threads == 1) {
      for (const FlattenedPath& fp : fps) {
        auto c = flattened_coverage(fp, bounds_rect(fp));
        benchmark::DoNotOptimize(c.data());
      }
    } else {
      tbb::parallel_for(size_t{0}, fps.size(), [&](size_t i) {
        auto c = flattened_coverage(fps[i], bounds_rect(fps[i]));
        benchmark::DoNotOptimize(c.data());
      });
    }
  }
  pair.report(state);

  state.SetItemsProcessed(state.iterations() * fps.size());
}
BENCHMARK(BM_GlyphCoverage)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GlyphPathCoverage(benchmark::State& state) {  // flattening included
  const size_t threads = threads_arg(state);
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
  const auto paths = glyph_paths(5000);
  auto one = [](const Path& p) {
    const FlattenedPath fp = flatten_path(p, kFlattenTolerance);
    auto c = flattened_coverage(fp, bounds_rect(fp));
    benchmark::DoNotOptimize(c.data());
  };
  const qv::bench::ThreadPair pair(int(threads_arg(state)), int(threads_arg(state)));
  for (auto _ : state) {
    if (threads == 1)
      for (const Path& p : paths) one(p);
    else
      tbb::parallel_for(size_t{0}, paths.size(), [&](size_t i) { one(paths[i]); });
  }
  pair.report(state);

  state.SetItemsProcessed(state.iterations() * paths.size());
}
BENCHMARK(BM_GlyphPathCoverage)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every glyph in one path, as a line of text turned into a shape would be: each row crosses dozens of
// separate outlines (and the last rows of glyphs overlap the first).
Path glyph_page() {
  Path page;
  for (const Path& g : glyph_paths(5000))
    for (Subpath sp : g.subpaths) {
      sp.op = page.subpaths.empty() ? SubpathOp::Combine : SubpathOp::Join;
      page.subpaths.push_back(std::move(sp));
    }
  return page;
}

const Rect kPage{0, 0, 1320, 1580};

void BM_GlyphPageCoverage(benchmark::State& state) {
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads_arg(state));
  const FlattenedPath fp = flatten_path(glyph_page(), kFlattenTolerance);
  const qv::bench::ThreadPair pair(int(threads_arg(state)), int(threads_arg(state)));
  for (auto _ : state) {
    auto c = flattened_coverage(fp, kPage);
    benchmark::DoNotOptimize(c.data());
  }
  pair.report(state);

  state.SetItemsProcessed(state.iterations() * kPage.area());
}
BENCHMARK(BM_GlyphPageCoverage)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef QV_BENCH_CAIRO

void append_to_cairo(cairo_t* cr, const Path& p, double dx, double dy) {
  for (const Subpath& sp : p.subpaths) {
    if (sp.knots.empty()) continue;
    cairo_move_to(cr, sp.knots[0].anchor.x + dx, sp.knots[0].anchor.y + dy);
    for (const CubicSegment& s : subpath_segments(sp))
      cairo_curve_to(cr, s[1].x + dx, s[1].y + dy, s[2].x + dx, s[2].y + dy, s[3].x + dx, s[3].y + dy);
    cairo_close_path(cr);
  }
}

// The path copied once into cairo's own form, so the loop times the fill (with cairo's flattening).
cairo_path_t* cairo_copy(const Path& p, double dx, double dy) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t* cr = cairo_create(s);
  append_to_cairo(cr, p, dx, dy);
  cairo_path_t* path = cairo_copy_path(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(s);
  return path;
}

// Tolerance 1 is the like-for-like row for BM_CircleCoverageA8: the same flattening tolerance (0.01,
// ours) and the same A8 output. Its fresh surface is faulted in as cairo writes it, where ours writes
// every byte of a reused buffer; BM_CairoCircleFillIntoSurface reuses its surface but has to clear it
// first. Tolerance 0 flattens ten times coarser than we do.
double cairo_tolerance(const benchmark::State& state) {
  return state.range(0) == 0 ? 0.1 : 0.01;
}
int cairo_threads(const benchmark::State& state) {
  return static_cast<int>(state.range(1));
}

// `path` filled into the A8 pixels `data` (width x height) in 4 row bands a thread.
void cairo_fill_bands(tbb::task_arena& arena, int threads, uint8_t* data, int width, int height,
                      const cairo_path_t* path, double tolerance) {
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, width);
  qv::bench::cairo_draw_bands(arena, data, CAIRO_FORMAT_A8, width, height, stride,
                              threads == 1 ? 1 : 4 * threads, [&](cairo_t* cr) {
                                cairo_set_tolerance(cr, tolerance);
                                cairo_append_path(cr, path);
                                cairo_fill(cr);
                              });
}

// Before a row on more than one thread times its banded fill: the bands give the whole fill's bytes.
bool cairo_bands_match(benchmark::State& state, tbb::task_arena& arena, int threads, int width, int height,
                       const cairo_path_t* path, double tolerance) {
  if (threads == 1) return true;
  const size_t bytes = size_t(cairo_format_stride_for_width(CAIRO_FORMAT_A8, width)) * size_t(height);
  std::vector<uint8_t> whole(bytes), banded(bytes);
  cairo_fill_bands(arena, 1, whole.data(), width, height, path, tolerance);
  cairo_fill_bands(arena, threads, banded.data(), width, height, path, tolerance);
  return qv::bench::same_as_whole(state, whole.data(), banded.data(), bytes);
}

void BM_CairoCircleFill(benchmark::State& state) {
  const double tolerance = cairo_tolerance(state);
  const int threads = cairo_threads(state);
  tbb::task_arena arena(threads);
  cairo_path_t* path = cairo_copy(circle_path(), 0, 0);
  if (cairo_bands_match(state, arena, threads, 4096, 4096, path, tolerance)) {
    const qv::bench::ThreadPair pair(threads, threads);
    for (auto _ : state) {
      cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, 4096, 4096);
      cairo_surface_flush(s);
      cairo_fill_bands(arena, threads, cairo_image_surface_get_data(s), 4096, 4096, path, tolerance);
      cairo_surface_mark_dirty(s);
      benchmark::DoNotOptimize(cairo_image_surface_get_data(s));
      cairo_surface_destroy(s);
    }
    pair.report(state);
  }
  cairo_path_destroy(path);
}
BENCHMARK(BM_CairoCircleFill)
    ->ArgNames({"tolerance", "threads"})
    ->ArgsProduct({{0, 1}, {1, 16}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One A8 buffer kept across iterations, cleared and filled with `p` each time.
void fill_into_one_surface(benchmark::State& state, const Path& p, int width, int height, double tolerance) {
  const int threads = cairo_threads(state);
  tbb::task_arena arena(threads);
  cairo_path_t* path = cairo_copy(p, 0, 0);
  std::vector<uint8_t> a8(size_t(cairo_format_stride_for_width(CAIRO_FORMAT_A8, width)) * size_t(height));
  if (cairo_bands_match(state, arena, threads, width, height, path, tolerance)) {
    const qv::bench::ThreadPair pair(threads, threads);
    for (auto _ : state) {
      std::memset(a8.data(), 0, a8.size());
      cairo_fill_bands(arena, threads, a8.data(), width, height, path, tolerance);
      benchmark::DoNotOptimize(a8.data());
    }
    pair.report(state);
  }
  cairo_path_destroy(path);
}

void BM_CairoCircleFillIntoSurface(benchmark::State& state) {
  fill_into_one_surface(state, circle_path(), 4096, 4096, 0.01);
}
BENCHMARK(BM_CairoCircleFillIntoSurface)
    ->ArgNames({"tolerance", "threads"})
    ->ArgsProduct({{1}, {1, 16}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Each glyph into its own fresh surface, like the fresh coverage buffer of ours; on more threads the
// glyphs are shared among them as ours are.
void BM_CairoGlyphFill(benchmark::State& state) {
  const double tolerance = cairo_tolerance(state);
  const int threads = cairo_threads(state);
  tbb::task_arena arena(threads);
  std::vector<cairo_path_t*> paths;
  std::vector<Rect> rects;
  for (const Path& p : glyph_paths(5000)) {
    const Rect r = bounds_rect(flatten_path(p, kFlattenTolerance));
    rects.push_back(r);
    paths.push_back(cairo_copy(p, -r.x0, -r.y0));
  }
  auto fill = [&](size_t i) {
    cairo_surface_t* s =
        cairo_image_surface_create(CAIRO_FORMAT_A8, rects[i].x1 - rects[i].x0, rects[i].y1 - rects[i].y0);
    cairo_t* cr = cairo_create(s);
    cairo_set_tolerance(cr, tolerance);
    cairo_append_path(cr, paths[i]);
    cairo_fill(cr);
    cairo_surface_flush(s);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(s));
    cairo_destroy(cr);
    cairo_surface_destroy(s);
  };
  const qv::bench::ThreadPair pair(threads, threads);
  for (auto _ : state) {
    if (threads == 1) {
      for (size_t i = 0; i < paths.size(); ++i) fill(i);
    } else {
      arena.execute([&] { tbb::parallel_for(size_t{0}, paths.size(), fill); });
    }
  }
  pair.report(state);
  for (cairo_path_t* p : paths) cairo_path_destroy(p);
  state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK(BM_CairoGlyphFill)
    ->ArgNames({"tolerance", "threads"})
    ->ArgsProduct({{0, 1}, {1, 16}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The stronger baseline: one surface for all glyphs, each filled at its place (on more threads each
// row band's context fills every glyph, clipped to its rows).
void BM_CairoGlyphFillOneSurface(benchmark::State& state) {
  const double tolerance = cairo_tolerance(state);
  const int threads = cairo_threads(state);
  tbb::task_arena arena(threads);
  std::vector<cairo_path_t*> paths;
  for (const Path& p : glyph_paths(5000)) paths.push_back(cairo_copy(p, 0, 0));
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, kPage.x1);
  auto fill = [&](uint8_t* data, int bands) {
    qv::bench::cairo_draw_bands(arena, data, CAIRO_FORMAT_A8, kPage.x1, kPage.y1, stride, bands,
                                [&](cairo_t* cr) {
                                  cairo_set_tolerance(cr, tolerance);
                                  for (cairo_path_t* p : paths) {
                                    cairo_new_path(cr);
                                    cairo_append_path(cr, p);
                                    cairo_fill(cr);
                                  }
                                });
  };
  const int bands = threads == 1 ? 1 : 4 * threads;
  std::vector<uint8_t> a8(size_t(stride) * size_t(kPage.y1)), whole(a8.size());
  fill(whole.data(), 1);
  fill(a8.data(), bands);
  if (qv::bench::same_as_whole(state, whole.data(), a8.data(), a8.size())) {
    const qv::bench::ThreadPair pair(threads, threads);
    for (auto _ : state) {
      fill(a8.data(), bands);
      benchmark::DoNotOptimize(a8.data());
    }
    pair.report(state);
  }
  for (cairo_path_t* p : paths) cairo_path_destroy(p);
  state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK(BM_CairoGlyphFillOneSurface)
    ->ArgNames({"tolerance", "threads"})
    ->ArgsProduct({{0, 1}, {1, 16}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same page as one path filled into one A8 surface.
void BM_CairoGlyphPageFill(benchmark::State& state) {
  fill_into_one_surface(state, glyph_page(), kPage.x1, kPage.y1, cairo_tolerance(state));
}
BENCHMARK(BM_CairoGlyphPageFill)
    ->ArgNames({"tolerance", "threads"})
    ->ArgsProduct({{0, 1}, {1, 16}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

#endif

}  // namespace

BENCHMARK_MAIN();
