// Flattening and reduction of segmentation input images.
#include "algo/segment/rgb_image.hpp"

#include <algorithm>

namespace qv::algo {

RgbImage flatten_on_gray_rgb(std::span<const float> rgba, uint64_t width, uint64_t height) {
  RgbImage out;
  out.width = width;
  out.height = height;
  const size_t n = size_t(width * height);
  out.pixels.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const float* p = rgba.data() + i * 4;
    const float a = std::clamp(p[3], 0.0f, 1.0f);
    // The colour is multiplied by alpha here, so the input must not be premultiplied. A channel of
    // 1 with alpha 0.25 gives 0.25 + 0.375 = 0.625.
    for (int c = 0; c < 3; ++c) out.pixels[i][size_t(c)] = std::clamp(p[c], 0.0f, 1.0f) * a + (1.0f - a) * 0.5f;
  }
  return out;
}

RgbImage box_downsample_rgb(const RgbImage& image, uint64_t step) {
  if (step < 2) return image;
  RgbImage out;
  out.width = (image.width + step - 1) / step;
  out.height = (image.height + step - 1) / step;
  out.pixels.resize(size_t(out.width * out.height));
  for (uint64_t j = 0; j < out.height; ++j)
    for (uint64_t i = 0; i < out.width; ++i) {
      float s[3] = {0, 0, 0}, count = 0;
      // The last blocks are cut at the image edge: width 10 with step 4 gives 3 columns, the last
      // averaging x = 8 and 9. Since the output size is rounded up and no further, each block
      // holds at least one pixel and the count is not zero.
      const uint64_t x1 = std::min(image.width, (i + 1) * step), y1 = std::min(image.height, (j + 1) * step);
      for (uint64_t y = j * step; y < y1; ++y)
        for (uint64_t x = i * step; x < x1; ++x) {
          const Rgb& p = image.pixels[size_t(y * image.width + x)];
          s[0] += p[0], s[1] += p[1], s[2] += p[2], count += 1.0f;
        }
      out.pixels[size_t(j * out.width + i)] = {s[0] / count, s[1] / count, s[2] / count};
    }
  return out;
}

// Values are not clamped, so 1.2 becomes about -0.2.
std::vector<float> inverted_plane(std::span<const float> plane) {
  std::vector<float> out(plane.size());
  for (size_t i = 0; i < plane.size(); ++i) out[i] = 1.0f - plane[i];
  return out;
}

}  // namespace qv::algo
