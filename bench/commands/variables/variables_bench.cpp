// BM_DataSetFill: apply_data_set with one pixels value placed by Fill from a 1000 × 1000 PNG into an
// empty 4000 × 4000 layer (decode, composite, bicubic resize, offset). BM_DataSetFill_OpenCvCubic resizes
// the same decoded pixels with cv::resize INTER_CUBIC and reports the PSNR between the two results.
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "commands/variables/data_sets.hpp"
#include "io/open_save.hpp"
#include "raster/surface.hpp"
#include "support/bench_surfaces.hpp"
#include "support/thread_pair.hpp"

#if QV_PEER_OPENCV
#include <opencv2/imgproc.hpp>
#endif

namespace {

using namespace qv;

// Measures filling a large layer from a smaller picture through a data set, and compares both
// speed and pixels with OpenCV. source_png makes the input once and both rows read that same file,
// while target builds the empty document that receives it. The first row copies the document and
// applies the values inside the timed loop. The OpenCV row decodes beforehand, times the resize
// alone, and then applies the data set once, untimed, to compute the error.
constexpr int32_t kFrom = 1000, kTo = 4000;

// A 1000² PNG of smooth colour with fine detail, written once into a folder removed at exit.
const std::string& source_png() {
  static const std::string path = [] {
    const auto dir = std::filesystem::temp_directory_path() / ("qv-bench-vars-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    doc::Document d = doc::new_document("src", kFrom, kFrom, raster::ColorMode::Rgb, raster::SampleType::U8);
    d.layers.clear();
    raster::Surface s = raster::new_surface(doc::layer_pixel_format(d));
    std::vector<float> px(size_t{kFrom} * kFrom * 4);
    for (int32_t y = 0; y < kFrom; ++y)
      for (int32_t x = 0; x < kFrom; ++x) {
        float* p = &px[(size_t(y) * kFrom + x) * 4];
        p[0] = 0.5f + 0.5f * std::sin(x * 0.05f);
        p[1] = 0.5f + 0.5f * std::cos(y * 0.03f);
        p[2] = float((x ^ y) & 255) / 255.0f;
        p[3] = 1;
      }
    (void)raster::write_region(s, doc::canvas_rect(d), px);
    d.layers.push_back(doc::new_layer("p", std::move(s)));
    const std::string file = (dir / "source.png").string();
    auto saved = io::save_document(d, file);
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is returned.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(saved->bytes.data()),
                                                std::streamsize(saved->bytes.size()));
    // The handler captures nothing, as atexit takes a plain function pointer, so it rebuilds the
    // folder name from the process id. The name must match the one in dir, or the folder stays
    // behind.
    std::atexit([] {
      std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                                  ("qv-bench-vars-" + std::to_string(::getpid())));
    });
    return file;
  }();
  return path;
}

doc::Document target() {
  doc::Document d = doc::new_document("card", kTo, kTo, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.layers.clear();
  d.layers.push_back(doc::new_layer("Photo", raster::new_surface(doc::layer_pixel_format(d))));
  return d;
}

void BM_DataSetFill(benchmark::State& state) {
  const doc::Document base = target();
  const doc::VariableDef defs[] = {{"p", base.layers[0].id, {doc::VarKind::PixelReplacement{doc::ReplaceMethod::Fill}}}};
  // Calling source_png here writes the PNG before the loop starts, so making it is not timed.
  const doc::DataValue values[] = {{"p", {doc::VarValue::Pixels{source_png()}}}};
  const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 16);
  const qv::bench::ThreadPair pair(16, 16);
  for (auto _ : state) {
    // Each run starts from a fresh copy, so the fill lands in an empty layer again; the copy is
    // part of the timed work.
    doc::Document d = base;
    if (!commands::apply_data_set(d, defs, values)) state.SkipWithError("apply failed");
    benchmark::DoNotOptimize(d.layers[0].content.index());
  }
  pair.report(state);
}

#if QV_PEER_OPENCV
std::vector<float> placed_pixels(const doc::Document& d) {
  return *raster::read_region(std::get<raster::Surface>(d.layers[0].content), doc::canvas_rect(d));
}

void BM_DataSetFill_OpenCvCubic(benchmark::State& state) {
  const auto bytes = [] {
    std::ifstream in(source_png(), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }();
  auto opened = io::open_document(source_png(), bytes);
  const auto src_px = *raster::read_region(std::get<raster::Surface>(opened->document.layers[0].content),
                                           doc::canvas_rect(opened->document));
  // The Mat wraps src_px without copying, so that vector must outlive it; the resize only reads
  // through the cast pointer.
  cv::Mat src(kFrom, kFrom, CV_32FC4, const_cast<float*>(src_px.data())), dst;
  cv::setNumThreads(16);
  const qv::bench::ThreadPair pair(16, 16);
  for (auto _ : state) {
    cv::resize(src, dst, cv::Size(kTo, kTo), 0, 0, cv::INTER_CUBIC);
    benchmark::DoNotOptimize(dst.data);
  }
  pair.report(state);
  // PSNR of ours against OpenCV's over the colour samples.
  doc::Document d = target();
  const doc::VariableDef defs[] = {{"p", d.layers[0].id, {doc::VarKind::PixelReplacement{doc::ReplaceMethod::Fill}}}};
  const doc::DataValue values[] = {{"p", {doc::VarValue::Pixels{source_png()}}}};
  (void)commands::apply_data_set(d, defs, values);
  const auto ours = placed_pixels(d);
  double se = 0;
  size_t n = 0;
  for (size_t i = 0; i < ours.size(); ++i) {
    if (i % 4 == 3) continue;
    // Cubic weights can overshoot, so values are clamped before they are rounded to 8-bit steps:
    // 1.04 counts as 255 and 0.5 as 128.
    const double a = std::round(std::clamp(ours[i], 0.0f, 1.0f) * 255.0);
    const double b = std::round(std::clamp(reinterpret_cast<const float*>(dst.data)[i], 0.0f, 1.0f) * 255.0);
    se += (a - b) * (a - b);
    ++n;
  }
  const double mse = se / double(n);
  // An mse of 0 would divide by zero, so equal pictures report 99; an mse of 1 gives about 48.1
  // dB.
  state.counters["psnr_db"] = mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}
BENCHMARK(BM_DataSetFill_OpenCvCubic)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

BENCHMARK(BM_DataSetFill)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
