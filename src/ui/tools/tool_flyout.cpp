/*
 * Lays out and paints the rows of a tool popup and reports which one was clicked. The group's
 * widest name sets one width for all rows; each row is then submitted as an item, its parts are
 * placed, and they are painted over it. `tool_flyout_row_paint` only computes rectangles and text
 * positions, though it needs the interface fonts to measure with. `tool_flyout_rows` has to run
 * inside the open popup, because it draws into the current window and closes the current popup.
 */
#include "ui/tools/tool_flyout.hpp"

#include <imgui.h>

#include <algorithm>
#include <cfloat>

#include "i18n/i18n.hpp"
#include "ui/canvas/gestures/names.hpp"
#include "ui/toolkit/fonts.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/toolkit/menu_walk.hpp"

namespace qv::ui {

namespace {

constexpr float kRowHeight = 26, kNameSize = 12.5f, kLetterSize = 12;
constexpr float kNameLeft = 42, kLetterInset = 8, kMarkerCentre = 8, kMarkerSide = 4, kIconCentre = 26, kIconSide = 14;

ImVec2 text_extent(InterfaceFont face, float size, std::string_view text) {
  return interface_font(face)->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
}

// Indexes by the id unchecked, so callers compare it with `kToolCount` first.
std::string_view tool_name_text(uint8_t tool) { return i18n::tr(tool_label(static_cast<Tool>(tool))); }

}  // namespace

std::string_view tool_icon(uint8_t tool) { return tool < kToolCount ? kToolTable[tool].icon : "square"; }

float tool_flyout_width(std::span<const uint8_t> group) {
  float widest = 0;
  for (uint8_t t : group)
    if (t < kToolCount) widest = std::max(widest, text_extent(InterfaceFont::Proportional, kNameSize, tool_name_text(t)).x);
  // A widest name of 120 points gives 42 + 120 + 40 = 202; one of 90 would give 172 and is raised
  // to 180.
  return std::max(180.0f, kNameLeft + widest + 40);
}

ToolFlyoutRowPaint tool_flyout_row_paint(uint8_t tool, float left, float top, float width, bool current, bool hovered) {
  ToolFlyoutRowPaint out;
  // The parts are centred on this line: with `top` at 100 it is 113, the marker spans 111 to 115
  // and the icon 106 to 120.
  const float cy = top + kRowHeight / 2;
  if (hovered) out.hover_fill = RectF{left, top, left + width, top + kRowHeight};
  if (current)
    out.marker = RectF{left + kMarkerCentre - kMarkerSide / 2, cy - kMarkerSide / 2, left + kMarkerCentre + kMarkerSide / 2,
                       cy + kMarkerSide / 2};
  out.icon = RectF{left + kIconCentre - kIconSide / 2, cy - kIconSide / 2, left + kIconCentre + kIconSide / 2,
                   cy + kIconSide / 2};
  out.icon_name = tool_icon(tool);
  // An id past the table keeps its fallback icon but has no name or letter to look up.
  if (tool >= kToolCount) return out;
  out.name = std::string(tool_name_text(tool));
  const ImVec2 name = text_extent(InterfaceFont::Proportional, kNameSize, out.name);
  out.name_at = {left + kNameLeft, cy - name.y / 2};
  if (const char letter = tool_letter(static_cast<Tool>(tool))) {
    out.letter = std::string(1, letter);
    const ImVec2 size = text_extent(InterfaceFont::Proportional, kLetterSize, out.letter);
    out.letter_at = {left + width - kLetterInset - size.x, cy - size.y / 2};
  }
  return out;
}

void tool_flyout_rows(std::span<const uint8_t> group, uint8_t current, std::optional<uint8_t>& chosen,
                      std::string_view popup_id, const ToolFlyoutColours& colours) {
  const float width = tool_flyout_width(group);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  for (uint8_t t : group) {
    if (t >= kToolCount) continue;
    // The rows share one item label, so the tool id is what keeps their ImGui ids apart.
    ImGui::PushID(t);
    // Read before the row is submitted, since submitting an item moves the cursor.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const auto [clicked, hovered] = menu_row_press("tool-flyout-row", width, kRowHeight);
    note_last_item_rect("qv-" + std::string(popup_id) + ":" + std::string(tool_name(static_cast<Tool>(t))));
    ImGui::PopID();
    const ToolFlyoutRowPaint p = tool_flyout_row_paint(t, at.x, at.y, width, t == current, hovered);
    if (p.hover_fill)
      dl->AddRectFilled(ImVec2(p.hover_fill->x0, p.hover_fill->y0), ImVec2(p.hover_fill->x1, p.hover_fill->y1),
                        toolkit_colour(colours.hover), 3.0f);
    if (p.marker)
      dl->AddRectFilled(ImVec2(p.marker->x0, p.marker->y0), ImVec2(p.marker->x1, p.marker->y1),
                        toolkit_colour(colours.text));
    paint_icon(p.icon_name, p.icon.x0, p.icon.y0, kIconSide, colours.icon);
    dl->AddText(interface_font(InterfaceFont::Proportional), kNameSize, ImVec2(p.name_at[0], p.name_at[1]),
                toolkit_colour(colours.text), p.name.c_str());
    if (!p.letter.empty())
      dl->AddText(interface_font(InterfaceFont::Proportional), kLetterSize, ImVec2(p.letter_at[0], p.letter_at[1]),
                  toolkit_colour(colours.letter), p.letter.c_str());
    if (clicked) {
      chosen = t;
      // The loop runs on after a click, so the remaining rows are still drawn in this frame.
      ImGui::CloseCurrentPopup();
    }
  }
}

}  // namespace qv::ui
