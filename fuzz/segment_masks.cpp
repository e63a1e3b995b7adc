// Random masks through the component labelling, cleaning and trimming: labels are numbered in scan
// order with matching sizes, cleaning keeps only 0/1 bytes and never adds a border-touching hole, and
// trimming keeps every non-zero byte inside the trimmed rectangle.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "algo/segment/mask_components.hpp"

using namespace qv::algo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint32_t w = 1 + data[0] % 40, h = 1 + data[1] % 40;
  const float keep = float(data[2]) / 255.0f, hole = float(data[3]) / 255.0f;
  std::vector<uint8_t> mask(size_t(w) * h);
  for (size_t i = 0; i < mask.size(); ++i) mask[i] = 4 + i / 8 < size ? (data[4 + i / 8] >> (i % 8)) & 1 : 0;
  const MaskComponents c = label_components(mask, w, h);
  uint32_t seen = 0;
  std::vector<uint64_t> sizes(c.sizes.size(), 0);
  for (size_t i = 0; i < mask.size(); ++i) {
    const uint32_t l = c.labels[i];
    if ((l == 0) != (mask[i] == 0)) std::abort();
    if (l > seen + 1) std::abort();  // a new label is always the next number
    if (l == seen + 1) ++seen;
    if (l) ++sizes[l];
  }
  if (sizes != c.sizes) std::abort();
  const std::vector<uint8_t> cleaned = clean_mask(mask, w, h, keep, hole);
  for (size_t i = 0; i < cleaned.size(); ++i) {
    if (cleaned[i] > 1) std::abort();
    const uint32_t x = uint32_t(i % w), y = uint32_t(i / w);
    const bool border = x == 0 || y == 0 || x + 1 == w || y + 1 == h;
    if (border && cleaned[i] && !mask[i]) std::abort();  // holes at the border are never filled
  }
  RegionMask region{{int32_t(data[2]) - 128, int32_t(data[3]) - 128, 0, 0}, mask};
  region.rect.x1 = region.rect.x0 + int32_t(w);
  region.rect.y1 = region.rect.y0 + int32_t(h);
  const std::optional<RegionMask> t = trim_mask(region);
  size_t inside = 0, total = 0;
  for (size_t i = 0; i < mask.size(); ++i) {
    if (!mask[i]) continue;
    ++total;
    const int32_t x = region.rect.x0 + int32_t(i % w), y = region.rect.y0 + int32_t(i / w);
    if (t && t->rect.contains(x, y) &&
        t->coverage[size_t(y - t->rect.y0) * size_t(t->rect.width()) + size_t(x - t->rect.x0)] == mask[i])
      ++inside;
  }
  if (inside != total || (total == 0) != !t) std::abort();
  return 0;
}
