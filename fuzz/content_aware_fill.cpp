// Content-aware fill at small random sizes, masks and samples (NaN included): it ends, the result has
// the image's length, and every pixel outside the hole keeps its bits.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "algo/content_aware.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint32_t w = 1 + data[0] % 24, h = 1 + data[1] % 24, ch = 1 + data[2] % 3;
  const uint8_t flags = data[3];
  data += 4;
  size -= 4;
  const size_t n = size_t{w} * h;
  std::vector<float> image(n * ch);
  std::vector<uint8_t> hole(n), sampling(n);
  for (size_t p = 0; p < n; ++p) {
    const uint8_t b = size ? data[p % size] : uint8_t(p);
    hole[p] = (b & 3) == 0;
    sampling[p] = (b & 4) != 0 || (flags & 8);
    for (uint32_t c = 0; c < ch; ++c) image[p * ch + c] = (b & 0xF0) == 0xF0 ? NAN : float(b ^ (c * 37)) / 255.0f;
  }
  qv::algo::ContentAwareFillOptions options;
  options.mirror = flags & 1;
  options.scale = flags & 2;
  if (flags & 4) options.rotation_angles = {-10, 90};
  options.color_adaptation = (flags & 16) ? 0.35f : 0.0f;
  options.seed = flags;
  const auto out = qv::algo::content_aware_fill(w, h, ch, image, hole, sampling, options, {});
  if (!out || out->size() != image.size()) std::abort();
  for (size_t p = 0; p < n; ++p)
    if (!hole[p] && std::memcmp(&(*out)[p * ch], &image[p * ch], ch * sizeof(float)) != 0) std::abort();
  return 0;
}
