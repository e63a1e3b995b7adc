/*
 * Lays out, draws and reads the tab row of a dock group, and builds and carries out the group's
 * menu. Caption widths go through fit_tabs, which picks the tabs to show and hands them to
 * squeeze_into for their final widths; tab_strip then draws one button per shown tab and a
 * drop-down for the rest. Clicks write the caller's active tab at once, while menu choices are
 * queued as DockAction values for apply_dock_actions to run later. Layout scratch is thread-local
 * and reused, so a strip must be finished before another starts on the same thread.
 */
#include "ui/dock/tab_strip.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/i18n.hpp"
#include "ui/dock/groups.hpp"
#include "ui/dock/panels.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/toolkit/menu_walk.hpp"

namespace qv::ui {

namespace {

// Used twice, and both uses must agree: fit_tabs takes it off the room for tabs, and tab_strip
// gives the button exactly this width after the last tab.
constexpr float kMoreButton = 18;

// Turns NaN, infinities and negative widths into 0, so one bad measurement cannot spoil the sums
// and comparisons of the layout.
float width_or_zero(float w) { return std::isfinite(w) && w > 0 ? w : 0.0f; }

// What tells the two strips apart; everything else they share.
struct StripStyle {
  InterfaceFont face;
  // `added` is the padding put on the measured text to get a tab's natural width, `minimum` the
  // floor for squeezing, `margin` the part of a slot its label may not use, and `hover` the factor
  // on the hover fill.
  float font_size, added, minimum, margin, hover;
  bool compact;
};
// The margin is a third of the added width, so an unsqueezed label has room to spare: 50 points of
// text make a 72-point tab, which leaves the label about 64.7.
constexpr StripStyle kCompact = {InterfaceFont::Proportional, 11.5f, 22, 40, 22.0f / 3.0f, 0.4f, true};
constexpr StripStyle kFramed = {InterfaceFont::Medium, 12.5f, 20, 44, 20.0f / 3.0f, 0.6f, false};

ImVec2 v2(float x, float y) { return ImVec2(x, y); }

float palette_radius(const ThemePalette& p) { return static_cast<float>(corner_radius_byte(p.corner_radius)); }

// Works in three passes: measure all captions, fit them, then draw. `active` may change during the
// drawing, but the fit and the highlight use the value copied at the start, so one frame's row
// stays consistent.
void tab_strip(const StripStyle& style, std::string_view strip_id, RectF rect, float right_limit,
               std::span<const std::string_view> captions, uint64_t& active, bool collapsed, TabStripOutput& out) {
  out.tabs.clear();
  out.more_button.reset();
  out.menu_entries.clear();
  out.double_clicked = false;
  // Leaves after the output was emptied, so a reused `out` holds nothing from an earlier frame,
  // and before the PushID that would need its PopID.
  if (captions.empty()) return;
  const uint64_t read = active;
  // Kept from strip to strip and frame to frame, so that a steady dock makes no strings here.
  thread_local std::vector<std::string> labels;
  // Runs parallel to `labels`, both indexed by tab number and not by place in the row; the lookups
  // after the fit rely on that.
  thread_local std::vector<float> natural;
  labels.resize(captions.size());
  natural.resize(captions.size());
  for (size_t i = 0; i < captions.size(); ++i) {
    labels[i].assign(i18n::tr(captions[i]));
    natural[i] = sized_text_width(style.face, style.font_size, labels[i]) + style.added;
  }
  thread_local TabFit fit;
  // The room runs from the left edge of `rect` to `right_limit`, not to the right edge of `rect`;
  // a limit left of the start gives a negative room, which fit_tabs takes as 0.
  fit_tabs(natural, read, right_limit - rect.x0, style.minimum, fit);
  const ThemePalette& p = theme_palette();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // At least one point, because ImGui asserts on an invisible button with a zero side; the tab's
  // width is held the same way below.
  const float height = std::max(rect.y1 - rect.y0, 1.0f);
  // Passes both ends of the text because a string_view need not end in a null character.
  ImGui::PushID(strip_id.data(), strip_id.data() + strip_id.size());
  float x = rect.x0;
  for (const auto& [tab, w] : fit.shown) {
    const RectF slot{x, rect.y0, x + w, rect.y1};
    x += w;
    out.tabs.emplace_back(tab, slot);
    ImGui::SetCursorScreenPos(v2(slot.x0, slot.y0));
    ImGui::PushID("tab");
    // The ID comes from the tab number, so a tab keeps its identity in ImGui when others move into
    // or out of the overflow.
    ImGui::PushID(static_cast<int>(tab));
    const bool clicked = ImGui::InvisibleButton("##t", v2(std::max(w, 1.0f), height));
    const bool hovered = ImGui::IsItemHovered();
    ImGui::PopID();
    ImGui::PopID();
    if (clicked) active = tab;
    if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) out.double_clicked = true;
    // Compares with `read`, not `active`, so a tab clicked in this frame is highlighted from the
    // next one.
    const bool is_active = tab == read && !(style.compact && collapsed);
    // Framed tabs are painted 2 points short to leave a gap between neighbours, but the whole slot
    // still takes the mouse. The max keeps the right edge from crossing the left in a slot
    // narrower than that.
    const float painted_right = style.compact ? slot.x1 : std::max(slot.x1 - 2, slot.x0);
    const ImVec2 a = v2(slot.x0, slot.y0), b = v2(painted_right, slot.y1);
    Rgba8 text = style.compact ? p.text_faint : p.text_secondary;
    if (is_active && style.compact) {
      // Tab 0 meets the header's rounded corner.
      dl->AddRectFilled(a, b, toolkit_colour(p.handle_fill), tab == 0 ? 3.0f : 0.0f,
                        tab == 0 ? ImDrawFlags_RoundCornersTopLeft : ImDrawFlags_RoundCornersNone);
      text = p.text;
    } else if (is_active) {
      paint_widget_frame({a.x, a.y, b.x, b.y}, p.hover_fill, true);
      // With the bevel style no outline is added on top of the widget frame.
      if (!p.bevel_style)
        dl->AddRect(v2(a.x + 0.5f, a.y + 0.5f), v2(b.x - 0.5f, b.y - 0.5f), toolkit_colour(p.control_border),
                    palette_radius(p), ImDrawFlags_RoundCornersAll, 1.0f);
      text = p.text;
    } else if (hovered) {
      dl->AddRectFilled(a, b, toolkit_colour(scale_color(p.hover_fill, style.hover)),
                        style.compact ? 0.0f : palette_radius(p));
      text = p.text_secondary;
    }
    const std::string& full = labels[tab];
    const ElidedLabel shown = elided_label_galley(full, style.face, style.font_size, text, w - style.margin);
    // Centred in the painted part, so a framed label sits one point left of the middle of its
    // slot.
    paint_elided_label(shown, (slot.x0 + painted_right - shown.width) / 2, (slot.y0 + slot.y1 - shown.height) / 2);
    // The natural width less `added` is the full text's width, so the first test asks whether the
    // drawn row is more than half a point narrower than the full caption. The second asks whether
    // that row and its margin take up the slot, within half a point.
    const bool shortened =
        shown.row_width + style.added + 0.5f < natural[tab] && w - 0.5f <= shown.row_width + style.margin;
    if (hovered && shortened) ImGui::SetTooltip("%s", full.c_str());
  }
  if (!fit.overflow.empty()) {
    // Starts where the last shown tab ended; the fit has already held back these 18 points.
    const RectF slot{x, rect.y0, x + kMoreButton, rect.y1};
    out.more_button = slot;
    ImGui::SetCursorScreenPos(v2(slot.x0, slot.y0));
    // Filled in by hand because the button is a bare ImGui item, while the popup helper takes a
    // toolkit Response for its anchor.
    Response button;
    button.rect = slot;
    button.clicked = ImGui::InvisibleButton("##more", v2(kMoreButton, height));
    button.hovered = ImGui::IsItemHovered();
    button.pressed = ImGui::IsItemActive();
    if (button.hovered) {
      dl->AddRectFilled(v2(slot.x0 + 1, slot.y0 + 3), v2(slot.x1 - 1, slot.y1 - 3),
                        toolkit_colour(scale_color(p.hover_fill, 0.6f)), palette_radius(p));
      ImGui::SetTooltip("%s", std::string(i18n::tr("More panels")).c_str());
    }
    paint_icon("chevrons-right", slot.x0 + (kMoreButton - 12) / 2, (slot.y0 + slot.y1 - 12) / 2, 12,
               button.hovered ? p.text : p.text_secondary);
    // The end call belongs inside the branch, paired with a popup that did open. A choice made
    // here changes `active` after the row was fitted; the next fit seats that tab first, which
    // brings it out of the overflow.
    if (place_anchored_popup(button, "##morePanels")) {
      out.menu_entries = more_panels_menu(fit.overflow, labels, active);
      end_anchored_popup();
    }
  }
  ImGui::PopID();
}

TabStripOutput tab_strip(const StripStyle& style, std::string_view strip_id, RectF rect, float right_limit,
                         std::span<const std::string_view> captions, uint64_t& active, bool collapsed) {
  TabStripOutput out;
  tab_strip(style, strip_id, rect, right_limit, captions, active, collapsed, out);
  return out;
}

}  // namespace

// The tabs' widths into `out` (emptied first).
void squeeze_into(std::span<const float> natural, std::span<const uint64_t> tabs, float available, float minimum,
                  std::vector<std::pair<uint64_t, float>>& out);

std::vector<std::pair<uint64_t, float>> squeeze_tab_widths(std::span<const float> natural,
                                                           std::span<const uint64_t> tabs, float available,
                                                           float minimum) {
  std::vector<std::pair<uint64_t, float>> out;
  squeeze_into(natural, tabs, available, minimum, out);
  return out;
}

// Finds by bisection the one cap that makes the tabs fill the room, leaving narrower tabs as they
// are. Naturals 100, 60 and 30 with 150 available and a minimum of 40 settle at a cap of 60,
// giving 60, 60 and 30.
void squeeze_into(std::span<const float> natural, std::span<const uint64_t> tabs, float available, float minimum,
                  std::vector<std::pair<uint64_t, float>>& out) {
  minimum = std::max(width_or_zero(minimum), 0.0f);
  available = width_or_zero(available);
  // A tab number beyond the measured widths counts as 0 wide instead of reading past the end.
  const auto nat = [&](uint64_t t) { return t < natural.size() ? width_or_zero(natural[t]) : 0.0f; };
  out.clear();
  out.reserve(tabs.size());
  float sum = 0, widest = 0;
  for (uint64_t t : tabs) {
    sum += nat(t);
    widest = std::max(widest, nat(t));
  }
  if (sum <= available) {
    for (uint64_t t : tabs) out.emplace_back(t, nat(t));
    return;
  }
  // The floor is the smaller of the natural width and the minimum, so a tab naturally narrower
  // than the minimum is not stretched to it.
  const auto capped = [&](uint64_t t, float cap) { return std::min(nat(t), std::max(cap, std::min(nat(t), minimum))); };
  // At the upper end no tab is cut; at the lower end each is at its floor, so the wanted cap lies
  // between them if the floors fit at all.
  float low = minimum, high = std::max(minimum, widest);
  for (int i = 0; i < 32; ++i) {
    const float mid = (low + high) * 0.5f;
    float total = 0;
    for (uint64_t t : tabs) total += capped(t, mid);
    (total <= available ? low : high) = mid;
  }
  // Uses `low`, the side whose total was found to fit. If even the floors are too wide, `low`
  // stays at the minimum and the result is wider than `available`; fit_tabs deals with that case
  // itself.
  for (uint64_t t : tabs) out.emplace_back(t, capped(t, low));
}

TabFit fit_tabs(std::span<const float> natural, uint64_t active, float available, float minimum) {
  TabFit fit;
  fit_tabs(natural, active, available, minimum, fit);
  return fit;
}

// Chooses by each tab's least cost, then lets squeeze_into share out the room. Naturals 80, 70 and
// 30, minimum 40, 100 available, tab 2 active: the costs add up to 110, so 82 points remain beside
// the button; tabs 2 and 0 cost 70 and stay, tab 1 overflows, and the widths become 52 and 30.
void fit_tabs(std::span<const float> natural, uint64_t active, float available, float minimum, TabFit& fit) {
  fit.shown.clear();
  fit.overflow.clear();
  if (natural.empty()) return;
  available = width_or_zero(available);
  minimum = width_or_zero(minimum);
  // Scratch kept from call to call: the dock fits every group's tabs every frame.
  thread_local std::vector<uint64_t> all, shown;
  thread_local std::vector<bool> taken;
  all.resize(natural.size());
  float sum = 0, costs = 0;
  for (uint64_t t = 0; t < natural.size(); ++t) {
    all[t] = t;
    sum += width_or_zero(natural[t]);
    costs += std::min(width_or_zero(natural[t]), minimum);
  }
  // `costs` is the narrowest the whole row can get, so if that fits no drop-down is needed and its
  // 18 points go to the tabs.
  if (sum <= available || costs <= available) {
    squeeze_into(natural, all, available, minimum, fit.shown);
    return;
  }
  const float space = std::max(available - kMoreButton, 0.0f);
  // An active index past the end stands for the last tab, so at least one tab is shown whatever
  // the room.
  const uint64_t first = std::min<uint64_t>(active, natural.size() - 1);
  const auto cost = [&](uint64_t t) { return std::min(width_or_zero(natural[t]), minimum); };
  taken.assign(natural.size(), false);
  taken[first] = true;
  float running = cost(first);
  for (uint64_t t = 0; t < natural.size(); ++t) {
    // Skips a tab that is too wide but goes on looking, so a narrower one further on may still get
    // in; the overflow need not be the tail of the row.
    if (t == first || running + cost(t) > space) continue;
    taken[t] = true;
    running += cost(t);
  }
  shown.clear();
  // Splitting in index order keeps both lists ascending, although the active tab was seated first.
  for (uint64_t t = 0; t < natural.size(); ++t) (taken[t] ? shown : fit.overflow).push_back(t);
  squeeze_into(natural, shown, space, minimum, fit.shown);
  // Later tabs were added only while they fitted, so this happens just when the active tab's own
  // floor exceeds the space, and it is then alone. With 50 available and a floor of 40 it is cut
  // to 32, which leaves the button its 18.
  if (running > space)
    for (auto& [t, w] : fit.shown)
      if (t == first) w = space;
}

TabStripOutput compact_tab_strip(std::string_view strip_id, RectF rect, float right_limit,
                                 std::span<const std::string_view> captions, uint64_t& active, bool collapsed) {
  return tab_strip(kCompact, strip_id, rect, right_limit, captions, active, collapsed);
}

void compact_tab_strip(std::string_view strip_id, RectF rect, float right_limit,
                       std::span<const std::string_view> captions, uint64_t& active, bool collapsed,
                       TabStripOutput& out) {
  tab_strip(kCompact, strip_id, rect, right_limit, captions, active, collapsed, out);
}

TabStripOutput framed_tab_strip(std::string_view strip_id, RectF rect, std::span<const std::string_view> captions,
                                uint64_t& active) {
  // Passes false for collapsed: that flag affects the highlight of the compact style alone.
  return tab_strip(kFramed, strip_id, rect, rect.x1, captions, active, false);
}

std::vector<std::pair<uint64_t, RectF>> more_panels_menu(std::span<const uint64_t> overflow,
                                                         std::span<const std::string> captions, uint64_t& active) {
  std::vector<std::pair<uint64_t, RectF>> rows;
  // An empty item of this width holds the popup open to it even when the captions are short.
  ImGui::Dummy(v2(140, 0));
  for (uint64_t tab : overflow) {
    if (tab >= captions.size()) continue;
    ImGui::PushID(static_cast<int>(tab));
    // A chosen row closes the menu (the toolkit's default for a row of a popup).
    if (menu_selectable(captions[tab].c_str(), false, 0, std::max(140.0f, ImGui::GetContentRegionAvail().x), 0))
      active = tab;
    // ImGui reports the rectangle of the last item, so this must come right after the row.
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    rows.emplace_back(tab, RectF{a.x, a.y, b.x, b.y});
    ImGui::PopID();
  }
  return rows;
}

FramedHeaderOutput framed_group_header(FramedGroup& group) {
  FramedHeaderOutput out;
  framed_group_header(group, out);
  return out;
}

namespace {

// The options button's tooltip of each group name in each language, made once: the header asks for it
// every frame.
std::string_view options_tooltip(std::string_view name) {
  struct Entry {
    std::size_t language;
    std::string name, tooltip;
  };
  // Grows by one entry for each new pair of language and name. The returned view points into this
  // list, and a later addition can move the strings, so use it before the next call.
  thread_local std::vector<Entry> made;
  const std::size_t language = i18n::current_language().index;
  for (const Entry& e : made)
    if (e.language == language && e.name == name) return e.tooltip;
  made.push_back({language, std::string(name), i18n::tr_format("{name} options", {{"name", name}})});
  return made.back().tooltip;
}

}  // namespace

// The order of the steps matters: drag area, tabs, options button, then body. Later items lie over
// the drag area, and the button's tooltip and the body both use the active tab as the strip left
// it.
void framed_group_header(FramedGroup& group, FramedHeaderOutput& out) {
  out.drag_area = {};
  out.options = {};
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float left = at.x, right = at.x + std::max(ImGui::GetContentRegionAvail().x, 0.0f);
  const float width = std::max(right - left, 1.0f);
  constexpr float kRow = 24, kDrag = 22, kOptions = 22;
  ImGui::PushID(group.key.data(), group.key.data() + group.key.size());
  // The drag area first, so that the tabs drawn over it take their own clicks. It stops short of the
  // options button: under it, the area took presses meant for the button (one right after the group menu
  // closed over it), and a quick click there after Escape made a double click of the header, which
  // collapsed the group instead of opening its menu again.
  ImGui::InvisibleButton("strip", v2(std::max(width - kOptions, 1.0f), kDrag));
  // Without this the drag area, submitted first, would keep the hover and the tabs drawn over it
  // could not be clicked.
  ImGui::SetItemAllowOverlap();
  Response& drag = out.drag_area;
  const ImVec2 da = ImGui::GetItemRectMin(), db = ImGui::GetItemRectMax();
  drag.rect = {da.x, da.y, db.x, db.y};
  drag.hovered = ImGui::IsItemHovered();
  // Reports the press itself, not the release as a button's own result does.
  drag.clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
  drag.pressed = ImGui::IsItemActive();
  // The mouse must travel 2 points first, so a slightly unsteady click is not taken for a drag.
  drag.dragged = drag.pressed && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 2);
  drag.changed = ImGui::IsItemDeactivated();
  ImGui::SetCursorScreenPos(at);
  // Goes back to the row's start and reserves its full 24 points, so the window's layout counts
  // the row whatever is drawn over it.
  ImGui::Dummy(v2(width, kRow));
  // The button takes the last 22 points, which leaves a gap of 4: in a header 300 wide the tabs
  // end at 274 and the button starts at 278.
  const RectF strip{left, at.y, std::max(right - 26, left), at.y + kRow};
  tab_strip(kFramed, "tabs", strip, strip.x1, group.captions, group.active, false, out.strip);
  const std::string_view name =
      group.active < group.captions.size() ? i18n::tr(group.captions[group.active]) : i18n::tr(group.key);
  ImGui::SetCursorScreenPos(v2(right - kOptions, at.y + 1));
  ImGui::PushID("options");
  out.options = icon_toggle_button("ellipsis", kOptions, false, options_tooltip(name));
  ImGui::PopID();
  ImGui::PopID();
  ImGui::SetCursorScreenPos(v2(left, at.y + kRow + (group.collapsed ? 0 : 6)));
  if (!group.collapsed && group.body) group.body(group.active);
}

std::vector<GroupMenuEntry> group_menu_entries(DockGroup group, bool collapsed, std::span<const DockGroup> docked,
                                               bool locked, float header_x, float header_y) {
  using K = DockAction::Kind;
  // A group not in the docked list gets position 0 and so is treated as the top one.
  const auto at = std::find(docked.begin(), docked.end(), group);
  const size_t p = at == docked.end() ? 0 : static_cast<size_t>(at - docked.begin());
  std::optional<DockGroup> up, down;
  if (p > 0) up = docked[p - 1];
  // Moves are expressed as "before this group", so going down one place means going before the
  // group two further on. In A, B, C, D, moving B down targets D; moving C down finds none, and
  // the empty target means the end.
  if (p + 2 < docked.size()) down = docked[p + 2];
  constexpr std::string_view kLocked = "the workspace is locked";
  const bool top = p == 0, bottom = p + 1 >= docked.size();
  // Being locked is tested first for the reason, so it hides the top and bottom reasons.
  // Collapsing and closing stay possible in a locked workspace. A floated window starts 320 points
  // left of the header: a header at x 1000 gives 680.
  return {
      {collapsed ? "Expand Panel Group" : "Collapse Panel Group", true, {K::ToggleCollapse, group}},
      {"Move Group Up", !top && !locked, {K::MoveGroup, group, up},
       locked ? kLocked : top ? "the panel group is already at the top" : ""},
      {"Move Group Down", !bottom && !locked, {K::MoveGroup, group, down},
       locked ? kLocked : bottom ? "the panel group is already at the bottom" : ""},
      {"Float Panel Group", !locked, {K::FloatGroup, group, std::nullopt, header_x - 320, header_y},
       locked ? kLocked : ""},
      {"Close Tab Group", true, {K::CloseGroup, group}},
  };
}

// Queues the chosen action instead of applying it, so the docked list and the layout stay
// unchanged while the menu is drawn from them.
void group_menu(AppState& state, DockGroup group, uint64_t active_tab, bool collapsed,
                std::span<const DockGroup> docked, RectF header, std::vector<DockAction>& actions) {
  ImGui::Dummy(ImVec2(170, 0));
  if (group_menu_has_layers_entries(dock_group_tabs(group), active_tab)) {
    state.panel_bodies.layers_menu(state);
    ImGui::Separator();
  }
  const std::vector<GroupMenuEntry> entries =
      group_menu_entries(group, collapsed, docked, state.ui.workspace_locked, header.x0, header.y0);
  for (size_t i = 0; i < entries.size(); ++i) {
    // Sets the last entry apart, so closing the group has to stay last in the list.
    if (i + 1 == entries.size()) ImGui::Separator();
    const GroupMenuEntry& e = entries[i];
    if (menu_item(std::string(i18n::tr(e.label)).c_str(), nullptr, false, e.enabled,
                  [&e] { return e.reason.empty() ? std::string() : std::string(i18n::tr(e.reason)); }))
      actions.push_back(e.action);
    // Records the rectangle of the item just drawn, under its English label so that the name is
    // the same in each language, such as "qv-group-menu:Float Panel Group".
    note_last_item_rect("qv-group-menu:" + std::string(e.label));
  }
}

// Changes take effect one after another, so a later action sees what the earlier ones did: two
// toggles of one group cancel out.
void apply_dock_actions(UiState& ui, std::span<const DockAction> actions) {
  DockLayout& l = ui.dock_layout;
  for (const DockAction& a : actions) {
    switch (a.kind) {
      case DockAction::Kind::ToggleCollapse:
        if (std::find(l.collapsed.begin(), l.collapsed.end(), a.group) != l.collapsed.end()) std::erase(l.collapsed, a.group);
        else l.collapsed.push_back(a.group);
        break;
      // Clears the panel flag alone; the group's collapsed state and floating position stay in the
      // layout.
      case DockAction::Kind::CloseGroup: dock_group_shown(ui.panels, a.group) = false; break;
      case DockAction::Kind::MoveGroup: move_group_before(l, a.group, a.target); break;
      case DockAction::Kind::FloatGroup:
        // A floating window always shows its body: a group collapsed in the dock opens out as it leaves.
        std::erase(l.collapsed, a.group);
        l.floating[a.group] = {a.x, a.y};
        break;
    }
  }
}


bool group_menu_has_layers_entries(std::span<const std::string_view> tabs, uint64_t active_tab) {
  // The range test comes first and guards the lookup; an index past the tabs gives false.
  return active_tab < tabs.size() && tabs[active_tab] == "Layers";
}

}  // namespace qv::ui
