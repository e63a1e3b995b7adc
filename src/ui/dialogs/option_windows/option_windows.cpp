#include "ui/dialogs/option_windows/option_windows.hpp"

#include <imgui.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <vector>

#include "i18n/i18n.hpp"
#include "ui/dialogs/form.hpp"
#include "ui/dialogs/views.hpp"
#include "ui/menus/window_rows.hpp"
#include "ui/toolkit/choice_combo.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

using nlohmann::json;

namespace {

std::string name_of(const json& fields) {
  const auto it = fields.find("name");
  return it != fields.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

OptionWindowAnswer option_window_body(AppState& state, std::string_view kind, json& fields,
                                      std::span<const std::string> workspaces) {
  const ThemePalette& pal = theme_palette();
  if (kind == "newWorkspace") {
    caption_label("Name");
    std::string name = name_of(fields);
    ImGui::SetNextItemWidth(260);
    std::array<char, 256> buffer{};
    std::copy_n(name.begin(), std::min(name.size(), buffer.size() - 1), buffer.begin());
    if (ImGui::InputText("##optionWindow.name", buffer.data(), buffer.size())) fields["name"] = std::string(buffer.data());
    mark_widget(state, "optionWindow.name");
  } else if (kind == "deleteWorkspace") {
    if (workspaces.empty()) {
      sized_text(InterfaceFont::Proportional, 12, pal.text_secondary, i18n::tr("There are no saved workspaces."));
    } else {
      std::vector<TextChoice> choices;
      for (const std::string& w : workspaces) choices.emplace_back(w, w);
      std::string name = name_of(fields);
      if (choice_combo_str("optionWindow.name", name, choices, 260)) fields["name"] = name;
      mark_widget(state, "optionWindow.name");
    }
  } else {
    form_grid(fields);
  }
  ImGui::Spacing();
  OptionWindowAnswer answer = OptionWindowAnswer::Open;
  if (sized_button(i18n::tr("OK"), 84, pal.primary_fill, pal.primary_text, true).clicked) answer = OptionWindowAnswer::Ok;
  mark_widget(state, "optionWindow.ok");
  ImGui::SameLine(0, 10);
  if (secondary_button("Cancel", 84).clicked) answer = OptionWindowAnswer::Cancelled;
  mark_widget(state, "optionWindow.cancel");
  return answer;
}

void draw_option_windows(AppState& state) {
  if (!state.ui.option_window) {
    forget_widget_rects(state, "optionWindow");
    return;
  }
  // Copies: the command run below may open another option window in the record's place.
  const std::string kind = state.ui.option_window->kind;
  json fields = state.ui.option_window->fields;
  std::vector<std::string> workspaces;
  for (const auto& entry : state.engine.preferences.workspaces) workspaces.push_back(entry.first);
  const ImVec2 screen = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos(ImVec2(screen.x * 0.5f, screen.y * 0.4f), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  bool open = true;
  OptionWindowAnswer answer = OptionWindowAnswer::Open;
  const std::string title = std::string(i18n::tr(option_window_title(kind))) + "###optionWindow";
  constexpr ImGuiWindowFlags kFlags =
      ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;
  if (ImGui::Begin(title.c_str(), &open, kFlags)) {
    answer = option_window_body(state, kind, fields, workspaces);
    const ImVec2 at = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    state.widget_rects["optionWindow"] = CanvasRect{at.x, at.y, at.x + size.x, at.y + size.y};
  }
  ImGui::End();
  if (!open) answer = OptionWindowAnswer::Cancelled;
  switch (answer) {
    case OptionWindowAnswer::Open: state.ui.option_window->fields = std::move(fields); return;
    case OptionWindowAnswer::Cancelled: state.ui.option_window.reset(); return;
    case OptionWindowAnswer::Ok: break;
  }
  auto command = option_window_command(kind, fields);
  if (!command) return;  // nothing to run: the window stays as it was
  state.ui.option_window->fields = fields;
  auto done = state.hooks.activate_menu(state, command->first, std::move(command->second));
  if (!done) {
    state.ui.status_message = std::move(done.error());
    state.ui.status_error = true;
    return;
  }
  // The command may have opened another option window; only this one closes.
  if (state.ui.option_window && state.ui.option_window->kind == kind && state.ui.option_window->fields == fields)
    state.ui.option_window.reset();
}

}  // namespace qv::ui
