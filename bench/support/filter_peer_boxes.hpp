// The peer of our Gaussian above radius 4 in the filter benchmarks: three OpenCV box passes with the
// box widths our three-box path uses, so both sides do the same arithmetic.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "algo/filter_region.hpp"

namespace qv::bench {

// Blurs `src` through `a` and `b` (reused between calls) and returns the one holding the result.
inline const cv::Mat& opencv_three_box_blur(const cv::Mat& src, cv::Mat& a, cv::Mat& b, float sigma) {
  const cv::Mat* in = &src;
  cv::Mat* out = &a;
  for (const uint32_t r : algo::gaussian_box_radii(sigma)) {
    const int side = 2 * static_cast<int>(r) + 1;
    cv::boxFilter(*in, *out, -1, cv::Size(side, side), cv::Point(-1, -1), true, cv::BORDER_REPLICATE);
    in = out;
    out = out == &a ? &b : &a;
  }
  return *in;
}

}  // namespace qv::bench
