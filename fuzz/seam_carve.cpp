// Seam carving at small random sizes and samples (NaN and infinities included): the result has exactly
// the target size, and a width-only change keeps every row's original pixels in order (shrinking: the
// output row is a subsequence of the input row; growing: the input row is a subsequence of the output).
// Shrinking the width also gives bit for bit what recomputing the energy and the seam search over the
// whole image for every seam gives, which the carver's incremental updates must reproduce.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "algo/seam.hpp"

namespace {

bool subsequence(const float* small, size_t ns, const float* big, size_t nb) {
  size_t i = 0;
  for (size_t j = 0; j < nb && i < ns; ++j)
    if (std::memcmp(&small[i], &big[j], sizeof(float)) == 0) ++i;
  return i == ns;
}

// One seam at a time from scratch: the energy with the protection added (the plane padded with 0,
// clamped to 0..1, NaN as 0), the search, the removal from the image and the plane.
std::vector<float> shrink_by_full_search(uint32_t w, uint32_t h, std::vector<float> image, std::vector<float> plane,
                                         uint32_t target) {
  if (!plane.empty()) plane.resize(size_t{w} * h, 0.0f);
  for (uint32_t cur = w; cur > target; --cur) {
    std::vector<float> e = qv::algo::seam_energy(cur, h, 1, image);
    for (size_t i = 0; i < plane.size(); ++i)
      e[i] += 10000.0f * (plane[i] >= 1.0f ? 1.0f : (plane[i] > 0.0f ? plane[i] : 0.0f));
    const qv::algo::Seam seam = qv::algo::find_vertical_seam(cur, h, e);
    image = qv::algo::remove_vertical_seam(cur, h, 1, image, seam);
    if (!plane.empty()) plane = qv::algo::remove_vertical_seam(cur, h, 1, plane, seam);
  }
  return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const uint32_t w = data[0] % 12, h = data[1] % 12, tw = data[2] % 16, th = data[3] % 16;
  const bool protect = data[4] & 1;
  data += 5;
  size -= 5;
  std::vector<float> image(size_t{w} * h);
  for (size_t i = 0; i < image.size(); ++i) {
    uint32_t bits = 0;
    if (4 * i + 4 <= size) std::memcpy(&bits, data + 4 * i, 4);
    else bits = static_cast<uint32_t>(i * 2654435761u);
    std::memcpy(&image[i], &bits, 4);
  }
  std::vector<float> plane;
  if (protect) plane.assign(size_t{w} * h / 2, 0.7f);
  const qv::algo::InpaintHooks hooks;
  const auto out = qv::algo::seam_carve(w, h, 1, image, plane, tw, th, hooks);
  const uint32_t ew = tw == 0 ? 1 : tw, eh = th == 0 ? 1 : th;
  if (!out || out->size() != size_t{ew} * eh) std::abort();
  if (w > 0 && h > 0 && eh == h) {
    for (uint32_t y = 0; y < h; ++y) {
      const float* in = image.data() + size_t{y} * w;
      const float* res = out->data() + size_t{y} * ew;
      if (ew <= w ? !subsequence(res, ew, in, w) : !subsequence(in, w, res, ew)) std::abort();
    }
    if (ew < w) {
      const std::vector<float> want = shrink_by_full_search(w, h, image, plane, ew);
      if (want.size() != out->size() || std::memcmp(want.data(), out->data(), want.size() * sizeof(float)) != 0)
        std::abort();
    }
  }
  return 0;
}
