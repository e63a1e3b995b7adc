// The document-size commands on a document of ten full 8k x 8k RGBA layers, each committed as one
// undo step, beside peers doing the same pixel work on the same ten images: Image Size to 50 %
// bicubic (OpenCV's resize, libvips' resize), 8 -> 16 bits (OpenCV's convertTo), a crop by whole
// tiles and a canvas grown by one pixel (a memcpy of the same bytes), and the peak memory of a trim
// of a 20000 x 15000 canvas.
#include "commands/image/image_size.hpp"

#include <benchmark/benchmark.h>
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include <cstring>
#include <memory>

#include "doc/document.hpp"
#include "edit/documents/new_document.hpp"
#include "engine/engine.hpp"
#include "raster/surface.hpp"
#include "support/big_layers.hpp"
#include "support/peak_memory.hpp"
#include "support/thread_pair.hpp"

#ifdef QV_PEER_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "support/opencv_bands.hpp"
#endif
#ifdef QV_PEER_VIPS
#include <vips/vips8>
#endif

namespace {

using namespace qv;
using nlohmann::json;

constexpr int32_t kSide = 8192;
constexpr int kLayers = 10;
constexpr int64_t kLayerBytes = int64_t{kSide} * kSide * 4;

const engine::DocumentPtr& big_document() {
  static const engine::DocumentPtr d = [] {
    doc::Document doc =
        doc::new_document("bench", kSide, kSide, raster::ColorMode::Rgb, raster::SampleType::U8);
    for (int i = 0; i < kLayers; ++i) doc.layers.push_back(bench::full_layer(kSide, i));
    return std::make_shared<const doc::Document>(std::move(doc));
  }();
  return d;
}

// Runs `command` on the big document once per iteration; the result and the history step are
// dropped outside the timing, so every iteration starts from the same document.
template <typename Command>
void run_on_big_document(benchmark::State& state, Command&& command, int threads = 16) {
  const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(threads));
  engine::Engine e = engine::new_engine();
  engine::add_document(e, doc::Document(*big_document()));
  const engine::DocumentPtr start = e.slots[0].document;
  const qv::bench::ThreadPair pair(threads, threads);
  for (auto _ : state) {
    auto r = command(e);
    if (!r) state.SkipWithError(r.error().text().c_str());
    state.PauseTiming();
    e.slots[0].history.undo.clear();
    e.slots[0].document = start;
    state.ResumeTiming();
  }
  pair.report(state);
  state.SetBytesProcessed(state.iterations() * kLayers * kLayerBytes);
}

// The resize benchmarks take their thread count as the argument; every peer runs with the same, and the
// rows name both sides' counts (support/thread_pair.hpp). The other commands run on 16 threads. The
// resizes and the moves beside memcpy report the CPU time of all the process's threads, a measure of
// the work done that holds on a machine busy with other jobs, where the real time does not.
void BM_ImageSizeHalfBicubic(benchmark::State& state) {
  run_on_big_document(
      state,
      [](engine::Engine& e) {
        return commands::run_image_size(e, {{"width", kSide / 2}, {"height", kSide / 2}});
      },
      static_cast<int>(state.range(0)));
}
BENCHMARK(BM_ImageSizeHalfBicubic)
    ->Arg(4)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

void BM_Bits8To16(benchmark::State& state) {
  run_on_big_document(
      state, [](engine::Engine& e) { return commands::convert_bit_depth(e, raster::SampleType::U16); });
}
BENCHMARK(BM_Bits8To16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CropByWholeTiles(benchmark::State& state) {
  run_on_big_document(state, [](engine::Engine& e) {
    return commands::run_crop(e, {{"x", 256}, {"y", 512}, {"width", kSide - 512}, {"height", kSide - 768}});
  });
}
BENCHMARK(BM_CropByWholeTiles)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CanvasByOddOffset(benchmark::State& state) {
  run_on_big_document(state, [](engine::Engine& e) {
    return commands::run_canvas_size(
        e, {{"width", kSide + 1}, {"height", kSide + 1}, {"anchor", "bottomRight"}});
  });
}
BENCHMARK(BM_CanvasByOddOffset)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// The layers' bytes copied once on the pool from `a` into `b`.
void copy_layers(const std::vector<std::vector<uint8_t>>& a, const std::vector<uint8_t*>& b) {
  const size_t n = static_cast<size_t>(kLayerBytes);
  constexpr size_t kChunk = size_t{1} << 20;
  tbb::parallel_for(tbb::blocked_range<size_t>(0, kLayers * (n / kChunk)), [&](const auto& r) {
    for (size_t i = r.begin(); i != r.end(); ++i) {
      const size_t layer = i / (n / kChunk), at = (i % (n / kChunk)) * kChunk;
      std::memcpy(b[layer] + at, a[layer].data() + at, kChunk);
    }
  });
}

// The same bytes copied once, on the pool: the floor of any move that copies every pixel.
void BM_MemcpySameBytes(benchmark::State& state) {
  const size_t n = static_cast<size_t>(kLayerBytes);
  std::vector<std::vector<uint8_t>> a(kLayers, std::vector<uint8_t>(n, 1)),
      b(kLayers, std::vector<uint8_t>(n, 0));
  std::vector<uint8_t*> to;
  for (auto& v : b) to.push_back(v.data());
  for (auto _ : state) {
    copy_layers(a, to);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kLayers * kLayerBytes);
}
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// The same copy into memory taken for it and given back each time, as a move that makes new tiles
// must: the page faults of fresh memory are part of its floor.
void BM_MemcpyIntoNewMemory(benchmark::State& state) {
  const size_t n = static_cast<size_t>(kLayerBytes);
  std::vector<std::vector<uint8_t>> a(kLayers, std::vector<uint8_t>(n, 1));
  for (auto _ : state) {
    std::vector<std::unique_ptr<uint8_t[]>> b(kLayers);
    std::vector<uint8_t*> to;
    for (auto& p : b) {
      p.reset(new uint8_t[n]);
      to.push_back(p.get());
    }
    copy_layers(a, to);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kLayers * kLayerBytes);
}
BENCHMARK(BM_MemcpyIntoNewMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

// A white 20000 x 15000 background (shared tiles) with one dark block: the trim composites strip by
// strip, so what it adds at its peak stays near a strip, not the 4.8 GB of a whole-canvas buffer.
void BM_TrimPeakMemory(benchmark::State& state) {
  doc::Document d = edit::new_document_with_background("trim", 20000, 15000, raster::ColorMode::Rgb,
                                                       raster::SampleType::U8, {1, 1, 1, 1});
  const float dark[4] = {0.1f, 0.2f, 0.3f, 1};
  (void)raster::fill_region(std::get<raster::Surface>(d.layers[0].content), {7000, 5000, 9000, 6000}, dark);
  engine::Engine e = engine::new_engine();
  engine::add_document(e, std::move(d));
  const engine::DocumentPtr start = e.slots[0].document;
  int64_t peak = 0;
  for (auto _ : state) {
    const int64_t base = bench::current_rss_kib();
    bench::reset_peak_rss();
    auto r = commands::run_trim(e, {{"basedOn", "topLeft"}});
    if (!r) state.SkipWithError(r.error().text().c_str());
    peak = std::max(peak, bench::peak_rss_kib() - base);
    state.PauseTiming();
    e.slots[0].history.undo.clear();
    e.slots[0].document = start;
    state.ResumeTiming();
  }
  state.counters["peak_added_MiB"] = double(peak) / 1024.0;
}
BENCHMARK(BM_TrimPeakMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

#ifdef QV_PEER_OPENCV
std::vector<cv::Mat> peer_images() {
  std::vector<cv::Mat> src;
  for (int i = 0; i < kLayers; ++i) {
    cv::Mat m(kSide, kSide, CV_8UC4);
    cv::randu(m, cv::Scalar::all(0), cv::Scalar::all(255));
    src.push_back(m);
  }
  return src;
}

void BM_OpenCvResizeHalfCubic(benchmark::State& state) {
  cv::setNumThreads(static_cast<int>(state.range(0)));
  const std::vector<cv::Mat> src = peer_images();
  std::vector<cv::Mat> dst(kLayers);
  const qv::bench::ThreadPair pair(static_cast<int>(state.range(0)), static_cast<int>(state.range(0)));
  for (auto _ : state) {
    for (int i = 0; i < kLayers; ++i)
      cv::resize(src[i], dst[i], cv::Size(kSide / 2, kSide / 2), 0, 0, cv::INTER_CUBIC);
    benchmark::DoNotOptimize(dst.data());
  }
  pair.report(state);
  state.SetBytesProcessed(state.iterations() * kLayers * kLayerBytes);
}
BENCHMARK(BM_OpenCvResizeHalfCubic)
    ->Arg(4)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// The scaling conversion runs on one thread whatever OpenCV is given, so beside our 16 threads each
// layer converts in 64 row bands side by side (each pixel converts alone).
void BM_OpenCvConvertTo16(benchmark::State& state) {
  cv::setNumThreads(16);
  const std::vector<cv::Mat> src = peer_images();
  std::vector<cv::Mat> dst(kLayers);
  for (int i = 0; i < kLayers; ++i) dst[i].create(src[i].size(), CV_16UC4);
  const qv::bench::ThreadPair pair(16, 16);
  for (auto _ : state) {
    for (int i = 0; i < kLayers; ++i)
      qv::bench::for_row_bands(kSide, 64, [&](int32_t y0, int32_t y1) {
        cv::Mat band = dst[i].rowRange(y0, y1);
        src[i].rowRange(y0, y1).convertTo(band, CV_16UC4, 257.0);
      });
    benchmark::DoNotOptimize(dst.data());
  }
  pair.report(state);
  state.SetBytesProcessed(state.iterations() * kLayers * kLayerBytes);
}
BENCHMARK(BM_OpenCvConvertTo16)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

#ifdef QV_PEER_VIPS
void BM_VipsResizeHalfCubic(benchmark::State& state) {
  vips_concurrency_set(static_cast<int>(state.range(0)));
  std::vector<std::vector<uint8_t>> bytes(kLayers, std::vector<uint8_t>(static_cast<size_t>(kLayerBytes)));
  for (int i = 0; i < kLayers; ++i)
    for (size_t k = 0; k < bytes[i].size(); ++k) bytes[i][k] = static_cast<uint8_t>(k * 7 + i);
  const qv::bench::ThreadPair pair(static_cast<int>(state.range(0)), static_cast<int>(state.range(0)));
  for (auto _ : state) {
    for (int i = 0; i < kLayers; ++i) {
      vips::VImage in =
          vips::VImage::new_from_memory(bytes[i].data(), bytes[i].size(), kSide, kSide, 4, VIPS_FORMAT_UCHAR);
      vips::VImage out = in.resize(0.5, vips::VImage::option()->set("kernel", VIPS_KERNEL_CUBIC));
      size_t size = 0;
      void* mem = out.write_to_memory(&size);
      benchmark::DoNotOptimize(mem);
      g_free(mem);
    }
  }
  pair.report(state);
  state.SetBytesProcessed(state.iterations() * kLayers * kLayerBytes);
}
BENCHMARK(BM_VipsResizeHalfCubic)
    ->Arg(4)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef QV_PEER_VIPS
  if (VIPS_INIT(argv[0])) return 1;
  vips_cache_set_max(0);
#endif
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
#ifdef QV_PEER_VIPS
  vips_shutdown();
#endif
  return 0;
}
