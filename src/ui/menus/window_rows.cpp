/*
 * Carries out the rows that open and close auxiliary windows, and turns the contents of an option
 * window into a command id with parameters. A row id is matched against fixed ids or a table of
 * flags; the handler then changes the window's state in the UI state and answers the new state as
 * JSON, or declines an id it does not know. Option windows take two steps: opening one stores its
 * kind and a field object, and later a kind and its fields are translated through one table into
 * the command to run. Nothing here runs that command itself.
 */
#include "ui/menus/window_rows.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <nlohmann/json.hpp>
#include <utility>

#include "ui/toolkit/json_fields.hpp"

namespace qv::ui {

namespace {

using Flag = bool ExtraPanels::*;

// Pairs a row id with the member that holds its window's visibility. A row added here is
// recognised by `is_panel_window_row` and switched by `toggle_panel_window` with no further code.
constexpr std::array<std::pair<std::string_view, Flag>, 7> kWindowFlags{{
    {"window.panel.notes", &ExtraPanels::notes},
    {"window.panel.measurementLog", &ExtraPanels::measurement_log},
    {"window.panel.modifierKeys", &ExtraPanels::modifier_keys},
    {"window.panel.styles", &ExtraPanels::styles},
    {"window.panel.shapes", &ExtraPanels::shapes},
    {"window.panel.toolPresets", &ExtraPanels::tool_presets},
    {"window.panel.cloneSource", &ExtraPanels::clone_source},
}};

// The Type Styles window's tab a row shows: 0 character, 1 paragraph.
std::optional<uint8_t> type_styles_tab(std::string_view id) {
  if (id == "window.panel.characterStyles" || id == "type.panels.characterStyles") return 0;
  if (id == "window.panel.paragraphStyles" || id == "type.panels.paragraphStyles") return 1;
  return std::nullopt;
}

bool is_glyphs_row(std::string_view id) { return id == "type.panels.glyphs" || id == "window.panel.glyphs"; }

// Null means the id has no flag in the table. A pointer to the first member of a struct is still
// not null, so callers can test the result directly.
Flag window_flag(std::string_view id) {
  for (const auto& [row, flag] : kWindowFlags)
    if (row == id) return flag;
  return nullptr;
}

}  // namespace

bool is_type_panel_item(std::string_view id) { return is_glyphs_row(id) || type_styles_tab(id).has_value(); }

namespace {
// A window row's answer: the window's new state, under the name every window row answers.
MenuItemOutcome shown_answer(bool visible) {
  return MenuItemOutcome::ok(nlohmann::json{{"open", visible}, {"visible", visible}});
}
}  // namespace

// Without a boolean "show" a row toggles; any other type counts as absent.
MenuItemOutcome type_panel_command(AppState& state, std::string_view id, const nlohmann::json& params) {
  if (!is_type_panel_item(id)) return MenuItemOutcome::declined();
  ExtraPanels& x = state.ui.extra;
  std::optional<bool> show;
  if (params.is_object())
    if (const auto it = params.find("show"); it != params.end() && it->is_boolean()) show = it->get<bool>();
  if (is_glyphs_row(id)) {
    x.glyphs = show.value_or(!x.glyphs);
    return shown_answer(x.glyphs);
  }
  // The dereference relies on the checks above: an accepted id that is not a glyphs row must have
  // a tab.
  const uint8_t tab = *type_styles_tab(id);
  const TextStyleKind kind = tab == 1 ? TextStyleKind::Paragraph : TextStyleKind::Character;
  // The window's tab and the body's tab are one choice: the body reads it, the menu marks it.
  const auto open_on_tab = [&] {
    x.type_styles = true;
    x.type_styles_tab = tab;
    state.styles_tab = tab;
    return shown_answer(true);
  };
  // A non-negative integer in "options" wins over "show": {"show": false, "options": 3} still
  // opens the window, with style 3 of this tab's kind as the one whose options are shown.
  if (params.is_object())
    if (const auto it = params.find("options"); it != params.end() && it->is_number_integer() && *it >= 0) {
      // The JSON library keeps signed and unsigned integers apart, so each is read by its own
      // type; the sign was checked before the cast.
      const uint64_t n = it->is_number_unsigned() ? it->get<uint64_t>() : static_cast<uint64_t>(it->get<int64_t>());
      state.style_options = TextStyleRef{kind, static_cast<uint32_t>(n & 0xffffffffu)};
      return open_on_tab();
    }
  // The toggle looks at the tab as well as the window. With the window open on tab 0, the
  // paragraph row finds `shows_tab` false and so switches to tab 1 instead of closing.
  const bool shows_tab = x.type_styles && x.type_styles_tab == tab;
  if (show.value_or(!shows_tab)) return open_on_tab();
  // Hiding asks for this tab's panel: a window showing the other tab stays.
  if (shows_tab) x.type_styles = false;
  return shown_answer(false);
}

bool is_panel_window_row(std::string_view id) { return window_flag(id) || id == "window.panel.timeline"; }

MenuItemOutcome toggle_panel_window(UiState& ui, std::string_view id, const nlohmann::json& params) {
  bool open = false;
  const auto show = params.is_object() ? params.find("show") : params.end();
  // Handled ahead of the flag table, which also lists this id, because its answer carries the
  // latches too.
  if (id == "window.panel.modifierKeys") {
    // The window's latches come with it: each of "shift", "command" and "alt" given as a boolean sets
    // its key; the others keep theirs.
    ui.extra.modifier_keys =
        show != params.end() && show->is_boolean() ? show->get<bool>() : !ui.extra.modifier_keys;
    LatchedModifiers& l = ui.latched;
    for (const auto& [key, latch] :
         {std::pair{"shift", &l.shift}, std::pair{"command", &l.ctrl}, std::pair{"alt", &l.alt}})
      if (params.is_object())
        if (const auto it = params.find(key); it != params.end() && it->is_boolean())
          *latch = it->get<bool>();
    return MenuItemOutcome::ok(nlohmann::json{{"open", ui.extra.modifier_keys},
                                              {"visible", ui.extra.modifier_keys},
                                              {"shift", l.shift},
                                              {"command", l.ctrl},
                                              {"alt", l.alt}});
  }
  if (const Flag flag = window_flag(id)) {
    // The right-hand side is worked out first, then stored in the flag and copied to `open`, so
    // the answer matches the new state.
    open = ui.extra.*flag = show != params.end() && show->is_boolean() ? show->get<bool>() : !(ui.extra.*flag);
  } else if (id == "window.panel.timeline") {
    open = ui.timeline_visible = !ui.timeline_visible;
    // Hiding the timeline also stops playback; showing it again does not resume it.
    if (!open) ui.timeline_playing = false;
  } else {
    return MenuItemOutcome::declined();
  }
  return MenuItemOutcome::ok(nlohmann::json{{"open", open}, {"visible", open}});
}

bool is_workspace_window_command(std::string_view id) {
  static constexpr std::array<std::string_view, 7> kIds = {
      "window.workspace.select",      "window.panel.modifierKeys",     "view.show.showExtrasOptions",
      "view.pixelAspectRatio.custom", "window.workspace.newWorkspace", "window.workspace.lockWorkspace",
      "window.workspace.deleteWorkspace"};
  return std::find(kIds.begin(), kIds.end(), id) != kIds.end();
}

namespace {

// `picked`: the fields the command takes, each passed as it is or as null when absent, so the command's
// own checks name it; none: the whole field map (internal fields left out).
struct OptionKind {
  std::string_view kind, title, command;
  std::span<const std::string_view> picked;
};
// `OptionKind` keeps only spans over these arrays, so they need static storage.
constexpr std::array<std::string_view, 1> kNameField{"name"};
constexpr std::array<std::string_view, 2> kRatioFields{"name", "ratio"};
// Extras options must stay last: `option_window_title` takes its fallback title from the final
// entry.
constexpr std::array<OptionKind, 5> kOptionKinds{{
    {"newWorkspace", "New Workspace", "window.workspace.newWorkspace", {}},
    {"deleteWorkspace", "Delete Workspace", "window.workspace.deleteWorkspace", kNameField},
    {"customPar", "Save Pixel Aspect Ratio", "view.pixelAspectRatio.custom", kRatioFields},
    {"preview32", "32-bit Preview Options", "view.thirtyTwoBitPreviewOptions", {}},
    {"extrasOptions", "Show Extras Options", "view.show.showExtrasOptions", {}},
}};

const OptionKind* option_kind(std::string_view kind) {
  const auto it = std::find_if(kOptionKinds.begin(), kOptionKinds.end(), [&](const OptionKind& k) { return k.kind == kind; });
  return it != kOptionKinds.end() ? &*it : nullptr;
}

}  // namespace

// Fields that are not an object become an empty one, since `option_window_command` gives nothing
// for any other type.
void open_option_window(UiState& ui, std::string kind, nlohmann::json fields) {
  ui.option_window = UiState::OptionWindow{std::move(kind), fields.is_object() ? std::move(fields) : nlohmann::json::object()};
}

std::string_view option_window_title(std::string_view kind) {
  const OptionKind* k = option_kind(kind);
  return k && k->kind != "extrasOptions" ? k->title : kOptionKinds.back().title;
}

// Gives nothing for an unknown kind or for fields that are not an object.
std::optional<std::pair<std::string, nlohmann::json>> option_window_command(std::string_view kind,
                                                                            const nlohmann::json& fields) {
  const OptionKind* k = option_kind(kind);
  if (!k || !fields.is_object()) return std::nullopt;
  if (k->picked.empty()) return std::pair{std::string(k->command), dialog_params_from_fields(fields)};
  nlohmann::json params = nlohmann::json::object();
  // Fields outside the list are dropped. For "customPar", {"name": "A", "x": 1} becomes {"name":
  // "A", "ratio": null}.
  for (const std::string_view name : k->picked) {
    const auto it = fields.find(std::string(name));
    params[std::string(name)] = it != fields.end() ? *it : nlohmann::json();
  }
  return std::pair{std::string(k->command), std::move(params)};
}

}  // namespace qv::ui
