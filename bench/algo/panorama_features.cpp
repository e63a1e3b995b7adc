// Cost of the panorama kernels with 16 threads: the corner response of a 4k plane (Sobel products, two
// 3 x 3 box means, det - 0.04 trace^2), one radius-2 box blur of that plane, the mutual ratio-tested
// matching of 800 descriptors against 800, pyramid halving and enlargement of an 8192 x 8192 plane and
// a multi-band blend of four images; each beside its OpenCV counterpart where one exists, the blend beside
// a memcpy of its pyramids' bytes. The rows name both sides' thread counts: Sobel, the products, the box
// filters and pyrUp run on one thread whatever OpenCV is given, so those peers go by row bands side by
// side, stage by stage, each band a part of the whole plane (pyrDown has parallel loops of its own).
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "algo/features.hpp"
#include "algo/panorama.hpp"
#include "algo/panorama_blend.hpp"
#include "support/pooled_memcpy.hpp"
#include "support/thread_pair.hpp"

#ifdef QV_PEER_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include "support/opencv_bands.hpp"
#endif

namespace {

using namespace qv;

constexpr uint32_t kW = 3840, kH = 2160;
constexpr int kThreads = 16;

const std::vector<float>& plane() {
  static const std::vector<float> p = [] {
    std::vector<float> v(size_t{kW} * kH);
    for (size_t i = 0; i < v.size(); ++i) v[i] = float((i * 2654435761u) % 1000) / 999.0f;
    return v;
  }();
  return p;
}

// 800 random descriptors and 800 that are them with a few bits flipped, shuffled.
const std::pair<std::vector<algo::BinaryDescriptor>, std::vector<algo::BinaryDescriptor>>& descriptors() {
  static const auto d = [] {
    std::mt19937_64 rng(5);
    std::vector<algo::BinaryDescriptor> a(800), b(800);
    for (auto& x : a)
      for (auto& w : x.words) w = rng();
    for (size_t i = 0; i < b.size(); ++i) {
      b[(i * 7) % 800] = a[i];
      for (int k = 0; k < 10; ++k) b[(i * 7) % 800].words[rng() % 4] ^= uint64_t{1} << (rng() % 64);
    }
    return std::pair{a, b};
  }();
  return d;
}

void BM_CornerResponse4k(benchmark::State& state) {
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, kThreads);
  plane();
  const bench::ThreadPair pair(kThreads, kThreads);
  for (auto _ : state) benchmark::DoNotOptimize(algo::corner_response(kW, kH, plane()));
  pair.report(state);
  state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}
BENCHMARK(BM_CornerResponse4k)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BoxBlurPlane(benchmark::State& state) {
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, kThreads);
  plane();
  const bench::ThreadPair pair(kThreads, kThreads);
  for (auto _ : state) benchmark::DoNotOptimize(algo::box_blur(kW, kH, plane(), 2));
  pair.report(state);
  state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}
BENCHMARK(BM_BoxBlurPlane)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MatchPair800(benchmark::State& state) {
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, kThreads);
  const auto& [a, b] = descriptors();
  size_t found = 0;
  for (auto _ : state) {
    const auto m = algo::match_descriptors(b, a, 0.8f);
    found = m.size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["matches"] = double(found);
}
BENCHMARK(BM_MatchPair800)->Unit(benchmark::kMicrosecond)->UseRealTime();

constexpr uint32_t k8 = 8192;

const std::vector<float>& plane8k() {
  static const std::vector<float> p = [] {
    std::vector<float> v(size_t{k8} * k8);
    for (size_t i = 0; i < v.size(); ++i) v[i] = float((i * 2654435761u) % 1000) / 999.0f;
    return v;
  }();
  return p;
}

// The 4096 x 4096 plane that is enlarged to 8192 x 8192: the same pattern, so that a banded peer that
// got its band edges wrong shows in the check against its whole call.
const std::vector<float>& half8k() {
  static const std::vector<float> p = [] {
    std::vector<float> v(size_t{k8 / 2} * (k8 / 2));
    for (size_t i = 0; i < v.size(); ++i) v[i] = float((i * 2654435761u) % 1000) / 999.0f;
    return v;
  }();
  return p;
}

void BM_PyramidReduce8k(benchmark::State& state) {
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, kThreads);
  plane8k();
  const bench::ThreadPair pair(kThreads, kThreads);
  for (auto _ : state) benchmark::DoNotOptimize(algo::pyramid_reduce(k8, k8, 1, plane8k()));
  pair.report(state);
}
BENCHMARK(BM_PyramidReduce8k)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PyramidExpand8k(benchmark::State& state) {
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, kThreads);
  const std::vector<float>& half = half8k();
  const bench::ThreadPair pair(kThreads, kThreads);
  for (auto _ : state) benchmark::DoNotOptimize(algo::pyramid_expand(k8 / 2, k8 / 2, 1, half, k8, k8));
  pair.report(state);
}
BENCHMARK(BM_PyramidExpand8k)->Unit(benchmark::kMillisecond)->UseRealTime();

// Four 2048 x 2048 RGB images overlapping by a quarter on a 7168 x 2048 canvas, 6 levels.
struct BlendCase {
  std::vector<algo::WarpedImage> images = std::vector<algo::WarpedImage>(4);
  std::vector<std::vector<float>> weights = std::vector<std::vector<float>>(4);
  BlendCase() {
    for (int i = 0; i < 4; ++i) {
      auto& im = images[size_t(i)];
      im.width = im.height = 2048;
      im.channels = 3;
      im.x = i * 1536;
      im.colour.assign(size_t{2048} * 2048 * 3, 0.25f * float(i));
      im.mask.assign(size_t{2048} * 2048, 1.0f);
      weights[size_t(i)].assign(size_t{2048} * 2048, 1.0f);
    }
  }
};
constexpr uint32_t kBlendW = 7168, kBlendH = 2048, kBlendLevels = 6;

void BM_MultibandBlend(benchmark::State& state) {
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, kThreads);
  const BlendCase c;
  const qv::bench::ThreadPair pair(kThreads, kThreads);
  for (auto _ : state)
    benchmark::DoNotOptimize(algo::multiband_blend(kBlendW, kBlendH, c.images, c.weights, kBlendLevels));
  pair.report(state);
}
BENCHMARK(BM_MultibandBlend)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The floor the blend is measured against: one memcpy of as many bytes as its pyramids hold, each
// image's band and weight levels and the canvas's colour and weight sums over every level, in 1 MiB
// chunks on as many threads as the blend row (Arg 1 for the copy's one-thread figure).
void BM_MultibandBlend_PyramidMemcpy(benchmark::State& state) {
  const int threads = int(state.range(0));
  const BlendCase c;
  size_t bytes = 0;
  for (size_t i = 0; i < c.images.size(); ++i) {
    const algo::BlendPyramid p = algo::build_blend_pyramid(i, c.images, c.weights, kBlendW, kBlendH, kBlendLevels);
    for (const auto& l : p.laplacian) bytes += l.samples.size() * sizeof(float);
    for (const auto& l : p.weights) bytes += l.samples.size() * sizeof(float);
  }
  for (uint32_t w = kBlendW, h = kBlendH, l = 0; l < kBlendLevels; ++l, w = (w + 1) / 2, h = (h + 1) / 2)
    bytes += size_t{w} * h * (3 + 1) * sizeof(float);
  std::vector<uint8_t> from(bytes, 1), to(bytes, 0);
  tbb::task_arena arena(threads);
  const qv::bench::ThreadPair pair(threads, threads);
  for (auto _ : state) {
    qv::bench::pooled_memcpy(arena, to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  pair.report(state);
  state.counters["pyramid_MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_MultibandBlend_PyramidMemcpy)->Arg(1)->Arg(kThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef QV_PEER_OPENCV
void BM_PyramidReduce8k_OpenCv(benchmark::State& state) {
  cv::setNumThreads(kThreads);
  const cv::Mat src(static_cast<int>(k8), static_cast<int>(k8), CV_32F, const_cast<float*>(plane8k().data()));
  const qv::bench::ThreadPair pair(kThreads, kThreads);
  for (auto _ : state) {
    cv::Mat out;
    cv::pyrDown(src, out, cv::Size(), cv::BORDER_REPLICATE);
    benchmark::DoNotOptimize(out.data);
  }
  pair.report(state);
}
BENCHMARK(BM_PyramidReduce8k_OpenCv)->Unit(benchmark::kMillisecond)->UseRealTime();

// pyrUp runs on one thread whatever OpenCV is given, so the enlargement goes by bands of source rows side
// by side, each with the row above and below it that the filter reads (pyrUp takes its borders from the
// rows it is given), of which only the band's own output rows are kept; checked against the whole call
// before it is timed. Each run makes its result plane, as ours does.
void BM_PyramidExpand8k_OpenCv(benchmark::State& state) {
  cv::setNumThreads(kThreads);
  constexpr int hs = static_cast<int>(k8 / 2), full = static_cast<int>(k8);
  const cv::Mat half(hs, hs, CV_32F, const_cast<float*>(half8k().data()));
  const auto expand = [&](cv::Mat& out) {
    out.create(full, full, CV_32F);
    bench::for_row_bands(hs, 4 * kThreads, [&](int32_t y0, int32_t y1) {
      const int a = std::max(0, y0 - 1), b = std::min(hs, y1 + 1);
      cv::Mat up;
      cv::pyrUp(half.rowRange(a, b), up, cv::Size(full, 2 * (b - a)));
      up.rowRange(2 * (y0 - a), 2 * (y1 - a)).copyTo(out.rowRange(2 * y0, 2 * y1));
    });
  };
  {
    cv::Mat whole, banded;
    cv::pyrUp(half, whole, cv::Size(full, full));
    expand(banded);
    if (!bench::same_as_whole(state, whole, banded)) return;
  }
  const qv::bench::ThreadPair pair(kThreads, kThreads);
  for (auto _ : state) {
    cv::Mat out;
    expand(out);
    benchmark::DoNotOptimize(out.data);
  }
  pair.report(state);
}
BENCHMARK(BM_PyramidExpand8k_OpenCv)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CornerResponse4k_OpenCv(benchmark::State& state) {
  cv::setNumThreads(kThreads);
  const cv::Mat src(int(kH), int(kW), CV_32F, const_cast<float*>(plane().data()));
  const auto plane_mat = [] { return cv::Mat(int(kH), int(kW), CV_32F); };
  // Each box pass reads the rows beyond its band, so it writes into the other of two planes.
  cv::Mat products[3][2] = {
      {plane_mat(), plane_mat()}, {plane_mat(), plane_mat()}, {plane_mat(), plane_mat()}};
  cv::Mat r = plane_mat();
  const auto stage = [](const auto& work) { bench::for_row_bands(int32_t{kH}, 4 * kThreads, work); };
  const bench::ThreadPair pair(kThreads, kThreads);
  for (auto _ : state) {
    stage([&](int32_t y0, int32_t y1) {
      cv::Mat gx, gy;
      cv::Sobel(src.rowRange(y0, y1), gx, CV_32F, 1, 0, 3, 1, 0, cv::BORDER_REPLICATE);
      cv::Sobel(src.rowRange(y0, y1), gy, CV_32F, 0, 1, 3, 1, 0, cv::BORDER_REPLICATE);
      cv::Mat xx = products[0][0].rowRange(y0, y1), yy = products[1][0].rowRange(y0, y1),
              xy = products[2][0].rowRange(y0, y1);
      cv::multiply(gx, gx, xx);
      cv::multiply(gy, gy, yy);
      cv::multiply(gx, gy, xy);
    });
    for (int pass = 0; pass < 2; ++pass)
      stage([&](int32_t y0, int32_t y1) {
        for (auto& m : products) {
          cv::Mat out = m[1 - pass].rowRange(y0, y1);
          cv::boxFilter(m[pass].rowRange(y0, y1), out, CV_32F, {3, 3}, {-1, -1}, true, cv::BORDER_REPLICATE);
        }
      });
    stage([&](int32_t y0, int32_t y1) {
      const cv::Mat xx = products[0][0].rowRange(y0, y1), yy = products[1][0].rowRange(y0, y1),
                    xy = products[2][0].rowRange(y0, y1);
      const cv::Mat trace = xx + yy;
      const cv::Mat response = xx.mul(yy) - xy.mul(xy) - 0.04f * trace.mul(trace);
      response.copyTo(r.rowRange(y0, y1));
    });
    benchmark::DoNotOptimize(r.data);
  }
  pair.report(state);
  state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}
BENCHMARK(BM_CornerResponse4k_OpenCv)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BoxBlurPlane_OpenCv(benchmark::State& state) {
  cv::setNumThreads(kThreads);
  const cv::Mat src(int(kH), int(kW), CV_32F, const_cast<float*>(plane().data()));
  const bench::ThreadPair pair(kThreads, kThreads);
  for (auto _ : state) {
    cv::Mat out(int(kH), int(kW), CV_32F);
    bench::for_row_bands(int32_t{kH}, 4 * kThreads, [&](int32_t y0, int32_t y1) {
      cv::Mat band = out.rowRange(y0, y1);
      cv::blur(src.rowRange(y0, y1), band, {5, 5}, {-1, -1}, cv::BORDER_REPLICATE);
    });
    benchmark::DoNotOptimize(out.data);
  }
  pair.report(state);
  state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}
BENCHMARK(BM_BoxBlurPlane_OpenCv)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MatchPair800_OpenCv(benchmark::State& state) {
  cv::setNumThreads(kThreads);
  const auto& [a, b] = descriptors();
  const cv::Mat ma(int(a.size()), 32, CV_8U, const_cast<algo::BinaryDescriptor*>(a.data()));
  const cv::Mat mb(int(b.size()), 32, CV_8U, const_cast<algo::BinaryDescriptor*>(b.data()));
  cv::BFMatcher matcher(cv::NORM_HAMMING);
  const qv::bench::ThreadPair pair(kThreads, kThreads);
  for (auto _ : state) {
    std::vector<std::vector<cv::DMatch>> knn;
    matcher.knnMatch(mb, ma, knn, 2);
    benchmark::DoNotOptimize(knn.data());
  }
  pair.report(state);
}
BENCHMARK(BM_MatchPair800_OpenCv)->Unit(benchmark::kMicrosecond)->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
