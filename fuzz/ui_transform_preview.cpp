// A free transform's preview levels from any small image, with a buffer of any length (short ones
// read as 0 past their end): each level has the rounded-up half size and every pixel is the rounded
// mean of its 2 × 2 block, the last row and column repeated, as a plain loop computes it; a level's
// premultiplied pixels stay premultiplied (no colour above its alpha); several halvings in one call
// equal as many calls in a row.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_take.hpp"
#include "ui/canvas/render/transform_textures.hpp"

using namespace qv;

namespace {

uint32_t byte_at(const ui::PremultipliedImage& im, size_t x, size_t y, size_t c) {
  const size_t i = (y * im.width + x) * 4 + c;
  return i < im.bytes.size() ? im.bytes[i] : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ui::PremultipliedImage im;
  im.width = fuzz::take<uint8_t>(data, size) % 70;
  im.height = fuzz::take<uint8_t>(data, size) % 70;
  const bool premultiply = fuzz::take<uint8_t>(data, size) & 1;
  im.bytes.assign(data, data + std::min(size, size_t{im.width} * im.height * 4));
  if (premultiply)
    for (size_t p = 0; p + 3 < im.bytes.size(); p += 4)
      for (size_t c = 0; c < 3; ++c) im.bytes[p + c] = std::min(im.bytes[p + c], im.bytes[p + 3]);
  const uint32_t times = size > 0 ? data[size - 1] % 8 : 0;
  const ui::PremultipliedImage half = ui::halve_image(im);
  ui::PremultipliedImage chained = im;
  for (uint32_t k = 0; k < times; ++k) chained = ui::halve_image(chained);
  const ui::PremultipliedImage once = ui::halve_image(im, times);
  if (once.width != chained.width || once.height != chained.height || once.bytes != chained.bytes) std::abort();
  if (half.width != (im.width + 1) / 2 || half.height != (im.height + 1) / 2) std::abort();
  if (half.bytes.size() != size_t{half.width} * half.height * 4) std::abort();
  for (size_t j = 0; j < half.height; ++j)
    for (size_t i = 0; i < half.width; ++i) {
      const size_t x0 = std::min<size_t>(2 * i, im.width - 1), x1 = std::min<size_t>(2 * i + 1, im.width - 1);
      const size_t y0 = std::min<size_t>(2 * j, im.height - 1), y1 = std::min<size_t>(2 * j + 1, im.height - 1);
      for (size_t c = 0; c < 4; ++c) {
        const uint32_t want = (byte_at(im, x0, y0, c) + byte_at(im, x1, y0, c) + byte_at(im, x0, y1, c) +
                               byte_at(im, x1, y1, c) + 2) / 4;
        if (half.bytes[(j * half.width + i) * 4 + c] != want) std::abort();
      }
      if (premultiply && im.bytes.size() == size_t{im.width} * im.height * 4)
        for (size_t c = 0; c < 3; ++c)
          if (half.bytes[(j * half.width + i) * 4 + c] > half.bytes[(j * half.width + i) * 4 + 3]) std::abort();
    }
  return 0;
}
