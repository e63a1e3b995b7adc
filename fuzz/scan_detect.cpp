// The scanned-photo detector on small images of any pixels (NaN and out-of-range values among them):
// it never reads past the pixels, every photo it gives has an angle within -45..45, sides of at least
// one pixel, and a share of the grid above 1 %.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "algo/scancrop.hpp"
#include "fuzz_take.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint32_t w = 1 + qv::fuzz::take<uint8_t>(data, size) % 96;
  const uint32_t h = 1 + qv::fuzz::take<uint8_t>(data, size) % 96;
  std::vector<float> px(size_t{w} * h * 4, 1.0f);
  // Bytes set the grey of pixels in turn; a byte of 255 writes the next float as it stands.
  for (size_t i = 0; i < px.size() && size > 0; ++i) {
    const uint8_t b = qv::fuzz::take<uint8_t>(data, size);
    px[i] = b == 255 ? qv::fuzz::take<float>(data, size) : float(b) / 254.0f;
  }
  for (const qv::algo::ScannedPhoto& p : qv::algo::detect_scanned_photos(w, h, px)) {
    if (!(p.angle >= -45 && p.angle <= 45)) std::abort();
    if (!(p.width >= 1 && p.height >= 1)) std::abort();
    if (!(p.coverage > 0.01 && p.coverage <= 1)) std::abort();
  }
  return 0;
}
