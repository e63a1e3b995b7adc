// The Gaussian levels of the focus-map blurs (Tilt-Shift, Iris, Field), kept between runs while a
// holder asks for them. Dragging a pin or a handle changes the focus map and the blend, never the
// source or its levels, so the next preview over the same region takes them from here instead of
// blurring again. An entry is known by its region's rectangle, channels, premultiplication and every
// input sample (compared in full): a changed source never meets a level made from the old one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "algo/filter_region.hpp"

namespace qv::algo {

// While one returned hold lives, the focus-map blurs keep their levels for runs whose every plane fits
// within 256 MiB (a preview's reduced copy; a full-size 24-megapixel run makes and drops them tile by
// tile as before). Dropping the last hold frees everything kept.
std::shared_ptr<const void> hold_focus_levels();

namespace detail {

using SharedPlane = std::shared_ptr<const std::vector<float>>;

// One region's planes: its input as read, the premultiplied base and the base blurred by each sigma
// made so far.
struct FocusLevels {
  geom::Rect rect;
  uint32_t channels = 0;
  bool has_alpha = false;
  SharedPlane input, base;
  std::vector<std::pair<float, SharedPlane>> blurred;
  // The plane blurred by `sigma`, null when none is made yet.
  const std::vector<float>* level(float sigma) const;
  size_t bytes() const;
};

// Whether a run over `bounds` keeps its levels: some hold lives and the input, base and six blurred
// planes of the whole bounds fit the shelf.
bool focus_levels_kept(const geom::Rect& bounds, uint32_t channels);
// A copy (sharing the planes) of what is kept for exactly `in`, else a new entry holding a copy of its
// samples and no planes.
std::shared_ptr<FocusLevels> find_focus_levels(const SourceRegion& in, bool has_alpha);
// Puts `levels` on the shelf in place of what it held for the same region, dropping the least recently
// kept entries past the budget; nothing is kept when no hold lives.
void keep_focus_levels(std::shared_ptr<const FocusLevels> levels);
// The bytes the shelf holds now.
size_t kept_focus_level_bytes();

}  // namespace detail
}  // namespace qv::algo
