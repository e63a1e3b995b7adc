// The peer of our Gaussian above radius 4 in the filter benchmarks: three OpenCV box passes with the
// box widths our three-box path uses, so both sides do the same arithmetic.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "algo/filter_region.hpp"
#include "support/opencv_bands.hpp"

namespace qv::bench {

// Blurs `src` through `a` and `b` (reused between calls) and returns the one holding the result, on
// the threads cv::setNumThreads gave. cv::boxFilter runs on one thread whatever it is given, so on
// more each pass filters 4 row bands per thread side by side, each band as a part of the whole image
// (the rows beyond it read from the image, the border repeated only at the image's own edges): the
// same values as the pass over the whole image.
inline const cv::Mat& opencv_three_box_blur(const cv::Mat& src, cv::Mat& a, cv::Mat& b, float sigma) {
  const int threads = cv::getNumThreads();
  const cv::Mat* in = &src;
  cv::Mat* out = &a;
  for (const uint32_t r : algo::gaussian_box_radii(sigma)) {
    const int side = 2 * static_cast<int>(r) + 1;
    if (threads <= 1) {
      cv::boxFilter(*in, *out, -1, cv::Size(side, side), cv::Point(-1, -1), true, cv::BORDER_REPLICATE);
    } else {
      out->create(in->size(), in->type());
      for_row_bands(in->rows, 4 * threads, [&](int32_t y0, int32_t y1) {
        cv::Mat band = out->rowRange(y0, y1);
        cv::boxFilter(in->rowRange(y0, y1), band, -1, cv::Size(side, side), cv::Point(-1, -1), true,
                      cv::BORDER_REPLICATE);
      });
    }
    in = out;
    out = out == &a ? &b : &a;
  }
  return *in;
}

}  // namespace qv::bench
