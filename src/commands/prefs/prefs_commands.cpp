// The preference page commands and the page table they share with the preferences window.
#include "commands/prefs/prefs_commands.hpp"

#include <array>
#include <string>
#include <utility>

#include "commands/prefs/customize_commands.hpp"
#include "commands/prefs/pref_change.hpp"
#include "commands/prefs/registrar.hpp"
#include "engine/engine.hpp"
#include "prefs/prefs_json.hpp"

namespace qv::commands {

using namespace engine;

namespace {

// The last part of the id is also the section key that the page shows, so changing an id changes
// which section is looked up.
struct Page {
  std::string_view id;     // "edit.preferences.{section}"
  std::string_view label;  // menu label
};

// In catalogue order; the page titles are the preferences' section table's.
constexpr std::array<Page, 18> kPages{{
    {"edit.preferences.general", "General…"},
    {"edit.preferences.interface", "Interface…"},
    {"edit.preferences.workspace", "Workspace…"},
    {"edit.preferences.tools", "Tools…"},
    {"edit.preferences.historyLog", "History Log…"},
    {"edit.preferences.fileHandling", "File Handling…"},
    {"edit.preferences.export", "Export…"},
    {"edit.preferences.performance", "Performance…"},
    {"edit.preferences.scratchDisks", "Scratch Disks…"},
    {"edit.preferences.cursors", "Cursors…"},
    {"edit.preferences.transparencyAndGamut", "Transparency & Gamut…"},
    {"edit.preferences.unitsAndRulers", "Units & Rulers…"},
    {"edit.preferences.guidesGridAndSlices", "Guides, Grid & Slices…"},
    {"edit.preferences.plugIns", "Plug-ins…"},
    {"edit.preferences.type", "Type…"},
    {"edit.preferences.enhancedControls", "Enhanced Controls…"},
    {"edit.preferences.rawDefaults", "Raw Develop…"},
    {"edit.preferences.integrations", "Integrations…"},
}};

// "edit.preferences.historyLog" gives "historyLog". An id without a dot comes back whole, because
// adding one to the not-found position wraps round to zero.
constexpr std::string_view section_of(std::string_view id) {
  return id.substr(id.rfind('.') + 1);
}

// Each page command knows its section only from its own id; the caller's parameters are not read.
template <size_t I>
CommandResult run_page(Engine& engine, const nlohmann::json&) {
  // Hands the section over in the same parameter form that show_preferences_page reads from its
  // other callers, so both ways share one query.
  const nlohmann::json params = {{"__section", std::string(section_of(kPages[I].id))}};
  return CommandValue(show_preferences_page(engine, params));
}

// A runner is given just the engine and the parameters and so cannot be told its page. Each page
// therefore gets its own instance of run_page with the index built in.
template <size_t... I>
constexpr std::array<RunFn, sizeof...(I)> page_runners(std::index_sequence<I...>) {
  return {&run_page<I>...};
}

// Length and order both come from the page table, so kRunners[i] belongs to kPages[i], and a page
// added there gets its runner without a change here.
constexpr std::array<RunFn, kPages.size()> kRunners = page_runners(std::make_index_sequence<kPages.size()>{});

}  // namespace

std::string_view preferences_page_title(std::string_view section) {
  for (const prefs::PrefsSection& s : prefs::prefs_sections())
    if (s.key == section) return s.title;
  return "General";
}

// An unknown section is no error: its title falls back to "General" and its value is null, while
// the reply still carries the key that was asked for.
nlohmann::json show_preferences_page(const Engine& engine, const nlohmann::json& params) {
  std::string section = "general";
  if (params.is_object())
    if (auto it = params.find("__section"); it != params.end() && it->is_string()) section = *it;
  std::optional<nlohmann::json> value = get_pref_value(engine.preferences, section);
  nlohmann::json out = nlohmann::json::object();
  out["title"] = std::string(preferences_page_title(section));
  // The key is moved away only after the value and the title have been looked up with it; doing
  // this earlier would leave those lookups with an unspecified text.
  out["section"] = std::move(section);
  out["value"] = value ? std::move(*value) : nlohmann::json(nullptr);
  return out;
}

// The order of the entries is the catalogue order: the value commands, then the pages as they
// stand in the table, then the customisation commands.
std::vector<CommandSpec> prefs_command_specs() {
  std::vector<CommandSpec> out = pref_value_command_specs();
  out.reserve(out.size() + kPages.size());
  for (size_t i = 0; i < kPages.size(); ++i) {
    const Page& p = kPages[i];
    out.push_back(CommandSpec{std::string(p.id),
                              std::string(p.label),
                              {"Edit", "Preferences"},
                              "{}",
                              always_available,
                              kRunners[i],
                              std::nullopt,
                              false});
  }
  // The returned list lives until the loop ends, so its entries can be moved out instead of
  // copied.
  for (CommandSpec& s : customize_command_specs()) out.push_back(std::move(s));
  return out;
}

}  // namespace qv::commands
