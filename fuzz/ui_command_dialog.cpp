// The generated parameter dialog and the adjustment dialog over field maps from outside JSON (what a
// control client may set with ui.dialog.set, "__spec" among it): one frame of each body in a bare
// toolkit context. Every body draws, the map stays an object, the parameters carry no marker, and the
// opener gives a map that sends only non-markers.
#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/json_text.hpp"
#include "commands/catalogue.hpp"
#include "ui/canvas/render/dialog_previews.hpp"
#include "ui/dialogs/adjustment/adjustment_dialog.hpp"
#include "ui/dialogs/command/command_dialog.hpp"
#include "ui/shell/imgui_ui.hpp"
#include "ui_fuzz_state.hpp"

using namespace qv;

namespace {

using Harness = fuzz::UiFuzzState;

Harness& harness() {
  static Harness h = fuzz::new_ui_fuzz_state(1000, 800);
  return h;
}

void check(const nlohmann::json& fields) {
  if (!fields.is_object()) std::abort();
  // Held by name: the items of a temporary would outlive it.
  const nlohmann::json params = ui::dialog_fields_to_params(fields);
  for (const auto& [key, value] : params.items())
    if (key.size() >= 2 && key.starts_with("__")) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parsed = base::parse_json_text(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed || !parsed->is_object()) return 0;
  Harness& h = harness();
  nlohmann::json generated = *parsed, adjusted = *parsed;
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(1000, 800));
  ImGui::Begin("fuzz", nullptr, ImGuiWindowFlags_NoDecoration);
  ui::filter_dialog_ui(*h.state->engine.catalogue, generated);
  ui::adjustment_dialog_body(*h.state, adjusted);
  ImGui::End();
  ImGui::EndFrame();
  check(generated);
  check(adjusted);
  // The opener of the command the map names, when there is one.
  if (const auto cmd = parsed->find("__command"); cmd != parsed->end() && cmd->is_string()) {
    const auto [opened, id] = ui::open_dialog_for_command(*h.state, cmd->get<std::string>());
    if (opened) {
      check(h.state->dialogs.back().fields);
      h.state->dialogs.clear();
    }
  }
  return 0;
}
