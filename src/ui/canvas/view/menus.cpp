/*
 * Draws the canvas's three pop-ups from optional records in `state.canvas.menus`: a record that is
 * set keeps its window on screen, and resetting it closes the window. An opener that sets its
 * record resets the other two. `draw_canvas_menus` then runs each frame: every draw function tests
 * its closing keys, places its window, gathers a choice while the rows are drawn, and acts on it
 * only after the window has ended. Path rows are judged by `path_menu_row` and turned into an
 * engine command by `path_menu_command`. Layer picks and path commands both leave through
 * `state.hooks.run_ui`.
 */
#include "ui/canvas/view/menus.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "i18n/i18n.hpp"
#include "i18n/phrase.hpp"
#include "ui/canvas/gestures/path_list.hpp"
#include "ui/canvas/gestures/pen_tool.hpp"
#include "ui/canvas/gestures/tools.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/focus_walk.hpp"
#include "ui/toolkit/json_fields.hpp"
#include "ui/toolkit/popups.hpp"
#include "ui/toolkit/widgets.hpp"
#include "ui/toolkit/menu_walk.hpp"

namespace qv::ui {

// Runs the command and waits for its answer, then checks the answer's shape step by step. A
// failure, an answer that started a job, or JSON without a "layers" array all give an empty list,
// which the caller reads as no layer there.
std::vector<LayerPickEntry> layer_pick_list(engine::Engine& engine, double x, double y) {
  std::vector<LayerPickEntry> out;
  // NaN and infinite coordinates stop here, before any command is run.
  if (!std::isfinite(x) || !std::isfinite(y)) return out;
  const engine::CommandResult r =
      engine::execute_command_and_wait(engine, "layer.pickAt", {{"x", x}, {"y", y}, {"list", true}});
  if (!r || engine::started_job(r)) return out;
  const nlohmann::json& v = engine::result_value(r);
  const auto layers = v.is_object() ? v.find("layers") : v.end();
  if (!v.is_object() || layers == v.end() || !layers->is_array()) return out;
  for (auto& [layer, name] : layer_name_entries(*layers)) out.push_back({layer, std::move(name)});
  return out;
}

bool open_layer_pick_menu(AppState& state, std::array<float, 2> anchor, double x, double y) {
  CanvasMenus& m = state.canvas.menus;
  std::vector<LayerPickEntry> entries = layer_pick_list(state.engine, x, y);
  // The size measured for the previous list would misplace a list of another length, so the first
  // frame falls back to the estimate.
  m.layer_pick_size.reset();
  // With nothing under the point only this menu closes; an open path menu or brush popup stays as
  // it is.
  if (entries.empty()) {
    m.layer_pick.reset();
    return false;
  }
  m.layer_pick = LayerPickMenu{std::move(entries), anchor};
  m.path_menu_at.reset();  // one canvas pop-up at a time
  m.brush_popup_at.reset();
  return true;
}

void pick_layer_from_menu(AppState& state, uint64_t layer) {
  // The id was passed by value, so dropping the entries it came from is harmless here.
  state.canvas.menus.layer_pick.reset();
  (void)state.hooks.run_ui(state, "layer.select", {{"layer", layer}, {"mode", "replace"}});
}

// Works on each axis alone. On a screen from 0 to 1920, a pop-up 200 wide anchored at 1900 moves
// to 1720. One 2000 wide would get -80, and the outer max lifts that to 0, so the top-left corner
// wins when the pop-up is larger than the screen.
std::array<float, 2> popup_origin(std::array<float, 2> anchor, std::array<float, 2> size,
                                  std::array<float, 2> lo, std::array<float, 2> hi) {
  std::array<float, 2> at{};
  for (size_t k = 0; k < 2; ++k) at[k] = std::max(std::min(anchor[k], hi[k] - size[k]), lo[k]);
  return at;
}

// Five entries give 200 by 132. It only has to serve until the window has been drawn once and
// measured.
std::array<float, 2> layer_pick_menu_estimate(size_t entries) {
  return {200.0f, 24.0f * static_cast<float>(entries) + 12.0f};
}

// With a margin of 4, a name 200 wide gives 8 + 200 + 8 = 216, while one 100 wide gives 116 and is
// raised to 140.
float layer_pick_list_width(float widest_name, float button_margin) {
  const float w = 2 * button_margin + widest_name + 8;
  // Clamping lets NaN through, hence the test first; an infinite width also becomes 140, not 360.
  return std::isfinite(w) ? std::clamp(w, 140.0f, 360.0f) : 140.0f;
}

// On a screen 1080 high, 10 entries take 220 and 60 entries, needing 1320, are held to 1056; the
// child window scrolls the rest. An available height that is not finite counts as the smallest
// limit, 48.
float layer_pick_list_height(size_t entries, float available) {
  const float limit = std::isfinite(available) ? std::max(available - 24, 48.0f) : 48.0f;
  return std::min(22.0f * static_cast<float>(entries), limit);
}

namespace {

// The flags are `needs_layer`, then `separator_before`. The keys must match the branches of
// `path_menu_command_id`, where a key without a branch of its own ends up as the delete command.
constexpr PathMenuEntry kPathMenu[] = {
    {"Make Selection...", "select", false, false}, {"Fill Path...", "fill", true, false},
    {"Stroke Path...", "stroke", true, false},     {"Create Vector Mask", "mask", true, true},
    {"Delete Path", "delete", false, false},
};

// Tests that an active layer id is present, not its value, so an id of 0 would count as a layer.
bool has_active_layer(const AppState& state) {
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  return slot && slot->document && slot->active_layer_id;
}

// True when this frame's press landed outside `min`..`max` (a known pointer only).
bool pressed_outside(const ImVec2& min, const ImVec2& max) {
  const ImGuiIO& io = ImGui::GetIO();
  // Without a known position the comparison below would call any press an outside one and close
  // the pop-up.
  if (!ImGui::IsMousePosValid()) return false;
  bool pressed = false;
  // Left, right and middle buttons alike count as a press.
  for (int b = 0; b < 3; ++b) pressed = pressed || io.MouseClicked[b];
  const ImVec2 p = io.MousePos;
  // The right and bottom edges belong to the outside, so a press exactly on `max` closes.
  return pressed && !(p.x >= min.x && p.x < max.x && p.y >= min.y && p.y < max.y);
}

// The windows fit themselves to their rows and keep no position between runs. They take neither
// focus nor keyboard navigation, so Escape is read separately by each draw function. No decoration
// also means no scroll bar, which is why the long layer list sits in a child window.
constexpr ImGuiWindowFlags kPopupFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                         ImGuiWindowFlags_NoSavedSettings |
                                         ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;

void draw_layer_pick_menu(AppState& state) {
  CanvasMenus& m = state.canvas.menus;
  if (!m.layer_pick) return;
  if (toolkit_key_pressed(ToolkitKey::Escape)) {
    m.layer_pick.reset();
    return;
  }
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  // Kept apart from the id because the 0 used when there is no active layer could otherwise mark a
  // row as the active one.
  const bool has_active = slot && slot->active_layer_id;
  const doc::LayerId active = has_active ? *slot->active_layer_id : 0;
  const ImGuiViewport* screen = ImGui::GetMainViewport();
  // The position must be set before the window begins, when this frame's size is not yet known, so
  // the size measured last frame is used.
  const std::array<float, 2> size =
      m.layer_pick_size.value_or(layer_pick_menu_estimate(m.layer_pick->entries.size()));
  const auto at = popup_origin(m.layer_pick->anchor, size, {screen->Pos.x, screen->Pos.y},
                               {screen->Pos.x + screen->Size.x, screen->Pos.y + screen->Size.y});
  ImGui::SetNextWindowPos(ImVec2(at[0], at[1]));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImGui::GetStyleColorVec4(ImGuiCol_PopupBg));
  std::optional<uint64_t> picked;
  // Both stay zero when the window's body is skipped; any press then counts as outside and closes
  // the menu.
  ImVec2 min, max;
  if (ImGui::Begin("##qv-layer-pick", nullptr, kPopupFlags | ImGuiWindowFlags_Tooltip)) {
    mark_own_popup();  // a press made on it as it appears waits until it is shown
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());  // over every panel, and their clicks
    const ImGuiStyle& style = ImGui::GetStyle();
    float widest = 0;
    // All names are measured, including rows scrolled out of view, so the width does not change
    // while scrolling.
    for (const LayerPickEntry& e : m.layer_pick->entries)
      widest = std::max(widest, ImGui::CalcTextSize(e.name.c_str()).x);
    const float width = layer_pick_list_width(widest, style.FramePadding.x);
    const float height = layer_pick_list_height(m.layer_pick->entries.size(), screen->Size.y);
    // Without vertical gaps the 22-point rows add up to exactly the height computed above; with
    // them a short list would overflow and scroll.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(style.ItemSpacing.x, 0));
    if (ImGui::BeginChild("rows", ImVec2(width, height), false)) {
      for (size_t i = 0; i < m.layer_pick->entries.size(); ++i) {
        const LayerPickEntry& e = m.layer_pick->entries[i];
        // Layers may share a name, and the row's index keeps their widget ids distinct.
        ImGui::PushID(static_cast<int>(i));
        if (menu_selectable(e.name.empty() ? " " : e.name.c_str(), has_active && active == e.layer, 0, width, 22))
          picked = e.layer;
        note_last_item_rect("qv-layer-pick." + std::to_string(i));
        ImGui::PopID();
      }
    }
    // Dear ImGui wants the child ended even when its begin call returned false; the same holds for
    // the window below.
    ImGui::EndChild();
    ImGui::PopStyleVar();
    min = ImGui::GetWindowPos();
    max = ImVec2(min.x + ImGui::GetWindowSize().x, min.y + ImGui::GetWindowSize().y);
    // Read by the next frame's placement, which corrects the estimate.
    m.layer_pick_size = std::array<float, 2>{ImGui::GetWindowSize().x, ImGui::GetWindowSize().y};
  }
  ImGui::End();
  ImGui::PopStyleColor();
  // Done after the loop and the window's end, since picking destroys the entries the loop walks
  // over.
  if (picked) return pick_layer_from_menu(state, *picked);
  if (pressed_outside(min, max)) m.layer_pick.reset();
}

void draw_path_menu(AppState& state) {
  CanvasMenus& m = state.canvas.menus;
  if (!m.path_menu_at) return;
  if (toolkit_key_pressed(ToolkitKey::Escape)) {
    m.path_menu_at.reset();
    return;
  }
  ImGui::SetNextWindowPos(ImVec2((*m.path_menu_at)[0], (*m.path_menu_at)[1]));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImGui::GetStyleColorVec4(ImGuiCol_PopupBg));
  // Views a key in the static table, so it stays valid after the menu's record is reset.
  std::optional<std::string_view> chosen;
  ImVec2 min, max;
  if (ImGui::Begin("##qv-path-menu", nullptr, kPopupFlags | ImGuiWindowFlags_Tooltip)) {
    mark_own_popup();  // a press made on it as it appears waits until it is shown
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());  // over every panel, and their clicks
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
    for (const PathMenuEntry& e : path_menu_entries()) {
      if (e.separator_before) ImGui::Separator();
      // Judged anew each frame, so a row greys or revives while the menu is open.
      const PathMenuRow row = path_menu_row(state, e);
      if (menu_row_button(e.label, row.enabled, row.why)) chosen = e.key;
      note_last_item_rect("qv-path-menu." + std::string(e.key));
    }
    ImGui::PopStyleVar();
    min = ImGui::GetWindowPos();
    max = ImVec2(min.x + ImGui::GetWindowSize().x, min.y + ImGui::GetWindowSize().y);
  }
  ImGui::End();
  ImGui::PopStyleColor();
  if (chosen) {
    // Closed before anything runs, so the menu is gone whether the command succeeds or fails.
    m.path_menu_at.reset();
    // "Make Selection..." opens its window, with the options as they start (again when it is open).
    if (*chosen == "select") {
      m.make_selection = MakeSelectionOptions{};
      return;
    }
    (void)commit_pen_path_for_path_command(state);  // the pen path in progress is the path acted on
    // Built after the commit, so the path name is looked up in the state the commit left behind.
    auto [id, params] = path_menu_command(state, *chosen);
    CommandAnswer answer = state.hooks.run_ui(state, id, std::move(params));
    // A failure is shown, flagged as an error; a prompt the user called off says nothing.
    if (!answer) show_command_failure(state, std::move(answer.error()));
    return;
  }
  if (pressed_outside(min, max)) m.path_menu_at.reset();
}

void draw_brush_popup(AppState& state) {
  CanvasMenus& m = state.canvas.menus;
  if (!m.brush_popup_at) return;
  // Without the picker (an interface built without its panels) there is nothing to show.
  if (!state.hooks.brush_picker || !is_brush_like_tool(current_tool(state)) ||
      key_pressed_this_frame(state, Key::Escape) || key_pressed_this_frame(state, Key::Enter)) {
    m.brush_popup_at.reset();
    return;
  }
  const ImGuiViewport* screen = ImGui::GetMainViewport();
  // The first opening uses the 324 by 480 estimate; later frames use the measured size.
  const auto at = popup_origin(*m.brush_popup_at, m.brush_popup_size.value_or(kBrushPopupEstimate),
                               {screen->Pos.x, screen->Pos.y},
                               {screen->Pos.x + screen->Size.x, screen->Pos.y + screen->Size.y});
  ImGui::SetNextWindowPos(ImVec2(at[0], at[1]));
  // The width is fixed, while a height of 0 lets Dear ImGui fit it to the picker's contents.
  ImGui::SetNextWindowSize(ImVec2(kBrushPopupEstimate[0], 0));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImGui::GetStyleColorVec4(ImGuiCol_PopupBg));
  ImVec2 min, max;
  // Its controls take the keyboard's walk (Tab rings them, the arrows step the ringed slider), though the
  // window takes no focus as it appears: the canvas keeps the keys until a Tab.
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                                      ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNavFocus;
  std::optional<BrushPickerAction> action;
  if (ImGui::Begin("##qv-brush-popup", nullptr, kFlags)) {
    mark_own_popup();  // a press made on it as it appears waits until it is shown
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());  // over every panel, and their clicks
    // The compact brush picker, which applies its own edits through the brush controls' one path.
    focus_walk_begin(FocusWalkKeys{state.popup_tab_steps, false});
    action = state.hooks.brush_picker(state);
    (void)focus_walk_end();
    min = ImGui::GetWindowPos();
    max = ImVec2(min.x + ImGui::GetWindowSize().x, min.y + ImGui::GetWindowSize().y);
    m.brush_popup_size = std::array<float, 2>{ImGui::GetWindowSize().x, ImGui::GetWindowSize().y};
  }
  ImGui::End();
  ImGui::PopStyleColor();
  if (action) {
    // Opening the Brush Settings window or the Open dialog takes the popup away; picking a preset or
    // saving one leaves it open.
    const bool closes = action->kind == BrushPickerAction::Kind::OpenBrushSettings ||
                        action->kind == BrushPickerAction::Kind::ImportBrushes;
    // The popup closes for the two closing kinds even when no handler is installed.
    if (state.hooks.brush_preset_actions) state.hooks.brush_preset_actions(state, *action);
    if (closes) m.brush_popup_at.reset();
    return;
  }
  // The press that opened it is a secondary one inside it; any later press outside closes it.
  if (pressed_outside(min, max)) m.brush_popup_at.reset();
}

}  // namespace

std::span<const PathMenuEntry> path_menu_entries() {
  return kPathMenu;
}

void path_context_menu(AppState& state, std::array<float, 2> at) {
  state.canvas.menus.path_menu_at = at;
  state.canvas.menus.layer_pick.reset();
  state.canvas.menus.brush_popup_at.reset();
}

// Unlike the layer list, the last measured size is kept, so reopening places the popup by it at
// once.
void open_brush_popup(AppState& state, std::array<float, 2> at) {
  CanvasMenus& m = state.canvas.menus;
  m.brush_popup_at = at;
  m.layer_pick.reset();
  m.path_menu_at.reset();
}

// The first failing test decides the reason: a mask row with neither a path nor a layer reports
// the missing path. Reasons are functions, so their text is made only when asked for.
PathMenuRow path_menu_row(const AppState& state, const PathMenuEntry& e) {
  const std::string_view command = path_menu_command_id(e.key);
  // The menu bar's rules first (a locked layer, a transform on the canvas, the engine's own), so the row
  // is greyed when the Paths rows of the menu bar are and says the same; then what only this menu asks.
  if (state.hooks.command_row) {
    if (auto [enabled, why] = state.hooks.command_row(state, command); !enabled) return {false, std::move(why)};
  } else if (!engine::find_command_spec(*state.engine.catalogue, command)) {
    // The captured id views a string literal, so the function may outlive this call.
    return {false, [command] { return needs_command_text(command); }};
  } else if (engine::Availability refused = engine::command_unavailable_reason(state.engine, command)) {
    return {false, [text = i18n::message_phrase(*refused)] { return i18n::shown(text); }};
  }
  if (!has_acting_path(state)) return {false, [] { return std::string(i18n::tr(kNoPathReason)); }};
  if (e.needs_layer && !has_active_layer(state)) return {false, [] { return std::string(i18n::tr(kNoLayerReason)); }};
  return {true, {}};
}

std::string_view path_menu_command_id(std::string_view key) {
  if (key == "select") return "path.toSelection";
  if (key == "fill") return "path.fill";
  if (key == "stroke") return "path.stroke";
  if (key == "mask") return "layer.vectorMask.fromPath";
  // Any key not matched above, "delete" included, lands here, so a new entry needs its own branch
  // first.
  return "path.delete";
}

// The list is scanned only to learn whether a layer path exists now, which `acting_path_key` needs
// to settle the panel's choice. Without a document the answer is simply no.
std::string acting_path_name(const AppState& state) {
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  bool layer_path = false;
  if (slot && slot->document)
    for (const PathListEntry& e : path_list_entries(*slot->document, slot->active_layer_id))
      layer_path = layer_path || e.kind == PathKind::LayerPath;
  return path_command_name(acting_path_key(state.selected_path, layer_path));
}

bool has_acting_path(const AppState& state) {
  // Two points in progress are enough, whatever the document's list holds; a single point falls
  // through to the list.
  if (state.canvas.tools.pen.path && state.canvas.tools.pen.path->size() >= 2) return true;
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->document) return false;
  const std::string name = acting_path_name(state);
  const std::vector<PathListEntry> entries = path_list_entries(*slot->document, slot->active_layer_id);
  // Both sides are compared as command names, the form in which the commands receive the path.
  return std::any_of(entries.begin(), entries.end(),
                     [&](const PathListEntry& e) { return path_command_name(path_entry_key(e)) == name; });
}

// Only "fill" and "stroke" add a parameter to the name.
std::pair<std::string_view, nlohmann::json> path_menu_command(const AppState& state, std::string_view key) {
  const std::string_view id = path_menu_command_id(key);
  nlohmann::json params{{"name", acting_path_name(state)}};
  if (key == "fill") {
    const auto& c = state.engine.foreground_color;
    const auto byte = [](float v) {
      // NaN is replaced first because clamping would pass it on to the rounding. 0.5 becomes 127.5
      // and rounds to 128, so the colour (1, 0.5, 0) is written as "#ff8000".
      return static_cast<unsigned>(std::lround(std::clamp(std::isnan(v) ? 0.0f : v, 0.0f, 1.0f) * 255));
    };
    // Exactly the hash, six digits and the terminator; the clamp to 255 keeps each channel at two
    // digits.
    char hex[8];
    std::snprintf(hex, sizeof hex, "#%02x%02x%02x", byte(c[0]), byte(c[1]), byte(c[2]));
    params["color"] = hex;
  } else if (key == "stroke") {
    params["tool"] = "brush";
  }
  return {id, std::move(params)};
}

void draw_canvas_menus(AppState& state) {
  draw_layer_pick_menu(state);
  draw_path_menu(state);
  draw_brush_popup(state);
}

}  // namespace qv::ui
