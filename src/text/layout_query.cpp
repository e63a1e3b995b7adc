// The type tool's queries on a layout: bounds of the lines, the text position under a point, the caret.
#include <algorithm>
#include <cmath>
#include <limits>

#include "text/layout.hpp"

namespace qv::text {

// Answers geometric questions about a finished layout without changing it: its extent, the text
// byte under a point and where a caret is drawn. Clusters link to lines by index, so the queries
// first settle on a line and then scan the clusters for those on it. The caret queries share one
// rule for choosing the line, which keeps drawing and line-end movement in agreement at soft
// wraps.
std::optional<TextBounds> layout_text_bounds(const TextLayout& layout) {
  if (layout.lines.empty()) return std::nullopt;
  const float inf = std::numeric_limits<float>::infinity();
  // Starts inside out, so the first finite line replaces all four edges.
  TextBounds b{inf, inf, -inf, -inf};
  // fmin and fmax pass over NaN.
  for (const LayoutLine& l : layout.lines) {
    b.x0 = std::fmin(b.x0, l.start);
    b.y0 = std::fmin(b.y0, l.baseline - l.ascent);
    b.x1 = std::fmax(b.x1, l.end);
    b.y1 = std::fmax(b.y1, l.baseline + l.descent);
  }
  return b;
}

uint64_t layout_hit_test(const TextLayout& layout, float x, float y) {
  if (layout.lines.empty()) return 0;
  size_t best_line = 0;
  float best_distance = std::numeric_limits<float>::infinity();
  for (size_t i = 0; i < layout.lines.size(); ++i) {
    const LayoutLine& l = layout.lines[i];
    const float top = l.baseline - l.ascent, bottom = l.baseline + l.descent;
    const float d = y < top ? top - y : y > bottom ? y - bottom : 0.0f;
    // The strict comparison keeps the earlier line on a tie, such as where two lines touch or
    // overlap.
    if (d < best_distance) {
      best_distance = d;
      best_line = i;
    }
  }
  std::optional<uint64_t> best;
  // Starting at the largest finite float means a cluster with an infinite or NaN distance is never
  // picked; with no pick, the line's end is returned.
  float best_dx = std::numeric_limits<float>::max();
  for (const LayoutCluster& c : layout.clusters) {
    if (c.line != best_line) continue;
    const bool left_half = x < c.position + c.advance / 2;
    const float d = left_half ? std::abs(x - c.position) : std::abs(x - (c.position + c.advance));
    // In right-to-left text the left edge is the cluster's end. With bytes 4 to 6 at position 10
    // and advance 8, x = 12 gives 6 and x = 16 gives 4.
    const uint64_t candidate = left_half != c.rtl ? c.text_start : c.text_end;
    if (d < best_dx) {
      best_dx = d;
      best = candidate;
    }
  }
  return best ? *best : layout.lines[best_line].text_end;
}

size_t layout_caret_line(const TextLayout& layout, uint64_t position) {
  if (layout.lines.empty()) return 0;
  for (const LayoutCluster& c : layout.clusters)
    if (c.text_start == position && c.line < layout.lines.size()) return c.line;
  for (size_t i = 0; i < layout.lines.size(); ++i)
    if (layout.lines[i].text_start <= position && position <= layout.lines[i].text_end) return i;
  return layout.lines.size() - 1;
}

uint64_t layout_line_caret_end(const TextLayout& layout, size_t line) {
  if (line >= layout.lines.size()) return 0;
  const LayoutLine& l = layout.lines[line];
  if (layout_caret_line(layout, l.text_end) == line) return l.text_end;
  uint64_t last = l.text_start;
  for (const LayoutCluster& c : layout.clusters)
    if (c.line == line && c.text_start < l.text_end) last = std::max(last, c.text_start);
  return last;
}

CaretGeometry layout_caret_position(const TextLayout& layout, uint64_t position) {
  if (layout.lines.empty()) return {};
  const size_t index = layout_caret_line(layout, position);
  const LayoutLine& line = layout.lines[index];
  for (const LayoutCluster& c : layout.clusters)
    if (c.text_start == position && c.line == index)
      return {c.position + (c.rtl ? c.advance : 0.0f), line.baseline - line.ascent, line.baseline + line.descent};
  // No cluster starts here, so the caret goes to the trailing edge of the one ending here, or to
  // the line's end if there is none, as on an empty line.
  float x = line.end;
  for (const LayoutCluster& c : layout.clusters)
    if (c.line == index && c.text_end == position) {
      x = c.position + (c.rtl ? 0.0f : c.advance);
      break;
    }
  return {x, line.baseline - line.ascent, line.baseline + line.descent};
}

}  // namespace qv::text
