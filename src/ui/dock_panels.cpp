/*
 * Draws the right side of the window: an icon strip with one button per panel group, and the dock,
 * where the visible groups stand one under the other. Each frame draw_right_panels clears the list
 * of group rectangles, draws strip and dock in the order the theme asks for, and returns the x
 * where the room left of them ends. The dock settles its width first, then the group heights, then
 * draws each group and records its rectangle. Drags and folds go into the UI state, while the
 * heights already worked out for the frame stay as they are.
 */
#include "ui/dock_panels.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "i18n/i18n.hpp"
#include "ui/dock_layout.hpp"
#include "ui/icons.hpp"
#include "ui/layer_comps_panel.hpp"
#include "ui/menu_router.hpp"
#include "ui/navigator.hpp"
#include "ui/theme.hpp"
#include "ui/tone.hpp"
#include "ui/view_cmds.hpp"

namespace qv::ui {

namespace {

constexpr std::array<DockGroup, kDockGroupCount> kGroups = {DockGroup::Color,     DockGroup::Properties,
                                                            DockGroup::Character, DockGroup::Navigator,
                                                            DockGroup::History,   DockGroup::Layers};

// A tab's place in these tables is the number kept as the group's selected tab, and
// dock_panel_body picks panels by that number, so reordering changes what a stored selection
// opens. The texts are translated when drawn.
constexpr std::array<std::string_view, 4> kColorTabs = {"Color", "Swatches", "Gradients", "Patterns"};
constexpr std::array<std::string_view, 2> kPropertiesTabs = {"Properties", "Adjustments"};
constexpr std::array<std::string_view, 2> kCharacterTabs = {"Character", "Paragraph"};
constexpr std::array<std::string_view, 3> kNavigatorTabs = {"Navigator", "Histogram", "Info"};
constexpr std::array<std::string_view, 3> kHistoryTabs = {"History", "Actions", "Layer Comps"};
constexpr std::array<std::string_view, 3> kLayersTabs = {"Layers", "Channels", "Paths"};

// Per group: the strip's icon, the command its button runs, and the default height.
struct GroupLook {
  std::string_view icon, command;
  float height;
};
// Looked up by the enum's numeric value, so each row must stand at its group's value.
constexpr std::array<GroupLook, kDockGroupCount> kLooks = {{
    {"palette", "window.toggle.color", 190},
    {"sliders-horizontal", "window.toggle.properties", 250},
    {"type", "window.panel.character", 270},
    {"compass", "window.toggle.navigator", 210},
    {"clock", "window.toggle.history", 200},
    {"layers", "window.toggle.layers", 320},
}};

constexpr float kGroupGap = 6;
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
  for (DockGroup g : kGroups)
    if (dock_group_shown(panels, g)) out.push_back(g);
  return out;
}

// None of the tables is empty, which callers lean on when they take the first tab or subtract one
// from the size.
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

float dock_group_default_height(DockGroup g) { return kLooks[static_cast<size_t>(g)].height; }

// The width for this frame. A pending request is used up on reading, even when it is not a finite
// positive number; then the current width decides. A current width that is not finite gives the
// layout's default, since clamping a NaN would return NaN.
float dock_frame_width(float current, std::optional<float>& request, bool compact) {
  if (request) {
    const float w = *request;
    request.reset();
    if (std::isfinite(w) && w > 0) return w;
  }
  if (!std::isfinite(current)) return main_window_metrics(compact).dock_default_width;
  return std::clamp(current, kDockMinWidth, kDockMaxWidth);
}

// Heights for the docked groups, in order. The last expanded one is the filler and takes the room
// that the others and the gaps leave. With Color, History and Layers expanded, nothing stored and
// 800 available, the gaps use 12, Color 190 and History 200, so Layers gets 398. With 400
// available the remainder is negative and Layers gets its minimum of 140, so the stack can be
// taller than the room. With all groups collapsed there is no filler.
std::vector<DockStackGroup> dock_group_heights(const DockLayout& layout, std::span<const DockGroup> docked,
                                               float available, float header) {
  std::vector<DockStackGroup> out;
  std::optional<size_t> filler;
  for (size_t i = 0; i < docked.size(); ++i)
    if (!collapsed(layout, docked[i])) filler = i;
  // An empty list is tested first because size() - 1 would wrap around.
  float used = docked.empty() ? 0 : kGroupGap * static_cast<float>(docked.size() - 1);
  for (size_t i = 0; i < docked.size(); ++i) {
    const DockGroup g = docked[i];
    float h = dock_group_default_height(g);
    if (collapsed(layout, g)) h = header;
    else if (auto it = layout.heights.find(g); it != layout.heights.end() && std::isfinite(it->second))
      h = std::clamp(it->second, dock_group_min_height(g), 4000.0f);
    // The filler counts as zero here, so its default or stored height does not reduce its own
    // share.
    if (filler == i) h = 0;
    out.push_back({g, h});
    used += h;
  }
  const float room = std::isfinite(available) ? std::max(available, 0.0f) : 0.0f;
  if (filler) out[*filler].height = std::max(room - used, dock_group_min_height(docked[*filler]));
  return out;
}

// The switch returns early for the tabs that have a panel of their own; what falls through gets a
// faint notice, either "No document" or the tab's own name. The histogram and the layer comps are
// reached even without a document.
void dock_panel_body(AppState& state, FrameRequests& requests, CanvasTextureStore& store, DockGroup group,
                     uint64_t tab) {
  const std::span<const std::string_view> tabs = dock_group_tabs(group);
  // A stored tab number past the end selects the last tab.
  const size_t t = std::min<uint64_t>(tab, tabs.size() - 1);
  const bool document = has_document(state);
  switch (group) {
    case DockGroup::Navigator:
      if (t == 0) return navigator_panel(state, store);
      if (t == 1) return histogram_panel(state, requests);
      break;
    case DockGroup::History:
      if (t == 2) return layer_comps_panel(state);
      break;
    case DockGroup::Properties:
      if (t == 0 && !document) return panel_notice("No properties");
      break;
    default: break;
  }
  // Without a document, tab 1 of History passes this test and shows its own name, "Actions", while
  // tab 1 of Layers is caught by the next test and says "No document".
  const bool needs_document = group == DockGroup::Navigator || group == DockGroup::History || group == DockGroup::Layers;
  if (needs_document && t != 1 && !document) return panel_notice("No document");
  if (group == DockGroup::Layers && !document) return panel_notice("No document");
  panel_notice(tabs[t]);
}

namespace {

// One group: its tabs over its body, or the tabs alone when it is collapsed.
void draw_group(AppState& state, FrameRequests& requests, CanvasTextureStore& store, DockGroup g, PanelRect r,
                bool compact) {
  const ThemePalette& p = theme_palette();
  ImGui::SetCursorScreenPos(ImVec2(r.left, r.top));
  // Built from the group's name and not its place, so ImGui keeps the child's state when groups
  // above it come or go.
  const std::string id = "dock-group." + std::string(dock_group_name(g));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, toolkit_colour(p.control_fill));
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, compact ? 3.0f : p.corner_radius);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, compact ? 4 : 6));
  // EndChild is owed even when BeginChild returns false; the same holds for the inner body.
  if (ImGui::BeginChild(id.c_str(), ImVec2(r.right - r.left, r.bottom - r.top), !compact,
                        ImGuiWindowFlags_AlwaysUseWindowPadding)) {
    uint64_t& selected = dock_group_tab(state.ui.dock_tabs, g);
    const std::span<const std::string_view> tabs = dock_group_tabs(g);
    // Read once before the tabs: a double click below folds or unfolds the group in the state, but
    // this frame still finishes with the old look.
    const bool folded = collapsed(state.ui.dock_layout, g);
    uint64_t chosen = selected;
    for (size_t i = 0; i < tabs.size(); ++i) {
      if (i) ImGui::SameLine(0, 0);
      ImGui::PushID(static_cast<int>(i));
      const Response tab = selectable_tab(i18n::tr(tabs[i]), !folded && selected == i);
      ImGui::PopID();
      if (tab.clicked) chosen = i;
      if (tab.hovered && ImGui::IsMouseDoubleClicked(0)) toggle_dock_group(state.ui, g, true);
    }
    if (chosen != selected) selected = std::min<uint64_t>(chosen, tabs.size() - 1);
    if (!folded) {
      ImGui::Dummy(ImVec2(0, 4));
      if (ImGui::BeginChild("body", ImVec2(0, 0), false)) dock_panel_body(state, requests, store, g, selected);
      ImGui::EndChild();
    }
  }
  ImGui::EndChild();
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor();
}

// The docked groups one under the other in the dock's window, each with its tabs and body.
void show_dock(AppState& state, FrameRequests& requests, CanvasTextureStore& store,
               std::span<const DockGroup> visible, PanelRect area, bool compact) {
  UiState& ui = state.ui;
  std::vector<DockGroup> docked;
  for (DockGroup g : visible)
    if (!ui.dock_layout.floating.contains(g)) docked.push_back(g);
  float y = area.top;
  const float header = compact ? 28 : 40;
  const std::vector<DockStackGroup> heights = dock_group_heights(ui.dock_layout, docked, area.bottom - area.top, header);
  // Held until the loop ends, so the stored heights change only after the groups are drawn with
  // the heights the drag is measured against.
  std::optional<std::pair<size_t, float>> drag;
  for (size_t i = 0; i < heights.size(); ++i) {
    const DockStackGroup& g = heights[i];
    const PanelRect r = panel_rect(area.left, y, area.right, y + std::max(g.height, 0.0f));
    draw_group(state, requests, store, g.group, r, compact);
    state.dock_frame.groups.emplace_back(g.group, r);
    y = r.bottom + kGroupGap;
    // The splitter under an expanded group with an expanded one somewhere below it.
    const bool below = std::any_of(heights.begin() + static_cast<std::ptrdiff_t>(i) + 1, heights.end(),
                                   [&](const DockStackGroup& h) { return !collapsed(ui.dock_layout, h.group); });
    if (collapsed(ui.dock_layout, g.group) || !below) continue;
    // The grip starts 2 above the gap and is 10 tall, so it covers the gap of 6 and 2 on either
    // side; the line at + 3 runs through the gap's middle.
    ImGui::SetCursorScreenPos(ImVec2(r.left, r.bottom - 2));
    const std::string id = "dock-splitter." + std::string(dock_group_name(g.group));
    ImGui::InvisibleButton(id.c_str(), ImVec2(std::max(r.right - r.left, 1.0f), kGroupGap + 4));
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) {
      ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
      ImGui::GetWindowDrawList()->AddLine(ImVec2(r.left, r.bottom + 3), ImVec2(r.right, r.bottom + 3),
                                          toolkit_colour(scale_color(theme_palette().accent, 0.7f)), 2);
    }
    if (ImGui::IsItemActive() && ImGui::GetIO().MouseDelta.y != 0) drag.emplace(i, ImGui::GetIO().MouseDelta.y);
  }
  if (drag) resize_dock_groups(ui.dock_layout, heights, drag->first, drag->second);
}

// The dock side panel; its rectangle, empty when no group shows.
PanelRect dock_side_panel(AppState& state, FrameRequests& requests, CanvasTextureStore& store, float right,
                          float top, float bottom, bool compact) {
  const std::vector<DockGroup> visible = visible_dock_groups(state.ui.panels);
  // Nothing is drawn, and a pending width request stays pending.
  if (visible.empty()) return {};
  const MainWindowMetrics m = main_window_metrics(compact);
  UiState& ui = state.ui;
  ui.dock_width = dock_frame_width(ui.dock_width, state.dock_frame.width_request, compact);
  // This frame is laid out with the width settled here; a drag of the edge below changes only the
  // stored width, which the next frame picks up.
  const float width = ui.dock_width, left = right - width;
  const ThemePalette& p = theme_palette();
  ImGui::SetNextWindowPos(ImVec2(left, top));
  ImGui::SetNextWindowSize(ImVec2(width, bottom - top));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(m.dock_margin, m.dock_margin));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, toolkit_colour(p.panel));
  if (ImGui::Begin("###dock", nullptr, kPanelFlags)) {
    // The inner edge drags the width, within its range.
    ImGui::SetCursorScreenPos(ImVec2(left, top));
    ImGui::InvisibleButton("##dock.edge", ImVec2(4, bottom - top));
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    // The dock is anchored on its right, so moving left widens it: a width of 300 and a delta of
    // -10 give 310, if the limits allow it.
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
  // Run after the window is ended and the styles are popped, so nothing the command does is caught
  // inside the strip.
  if (command) run_chosen_menu_row(state, *command, false);
  return {left, top, right, bottom};
}

}  // namespace

float draw_right_panels(AppState& state, FrameRequests& requests, CanvasTextureStore& store, float top, float bottom,
                        const std::array<bool, 5>& pointer_down) {
  const float right = ImGui::GetIO().DisplaySize.x;
  const bool compact = compact_layout(state.ui.theme);
  DockFrame& frame = state.dock_frame;
  // show_dock appends to this list, so last frame's entries have to go first, also when no group
  // is shown.
  frame.groups.clear();
  float edge = right;
  // Compact: the dock takes the outer edge and the strip sits inside it; roomy: the other way round.
  if (compact) {
    frame.dock = dock_side_panel(state, requests, store, edge, top, bottom, true);
    // With no group shown the rectangle is empty and the edge stays where it was; taking its left
    // would put the strip at zero.
    if (frame.dock.right > frame.dock.left) edge = frame.dock.left;
    frame.strip = draw_icon_strip(state, edge, top, bottom, true);
    edge = frame.strip.left;
  } else {
    frame.strip = draw_icon_strip(state, edge, top, bottom, false);
    edge = frame.strip.left;
    frame.dock = dock_side_panel(state, requests, store, edge, top, bottom, false);
    if (frame.dock.right > frame.dock.left) edge = frame.dock.left;
  }
  // Comes after both panels, so the state passed on already holds this frame's drags, folds and
  // strip command.
  write_dock_layout(state, pointer_down);
  return edge;
}

}  // namespace qv::ui
