// A rectangle less another, as the few disjoint rectangles left: for lists of parts still to be done
// that a finished part is taken out of.
#pragma once

#include <array>
#include <cstddef>

#include "geom/geom.hpp"

namespace qv::geom {

// The parts of `a` outside `b`: at most four disjoint rectangles, the band above `b` and the band below
// it (as wide as `a`), then the parts left and right of it; `count` of them are used. None when `b`
// covers `a` or `a` is empty; `a` itself when the two do not meet.
struct RectParts {
  std::array<Rect, 4> parts{};
  size_t count = 0;
  constexpr const Rect* begin() const { return parts.data(); }
  constexpr const Rect* end() const { return parts.data() + count; }
};
constexpr RectParts rect_subtract(const Rect& a, const Rect& b) {
  RectParts out;
  if (a.empty()) return out;
  const Rect cut = rect_intersect(a, b);
  if (cut.empty()) {
    out.parts[out.count++] = a;
    return out;
  }
  const auto add = [&out](const Rect& r) {
    if (!r.empty()) out.parts[out.count++] = r;
  };
  add({a.x0, a.y0, a.x1, cut.y0});
  add({a.x0, cut.y1, a.x1, a.y1});
  add({a.x0, cut.y0, cut.x0, cut.y1});
  add({cut.x1, cut.y0, a.x1, cut.y1});
  return out;
}

}  // namespace qv::geom
