// Region conversion between stored samples and f32 on an 8192^2 RGBA surface over 16 threads, against
// OpenCV convertTo on the same data and plain memcpy bandwidth; copying and unsharing a 16384^2 RGBA8
// surface (4,096 tiles); content bounds of an opaque 16384^2 surface.
#include <benchmark/benchmark.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "raster/surface.hpp"
#include "support/thread_pair.hpp"

#ifdef QV_PEER_OPENCV
#include <opencv2/core.hpp>
#endif

namespace {

using namespace qv::raster;
using qv::geom::Rect;

constexpr int kThreads = 16;
constexpr int32_t kSide = 8192;
constexpr Rect kRegion{0, 0, kSide, kSide};
constexpr size_t kSamples = size_t{kSide} * kSide * 4;

tbb::task_arena& arena() {
  static tbb::task_arena a(kThreads);
  return a;
}

PixelFormat rgba(SampleType st) { return {ColorMode::Rgb, st, true}; }

// A surface with every tile present and unique, holding a gradient so nothing is constant.
const Surface& source(SampleType st) {
  static std::unique_ptr<Surface> cache[3];
  auto& s = cache[static_cast<int>(st)];
  if (!s) {
    s = std::make_unique<Surface>(new_surface(rgba(st)));
    std::vector<float> row(size_t{kSide} * 4);
    for (int32_t y = 0; y < kSide; ++y) {
      for (int32_t x = 0; x < kSide; ++x)
        for (int c = 0; c < 4; ++c) row[size_t(x) * 4 + c] = float((x * (c + 1) + y) % 4096) / 4095.0f;
      (void)write_region(*s, {0, y, kSide, y + 1}, row);
    }
  }
  return *s;
}

std::vector<float>& float_buffer() {
  static std::vector<float> buf;
  if (buf.size() != kSamples) {
    buf.assign(kSamples, 0.0f);
    for (size_t i = 0; i < buf.size(); ++i) buf[i] = float(i % 4099) / 4098.0f;
  }
  return buf;
}

void set_bytes(benchmark::State& state, size_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

// --- region reads: stored -> f32 ---------------------------------------------------------------------

void BM_ReadRegion(benchmark::State& state) {
  const SampleType st = static_cast<SampleType>(state.range(0));
  const bool parallel = state.range(1) != 0;
  const Surface& s = source(st);
  std::vector<float>& out = float_buffer();
  const qv::bench::ThreadPair pair(parallel ? kThreads : 1, parallel ? kThreads : 1);
  for (auto _ : state) {
    if (parallel)
      arena().execute([&] { (void)read_region_into_parallel(s, kRegion, out); });
    else
      (void)read_region_into(s, kRegion, out);
    benchmark::DoNotOptimize(out.data());
  }
  pair.report(state);
  set_bytes(state, kSamples * sizeof(float));
}
BENCHMARK(BM_ReadRegion)->ArgNames({"u16", "par"})->Args({0, 1})->Args({1, 1})->Args({0, 0})->Args({1, 0})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriteRegion(benchmark::State& state) {
  const SampleType st = static_cast<SampleType>(state.range(0));
  const bool parallel = state.range(1) != 0;
  Surface s = source(st);
  unshare_all_tiles_parallel(s);  // writes then land in place, as in an edit of a layer's own tiles
  const std::vector<float>& in = float_buffer();
  const qv::bench::ThreadPair pair(parallel ? kThreads : 1, parallel ? kThreads : 1);
  for (auto _ : state) {
    if (parallel)
      arena().execute([&] { (void)write_region_parallel(s, kRegion, in); });
    else
      (void)write_region(s, kRegion, in);
  }
  pair.report(state);
  set_bytes(state, kSamples * sizeof(float));
}
BENCHMARK(BM_WriteRegion)->ArgNames({"u16", "par"})->Args({0, 1})->Args({1, 1})->Args({0, 0})->Args({1, 0})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef QV_PEER_OPENCV
// OpenCV on one contiguous image of the same pixels, split into 16 row bands on the same arena (its
// convertTo alone runs on one thread), or whole on the calling thread beside our serial rows.
void BM_OpenCvConvert(benchmark::State& state) {
  const bool to_float = state.range(0) != 0;
  const bool u16 = state.range(1) != 0;
  const bool parallel = state.range(2) != 0;
  const int type = u16 ? CV_16UC4 : CV_8UC4;
  const double scale = u16 ? 65535.0 : 255.0;
  cv::Mat stored(kSide, kSide, type), floats(kSide, kSide, CV_32FC4, float_buffer().data());
  floats.convertTo(stored, type, scale);
  cv::Mat out = to_float ? cv::Mat(kSide, kSide, CV_32FC4) : cv::Mat(kSide, kSide, type);
  const qv::bench::ThreadPair pair(parallel ? kThreads : 1, parallel ? kThreads : 1);
  for (auto _ : state) {
    if (!parallel) {
      if (to_float)
        stored.convertTo(out, CV_32FC4, 1.0 / scale);
      else
        floats.convertTo(out, type, scale);
      benchmark::DoNotOptimize(out.data);
      continue;
    }
    arena().execute([&] {
      tbb::parallel_for(tbb::blocked_range<int>(0, kSide, kSide / 64), [&](const tbb::blocked_range<int>& r) {
        const cv::Range rows(r.begin(), r.end());
        cv::Mat dst = out.rowRange(rows);
        if (to_float)
          stored.rowRange(rows).convertTo(dst, CV_32FC4, 1.0 / scale);
        else
          floats.rowRange(rows).convertTo(dst, type, scale);
      });
    });
    benchmark::DoNotOptimize(out.data);
  }
  pair.report(state);
  set_bytes(state, kSamples * sizeof(float));
}
BENCHMARK(BM_OpenCvConvert)->ArgNames({"to_f32", "u16", "par"})->Args({1, 0, 1})->Args({1, 1, 1})
    ->Args({0, 0, 1})->Args({0, 1, 1})->Args({1, 0, 0})->Args({1, 1, 0})->Args({0, 0, 0})->Args({0, 1, 0})
    ->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

// Memory bandwidth reference: copy the f32 region's bytes, on one thread and over 16.
void BM_Memcpy(benchmark::State& state) {
  const bool parallel = state.range(0) != 0;
  const std::vector<float>& src = float_buffer();
  static std::vector<float> dst(kSamples, 1.0f);
  constexpr size_t kChunk = size_t{1} << 20;
  for (auto _ : state) {
    if (parallel) {
      arena().execute([&] {
        tbb::parallel_for(tbb::blocked_range<size_t>(0, kSamples / kChunk), [&](const tbb::blocked_range<size_t>& r) {
          std::memcpy(dst.data() + r.begin() * kChunk, src.data() + r.begin() * kChunk, r.size() * kChunk * 4);
        });
      });
    } else {
      std::memcpy(dst.data(), src.data(), kSamples * 4);
    }
    benchmark::DoNotOptimize(dst.data());
  }
  set_bytes(state, kSamples * sizeof(float));
}
BENCHMARK(BM_Memcpy)->ArgName("par")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- whole-surface operations on 16384^2 RGBA8 (4,096 tiles, 1 GiB) ------------------------------------

const Surface& big_surface() {
  static std::unique_ptr<Surface> s;
  if (!s) {
    s = std::make_unique<Surface>(new_surface(rgba(SampleType::U8)));
    arena().execute([&] {
      (void)fill_region(*s, {0, 0, 16384, 16384}, std::vector<float>{0.2f, 0.4f, 0.6f, 1.0f});
    });
  }
  return *s;
}

// Copy and release of the copy: the map's nodes and one count per tile, no pixels.
void BM_SurfaceCopy(benchmark::State& state) {
  const Surface& s = big_surface();
  for (auto _ : state) {
    Surface copy = s;
    benchmark::DoNotOptimize(copy.tiles.size());
  }
  state.counters["tiles"] = static_cast<double>(s.tiles.size());
}
BENCHMARK(BM_SurfaceCopy)->Unit(benchmark::kMicrosecond);

// Unsharing every tile of a fresh copy (1 GiB of tile bytes copied): through tile_mut key by key on one
// thread, and with unshare_all_tiles_parallel over 16. Includes releasing the copies. One untimed round
// first, so the figures are for the steady state where released tile buffers are reused from the pool;
// the first round's time is reported as cold_ms (memory faulted in fresh).
void BM_UnshareAll(benchmark::State& state) {
  const bool parallel = state.range(0) != 0;
  const Surface& s = big_surface();
  auto round = [&] {
    Surface copy = s;
    if (parallel) {
      arena().execute([&] { unshare_all_tiles_parallel(copy); });
    } else {
      for (auto& [key, tile] : copy.tiles) benchmark::DoNotOptimize(tile_mut(copy, key).data());
    }
  };
  release_tile_pool();
  const auto t0 = std::chrono::steady_clock::now();
  round();
  state.counters["cold_ms"] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  for (auto _ : state) round();
  set_bytes(state, s.tiles.size() * tile_byte_size(s.format));
}
BENCHMARK(BM_UnshareAll)->ArgName("par")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// Content bounds of an opaque surface read only the border tiles (252 of 4,096), and of those only a
// few rows each. For comparison, a surface whose 4,096 tiles all hold the default pixel, where every
// byte must be read.
void BM_ContentBounds(benchmark::State& state) {
  const Surface& s = big_surface();
  for (auto _ : state) benchmark::DoNotOptimize(surface_content_bounds(s));
}
BENCHMARK(BM_ContentBounds)->Unit(benchmark::kMicrosecond);

void BM_ContentBoundsAllDefaultTiles(benchmark::State& state) {
  Surface s = new_surface(rgba(SampleType::U8));
  arena().execute([&] { (void)fill_region(s, {0, 0, 16384, 16384}, std::vector<float>{0, 0, 0, 0}); });
  for (auto _ : state) benchmark::DoNotOptimize(surface_content_bounds(s));
  set_bytes(state, s.tiles.size() * tile_byte_size(s.format));
}
BENCHMARK(BM_ContentBoundsAllDefaultTiles)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
