// Row bands side by side for OpenCV peers whose call runs on one thread whatever cv::setNumThreads
// gives (filter2D's transform path, the box filter of float images, the array operations): the call
// made once per band inside cv::parallel_for_, so that the peer's row uses as many threads as ours.
#pragma once

#include <cstdint>
#include <opencv2/core.hpp>

#include "support/peer_bands.hpp"

namespace qv::bench {

// `band(first_row, end_row)` for each of `bands` bands of `rows` rows, on the threads that
// cv::setNumThreads gave (a call inside a band runs on that band's thread).
template <class Band>
void for_row_bands(int32_t rows, int bands, const Band& band) {
  cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range& r) {
    for (int b = r.start; b < r.end; ++b)
      band(static_cast<int32_t>(int64_t{rows} * b / bands),
           static_cast<int32_t>(int64_t{rows} * (b + 1) / bands));
  });
}

// False, with the row marked as failed, when the banded result's bytes differ from the whole call's.
inline bool same_as_whole(benchmark::State& state, const cv::Mat& whole, const cv::Mat& banded) {
  if (!whole.isContinuous() || !banded.isContinuous() || whole.size() != banded.size() ||
      whole.type() != banded.type()) {
    state.SkipWithError("the banded peer result has another shape than the whole call's");
    return false;
  }
  return same_as_whole(state, whole.data, banded.data, whole.total() * whole.elemSize());
}

}  // namespace qv::bench
