// New Workspace and Delete Workspace with parameters from parsed JSON text, then the saved workspace
// chosen again: every answer is a value or an error with a message, a saved name is trimmed, never
// empty and never a built-in one, and the saved records survive the preferences' own round trip.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <string_view>

#include "base/json_text.hpp"
#include "commands/catalogue.hpp"
#include "prefs/prefs_json.hpp"
#include "prefs/prefs_read.hpp"
#include "ui/shell/router.hpp"

using namespace qv;

namespace {

ui::AppState& editor() {
  static std::unique_ptr<ui::AppState> state = [] {
    auto s = ui::new_app_state(engine::new_engine(commands::full_catalogue()), ui::PlatformServices{});
    s->background_jobs = false;
    return s;
  }();
  return *state;
}

bool is_space_at_end(std::string_view name) {
  const auto c = [](unsigned char b) { return b == ' ' || (b >= '\t' && b <= '\r'); };
  return !name.empty() && (c(static_cast<unsigned char>(name.front())) || c(static_cast<unsigned char>(name.back())));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parsed = base::parse_json_text(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed) return 0;
  ui::AppState& s = editor();
  for (const char* id : {"window.workspace.newWorkspace", "window.workspace.deleteWorkspace"}) {
    if (parsed->is_object() && parsed->empty()) continue;  // that opens the option window
    const ui::MenuAnswer a = ui::run_menu_command(s, id, *parsed);
    if (!a && a.error().empty()) std::abort();
  }
  for (const auto& [name, record] : s.engine.preferences.workspaces) {
    if (name.empty() || is_space_at_end(name) || name == "Essentials" || name == "Painting") std::abort();
    (void)record;
  }
  auto again = prefs::preferences_from_value(prefs::preferences_to_value(s.engine.preferences));
  if (!again || !(again->workspaces == s.engine.preferences.workspaces)) std::abort();
  // The saved workspaces go again, so the state does not grow run after run.
  s.engine.preferences.workspaces.clear();
  s.ui.option_window.reset();
  s.ui.workspace = "Essentials";
  return 0;
}
