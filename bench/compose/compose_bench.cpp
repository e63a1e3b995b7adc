// Compositor throughput: a stack of large partially transparent layers against libvips' composite and
// the machine's memcpy bandwidth; a preview of a 300 Mpx document against libvips' thumbnail, with the
// peak resident memory each adds; and scattered small layers, whose cost should follow the tiles they
// touch rather than their number. Each row read against libvips names both sides' thread counts
// (support/thread_pair.hpp); libvips runs on its own pool, given as many threads with
// vips_concurrency_set.
#include <benchmark/benchmark.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "compose/composite.hpp"
#include "compose/preview.hpp"
#include "doc/document.hpp"
#include "raster/surface.hpp"
#include "support/peak_memory.hpp"
#include "support/pooled_memcpy.hpp"
#include "support/thread_pair.hpp"

#ifdef QV_PEER_VIPS
#include <vips/vips8>
#endif

namespace {

using namespace qv;

constexpr int32_t kStackEdge = 4096;
constexpr int kStackLayers = 8;
constexpr int kThreads = 16;

// RGBA8 bytes of a smooth pattern with alpha between about 0.25 and 0.75.
std::vector<uint8_t> layer_bytes(int32_t w, int32_t h, uint32_t seed) {
  std::vector<uint8_t> b(size_t(w) * h * 4);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* p = &b[(size_t(y) * w + x) * 4];
      p[0] = uint8_t(x * 3 + seed * 40);
      p[1] = uint8_t(y * 5 + seed * 17);
      p[2] = uint8_t((x ^ y) + seed);
      p[3] = uint8_t(64 + ((x + y + seed * 31) & 127));
    }
  }
  return b;
}

const std::vector<std::vector<uint8_t>>& stack_bytes() {
  static const auto* bytes = [] {
    auto* v = new std::vector<std::vector<uint8_t>>;
    for (int i = 0; i < kStackLayers; ++i) v->push_back(layer_bytes(kStackEdge, kStackEdge, uint32_t(i)));
    return v;
  }();
  return *bytes;
}

doc::Document stack_document() {
  doc::Document d =
      doc::new_document("stack", kStackEdge, kStackEdge, raster::ColorMode::Rgb, raster::SampleType::U8);
  for (const auto& bytes : stack_bytes()) {
    auto s = raster::surface_from_raw({raster::ColorMode::Rgb, raster::SampleType::U8, true},
                                      {0, 0, kStackEdge, kStackEdge}, bytes);
    d.layers.push_back(doc::new_layer("l", std::move(*s)));
  }
  return d;
}

// Bytes read (every layer) plus bytes written (the f32 result). This is also what the composite moves
// to and from memory: each layer byte is read once, the result rows are streamed out without being
// read first, and the result's 256 MiB block comes back from the allocator's kept blocks on every
// iteration after the first, so no pass of page clearing comes before it.
int64_t stack_traffic() {
  return int64_t(kStackEdge) * kStackEdge * (4 * kStackLayers + 16);
}

// The argument is the thread count: the pool's 16 as the product runs, and one, which shows the row
// kernels' own speed apart from how the pool scales on a busy machine.
void BM_CompositeStack(benchmark::State& state) {
  static const doc::Document d = stack_document();
  tbb::task_arena arena(static_cast<int>(state.range(0)));
  const bench::ThreadPair pair(static_cast<int>(state.range(0)), static_cast<int>(state.range(0)));
  for (auto _ : state) {
    compose::RgbaBuffer out = arena.execute([&] { return compose::composite_document(d); });
    benchmark::DoNotOptimize(out.pixels.data());
  }
  pair.report(state);
  state.SetBytesProcessed(state.iterations() * stack_traffic());
}
BENCHMARK(BM_CompositeStack)->Arg(kThreads)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Memcpy(benchmark::State& state) {
  const size_t n = size_t(1) << 30;
  std::vector<uint8_t> a(n, 1), b(n, 0);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), n);
    benchmark::ClobberMemory();
  }
  // A copy reads and writes every byte.
  state.SetBytesProcessed(state.iterations() * int64_t(2 * n));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

// The machine's copy bandwidth with the composite's thread count: the ceiling the stack composite is
// measured against.
// The argument is the size in MiB: 256 MiB is about the stack's own traffic, 1 GiB well past any cache.
void BM_MemcpyPool(benchmark::State& state) {
  const size_t n = size_t(state.range(0)) << 20;
  std::vector<uint8_t> a(n, 1), b(n, 0);
  tbb::task_arena arena(kThreads);
  for (auto _ : state) {
    qv::bench::pooled_memcpy(arena, b.data(), a.data(), n);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t(2 * n));
}
BENCHMARK(BM_MemcpyPool)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();

using qv::bench::current_rss_kib;
using qv::bench::peak_rss_kib;
using qv::bench::reset_peak_rss;

constexpr int32_t kBigW = 20000, kBigH = 15000;

const std::vector<uint8_t>& big_bytes() {
  static const auto* b = new std::vector<uint8_t>(layer_bytes(kBigW, kBigH, 3));
  return *b;
}

void BM_Preview(benchmark::State& state) {
  static const doc::Document d = [] {
    doc::Document doc =
        doc::new_document("big", kBigW, kBigH, raster::ColorMode::Rgb, raster::SampleType::U8);
    auto s = raster::surface_from_raw({raster::ColorMode::Rgb, raster::SampleType::U8, true},
                                      {0, 0, kBigW, kBigH}, big_bytes());
    doc.layers.push_back(doc::new_layer("l", std::move(*s)));
    return doc;
  }();
  const int threads = static_cast<int>(state.range(0));
  tbb::task_arena arena(threads);
  int64_t peak = 0;
  const bench::ThreadPair pair(threads, threads);
  for (auto _ : state) {
    const int64_t base = current_rss_kib();
    reset_peak_rss();
    compose::RgbaBuffer out = arena.execute([&] { return compose::render_layer_preview(d, 1024); });
    benchmark::DoNotOptimize(out.pixels.data());
    peak = std::max(peak, peak_rss_kib() - base);
  }
  pair.report(state);
  state.counters["peak_added_MiB"] = double(peak) / 1024.0;
}
BENCHMARK(BM_Preview)->Arg(kThreads)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// 200 (or 20) layers of 48 x 48 pixels at scattered positions of an 8192 x 8192 canvas, or the same
// number packed into one corner: the cost should follow the tiles touched.
void BM_ScatteredLayers(benchmark::State& state) {
  const int count = int(state.range(0));
  const bool packed = state.range(1) != 0;
  doc::Document d = doc::new_document("sparse", 8192, 8192, raster::ColorMode::Rgb, raster::SampleType::U8);
  const auto bytes = layer_bytes(48, 48, 1);
  uint32_t h = 12345;
  for (int i = 0; i < count; ++i) {
    h = h * 1664525u + 1013904223u;
    const int32_t x = packed ? int32_t(h % 200) : int32_t(h % 8000);
    const int32_t y = packed ? int32_t((h >> 12) % 200) : int32_t((h >> 12) % 8000);
    auto s = raster::surface_from_raw({raster::ColorMode::Rgb, raster::SampleType::U8, true},
                                      {x, y, x + 48, y + 48}, bytes);
    d.layers.push_back(doc::new_layer("l", std::move(*s)));
  }
  tbb::task_arena arena(kThreads);
  for (auto _ : state) {
    compose::RgbaBuffer out = arena.execute([&] { return compose::composite_document(d); });
    benchmark::DoNotOptimize(out.pixels.data());
  }
}
BENCHMARK(BM_ScatteredLayers)
    ->Args({20, 0})
    ->Args({200, 0})
    ->Args({200, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

#ifdef QV_PEER_VIPS
void BM_VipsCompositeStack(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  vips_concurrency_set(threads);
  std::vector<vips::VImage> in;
  for (const auto& b : stack_bytes())
    in.push_back(vips::VImage::new_from_memory(const_cast<uint8_t*>(b.data()), b.size(), kStackEdge,
                                               kStackEdge, 4, VIPS_FORMAT_UCHAR)
                     .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB)));
  const std::vector<int> modes(kStackLayers - 1, VIPS_BLEND_MODE_OVER);
  const bench::ThreadPair pair(threads, threads);
  for (auto _ : state) {
    vips::VImage out = vips::VImage::composite(in, modes);
    size_t size = 0;
    void* mem = out.write_to_memory(&size);
    benchmark::DoNotOptimize(mem);
    g_free(mem);
  }
  pair.report(state);
  state.SetBytesProcessed(state.iterations() * stack_traffic());
}
BENCHMARK(BM_VipsCompositeStack)->Arg(kThreads)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VipsThumbnail(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  vips_concurrency_set(threads);
  const auto& b = big_bytes();
  const vips::VImage img = vips::VImage::new_from_memory(const_cast<uint8_t*>(b.data()), b.size(), kBigW,
                                                         kBigH, 4, VIPS_FORMAT_UCHAR)
                               .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  int64_t peak = 0;
  const bench::ThreadPair pair(threads, threads);
  for (auto _ : state) {
    const int64_t base = current_rss_kib();
    reset_peak_rss();
    vips::VImage out = img.thumbnail_image(1024);
    size_t size = 0;
    void* mem = out.write_to_memory(&size);
    benchmark::DoNotOptimize(mem);
    g_free(mem);
    peak = std::max(peak, peak_rss_kib() - base);
  }
  pair.report(state);
  state.counters["peak_added_MiB"] = double(peak) / 1024.0;
}
BENCHMARK(BM_VipsThumbnail)->Arg(kThreads)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef QV_PEER_VIPS
  if (VIPS_INIT(argv[0])) return 1;
#endif
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
#ifdef QV_PEER_VIPS
  vips_shutdown();
#endif
  return 0;
}
