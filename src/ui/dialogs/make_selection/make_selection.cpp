/*
 * Draws the Make Selection window anew each frame from a copy of the stored options, whose
 * presence is what keeps the window open. A frame without an answer writes the edited copy back
 * for the next one. An answer clears the stored options before anything else runs, so the window
 * closes even if the command is then refused. On OK the pen path is committed, the parameters are
 * built from the copy and the command runs.
 */
#include "ui/dialogs/make_selection/make_selection.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/engine.hpp"
#include "i18n/i18n.hpp"
#include "ui/canvas/gestures/pen_tool.hpp"
#include "ui/canvas/view/menus.hpp"
#include "ui/dialogs/close_prompt/prompt_buttons.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/state/app_state.hpp"
#include "ui/state/modal.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

namespace {

constexpr float kMaxFeather = 250, kFeatherSpeed = 0.1f, kFieldWidth = 70, kButtonMinWidth = 70;

// Looks only at the events handed in, and skips releases, so letting go of a key never answers the
// window.
bool pressed(std::span<const KeyEvent> keys, Key key) {
  return std::any_of(keys.begin(), keys.end(), [&](const KeyEvent& k) { return k.pressed && k.key == key; });
}

}  // namespace

void feather_radius_row(float& radius) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(std::string(i18n::tr("Feather Radius:")).c_str());
  ImGui::SameLine();
  ImGui::SetNextItemWidth(kFieldWidth);
  // The field edits a clamped copy, so drawing alone never changes the radius: a stored 400 shows
  // as 250 and stays 400 until the field is edited.
  float value = std::isfinite(radius) ? std::clamp(radius, 0.0f, kMaxFeather) : 0.0f;
  if (ImGui::DragFloat("##qv-feather-radius", &value, kFeatherSpeed, 0.0f, kMaxFeather, "%.1f",
                       ImGuiSliderFlags_AlwaysClamp) &&
      std::isfinite(value))
    radius = std::clamp(value, 0.0f, kMaxFeather);
  note_last_item_rect("qv-feather-radius");
  ImGui::SameLine();
  ImGui::TextUnformatted(std::string(i18n::tr("pixels")).c_str());
}

void make_selection_buttons(std::optional<bool>& result, std::span<const KeyEvent> frame_keys) {
  const ThemePalette& p = theme_palette();
  const Response ok = sized_button(i18n::tr("OK"), kButtonMinWidth, p.primary_fill, p.primary_text, true);
  note_widget_rect("qv-make-selection-ok", ok.rect);
  ImGui::SameLine();
  const Response cancel = secondary_button(i18n::tr("Cancel"), kButtonMinWidth);
  note_widget_rect("qv-make-selection-cancel", cancel.rect);
  // Enter counts only while the focus walk has not taken it; otherwise one press meant for a
  // focused control would also confirm the window.
  if (ok.clicked || (pressed(frame_keys, Key::Enter) && !focus_walk_enter_taken())) result = true;
  if (cancel.clicked || pressed(frame_keys, Key::Escape)) result = false;
}

nlohmann::json make_selection_params(const MakeSelectionOptions& o, bool has_selection) {
  static constexpr const char* kModes[] = {"replace", "add", "subtract", "intersect"};
  // The bound check keeps a mode of 4 or more from reading past the table. With a selection, mode
  // 2 gives "subtract"; without one it gives "replace".
  const char* mode = has_selection && o.mode < 4 ? kModes[o.mode] : "replace";
  return {{"feather", std::isfinite(o.feather) ? nlohmann::json(o.feather) : nlohmann::json()},
          {"antiAlias", o.anti_alias},
          {"mode", mode}};
}

void make_selection_window(AppState& state) {
  std::optional<MakeSelectionOptions>& stored = state.canvas.menus.make_selection;
  if (!stored) return;
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  const bool has_selection = slot && slot->document && slot->document->selection;
  MakeSelectionOptions o = *stored;
  std::optional<bool> result;
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  // The pivot of one half places the window's own middle on the viewport's centre, so it stays
  // centred as its contents resize it.
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x / 2, vp->Pos.y + vp->Size.y / 2), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  // ImGui takes the window's identity from the part after "###" alone, so a translated title does
  // not make it another window.
  const std::string title = std::string(i18n::tr("Make Selection")) + "###qv-make-selection";
  if (ImGui::Begin(title.c_str(), nullptr,
                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                       ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings)) {
    // Tab walks the radius, the check box, the operations and the buttons; Space presses the ringed one.
    focus_walk_begin(window_walk_keys(state.frame_keys, top_modal(state).kind == ModalKind::MakeSelection));
    ImGui::TextUnformatted(std::string(i18n::tr("Rendering")).c_str());
    feather_radius_row(o.feather);
    ImGui::Checkbox(std::string(i18n::tr("Anti-aliased")).append("##qv-make-selection-aa").c_str(),
                    &o.anti_alias);
    note_last_item_rect("qv-make-selection-antialias");
    ImGui::Dummy(ImVec2(0, 6));
    ImGui::TextUnformatted(std::string(i18n::tr("Operation")).c_str());
    static constexpr const char* kLabels[] = {"New Selection", "Add to Selection", "Subtract from Selection",
                                              "Intersect with Selection"};
    // The index is the stored mode, so these labels must keep the order of the names in
    // make_selection_params.
    for (uint8_t i = 0; i < 4; ++i) {
      // Combining needs a selection to combine with.
      ImGui::BeginDisabled(i > 0 && !has_selection);
      // A combining mode stored earlier stays marked, though greyed, when there is no selection.
      if (ImGui::RadioButton(std::string(i18n::tr(kLabels[i])).c_str(), o.mode == i)) o.mode = i;
      ImGui::EndDisabled();
      note_last_item_rect("qv-make-selection-mode." + std::to_string(i));
    }
    ImGui::Dummy(ImVec2(0, 8));
    make_selection_buttons(result, state.frame_keys);
    (void)focus_walk_end();
  }
  // ImGui needs End after every Begin, also when Begin returns false.
  ImGui::End();
  if (!result) {
    *stored = o;
    return;
  }
  stored.reset();
  if (!*result) return;
  (void)commit_pen_path_for_path_command(state);
  nlohmann::json params = make_selection_params(o, has_selection);
  // Read after the commit, which may change which path the commands act on.
  params["name"] = acting_path_name(state);
  UiCommandOutcome r = run_ui_command(state, "path.toSelection", std::move(params));
  if (!r) show_command_failure(state, std::move(r.error()));
}

}  // namespace qv::ui
