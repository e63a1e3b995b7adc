#include "ui/dock/panels.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <functional>
#include <string>

#include "i18n/i18n.hpp"
#include "ui/dock/groups.hpp"
#include "ui/dock/layout.hpp"
#include "ui/dock/tab_strip.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/menus/view_cmds.hpp"
#include "ui/toolkit/focus_walk.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/toolkit/labels.hpp"
#include "ui/toolkit/theme.hpp"
#include "ui/toolkit/widgets.hpp"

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

constexpr ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoSavedSettings |
                                         ImGuiWindowFlags_NoBringToFrontOnFocus |
                                         ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoScrollbar;

bool collapsed(const DockLayout& l, DockGroup g) {
  return std::find(l.collapsed.begin(), l.collapsed.end(), g) != l.collapsed.end();
}

bool has_document(const AppState& s) {
  const engine::Engine& e = s.engine;
  return e.active_document && *e.active_document < e.slots.size() && e.slots[*e.active_document].document;
}

// A notice is noted under "qv-panel-notice:" and its English text, so a client reads which one shows.
constexpr std::string_view kNoticeSalt = "qv-panel-notice:";

// The salt of a notice, written into a buffer that lives until the next call (cut at 95 bytes).
std::string_view notice_salt(std::string_view text) {
  static char buffer[96];
  const size_t n = std::min(text.size(), sizeof buffer - kNoticeSalt.size());
  std::copy(kNoticeSalt.begin(), kNoticeSalt.end(), buffer);
  std::copy_n(text.begin(), n, buffer + kNoticeSalt.size());
  return {buffer, kNoticeSalt.size() + n};
}

// The tabs whose bodies belong to parts not built into this program yet, each named by its panel.
enum class Unbuilt : uint8_t { Swatches, Character, Paragraph, Properties, Gradients, Patterns, Count };
constexpr std::array<std::string_view, static_cast<size_t>(Unbuilt::Count)> kUnbuiltNames = {
    "Swatches", "Character", "Paragraph", "Properties", "Gradients", "Patterns"};

// "{panel} is not available yet" for the panel, made once per language: a steady dock makes no strings.
void unbuilt_notice(Unbuilt panel) {
  struct Made {
    const i18n::Language* language = nullptr;
    std::string text;
  };
  static std::array<Made, kUnbuiltNames.size()> made;
  static const std::array<std::string, kUnbuiltNames.size()> kSalts = [] {
    std::array<std::string, kUnbuiltNames.size()> salts;
    for (size_t i = 0; i < salts.size(); ++i)
      salts[i] = std::string(kNoticeSalt) + std::string(kUnbuiltNames[i]) + " is not available yet";
    return salts;
  }();
  Made& m = made[static_cast<size_t>(panel)];
  const i18n::Language* language = &i18n::current_language();
  if (m.language != language || m.text.empty()) {
    m.text = i18n::tr_format("{panel} is not available yet",
                             {{"panel", std::string(i18n::tr(kUnbuiltNames[static_cast<size_t>(panel)]))}});
    m.language = language;
  }
  // Already translated: drawn as it stands.
  ImGui::Dummy(ImVec2(0, 6));
  ImGui::PushStyleColor(ImGuiCol_Text, toolkit_colour(theme_palette().text_faint));
  ImGui::TextUnformatted(m.text.data(), m.text.data() + m.text.size());
  ImGui::PopStyleColor();
  note_last_item_rect(kSalts[static_cast<size_t>(panel)]);
  ImGui::Dummy(ImVec2(0, 6));
}

PanelRect panel_rect(float l, float t, float r, float b) {
  return {l, t, r, b};
}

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
    case DockGroup::Color:
      return kColorTabs;
    case DockGroup::Properties:
      return kPropertiesTabs;
    case DockGroup::Character:
      return kCharacterTabs;
    case DockGroup::Navigator:
      return kNavigatorTabs;
    case DockGroup::History:
      return kHistoryTabs;
    case DockGroup::Layers:
      break;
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
  state.dock_frame.width_request =
      std::isfinite(width) ? std::clamp(width, kDockMinWidth, kDockMaxWidth) : kDockMinWidth;
}

void panel_notice(std::string_view text) {
  const std::string_view shown = i18n::tr(text);
  // A spaced faint label, with the line's place noted between its spaces.
  ImGui::Dummy(ImVec2(0, 6));
  faint_label(shown);
  note_last_item_rect(notice_salt(text));
  ImGui::Dummy(ImVec2(0, 6));
}

void dock_group_content(AppState& state, FrameRequests& requests, CanvasTextureStore& store, DockGroup group,
                        uint64_t tab) {
  const float height = std::max(ImGui::GetContentRegionAvail().y, 0.0f);
  // The Layers list and the History group's three lists scroll by themselves over a footer they pin at
  // the bottom: an outer scroll area would carry the footer out of view with the rows.
  // Once one of the panel's controls has the focus, Tab walks the panel's controls (`FocusedWalk`).
  const FocusWalkKeys keys{state.panel_tab_steps, state.panel_space_press};
  if ((group == DockGroup::Layers && tab == 0) || group == DockGroup::History) {
    const ImVec2 top = ImGui::GetCursorScreenPos();
    {
      const FocusedWalk walk(keys);
      dock_group_body(state, requests, store, group, tab);
    }
    // At least the room there was: the group's frame below stays where the body ends.
    const float used = ImGui::GetCursorScreenPos().y - top.y;
    if (used < height) ImGui::Dummy(ImVec2(0, height - used));
    return;
  }
  const std::string_view key = dock_group_name(group);
  ImGui::PushID("dock-scroll");
  ImGui::PushID(key.data(), key.data() + key.size());
  ImGui::PushID(static_cast<int>(std::min<uint64_t>(tab, INT32_MAX)));
  if (ImGui::BeginChild("scroll", ImVec2(0, height), false)) {
    const FocusedWalk walk(keys);
    dock_group_body(state, requests, store, group, tab);
  }
  ImGui::EndChild();
  ImGui::PopID();
  ImGui::PopID();
  ImGui::PopID();
}

void dock_group_body(AppState& state, FrameRequests& requests, CanvasTextureStore& store, DockGroup group,
                     uint64_t tab) {
  // A tab value the row does not list takes the row's last choice in the table below ("other"): for
  // the Color group that is the second tab's body, for Character the character page.
  const bool document = has_document(state);
  const bool pro = compact_layout(theme_palette().index);
  const PanelBodies& b = state.panel_bodies;
  switch (group) {
    case DockGroup::Color:
      if (tab == 2 || tab == 3) {
        if (b.preset_list) return b.preset_list(state, tab == 2 ? "gradients" : "patterns");
        return unbuilt_notice(tab == 2 ? Unbuilt::Gradients : Unbuilt::Patterns);
      }
      // The pro themes show the colour field first and the swatches second; the others the swatches
      // first and the sliders second. The tab labels stay.
      if (tab == 0 && pro && b.color_picker) return b.color_picker(state);
      if (tab != 0 && !pro && b.color_sliders) return b.color_sliders(state);
      if (b.swatches) return b.swatches(state);
      return unbuilt_notice(Unbuilt::Swatches);
    case DockGroup::Properties:
      if (tab == 0) {
        if (!document) return panel_notice("No properties");
        if (b.properties) return b.properties(state);
        return unbuilt_notice(Unbuilt::Properties);
      }
      if (b.adjustments) return b.adjustments(state);
      break;
    case DockGroup::Character:
      if (b.character) return b.character(state, tab == 1);
      return unbuilt_notice(tab == 1 ? Unbuilt::Paragraph : Unbuilt::Character);
    case DockGroup::Navigator:
      if (tab == 1) {
        if (b.histogram) return b.histogram(state, requests);
        break;
      }
      if (!document) return panel_notice("No document");
      if (tab == 0 && b.navigator) return b.navigator(state, store);
      if (tab != 0 && b.info) return b.info(state);
      break;
    case DockGroup::History:
      if (tab == 1) {
        if (b.actions) return b.actions(state);
        break;
      }
      if (tab != 0) {
        if (b.layer_comps) return b.layer_comps(state);
        break;
      }
      if (!document) return panel_notice("No document");
      if (b.history) return b.history(state);
      break;
    case DockGroup::Layers:
      // The Layers frame runs without a document too (a new tool can still bring Properties forward) and
      // says "No document" itself.
      if (tab == 0 && b.layers) return b.layers(state);
      if (!document) return panel_notice("No document");
      if (tab == 1 && b.channels) return b.channels(state);
      if (tab >= 2 && b.paths) return b.paths(state);
      break;
  }
  // A body the program has a part for but this state was not given (a bare state of a test or tool).
  if (!document && group != DockGroup::Properties) return panel_notice("No document");
  const std::span<const std::string_view> tabs = dock_group_tabs(group);
  const std::string_view name = tabs[std::min<uint64_t>(tab, tabs.size() - 1)];
  const std::string text =
      i18n::tr_format("{panel} is not available yet", {{"panel", std::string(i18n::tr(name))}});
  ImGui::Dummy(ImVec2(0, 6));
  ImGui::PushStyleColor(ImGuiCol_Text, toolkit_colour(theme_palette().text_faint));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
  ImGui::Dummy(ImVec2(0, 6));
}

void run_pending_commands(AppState& state) {
  if (state.pending_commands.empty()) return;
  // The list is taken whole, so that whatever a command's run appends waits for the next frame; its
  // storage comes back afterwards, so a steady frame allocates nothing here.
  PendingCommands batch;
  batch.swap(state.pending_commands);
  for (auto& [id, params] : batch) {
    if (id == "ui.maskTarget" || id == "ui.vectorMaskTarget") {
      const bool on = params.is_boolean() && params.get<bool>();
      if (id == "ui.maskTarget")
        set_layer_mask_target(state, on);
      else
        set_vector_mask_target(state, on);
      continue;
    }
    if (!params.is_null()) {
      (void)run_ui_command(state, id, std::move(params));
      continue;
    }
    // Like a menu choice: the command may open its dialog or the unsaved-changes prompt.
    const nlohmann::json none = nlohmann::json::object();
    auto done = state.hooks.activate_menu ? state.hooks.activate_menu(state, id, none)
                                          : run_ui_command(state, id, none);
    if (!done) show_command_failure(state, std::move(done.error()));
  }
  batch.clear();
  if (state.pending_commands.empty()) state.pending_commands.swap(batch);
}

namespace {

constexpr float kFloatZone = 12;

// Where this frame drew the dock's tabs and buttons, under ids a control client finds in the snapshot:
// "qv-dock-tab.{group}.{tab}", "qv-dock-more.{group}" and its menu's rows "qv-dock-more.{group}.{tab}",
// "qv-dock-menu.{group}", a docked group's whole rectangle "qv-dock-group.{group}" and a floating group's
// "qv-dock-float.{group}".

// The ids the dock marks every frame, made once: a frame that finds its id in place only moves the
// rectangle, so a steady dock makes no strings.
struct GroupMarkIds {
  std::array<std::string, 4> tabs;
  std::string more, menu, group;
};
const GroupMarkIds& mark_ids(DockGroup g) {
  static const std::array<GroupMarkIds, kDockGroupCount> kIds = [] {
    std::array<GroupMarkIds, kDockGroupCount> ids;
    for (size_t i = 0; i < kDockGroupCount; ++i) {
      const std::string key(dock_group_name(static_cast<DockGroup>(i)));
      for (size_t t = 0; t < ids[i].tabs.size(); ++t)
        ids[i].tabs[t] = "qv-dock-tab." + key + "." + std::to_string(t);
      ids[i].more = "qv-dock-more." + key;
      ids[i].menu = "qv-dock-menu." + key;
      ids[i].group = "qv-dock-group." + key;
    }
    return ids;
  }();
  return kIds[static_cast<size_t>(g) < kDockGroupCount ? static_cast<size_t>(g) : 0];
}

void mark_rect(AppState& state, std::string_view id, const RectF& r) {
  mark_widget_rect(state, id, CanvasRect{r.x0, r.y0, r.x1, r.y1});
}

void mark_strip(AppState& state, DockGroup g, const TabStripOutput& strip) {
  const GroupMarkIds& ids = mark_ids(g);
  const std::string key(dock_group_name(g));
  for (const auto& [tab, r] : strip.tabs)
    if (tab < ids.tabs.size()) mark_rect(state, ids.tabs[tab], r);
  if (strip.more_button) mark_rect(state, ids.more, *strip.more_button);
  for (const auto& [tab, r] : strip.menu_entries)
    mark_rect(state, "qv-dock-more." + key + "." + std::to_string(tab), r);
}

struct GroupFrame {
  Response drag_area;
  bool menu_clicked = false, double_clicked = false;
  RectF header, menu_button;
};

// One group: its header (drag area, tabs, menu button) over the body of its tab, or the header alone
// when it is collapsed. A tab chosen in this frame shows its body at once.
GroupFrame draw_group(AppState& state, FrameRequests& requests, CanvasTextureStore& store, DockGroup g,
                      PanelRect r, bool compact) {
  const ThemePalette& p = theme_palette();
  GroupFrame out;
  const std::string key(dock_group_name(g));
  const bool folded = collapsed(state.ui.dock_layout, g);
  ImGui::SetCursorScreenPos(ImVec2(r.left, r.top));
  // Compact groups are a filled header over a framed body on the panel's own fill; the other themes
  // frame the whole group in the surface colour with a subtle outline.
  ImGui::PushStyleColor(ImGuiCol_ChildBg, compact ? 0u : toolkit_colour(p.handle_fill));
  ImGui::PushStyleColor(ImGuiCol_Border, toolkit_colour(p.border));
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding,
                      compact ? 3.0f : static_cast<float>(corner_radius_byte(p.radius_menu)));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(compact ? 0 : 8, compact ? 0 : 6));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing,
                      ImVec2(ImGui::GetStyle().ItemSpacing.x, compact ? 0.0f : 6.0f));
  ImGui::PushID("dock-group");
  const ImGuiID child = ImGui::GetID(key.c_str());
  ImGui::PopID();
  if (ImGui::BeginChild(child, ImVec2(r.right - r.left, r.bottom - r.top), !compact,
                        ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoScrollbar)) {
    uint64_t& stored = dock_group_tab(state.ui.dock_tabs, g);
    const uint64_t before = stored;
    uint64_t working = stored;
    const std::span<const std::string_view> tabs = dock_group_tabs(g);
    const auto body = [&](uint64_t tab) {
      if (!compact) {
        // Inside the group's frame, whose margin is 10 at the bottom where the sides have 8.
        if (ImGui::BeginChild("body", ImVec2(0, -4), false))
          dock_group_content(state, requests, store, g, tab);
        ImGui::EndChild();
        return;
      }
      // Under a compact header the body continues the active tab's fill, 2 points short of the next group,
      // its lower corners rounded where the header's upper ones are.
      const ImVec2 top = ImGui::GetCursorScreenPos(), room = ImGui::GetContentRegionAvail();
      if (room.x > 0 && room.y > 2)
        ImGui::GetWindowDrawList()->AddRectFilled(top, ImVec2(top.x + room.x, top.y + room.y - 2),
                                                  toolkit_colour(p.handle_fill), 3.0f,
                                                  ImDrawFlags_RoundCornersBottom);
      ImGui::PushStyleColor(ImGuiCol_ChildBg, 0u);
      ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, 8));
      ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 6.0f));
      if (ImGui::BeginChild("body", ImVec2(0, -2), false, ImGuiWindowFlags_AlwaysUseWindowPadding))
        dock_group_content(state, requests, store, g, tab);
      ImGui::EndChild();
      ImGui::PopStyleVar(2);
      ImGui::PopStyleColor();
    };
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float left = at.x, right = at.x + ImGui::GetContentRegionAvail().x;
    // Kept from group to group and frame to frame, so that a steady dock makes no lists here.
    thread_local TabStripOutput strip_out;
    if (compact) {
      constexpr float row = 26;
      out.header = {left, at.y, right, at.y + row};
      ImGui::GetWindowDrawList()->AddRectFilled(
          ImVec2(left, at.y), ImVec2(right, at.y + row), toolkit_colour(p.chrome_fill), 3.0f,
          folded ? ImDrawFlags_RoundCornersAll : ImDrawFlags_RoundCornersTop);
      // The drag area first, so that the tabs drawn over it take their own clicks; it stops short of the
      // menu button, as the framed header's does of its options button (framed_group_header says why).
      out.menu_button = {right - 24, at.y + row / 2 - 9, right - 4, at.y + row / 2 + 9};
      ImGui::PushID(key.c_str());
      ImGui::InvisibleButton("strip", ImVec2(std::max(out.menu_button.x0 - left, 1.0f), row));
      ImGui::SetItemAllowOverlap();
      out.drag_area.hovered = ImGui::IsItemHovered();
      out.drag_area.clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
      out.drag_area.dragged = ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 2);
      out.drag_area.changed = ImGui::IsItemDeactivated();  // the press ended this frame
      compact_tab_strip("tabs", {left, at.y, right, at.y + row}, right - 24, tabs, working, folded,
                        strip_out);
      ImGui::PopID();
      ImGui::SetCursorScreenPos(ImVec2(out.menu_button.x0, out.menu_button.y0));
      ImGui::PushID(key.c_str());
      out.menu_clicked = ImGui::InvisibleButton("menu", ImVec2(20, 18));
      ImGui::PopID();
      const Rgba8 tint = ImGui::IsItemHovered() ? p.text : p.text_faint;
      const float cx = (out.menu_button.x0 + out.menu_button.x1) / 2,
                  cy = (out.menu_button.y0 + out.menu_button.y1) / 2;
      for (float dy : {-3.5f, 0.0f, 3.5f})
        ImGui::GetWindowDrawList()->AddLine(ImVec2(cx - 5, cy + dy), ImVec2(cx + 5, cy + dy),
                                            toolkit_colour(tint), 1);
      if (!folded) {
        ImGui::SetCursorScreenPos(ImVec2(left, at.y + row));
        body(working);
      }
    } else {
      // The body by reference, which the function wrapper holds without an allocation.
      FramedGroup framed{key, tabs, working, folded, std::ref(body)};
      thread_local FramedHeaderOutput header;
      framed_group_header(framed, header);
      strip_out = header.strip;
      out.drag_area = header.drag_area;
      out.menu_clicked = header.options.clicked;
      out.menu_button = header.options.rect;
      out.header = {left, at.y, right, at.y + 24};
    }
    out.double_clicked = strip_out.double_clicked;
    mark_strip(state, g, strip_out);
    // Only a tab the strip chose is stored: a body may have chosen another tab of its group meanwhile
    // (Adjustments brings Properties forward), and that choice stands.
    if (working != before) stored = std::min<uint64_t>(working, tabs.size() - 1);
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
  // The frame's lists, kept from frame to frame so that a steady dock makes none.
  thread_local std::vector<DockGroup> order, docked;
  thread_local std::vector<DockStackGroup> heights;
  thread_local std::vector<DockAction> actions;
  thread_local std::vector<std::pair<DockGroup, PanelRect>> rects;
  effective_group_order(ui.dock_layout, order);
  docked.clear();
  for (DockGroup g : order)
    if (std::find(visible.begin(), visible.end(), g) != visible.end() && !ui.dock_layout.floating.contains(g))
      docked.push_back(g);
  const float header = compact ? 28 : 40;
  group_heights(ui.dock_layout, docked, area.bottom - area.top, header, heights, ui.dock_tabs);
  // Groups that do not fit at their minimums run on below the column, which then scrolls (by its bar,
  // or the wheel over any part that does not scroll itself) with its groups' rectangles.
  float column = kDockGroupGap * static_cast<float>(heights.empty() ? 0 : heights.size() - 1);
  for (const DockStackGroup& g : heights) column += std::max(g.height, 0.0f);
  const bool scrolls = column > area.bottom - area.top + 0.5f;
  ImGui::SetCursorScreenPos(ImVec2(area.left, area.top));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, 0u);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  (void)ImGui::BeginChild("dock-column", ImVec2(area.right - area.left, area.bottom - area.top), false,
                          scrolls ? 0 : ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  ImGui::PopStyleVar();
  if (scrolls) {
    area.right -= ImGui::GetStyle().ScrollbarSize;
    // The bar's place, so a client knows the column scrolls and where the wheel moves it.
    mark_rect(state, "qv-dock-scroll",
              RectF{area.right, area.top, area.right + ImGui::GetStyle().ScrollbarSize, area.bottom});
  }
  if (!scrolls) ImGui::SetScrollY(0);
  float y = ImGui::GetCursorScreenPos().y;
  std::optional<std::pair<size_t, float>> drag;
  actions.clear();
  std::optional<DockGroup> dragged;
  const ImVec2 pointer = ImGui::GetIO().MousePos;
  const bool pointer_known = ImGui::IsMousePosValid(&pointer);
  rects.clear();
  for (const DockStackGroup& g : heights) {
    rects.emplace_back(g.group, panel_rect(area.left, y, area.right, y + std::max(g.height, 0.0f)));
    y = rects.back().second.bottom + kDockGroupGap;
  }
  for (size_t i = 0; i < heights.size(); ++i) {
    const DockGroup g = heights[i].group;
    const PanelRect r = rects[i].second;
    const GroupFrame f = draw_group(state, requests, store, g, r, compact);
    mark_rect(state, mark_ids(g).menu, f.menu_button);
    mark_rect(state, mark_ids(g).group, RectF{r.left, r.top, r.right, r.bottom});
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
    const bool below =
        std::any_of(heights.begin() + static_cast<std::ptrdiff_t>(i) + 1, heights.end(),
                    [&](const DockStackGroup& h) { return !collapsed(ui.dock_layout, h.group); });
    if (folded || !below) continue;
    ImGui::SetCursorScreenPos(ImVec2(r.left, r.bottom - 2));
    ImGui::PushID("dock-splitter");
    ImGui::InvisibleButton(dock_group_name(g).data(),
                           ImVec2(std::max(r.right - r.left, 1.0f), kDockGroupGap + 4));
    ImGui::PopID();
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) {
      ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
      ImGui::GetWindowDrawList()->AddLine(ImVec2(r.left, r.bottom + 3), ImVec2(r.right, r.bottom + 3),
                                          toolkit_colour(scale_color(theme_palette().accent, 0.7f)), 2);
    }
    if (const float dy = held_item_drag()[1]; dy != 0) drag.emplace(i, dy);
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
  // The column's content reaches the last group's bottom, so its scroll range is the overflow.
  if (!rects.empty()) {
    ImGui::SetCursorScreenPos(ImVec2(area.left, rects.back().second.bottom));
    ImGui::Dummy(ImVec2(1, 0));
  }
  ImGui::EndChild();
  ImGui::PopStyleColor();
  if (drag) drag_splitter(ui.dock_layout, heights, drag->first, drag->second);
  apply_dock_actions(ui, actions);
}

// The dock side panel; its rectangle, empty when no group shows.
PanelRect dock_side_panel(AppState& state, FrameRequests& requests, CanvasTextureStore& store, float right,
                          float top, float bottom, bool compact) {
  thread_local std::vector<DockGroup> visible;
  visible.clear();
  for (DockGroup g : kGroups)
    if (dock_group_shown(state.ui.panels, g)) visible.push_back(g);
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
    if (const float dx = held_item_drag()[0]; dx != 0)
      ui.dock_width = std::clamp(width - dx, kDockMinWidth, kDockMaxWidth);
    ImGui::GetWindowDrawList()->AddLine(ImVec2(left + 0.5f, top), ImVec2(left + 0.5f, bottom),
                                        toolkit_colour(p.separator));
    show_dock(state, requests, store, visible,
              {left + m.dock_margin, top + m.dock_margin, right - m.dock_margin, bottom - m.dock_margin},
              compact);
  }
  ImGui::End();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(2);
  return {left, top, right, bottom};
}

}  // namespace

std::span<const StripButton> panel_strip_buttons() {
  static constexpr StripButton kButtons[] = {{"sliders-horizontal", "Properties", DockGroup::Properties},
                                             {"navigation", "Navigator", DockGroup::Navigator},
                                             {"palette", "Color & Swatches", DockGroup::Color},
                                             {"layers", "Layers", DockGroup::Layers},
                                             {"clock", "History", DockGroup::History}};
  return kButtons;
}

bool dock_group_open(const Panels& shown, const DockLayout& layout, DockGroup g) {
  return dock_group_shown(shown, g) && !collapsed(layout, g);
}

namespace {

PanelRect draw_icon_strip(AppState& state, float right, float top, float bottom, bool compact) {
  const MainWindowMetrics m = main_window_metrics(compact);
  // The flags as the frame began: a click shows in the buttons from the next frame on.
  const Panels shown = state.ui.panels;
  const float left = right - m.strip_width;
  const ThemePalette& p = theme_palette();
  ImGui::SetNextWindowPos(ImVec2(left, top));
  ImGui::SetNextWindowSize(ImVec2(m.strip_width, bottom - top));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(4, 8));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 4));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, toolkit_colour(p.panel));
  if (ImGui::Begin("###panelStrip", nullptr, kPanelFlags)) {
    static std::string salt;
    for (const StripButton& b : panel_strip_buttons()) {
      ImGui::PushID(static_cast<int>(b.group));
      const bool open = dock_group_open(shown, state.ui.dock_layout, b.group);
      const bool clicked = icon_toggle_button(b.icon, m.strip_button, open, i18n::tr(b.tooltip)).clicked;
      const RectF r = last_item_rect();
      mark_widget_rect(state, salt.assign("qv-panel-strip.").append(dock_group_name(b.group)),
                       CanvasRect{r.x0, r.y0, r.x1, r.y1});
      ImGui::PopID();
      // Shown expanded from hidden; a floating group hides; a docked one collapses or expands.
      if (clicked) toggle_dock_group(state.ui, b.group, true);
    }
    ImGui::GetWindowDrawList()->AddLine(ImVec2(left + 0.5f, top), ImVec2(left + 0.5f, bottom),
                                        toolkit_colour(p.border));
  }
  ImGui::End();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);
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
    const std::string title =
        std::string(i18n::tr(tabs[tab])) + "###floating-dock-group." + std::string(dock_group_name(g));
    if (std::isfinite(pos.first) && std::isfinite(pos.second))
      ImGui::SetNextWindowPos(ImVec2(pos.first, pos.second), ImGuiCond_Appearing);
    ImGui::SetNextWindowSize(ImVec2(320, dock_group_default_height(g)), ImGuiCond_Appearing);
    // Resizable both ways, never narrower than a panel's rows need.
    ImGui::SetNextWindowSizeConstraints(ImVec2(240, 0), ImVec2(FLT_MAX, FLT_MAX));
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
      separator_line();
      // The body is the group's width less 16 points, whatever the window's padding leaves.
      const float body_width = std::max(ImGui::GetWindowWidth() - 16.0f, 1.0f);
      // Height 0 fills the window; a list tab keeps its least height even in a short window.
      const float least = floating_list_least_height(g, tab);
      const float height = least > 0 ? std::max(ImGui::GetContentRegionAvail().y, least) : 0.0f;
      if (ImGui::BeginChild("body", ImVec2(body_width, height), false))
        dock_group_content(state, requests, store, g, tab);
      ImGui::EndChild();
      const ImVec2 at = ImGui::GetWindowPos();
      pos = {at.x, at.y};
    }
    ImGui::End();
    stored = tab;
    if (dock)
      to_dock.push_back(g);
    else if (!open)
      to_hide.push_back(g);
  }
  for (DockGroup g : to_dock) ui.dock_layout.floating.erase(g);
  for (DockGroup g : to_hide) dock_group_shown(ui.panels, g) = false;
}

}  // namespace

float floating_list_least_height(DockGroup g, uint64_t tab) {
  if (g == DockGroup::History) return 80.0f;
  return g == DockGroup::Layers && tab == 0 ? 140.0f : 0.0f;
}

void floating_dock_button(RightToLeftRow& row, bool& dock) {
  const std::string label(i18n::tr("Dock"));
  row.place(ImGui::CalcTextSize(label.c_str()).x + ImGui::GetStyle().FramePadding.x * 2,
            ImGui::GetFontSize());
  if (ImGui::SmallButton((label + "###dock").c_str())) dock = true;
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("%s", std::string(i18n::tr("Return this panel group to the right dock")).c_str());
}

float draw_right_panels(AppState& state, FrameRequests& requests, CanvasTextureStore& store, float top,
                        float bottom, const std::array<bool, 5>& pointer_down) {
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
  // What the bodies asked for runs once every group is drawn; its effects show from the next frame.
  run_pending_commands(state);
  write_dock_layout(state, pointer_down);
  return edge;
}

}  // namespace qv::ui
