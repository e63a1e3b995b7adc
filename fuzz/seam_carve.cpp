// Seam carving at small random sizes and samples (NaN and infinities included): the result has exactly
// the target size, and a width-only change keeps every row's original pixels in order (shrinking: the
// output row is a subsequence of the input row; growing: the input row is a subsequence of the output).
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
  }
  return 0;
}
