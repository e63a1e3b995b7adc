// Model masks to document masks at 24 Mpx beside OpenCV's resize and threshold. The logits hold an
// ellipse of positive cells filling most of the valid grid, so the widened box is nearly the canvas.
#include "algo/segment/ai_masks.hpp"

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <cmath>
#include <vector>

#ifdef QV_PEER_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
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
  for (auto _ : state)
    benchmark::DoNotOptimize(
        prompt_logits_to_mask(logits(), kScale, kModelW, kModelH, {0, 0, kWidth, kHeight}));
  state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}
BENCHMARK(BM_PromptLogitsToMask)->Unit(benchmark::kMillisecond)->UseRealTime();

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
  cv::setNumThreads(kThreads);
  const int cols = int((kModelW + 3) / 4), rows = int((kModelH + 3) / 4);
  const int side = static_cast<int>(kPromptLogitSide);
  const cv::Mat grid(side, side, CV_32FC1, const_cast<float*>(logits().data()));
  const cv::Mat valid = grid(cv::Rect(0, 0, cols, rows));
  cv::Mat up, bytes;
  for (auto _ : state) {
    cv::resize(valid, up, cv::Size(cols * int(4 * kScale), rows * int(4 * kScale)), 0, 0, cv::INTER_LINEAR);
    cv::threshold(up(cv::Rect(0, 0, kWidth, kHeight)), bytes, 0.0, 255.0, cv::THRESH_BINARY);
    bytes.convertTo(bytes, CV_8U);
    benchmark::DoNotOptimize(bytes.data);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}
BENCHMARK(BM_PromptLogitsToMask_OpenCV)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
