// Model masks to document masks at 24 Mpx beside OpenCV's resize and threshold. The logits hold an
// ellipse of positive cells filling most of the valid grid, so the widened box is nearly the canvas.
// The prompt rows run on 1 and 16 threads and name both sides' counts (support/thread_pair.hpp); the
// peer's resize has its own parallel loops, its threshold and conversion to bytes run on one thread
// whatever OpenCV is given, so on more they go by row bands side by side (support/opencv_bands.hpp).
#include "algo/segment/ai_masks.hpp"

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <cmath>
#include <vector>

#include "support/thread_pair.hpp"

#ifdef QV_PEER_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "support/opencv_bands.hpp"
#endif

namespace {

using namespace qv;
using namespace qv::algo;

constexpr int kThreads = 16;
constexpr int32_t kWidth = 6000, kHeight = 4000;
constexpr uint64_t kScale = 6;  // 6000 / 1024 rounded up: the model saw 1000 x 667 pixels
constexpr uint32_t kModelW = 1000, kModelH = 667;

tbb::global_control& threads() {
  static tbb::global_control c(tbb::global_control::max_allowed_parallelism, kThreads);
  return c;
}

// Signed distance-like logits: positive inside an ellipse over the valid cells, a soft ramp across it.
std::vector<float> ellipse_grid(uint32_t side, uint32_t cols, uint32_t rows) {
  std::vector<float> g(size_t(side) * side, -8.0f);
  for (uint32_t y = 0; y < rows; ++y)
    for (uint32_t x = 0; x < cols; ++x) {
      const float dx = (float(x) + 0.5f) / float(cols) * 2 - 1, dy = (float(y) + 0.5f) / float(rows) * 2 - 1;
      g[size_t(y) * side + x] = (0.95f - std::sqrt(dx * dx + dy * dy)) * 20.0f;
    }
  return g;
}

const std::vector<float>& logits() {
  static const std::vector<float> l = ellipse_grid(kPromptLogitSide, (kModelW + 3) / 4, (kModelH + 3) / 4);
  return l;
}

void BM_PromptLogitsToMask(benchmark::State& state) {
  threads();
  const int threads = static_cast<int>(state.range(0));
  const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(threads));
  const qv::bench::ThreadPair pair(threads, threads);
  for (auto _ : state)
    benchmark::DoNotOptimize(
        prompt_logits_to_mask(logits(), kScale, kModelW, kModelH, {0, 0, kWidth, kHeight}));
  pair.report(state);
  state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}
BENCHMARK(BM_PromptLogitsToMask)->Arg(1)->Arg(kThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SubjectProbabilitiesToMask(benchmark::State& state) {
  threads();
  static const std::vector<float> p = [] {
    std::vector<float> g = ellipse_grid(1024, 1024, 1024);
    for (float& v : g) v = 1.0f / (1.0f + std::exp(-v));
    return g;
  }();
  for (auto _ : state)
    benchmark::DoNotOptimize(subject_probabilities_to_mask(p, 1024, {0, 0, kWidth, kHeight}));
  state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}
BENCHMARK(BM_SubjectProbabilitiesToMask)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef QV_PEER_OPENCV
// The valid cells resized to the box the cells cover (250 x 167 cells of 24 pixels, cropped to the
// canvas), then thresholded at 0 into bytes.
void BM_PromptLogitsToMask_OpenCV(benchmark::State& state) {
  threads();
  const int threads = static_cast<int>(state.range(0));
  cv::setNumThreads(threads);
  const int cols = int((kModelW + 3) / 4), rows = int((kModelH + 3) / 4);
  const int side = static_cast<int>(kPromptLogitSide);
  const cv::Mat grid(side, side, CV_32FC1, const_cast<float*>(logits().data()));
  const cv::Mat valid = grid(cv::Rect(0, 0, cols, rows));
  cv::Mat up, bytes(kHeight, kWidth, CV_8U);
  auto threshold_rows = [&](int32_t y0, int32_t y1) {
    cv::Mat t, out = bytes.rowRange(y0, y1);
    cv::threshold(up(cv::Rect(0, y0, kWidth, y1 - y0)), t, 0.0, 255.0, cv::THRESH_BINARY);
    t.convertTo(out, CV_8U);
  };
  auto to_mask = [&] {
    cv::resize(valid, up, cv::Size(cols * int(4 * kScale), rows * int(4 * kScale)), 0, 0, cv::INTER_LINEAR);
    if (threads == 1)
      threshold_rows(0, kHeight);
    else
      bench::for_row_bands(kHeight, 4 * threads, threshold_rows);
  };
  if (threads > 1) {
    cv::resize(valid, up, cv::Size(cols * int(4 * kScale), rows * int(4 * kScale)), 0, 0, cv::INTER_LINEAR);
    threshold_rows(0, kHeight);
    const cv::Mat whole = bytes.clone();
    to_mask();
    if (!bench::same_as_whole(state, whole, bytes)) return;
  }
  const bench::ThreadPair pair(threads, threads);
  for (auto _ : state) {
    to_mask();
    benchmark::DoNotOptimize(bytes.data);
  }
  pair.report(state);
  state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}
BENCHMARK(BM_PromptLogitsToMask_OpenCV)->Arg(1)->Arg(kThreads)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
