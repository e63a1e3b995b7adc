/*
 * Turns margins and equal tracks into two lists of guide positions, one per axis. Each list keeps
 * its positions in a vector, in the order they were added, and in a sorted multiset that serves
 * only the nearness test. Margin guides go in before track edges, so an edge that falls on a
 * margin is dropped as a repeat.
 */
#include "edit/guide_layout.hpp"

#include <algorithm>
#include <cmath>

namespace qv::edit {

namespace {

bool same_guide(float a, float b) { return std::fabs(a - b) < 0.01f; }

}  // namespace

GuideList::GuideList(std::vector<float> existing) : positions_(std::move(existing)) {
  for (float p : positions_) sorted_.insert(p);
}

bool GuideList::holds(float p) const {
  if (std::isnan(p)) return false;
  // Every position within 0.01 of p lies between these bounds (the margin covers the rounding of the
  // f32 difference); the exact test decides.
  const float slack = 0.02f + std::fabs(p) * 1e-6f;
  for (auto it = sorted_.lower_bound(p - slack); it != sorted_.end() && *it <= p + slack; ++it)
    if (same_guide(*it, p)) return true;
  return false;
}

bool GuideList::add(double position) {
  const float p = static_cast<float>(position);
  if (holds(p)) return false;
  positions_.push_back(p);
  if (!std::isnan(p)) sorted_.insert(p);
  return true;
}

void add_track_guides(double start, double end, uint32_t count, bool fixed, double size, double gutter, bool center,
                      GuideList& list) {
  if (count == 0) return;
  const double available = std::max(end - start, 0.0);
  const double gutters = static_cast<double>(count - 1) * gutter;
  double track = size;
  double first = start;
  if (fixed) {
    // Tracks too wide for the space stick out equally on both sides: two of 60 without gutters in
    // 0 to 100 start at -10.
    if (center) first = start + (available - (count * size + gutters)) * 0.5;
  } else {
    // From 0 to 100, three tracks with a gutter of 5 are (100 - 10) / 3 = 30 wide, with edges at
    // 0, 30, 35, 65, 70 and 100.
    track = std::max((available - gutters) / count, 0.0);
  }
  for (uint32_t i = 0; i < count; ++i) {
    const double a = first + i * (gutter + track);
    list.add(a);
    list.add(a + track);
  }
}

GuidePositions lay_out_guides(const GuideLayout& layout, double width, double height) {
  GuideList vertical, horizontal;
  const auto [top, left, bottom, right] = layout.margin;
  // One non-zero margin is enough to add all four guides, those on the canvas edges included.
  if (top != 0 || left != 0 || bottom != 0 || right != 0) {
    vertical.add(left);
    vertical.add(width - right);
    horizontal.add(top);
    horizontal.add(height - bottom);
  }
  add_track_guides(left, width - right, layout.columns, layout.width.has_value(), layout.width.value_or(0),
                   layout.gutter, layout.center, vertical);
  add_track_guides(top, height - bottom, layout.rows, layout.height.has_value(), layout.height.value_or(0),
                   layout.row_gutter, layout.center, horizontal);
  return {vertical.take(), horizontal.take()};
}

}  // namespace qv::edit
