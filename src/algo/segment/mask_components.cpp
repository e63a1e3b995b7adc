// Mask components and trimming. The 8-connected labelling is the measurement pass's, renumbered from 1.
#include "algo/segment/mask_components.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "algo/measure.hpp"

namespace qv::algo {

// Labels, filters and crops masks stored as row-major bytes. clean_mask and keep_seeded_components
// both start from the labelling made here and use a pixel's label as an index into a per-label
// table, where entry 0 stands for unset pixels. The two trim_mask forms share one template, which
// finds the content box in parallel and then copies its rows.
MaskComponents label_components(std::span<const uint8_t> mask, uint32_t width, uint32_t height) {
  const size_t n = size_t(width) * height;
  ComponentLabels found = label_components_8(mask.first(n), width, height);
  MaskComponents out;
  out.labels.resize(n);
  // The extra slot lets labels index directly; slot 0 stays 0, so a search for the largest
  // component is not misled by background.
  out.sizes.assign(size_t(found.count) + 1, 0);
  for (size_t i = 0; i < n; ++i) {
    // Shifts labels that start at 0 and are negative for unset pixels: -1 becomes 0, 0 becomes 1.
    const uint32_t label = found.labels[i] < 0 ? 0 : uint32_t(found.labels[i]) + 1;
    out.labels[i] = label;
    if (label) ++out.sizes[label];
  }
  return out;
}

// Works in two passes: components are kept or dropped by size, then the unset pixels of the result
// are flooded to find holes. A dropped speck is therefore background by the second pass and counts
// as part of the hole around it.
std::vector<uint8_t> clean_mask(std::span<const uint8_t> mask, uint32_t width, uint32_t height,
                                float size_fraction, float hole_fraction) {
  const size_t n = size_t(width) * height;
  std::vector<uint8_t> out(n, 0);
  const MaskComponents comps = label_components(mask, width, height);
  const uint64_t largest =
      comps.sizes.empty() ? 0 : *std::max_element(comps.sizes.begin(), comps.sizes.end());
  if (largest == 0) return out;
  // With a fraction of 0.25 and a largest component of 10 pixels, 2.5 rounds up to 3, so
  // components of 3 pixels stay and those of 2 go.
  const float t = std::ceil(size_fraction * float(largest));
  // Saturating: NaN and negative thresholds keep everything.
  const uint64_t threshold = t >= 1.8e19f ? UINT64_MAX : (t > 0 ? uint64_t(t) : 0);
  uint64_t kept = 0;
  for (size_t i = 0; i < n; ++i)
    if (comps.labels[i] && comps.sizes[comps.labels[i]] >= threshold) out[i] = 1, ++kept;
  const float ht = float(kept) * hole_fraction;
  // Rounds down, unlike the size threshold: 10 kept pixels at 0.25 allow holes of 2. A result of 0
  // fills nothing, since a hole has at least one pixel.
  const uint64_t hole_threshold = ht >= 1.8e19f ? UINT64_MAX : (ht > 0 ? uint64_t(ht) : 0);
  // 4-connected holes, found depth-first from each unvisited background pixel in row-major order.
  std::vector<uint8_t> seen(n, 0);
  std::vector<size_t> stack, members;
  for (size_t start = 0; start < n; ++start) {
    if (out[start] || seen[start]) continue;
    members.clear();
    bool border = false;
    // Pixels are marked when pushed, not when popped, so none enters the stack twice.
    seen[start] = 1;
    stack.push_back(start);
    while (!stack.empty()) {
      const size_t p = stack.back();
      stack.pop_back();
      members.push_back(p);
      const uint32_t x = uint32_t(p % width), y = uint32_t(p / width);
      // The flood goes on after reaching the border, so that the whole open region is marked as
      // seen and not started again from another pixel.
      if (x == 0 || y == 0 || x + 1 == width || y + 1 == height) border = true;
      auto visit = [&](size_t q) {
        if (!out[q] && !seen[q]) seen[q] = 1, stack.push_back(q);
      };
      if (x > 0) visit(p - 1);
      if (x + 1 < width) visit(p + 1);
      if (y > 0) visit(p - width);
      if (y + 1 < height) visit(p + width);
    }
    // Filling does not raise kept, so every hole is judged by the same threshold whatever the scan
    // order.
    if (!border && members.size() <= hole_threshold)
      for (size_t p : members) out[p] = 1;
  }
  return out;
}

std::vector<uint8_t> keep_seeded_components(std::span<const uint8_t> mask, uint32_t width, uint32_t height,
                                            std::span<const uint8_t> seeds) {
  const MaskComponents comps = label_components(mask, width, height);
  std::vector<uint8_t> marked(comps.sizes.size(), 0);
  // Pixels past the end of a shorter seed span count as unseeded; surplus seeds are ignored.
  const size_t m = std::min(seeds.size(), comps.labels.size());
  for (size_t i = 0; i < m; ++i)
    if (seeds[i] && comps.labels[i]) marked[comps.labels[i]] = 1;
  std::vector<uint8_t> out(comps.labels.size());
  // marked[0] is never set, so unset pixels come out as 0 without a separate test.
  for (size_t i = 0; i < out.size(); ++i) out[i] = marked[comps.labels[i]];
  return out;
}

namespace {

// The box of a mask's non-zero bytes as [c0, c1) x [r0, r1); rows scanned in bands on the pool (a model
// mask over a whole photograph is tens of megabytes). Min and max do not depend on how rows are split.
struct MaskBox {
  size_t c0, c1, r0, r1;
};
std::optional<MaskBox> mask_content_box(const RegionMask& mask, size_t width, size_t rows) {
  // An inverted box is the identity of the reduction: min and max against it leave the other box
  // unchanged, and if no row has content it survives with r0 >= r1.
  const MaskBox none{width, 0, rows, 0};
  const MaskBox box = tbb::parallel_reduce(
      tbb::blocked_range<size_t>(0, rows, 64), none,
      [&](const tbb::blocked_range<size_t>& band, MaskBox acc) {
        for (size_t y = band.begin(); y < band.end(); ++y) {
          const uint8_t* row = mask.coverage.data() + y * width;
          size_t first = 0;
          while (first < width && !row[first]) ++first;
          if (first == width) continue;
          // The backward scan needs no lower bound, because row[first] is known to be non-zero and
          // stops it.
          size_t last = width - 1;
          while (!row[last]) --last;
          acc.c0 = std::min(acc.c0, first);
          acc.c1 = std::max(acc.c1, last + 1);
          acc.r0 = std::min(acc.r0, y);
          acc.r1 = std::max(acc.r1, y + 1);
        }
        return acc;
      },
      [](const MaskBox& a, const MaskBox& b) {
        return MaskBox{std::min(a.c0, b.c0), std::max(a.c1, b.c1), std::min(a.r0, b.r0),
                       std::max(a.r1, b.r1)};
      });
  if (box.r0 >= box.r1) return std::nullopt;
  return box;
}

// One body for both overloads: Mask deduces to a const reference or a plain type, so the forward
// below copies in the first case and moves in the second.
template <class Mask>
std::optional<RegionMask> trim_mask_impl(Mask&& mask) {
  // Widened to 64 bits before subtracting, so far-apart coordinates cannot overflow.
  const int64_t w = mask.rect.x1 - int64_t(mask.rect.x0);
  const size_t n = mask.coverage.size();
  if (w <= 0 || n < size_t(w)) return std::nullopt;
  // The row count comes from the bytes present, not from the rectangle's height; a partial last
  // row is not scanned.
  const size_t width = size_t(w), rows = n / width;
  const std::optional<MaskBox> found = mask_content_box(mask, width, rows);
  if (!found) return std::nullopt;
  const size_t c0 = found->c0, c1 = found->c1, r0 = found->r0, r1 = found->r1;
  if (c0 == 0 && c1 == width && r0 == 0 && r1 == rows) return std::forward<Mask>(mask);
  RegionMask out;
  // Box offsets are relative to the mask: x0 = 10 with columns [2, 5) gives x from 12 to 15.
  out.rect = {int32_t(mask.rect.x0 + int64_t(c0)), int32_t(mask.rect.y0 + int64_t(r0)),
              int32_t(mask.rect.x0 + int64_t(c1)), int32_t(mask.rect.y0 + int64_t(r1))};
  out.coverage.resize((c1 - c0) * (r1 - r0));
  const size_t cw = c1 - c0;
  const uint8_t* from = mask.coverage.data();
  uint8_t* to = out.coverage.data();
  // The output is sized beforehand and each band writes only its own rows, so no locking is
  // needed.
  tbb::parallel_for(tbb::blocked_range<size_t>(r0, r1, 64), [&](const tbb::blocked_range<size_t>& band) {
    for (size_t y = band.begin(); y < band.end(); ++y)
      std::copy_n(from + y * width + c0, cw, to + (y - r0) * cw);
  });
  return out;
}

}  // namespace

std::optional<RegionMask> trim_mask(const RegionMask& mask) {
  return trim_mask_impl(mask);
}
std::optional<RegionMask> trim_mask(RegionMask&& mask) {
  // A named rvalue reference is an lvalue, so without this move the copying path would be taken.
  return trim_mask_impl(std::move(mask));
}

}  // namespace qv::algo
