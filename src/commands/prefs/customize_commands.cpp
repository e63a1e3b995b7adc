// Shortcut, menu and toolbar customisation.
#include "commands/prefs/customize_commands.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "base/json.hpp"
#include "base/text.hpp"
#include "edit/list_entries.hpp"
#include "engine/engine.hpp"
#include "engine/json_args.hpp"
#include "engine/params.hpp"
#include "prefs/prefs_read.hpp"
#include "prefs/shortcut.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

namespace {

constexpr std::string_view kShortcutsId = "edit.keyboardShortcuts";

// These ids are accepted by `set` in run_keyboard_shortcuts even without `allowUnknown`, because
// they can take a shortcut although they need not be commands of the catalogue.
bool is_temporary_tool(std::string_view id) {
  return std::any_of(std::begin(edit::kTemporaryToolBindings), std::end(edit::kTemporaryToolBindings),
                     [&](const edit::TemporaryToolBinding& t) { return t.id == id; });
}

// Clears, in `overrides`, every other entry whose shortcut in force is `canonical`.
void clear_conflicts(edit::ShortcutMap& overrides, std::span<const CommandSpec> catalogue, std::string_view self,
                     const std::string& canonical) {
  // The ids are copied out first, so that `overrides` is not written to while the list worked out
  // from it is still being walked.
  std::vector<std::string> taken;
  for (const auto& [id, text] : edit::effective_shortcuts(overrides, catalogue))
    if (id != self && prefs::normalize_shortcut(text) == canonical) taken.emplace_back(id);
  // An empty text means "no shortcut". Erasing the entry instead would bring the command's
  // catalogue default back into force, and with it possibly the same conflict.
  for (std::string& id : taken) overrides[std::move(id)] = "";
}

// Works in a fixed order: reset, then set, then the listing, which is built from whatever the
// first two left behind. A request with neither of them changes nothing and only answers with the
// listing.
CommandResult run_keyboard_shortcuts(Engine& engine, const json& params) {
  const std::span<const CommandSpec> catalogue = engine.catalogue->commands;
  bool allow_unknown = false, remove_conflicts = true, list_all = false;
  if (auto refused = read_flags(
          CommandParams{kShortcutsId, &params},
          {{"allowUnknown", &allow_unknown}, {"removeConflicts", &remove_conflicts}, {"list", &list_all}}))
    return command_error(std::move(*refused));
  // Null and false are accepted and mean no reset; only true or a list of ids leads to one.
  const json* reset = base::json_member(params, "reset");
  if (reset && !reset->is_null() && !reset->is_boolean() && !reset->is_array())
    return command_error(
        CommandError::invalid_params(kShortcutsId, "`reset` must be true, false or a list of command ids"));
  // A reset is committed at once: a failing `set` after it keeps the reset.
  if (reset && (reset->is_array() || *reset == json(true))) {
    // True drops all overrides, while a list drops just the ones it names. An id without an
    // override is passed over silently.
    if (reset->is_boolean()) engine.preferences.shortcuts.clear();
    else
      for (const std::string& id : collect_json_strings(*reset)) engine.preferences.shortcuts.erase(id);
    ++engine.prefs_revision;
    apply_performance_prefs(engine);
  }

  const json* set = base::json_member(params, "set");
  if (set && set->is_object()) {
    // All entries go into a copy, so an unknown id or a refused value halfway through leaves none
    // of this `set` in effect.
    prefs::Preferences copy = prefs::clone_preferences(engine.preferences);
    for (auto it = set->begin(); it != set->end(); ++it) {
      const std::string& id = it.key();
      if (!allow_unknown && !find_command_spec(engine, id) && !is_temporary_tool(id))
        return command_error(CommandError::invalid_params(kShortcutsId, "unknown command `" + id + "`"));
      // The check of the value itself is left to set_pref_value, whose error text becomes the
      // command's message.
      auto next = prefs::set_pref_value(copy, "shortcuts." + id, it.value());
      if (!next) return command_error(CommandError::invalid_params(kShortcutsId, next.error()));
      copy = std::move(*next);
    }
    // Runs after every entry is stored, so conflicts are judged against what the whole request
    // puts in force and not against a half-applied state.
    if (remove_conflicts)
      for (auto it = set->begin(); it != set->end(); ++it) {
        // A null puts the command back on its default and takes nothing away from other commands,
        // so only texts are looked at.
        if (!it.value().is_string()) continue;
        // Compared in normal form, because two spellings of the same key combination would
        // otherwise not be seen as a conflict. A text without a normal form clears nothing.
        if (auto canonical = prefs::normalize_shortcut(it.value().get_ref<const std::string&>()))
          clear_conflicts(copy.shortcuts, catalogue, it.key(), *canonical);
      }
    engine.preferences = std::move(copy);
    ++engine.prefs_revision;
    apply_performance_prefs(engine);
  }

  // Both sides of the comparison are lowered for ASCII letters only, so "ZOOM" finds "zoomIn" but
  // accented capitals have to match exactly.
  std::optional<std::string> filter;
  if (const json* f = base::json_member(params, "filter"); f && f->is_string())
    filter = base::ascii_lower(f->get_ref<const std::string&>());
  // Bound after the changes were installed, so the listing, the conflicts and the overrides in the
  // reply show the new state.
  const edit::ShortcutMap& overrides = engine.preferences.shortcuts;
  const std::vector<edit::ShortcutItem> items = edit::shortcut_items(catalogue);
  // By default just the overridden commands are listed. `list` widens that to all of them, and a
  // filter lists each item whose id or label contains it, overridden or not.
  const auto listed = [&](const edit::ShortcutItem& item) {
    if (filter && base::ascii_lower(item.id).find(*filter) == std::string::npos &&
        base::ascii_lower(item.label).find(*filter) == std::string::npos)
      return false;
    return list_all || filter || overrides.contains(std::string(item.id));
  };

  // Keyed by the normal form, so different spellings fall together and the conflicts come out
  // sorted by shortcut. Conflicts can still appear here when `removeConflicts` is off or when the
  // request set nothing.
  std::map<std::string, std::vector<std::string>> by_shortcut;
  for (const auto& [id, text] : edit::effective_shortcuts(overrides, catalogue))
    if (auto canonical = prefs::normalize_shortcut(text)) by_shortcut[*canonical].emplace_back(id);
  json conflicts = json::array();
  for (auto& [shortcut, ids] : by_shortcut)
    if (ids.size() > 1) conflicts.push_back({{"commands", std::move(ids)}, {"shortcut", shortcut}});

  json out = json::object();
  out["commands"] = edit::shortcut_entries(items, listed, overrides);
  out["conflicts"] = std::move(conflicts);
  out["overrides"] = overrides;
  return CommandValue(std::move(out));
}

// "none" is accepted as input but never stored: run_menus turns it into the removal of the item's
// colour.
constexpr std::array<std::string_view, 8> kMenuColors{"none", "red", "orange", "yellow",
                                                      "green", "blue", "violet", "gray"};

// Every refusal comes before the first write, so a request with one unknown colour changes neither
// the hidden items nor the colours. Colour values that are not texts pass this check and count as
// a removal further down.
CommandResult run_menus(Engine& engine, const json& params) {
  bool reset = false;
  if (auto refused = read_flags(CommandParams{"edit.menus", &params}, {{"reset", &reset}}))
    return command_error(std::move(*refused));
  const json* color = base::json_member(params, "color");
  if (color && color->is_object())
    for (auto it = color->begin(); it != color->end(); ++it)
      if (it->is_string() && std::find(kMenuColors.begin(), kMenuColors.end(), it->get_ref<const std::string&>()) ==
                                 kMenuColors.end())
        return command_error(CommandError::invalid_params(
            "edit.menus", "unknown colour `" + it->get<std::string>() + "` (none|red|orange|yellow|green|blue|violet|gray)"));
  const json* hide = base::json_member(params, "hide");
  const json* show = base::json_member(params, "show");
  const std::vector<std::string> hidden = hide && hide->is_array() ? collect_json_strings(*hide) : std::vector<std::string>{};
  const std::vector<std::string> shown = show && show->is_array() ? collect_json_strings(*show) : std::vector<std::string>{};

  ++engine.prefs_revision;
  prefs::MenuCustomization& menus = engine.preferences.menus;
  // Done before the lists are applied, so one request can drop the old customisation and give a
  // new one.
  if (reset) menus = {};
  // Ids already hidden are skipped, which keeps the stored list free of duplicates from repeated
  // requests.
  for (const std::string& id : hidden)
    if (std::find(menus.hidden.begin(), menus.hidden.end(), id) == menus.hidden.end()) menus.hidden.push_back(id);
  // `show` is applied after `hide`, so it wins for an id named in both: starting from nothing
  // hidden, hide ["a","b"] with show ["b"] leaves just "a" hidden.
  std::erase_if(menus.hidden, [&](const std::string& id) {
    return std::find(shown.begin(), shown.end(), id) != shown.end();
  });
  if (color && color->is_object())
    for (auto it = color->begin(); it != color->end(); ++it) {
      if (!it->is_string() || *it == "none") menus.colors.erase(it.key());
      else menus.colors[it.key()] = it->get<std::string>();
    }
  apply_performance_prefs(engine);
  return CommandValue(json{{"colors", menus.colors}, {"hidden", menus.hidden}});
}

// Unlike run_menus, a given list replaces the stored one as a whole instead of adding to it, and a
// list that is left out stays as it is. Tool names are stored without being compared with the
// existing tools.
CommandResult run_toolbar(Engine& engine, const json& params) {
  bool reset = false;
  if (auto refused = read_flags(CommandParams{"edit.toolbar", &params}, {{"reset", &reset}}))
    return command_error(std::move(*refused));
  ++engine.prefs_revision;
  prefs::ToolbarCustomization& toolbar = engine.preferences.toolbar;
  if (reset) toolbar = {};
  if (const json* hidden = base::json_member(params, "hidden"); hidden && hidden->is_array())
    toolbar.hidden = collect_json_strings(*hidden);
  if (const json* order = base::json_member(params, "order"); order && order->is_array())
    toolbar.order = collect_json_strings(*order);
  apply_performance_prefs(engine);
  return CommandValue(json{{"hidden", toolbar.hidden}, {"order", toolbar.order}});
}

}  // namespace

// The synopsis texts only describe the parameters; the run functions do the actual reading. A new
// or renamed parameter therefore has to be changed in both places.
std::vector<CommandSpec> customize_command_specs() {
  return {
      CommandSpec{"edit.keyboardShortcuts", "Keyboard Shortcuts…", {"Edit"},
                  R"({"set":{"<command id>|tools.temporary.hand|zoomIn|zoomOut":"Cmd+Shift+X"|""(remove)|null(default)}?,"reset":true|["<id>",…]?,"removeConflicts":bool=true,"filter":str?,"list":bool=false})",
                  always_available, run_keyboard_shortcuts, "Cmd+Alt+Shift+K", true},
      CommandSpec{"edit.menus", "Menus…", {"Edit"},
                  R"({"hide":["<id>",…]?,"show":["<id>",…]?,"color":{"<id>":"red|orange|yellow|green|blue|violet|gray|none"}?,"reset":bool=false})",
                  always_available, run_menus, "Cmd+Alt+Shift+M", true},
      CommandSpec{"edit.toolbar", "Toolbar…", {"Edit"},
                  R"({"hidden":["<tool>",…]?,"order":["<tool>",…]?,"reset":bool=false})", always_available,
                  run_toolbar, std::nullopt, true},
  };
}

}  // namespace qv::commands
