#include "ui/dock/edge_bars.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <optional>
#include <string>

#include "engine/engine.hpp"
#include "engine/jobs.hpp"
#include "i18n/i18n.hpp"
#include "ui/canvas/gestures/names.hpp"
#include "ui/canvas/gestures/tools.hpp"
#include "ui/dock/panels.hpp"
#include "ui/menus/availability.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/menus/rows.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/toolkit/job_progress.hpp"
#include "ui/toolkit/long_touch.hpp"
#include "ui/toolkit/named_rects.hpp"
#include "ui/toolkit/smoothing_field.hpp"
#include "ui/toolkit/widgets.hpp"
#include "ui/toolkit/menu_walk.hpp"

namespace qv::ui {

namespace {

constexpr float kElapsedSize = 11.5f;

constexpr ImGuiWindowFlags kEdgeFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                        ImGuiWindowFlags_NoSavedSettings |
                                        ImGuiWindowFlags_NoBringToFrontOnFocus |
                                        ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoScrollbar;

Tool as_tool(uint8_t t) {
  return static_cast<Tool>(t);
}

void mark_item(AppState& state, std::string_view id) {
  const RectF r = last_item_rect();
  mark_widget_rect(state, id, CanvasRect{r.x0, r.y0, r.x1, r.y1});
}

// How long a press on a slot of several tools is held before its flyout opens.
constexpr float kFlyoutHoldSeconds = 0.35f;

// Each shortcut letter as a text of its own, for the tool buttons' labels without a string a frame.
constexpr std::array<std::array<char, 2>, 256> kToolLetters = [] {
  std::array<std::array<char, 2>, 256> out{};
  for (size_t c = 0; c < out.size(); ++c) out[c] = {static_cast<char>(c), 0};
  return out;
}();

}  // namespace

const std::vector<std::vector<uint8_t>>& tool_button_groups() {
  // The strip's 20 slots top to bottom, each listing its tools in flyout order (not index order: the
  // Object Selection tool leads its slot, Slice and Slice Select follow Crop). Every tool is in one slot.
  static const std::vector<std::vector<uint8_t>> kSlots = {
      {0},          {1, 2},       {3, 4, 5}, {33, 32, 6}, {7, 42, 43},  {8, 9, 10, 11},
      {22, 23},     {12, 13},     {24},      {25},        {14, 15, 16}, {17, 18},
      {26, 27, 28}, {29, 30, 31}, {34},      {19},        {35},         {36, 37, 38, 39, 40, 41},
      {20},         {21}};
  return kSlots;
}

uint8_t tool_group_face(const std::vector<uint8_t>& group, uint8_t active) {
  return tool_slot_shown(group, active, std::nullopt);
}

uint8_t tool_slot_shown(std::span<const uint8_t> slot, uint8_t current, std::optional<uint8_t> remembered) {
  if (std::find(slot.begin(), slot.end(), current) != slot.end()) return current;
  if (remembered && std::find(slot.begin(), slot.end(), *remembered) != slot.end()) return *remembered;
  return slot.empty() ? current : slot.front();
}

std::string_view tool_slot_tooltip(uint8_t tool, std::string& out) {
  const Tool t = as_tool(tool < kToolCount ? tool : 0);
  out.assign(i18n::tr(tool_label(t)));
  if (const char letter = tool_letter(t))
    out.append("  (").append(kToolLetters[static_cast<uint8_t>(letter)].data()).append(")");
  return out;
}

namespace {

constexpr float kEdgeArrowSize = 14;  // the scroll arrows' depth across the bar's length

// The arrows at the ends of an edge bar that its content overflows (the tools panel's slots in a short
// window, the options bar's row in a narrow one), over the bar in windows of their own, so that the
// control under an arrow takes none of its clicks: each shown while the content goes on that way, a
// click (or a press held, repeating) scrolling one `step`, the wheel over it as over the bar. Without
// them what the window cuts off would be reached by the wheel alone, or not at all. `area` is the bar's
// rectangle; `names` the arrows' window names and widget ids, the start's end first.
struct EdgeArrowNames {
  const char *start_window, *start_id, *end_window, *end_id;
};
void edge_scroll_arrows(AppState& state, ImGuiWindow* bar, const ImRect& area, bool across, float step,
                        const EdgeArrowNames& names) {
  const int axis = across ? 0 : 1;
  const float length = across ? area.GetWidth() : area.GetHeight();
  if (!bar || !(bar->ScrollMax[axis] > 0) || length < 3 * kEdgeArrowSize) return;
  const ThemePalette& p = theme_palette();
  const float scroll = bar->Scroll[axis], most = bar->ScrollMax[axis];
  struct End {
    const char* window;
    const char* id;
    ImRect box;
    float step;
    bool shown;
  };
  const ImRect first = across ? ImRect(area.Min, ImVec2(area.Min.x + kEdgeArrowSize, area.Max.y))
                              : ImRect(area.Min, ImVec2(area.Max.x, area.Min.y + kEdgeArrowSize));
  const ImRect last = across ? ImRect(ImVec2(area.Max.x - kEdgeArrowSize, area.Min.y), area.Max)
                             : ImRect(ImVec2(area.Min.x, area.Max.y - kEdgeArrowSize), area.Max);
  const std::array<End, 2> ends{{{names.start_window, names.start_id, first, -step, scroll > 0.5f},
                                 {names.end_window, names.end_id, last, step, scroll < most - 0.5f}}};
  for (const End& end : ends) {
    if (!end.shown) continue;
    ImGui::SetNextWindowPos(end.box.Min);
    ImGui::SetNextWindowSize(end.box.GetSize());
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, toolkit_colour(p.panel));
    if (ImGui::Begin(end.window, nullptr, kEdgeFlags | ImGuiWindowFlags_NoScrollWithMouse)) {
      // Just above the bar, whatever took the focus since: over its content, under the menus and the
      // popups that open over it.
      ImGuiWindow* arrow = ImGui::GetCurrentWindow();
      const ImVector<ImGuiWindow*>& order = GImGui->Windows;
      if (const int at = ImGui::FindWindowDisplayIndex(bar);
          at >= 0 && at + 1 < order.Size && order[at + 1] != arrow)
        ImGui::BringWindowToDisplayBehind(arrow, order[at + 1]);
      ImGui::PushButtonRepeat(true);
      const bool pressed = ImGui::InvisibleButton(end.id, end.box.GetSize());
      ImGui::PopButtonRepeat();
      mark_item(state, end.id);
      const bool hovered = ImGui::IsItemHovered();
      float to = scroll;
      if (pressed) to += end.step;
      if (hovered && ImGui::GetIO().MouseWheel != 0) to -= ImGui::GetIO().MouseWheel * step;
      if (to != scroll) {
        if (across)
          ImGui::SetScrollX(bar, std::clamp(to, 0.0f, most));
        else
          ImGui::SetScrollY(bar, std::clamp(to, 0.0f, most));
        state.canvas.repaint_within(0);
      }
      // A press held goes on scrolling: the frames that repeat it are asked for.
      if (ImGui::IsItemActive()) state.canvas.repaint_within(ImGui::GetIO().KeyRepeatRate * 1000);
      ImDrawList* dl = ImGui::GetWindowDrawList();
      const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
      if (hovered) dl->AddRectFilled(a, b, toolkit_colour(p.hover_fill));
      // A small triangle pointing the way the content goes on, and a rule on the side toward the content.
      const float cx = (a.x + b.x) / 2, cy = (a.y + b.y) / 2, half = 4, rise = end.step < 0 ? -2.0f : 2.0f;
      const Rgba8 tint = hovered ? p.text : p.text_secondary;
      if (across) {
        dl->AddTriangleFilled(ImVec2(cx - rise, cy - half), ImVec2(cx - rise, cy + half),
                              ImVec2(cx + rise, cy), toolkit_colour(tint));
        const float rule = end.step < 0 ? b.x - 0.5f : a.x + 0.5f;
        dl->AddLine(ImVec2(rule, a.y), ImVec2(rule, b.y), toolkit_colour(p.separator));
      } else {
        dl->AddTriangleFilled(ImVec2(cx - half, cy - rise), ImVec2(cx + half, cy - rise),
                              ImVec2(cx, cy + rise), toolkit_colour(tint));
        const float rule = end.step < 0 ? b.y - 0.5f : a.y + 0.5f;
        dl->AddLine(ImVec2(a.x, rule), ImVec2(b.x, rule), toolkit_colour(p.separator));
      }
    }
    ImGui::End();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(3);
  }
}

}  // namespace

float draw_options_bar(AppState& state, float top, const EdgeBarTools& tools) {
  const ImVec2 size = ImGui::GetIO().DisplaySize;
  const float height = main_window_metrics(compact_layout(state.ui.theme)).options_bar;
  const ThemePalette& p = theme_palette();
  ImGui::SetNextWindowPos(ImVec2(0, top));
  ImGui::SetNextWindowSize(ImVec2(size.x, height));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10, (height - ImGui::GetFrameHeight()) / 2));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, toolkit_colour(p.panel));
  ImGuiWindow* bar = nullptr;
  if (ImGui::Begin("###optionsBar", nullptr, kEdgeFlags)) {
    bar = ImGui::GetCurrentWindow();
    if (tools.options_bar) tools.options_bar(state);
    // A 1-point rule along each long edge frames the bar against the title row and the canvas.
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddLine(ImVec2(0, top + 0.5f), ImVec2(size.x, top + 0.5f), toolkit_colour(p.separator));
    dl->AddLine(ImVec2(0, top + height - 0.5f), ImVec2(size.x, top + height - 0.5f),
                toolkit_colour(p.separator));
  }
  ImGui::End();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(2);
  // A row longer than a narrow window (a large interface scale) scrolls a fifth of the window a click.
  edge_scroll_arrows(state, bar, ImRect(0, top + 1, size.x, top + height - 1), true,
                     std::max(size.x / 5, 40.0f),
                     {"###optionsBarLeft", "qv-options-left", "###optionsBarRight", "qv-options-right"});
  return top + height;
}

namespace {

// The corner under the tools panel, top to bottom: margin, the rows down to the quick-mask and
// screen-mode buttons (stacked in one column), margin.
constexpr float kCornerMargin = 8;
constexpr float kStripSpacing = 3;  // between the strip's rows

constexpr float corner_height(float button, bool two_columns) {
  const float modes = two_columns ? button : 2 * button + kStripSpacing;
  return 2 * kCornerMargin + kStripCornerModes + modes;
}

// What one column needs: the panel's margins, the 20 slots and Edit Toolbar with the spacing between
// them, and the corner under it.
constexpr float one_column_height(float button) {
  return 2 * 8 + 21 * button + 20 * kStripSpacing + corner_height(button, false);
}
static_assert(one_column_height(30) == 847 && one_column_height(36) == 985);

}  // namespace

ToolStripLayout tool_strip_layout(bool compact, float available_height) {
  // A height that is no number takes two columns, as a window too short to measure would. The compact
  // column switches at 871 points, which holds the 847 it needs with some to spare.
  if (compact) {
    constexpr float kOneColumn = 871;
    static_assert(one_column_height(30) <= kOneColumn);
    const bool two = !(kOneColumn <= available_height);
    return {two ? 72.0f : 40.0f, 30, 5, two};
  }
  constexpr float kOneColumn = one_column_height(36);  // 985
  const bool two = !(kOneColumn <= available_height);
  return {two ? 88.0f : 50.0f, 36, 7, two};
}

float tool_strip_corner_height(const ToolStripLayout& layout) {
  return corner_height(layout.button, layout.two_columns);
}

float draw_tools_panel(AppState& state, float top, float bottom, float available_height,
                       const EdgeBarTools& tools) {
  const ToolStripLayout m = tool_strip_layout(compact_layout(state.ui.theme), available_height);
  const ThemePalette& p = theme_palette();
  const float width = m.width;
  ImGui::SetNextWindowPos(ImVec2(0, top));
  ImGui::SetNextWindowSize(ImVec2(width, bottom - top));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(m.margin, 8));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 3));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, toolkit_colour(p.panel));
  bool edit_toolbar = false;
  ImGuiWindow* panel = nullptr;
  if (ImGui::Begin("###toolsPanel", nullptr, kEdgeFlags)) {
    panel = ImGui::GetCurrentWindow();
    const std::vector<std::vector<uint8_t>>& groups = tool_button_groups();
    ImGuiStorage* memory = ImGui::GetStateStorage();
    for (size_t i = 0; i < groups.size(); ++i) {
      const std::vector<uint8_t>& slot = groups[i];
      // The slot's remembered tool lives in the toolkit's memory under the slot's id (stored plus one,
      // so that 0 means none); it is not saved between runs.
      const ImGuiID slot_key = ImGui::GetID("tool-slot") + static_cast<ImGuiID>(i);
      const bool holds_current = std::find(slot.begin(), slot.end(), state.ui.active_tool) != slot.end();
      if (holds_current) memory->SetInt(slot_key, state.ui.active_tool + 1);
      const int stored = memory->GetInt(slot_key, 0);
      const uint8_t face = tool_slot_shown(
          slot, state.ui.active_tool,
          stored > 0 ? std::optional<uint8_t>(static_cast<uint8_t>(stored - 1)) : std::nullopt);
      ImGui::PushID(static_cast<int>(i));
      // Two columns fill row by row, the second button 2 points right of the first.
      if (m.two_columns && i % 2 == 1) ImGui::SameLine(0, width - 2 * m.margin - 2 * m.button);
      static std::string tip;
      const bool clicked = icon_toggle_button(kToolTable[face < kToolCount ? face : 0].icon, m.button,
                                              holds_current, tool_slot_tooltip(face, tip))
                               .clicked;
      if (clicked) state.ui.active_tool = face;
      if (slot.size() > 1) {
        // A slot of several tools says so with a small triangle in its bottom-right corner.
        const ImVec2 b = ImGui::GetItemRectMax();
        ImGui::GetWindowDrawList()->AddTriangleFilled(ImVec2(b.x - 2, b.y - 2), ImVec2(b.x - 6, b.y - 2),
                                                      ImVec2(b.x - 2, b.y - 6), toolkit_colour(p.text_faint));
      }
      if (slot.size() > 1 && tools.flyout) {
        // Only the slots that open a flyout are named to control clients.
        static std::string slot_id;
        mark_widget_rect(state, join_id(slot_id, {"qv-tool-slot.", tool_name(as_tool(slot.front()))}),
                         CanvasRect{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y,
                                    ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y});
        // A secondary click (or a long touch) opens the flyout, and so does holding the button down a moment,
        // also where the frame that would have seen the hold comes only with the release.
        const bool held = ImGui::IsItemActive() && ImGui::IsMouseDown(ImGuiMouseButton_Left);
        const bool held_long = (held || ImGui::IsItemDeactivated()) && held_past(kFlyoutHoldSeconds);
        // A still pointer brings no events: the frame that ends the hold is asked for.
        if (held && !held_long) state.canvas.repaint_within(kFlyoutHoldSeconds * 1000);
        // While the flyout is open the toolkit hands the strip no clicks and closes the flyout on a press
        // outside it. A press on the slot's own button picks the slot's tool and keeps the flyout:
        // noted while the flyout is still drawn, it opens the flyout again once the toolkit closed it.
        const ImGuiID pressed_key = slot_key ^ 0x5f1f1u;
        const ImVec2 button_min = ImGui::GetItemRectMin(), button_max = ImGui::GetItemRectMax();
        const bool reopen = memory->GetBool(pressed_key, false) && !ImGui::IsPopupOpen("tool-flyout");
        if (reopen) {
          memory->SetBool(pressed_key, false);
          state.ui.active_tool = face;
        }
        if (secondary_clicked_or_long_touched() || (held_long && !ImGui::IsPopupOpen("tool-flyout")) || reopen)
          ImGui::OpenPopup("tool-flyout");
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
        // The flyout stands 6 points right of its slot, level with its top.
        ImGui::SetNextWindowPos(ImVec2(button_max.x + 6, button_min.y));
        if (ImGui::BeginPopup("tool-flyout")) {
          if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && !ImGui::IsWindowHovered() &&
              ImGui::IsMouseHoveringRect(button_min, button_max, false))
            memory->SetBool(pressed_key, true);
          std::optional<uint8_t> chosen;
          tools.flyout(slot, face, chosen, "tool-flyout",
                       ToolFlyoutColours{p.hover_fill, p.text, p.text_secondary, p.text_muted});
          if (chosen && *chosen < kToolCount) {
            state.ui.active_tool = *chosen;
            // Remembered now: the next frame may already have another tool current.
            memory->SetInt(slot_key, *chosen + 1);
            memory->SetBool(pressed_key, false);
            ImGui::CloseCurrentPopup();
          } else if (key_pressed_this_frame(state, Key::Escape)) {
            memory->SetBool(pressed_key, false);
            ImGui::CloseCurrentPopup();  // Escape closes the flyout and picks nothing
          }
          ImGui::EndPopup();
        }
        ImGui::PopStyleVar();
      }
      ImGui::PopID();
    }
    // Under the slots, on a row of its own in either layout.
    if (icon_toggle_button("ellipsis", m.button, false, "Edit Toolbar\u2026").clicked) edit_toolbar = true;
    mark_item(state, "qv-tool-edit-toolbar");
    ImGui::GetWindowDrawList()->AddLine(ImVec2(width - 0.5f, top), ImVec2(width - 0.5f, bottom),
                                        toolkit_colour(p.separator));
  }
  ImGui::End();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);
  edge_scroll_arrows(state, panel, ImRect(0, top, width - 1, bottom), false, m.button + kStripSpacing,
                     {"###toolsPanelUp", "qv-tool-strip-up", "###toolsPanelDown", "qv-tool-strip-down"});
  // After the panel is drawn: the editor it opens is a window of its own.
  if (edit_toolbar) activate_strip_command(state, "edit.toolbar");
  return width;
}

void activate_strip_command(AppState& state, std::string_view id) {
  // A command that cannot run now (quick mask with no document) says so as its shortcut key would.
  if (const MenuState menus = menu_state_of(state); !command_enabled(menus, id)) {
    say_status(state.ui, command_unavailable_phrase(menus, id), true);
    return;
  }
  if (state.hooks.run_chosen_menu_row) return state.hooks.run_chosen_menu_row(state, id, false);
  if (UiCommandOutcome r = run_ui_command(state, id, nlohmann::json::object()); !r)
    show_command_failure(state, std::move(r.error()));
}

namespace {

// A strip button's tooltip: its translated name, two spaces and its key in parentheses.
std::string_view strip_tooltip(std::string_view name, std::string_view key, std::string& out) {
  out.assign(i18n::tr(name)).append("  (").append(key).append(")");
  return out;
}

struct ScreenModeRow {
  std::string_view label, command, widget;
};
constexpr std::array<ScreenModeRow, 3> kScreenModeRows{{
    {"Standard Screen Mode", "view.screenMode.standard", "qv-tool-screen-mode.standard"},
    {"Full Screen Mode With Menu Bar", "view.screenMode.fullScreenWithMenuBar",
     "qv-tool-screen-mode.fullScreenWithMenuBar"},
    {"Full Screen Mode", "view.screenMode.fullScreen", "qv-tool-screen-mode.fullScreen"},
}};

}  // namespace

std::optional<std::string_view> strip_mode_buttons(AppState& state, const ToolStripLayout& layout) {
  std::optional<std::string_view> chosen;
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  const bool quick_mask = slot && slot->document && slot->document->quick_mask.has_value();
  // The tooltip says what a click does: leave the quick mask while it is on, else enter it. Each is
  // translated without its key, which is written after two spaces as on the slots.
  static std::string tip;
  const Response quick = icon_toggle_button(
      "square-dashed", layout.button, quick_mask,
      strip_tooltip(quick_mask ? "Edit in Standard Mode" : "Edit in Quick Mask Mode", "Q", tip));
  mark_item(state, "qv-tool-quick-mask");
  if (quick.clicked) chosen = "select.editInQuickMaskMode";
  // Two columns put the buttons side by side, one column stacks them, each at the slots' left edge.
  if (layout.two_columns)
    ImGui::SameLine(0, 2);
  else
    ImGui::SetCursorScreenPos(ImVec2(quick.rect.x0, ImGui::GetCursorScreenPos().y));
  const Response mode =
      icon_toggle_button("app-window", layout.button, false, strip_tooltip("Change Screen Mode", "F", tip));
  mark_item(state, "qv-tool-screen-mode");
  if (mode.clicked) chosen = "view.screenMode.cycle";
  constexpr const char* kMenu = "screen-mode-menu";
  if (secondary_clicked_or_long_touched()) ImGui::OpenPopup(kMenu);
  ImGui::SetNextWindowSizeConstraints(ImVec2(220, 0), ImVec2(FLT_MAX, FLT_MAX));
  if (ImGui::BeginPopup(kMenu)) {
    // While the menu is open the toolkit gives the button no click and closes the menu on the press:
    // a primary press on the button is seen here, and cycles as the click it is.
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && !ImGui::IsWindowHovered() &&
        ImGui::IsMouseHoveringRect(ImVec2(mode.rect.x0, mode.rect.y0), ImVec2(mode.rect.x1, mode.rect.y1),
                                   false)) {
      chosen = "view.screenMode.cycle";
      ImGui::CloseCurrentPopup();
    }
    mark_widget_rect(state, "qv-tool-screen-mode-menu",
                     CanvasRect{ImGui::GetWindowPos().x, ImGui::GetWindowPos().y,
                                ImGui::GetWindowPos().x + ImGui::GetWindowSize().x,
                                ImGui::GetWindowPos().y + ImGui::GetWindowSize().y});
    const MenuState menus = menu_state_of(state);
    for (const ScreenModeRow& row : kScreenModeRows) {
      const bool checked = menu_check_state(menus, row.command) == CheckState::On;
      if (menu_selectable(std::string(i18n::tr(row.label)).c_str(), checked)) {
        chosen = row.command;
        ImGui::CloseCurrentPopup();
      }
      mark_item(state, row.widget);
    }
    ImGui::EndPopup();
  }
  return chosen;
}

void status_fit_group(AppState& state, RightToLeftRow& row) {
  const ThemePalette& p = theme_palette();
  const std::optional<size_t> active = state.engine.active_document;
  if (active && *active < state.engine.slots.size()) {
    const std::string label(i18n::tr("Fit"));
    // Within the bar, a point clear of each edge: the theme's button is taller than a compact bar.
    const float room = row.bottom - row.top - 2;
    std::array<float, 2> size = button_size(ImGui::CalcTextSize(label.c_str()).x, 0, p.rounded_style);
    size[1] = std::min(size[1], room);
    row.place(size[0], size[1]);
    const Response fit = sized_button(label, 0, p.control_fill, p.text, false, room);
    mark_item(state, "qv-status-fit");
    // The canvas fits the view when it next lays the document out; the document is not touched.
    if (fit.clicked && *active < state.views.size()) state.views[*active].fit_pending = true;
  }
  if (state.engine.jobs.running_jobs.empty()) return;
  row.space(6);
  job_cancel_bar(state, row);
}

std::string job_elapsed_text(double elapsed_ms) {
  double s = elapsed_ms / 1000.0;
  if (!(s > 0)) s = 0;  // negative, or no number
  if (s < 60) return fmt::format("{:.1f} s", s);
  // Beyond any job's life the minutes stop growing rather than overflow.
  s = std::min(s, 6e16);
  const double minutes = std::floor(s / 60);
  const double seconds = std::floor(std::fmod(s, 60.0));
  return fmt::format("{}:{:02}", static_cast<uint64_t>(minutes), static_cast<uint32_t>(seconds));
}

void job_elapsed_label(double elapsed_ms, Rgba8 colour) {
  sized_text(InterfaceFont::Proportional, kElapsedSize, colour, job_elapsed_text(elapsed_ms));
}

void job_cancel_bar(AppState& state, RightToLeftRow& row) {
  const std::optional<engine::JobRecord> job = current_job_snapshot(state);
  if (!job) return;
  const ThemePalette& p = theme_palette();
  const size_t others = state.engine.jobs.running_jobs.size() - 1;
  const std::string id = std::to_string(job->id);
  ImGui::PushID(id.c_str());
  // Right to left: the close button stands at the right end, the label furthest left.
  row.place(18, 18);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const bool clicked = ImGui::InvisibleButton("cancel", ImVec2(18, 18));
  const bool hovered = ImGui::IsItemHovered();
  mark_item(state, "qv-status-job-cancel." + id);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (hovered)
    dl->AddRectFilled(at, ImVec2(at.x + 18, at.y + 18), toolkit_colour(p.hover_fill),
                      corner_radius_byte(p.corner_radius));
  paint_icon("x", at.x + 3.5f, at.y + 3.5f, 11, hovered ? p.text : p.text_secondary);
  if (hovered) ImGui::SetTooltip("%s", std::string(i18n::tr("Cancel (Esc)")).c_str());
  const bool determinate = job->progress > 0;
  const std::string percent = job_percent_text(job->progress);
  row.space(6);
  if (!percent.empty()) {
    row.place(sized_text_width(InterfaceFont::Proportional, 11.5f, percent), 11.5f);
    sized_text(InterfaceFont::Proportional, 11.5f, p.text_secondary, percent);
    row.space(6);
  }
  // The first two themes keep the bar a little shorter, as their menus and bars are denser.
  const float width = p.index < 2 ? 120.0f : 140.0f;
  row.place(width, 6);
  const ImVec2 bar = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(width, 6));
  mark_item(state, "qv-status-job." + id);
  job_progress_bar(RectF{bar.x, bar.y, bar.x + width, bar.y + 6}, determinate, job->progress, p);
  const std::string label = job_bar_label(i18n::tr(job->label.empty() ? job->command : job->label), others);
  row.space(6);
  row.place(sized_text_width(InterfaceFont::Proportional, 12, label), 12);
  sized_text(InterfaceFont::Proportional, 12, p.text_secondary, label);
  mark_item(state, "qv-status-job-label." + id);
  ImGui::PopID();
  // After drawing: cancelling takes the job out of the list the snapshot came from.
  if (clicked) (void)request_job_cancel(state, job->id);
}

}  // namespace qv::ui
