#include "ui/dialogs/option_windows/option_windows.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <nlohmann/json.hpp>
#include <vector>

#include "i18n/i18n.hpp"
#include "ui/dialogs/close_prompt/prompt_buttons.hpp"
#include "ui/dialogs/views.hpp"
#include "ui/menus/window_rows.hpp"
#include "ui/state/modal.hpp"
#include "ui/toolkit/choice_combo.hpp"
#include "ui/toolkit/dialog_fields.hpp"
#include "ui/toolkit/fonts.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

using nlohmann::json;

namespace {

std::string name_of(const json& fields) {
  const auto it = fields.find("name");
  return it != fields.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A number the field holds, 0 when it holds none.
float number_of(const json& fields, const char* key) {
  const auto it = fields.find(key);
  return it != fields.end() && it->is_number() ? it->get<float>() : 0.0f;
}

json stored_number(float v) { return std::isfinite(v) ? json(v) : json(nullptr); }

// A flag's box, marked for the inspection: the dialogs' own box, which starts from the field, writes it
// only when the user changes it and shows its label in the interface language.
void field_checkbox(AppState& state, json& fields, const char* key, std::string_view label) {
  dialog_field_checkbox(fields, key, label);
  static std::string id;
  mark_widget(state, id.assign("optionWindow.").append(key));
}

void name_row(AppState& state, json& fields, Rgba8 caption) {
  ImGui::AlignTextToFramePadding();
  sized_text(InterfaceFont::Proportional, 12, caption, i18n::tr("Name:"));
  ImGui::SameLine();
  const std::string name = name_of(fields);
  std::array<char, 256> buffer{};
  std::copy_n(name.begin(), std::min(name.size(), buffer.size() - 1), buffer.begin());
  ImGui::SetNextItemWidth(180);
  // The window opens with the caret in its name: the name is what the user came to type.
  if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
  end_text_edit_changed_elsewhere("##optionWindow.name", buffer.data());
  {
    const CaretHeldInWindow held("##optionWindow.name");
    if (ImGui::InputText("##optionWindow.name", buffer.data(), buffer.size())) fields["name"] = std::string(buffer.data());
  }
  mark_widget(state, "optionWindow.name");
}

// A caption, a slider and a 60-point field over one range, both bound to `key`.
void number_row(json& fields, const char* key, std::string_view caption, float lo, float hi, Rgba8 colour) {
  ImGui::PushID(key);
  ImGui::AlignTextToFramePadding();
  sized_text(InterfaceFont::Proportional, 12, colour, i18n::tr(caption));
  ImGui::SameLine();
  float v = number_of(fields, key);
  ImGui::SetNextItemWidth(140);
  bool changed = ImGui::SliderFloat("##slider", &v, lo, hi, "");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(60);
  changed |= ImGui::InputFloat("##value", &v, 0, 0, "%.2f");
  if (changed) fields[key] = stored_number(std::clamp(v, lo, hi));
  ImGui::PopID();
}

constexpr std::pair<const char*, std::string_view> kShowItems[] = {
    {"layer_edges", "Layer Edges"}, {"selection_edges", "Selection Edges"}, {"target_path", "Target Path"},
    {"notes", "Notes"},             {"pixel_grid", "Pixel Grid"},           {"slices", "Slices"},
    {"count", "Count"},             {"smart_guides", "Smart Guides"},       {"brush_preview", "Brush Preview"},
    {"mesh", "Mesh"},               {"edit_pins", "Edit Pins"},             {"canvas_guides", "Canvas Guides"},
    {"artboard_guides", "Artboard Guides"}};

}  // namespace

OptionWindowAnswer option_window_body(AppState& state, std::string_view kind, json& fields,
                                      std::span<const std::string> workspaces) {
  const ThemePalette& pal = theme_palette();
  sized_text(InterfaceFont::SemiBold, 13, pal.text, i18n::tr(option_window_title(kind)));
  ImGui::Separator();
  ImGui::Dummy(ImVec2(0, 6));
  if (kind == "newWorkspace") {
    name_row(state, fields, pal.text_secondary);
    sized_text(InterfaceFont::Proportional, 11, pal.text_secondary, i18n::tr("Capture"));
    sized_text(InterfaceFont::Proportional, 10.5f, pal.text_faint,
               i18n::tr("Panel locations are saved in the workspace. Keyboard shortcuts, menus and toolbar are optional."));
    field_checkbox(state, fields, "keyboardShortcuts", "Keyboard Shortcuts");
    field_checkbox(state, fields, "menus", "Menus");
    field_checkbox(state, fields, "toolbar", "Toolbar");
  } else if (kind == "deleteWorkspace") {
    // With no saved workspace there is nothing to choose; the buttons stay.
    if (!workspaces.empty()) {
      std::vector<TextChoice> choices;
      for (const std::string& w : workspaces) choices.emplace_back(w, w);
      std::string name = name_of(fields);
      if (choice_combo_str("ws-delete", name, choices, 180)) fields["name"] = name;
      mark_widget(state, "optionWindow.name");
    }
  } else if (kind == "customPar") {
    name_row(state, fields, pal.text_secondary);
    number_row(fields, "ratio", "Factor:", 0.1f, 10.0f, pal.text_secondary);
  } else if (kind == "preview32") {
    static constexpr std::array<StaticChoice, 2> kMethods{
        {{"exposureGamma", "Exposure and Gamma"}, {"highlightCompression", "Highlight Compression"}}};
    const auto it = fields.find("method");
    const std::string stored = it != fields.end() && it->is_string() ? it->get<std::string>() : "exposureGamma";
    std::string_view method = stored;
    if (choice_combo_static("p32-method", method, kMethods, 180)) fields["method"] = std::string(method);
    // The values stay in the fields (and go with the command) while the other method is chosen.
    ImGui::BeginDisabled(method != "exposureGamma");
    number_row(fields, "exposure", "Exposure:", -20.0f, 20.0f, pal.text_secondary);
    number_row(fields, "gamma", "Gamma:", 0.1f, 9.99f, pal.text_secondary);
    ImGui::EndDisabled();
  } else {
    for (const auto& [key, label] : kShowItems) field_checkbox(state, fields, key, label);
  }
  ImGui::Dummy(ImVec2(0, 8));
  // Right-aligned: Cancel, then the confirming button at the right edge.
  const std::string_view confirm = i18n::tr(kind == "deleteWorkspace" ? "Delete" : "OK");
  const std::string_view cancel = i18n::tr("Cancel");
  const ImGuiStyle& style = ImGui::GetStyle();
  const auto button_width = [&](std::string_view text) {
    return std::max(70.0f, ImGui::CalcTextSize(text.data(), text.data() + text.size()).x + 2 * style.FramePadding.x);
  };
  const float row = button_width(cancel) + 10 + button_width(confirm);
  const float right = ImGui::GetWindowContentRegionMax().x;
  ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - row));
  OptionWindowAnswer answer = OptionWindowAnswer::Open;
  if (secondary_button(cancel, 70).clicked) answer = OptionWindowAnswer::Cancelled;
  mark_widget(state, "optionWindow.cancel");
  ImGui::SameLine(0, 10);
  if (sized_button(confirm, 70, pal.accent, pal.primary_text, true).clicked) answer = OptionWindowAnswer::Ok;
  mark_widget(state, "optionWindow.ok");
  // Return is OK, also from the name or a number field (which took its value as it was drawn above);
  // not a Return an open drop-down list takes, nor one in the frame the window appears in.
  if (answer == OptionWindowAnswer::Open && top_modal(state).kind == ModalKind::OptionWindow &&
      !ImGui::IsWindowAppearing() && !text_field_has_focus() &&
      !toolkit_popup_open() && !focus_walk_enter_taken() && key_pressed_this_frame(state, Key::Enter))
    answer = OptionWindowAnswer::Ok;
  return answer;
}

void draw_option_windows(AppState& state, bool escape) {
  if (!state.ui.option_window) {
    forget_widget_rects(state, "optionWindow");
    return;
  }
  // The body edits the record's own fields; the names and the title are kept from frame to frame, so a
  // steady frame allocates nothing.
  static thread_local std::string kind, title;
  static thread_local std::vector<std::string> workspaces;
  kind.assign(state.ui.option_window->kind);
  size_t count = 0;
  for (const auto& entry : state.engine.preferences.workspaces) {
    if (workspaces.size() <= count) workspaces.emplace_back();
    workspaces[count++].assign(entry.first);
  }
  workspaces.resize(count);
  const ImVec2 screen = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos(ImVec2(screen.x * 0.5f, screen.y * 0.4f), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  bool open = true;
  OptionWindowAnswer answer = OptionWindowAnswer::Open;
  title.assign(i18n::tr(option_window_title(kind))).append("###optionWindow");
  constexpr ImGuiWindowFlags kFlags =
      ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;
  if (ImGui::Begin(title.c_str(), &open, kFlags)) {
    // Tab walks the window's controls and Space presses the ringed one, while it holds the keys.
    focus_walk_begin(window_walk_keys(state.frame_keys, top_modal(state).kind == ModalKind::OptionWindow));
    answer = option_window_body(state, kind, state.ui.option_window->fields, workspaces);
    (void)focus_walk_end();
    const ImVec2 at = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    mark_widget_rect(state, "optionWindow", CanvasRect{at.x, at.y, at.x + size.x, at.y + size.y});
  }
  ImGui::End();
  // Escape is the window's Cancel, also from its name field (whose text goes with the window).
  if (!open || (answer == OptionWindowAnswer::Open && escape)) answer = OptionWindowAnswer::Cancelled;
  switch (answer) {
    case OptionWindowAnswer::Open:
      return;
    case OptionWindowAnswer::Cancelled: state.ui.option_window.reset(); return;
    case OptionWindowAnswer::Ok: break;
  }
  // Copies: the command run below may open another option window in the record's place.
  const std::string kind_run = kind;
  const json fields = state.ui.option_window->fields;
  auto command = option_window_command(kind_run, fields);
  if (!command) return;  // nothing to run: the window stays as it was
  auto done = state.hooks.activate_menu(state, command->first, std::move(command->second));
  if (!done) {
    state.ui.status_message = std::move(done.error());
    state.ui.status_error = true;
    return;
  }
  // A refusal the line still shows is answered by this success.
  if (state.ui.status_error) {
    state.ui.status_message.clear();
    state.ui.status_error = false;
  }
  // The command may have opened another option window; only this one closes.
  if (state.ui.option_window && state.ui.option_window->kind == kind_run &&
      state.ui.option_window->fields == fields)
    state.ui.option_window.reset();
}

}  // namespace qv::ui
