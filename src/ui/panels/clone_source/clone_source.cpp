#include "ui/panels/clone_source/clone_source.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "engine/catalogue.hpp"
#include "engine/engine.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

namespace {

constexpr float kButton = 22;
constexpr std::string_view kSet = "cloneSource.set";
constexpr std::string_view kReset = "cloneSource.resetTransform";

bool registered(const AppState& state, std::string_view id) {
  return engine::find_command_spec(state.engine, id) != nullptr;
}

// An option-row icon button that needs `command`; clicked only while the command is registered.
bool command_button(const AppState& state, std::string_view icon, bool selected, std::string_view tooltip,
                    std::string_view command, std::string_view salt) {
  const bool known = registered(state, command);
  ImGui::BeginDisabled(!known);
  ImGui::PushID(salt.data(), salt.data() + salt.size());
  const Response r = icon_toggle_button(icon, kButton, selected, tooltip);
  ImGui::PopID();
  ImGui::EndDisabled();
  if (!known) needs_command_tooltip(command);
  note_widget_rect(salt, r.rect);
  return r.clicked && known;
}

void report_failure(AppState& state, const UiCommandOutcome& out) {
  if (!out) show_command_failure(state, out.error());
}

}  // namespace

void clone_flip_reset_row(bool flip_h, std::optional<nlohmann::json>& update, AppState& state) {
  if (command_button(state, "arrow-left-right", flip_h, "Flip Horizontal", kSet, "qv-clone-flip-h"))
    update = nlohmann::json{{"flipH", !flip_h}};
  ImGui::SameLine();
  if (command_button(state, "rotate-cw", false, "Reset Transform", kReset, "qv-clone-reset"))
    report_failure(state, run_ui_command(state, kReset, nlohmann::json::object()));
}

void clone_flip_vertical_row(bool flip_v, std::optional<nlohmann::json>& update, AppState& state) {
  if (command_button(state, "scaling", flip_v, "Flip Vertical", kSet, "qv-clone-flip-v"))
    update = nlohmann::json{{"flipV", !flip_v}};
}

void clone_source_panel(AppState& state) {
  const auto& sources = state.engine.clone_sources;
  // An index past the slots means the last one.
  const engine::CloneSourceSlot& slot = sources[std::min<size_t>(state.engine.active_clone_source, sources.size() - 1)];
  std::optional<nlohmann::json>& update = state.preset_panels.clone_source_update;
  update.reset();
  clone_flip_reset_row(slot.flip_h, update, state);
  clone_flip_vertical_row(slot.flip_v, update, state);
  if (!update) return;
  nlohmann::json params = std::move(*update);
  update.reset();
  report_failure(state, run_ui_command(state, kSet, std::move(params)));
}

}  // namespace qv::ui
