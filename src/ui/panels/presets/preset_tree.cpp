/*
 * Draws groups of presets as folding headers over list rows or thumbnail grids, and turns pointer
 * input into records for the caller to act on. `preset_group_tree` walks the groups, takes its
 * geometry from `preset_grid_layout`, and hands the work to `draw_header` and `draw_cell`. Those
 * two append to the output references and clear nothing, so events and header places left from an
 * earlier frame would be acted on again. `resolve_preset_drop` belongs after the whole tree is
 * drawn, because a preset may be dropped on a header further down than its cell.
 */
#include "ui/panels/presets/preset_tree.hpp"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "ui/toolkit/fonts.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/toolkit/long_touch.hpp"

namespace qv::ui {

namespace {

// A list row of 24 holds the 20-point thumbnail that `draw_cell` insets by 2 above and below, so
// these numbers change together.
constexpr float kHeaderHeight = 22, kListCellHeight = 24, kLabelSize = 11.5f;
constexpr float kGridGap = 4, kGridInset = 8, kDragSquare = 28;

ImVec2 v2(float x, float y) { return ImVec2(x, y); }

// Left-centre aligned text at (x, cy), painted rather than laid out.
void paint_label(ImDrawList* dl, float x, float cy, float size, Rgba8 colour, std::string_view text) {
  // The text is passed as a begin and end pair throughout because a `string_view` need not end in
  // a null character.
  ImFont* font = interface_font(InterfaceFont::Proportional);
  const char* begin = text.data();
  const char* end = begin + text.size();
  const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0, begin, end);
  dl->AddText(font, size, v2(x, cy - extent.y / 2), toolkit_colour(colour), begin, end);
}

void centred_icon(std::string_view name, float cx, float cy, float side, Rgba8 tint) {
  paint_icon(name, cx - side / 2, cy - side / 2, side, tint);
}

// Both edges count as inside, so a release exactly on a cell's border is no drop, while one
// exactly on a header's border is.
bool contains_closed(const RectF& r, float x, float y) { return x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1; }

bool pointer_known(const ImVec2& p) { return ImGui::IsMousePosValid(&p); }

// The marker that follows a dragged preset, above panels and popups.
void paint_drag_marker(const PresetTreeColors& c, ImVec2 at) {
  ImDrawList* dl = ImGui::GetForegroundDrawList();
  const ImVec2 a(at.x - kDragSquare / 2, at.y - kDragSquare / 2), b(at.x + kDragSquare / 2, at.y + kDragSquare / 2);
  dl->AddRectFilled(a, b, toolkit_colour(scale_color(c.panel_fill, 0.8f)), 3);
  dl->AddRect(a, b, toolkit_colour(c.accent), 3, 0, 1);
  ImFont* font = interface_font(InterfaceFont::Proportional);
  const ImVec2 e = font->CalcTextSizeA(16, FLT_MAX, 0, "+");
  dl->AddText(font, 16, v2(at.x - e.x / 2, at.y - e.y / 2), toolkit_colour(c.accent), "+");
}

// `open` was worked out before this call, so it is the state to paint even when the click handled
// below changes the set.
void draw_header(const PresetTreeInputs& in, PresetTreeOutputs& out, const PresetGroupView& g, size_t gi, bool open) {
  const PresetTreeColors& c = in.colors;
  const std::string_view kind = in.list->kind;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  ImGui::PushID(static_cast<int>(gi));
  const bool clicked = ImGui::InvisibleButton("##group", v2(width, kHeaderHeight));
  const RectF row{at.x, at.y, at.x + width, at.y + kHeaderHeight};
  // Only the painting is skipped for a header out of view; its button still takes its place in the
  // layout, which keeps the scroll height steady.
  if (ImGui::IsItemVisible()) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float cy = (row.y0 + row.y1) / 2;
    if (ImGui::IsItemHovered())
      dl->AddRectFilled(v2(row.x0, row.y0), v2(row.x1, row.y1), toolkit_colour(scale_color(c.item_fill, 0.5f)), 2);
    centred_icon(open ? "chevron-down" : "chevron-right", row.x0 + 9, cy, 10, c.text_secondary);
    centred_icon(open ? "folder-open" : "folder", row.x0 + 25, cy, 12, c.icon_color);
    paint_label(dl, row.x0 + 37, cy, kLabelSize, c.text_primary, g.name);
  }
  note_shown_rect(preset_group_key("qv-preset-group:" + std::string(kind), g.name), row);
  // The set holds departures from the default, not the open groups. The first group starts open:
  // one click inserts its key and closes it, the next erases the key and opens it again.
  if (clicked) {
    const std::string key = preset_group_key(kind, g.name);
    if (auto it = out.toggled_groups.find(key); it != out.toggled_groups.end()) out.toggled_groups.erase(it);
    else out.toggled_groups.insert(key);
  }
  if (begin_item_context_popup("group-menu")) {
    // Without a command catalogue the popup still opens and must still be ended, but it gets no
    // entries.
    if (in.commands) preset_group_menu(*in.commands, *in.list, g.name, out.rename_request, out.events);
    ImGui::EndPopup();
  }
  ImGui::PopID();
  out.header_hits.push_back(GroupHeaderHit{row, g.name});
}

// Places one cell at an absolute position, so the caller has to restore the layout cursor
// afterwards. `gi` and `j` are the indices the painter receives, and must stay positions in the
// full lists rather than in the visible part.
void draw_cell(const PresetTreeInputs& in, PresetTreeOutputs& out, const PresetGroupView& g, size_t gi, size_t j,
               const RectF& cell) {
  const PresetTreeColors& c = in.colors;
  const PresetRef& p = g.presets[j];
  ImGui::SetCursorScreenPos(v2(cell.x0, cell.y0));
  ImGui::PushID(static_cast<int>(j));
  // ImGui asserts on an invisible button with a zero side, hence the floor of one point.
  const bool clicked = ImGui::InvisibleButton("##cell", v2(std::max(cell.x1 - cell.x0, 1.0f), std::max(cell.y1 - cell.y0, 1.0f)));
  const bool hovered = ImGui::IsItemHovered();
  const bool selected = in.selected && *in.selected == p.key;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 a(cell.x0, cell.y0), b(cell.x1, cell.y1);
  if (in.list_mode) {
    if (selected) dl->AddRectFilled(a, b, toolkit_colour(c.list_selected_fill));
    else if (hovered) dl->AddRectFilled(a, b, toolkit_colour(scale_color(c.item_fill, 0.5f)));
    if (in.painter && *in.painter) (*in.painter)(RectF{cell.x0 + 24, cell.y0 + 2, cell.x0 + 44, cell.y0 + 22}, gi, j);
    paint_label(dl, cell.x0 + 52, (cell.y0 + cell.y1) / 2, kLabelSize, c.text_primary, p.name);
  } else {
    // The thumbnail goes first so that the outline lies over it. The selected outline sits one
    // point outside the cell, which the 4-point gap between cells leaves room for.
    if (in.painter && *in.painter) (*in.painter)(cell, gi, j);
    if (selected) dl->AddRect(v2(a.x - 1, a.y - 1), v2(b.x + 1, b.y + 1), toolkit_colour(c.accent), 2, 0, 2);
    else if (hovered) dl->AddRect(v2(a.x - 0.5f, a.y - 0.5f), v2(b.x + 0.5f, b.y + 0.5f), toolkit_colour(c.text_secondary), 2, 0, 1);
    else dl->AddRect(v2(a.x + 0.5f, a.y + 0.5f), v2(b.x - 0.5f, b.y - 0.5f), toolkit_colour(c.border), 2, 0, 1);
    if (hovered) {
      ImGui::BeginTooltip();
      ImGui::TextUnformatted(p.name.data(), p.name.data() + p.name.size());
      ImGui::EndTooltip();
    }
  }
  note_shown_rect("qv-preset:" + std::string(in.list->kind) + "/" + p.key, cell);
  const ImGuiIO& io = ImGui::GetIO();
  // The button reports a click on release, so a double click gives Select on the first release and
  // Apply on the second. A third quick click has a count of 3 and selects again.
  if (clicked) {
    // The release that completes a double click applies; its first click selected a frame earlier.
    const bool twice = ImGui::IsMouseReleased(ImGuiMouseButton_Left) && io.MouseClickedLastCount[0] == 2;
    out.events.push_back(PresetAction{twice ? PresetActionKind::Apply : PresetActionKind::Select, p.key, {}, {}});
  }
  const ImVec2 pointer = io.MousePos;
  if (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left) && pointer_known(pointer))
    paint_drag_marker(c, pointer);
  // True in the one frame the cell stops being active. An unknown pointer position is a huge
  // negative number in ImGui and would otherwise pass for a place outside the cell. One slot is
  // enough, since only one item is active at a time.
  if (ImGui::IsItemDeactivated() && pointer_known(pointer) && !contains_closed(cell, pointer.x, pointer.y))
    out.drop = PresetDrop{p.key, pointer.x, pointer.y};
  if (begin_item_context_popup("preset-menu")) {
    if (in.commands) preset_menu(*in.commands, *in.list, p, in.group_names, g.name, out.rename_request, out.events);
    ImGui::EndPopup();
  }
  ImGui::PopID();
}

}  // namespace

// Filled by position in the order of the fields of `PresetTreeColors`. They share one type, so a
// swapped pair would still compile.
PresetTreeColors preset_tree_colors(const ThemePalette& p) {
  return {p.handle_fill, p.border, p.hover_fill, p.text, p.text_secondary, p.text_muted, p.accent, p.chrome_highlight};
}

std::string preset_group_key(std::string_view kind, std::string_view group) {
  std::string key;
  key.reserve(kind.size() + 1 + group.size());
  key.append(kind).append("/").append(group);
  return key;
}

bool preset_group_open(const std::set<std::string, std::less<>>& toggled, std::string_view kind,
                       std::string_view group, size_t index) {
  // The position takes part, so a stored key changes meaning when groups are reordered: a toggled
  // group is closed at index 0 and open at index 1.
  return toggled.contains(preset_group_key(kind, group)) != (index == 0);
}

// With 4 columns of 40-point cells, preset 5 falls in column 1 of row 1: x is left + 8 + 44 and y
// is top + 44. `columns` must be at least 1, as it divides here.
RectF PresetGridLayout::cell(size_t j, float left, float top) const {
  const size_t col = j % columns, row = j / columns;
  const float x = left + inset + static_cast<float>(col) * (cell_width + gap);
  const float y = top + static_cast<float>(row) * (cell_height + gap);
  return {x, y, x + cell_width, y + cell_height};
}

PresetGridLayout preset_grid_layout(size_t count, float width, bool list_mode, float thumb_size) {
  PresetGridLayout l;
  if (list_mode) {
    l.columns = 1;
    l.cell_width = width;
    l.cell_height = kListCellHeight;
  } else {
    // A size that is no number or not positive would divide into nonsense: one column of it, then.
    const float s = std::isfinite(thumb_size) && thumb_size > 0 ? thumb_size : kDefaultPresetThumbSize;
    // Subtracting one gap accounts for the inset of 8 less the gap that the last column does not
    // need. At width 200 and size 40 this is 196 / 44, so 4 columns, the last ending at 180.
    const float fit = std::floor((width - kGridGap) / (s + kGridGap));
    // A panel too narrow for one cell still gets one column, and the cap keeps the conversion to
    // an integer in range.
    l.columns = fit >= 1 && std::isfinite(fit) ? static_cast<size_t>(std::min(fit, 1e6f)) : 1;
    l.cell_width = l.cell_height = s;
    l.gap = kGridGap;
    l.inset = kGridInset;
  }
  // Rounds up: 9 presets in 4 columns take 3 rows. No presets give no rows and an area 2 points
  // high.
  l.rows = (count + l.columns - 1) / l.columns;
  l.area_height = static_cast<float>(l.rows) * (l.cell_height + l.gap) + 2;
  return l;
}

void preset_group_tree(const PresetTreeInputs& in, PresetTreeOutputs& out) {
  if (!in.list) return;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, v2(0, 2));
  ImGui::PushID(in.list->kind.data(), in.list->kind.data() + in.list->kind.size());
  for (size_t gi = 0; gi < in.groups.size(); ++gi) {
    const PresetGroupView& g = in.groups[gi];
    const bool named = !g.name.empty();
    // A group without a name has no header, so it can be neither closed nor the target of a drop.
    const bool open = !named || preset_group_open(out.toggled_groups, in.list->kind, g.name, gi);
    if (named) draw_header(in, out, g, gi, open);
    if (!open) continue;
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const PresetGridLayout l = preset_grid_layout(g.presets.size(), width, in.list_mode, in.thumb_size);
    const ImVec2 area = ImGui::GetCursorScreenPos();
    // Only the rows in view become widgets: a long library costs what the panel shows.
    const ImVec2 clip_min = ImGui::GetWindowDrawList()->GetClipRectMin();
    const ImVec2 clip_max = ImGui::GetWindowDrawList()->GetClipRectMax();
    const float pitch = l.cell_height + l.gap;
    size_t first_row = 0, end_row = l.rows;
    if (pitch > 0) {
      // With a pitch of 44, an area starting at 100 and a clip from 188 to 400, the rows run from
      // 2 up to but not including 8. An area wholly above or below the view gives an empty range.
      const float lo = std::floor((clip_min.y - area.y) / pitch), hi = std::ceil((clip_max.y - area.y) / pitch);
      first_row = lo > 0 ? std::min(static_cast<size_t>(lo), l.rows) : 0;
      end_row = hi > 0 ? std::min(static_cast<size_t>(hi) + 1, l.rows) : 0;
    }
    ImGui::PushID(static_cast<int>(gi));
    for (size_t row = first_row; row < end_row; ++row)
      for (size_t j = row * l.columns; j < std::min((row + 1) * l.columns, g.presets.size()); ++j)
        draw_cell(in, out, g, gi, j, l.cell(j, area.x, area.y));
    ImGui::PopID();
    // The cells moved the cursor, and rows out of view placed nothing. Going back and reserving
    // the full height keeps the scroll range and the next group's position independent of what was
    // drawn.
    ImGui::SetCursorScreenPos(area);
    ImGui::Dummy(v2(width, l.area_height));
  }
  ImGui::PopID();
  ImGui::PopStyleVar();
}

std::optional<PresetAction> resolve_preset_drop(const PresetDrop& drop, std::span<const GroupHeaderHit> hits,
                                                CanvasRect canvas) {
  // Headers are tried before the canvas, so a panel floating over the canvas takes the drop
  // itself.
  for (const GroupHeaderHit& h : hits)
    if (contains_closed(h.rect, drop.x, drop.y)) return PresetAction{PresetActionKind::MovePreset, drop.preset, h.group, {}};
  if (drop.x >= canvas.left && drop.x <= canvas.right && drop.y >= canvas.top && drop.y <= canvas.bottom)
    return PresetAction{PresetActionKind::DropOnCanvas, drop.preset, {}, {}, drop.x, drop.y};
  return std::nullopt;
}

}  // namespace qv::ui
