// The rows of a tools panel slot's flyout: one per tool of the slot's group, each with a marker for the
// slot's current tool, the tool's icon, its name and its shortcut letter. The toolbar opens the flyout
// as a popup, supplies the colours and acts on the chosen tool.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ui/dock/edge_bars.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

// The tool's icon in the flyout ("move", "square-dashed", …); "square" for an id past the table.
std::string_view tool_icon(uint8_t tool);

// The rows' width for the group: max(180, 42 + W + 40), W the widest translated name at 12.5 points in
// the proportional face.
float tool_flyout_width(std::span<const uint8_t> group);

// What one row of `width` × 26 points at (left, top) paints, in paint order.
struct ToolFlyoutRowPaint {
  std::optional<RectF> hover_fill;  // the whole row, corner radius 3, while hovered
  std::optional<RectF> marker;      // 4 × 4, centred 8 points in, for the slot's current tool only
  RectF icon;                       // 14 × 14, centred 26 points in
  std::string_view icon_name;
  std::string name;                 // translated, left edge 42 points in, centred vertically
  std::array<float, 2> name_at{};   // top-left
  std::string letter;               // empty for a tool without one; right edge 8 points before the row's
  std::array<float, 2> letter_at{};
};
ToolFlyoutRowPaint tool_flyout_row_paint(uint8_t tool, float left, float top, float width, bool current, bool hovered);

// The rows, in the group's order; a clicked row stores its tool in `chosen` and closes the popup it is
// drawn in. Each row is reported in the snapshot's widgets as "qv-{popup_id}:{tool's stored name}".
void tool_flyout_rows(std::span<const uint8_t> group, uint8_t current, std::optional<uint8_t>& chosen,
                      std::string_view popup_id, const ToolFlyoutColours& colours);

}  // namespace qv::ui
