/*
 * Draws the Brushes tab: size controls, search row, rename field, grouped preset list and footer,
 * in that order. While the rename field and the list are drawn, clicks, drops and menu choices are
 * only gathered as actions; brushes_tab_body runs them last, so the preset list does not change
 * under the loops and views that walk it. The footer's buttons act at once, after the list is
 * done. Groups are keyed by two names, the shown one for folding and the stored one for commands,
 * and brush_group_key leads from the first to the second.
 */
#include "ui/panels/brushes/brushes_tab.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cfloat>
#include <string>
#include <utility>

#include "base/text.hpp"
#include "i18n/i18n.hpp"
#include "ui/menus/availability.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/panels/brushes/brush_page_controls.hpp"
#include "ui/panels/brushes/brush_tiles.hpp"
#include "ui/state/modal.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/toolkit/long_touch.hpp"
#include "ui/toolkit/named_rects.hpp"
#include "ui/tools/brush.hpp"
#include "ui/tools/brush_previews.hpp"
#include "ui/toolkit/menu_walk.hpp"

namespace qv::ui {

namespace {

constexpr std::string_view kSave = "brush.presets.save", kDelete = "brush.presets.delete",
                           kMove = "brush.presets.move", kMoveGroup = "brush.presets.moveGroup",
                           kDeleteGroup = "brush.presets.deleteGroup", kRename = "brush.presets.rename",
                           kRenameGroup = "brush.presets.renameGroup";
// Gap, separator line, gap and button row as brushes_footer lays them out, 33 points in all. The
// item spacing comes on top and is added where the list height is worked out.
constexpr float kFooterHeight = 4 + 1 + 4 + 24;
constexpr std::string_view kMyBrushes = "My Brushes";

void fail(AppState& state, std::string text) { show_command_failure(state, std::move(text)); }

// Shows a failure to the user and returns nothing, so a caller carries on the same way whether or
// not the command worked.
void run(AppState& state, std::string_view id, nlohmann::json params) {
  if (UiCommandOutcome a = run_ui_command(state, id, std::move(params)); !a) fail(state, std::move(a.error()));
}

// The payload is one kind byte, 0 for a preset and 1 for a group, followed by the name without a
// terminator. The ungrouped presets travel as kind 1 with an empty name, a payload of a single
// byte, which is why the readers accept a size of 1. ImGui copies the bytes, so the local string
// may go.
void set_drag_payload(uint8_t kind, std::string_view name) {
  std::string bytes(1, static_cast<char>(kind));
  bytes.append(name);
  // The sources open no preview of their own: the tab draws the label beside the pointer.
  ImGui::SetDragDropPayload(kBrushDragPayload, bytes.data(), bytes.size());
}

// Works on the item submitted last, so nothing may be submitted between that item and this call.
// ImGui hands over the payload only in the frame the button is released; while the drag still
// hovers, the result is empty.
std::optional<PresetDragPayload> accepted_drop() {
  std::optional<PresetDragPayload> out;
  if (!ImGui::BeginDragDropTarget()) return out;
  if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload(kBrushDragPayload); p && p->DataSize >= 1) {
    const char* data = static_cast<const char*>(p->Data);
    out = PresetDragPayload{static_cast<uint8_t>(data[0]), std::string(data + 1, static_cast<size_t>(p->DataSize - 1))};
  }
  // Due only when BeginDragDropTarget returned true, hence the early return above.
  ImGui::EndDragDropTarget();
  return out;
}

// A menu row enabled as the menus enable its command, greyed with the reason otherwise.
bool command_menu_row(const AppState& state, std::string_view label, std::string_view id) {
  const CommandRow row = command_row(menu_state_of(state), id);
  return menu_item(std::string(i18n::tr(label)).c_str(), nullptr, false, row.enabled, row.why) && row.enabled;
}

// The groups in order of their first preset.
std::vector<std::string_view> group_order(std::span<const paint::BrushPreset> presets) {
  // The views point into the presets' own strings and hold only while that list is unchanged.
  // Ungrouped presets count as one group with an empty name.
  std::vector<std::string_view> out;
  for (const paint::BrushPreset& p : presets)
    if (std::find(out.begin(), out.end(), p.group) == out.end()) out.push_back(p.group);
  return out;
}

// One list row: tip, size, stroke and name across the list's width, 44 points high.
Response brush_list_row(AppState& state, const paint::BrushPreset& preset, bool chosen) {
  const ThemePalette& p = theme_palette();
  // InvisibleButton asserts on a width of zero, which a very narrow panel could otherwise give.
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  ImGui::PushID(preset.name.data(), preset.name.data() + preset.name.size());
  Response r;
  r.clicked = ImGui::InvisibleButton("##row", ImVec2(width, 44));
  ImGui::PopID();
  r.hovered = ImGui::IsItemHovered();
  r.rect = last_item_rect();
  if (!ImGui::IsItemVisible()) return r;
  // The row's names are joined in buffers kept from frame to frame: a steady list makes no strings.
  thread_local std::string row_id, tip_name, stroke_name;
  note_shown_rect(join_id(row_id, {"qv-brushes-row:", preset.name}), r.rect);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float radius = std::max(0.0f, std::round(p.corner_radius));
  const ImVec2 a(r.rect.x0, r.rect.y0), b(r.rect.x1, r.rect.y1);
  if (chosen) dl->AddRectFilled(a, b, toolkit_colour(p.accent_wash), radius);
  else if (r.hovered) dl->AddRectFilled(a, b, toolkit_colour(p.hover_fill), radius);
  const paint::BrushSettings& s = preset.brush;
  // The tip is centred 40 points from the left and 17 from the top, which leaves the bottom of the
  // row to the size label.
  const float side = brush_thumb_side(30, s.size), cx = r.rect.x0 + 40, cy = r.rect.y0 + 17;
  if (auto tex = brush_tip_texture(state.widget_memory, join_id(tip_name, {"brushes-tip:", preset.name}), s.tip, s.hardness, s.angle,
                                   s.roundness, 36, p.text)) {
    state.frame_keep.push_back(tex);
    premultiplied_image(tex->id(), {cx - side / 2, cy - side / 2, cx + side / 2, cy + side / 2});
  }
  ImFont* font = interface_font(InterfaceFont::Proportional);
  const std::string size = brush_size_label(s.size);
  const ImVec2 se = font->CalcTextSizeA(9, FLT_MAX, 0, size.c_str());
  dl->AddText(font, 9, ImVec2(cx - se.x / 2, r.rect.y1 - 1 - se.y), toolkit_colour(p.text_faint), size.c_str());
  if (auto stroke = brush_stroke_texture(state.widget_memory, join_id(stroke_name, {"brushes-stroke:", preset.name}), s,
                                             170, 36, p.text)) {
    state.frame_keep.push_back(stroke);
    // The stroke is drawn at the 170 by 36 it was asked for: from 66 to 236 across and 4 to 40
    // down. The name starts at 248, 12 points further on.
    premultiplied_image(stroke->id(), {r.rect.x0 + 66, r.rect.y0 + 4, r.rect.x0 + 236, r.rect.y0 + 40});
  }
  const ImVec2 ne = font->CalcTextSizeA(12, FLT_MAX, 0, preset.name.c_str());
  dl->AddText(font, 12, ImVec2(r.rect.x0 + 248, (r.rect.y0 + r.rect.y1 - ne.y) / 2), toolkit_colour(p.text_secondary),
              preset.name.c_str());
  return r;
}

}  // namespace

// Tells what is being dragged at any moment of the drag and wherever the pointer is, while
// accepted_drop answers only for a release on one item. The name is copied out, so the result does
// not depend on ImGui's payload buffer.
std::optional<PresetDragPayload> dragged_brush_item() {
  const ImGuiPayload* p = ImGui::GetDragDropPayload();
  // A source that was let go stops renewing its payload, which the toolkit keeps a frame longer.
  if (!p || !p->IsDataType(kBrushDragPayload) || p->DataSize < 1 || p->DataFrameCount < ImGui::GetFrameCount())
    return std::nullopt;
  const char* data = static_cast<const char*>(p->Data);
  return PresetDragPayload{static_cast<uint8_t>(data[0]), std::string(data + 1, static_cast<size_t>(p->DataSize - 1))};
}

// Only the empty group name is translated. A group that is really called "My Brushes" keeps its
// own spelling in each language.
std::string brush_group_label(std::string_view group) {
  return group.empty() ? std::string(i18n::tr("My Brushes")) : std::string(group);
}

std::string brush_drag_label_text(const PresetDragPayload& item) {
  return item.kind == 1 ? brush_group_label(item.name) : item.name;
}

// The first match wins. Since brush_matches leaves the size out, two presets that differ only in
// size both fit the same brush, and the one earlier in the list is reported.
std::optional<size_t> current_brush_preset(std::span<const paint::BrushPreset> presets,
                                           const paint::BrushSettings& brush) {
  for (size_t i = 0; i < presets.size(); ++i)
    if (brush_matches(presets[i].brush, brush)) return i;
  return std::nullopt;
}

bool brush_matches_filter(std::string_view name, std::string_view filter) {
  if (filter.empty()) return true;
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which the bytes of non-ASCII names can be where char is signed.
  const auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
  // Finds the filter anywhere in the name, byte by byte: "soft" finds "Big Soft Round".
  const auto it = std::search(name.begin(), name.end(), filter.begin(), filter.end(),
                              [&](char a, char b) { return lower(a) == lower(b); });
  return it != name.end();
}

// Turns a drop beside the target into a group and an index within that group, counted as if the
// dragged preset had already been taken out. In a group A, B, C, D, dropping A after C gives 2 + 1
// = 3, less one for A's old place, so 2: B, C, A, D. Dropping D before B gives 1, with nothing to
// take off. An unknown target gives no result.
std::optional<PresetMoveTarget> preset_move_target(std::span<const paint::BrushPreset> presets, std::string_view dragged,
                                                   std::string_view target, bool after) {
  const auto found = std::find_if(presets.begin(), presets.end(), [&](const paint::BrushPreset& p) { return p.name == target; });
  if (found == presets.end()) return std::nullopt;
  const std::string& group = found->group;
  // Positions count only members of the target's group. UINT64_MAX stands for not found: a preset
  // dragged in from another group keeps it, so the test below takes nothing off. The target is
  // known to be in the group, so its own position is set by the end of the loop.
  uint64_t position = 0, target_at = UINT64_MAX, dragged_at = UINT64_MAX;
  for (const paint::BrushPreset& p : presets) {
    if (p.group != group) continue;
    if (p.name == target && target_at == UINT64_MAX) target_at = position;
    if (p.name == dragged && dragged_at == UINT64_MAX) dragged_at = position;
    ++position;
  }
  uint64_t index = target_at + (after ? 1 : 0);
  // The dragged preset leaves its old place first.
  if (dragged_at < index) --index;
  return PresetMoveTarget{group, index};
}

// Decides whether a preset counts as the current brush. A setting added to BrushSettings has to be
// compared here too, or presets that differ only in it will all show as chosen. The first line
// rejects on hardness, spacing or tip before the long chain is reached.
bool brush_matches(const paint::BrushSettings& p, const paint::BrushSettings& c) {
  if (p.hardness != c.hardness || p.spacing != c.spacing || !(p.tip == c.tip)) return false;
  // Everything but the size, the colours, the smoothing and the locks, member by member: the views ask
  // for every preset in every frame, and a copy of the settings would allocate.
  return p.spacing_enabled == c.spacing_enabled && p.opacity == c.opacity && p.flow == c.flow &&
         p.pressure_size == c.pressure_size && p.pressure_opacity == c.pressure_opacity && p.erase == c.erase &&
         p.mode == c.mode && p.angle == c.angle && p.roundness == c.roundness && p.flip_x == c.flip_x &&
         p.flip_y == c.flip_y && p.aliased == c.aliased && p.shape_dynamics == c.shape_dynamics &&
         p.scattering == c.scattering && p.texture == c.texture && p.dual_brush == c.dual_brush &&
         p.color_dynamics == c.color_dynamics && p.transfer == c.transfer && p.pose == c.pose && p.noise == c.noise &&
         p.wet_edges == c.wet_edges && p.build_up == c.build_up && p.build_up_rate == c.build_up_rate &&
         p.protect_texture == c.protect_texture && p.mixer == c.mixer && p.seed == c.seed;
}

std::string brushes_filter_text(std::string_view search) {
  // Trimming turns a search of nothing but spaces into an empty filter, which shows the whole
  // list. Spaces between words stay and have to match.
  return base::ascii_lower(base::trim_unicode_space(search));
}

void brushes_view_toggle(bool& grid) {
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float right = start.x + ImGui::GetContentRegionAvail().x;
  RightToLeftRow row{right, start.y, start.y + 24};
  row.place(24, 24);
  // Each button sets its own value instead of flipping the flag, so a click on the view already
  // shown changes nothing.
  if (icon_toggle_button("grid-2x2", 24, grid, "Grid view").clicked) grid = true;
  note_last_item_rect("qv-brushes-grid-view");
  row.space(2);
  row.place(24, 24);
  // Drawn after the first, so it shows the flag as that button may have just set it.
  if (icon_toggle_button("align-justify", 24, !grid, "List view").clicked) grid = false;
  note_last_item_rect("qv-brushes-list-view");
  ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + 24));
  // Moving the cursor does not by itself extend the window's content in ImGui; an empty item after
  // the move does.
  ImGui::Dummy(ImVec2(0, 0));
}

// Gives a drawn tile or row its click, drag, drop and menu. It has to follow its item directly,
// because the drag source and the drop target attach to the item submitted last. The grid flag
// only chooses the axis on which before and after are told apart.
void brush_preset_item(AppState& state, const Response& item, const paint::BrushPreset& preset,
                       std::span<const paint::BrushPreset> presets, bool grid, BrushesTabActions& actions) {
  if (item.clicked) actions.push_back({BrushesTabAction::Kind::Select, preset.name, {}});
  if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceNoPreviewTooltip)) {
    set_drag_payload(0, preset.name);
    ImGui::EndDragDropSource();
  }
  const RectF& r = item.rect;
  const bool known = ImGui::IsMousePosValid();
  // Without a valid pointer the position is a huge negative number, so known guards the comparison
  // below. In the grid, a tile from 100 to 152 has its middle at 126: a pointer at 130 means
  // after, one at 120 means before.
  const ImVec2 pointer = ImGui::GetIO().MousePos;
  // The half of the item the pointer is in says on which side the dragged preset lands.
  const bool after = known && (grid ? pointer.x > (r.x0 + r.x1) / 2 : pointer.y > (r.y0 + r.y1) / 2);
  const bool can_move = command_registered(state, kMove);
  // Tests the rectangle itself, since the item being dragged is the active one and keeps ImGui
  // from reporting others as hovered. A preset held over itself shows no mark, just as dropping it
  // there does nothing.
  if (const auto dragging = dragged_brush_item(); dragging && dragging->kind == 0 && dragging->name != preset.name &&
                                                  ImGui::IsMouseHoveringRect(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1))) {
    if (can_move) {
      ImDrawList* dl = ImGui::GetWindowDrawList();
      const ImU32 accent = toolkit_colour(theme_palette().accent);
      if (grid) {
        const float x = after ? r.x1 : r.x0;
        dl->AddLine(ImVec2(x, r.y0 + 2), ImVec2(x, r.y1 - 2), accent, 2);
      } else {
        const float y = after ? r.y1 : r.y0;
        dl->AddLine(ImVec2(r.x0 + 4, y), ImVec2(r.x1 - 4, y), accent, 2);
      }
    } else {
      needs_command_tooltip(kMove);
    }
  }
  // The drop is taken before can_move is looked at, so without the move command it ends here and
  // no action is pushed. The mark above and this index use the same value of after, so the preset
  // lands where the line was drawn.
  if (auto dropped = accepted_drop(); dropped && dropped->kind == 0 && dropped->name != preset.name && can_move)
    if (auto to = preset_move_target(presets, dropped->name, preset.name, after))
      actions.push_back({BrushesTabAction::Kind::Move, dropped->name, to->group, to->index});
  brush_preset_context_menu(state, preset, presets, actions);
}

void brush_preset_context_menu(AppState& state, const paint::BrushPreset& preset,
                               std::span<const paint::BrushPreset> presets, BrushesTabActions& actions) {
  thread_local std::string menu;
  (void)join_id(menu, {"brush-preset-menu:", preset.name});
  if (begin_item_context_popup(menu.c_str())) {
    if (command_menu_row(state, "Rename Brush\u2026", kRename))
      actions.push_back({BrushesTabAction::Kind::Rename, preset.name, {}, std::nullopt, false});
    note_last_item_rect("qv-brushes-menu.rename");
    if (command_menu_row(state, "Delete Brush", kDelete)) actions.push_back({BrushesTabAction::Kind::Delete, preset.name, {}});
    // Gathered only while the menu is open, so closed menus cost no walk over the presets.
    const std::vector<std::string_view> groups = group_order(presets);
    // With more than one group there is at least one other than the preset's own, so the separator
    // has rows below it.
    if (groups.size() > 1) ImGui::Separator();
    for (std::string_view g : groups) {
      if (g == preset.group) continue;
      const std::string label = i18n::tr_format("Move to {group}", {{"group", brush_group_label(g)}});
      // The stored group name goes into the action, empty for the ungrouped presets, while the
      // label shows the readable one. No index is given, so run_preset_actions leaves it out of
      // the command. The name is copied because the view points into the preset list.
      if (command_menu_row(state, label, kMove)) actions.push_back({BrushesTabAction::Kind::Move, preset.name, std::string(g)});
    }
    ImGui::EndPopup();
  }
}

// Lays out the presets named by the indices as wrapping tiles. Each index refers to the whole
// preset list, not to the group, and one past its end is skipped.
void brushes_grid_tiles(AppState& state, std::span<const size_t> indices, std::span<const paint::BrushPreset> presets,
                        const paint::BrushSettings& current, BrushesTabActions& actions) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(3, 3));
  const float start_x = ImGui::GetCursorPosX();
  bool first = true;
  std::string key;
  for (size_t i : indices) {
    if (i >= presets.size()) continue;
    const paint::BrushPreset& preset = presets[i];
    if (first) ImGui::SetCursorPosX(start_x + 20);
    // Has to come before the visibility test, which measures from the cursor that this call may
    // move.
    wrap_next_tile(kBrushesGridTile.width, 3, first);
    first = false;
    // A tile the list does not show takes its place and nothing more: no comparison, menu or drag.
    if (!ImGui::IsRectVisible(ImVec2(kBrushesGridTile.width, kBrushesGridTile.height))) {
      ImGui::Dummy(ImVec2(kBrushesGridTile.width, kBrushesGridTile.height));
      continue;
    }
    key.assign("brushes-tip:").append(preset.name);
    const bool chosen = brush_matches(preset.brush, current);
    // Identities by position as well, so that two presets of one name stay two tiles.
    ImGui::PushID(static_cast<int>(i));
    const Response tile = brush_tile(state, kBrushesGridTile, preset.name, key, preset.brush, chosen, true);
    thread_local std::string tile_id;
    note_shown_rect(join_id(tile_id, {"qv-brushes-tile:", preset.name}), tile.rect);
    brush_preset_item(state, tile, preset, presets, true, actions);
    ImGui::PopID();
  }
  ImGui::PopStyleVar();
}

// Groups keep the order of their first preset and hold rising indices into the list, not copies.
// Presets without a group and presets in a group literally named "My Brushes" land in the same
// view, because both are shown under that name.
std::vector<BrushGroupView> group_brush_presets(std::span<const paint::BrushPreset> presets) {
  std::vector<BrushGroupView> out;
  for (size_t i = 0; i < presets.size(); ++i) {
    const std::string_view shown = presets[i].group.empty() ? kMyBrushes : std::string_view(presets[i].group);
    auto it = std::find_if(out.begin(), out.end(), [&](const BrushGroupView& g) { return g.name == shown; });
    // insert returns an iterator into the grown vector; the old one would be invalid after a
    // reallocation.
    if (it == out.end()) it = out.insert(out.end(), BrushGroupView{std::string(shown), {}});
    it->indices.push_back(i);
  }
  return out;
}

// Leads from the shown name back to the one stored in the presets, which is what the commands
// take. With the groups "" and "Dry", "My Brushes" becomes the empty name and "Dry" stays as it
// is. If some preset is stored under the literal "My Brushes", that name is the key.
std::string brush_group_key(std::string_view shown, std::span<const paint::BrushPreset> presets) {
  if (shown != kMyBrushes) return std::string(shown);
  const bool literal = std::any_of(presets.begin(), presets.end(), [](const paint::BrushPreset& p) { return p.group == kMyBrushes; });
  return literal ? std::string(kMyBrushes) : std::string();
}

// Draws each group as a header of 24 points and, when it is open, its presets as tiles or rows.
// User input ends up in the actions; neither the presets nor the list of closed groups is changed
// here.
void brush_preset_tree(AppState& state, const BrushTreeInputs& in, BrushesTabActions& actions) {
  const ThemePalette& p = theme_palette();
  const float radius = std::max(0.0f, std::round(p.corner_radius));
  const bool can_move = command_registered(state, kMove), can_move_group = command_registered(state, kMoveGroup);
  const std::optional<PresetDragPayload> dragging = dragged_brush_item();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 1));
  std::vector<size_t> shown;
  for (size_t gi = 0; gi < in.groups.size(); ++gi) {
    const BrushGroupView& g = in.groups[gi];
    shown.clear();
    // Only names are searched. A group left without a hit is skipped together with its header.
    for (size_t i : g.indices)
      if (i < in.presets.size() && (in.search.empty() || brush_matches_filter(in.presets[i].name, in.search)))
        shown.push_back(i);
    if (shown.empty()) continue;
    const std::string key = brush_group_key(g.name, in.presets);
    // A search opens all the groups it shows without touching the closed list, so the earlier
    // folding is back once the search is cleared.
    const bool open =
        !in.search.empty() || std::find(in.collapsed.begin(), in.collapsed.end(), g.name) == in.collapsed.end();
    // gi counts the groups a search hides as well, so the headers keep their identities while the
    // user types.
    ImGui::PushID(static_cast<int>(gi));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const bool clicked = ImGui::InvisibleButton("##group", ImVec2(width, 24));
    const RectF row{at.x, at.y, at.x + width, at.y + 24};
    thread_local std::string group_id;
    note_shown_rect(join_id(group_id, {"qv-brushes-group:", g.name}), row);
    // During a drag the source item is active and would block hovering; the flag lets the header
    // under the pointer answer all the same. The hover fill below uses the plain test and so stays
    // off while another item is dragged.
    const bool over = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    if (ImGui::IsItemVisible()) {
      ImDrawList* dl = ImGui::GetWindowDrawList();
      const float cy = (row.y0 + row.y1) / 2;
      if (ImGui::IsItemHovered()) dl->AddRectFilled(ImVec2(row.x0, row.y0), ImVec2(row.x1, row.y1), toolkit_colour(p.hover_fill), radius);
      paint_icon(open ? "chevron-down" : "chevron-right", row.x0 + 11 - 6, cy - 6, 12, p.text_secondary);
      paint_icon(open ? "folder-open" : "folder", row.x0 + 30 - 7, cy - 7, 14, p.text_muted);
      const std::string label = brush_group_label(key);
      ImFont* semibold = interface_font(InterfaceFont::SemiBold);
      const ImVec2 e = semibold->CalcTextSizeA(12, FLT_MAX, 0, label.c_str());
      dl->AddText(semibold, 12, ImVec2(row.x0 + 44, cy - e.y / 2), toolkit_colour(p.text), label.c_str());
      // Counts the presets that are listed, so during a search it is the number of hits and not
      // the group's full size.
      const std::string count = std::to_string(shown.size());
      ImFont* medium = interface_font(InterfaceFont::Medium);
      const ImVec2 ce = medium->CalcTextSizeA(11, FLT_MAX, 0, count.c_str());
      dl->AddText(medium, 11, ImVec2(row.x1 - 8 - ce.x, cy - ce.y / 2), toolkit_colour(p.text_faint), count.c_str());
      if (dragging && over) {
        // A preset goes into the group, so the whole header is outlined. A dragged group goes
        // before this one, so its mark is a line along the top edge.
        if (dragging->kind == 0 && can_move) {
          dl->AddRect(ImVec2(row.x0, row.y0), ImVec2(row.x1, row.y1), toolkit_colour(p.accent), radius, 0, 1.5f);
        } else if (dragging->kind == 0) {
          ImGui::SetTooltip("%s", i18n::tr_format("needs `{id}`", {{"id", kMove}}).c_str());
        } else if (dragging->name != key) {
          dl->AddLine(ImVec2(row.x0 + 4, row.y0), ImVec2(row.x1 - 4, row.y0), toolkit_colour(p.accent), 2);
        }
      }
    }
    if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceNoPreviewTooltip)) {
      // Carries the stored name, so that a drop can pass it on to the command as it is.
      set_drag_payload(1, key);
      ImGui::EndDragDropSource();
    }
    if (auto dropped = accepted_drop()) {
      // A preset dropped on its own group still asks: the move puts it at the group's end.
      if (dropped->kind == 0 && can_move) actions.push_back({BrushesTabAction::Kind::Move, dropped->name, key});
      else if (dropped->kind == 1 && dropped->name != key && can_move_group)
        actions.push_back({BrushesTabAction::Kind::MoveGroup, dropped->name, key});
    }
    // Folding uses the shown name, because the closed list is searched for g.name above. The key
    // would not match for ungrouped presets.
    if (clicked) actions.push_back({BrushesTabAction::Kind::ToggleGroup, g.name, {}});
    // One fixed popup name serves all groups, since the PushID above keeps them apart.
    if (begin_item_context_popup("brush-group-menu")) {
      if (command_menu_row(state, "Rename Group\u2026", kRenameGroup))
        actions.push_back({BrushesTabAction::Kind::Rename, key, {}, std::nullopt, true});
      if (command_menu_row(state, "Delete Group", kDeleteGroup))
        actions.push_back({BrushesTabAction::Kind::DeleteGroup, key, {}});
      ImGui::EndPopup();
    }
    ImGui::PopID();
    if (open) {
      if (in.grid) {
        brushes_grid_tiles(state, shown, in.presets, *in.current, actions);
      } else {
        for (size_t i : shown) {
          // The height has to equal that of brush_list_row, here and in the empty item below, or
          // the scroll length would change as rows come into view.
          if (!ImGui::IsRectVisible(ImVec2(std::max(ImGui::GetContentRegionAvail().x, 1.0f), 44))) {
            ImGui::Dummy(ImVec2(1, 44));
            continue;
          }
          const bool chosen = brush_matches(in.presets[i].brush, *in.current);
          ImGui::PushID(static_cast<int>(i));
          const Response r = brush_list_row(state, in.presets[i], chosen);
          brush_preset_item(state, r, in.presets[i], in.presets, false, actions);
          ImGui::PopID();
        }
      }
    }
    ImGui::Dummy(ImVec2(0, 1));  // with the spacing, 2 points between groups
  }
  ImGui::PopStyleVar();
}

// A small window that follows the pointer during a drag, offset by 12 and 8 points so that the
// cursor does not cover the text. It takes no input, so the item below it can still be the drop
// target.
void brushes_drag_label(std::string_view name) {
  ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);  // the toolkit's nearest to a grabbing hand
  const ImVec2 at = ImGui::GetIO().MousePos;
  ImGui::SetNextWindowPos(ImVec2(at.x + 12, at.y + 8));
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_Tooltip | ImGuiWindowFlags_NoDecoration |
                                      ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_AlwaysAutoResize |
                                      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                      ImGuiWindowFlags_NoNav;
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImGui::GetStyleColorVec4(ImGuiCol_PopupBg));
  if (ImGui::Begin("##qv-brush-drag-label", nullptr, kFlags)) {
    const std::string text(name);
    ImGui::TextUnformatted(text.c_str());
    const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    note_widget_rect("qv-brushes-drag-label", {pos.x, pos.y, pos.x + size.x, pos.y + size.y});
  }
  // ImGui wants End after each Begin, even one that returned false, so it stands outside the
  // condition.
  ImGui::End();
  ImGui::PopStyleColor();
}

void brushes_footer(AppState& state) {
  const ThemePalette& p = theme_palette();
  const auto& presets = state.engine.brush_presets.presets;
  ImGui::Dummy(ImVec2(0, 4));
  separator_line();
  ImGui::Dummy(ImVec2(0, 4));
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float right = start.x + ImGui::GetContentRegionAvail().x;
  const std::string count =
      i18n::tr_plural(i18n::current_language(), presets.size(), "{n} preset", "{n} presets");
  ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + (24 - ImGui::GetTextLineHeight()) / 2));
  ImGui::PushStyleColor(ImGuiCol_Text, toolkit_colour(p.text_faint));
  ImGui::TextUnformatted(count.c_str());
  ImGui::PopStyleColor();
  note_last_item_rect("qv-brushes-count");
  // Found by comparing settings, not by remembering a choice. Once the brush is changed in more
  // than size, colours, smoothing or locks, it may match no preset, and Delete is greyed.
  const std::optional<size_t> current = current_brush_preset(presets, state.engine.tool_settings.settings);
  RightToLeftRow row{right, start.y, start.y + 24};

  // Delete: only with a current preset, and only once the command exists.
  const bool can_delete = command_registered(state, kDelete);
  row.place(24, 24);
  ImGui::BeginDisabled(!current || !can_delete);
  const Response del = icon_toggle_button("trash", 24, false, "Delete brush");
  ImGui::EndDisabled();
  note_last_item_rect("qv-brushes-delete");
  if (!can_delete) needs_command_tooltip(kDelete);
  // current is tested again because it is dereferenced here. The name is copied into the
  // parameters before the command can remove the preset it belongs to.
  if (del.clicked && current && can_delete) run(state, kDelete, {{"name", presets[*current].name}});

  const bool can_save = command_registered(state, kSave);
  row.space(2);
  row.place(24, 24);
  ImGui::BeginDisabled(!can_save);
  const Response add = icon_toggle_button("square-plus", 24, false, "Create new brush from the current settings");
  ImGui::EndDisabled();
  note_last_item_rect("qv-brushes-new");
  if (!can_save) needs_command_tooltip(kSave);
  // No "brush" key: the engine saves the brush it holds.
  if (add.clicked && can_save) run(state, kSave, {{"name", new_brush_name(presets)}});

  // Importing goes through a hook of the application and not a registered command, so the button
  // depends on whether the hook is set.
  const bool can_import = static_cast<bool>(state.hooks.prompt_open_files);
  row.space(2);
  row.place(24, 24);
  ImGui::BeginDisabled(!can_import);
  const Response import = icon_toggle_button("folder-open", 24, false, "Import Brushes\u2026 (.abr)");
  ImGui::EndDisabled();
  note_last_item_rect("qv-brushes-import");
  if (import.clicked && can_import) state.hooks.prompt_open_files(state);
  ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + 24));
  ImGui::Dummy(ImVec2(0, 0));
}

// Runs the gathered actions in the order they were made. A failed command is shown by run and does
// not stop the ones after it.
void run_preset_actions(AppState& state, const BrushesTabActions& actions) {
  using Kind = BrushesTabAction::Kind;
  std::optional<BrushRenameEditor>& editor = state.brush_panels.rename;
  for (const BrushesTabAction& a : actions) {
    switch (a.kind) {
      case Kind::Select: run(state, "tools.setBrush", {{"preset", a.name}}); break;
      case Kind::ToggleGroup: {
        auto& closed = state.brush_panels.closed_groups;
        // A name in the list means the group is closed, so groups nobody has folded start open.
        // The list holds shown names, as the tree does.
        if (std::find(closed.begin(), closed.end(), a.name) != closed.end()) std::erase(closed, a.name);
        else closed.push_back(a.name);
        break;
      }
      case Kind::Move: {
        nlohmann::json params = {{"name", a.name}, {"group", a.target}};
        // Left out when the action has none, as for a move from the menu or a drop on a group
        // header.
        if (a.index) params["index"] = *a.index;
        run(state, kMove, std::move(params));
        break;
      }
      case Kind::MoveGroup: run(state, kMoveGroup, {{"group", a.name}, {"before", a.target}}); break;
      // Rename comes in two steps told apart by the target. The menus send an empty one, which
      // opens the field; the field's Enter or OK sends the new text, which runs the command. A
      // field holding only spaces trims to empty and so opens again on the old name.
      case Kind::Rename: {
        const std::string name(base::trim_unicode_space(a.target));
        if (name.empty()) {
          // The editor opens on the old name (the tab fills an empty field with it), selected under the
          // caret: what is typed next is the new name, never a shortcut.
          editor = BrushRenameEditor{a.name, {}, a.group};
          keys_wait_for_field(state);
          break;
        }
        // Closed before the command runs, so the field goes away even if the command fails. An
        // unchanged name closes it with no command at all.
        editor.reset();
        if (name == a.name) break;
        if (a.group) run(state, kRenameGroup, {{"group", a.name}, {"newName", name}});
        else run(state, kRename, {{"name", a.name}, {"newName", name}});
        break;
      }
      case Kind::Delete: run(state, kDelete, {{"name", a.name}}); break;
      case Kind::DeleteGroup: run(state, kDeleteGroup, {{"group", a.name}}); break;
    }
  }
}

// Shows the rename field while an editor is set. It is drawn before the actions run, so a field
// asked for in the menu appears in the next frame.
void brush_rename_row(AppState& state, BrushesTabActions& actions) {
  std::optional<BrushRenameEditor>& editor = state.brush_panels.rename;
  if (!editor) return;
  if (editor->text.empty()) editor->text = editor->target;
  ImGui::PushID("brush-rename");
  const float width = ImGui::GetContentRegionAvail().x;
  // Room for the two buttons: both texts, the padding on either side of each, which makes four,
  // and the two gaps between the three items.
  const float buttons = ImGui::CalcTextSize(std::string(i18n::tr("OK")).c_str()).x +
                        ImGui::CalcTextSize(std::string(i18n::tr("Cancel")).c_str()).x +
                        4 * ImGui::GetStyle().FramePadding.x + 2 * ImGui::GetStyle().ItemSpacing.x;
  ImGui::SetNextItemWidth(std::max(60.0f, width - buttons));
  std::array<char, 256> buffer{};
  // copy writes no terminator. The buffer starts as zeros and at most 255 of its 256 bytes are
  // filled, so the text still ends in one.
  editor->text.copy(buffer.data(), buffer.size() - 1);
  const std::string hint(i18n::tr(editor->group ? "Group name" : "Brush name"));
  // The request is cleared as it is read; repeated in each frame, it would keep pulling the
  // keyboard back to the field. SetKeyboardFocusHere applies to the next widget, so it stands
  // directly before the input.
  if (std::exchange(editor->focus, false)) {
    // A rename before this one left the toolkit's edit state (caret and all) under the same id.
    forget_text_edit_state(ImGui::GetID("##name"));
    ImGui::SetKeyboardFocusHere();
  }
  const bool entered = ImGui::InputTextWithHint("##name", hint.c_str(), buffer.data(), buffer.size(),
                                                ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll);
  // Read back in each frame and not only on Enter, because the input returns true just for Enter
  // while OK needs the current text as well.
  editor->text = buffer.data();
  note_last_item_rect("qv-brushes-rename-field");
  const bool escape =
      (ImGui::IsItemActive() || ImGui::IsItemDeactivated()) && key_pressed_this_frame(state, Key::Escape);
  ImGui::SameLine();
  const bool ok = ImGui::Button(std::string(i18n::tr("OK")).c_str());
  note_last_item_rect("qv-brushes-rename-ok");
  ImGui::SameLine();
  const bool cancel = ImGui::Button(std::string(i18n::tr("Cancel")).c_str());
  note_last_item_rect("qv-brushes-rename-cancel");
  ImGui::PopID();
  if (cancel || escape) {
    editor.reset();
  } else if (entered || ok) {
    // The editor stays set here; run_preset_actions trims the text and then closes the field or
    // opens it anew.
    actions.push_back({BrushesTabAction::Kind::Rename, editor->target, editor->text, std::nullopt, editor->group});
  }
  ImGui::Dummy(ImVec2(0, 4));
}

// Draws the tab from top to bottom and then runs what the user asked for. The size controls write
// to edited, while the chosen preset is found from the brush settings the engine holds.
void brushes_tab_body(AppState& state, paint::BrushSettings& edited) {
  BrushPanelsState& panels = state.brush_panels;
  const auto& presets = state.engine.brush_presets.presets;
  // Previews of presets that are gone go with them; looked at only when the list changed.
  if (panels.pruned_revision != state.engine.brush_presets.revision || panels.pruned_count != presets.size()) {
    std::vector<std::string> names;
    names.reserve(presets.size());
    for (const paint::BrushPreset& p : presets) names.push_back(p.name);
    prune_preset_previews(state.widget_memory, names);
    panels.pruned_revision = state.engine.brush_presets.revision;
    panels.pruned_count = presets.size();
  }
  brush_size_field(edited.size, kMainTipMaxSize, sampled_tip_size(edited.tip), "brushes-size");
  brush_size_log_slider(edited.size, kMainTipMaxSize, "brushes-size-slider");

  // The search row: the filter, and the view buttons at its right end.
  const ImVec2 row = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  // Leaves 58 points for two buttons of 24, the 2 between them and 8 before them. A row of 300
  // gives a field of 242.
  ImGui::SetNextItemWidth(std::max(40.0f, width - 24 * 2 - 2 - 8));
  std::array<char, 256> buffer{};
  panels.search.copy(buffer.data(), buffer.size() - 1);
  if (ImGui::InputTextWithHint("##brushes-search", std::string(i18n::tr("Search Brushes")).c_str(), buffer.data(),
                               buffer.size()))
    panels.search = buffer.data();
  // Back to the start of the row, because brushes_view_toggle works out the right end from the
  // cursor and the width left there.
  ImGui::SetCursorScreenPos(row);
  bool grid = state.ui.brushes_view == BrushesView::Grid;
  brushes_view_toggle(grid);
  state.ui.brushes_view = grid ? BrushesView::Grid : BrushesView::List;

  BrushesTabActions actions;
  brush_rename_row(state, actions);
  // The footer's rows each add the item spacing below them.
  const float footer = kFooterHeight + 4 * ImGui::GetStyle().ItemSpacing.y;
  // What the footer leaves over, but at least 60 points. With 400 points left and an item spacing
  // of 4, the footer takes 33 + 16 = 49 and the list gets 351.
  const float list_height = std::max(60.0f, ImGui::GetContentRegionAvail().y - footer);
  if (ImGui::BeginChild("##brushes-list", ImVec2(0, list_height), false)) {
    const std::vector<BrushGroupView> groups = group_brush_presets(presets);
    const std::string search = brushes_filter_text(panels.search);
    BrushTreeInputs in{groups, search, presets, panels.closed_groups, grid, &state.engine.tool_settings.settings};
    brush_preset_tree(state, in, actions);
  }
  // Needed whether or not BeginChild returned true, so it stands outside the condition.
  ImGui::EndChild();
  if (auto dragged = dragged_brush_item()) brushes_drag_label(brush_drag_label_text(*dragged));
  brushes_footer(state);
  // Last on purpose: the commands may change the presets that the list, the drag label and the
  // footer have just read.
  run_preset_actions(state, actions);
}

}  // namespace qv::ui
