// Cost of the selection operations on one 8k x 8k canvas with 16 threads: Feather 100 (sigma 50),
// Expand and Contract 32, Color Range's matching of one sampled colour, and the magic wand's contiguous
// region growing on a 100 Mpx canvas. The peers do the same work with OpenCV on the same pixels:
// GaussianBlur, dilate and erode with a 65 x 65 ellipse, floodFill with a fixed range, and inRange, on 16
// threads too (the float GaussianBlur, dilate, erode and inRange run on one thread whatever OpenCV is
// given, so they go by row bands side by side, each band a part of the whole image). floodFill grows its
// region on one thread, so the wand also runs on one to be read against it. Every row names both sides'
// thread counts.
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "algo/color_range.hpp"
#include "algo/coverage.hpp"
#include "algo/region_mask.hpp"
#include "support/selection_shapes.hpp"
#include "support/thread_pair.hpp"

#ifdef QV_PEER_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "support/opencv_bands.hpp"
#endif

namespace {

using namespace qv;

constexpr uint32_t kSide = 8192;
constexpr int kSideI = int(kSide);
constexpr int kThreads = 16;

const std::vector<float>& coverage() {
  static const std::vector<float> c = bench::ellipse_coverage(kSide);
  return c;
}

// Packed RGBA8 pixels of a square canvas: a smooth gradient with a blocky pattern, so the wand's region
// has holes and edges.
std::vector<uint32_t> pattern_pixels(uint32_t side) {
  std::vector<uint32_t> v(size_t{side} * side);
  for (uint32_t y = 0; y < side; ++y)
    for (uint32_t x = 0; x < side; ++x) {
      const uint32_t r = (x >> 5) & 0xFF, g = (y >> 5) & 0xFF, b = ((x ^ y) >> 9) & 1 ? 200 : 40;
      v[size_t{y} * side + x] = r | g << 8 | b << 16 | 0xFFu << 24;
    }
  return v;
}

const std::vector<uint32_t>& pixels() {
  static const std::vector<uint32_t> p = pattern_pixels(kSide);
  return p;
}

// The wand's own size: 10000 x 10000, 100 Mpx.
constexpr uint32_t kWandSide = 10000;
const std::vector<uint32_t>& wand_pixels() {
  static const std::vector<uint32_t> p = pattern_pixels(kWandSide);
  return p;
}

const std::vector<float>& float_pixels() {
  static const std::vector<float> f = [] {
    const std::vector<uint32_t>& p = pixels();
    std::vector<float> v(p.size() * 4);
    for (size_t i = 0; i < p.size(); ++i)
      for (int k = 0; k < 4; ++k) v[4 * i + size_t(k)] = float((p[i] >> (8 * k)) & 0xFF) / 255.0f;
    return v;
  }();
  return f;
}

tbb::global_control threads() {
  return tbb::global_control(tbb::global_control::max_allowed_parallelism, kThreads);
}

void BM_Feather100(benchmark::State& state) {
  auto tc = threads();
  const auto& c = coverage();
  const bench::ThreadPair pair(kThreads, kThreads);
  for (auto _ : state) benchmark::DoNotOptimize(algo::feather_mask(c, kSide, kSide, 100.0f));
  pair.report(state);
}
BENCHMARK(BM_Feather100)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Expand32(benchmark::State& state) {
  auto tc = threads();
  const auto& c = coverage();
  const bench::ThreadPair pair(kThreads, kThreads);
  for (auto _ : state) benchmark::DoNotOptimize(algo::expand_mask(c, kSide, kSide, 32.0f));
  pair.report(state);
}
BENCHMARK(BM_Expand32)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Contract32(benchmark::State& state) {
  auto tc = threads();
  const auto& c = coverage();
  const bench::ThreadPair pair(kThreads, kThreads);
  for (auto _ : state) benchmark::DoNotOptimize(algo::contract_mask(c, kSide, kSide, 32.0f));
  pair.report(state);
}
BENCHMARK(BM_Contract32)->Unit(benchmark::kMillisecond)->UseRealTime();

// Arg: threads; 1 is the row read against floodFill, which runs on one.
void BM_MagicWand(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const tbb::global_control tc(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(n));
  const auto& p = wand_pixels();
  const geom::Rect r{0, 0, int32_t(kWandSide), int32_t(kWandSide)};
  const bench::ThreadPair pair(n, 1);
  for (auto _ : state) benchmark::DoNotOptimize(algo::flood_fill_mask(p, r, 4000, 4000, 32.0f, true, false));
  pair.report(state);
}
BENCHMARK(BM_MagicWand)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ColorRange(benchmark::State& state) {
  auto tc = threads();
  const auto& f = float_pixels();
  const algo::ColorSample s{0, 0, 0, 0.5f, 0.5f, 0.8f};
  const bench::ThreadPair pair(kThreads, kThreads);
  for (auto _ : state) benchmark::DoNotOptimize(algo::color_range_mask(f, kSide, std::span(&s, 1), 40.0f, false, 0));
  pair.report(state);
}
BENCHMARK(BM_ColorRange)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef QV_PEER_OPENCV
void BM_PeerGaussianBlur(benchmark::State& state) {
  cv::setNumThreads(kThreads);
  const cv::Mat src(kSideI, kSideI, CV_32F, const_cast<float*>(coverage().data()));
  cv::Mat dst(kSideI, kSideI, CV_32F);
  const bench::ThreadPair pair(kThreads, kThreads);
  for (auto _ : state)
    bench::for_row_bands(kSideI, 4 * kThreads, [&](int32_t y0, int32_t y1) {
      cv::Mat band = dst.rowRange(y0, y1);
      cv::GaussianBlur(src.rowRange(y0, y1), band, cv::Size(0, 0), 50.0, 50.0, cv::BORDER_CONSTANT);
    });
  pair.report(state);
}
BENCHMARK(BM_PeerGaussianBlur)->Unit(benchmark::kMillisecond)->UseRealTime();

cv::Mat binary_coverage() {
  const cv::Mat src(kSideI, kSideI, CV_32F, const_cast<float*>(coverage().data()));
  cv::Mat bin;
  cv::threshold(src, bin, 0.5, 255, cv::THRESH_BINARY);
  bin.convertTo(bin, CV_8U);
  return bin;
}

// The 65 x 65 ellipse's dilation or erosion of the binary coverage.
void peer_morphology(benchmark::State& state, cv::MorphTypes op) {
  cv::setNumThreads(kThreads);
  const cv::Mat bin = binary_coverage();
  const cv::Mat k = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(65, 65));
  cv::Mat dst(bin.size(), bin.type());
  const bench::ThreadPair pair(kThreads, kThreads);
  for (auto _ : state)
    bench::for_row_bands(kSideI, 4 * kThreads, [&](int32_t y0, int32_t y1) {
      cv::Mat band = dst.rowRange(y0, y1);
      cv::morphologyEx(bin.rowRange(y0, y1), band, op, k);
    });
  pair.report(state);
}

void BM_PeerDilate(benchmark::State& state) {
  peer_morphology(state, cv::MORPH_DILATE);
}
BENCHMARK(BM_PeerDilate)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PeerErode(benchmark::State& state) {
  peer_morphology(state, cv::MORPH_ERODE);
}
BENCHMARK(BM_PeerErode)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PeerFloodFill(benchmark::State& state) {
  cv::setNumThreads(kThreads);
  const int side = int(kWandSide);
  const cv::Mat rgba(side, side, CV_8UC4, const_cast<uint32_t*>(wand_pixels().data()));
  cv::Mat rgb;
  cv::cvtColor(rgba, rgb, cv::COLOR_RGBA2RGB);
  const bench::ThreadPair pair(1, 1);
  for (auto _ : state) {
    cv::Mat mask = cv::Mat::zeros(side + 2, side + 2, CV_8U);
    cv::floodFill(rgb, mask, cv::Point(4000, 4000), cv::Scalar(), nullptr, cv::Scalar::all(32),
                  cv::Scalar::all(32), 4 | cv::FLOODFILL_FIXED_RANGE | cv::FLOODFILL_MASK_ONLY | (255 << 8));
    benchmark::DoNotOptimize(mask.data);
  }
  pair.report(state);
}
BENCHMARK(BM_PeerFloodFill)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PeerInRange(benchmark::State& state) {
  cv::setNumThreads(kThreads);
  const cv::Mat src(kSideI, kSideI, CV_32FC4, const_cast<float*>(float_pixels().data()));
  const float f = 40.0f / 255.0f;
  cv::Mat dst(kSideI, kSideI, CV_8U);
  const bench::ThreadPair pair(kThreads, kThreads);
  for (auto _ : state)
    bench::for_row_bands(kSideI, 4 * kThreads, [&](int32_t y0, int32_t y1) {
      cv::Mat band = dst.rowRange(y0, y1);
      cv::inRange(src.rowRange(y0, y1), cv::Scalar(0.5f - f, 0.5f - f, 0.8f - f, 0.0f),
                  cv::Scalar(0.5f + f, 0.5f + f, 0.8f + f, 1.0f), band);
    });
  pair.report(state);
}
BENCHMARK(BM_PeerInRange)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
