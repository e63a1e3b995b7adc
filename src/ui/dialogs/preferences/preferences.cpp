// The settings dialogs' opening, submission and the Preferences window's model.
#include "ui/dialogs/preferences/preferences.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>
#include <vector>

#include "i18n/i18n.hpp"
#include "prefs/prefs_json.hpp"
#include "prefs/prefs_read.hpp"
#include "ui/dialogs/preferences/preference_lists.hpp"
#include "ui/dialogs/preferences/prefs_grid.hpp"
#include "ui/dialogs/profile_prompt/profile_prompt.hpp"
#include "ui/dialogs/shortcuts/shortcut_editor.hpp"
#include "ui/dialogs/stack.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/state/app_state.hpp"
#include "ui/state/snapshots.hpp"

namespace qv::ui {

using nlohmann::json;

namespace {

// The settings that have no effect here, each with the reason its row shows. Every other setting is
// edited on its page and stored, whatever part of the program reads it.
struct UnavailablePref {
  // Dotted "section.key", the same form section_has_available_settings and prefs_grid_rows build
  // before they look a setting up; a bare key would match nothing.
  std::string_view key;
  // English text that the grid passes through pref_page_text before showing it. It must not be
  // empty, because prefs_grid_rows takes an empty reason to mean that the setting is available.
  std::string_view reason;
};
// The count is part of the type: a seventh row without raising it fails to compile, while a count
// set too high leaves rows with an empty key and reason.
constexpr std::array<UnavailablePref, 6> kUnavailableRows{{
    {"general.colorPicker", "This system has no colour picker of its own, so VESKA's picker is always used."},
    {"enhancedControls.zoomWithTrackpadPinch",
     "The windowing system here passes no trackpad pinch or rotate gestures to programs."},
    {"enhancedControls.rotateViewWithTrackpad",
     "The windowing system here passes no trackpad pinch or rotate gestures to programs."},
    // A raw file opens in the space, depth and resolution set above; these three steps of its
    // opening are not built yet.
    {"rawDefaults.sharpenFor", "Raw files open without output sharpening: this version does not sharpen on open."},
    {"rawDefaults.openAsSmartObject",
     "Raw files open as a pixel layer: this version does not open them as smart objects."},
    {"rawDefaults.applyAutoTone", "Raw files open without Auto Tone: this version does not apply it on open."},
}};
// Filled at compile time from the table above, entry i from row i, so the list of keys and the
// list of reasons cannot drift apart.
constexpr std::array<std::string_view, kUnavailableRows.size()> kUnavailable = [] {
  std::array<std::string_view, kUnavailableRows.size()> keys{};
  for (size_t i = 0; i < keys.size(); ++i) keys[i] = kUnavailableRows[i].key;
  return keys;
}();

// submit_prefs_ui_dialog checks a marker against this list before it branches. Its last line takes
// whatever no branch took, so a kind added here also needs a branch there or it is submitted as
// "shortcuts".
constexpr std::array<std::string_view, 5> kKinds{"prefs", "presets", "presetsIO", "mismatch", "shortcuts"};

// A missing field and one that is not text both give the fallback, so callers need no type check
// of their own.
std::string text_or(const json& fields, const char* key, std::string fallback) {
  auto it = fields.find(key);
  return it != fields.end() && it->is_string() ? it->get<std::string>() : std::move(fallback);
}

// Import picks a file, checks it and hands its text to the command. Export runs the command first
// and asks for a path afterwards, so a failed export shows no save dialog. Closing either file
// dialog comes back as the error "cancelled".
base::expected<json, std::string> submit_presets_io(AppState& state, const json& fields) {
  json kinds = json::array();
  // Only an explicit false leaves a kind out; a missing field or one of another type counts as
  // ticked, as the dialog's boxes show it.
  const auto included = [&](const char* key) {
    auto it = fields.find(key);
    return it == fields.end() || !(it->is_boolean() && !it->get<bool>());
  };
  if (included("brushes")) kinds.push_back("brushes");
  if (included("customShapes")) kinds.push_back("customShapes");
  auto action = fields.find("action");
  // Any action but the text "import", a missing one included, falls through to the export below.
  if (action != fields.end() && action->is_string() && *action == "import") {
    if (!state.services.pick_place_file) return base::unexpected(std::string("cancelled"));
    auto picked = state.services.pick_place_file();
    if (!picked) return base::unexpected(std::string("cancelled"));
    // Copies the file's bytes one for one; nothing is decoded here.
    std::string text(picked->second.begin(), picked->second.end());
    // A file that is not text is no bundle; the check keeps non-UTF-8 bytes out of the JSON value.
    try {
      (void)json(text).dump();
    } catch (const json::exception&) {
      // Building the JSON value accepts any bytes; it is dump() that throws on invalid UTF-8, so
      // its result is discarded and only the throw matters.
      return base::unexpected(path_display_name(picked->first) + " is not a preset file");
    }
    return run_ui_command(state, "edit.presets.exportImportPresets",
                          {{"action", "import"}, {"data", std::move(text)}, {"kinds", std::move(kinds)}});
  }
  auto exported = run_ui_command(state, "edit.presets.exportImportPresets", {{"action", "export"}, {"kinds", kinds}});
  if (!exported) return exported;
  const json data = exported->is_object() && exported->contains("data") ? (*exported)["data"] : json();
  std::string text;
  try {
    // Indented by two spaces per level. dump() can throw, and the handler turns that into an
    // ordinary error before any path is asked for.
    text = data.dump(2);
  } catch (const json::exception& e) {
    return base::unexpected(std::string(e.what()));
  }
  if (!state.services.pick_save_path) return base::unexpected(std::string("cancelled"));
  const std::optional<std::string> path = state.services.pick_save_path("Presets.qvpresets");
  if (!path) return base::unexpected(std::string("cancelled"));
  if (!state.services.write_file) return base::unexpected(std::string("no writer configured"));
  // A view into `text`, not a copy, so `text` must stay alive and unchanged until write_file
  // returns.
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  // write_file answers with the failure's text; an empty optional means the file was written, and
  // only then does the status line report it.
  if (auto failed = state.services.write_file(*path, bytes)) return base::unexpected(std::move(*failed));
  say_status(state.ui, i18n::phrase("Exported presets to {name}", {{"name", i18n::name_phrase(*path)}}));
  return json{{"path", *path}};
}

}  // namespace

std::span<const std::string_view> unavailable_pref_keys() { return kUnavailable; }

// An empty result is the answer for a setting that works here. The returned view points into the
// static table, so it stays valid for the whole run.
std::string_view pref_unavailable_reason(std::string_view full_key) {
  for (const UnavailablePref& row : kUnavailableRows)
    if (row.key == full_key) return row.reason;
  return {};
}

uint64_t open_prefs_ui_dialog(AppState& state, std::string_view kind, std::string_view label, json fields) {
  json map = {{"__prefsui", std::string(kind)}, {"__label", std::string(label)}};
  // `fields` was taken by value, so its values can be moved out. They are assigned after the two
  // reserved keys, which is why a field of the same name replaces them; null or any other
  // non-object adds nothing.
  if (fields.is_object())
    for (auto& [k, v] : fields.items()) map[k] = std::move(v);
  return push_dialog(state, DialogKind::Command, std::move(map));
}

// Tests only that the marker is there. One that is not text passes here but is refused by
// submit_prefs_ui_dialog and gets no width from prefs_ui_dialog_width.
bool is_prefs_ui_dialog(const json& fields) { return fields.is_object() && fields.contains("__prefsui"); }

base::expected<json, std::string> submit_prefs_ui_dialog(AppState& state, const json& fields) {
  const auto marker = fields.is_object() ? fields.find("__prefsui") : fields.end();
  // The object test comes first and short-circuits, so `marker` is read only when it points at a
  // real field.
  if (!fields.is_object() || marker == fields.end() || !marker->is_string() ||
      std::find(kKinds.begin(), kKinds.end(), marker->get<std::string>()) == kKinds.end())
    return base::unexpected(std::string("unknown dialog"));
  const std::string kind = marker->get<std::string>();
  if (kind == "prefs") {
    // operator[] on a const JSON object requires the key to exist, hence the contains() test;
    // without values the command receives null.
    const json values = fields.contains("values") ? fields["values"] : json();
    // The empty path sends all sections in one command, so the edits of every page go out
    // together.
    return run_ui_command(state, "prefs.set", {{"path", ""}, {"value", values}});
  }
  // The Preset Manager's buttons run their commands as they are pressed, so its OK has nothing
  // left to submit and succeeds with null.
  if (kind == "presets") return json();
  if (kind == "mismatch") {
    // One answer path for the profile prompt, however it was opened: it targets the prompt's own
    // document and replaces what the open policy did.
    json answer = fields;
    // Fills in only what is missing: an answer the user already chose is kept, and a prompt
    // submitted untouched means "preserve".
    if (!answer.contains("action")) answer["action"] = "preserve";
    if (!answer.contains("applied")) answer["applied"] = "preserve";
    return submit_profile_prompt(state, answer);
  }
  if (kind == "presetsIO") return submit_presets_io(state, fields);
  // Only "shortcuts" can reach this line, since the check at the top has refused words outside
  // kKinds.
  return submit_shortcuts_dialog(state, fields);
}

// Keeps just the entries that prefs_sections() names. Opening, applying and prefs_dialog_changed
// all build their values here, so an untouched working copy compares equal to the preferences.
json preference_sections_value(const prefs::Preferences& prefs) {
  const json all = prefs::preferences_to_value(prefs);
  json out = json::object();
  for (const prefs::PrefsSection& s : prefs::prefs_sections())
    if (auto it = all.find(std::string(s.key)); it != all.end()) out[std::string(s.key)] = *it;
  return out;
}

// A JSON object here iterates its keys alphabetically, so declaration order has to be recovered
// from where each key stands in the text. For "type":{"b":2,"a":1} the slice has b at 8 and a at
// 14, which gives the list b, a.
json section_order(const json& values, std::string_view text) {
  json order = json::object();
  if (!values.is_object()) return order;
  for (const auto& [section, value] : values.items()) {
    // Matches only compact text: a space after the colon would hide the section, which then gets
    // no entry in the result.
    const std::string needle = "\"" + section + "\":{";
    const size_t at = text.find(needle);
    if (at == std::string_view::npos) continue;
    // Ending the slice at a closing brace keeps the key search from running into the sections that
    // follow.
    const size_t close = text.find('}', at);
    const std::string_view slice = text.substr(at, close == std::string_view::npos ? std::string_view::npos : close - at);
    std::vector<std::pair<size_t, std::string>> keys;
    if (value.is_object())
      for (const auto& [k, _] : value.items()) {
        // The quotes and the colon make the match whole: searching for "autosave" does not stop at
        // "autosaveMinutes". A key that is not found gets the largest position and so sorts last.
        const size_t pos = slice.find("\"" + k + "\":");
        keys.emplace_back(pos == std::string_view::npos ? std::numeric_limits<size_t>::max() : pos, k);
      }
    // Pairs compare by position first and by name second, so keys that were not found end up in
    // alphabetical order.
    std::sort(keys.begin(), keys.end());
    json list = json::array();
    for (auto& [_, k] : keys) list.push_back(std::move(k));
    order[section] = std::move(list);
  }
  return order;
}

// True at the first key that is not in kUnavailable. An empty section, a missing one and one
// holding only unavailable settings all give false.
bool section_has_available_settings(const json& values, std::string_view section) {
  if (!values.is_object()) return false;
  auto it = values.find(std::string(section));
  if (it == values.end() || !it->is_object()) return false;
  for (const auto& [k, _] : it->items()) {
    const std::string dotted = std::string(section) + "." + k;
    if (std::find(kUnavailable.begin(), kUnavailable.end(), dotted) == kUnavailable.end()) return true;
  }
  return false;
}

bool prefs_dialog_changed(const AppState& state, const json& fields) {
  if (!fields.is_object()) return false;
  auto kind = fields.find("__prefsui");
  auto values = fields.find("values");
  if (kind == fields.end() || *kind != "prefs" || values == fields.end() || !values->is_object()) return false;
  // Compares whole values, not a record of edits, so a setting changed and then set back counts as
  // unchanged.
  return *values != preference_sections_value(state.engine.preferences);
}

const i18n::Language& prefs_page_language(const json& values) {
  // Points into `values` and is used only within this call; it stays null unless
  // interface.language is present as text.
  const json* code = nullptr;
  if (values.is_object())
    if (auto i = values.find("interface"); i != values.end() && i->is_object())
      if (auto l = i->find("language"); l != i->end() && l->is_string()) code = &*l;
  const i18n::Language* l = code ? i18n::language_from_code(code->get_ref<const std::string&>()) : nullptr;
  return l ? *l : i18n::current_language();
}

uint64_t open_preferences_dialog(AppState& state, std::string_view section) {
  const bool known = std::ranges::any_of(prefs::prefs_sections(), [&](const prefs::PrefsSection& s) { return s.key == section; });
  const std::string key = known ? std::string(section) : std::string("general");
  json values = preference_sections_value(state.engine.preferences);
  std::string text;
  try {
    // Serialised from the same preferences as `values` just above, so the key order belongs to the
    // values shown.
    text = prefs::preferences_to_compact_json(state.engine.preferences);
  } catch (const std::exception&) {
    text.clear();  // no declared order: the pages list keys alphabetically
  }
  // Must run before `values` is moved into the fields below.
  json order = section_order(values, text);
  // submit_prefs_ui_dialog sends only "values"; the section, the order and the GPU text serve the
  // window alone.
  json fields = {{"section", key},
                 {"values", std::move(values)},
                 {"__order", std::move(order)},
                 {"__gpuInfo", gpu_backend_readout(state.gpu_status)}};
  return open_prefs_ui_dialog(state, "prefs", "Preferences", std::move(fields));
}

base::expected<json, std::string> apply_preferences_dialog(AppState& state, uint64_t id) {
  // The pointer it returns leads into state.dialogs and holds only until that container changes,
  // so the search is a lambda that can be repeated after the command.
  const auto find = [&]() -> OpenDialog* {
    for (OpenDialog& d : state.dialogs)
      if (d.id == id) return &d;
    return nullptr;
  };
  OpenDialog* d = find();
  if (!d) return base::unexpected("no dialog " + std::to_string(id));
  if (d->kind != DialogKind::Command || text_or(d->fields, "__prefsui", "") != "prefs")
    return base::unexpected(std::string("Apply is only available for Preferences"));
  // A copy, because the command may change the dialogs while it still reads these fields.
  const json copy = d->fields;
  auto done = submit_prefs_ui_dialog(state, copy);
  // On failure the window keeps its edits, so the user can correct them and try again.
  if (!done) return done;
  // The command may have changed the dialog stack; look the window up again.
  if (OpenDialog* again = find()) again->fields["values"] = preference_sections_value(state.engine.preferences);
  // The command's result stands even if the window was no longer there to refresh.
  return done;
}

std::optional<float> prefs_ui_dialog_width(const json& fields) {
  if (!fields.is_object() || !fields.contains("__prefsui") || !fields["__prefsui"].is_string()) return std::nullopt;
  const std::string kind = text_or(fields, "__prefsui", "");
  if (kind == "prefs") return 780.0f;
  if (kind == "shortcuts") return 720.0f;
  return 460.0f;
}

std::optional<base::expected<json, std::string>> run_preferences_menu_command(AppState& state, std::string_view id,
                                                                              const json& params) {
  constexpr std::string_view kPrefix = "edit.preferences.";
  // Null and an empty object both count as chosen without parameters. With parameters the function
  // declines, so the same id can go on to run as a command.
  const bool bare = params.is_null() || (params.is_object() && params.empty());
  if (id == "edit.presets.presetManager" && bare) return json{{"dialog", open_preset_manager_dialog(state)}};
  if (!id.starts_with(kPrefix) || !bare) return std::nullopt;
  // "edit.preferences.type" loses its 17-character prefix and opens "type"; a remainder that names
  // no section ends up on "general" in open_preferences_dialog.
  return json{{"dialog", open_preferences_dialog(state, id.substr(kPrefix.size()))}};
}

}  // namespace qv::ui
