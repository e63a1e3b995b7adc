#include "ui/dock/panels.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "i18n/i18n.hpp"
#include "ui/dock/layout.hpp"
#include "ui/dock/tab_strip.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/toolkit/theme.hpp"
#include "ui/menus/view_cmds.hpp"

namespace qv::ui {

namespace {

constexpr std::array<DockGroup, kDockGroupCount> kGroups = {DockGroup::Color,     DockGroup::Properties,
                                                            DockGroup::Character, DockGroup::Navigator,
                                                            DockGroup::History,   DockGroup::Layers};

constexpr std::array<std::string_view, 4> kColorTabs = {"Color", "Swatches", "Gradients", "Patterns"};
constexpr std::array<std::string_view, 2> kPropertiesTabs = {"Properties", "Adjustments"};
constexpr std::array<std::string_view, 2> kCharacterTabs = {"Character", "Paragraph"};
constexpr std::array<std::string_view, 3> kNavigatorTabs = {"Navigator", "Histogram", "Info"};
constexpr std::array<std::string_view, 3> kHistoryTabs = {"History", "Actions", "Layer Comps"};
constexpr std::array<std::string_view, 3> kLayersTabs = {"Layers", "Channels", "Paths"};

// Per group: the strip's icon, the command its button runs, and the default height.
struct GroupLook {
  std::string_view icon, command;
};
constexpr std::array<GroupLook, kDockGroupCount> kLooks = {{
    {"palette", "window.toggle.color"},
    {"sliders-horizontal", "window.toggle.properties"},
    {"type", "window.panel.character"},
    {"compass", "window.toggle.navigator"},
    {"clock", "window.toggle.history"},
    {"layers", "window.toggle.layers"},
}};

constexpr ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                         ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoScrollbar;

bool collapsed(const DockLayout& l, DockGroup g) {
  return std::find(l.collapsed.begin(), l.collapsed.end(), g) != l.collapsed.end();
}

bool has_document(const AppState& s) {
  const engine::Engine& e = s.engine;
  return e.active_document && *e.active_document < e.slots.size() && e.slots[*e.active_document].document;
}

void panel_notice(std::string_view text) {
  ImGui::Dummy(ImVec2(0, 6));
  ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(toolkit_colour(theme_palette().text_faint)), "%s",
                     std::string(i18n::tr(text)).c_str());
  ImGui::Dummy(ImVec2(0, 6));
}

PanelRect panel_rect(float l, float t, float r, float b) { return {l, t, r, b}; }

}  // namespace

bool compact_layout(size_t theme) {
  const std::string_view name = ui_theme_name(theme);
  return name == "pro" || name == "proMedium";
}

MainWindowMetrics main_window_metrics(bool compact) {
  if (compact) return {};
  return {38, 42, 30, 44, 32, 300, 8};
}

std::vector<DockGroup> visible_dock_groups(const Panels& panels) {
  std::vector<DockGroup> out;
  out.reserve(kDockGroupCount);
  for (DockGroup g : kGroups)
    if (dock_group_shown(panels, g)) out.push_back(g);
  return out;
}

std::span<const std::string_view> dock_group_tabs(DockGroup g) {
  switch (g) {
    case DockGroup::Color: return kColorTabs;
    case DockGroup::Properties: return kPropertiesTabs;
    case DockGroup::Character: return kCharacterTabs;
    case DockGroup::Navigator: return kNavigatorTabs;
    case DockGroup::History: return kHistoryTabs;
    case DockGroup::Layers: break;
  }
  return kLayersTabs;
}

float dock_frame_width(float current, std::optional<float>& request, bool compact) {
  if (request) {
    const float w = *request;
    request.reset();
    if (std::isfinite(w) && w > 0) return w;
  }
  if (!std::isfinite(current)) return main_window_metrics(compact).dock_default_width;
  return std::clamp(current, kDockMinWidth, kDockMaxWidth);
}

void set_dock_width(AppState& state, float width) {
  state.dock_frame.width_request = std::isfinite(width) ? std::clamp(width, kDockMinWidth, kDockMaxWidth) : kDockMinWidth;
}

void dock_group_body(AppState& state, FrameRequests& requests, CanvasTextureStore& store, DockGroup group,
                     uint64_t tab) {
  const std::span<const std::string_view> tabs = dock_group_tabs(group);
  const size_t t = std::min<uint64_t>(tab, tabs.size() - 1);
  const bool document = has_document(state);
  const bool compact = compact_layout(theme_palette().index);
  switch (group) {
    case DockGroup::Color:
      if (t == 0 && compact && state.panel_bodies.color_picker) return state.panel_bodies.color_picker(state);
      if (t == 1 && !compact && state.panel_bodies.color_sliders) return state.panel_bodies.color_sliders(state);
      // Gradients and Patterns are preset lists, drawn by their panel when it is built.
      if (t == 2 || t == 3) {
        if (state.panel_bodies.preset_list) return state.panel_bodies.preset_list(state, t == 2 ? "gradients" : "patterns");
        return panel_notice("not available yet");
      }
      break;
    case DockGroup::Navigator:
      if (t == 0) return state.panel_bodies.navigator(state, store);
      if (t == 1) return state.panel_bodies.histogram(state, requests);
      if (document && state.panel_bodies.info) return state.panel_bodies.info(state);
      break;
    case DockGroup::History:
      if (t == 0 && document && state.panel_bodies.history) return state.panel_bodies.history(state);
      if (t == 2) return state.panel_bodies.layer_comps(state);
      break;
    case DockGroup::Properties:
      if (t == 0 && !document) return panel_notice("No properties");
      if (t == 0 && state.panel_bodies.properties) return state.panel_bodies.properties(state);
      break;
    case DockGroup::Layers:
      if (t == 0 && document && state.panel_bodies.layers) return state.panel_bodies.layers(state);
      if (t == 1 && document && state.panel_bodies.channels) return state.panel_bodies.channels(state);
      if (t == 2 && document && state.panel_bodies.paths) return state.panel_bodies.paths(state);
      break;
    default: break;
  }
  const bool needs_document = group == DockGroup::Navigator || group == DockGroup::History || group == DockGroup::Layers;
  if (needs_document && t != 1 && !document) return panel_notice("No document");
  if (group == DockGroup::Layers && !document) return panel_notice("No document");
  // A tab whose body is another part's, not built into this program yet, says so rather than showing
  // only its own name.
  panel_notice(i18n::tr_format("{panel} is not available yet", {{"panel", std::string(i18n::tr(tabs[t]))}}));
}

namespace {

constexpr float kFloatZone = 12;

// Where this frame drew the dock's tabs and buttons, under ids a control client finds in the snapshot:
// "qv-dock-tab.{group}.{tab}", "qv-dock-more.{group}" and its menu's rows "qv-dock-more.{group}.{tab}",
// "qv-dock-menu.{group}" and a floating group's "qv-dock-float.{group}".

// The ids the dock marks every frame, made once: a frame that finds its id in place only moves the
// rectangle, so a steady dock makes no strings.
struct GroupMarkIds {
  std::array<std::string, 4> tabs;
  std::string more, menu;
};
const GroupMarkIds& mark_ids(DockGroup g) {
  static const std::array<GroupMarkIds, kDockGroupCount> kIds = [] {
    std::array<GroupMarkIds, kDockGroupCount> ids;
    for (size_t i = 0; i < kDockGroupCount; ++i) {
      const std::string key(dock_group_name(static_cast<DockGroup>(i)));
      for (size_t t = 0; t < ids[i].tabs.size(); ++t) ids[i].tabs[t] = "qv-dock-tab." + key + "." + std::to_string(t);
      ids[i].more = "qv-dock-more." + key;
      ids[i].menu = "qv-dock-menu." + key;
    }
    return ids;
  }();
  return kIds[static_cast<size_t>(g) < kDockGroupCount ? static_cast<size_t>(g) : 0];
}

void mark_rect(AppState& state, const std::string& id, const RectF& r) {
  const CanvasRect rect{r.x0, r.y0, r.x1, r.y1};
  if (auto it = state.widget_rects.find(id); it != state.widget_rects.end()) it->second = rect;
  else mark_widget_rect(state, id, rect);
}

void mark_strip(AppState& state, DockGroup g, const TabStripOutput& strip) {
  const GroupMarkIds& ids = mark_ids(g);
  const std::string key(dock_group_name(g));
  for (const auto& [tab, r] : strip.tabs)
    if (tab < ids.tabs.size()) mark_rect(state, ids.tabs[tab], r);
  if (strip.more_button) mark_rect(state, ids.more, *strip.more_button);
  for (const auto& [tab, r] : strip.menu_entries) mark_rect(state, "qv-dock-more." + key + "." + std::to_string(tab), r);
}

struct GroupFrame {
  Response drag_area;
  bool menu_clicked = false, double_clicked = false;
  RectF header, menu_button;
};

// One group: its header (drag area, tabs, menu button) over the body of its tab, or the header alone
// when it is collapsed. A tab chosen in this frame shows its body at once.
GroupFrame draw_group(AppState& state, FrameRequests& requests, CanvasTextureStore& store, DockGroup g, PanelRect r,
                      bool compact) {
  const ThemePalette& p = theme_palette();
  GroupFrame out;
  const std::string key(dock_group_name(g));
  const bool folded = collapsed(state.ui.dock_layout, g);
  ImGui::SetCursorScreenPos(ImVec2(r.left, r.top));
  // Compact groups are a filled header over a framed body on the panel's own fill; the other themes
  // frame the whole group in the surface colour with a subtle outline.
  ImGui::PushStyleColor(ImGuiCol_ChildBg, compact ? 0u : toolkit_colour(p.handle_fill));
  ImGui::PushStyleColor(ImGuiCol_Border, toolkit_colour(p.border));
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, compact ? 3.0f : static_cast<float>(corner_radius_byte(p.radius_menu)));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(compact ? 0 : 8, compact ? 0 : 6));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, compact ? 0.0f : 6.0f));
  ImGui::PushID("dock-group");
  const ImGuiID child = ImGui::GetID(key.c_str());
  ImGui::PopID();
  if (ImGui::BeginChild(child, ImVec2(r.right - r.left, r.bottom - r.top), !compact,
                        ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoScrollbar)) {
    uint64_t& stored = dock_group_tab(state.ui.dock_tabs, g);
    uint64_t working = stored;
    const std::span<const std::string_view> tabs = dock_group_tabs(g);
    const auto body = [&](uint64_t tab) {
      if (!compact) {
        // Inside the group's frame, whose margin is 10 at the bottom where the sides have 8.
        if (ImGui::BeginChild("body", ImVec2(0, -4), false)) dock_group_body(state, requests, store, g, tab);
        ImGui::EndChild();
        return;
      }
      // Under a compact header the body continues the active tab's fill, 2 points short of the next group,
      // its lower corners rounded where the header's upper ones are.
      const ImVec2 top = ImGui::GetCursorScreenPos(), room = ImGui::GetContentRegionAvail();
      if (room.x > 0 && room.y > 2)
        ImGui::GetWindowDrawList()->AddRectFilled(top, ImVec2(top.x + room.x, top.y + room.y - 2),
                                                  toolkit_colour(p.handle_fill), 3.0f, ImDrawFlags_RoundCornersBottom);
      ImGui::PushStyleColor(ImGuiCol_ChildBg, 0u);
      ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, 8));
      ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 6.0f));
      if (ImGui::BeginChild("body", ImVec2(0, -2), false, ImGuiWindowFlags_AlwaysUseWindowPadding))
        dock_group_body(state, requests, store, g, tab);
      ImGui::EndChild();
      ImGui::PopStyleVar(2);
      ImGui::PopStyleColor();
    };
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float left = at.x, right = at.x + ImGui::GetContentRegionAvail().x;
    TabStripOutput strip_out;
    if (compact) {
      constexpr float row = 26;
      out.header = {left, at.y, right, at.y + row};
      ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(left, at.y), ImVec2(right, at.y + row),
                                                toolkit_colour(p.chrome_fill), 3.0f,
                                                folded ? ImDrawFlags_RoundCornersAll : ImDrawFlags_RoundCornersTop);
      // The drag area first, so that the tabs and the menu button drawn over it take their own clicks.
      ImGui::PushID(key.c_str());
      ImGui::InvisibleButton("strip", ImVec2(std::max(right - left, 1.0f), row));
      ImGui::SetItemAllowOverlap();
      out.drag_area.hovered = ImGui::IsItemHovered();
      out.drag_area.clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
      out.drag_area.dragged = ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 2);
      out.drag_area.changed = ImGui::IsItemDeactivated();  // the press ended this frame
      out.menu_button = {right - 24, at.y + row / 2 - 9, right - 4, at.y + row / 2 + 9};
      strip_out = compact_tab_strip("tabs", {left, at.y, right, at.y + row}, right - 24, tabs, working, folded);
      ImGui::PopID();
      ImGui::SetCursorScreenPos(ImVec2(out.menu_button.x0, out.menu_button.y0));
      ImGui::PushID(key.c_str());
      out.menu_clicked = ImGui::InvisibleButton("menu", ImVec2(20, 18));
      ImGui::PopID();
      const Rgba8 tint = ImGui::IsItemHovered() ? p.text : p.text_faint;
      const float cx = (out.menu_button.x0 + out.menu_button.x1) / 2, cy = (out.menu_button.y0 + out.menu_button.y1) / 2;
      for (float dy : {-3.5f, 0.0f, 3.5f})
        ImGui::GetWindowDrawList()->AddLine(ImVec2(cx - 5, cy + dy), ImVec2(cx + 5, cy + dy), toolkit_colour(tint), 1);
      if (!folded) {
        ImGui::SetCursorScreenPos(ImVec2(left, at.y + row));
        body(working);
      }
    } else {
      FramedGroup framed{key, tabs, working, folded, body};
      const FramedHeaderOutput header = framed_group_header(framed);
      strip_out = header.strip;
      out.drag_area = header.drag_area;
      out.menu_clicked = header.options.clicked;
      out.menu_button = header.options.rect;
      out.header = {left, at.y, right, at.y + 24};
    }
    out.double_clicked = strip_out.double_clicked;
    mark_strip(state, g, strip_out);
    if (working != stored) stored = std::min<uint64_t>(working, tabs.size() - 1);
  }
  ImGui::EndChild();
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor(2);
  return out;
}

// The docked groups one under the other in the dock's window, each with its header and body; what the
// headers and menus asked for is applied at the end.
void show_dock(AppState& state, FrameRequests& requests, CanvasTextureStore& store,
               std::span<const DockGroup> visible, PanelRect area, bool compact) {
  UiState& ui = state.ui;
  std::vector<DockGroup> docked;
  docked.reserve(kDockGroupCount);
  for (DockGroup g : effective_group_order(ui.dock_layout))
    if (std::find(visible.begin(), visible.end(), g) != visible.end() && !ui.dock_layout.floating.contains(g))
      docked.push_back(g);
  float y = area.top;
  const float header = compact ? 28 : 40;
  const std::vector<DockStackGroup> heights = group_heights(ui.dock_layout, docked, area.bottom - area.top, header);
  std::optional<std::pair<size_t, float>> drag;
  std::vector<DockAction> actions;
  std::optional<DockGroup> dragged;
  const ImVec2 pointer = ImGui::GetIO().MousePos;
  const bool pointer_known = ImGui::IsMousePosValid(&pointer);
  std::vector<std::pair<DockGroup, PanelRect>> rects;
  rects.reserve(heights.size());
  for (const DockStackGroup& g : heights) {
    rects.emplace_back(g.group, panel_rect(area.left, y, area.right, y + std::max(g.height, 0.0f)));
    y = rects.back().second.bottom + kDockGroupGap;
  }
  for (size_t i = 0; i < heights.size(); ++i) {
    const DockGroup g = heights[i].group;
    const PanelRect r = rects[i].second;
    const GroupFrame f = draw_group(state, requests, store, g, r, compact);
    mark_rect(state, mark_ids(g).menu, f.menu_button);
    state.dock_frame.groups.emplace_back(g, r);
    const bool folded = collapsed(ui.dock_layout, g);
    if ((f.drag_area.clicked && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) || f.double_clicked)
      actions.push_back({DockAction::Kind::ToggleCollapse, g});
    if (!ui.workspace_locked) {
      if (f.drag_area.dragged) {
        dragged = g;
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      }
      if (f.drag_area.changed && ImGui::GetIO().MouseDragMaxDistanceSqr[0] > 4 && pointer_known) {
        if (pointer.x < area.left - kFloatZone)
          actions.push_back({DockAction::Kind::FloatGroup, g, std::nullopt, pointer.x - 150, pointer.y - 18});
        else
          actions.push_back({DockAction::Kind::MoveGroup, g, dock_drop_target(rects, g, pointer.y)});
      }
    }
    // The group menu, a drop-down under its button.
    ImGui::PushID("dock-group-menu");
    ImGui::PushID(static_cast<int>(g));
    const char* menu_id = "menu";
    if (f.menu_clicked) ImGui::OpenPopup(menu_id);
    ImGui::SetNextWindowPos(ImVec2(f.menu_button.x0, f.menu_button.y1), ImGuiCond_Appearing);
    if (ImGui::BeginPopup(menu_id)) {
      group_menu(state, g, dock_group_tab(ui.dock_tabs, g), folded, docked, f.header, actions);
      ImGui::EndPopup();
    }
    ImGui::PopID();
    ImGui::PopID();
    // The splitter under an expanded group with an expanded one somewhere below it.
    const bool below = std::any_of(heights.begin() + static_cast<std::ptrdiff_t>(i) + 1, heights.end(),
                                   [&](const DockStackGroup& h) { return !collapsed(ui.dock_layout, h.group); });
    if (folded || !below) continue;
    ImGui::SetCursorScreenPos(ImVec2(r.left, r.bottom - 2));
    ImGui::PushID("dock-splitter");
    ImGui::InvisibleButton(dock_group_name(g).data(), ImVec2(std::max(r.right - r.left, 1.0f), kDockGroupGap + 4));
    ImGui::PopID();
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) {
      ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
      ImGui::GetWindowDrawList()->AddLine(ImVec2(r.left, r.bottom + 3), ImVec2(r.right, r.bottom + 3),
                                          toolkit_colour(scale_color(theme_palette().accent, 0.7f)), 2);
    }
    if (ImGui::IsItemActive() && ImGui::GetIO().MouseDelta.y != 0) drag.emplace(i, ImGui::GetIO().MouseDelta.y);
  }
  // Where a dragged group would land: a line above the target, or under the last group.
  if (dragged && pointer_known && pointer.x >= area.left - kFloatZone && !rects.empty()) {
    const std::optional<DockGroup> target = dock_drop_target(rects, *dragged, pointer.y);
    float line = rects.back().second.bottom + 3;
    for (const auto& [g, r] : rects)
      if (target == g) line = r.top - 3;
    ImGui::GetForegroundDrawList()->AddLine(ImVec2(area.left, line), ImVec2(area.right, line),
                                            toolkit_colour(theme_palette().accent), 3);
  }
  if (drag) drag_splitter(ui.dock_layout, heights, drag->first, drag->second);
  apply_dock_actions(ui, actions);
}

// The dock side panel; its rectangle, empty when no group shows.
PanelRect dock_side_panel(AppState& state, FrameRequests& requests, CanvasTextureStore& store, float right,
                          float top, float bottom, bool compact) {
  const std::vector<DockGroup> visible = visible_dock_groups(state.ui.panels);
  if (visible.empty()) return {};
  const MainWindowMetrics m = main_window_metrics(compact);
  UiState& ui = state.ui;
  ui.dock_width = dock_frame_width(ui.dock_width, state.dock_frame.width_request, compact);
  const float width = ui.dock_width, left = right - width;
  const ThemePalette& p = theme_palette();
  ImGui::SetNextWindowPos(ImVec2(left, top));
  ImGui::SetNextWindowSize(ImVec2(width, bottom - top));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(m.dock_margin, m.dock_margin));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
  // The side panel's own fill, which shows in the gaps between the groups.
  ImGui::PushStyleColor(ImGuiCol_WindowBg, toolkit_colour(p.background_sunken));
  if (ImGui::Begin("###dock", nullptr, kPanelFlags)) {
    // The inner edge drags the width, within its range.
    ImGui::SetCursorScreenPos(ImVec2(left, top));
    ImGui::InvisibleButton("##dock.edge", ImVec2(4, bottom - top));
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    if (ImGui::IsItemActive() && ImGui::GetIO().MouseDelta.x != 0)
      ui.dock_width = std::clamp(width - ImGui::GetIO().MouseDelta.x, kDockMinWidth, kDockMaxWidth);
    ImGui::GetWindowDrawList()->AddLine(ImVec2(left + 0.5f, top), ImVec2(left + 0.5f, bottom), toolkit_colour(p.separator));
    show_dock(state, requests, store, visible,
              {left + m.dock_margin, top + m.dock_margin, right - m.dock_margin, bottom - m.dock_margin}, compact);
  }
  ImGui::End();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(2);
  return {left, top, right, bottom};
}

PanelRect draw_icon_strip(AppState& state, float right, float top, float bottom, bool compact) {
  const MainWindowMetrics m = main_window_metrics(compact);
  const Panels shown = state.ui.panels;
  const float left = right - m.strip_width;
  const ThemePalette& p = theme_palette();
  ImGui::SetNextWindowPos(ImVec2(left, top));
  ImGui::SetNextWindowSize(ImVec2(m.strip_width, bottom - top));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(4, 8));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, toolkit_colour(p.panel));
  std::optional<std::string_view> command;
  if (ImGui::Begin("###panelStrip", nullptr, kPanelFlags)) {
    for (DockGroup g : kGroups) {
      const GroupLook& look = kLooks[static_cast<size_t>(g)];
      ImGui::PushID(static_cast<int>(g));
      if (icon_toggle_button(look.icon, m.strip_button, dock_group_shown(shown, g), dock_group_tabs(g).front()).clicked)
        command = look.command;
      ImGui::PopID();
    }
    ImGui::GetWindowDrawList()->AddLine(ImVec2(left + 0.5f, top), ImVec2(left + 0.5f, bottom), toolkit_colour(p.separator));
  }
  ImGui::End();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(2);
  if (command) state.hooks.run_chosen_menu_row(state, *command, false);
  return {left, top, right, bottom};
}

// Each floating group in a window of its own at its stored place: its tabs and a "Dock" button over
// the body. "Dock" returns the group to the dock, the window's close button hides it.
void floating_group_windows(AppState& state, FrameRequests& requests, CanvasTextureStore& store) {
  UiState& ui = state.ui;
  std::vector<DockGroup> to_dock, to_hide;
  for (auto& [g, pos] : ui.dock_layout.floating) {
    if (!dock_group_shown(ui.panels, g)) continue;
    const std::span<const std::string_view> tabs = dock_group_tabs(g);
    uint64_t& stored = dock_group_tab(ui.dock_tabs, g);
    uint64_t tab = std::min<uint64_t>(stored, tabs.size() - 1);
    const std::string title = std::string(i18n::tr(tabs[tab])) + "###floating-dock-group." + std::string(dock_group_name(g));
    if (std::isfinite(pos.first) && std::isfinite(pos.second))
      ImGui::SetNextWindowPos(ImVec2(pos.first, pos.second), ImGuiCond_Appearing);
    ImGui::SetNextWindowSize(ImVec2(280, dock_group_default_height(g)), ImGuiCond_Appearing);
    bool open = true;
    bool dock = false;
    if (ImGui::Begin(title.c_str(), &open, ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoCollapse)) {
      const ImVec2 row = ImGui::GetCursorScreenPos();
      for (size_t i = 0; i < tabs.size(); ++i) {
        if (i) ImGui::SameLine(0, 0);
        ImGui::PushID(static_cast<int>(i));
        if (selectable_tab(i18n::tr(tabs[i]), tab == i).clicked) tab = i;
        ImGui::PopID();
      }
      const float row_bottom = ImGui::GetItemRectMax().y;
      RightToLeftRow right{ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x, row.y, row_bottom};
      floating_dock_button(right, dock);
      mark_rect(state, "qv-dock-float." + std::string(dock_group_name(g)), last_item_rect());
      ImGui::SetCursorScreenPos(ImVec2(row.x, row_bottom + ImGui::GetStyle().ItemSpacing.y));
      if (ImGui::BeginChild("body", ImVec2(0, 0), false)) dock_group_body(state, requests, store, g, tab);
      ImGui::EndChild();
      const ImVec2 at = ImGui::GetWindowPos();
      pos = {at.x, at.y};
    }
    ImGui::End();
    stored = tab;
    if (dock) to_dock.push_back(g);
    else if (!open) to_hide.push_back(g);
  }
  for (DockGroup g : to_dock) ui.dock_layout.floating.erase(g);
  for (DockGroup g : to_hide) dock_group_shown(ui.panels, g) = false;
}

}  // namespace

void floating_dock_button(RightToLeftRow& row, bool& dock) {
  const std::string label(i18n::tr("Dock"));
  row.place(ImGui::CalcTextSize(label.c_str()).x + ImGui::GetStyle().FramePadding.x * 2, ImGui::GetFontSize());
  if (ImGui::SmallButton((label + "###dock").c_str())) dock = true;
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("%s", std::string(i18n::tr("Return this panel group to the right dock")).c_str());
}

float draw_right_panels(AppState& state, FrameRequests& requests, CanvasTextureStore& store, float top, float bottom,
                        const std::array<bool, 5>& pointer_down) {
  const float right = ImGui::GetIO().DisplaySize.x;
  const bool compact = compact_layout(state.ui.theme);
  DockFrame& frame = state.dock_frame;
  frame.groups.clear();
  float edge = right;
  // Compact: the dock takes the outer edge and the strip sits inside it; roomy: the other way round.
  if (compact) {
    frame.dock = dock_side_panel(state, requests, store, edge, top, bottom, true);
    if (frame.dock.right > frame.dock.left) edge = frame.dock.left;
    frame.strip = draw_icon_strip(state, edge, top, bottom, true);
    edge = frame.strip.left;
  } else {
    frame.strip = draw_icon_strip(state, edge, top, bottom, false);
    edge = frame.strip.left;
    frame.dock = dock_side_panel(state, requests, store, edge, top, bottom, false);
    if (frame.dock.right > frame.dock.left) edge = frame.dock.left;
  }
  floating_group_windows(state, requests, store);
  write_dock_layout(state, pointer_down);
  return edge;
}

}  // namespace qv::ui
