/*
 * Turns 256 counts into a filled graph: a scale is taken from the counts, each count becomes a
 * point at its height, and quads join neighbouring points down to the bottom edge. A separate
 * lookup gives the graph's colour.
 */
#include "ui/toolkit/histogram_paint.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <utility>

namespace qv::ui {

double histogram_scale(std::span<const uint32_t, 256> counts) {
  std::array<uint32_t, 256> sorted;
  std::copy(counts.begin(), counts.end(), sorted.begin());
  // Only position 250 needs its sorted value, so a full sort is spared; five counts lie at or
  // above it. All-zero counts give a scale of 1.1, never a division by zero.
  std::nth_element(sorted.begin(), sorted.begin() + 250, sorted.end());
  return std::max<double>(sorted[250], 1.0) * 1.1;
}

void paint_histogram(RectF rect, std::span<const uint32_t, 256> counts, Rgba8 colour) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const double scale = histogram_scale(counts);
  const float w = rect.x1 - rect.x0, h = rect.y1 - rect.y0;
  const ImU32 col = toolkit_colour(colour);
  const auto point = [&](size_t i) {
    // Each count sits at the centre of its column: in a rectangle 256 wide, count 0 is at 0.5 and
    // count 255 at 255.5, so the strip needs one more step to reach the right edge.
    const float x = rect.x0 + (float(i) + 0.5f) / 256.0f * w;
    const float y = rect.y1 - float(std::min(counts[i] / scale, 1.0)) * h;
    return ImVec2(x, y);
  };
  // One strip from the bottom-left corner to the bottom-right one, a quad per step.
  ImVec2 prev_top(rect.x0, point(0).y), prev_bottom(rect.x0, rect.y1);
  for (size_t i = 0; i <= 256; ++i) {
    const ImVec2 top = i < 256 ? point(i) : ImVec2(rect.x1, point(255).y);
    const ImVec2 bottom(top.x, rect.y1);
    dl->AddQuadFilled(prev_bottom, prev_top, top, bottom, col);
    prev_top = top;
    prev_bottom = bottom;
  }
}

Rgba8 histogram_channel_color(std::string_view channel, const ThemePalette& palette) {
  static constexpr std::pair<std::string_view, uint32_t> kColours[] = {
      {"red", 0xeb5050}, {"green", 0x50cd5f}, {"blue", 0x5a8cff}, {"cyan", 0x28c8e6},
      {"magenta", 0xe146c8}, {"yellow", 0xebd228}, {"a", 0xdc5a8c}, {"b", 0xc8b43c}};
  for (const auto& [id, hex] : kColours)
    if (id == channel) return rgb(hex);
  return palette.text;
}

}  // namespace qv::ui
