// Guide positions computed from a layout (margins, equal columns and rows) instead of dragged. Two
// positions are the same guide when their difference in 32-bit floats is below 0.01; a list never takes
// a position that is the same guide as one it holds. Look-ups go through a sorted index, so a layout of
// many tracks costs n log n, not n².
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace qv::edit {

// The most columns or rows one layout may ask for.
inline constexpr uint32_t kMaxGuideTracks = 100000;

class GuideList {
 public:
  GuideList() = default;
  explicit GuideList(std::vector<float> existing);
  // Appends the position rounded to 32 bits unless it is the same guide as one already held.
  bool add(double position);
  bool holds(float position) const;
  const std::vector<float>& positions() const { return positions_; }
  std::vector<float> take() { return std::move(positions_); }

 private:
  std::vector<float> positions_;
  std::multiset<float> sorted_;
};

// Equal tracks between `start` and `end`: each track's two edges are added (shared edges once).
// Without a fixed size the tracks share the space left by the gutters; with one, `center` centres them.
void add_track_guides(double start, double end, uint32_t count, bool fixed, double size, double gutter, bool center,
                      GuideList& list);

struct GuideLayout {
  uint32_t columns = 0;
  uint32_t rows = 0;
  std::optional<double> width;   // fixed column width, when finite and > 0
  std::optional<double> height;  // fixed row height
  double gutter = 0;
  double row_gutter = 0;
  std::array<double, 4> margin{};  // top, left, bottom, right
  bool center = false;
};

struct GuidePositions {
  std::vector<float> vertical;
  std::vector<float> horizontal;
};

// The layout's positions on a canvas of `width` × `height`, repeats removed.
GuidePositions lay_out_guides(const GuideLayout& layout, double width, double height);

}  // namespace qv::edit
