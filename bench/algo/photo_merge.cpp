// Cost of the photo merge's whole-image steps with 16 threads: seam carving (on one thread, energy and
// seam costs updated about each removed column), median-bitmap exposure alignment and the radiance merge with
// a given response, and content-aware fill of a 200 px hole in a 1024 x 1024 image; beside OpenCV's
// counterparts when installed, the seam carver beside the liquid-rescale library (with our energy as its own)
// and the fill beside the header-only patch inpainter on the same hole. Each row names both sides' thread
// counts (support/thread_pair.hpp). The seam carvers and the patch inpainter run on one thread (each seam and
// each patch follows the last), so ours read against them at 1; the alignment runs on 1 and 16 threads on
// our side (the peer's search runs on one thread whatever it is given and cannot be banded, so it is read
// against our one-thread row); the peer's radiance merge runs on one thread whatever OpenCV is given, so
// on 16 it merges row bands side by side (support/opencv_bands.hpp), checked against the whole merge
// before it is timed. Both merges take the same five exposures and curve and make a new result plane.
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "algo/content_aware.hpp"
#include "algo/hdr.hpp"
#include "algo/seam.hpp"
#include "support/thread_pair.hpp"

#ifdef QV_PEER_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/photo.hpp>

#include "support/opencv_bands.hpp"
#endif
#ifdef QV_PEER_LQR
#include <lqr.h>
#endif
#ifdef QV_PEER_CIMG
// The peer's header brings its own display and plug-in switches; nothing of it draws here.
#define cimg_display 0
#define cimg_plugin "plugins/inpaint.h"
#include <CImg.h>
#endif

namespace {

using namespace qv;

constexpr int kThreads = 16;
constexpr uint32_t kW24 = 6000, kH24 = 4000;

std::vector<float> noise(size_t n, uint32_t salt) {
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = float(((i + salt) * 2654435761u) % 1000) / 999.0f;
  return v;
}

void BM_SeamCarve(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(threads));
  const uint32_t w = 2000, h = 1500;
  const std::vector<float> img = noise(size_t{w} * h * 3, 1);
  const algo::InpaintHooks hooks;
  const qv::bench::ThreadPair pair(threads, 1);
  for (auto _ : state) benchmark::DoNotOptimize(algo::seam_carve(w, h, 3, img, {}, 1500, h, hooks));
  pair.report(state);
}
BENCHMARK(BM_SeamCarve)->Arg(1)->Arg(kThreads)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

#ifdef QV_PEER_LQR
// Our energy in the peer's terms: half the summed absolute differences to the four neighbours, clamped
// at the edges of the image as it currently is.
gfloat lqr_seam_energy(gint x, gint y, gint width, gint height, LqrReadingWindow* window, gpointer) {
  const gint left = x > 0 ? -1 : 0, right = x + 1 < width ? 1 : 0;
  const gint up = y > 0 ? -1 : 0, down = y + 1 < height ? 1 : 0;
  double sum = 0;
  for (gint c = 0; c < 3; ++c) {
    const double v = lqr_rwindow_read(window, 0, 0, c);
    sum += std::fabs(v - lqr_rwindow_read(window, left, 0, c)) + std::fabs(lqr_rwindow_read(window, right, 0, c) - v) +
           std::fabs(v - lqr_rwindow_read(window, 0, up, c)) + std::fabs(lqr_rwindow_read(window, 0, down, c) - v);
  }
  return gfloat(0.5 * sum);
}

// The same 2000 x 1500 -> 1500 resize, rigidity 0, one seam per step; the peer owns (and frees) the
// buffer it carves, so each run gets a fresh copy outside the timing.
void BM_SeamCarve_PeerLqr(benchmark::State& state) {
  const uint32_t w = 2000, h = 1500;
  const std::vector<float> img = noise(size_t{w} * h * 3, 1);
  gint final_width = 0;
  const qv::bench::ThreadPair pair(1, 1);
  for (auto _ : state) {
    state.PauseTiming();
    auto* buffer = static_cast<float*>(g_malloc(img.size() * sizeof(float)));
    std::copy(img.begin(), img.end(), buffer);
    state.ResumeTiming();
    LqrCarver* carver = lqr_carver_new_ext(buffer, gint(w), gint(h), 3, LQR_COLDEPTH_32F);
    if (!carver || lqr_carver_init(carver, 1, 0.0f) != LQR_OK ||
        lqr_carver_set_energy_function(carver, lqr_seam_energy, 1, LQR_ER_CUSTOM, nullptr) != LQR_OK ||
        lqr_carver_resize(carver, 1500, gint(h)) != LQR_OK) {
      if (carver) lqr_carver_destroy(carver);
      state.SkipWithError("the liquid-rescale library refused the resize");
      break;
    }
    final_width = lqr_carver_get_width(carver);
    lqr_carver_destroy(carver);
  }
  pair.report(state);
  state.counters["width"] = double(final_width);
}
BENCHMARK(BM_SeamCarve_PeerLqr)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
#endif

// A smooth plane and the same plane shifted by (5, -3).
const std::pair<std::vector<float>, std::vector<float>>& planes() {
  static const auto p = [] {
    std::vector<float> a(size_t{kW24} * kH24), b(a.size());
    for (uint32_t y = 0; y < kH24; ++y)
      for (uint32_t x = 0; x < kW24; ++x) {
        auto f = [](double u, double v) { return float(0.5 + 0.25 * std::sin(u / 37.0) + 0.25 * std::cos(v / 23.0 + u / 91.0)); };
        a[size_t{y} * kW24 + x] = f(x, y);
        b[size_t{y} * kW24 + x] = f(double(x) + 5, double(y) - 3);
      }
    return std::pair{a, b};
  }();
  return p;
}

// Read against the peer's one-thread row at 1; at 16 the row names the peer's one thread, which is all
// its search takes (BM_MtbAlign24MP_OpenCv).
void BM_MtbAlign24MP(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(threads));
  const auto& [a, b] = planes();
  const qv::bench::ThreadPair pair(threads, 1);
  for (auto _ : state) benchmark::DoNotOptimize(algo::align_exposure_pair(kW24, kH24, a, b, 5));
  pair.report(state);
}
BENCHMARK(BM_MtbAlign24MP)->Arg(1)->Arg(kThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

// The arguments: the pool's threads, then whether the exposures are linear light (each sample's own
// logarithm in place of the response curve's table).
void BM_HdrMerge5x24MP(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(threads));
  std::vector<std::vector<float>> images;
  algo::HdrMergeOptions options;
  for (uint32_t i = 0; i < 5; ++i) {
    images.push_back(noise(size_t{kW24} * kH24 * 4, i * 17));
    options.exposures.push_back(std::exp2(double(i) - 2));
  }
  options.linear = state.range(1) != 0;
  const algo::ResponseCurve g = algo::default_response_curve();
  if (!options.linear) options.response = std::array<algo::ResponseCurve, 3>{g, g, g};
  const qv::bench::ThreadPair pair(threads, threads);
  for (auto _ : state) benchmark::DoNotOptimize(algo::merge_exposures(kW24, kH24, images, options));
  pair.report(state);
}
BENCHMARK(BM_HdrMerge5x24MP)
    ->ArgsProduct({{1, kThreads}, {0, 1}})
    ->ArgNames({"threads", "linear"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// The fill's pictures: 0 is noise() above, whose values repeat every 1,000 samples (so patches match
// exactly somewhere), 1 a hashed noise without a period, where no patch matches well.
std::vector<float> fill_picture(int64_t kind, size_t n) {
  if (kind == 0) return noise(n, 5);
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) {
    auto h = static_cast<uint32_t>(i * 0x9E3779B1u) ^ static_cast<uint32_t>(i >> 32);
    h ^= h >> 16, h *= 0x7feb352du, h ^= h >> 15, h *= 0x846ca68bu, h ^= h >> 16;
    v[i] = float(h & 1023u) / 1023.0f;
  }
  return v;
}

// The arguments: the picture, then the pool's threads, so one thread stands beside the one-threaded
// peer (the pair) as well as the whole pool.
void BM_ContentAwareFill(benchmark::State& state) {
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(state.range(1)));
  const uint32_t side = 1024, hole_side = 200;
  const std::vector<float> img = fill_picture(state.range(0), size_t{side} * side * 3);
  std::vector<uint8_t> hole(size_t{side} * side, 0), sampling(size_t{side} * side, 1);
  for (uint32_t y = (side - hole_side) / 2; y < (side + hole_side) / 2; ++y)
    for (uint32_t x = (side - hole_side) / 2; x < (side + hole_side) / 2; ++x) hole[size_t{y} * side + x] = 1;
  const algo::InpaintHooks hooks;
  const qv::bench::ThreadPair pair(static_cast<int>(state.range(1)), 1);
  for (auto _ : state)
    benchmark::DoNotOptimize(algo::content_aware_fill(side, side, 3, img, hole, sampling, {}, hooks));
  pair.report(state);
}
BENCHMARK(BM_ContentAwareFill)
    ->ArgsProduct({{0, 1}, {1, kThreads}})
    ->ArgNames({"picture", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

#ifdef QV_PEER_CIMG
// The same images and hole through the header-only patch inpainter (one thread), with patches of our
// size (7 x 7, radius 3) and its default search window.
void BM_ContentAwareFill_PeerPatch(benchmark::State& state) {
  const uint32_t side = 1024, hole_side = 200;
  const std::vector<float> img = fill_picture(state.range(0), size_t{side} * side * 3);
  const size_t plane = size_t{side} * side;
  cimg_library::CImg<float> planes(side, side, 1, 3);
  cimg_library::CImg<unsigned char> mask(side, side, 1, 1, 0);
  for (size_t i = 0; i < plane; ++i)
    for (size_t k = 0; k < 3; ++k) planes.data()[k * plane + i] = img[i * 3 + k] * 255.0f;
  for (uint32_t y = (side - hole_side) / 2; y < (side + hole_side) / 2; ++y)
    for (uint32_t x = (side - hole_side) / 2; x < (side + hole_side) / 2; ++x) mask(x, y) = 1;
  const qv::bench::ThreadPair pair(1, 1);
  for (auto _ : state) benchmark::DoNotOptimize(planes.get_inpaint_patch(mask, 7, 22).data());
  pair.report(state);
}
BENCHMARK(BM_ContentAwareFill_PeerPatch)
    ->DenseRange(0, 1)
    ->ArgName("picture")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
#endif

#ifdef QV_PEER_OPENCV
// The peer's search keeps one thread busy whatever OpenCV is given (its bitmaps, shifts and counts are
// serial), and it cannot be banded: each level's shift is chosen over the whole image. So it runs on
// one thread and is read against our one-thread row; our 16-thread row shows our own gain.
void BM_MtbAlign24MP_OpenCv(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  cv::setNumThreads(threads);
  const auto& [a, b] = planes();
  cv::Mat ma(int(kH24), int(kW24), CV_8U), mb(int(kH24), int(kW24), CV_8U);
  for (size_t i = 0; i < a.size(); ++i) {
    ma.data[i] = uint8_t(a[i] * 255);
    mb.data[i] = uint8_t(b[i] * 255);
  }
  auto mtb = cv::createAlignMTB(5);
  const qv::bench::ThreadPair pair(threads, threads);
  for (auto _ : state) benchmark::DoNotOptimize(mtb->calculateShift(ma, mb));
  pair.report(state);
}
BENCHMARK(BM_MtbAlign24MP_OpenCv)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same five exposures in 8 bits through the peer's radiance merge, with our default curve as its
// response (the peer takes the linear response and logs it itself, so the curve goes in as e^g).
void BM_HdrMerge5x24MP_OpenCv(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  cv::setNumThreads(threads);
  std::vector<cv::Mat> images;
  std::vector<float> times;
  for (uint32_t i = 0; i < 5; ++i) {
    const std::vector<float> v = noise(size_t{kW24} * kH24 * 4, i * 17);
    cv::Mat m(int(kH24), int(kW24), CV_8UC3);
    for (size_t p = 0; p < size_t{kW24} * kH24; ++p)
      for (size_t c = 0; c < 3; ++c) m.data[p * 3 + c] = uint8_t(std::lround(v[p * 4 + c] * 255.0f));
    images.push_back(std::move(m));
    times.push_back(float(std::exp2(double(i) - 2)));
  }
  const algo::ResponseCurve g = algo::default_response_curve();
  cv::Mat response(256, 1, CV_32FC3);
  for (int i = 0; i < 256; ++i) response.at<cv::Vec3f>(i) = cv::Vec3f::all(float(std::exp(g[size_t(i)])));
  auto merge = cv::createMergeDebevec();
  // Each pixel merges alone, so a band of rows through the merge gives the whole merge's values there.
  // Each run makes its result plane, as ours does (the whole call allocates it too).
  cv::Mat out;
  auto merge_all = [&] {
    out = cv::Mat();
    if (threads == 1) {
      merge->process(images, out, times, response);
      return;
    }
    out.create(int(kH24), int(kW24), CV_32FC3);
    bench::for_row_bands(int32_t(kH24), 4 * threads, [&](int32_t y0, int32_t y1) {
      std::vector<cv::Mat> band;
      for (const cv::Mat& m : images) band.push_back(m.rowRange(y0, y1));
      cv::Mat part;
      merge->process(band, part, times, response);
      part.copyTo(out.rowRange(y0, y1));
    });
  };
  if (threads > 1) {
    cv::Mat whole;
    merge->process(images, whole, times, response);
    merge_all();
    if (!bench::same_as_whole(state, whole, out)) return;
  }
  const bench::ThreadPair pair(threads, threads);
  for (auto _ : state) {
    merge_all();
    benchmark::DoNotOptimize(out.data);
  }
  pair.report(state);
}
BENCHMARK(BM_HdrMerge5x24MP_OpenCv)
    ->Arg(1)
    ->Arg(kThreads)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
#endif

}  // namespace

BENCHMARK_MAIN();
