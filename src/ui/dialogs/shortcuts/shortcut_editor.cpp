// The Keyboard Shortcuts and Menus dialog: its rows, its three tabs and its OK.
#include "ui/dialogs/shortcuts/shortcut_editor.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <unordered_set>
#include <utility>

#include "base/text.hpp"
#include "edit/list_entries.hpp"
#include "i18n/i18n.hpp"
#include "prefs/preferences.hpp"
#include "prefs/shortcut.hpp"
#include "ui/canvas/gestures/names.hpp"
#include "ui/dialogs/preferences/preference_lists.hpp"
#include "ui/dialogs/preferences/preferences.hpp"
#include "ui/dialogs/views.hpp"
#include "ui/menus/availability.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/menus/key_input.hpp"
#include "ui/menus/model.hpp"
#include "ui/menus/shortcuts.hpp"
#include "ui/toolkit/choice_combo.hpp"
#include "ui/toolkit/focus_walk.hpp"
#include "ui/toolkit/fonts.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

using nlohmann::json;

namespace {

// The colours a menu row can take, each shown by its own name.
constexpr std::array<StaticChoice, 8> kMenuColors{{{"none", "None"},
                                                   {"red", "Red"},
                                                   {"orange", "Orange"},
                                                   {"yellow", "Yellow"},
                                                   {"green", "Green"},
                                                   {"blue", "Blue"},
                                                   {"violet", "Violet"},
                                                   {"gray", "Gray"}}};
constexpr std::array<std::string_view, 3> kTabIds{"edit.keyboardShortcuts", "edit.menus", "edit.toolbar"};

// A row's command as the menus and the tools panel show it: the menu catalogue's label for its id, else
// its label translated.
std::string_view shown_label(const ShortcutRow& r) {
  return i18n::tr_id(i18n::current_language(), r.id, r.label);
}

bool is_layer_menu(const ShortcutRow& r) { return !r.path.empty() && r.path.front() == "Layer"; }

bool goes_to_tools(std::string_view id) {
  return id.starts_with("tools.") || id == "edit.fillForeground" || id == "edit.fillBackground" ||
         id == "edit.fillForegroundPreserve" || id == "edit.fillBackgroundPreserve";
}

std::vector<std::string> string_list(const json& fields, const char* key) {
  std::vector<std::string> out;
  auto it = fields.find(key);
  if (it == fields.end() || !it->is_array()) return out;
  for (const json& v : *it) {
    if (!v.is_string()) continue;
    out.push_back(v.get<std::string>());
  }
  return out;
}

std::map<std::string, std::string> string_map(const json& fields, const char* key) {
  std::map<std::string, std::string> out;
  auto it = fields.find(key);
  if (it == fields.end() || !it->is_object()) return out;
  for (const auto& [k, v] : it->items()) {
    if (!v.is_string()) continue;  // one unfit entry loses only itself
    out.emplace(k, v.get<std::string>());
  }
  return out;
}

std::string string_field(const json& fields, const char* key) {
  auto it = fields.find(key);
  return it != fields.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Ticking shows the item (every occurrence leaves the list), unticking hides it once.
void set_listed(std::vector<std::string>& list, const std::string& id, bool visible) {
  if (visible) std::erase(list, id);
  else if (std::find(list.begin(), list.end(), id) == list.end()) list.push_back(id);
}

// The number of shortcut dialogs opened so far; each one's rows are built once, under its number.
uint64_t g_rows_opened = 0;

// The commands as shipped do not change while the dialog is open (it is modal), so its list is built
// when a dialog is first drawn, not every frame. A dialog without its number (made over the control
// port) has its list built every frame.
const std::vector<ShortcutRow>& listed_rows(const AppState& state, const json& fields) {
  static uint64_t built_for = 0;
  static const engine::Catalogue* built_from = nullptr;
  static std::vector<ShortcutRow> rows;
  auto it = fields.find("__rows");
  const uint64_t wanted = it != fields.end() && it->is_number_unsigned() ? it->get<uint64_t>() : 0;
  if (wanted == 0 || wanted != built_for || built_from != state.engine.catalogue.get()) {
    rows = shortcut_rows(state);
    built_for = wanted;
    built_from = state.engine.catalogue.get();
  }
  return rows;
}

// The page writes its state back every frame; a field that already holds the value is left alone, so a
// frame without edits builds no JSON.
bool holds(const json& v, const std::string& text) { return v.is_string() && v.get_ref<const std::string&>() == text; }
bool holds(const json& v, const std::vector<std::string>& list) {
  return v.is_array() && v.size() == list.size() && std::equal(list.begin(), list.end(), v.begin(), [](const std::string& a, const json& b) {
           return holds(b, a);
         });
}
bool holds(const json& v, const std::map<std::string, std::string>& map) {
  if (!v.is_object() || v.size() != map.size()) return false;
  for (const auto& [key, text] : map) {
    auto it = v.find(key);
    if (it == v.end() || !holds(*it, text)) return false;
  }
  return true;
}
template <class T>
void store_field(json& fields, const char* key, const T& value) {
  auto it = fields.find(key);
  if (it == fields.end() || !holds(*it, value)) fields[key] = value;
}

ImVec4 col4(Rgba8 c) { return ImGui::ColorConvertU32ToFloat4(toolkit_colour(c)); }

// The shortcut a row shows, without a copy: its override (none when empty), else its default.
const std::string* shown_shortcut(const std::map<std::string, std::string>& overrides, const ShortcutRow& row) {
  if (auto it = overrides.find(row.id); it != overrides.end()) return it->second.empty() ? nullptr : &it->second;
  return row.default_shortcut ? &*row.default_shortcut : nullptr;
}

// The rows of both tabs' lists: on the shortcuts tab each command's key button, on the menus tab its
// visibility box and colour. The list holds every command (several hundred), so a row outside the
// scroll area keeps only its height: all rows are given one height at least as tall as any row's
// content, which keeps the scroll range the same whichever rows are drawn. The texts of the drawn rows
// are put together in buffers kept from frame to frame.
void command_rows(AppState& state, const std::vector<ShortcutRow>& rows, ShortcutEditorFields& f, bool shortcuts_tab,
                  const std::string& filter) {
  const ThemePalette& pal = theme_palette();
  const ImGuiStyle& style = ImGui::GetStyle();
  const float row_height = std::max(ImGui::GetFrameHeight(), 18.0f) + 2 * style.CellPadding.y;
  static std::string name, key_text, widget;
  const std::string_view other = i18n::tr("Other");
  std::string_view section;
  bool first = true;
  // Only the rows drawn this frame have a place.
  for (std::string_view prefix : {"shortcuts.row.", "shortcuts.key.", "shortcuts.visible."})
    forget_widget_rects(state, prefix);
  const auto mark = [&](std::string_view prefix, const std::string& id) {
    widget.assign(prefix).append(id);
    mark_widget(state, widget);
  };
  for (const ShortcutRow& r : rows) {
    const std::string* shortcut = shown_shortcut(f.overrides, r);
    if (!shortcut_row_shown(r, shortcut, filter, shortcuts_tab)) continue;
    const std::string_view heading = r.path.empty() ? other : i18n::tr(r.path.front());
    if (first || heading != section) {
      first = false;
      section = heading;
      ImGui::TableNextRow(ImGuiTableRowFlags_None, row_height);
      ImGui::TableNextColumn();
      if (ImGui::IsRectVisible(ImVec2(1, row_height))) sized_text(InterfaceFont::SemiBold, 12.5f, pal.text, section);
    }
    ImGui::TableNextRow(ImGuiTableRowFlags_None, row_height);
    ImGui::TableNextColumn();
    if (!ImGui::IsRectVisible(ImVec2(1, row_height))) continue;
    ImGui::PushID(r.id.c_str());
    name.assign("   ");
    for (size_t i = 1; i < r.path.size(); ++i) name.append(i18n::tr(r.path[i])).append(" › ");
    name.append(shown_label(r));
    ImGui::PushStyleColor(ImGuiCol_Text, col4(pal.text_secondary));
    if (ImGui::Selectable(name.c_str(), r.id == f.selected)) f.selected = r.id;
    ImGui::PopStyleColor();
    mark("shortcuts.row.", r.id);
    const bool overridden = f.overrides.contains(r.id);
    ImGui::TableNextColumn();
    if (shortcuts_tab) {
      if (r.id == f.selected && f.capture) key_text.assign(i18n::tr("Press keys…"));
      else if (shortcut) display_shortcut(*shortcut, key_text);
      else key_text.clear();
      const float width = std::max(120.0f, ImGui::CalcTextSize(key_text.c_str()).x + 12);
      key_text.append("###key");
      ImGui::PushStyleColor(ImGuiCol_Text, col4(overridden ? pal.accent_text : pal.text));
      // Return on the ringed key starts the capture as a click does (Space presses it as any button).
      const bool clicked = ImGui::Button(key_text.c_str(), ImVec2(width, 18));
      if (ringed_item_takes_enter() || clicked) {
        f.selected = r.id;
        f.capture = true;
        f.message.clear();
      }
      ImGui::PopStyleColor();
      mark("shortcuts.key.", r.id);
      ImGui::TableNextColumn();
      sized_text(InterfaceFont::Proportional, 10.5f, pal.text_faint, overridden ? i18n::tr("modified") : "");
    } else {
      bool visible = std::find(f.hidden.begin(), f.hidden.end(), r.id) == f.hidden.end();
      if (translated_checkbox(visible, i18n::tr("Visible")).changed) set_listed(f.hidden, r.id, visible);
      mark("shortcuts.visible.", r.id);
      ImGui::TableNextColumn();
      auto current = f.colors.find(r.id);
      std::string_view colour = current == f.colors.end() ? std::string_view("none") : std::string_view(current->second);
      widget.assign("menu-color-").append(r.id);
      if (choice_combo_static(widget, colour, kMenuColors, 90)) {
        if (colour == "none") f.colors.erase(r.id);
        else f.colors[r.id] = std::string(colour);
      }
    }
    ImGui::PopID();
  }
}

void rows_grid(AppState& state, const std::vector<ShortcutRow>& rows, ShortcutEditorFields& f, bool shortcuts_tab,
               const std::string& filter) {
  if (!shortcuts_tab) {
    menu_items_grid([&](std::string&) { command_rows(state, rows, f, false, filter); });
    return;
  }
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(12, 3));
  if (ImGui::BeginTable("shortcut-rows", 3, ImGuiTableFlags_SizingFixedFit)) {
    command_rows(state, rows, f, true, filter);
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
}

void toolbar_tab(AppState& state, json& fields) {
  std::vector<std::string> hidden = string_list(fields, "toolbarHidden");
  ImGui::BeginChild("shortcuts-toolbar", ImVec2(0, 380), false);
  toolbar_tools_grid([&] {
    for (size_t i = 0; i < kToolCount; ++i) {
      const Tool tool = static_cast<Tool>(i);
      const std::string name(tool_name(tool));
      ImGui::TableNextRow();
      ImGui::PushID(name.c_str());
      ImGui::TableNextColumn();
      bool visible = std::find(hidden.begin(), hidden.end(), name) == hidden.end();
      if (translated_checkbox(visible, i18n::tr(tool_label(tool))).changed) set_listed(hidden, name, visible);
      mark_widget(state, "shortcuts.tool." + name);
      ImGui::TableNextColumn();
      const char letter = tool_letter(tool);
      ImGui::TextUnformatted(letter ? std::string(1, letter).c_str() : "");
      ImGui::PopID();
    }
  });
  ImGui::EndChild();
  if (secondary_button(i18n::tr("Restore Defaults"), 0).clicked) hidden.clear();
  mark_widget(state, "shortcuts.toolbarDefaults");
  fields["toolbarHidden"] = hidden;
}

}  // namespace

std::vector<ShortcutRow> shortcut_rows(const AppState& state) {
  // The menus as shipped: the user's hidden items stay listed (the dialog is where they come back) and
  // a menu row's shortcut is its default, never an override.
  static const prefs::Preferences uncustomised = prefs::default_preferences();
  MenuState menus = menu_state_of(state);
  menus.recent_files.clear();
  const auto& catalogue = state.engine.catalogue->commands;

  std::vector<ShortcutRow> out, layer, tools;
  std::unordered_set<std::string> listed;
  for (MenuItem& item : build_menu_items(menus, uncustomised)) {
    if (item.label == "---" || item.id == "---" || !listed.insert(item.id).second) continue;
    std::optional<std::string> fallback = default_shortcut(catalogue, item.id);
    if (!fallback) fallback = std::move(item.shortcut);
    out.push_back({std::move(item.id), std::move(item.label), item.path.titles(), std::move(fallback)});
  }
  for (const engine::CommandSpec& spec : catalogue) {
    if (!spec.shortcut || listed.contains(spec.id)) continue;
    listed.insert(spec.id);
    ShortcutRow row{spec.id, spec.label, spec.menu, spec.shortcut};
    if (row.path.empty() && goes_to_tools(row.id)) {
      row.path = {"Tools"};
      tools.push_back(std::move(row));
    } else if (row.path.empty() && row.id.starts_with("layer.")) {
      row.path = {"Layer"};
      layer.push_back(std::move(row));
    } else {
      out.push_back(std::move(row));
    }
  }
  const auto last_layer = std::find_if(out.rbegin(), out.rend(), is_layer_menu);
  const auto at = last_layer == out.rend() ? out.end() : last_layer.base();
  out.insert(at, std::make_move_iterator(layer.begin()), std::make_move_iterator(layer.end()));
  out.insert(out.end(), std::make_move_iterator(tools.begin()), std::make_move_iterator(tools.end()));
  for (const edit::TemporaryToolBinding& t : edit::kTemporaryToolBindings)
    if (listed.insert(std::string(t.id)).second)
      out.push_back({std::string(t.id), std::string(t.label), {"Tools", "Temporary"}, std::string(t.shortcut)});
  return out;
}

ShortcutEditorFields read_shortcut_editor_fields(const json& fields) {
  ShortcutEditorFields f;
  if (!fields.is_object()) return f;
  if (auto tab = fields.find("tab"); tab != fields.end() && tab->is_number_integer() && *tab >= 0)
    f.tab = tab->get<std::size_t>();
  f.filter = string_field(fields, "filter");
  f.overrides = string_map(fields, "overrides");
  f.hidden = string_list(fields, "hidden");
  f.colors = string_map(fields, "colors");
  f.toolbar_hidden = string_list(fields, "toolbarHidden");
  f.selected = string_field(fields, "selected");
  if (auto c = fields.find("capture"); c != fields.end() && c->is_boolean()) f.capture = c->get<bool>();
  f.message = string_field(fields, "message");
  if (auto w = fields.find("warning"); w != fields.end() && w->is_boolean()) f.warning = w->get<bool>();
  return f;
}

std::optional<std::string> editor_shortcut(const std::map<std::string, std::string>& overrides, const ShortcutRow& row) {
  if (auto it = overrides.find(row.id); it != overrides.end()) {
    if (it->second.empty()) return std::nullopt;
    return it->second;
  }
  return row.default_shortcut;
}

bool shortcut_row_shown(const ShortcutRow& row, const std::optional<std::string>& shortcut, std::string_view filter,
                        bool shortcuts_tab) {
  return shortcut_row_shown(row, shortcut ? &*shortcut : nullptr, filter, shortcuts_tab);
}

bool shortcut_row_shown(const ShortcutRow& row, const std::string* shortcut, std::string_view filter,
                        bool shortcuts_tab) {
  if (!filter.empty()) {
    // The English names and the ones shown in the interface language both find the row.
    std::string text;
    for (const std::string& p : row.path) text.append(text.empty() ? "" : " ").append(p);
    text.append(" ").append(row.label).append(" ").append(shortcut ? *shortcut : std::string()).append(" ");
    for (const std::string& p : row.path) text.append(i18n::tr(p)).append(" ");
    text.append(shown_label(row));
    if (base::ascii_lower(text).find(filter) == std::string::npos &&
        base::ascii_lower(row.id).find(filter) == std::string::npos)
      return false;
  }
  return !(shortcuts_tab && row.path.empty() && !shortcut && !row.default_shortcut);
}

std::optional<std::string> chord_shortcut_text(Key key, const KeyMods& mods) {
  if (is_modifier_key(key)) return std::nullopt;
  std::string text;
  if (mods.command || mods.mac_cmd) text += "Cmd+";
  if (mods.ctrl && !mods.command) text += "Ctrl+";
  if (mods.alt) text += "Alt+";
  if (mods.shift) text += "Shift+";
  switch (key) {
    case Key::OpenBracket: text += '['; break;
    case Key::CloseBracket: text += ']'; break;
    case Key::Minus: text += '-'; break;
    case Key::Equals: text += '='; break;
    case Key::Semicolon: text += ';'; break;
    case Key::Quote: text += '\''; break;
    case Key::Plus: break;  // no name: the text has no key and gives nothing
    case Key::ArrowUp: text += "Up"; break;
    case Key::ArrowDown: text += "Down"; break;
    case Key::ArrowLeft: text += "Left"; break;
    case Key::ArrowRight: text += "Right"; break;
    default: text += key_name(key); break;
  }
  return prefs::normalize_shortcut(text);
}

void capture_key_chord(UiState& ui, std::vector<InputEvent>& events, json& fields, std::span<const ShortcutRow> rows) {
  const auto press = std::find_if(events.begin(), events.end(), [](const InputEvent& e) {
    const auto* k = std::get_if<WindowKeyEvent>(&e);
    return k && k->pressed && !is_modifier_key(key_event_from(*k).key);
  });
  if (press == events.end()) return;
  const KeyEvent e = key_event_from(std::get<WindowKeyEvent>(*press));
  // The press is this capture's alone: no shortcut runs on it, and the character it typed reaches no
  // text field.
  events.erase(press);
  std::erase_if(events, [](const InputEvent& ev) { return std::holds_alternative<TextEvent>(ev); });

  const bool bare = !e.mods.alt && !e.mods.shift && !e.mods.ctrl && !e.mods.command && !e.mods.mac_cmd;
  const std::string selected = string_field(fields, "selected");
  std::map<std::string, std::string> overrides = string_map(fields, "overrides");
  if (e.key == Key::Escape) {
    fields["capture"] = false;
    return;
  }
  if (bare && (e.key == Key::Backspace || e.key == Key::Delete)) {
    overrides[selected] = "";
    fields["overrides"] = overrides;
    fields["capture"] = false;
    fields["message"] = keep_said(ui, i18n::phrase("Shortcut removed."));
    fields["warning"] = false;
    return;
  }
  const std::optional<std::string> text = chord_shortcut_text(e.key, e.mods);
  if (!text) return;
  // Each command that has the keys now, as its menu path and label: kept as a phrase, so that a change of
  // language while the editor is open says the message again with the menus' new words.
  i18n::Phrase users;  // a Text
  for (const ShortcutRow& r : rows) {
    if (r.id == selected) continue;
    const std::optional<std::string> other = editor_shortcut(overrides, r);
    if (!other || prefs::normalize_shortcut(*other) != text) continue;
    i18n::Phrase where;
    for (const std::string& step : r.path) {
      where.args.push_back(i18n::phrase(step));
      where.args.back().slot = "p" + std::to_string(where.args.size());
      where.text += "{" + where.args.back().slot + "} › ";
    }
    where.args.push_back(i18n::label_phrase(r.id, r.label));
    where.args.back().slot = "label";
    where.text += "{label}";
    users.args.push_back(std::move(where));
    users.args.back().slot = "c" + std::to_string(users.args.size());
    users.text += (users.args.size() > 1 ? ", {" : "{") + users.args.back().slot + "}";
  }
  overrides[selected] = *text;
  fields["overrides"] = overrides;
  fields["capture"] = false;
  const std::string shown = display_shortcut(*text);
  fields["warning"] = !users.args.empty();
  if (users.args.empty()) {
    fields["message"] = keep_said(ui, i18n::phrase("{keys} assigned.", {{"keys", i18n::name_phrase(shown)}}));
    return;
  }
  fields["message"] = keep_said(
      ui, i18n::phrase("{keys} is already in use by {commands} and will be removed from it when you click OK.",
                       {{"keys", i18n::name_phrase(shown)}, {"commands", std::move(users)}}));
}

uint64_t open_shortcuts_dialog(AppState& state, std::size_t tab) {
  // One editor at a time: asked again, the open one shows the tab asked for.
  for (OpenDialog& open : state.dialogs)
    if (auto kind = open.fields.find("__prefsui"); kind != open.fields.end() && *kind == "shortcuts") {
      open.fields["tab"] = tab;
      open.fields["capture"] = false;
      return open.id;
    }
  const prefs::Preferences& p = state.engine.preferences;
  json fields = {{"tab", tab},
                 {"filter", ""},
                 {"overrides", p.shortcuts},
                 {"hidden", p.menus.hidden},
                 {"colors", p.menus.colors},
                 {"toolbarHidden", p.toolbar.hidden},
                 {"selected", ""},
                 {"capture", false},
                 {"message", ""},
                 {"warning", false},
                 {"__rows", ++g_rows_opened}};
  return open_prefs_ui_dialog(state, "shortcuts", i18n::tr("Keyboard Shortcuts and Menus"), std::move(fields));
}

void shortcuts_page(AppState& state, json& fields) {
  const ThemePalette& pal = theme_palette();
  ShortcutEditorFields f = read_shortcut_editor_fields(fields);
  constexpr std::array<std::string_view, 3> kTabs{"Keyboard Shortcuts", "Menus", "Toolbar"};
  for (size_t i = 0; i < kTabs.size(); ++i) {
    if (i > 0) ImGui::SameLine();
    if (selectable_tab(i18n::tr(kTabs[i]), f.tab == i).clicked) {
      f.tab = i;
      f.capture = false;
      fields["capture"] = false;
    }
    mark_widget(state, "shortcuts.tab." + std::to_string(i));
  }
  fields["tab"] = f.tab;
  ImGui::Dummy(ImVec2(0, 6));
  if (f.tab == 2) {
    toolbar_tab(state, fields);
    return;
  }
  const bool shortcuts_tab = f.tab == 0;

  ImGui::TextUnformatted(std::string(i18n::tr("Search")).c_str());
  ImGui::SameLine();
  ImGui::SetNextItemWidth(260);
  static std::string hint;  // kept from frame to frame: the field needs a terminated text
  hint.assign(i18n::tr("command or shortcut"));
  std::array<char, 256> buffer{};
  f.filter.copy(buffer.data(), buffer.size() - 1);
  if (ImGui::InputTextWithHint("##shortcut-filter", hint.c_str(), buffer.data(), buffer.size()))
    f.filter = buffer.data();
  store_field(fields, "filter", f.filter);

  // The key chord itself is taken by the raw-input hook, before any other consumer sees the frame.
  const std::vector<ShortcutRow>& rows = listed_rows(state, fields);
  const std::string filter = base::ascii_lower(f.filter);

  // Its rows are the editor's own for Tab, which reaches each key button and scrolls it into view.
  ImGui::BeginChild("shortcut-list", ImVec2(0, 420), false, ImGuiWindowFlags_NavFlattened);
  rows_grid(state, rows, f, shortcuts_tab, filter);
  ImGui::EndChild();
  ImGui::Dummy(ImVec2(0, 6));

  if (shortcuts_tab) {
    const bool any = !f.selected.empty();
    ImGui::BeginDisabled(!any);
    if (secondary_button(i18n::tr("Use Default"), 0).clicked && any) {
      f.overrides.erase(f.selected);
      f.message = std::string(i18n::tr("Default restored."));
      f.warning = false;
    }
    mark_widget(state, "shortcuts.useDefault");
    ImGui::SameLine();
    if (secondary_button(i18n::tr("Delete Shortcut"), 0).clicked && any) {
      f.overrides[f.selected] = "";
      f.message = std::string(i18n::tr("Shortcut removed."));
      f.warning = false;
    }
    mark_widget(state, "shortcuts.delete");
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (secondary_button(i18n::tr("Reset All to Defaults"), 0).clicked) {
      f.overrides.clear();
      f.message = std::string(i18n::tr("All shortcuts reset to VESKA defaults."));
      f.warning = false;
    }
    mark_widget(state, "shortcuts.resetAll");
  } else {
    if (secondary_button(i18n::tr("Show All Menu Items"), 0).clicked) {
      f.hidden.clear();
      f.colors.clear();
    }
    mark_widget(state, "shortcuts.showAll");
  }
  if (!f.message.empty()) {
    ImGui::PushStyleColor(ImGuiCol_Text, col4(f.warning ? pal.warning : pal.text_secondary));
    ImGui::TextUnformatted(f.message.c_str());
    ImGui::PopStyleColor();
  }
  store_field(fields, "overrides", f.overrides);
  store_field(fields, "hidden", f.hidden);
  store_field(fields, "colors", f.colors);
  store_field(fields, "selected", f.selected);
  fields["capture"] = f.capture;
  store_field(fields, "message", f.message);
  if (auto w = fields.find("warning"); w == fields.end() || *w != f.warning) fields["warning"] = f.warning;
}

bool shortcut_capture_active(const AppState& state) {
  if (state.dialogs.empty()) return false;
  const json& fields = state.dialogs.back().fields;
  if (string_field(fields, "__prefsui") != "shortcuts") return false;
  const ShortcutEditorFields f = read_shortcut_editor_fields(fields);
  return f.capture && f.tab == 0 && !f.selected.empty();
}

base::expected<json, std::string> submit_shortcuts_dialog(AppState& state, const json& fields) {
  std::map<std::string, std::string> live = string_map(fields, "overrides");
  const std::vector<ShortcutRow>& rows = listed_rows(state, fields);
  // A default that another command's new shortcut takes over is cleared rather than shared.
  const std::map<std::string, std::string> snapshot = live;
  for (const auto& [id, text] : snapshot) {
    const auto canonical = text.empty() ? std::nullopt : prefs::normalize_shortcut(text);
    if (!canonical) continue;
    for (const ShortcutRow& r : rows) {
      if (r.id == id || live.contains(r.id) || !r.default_shortcut) continue;
      if (prefs::normalize_shortcut(*r.default_shortcut) == canonical) live[r.id] = "";
    }
  }
  // The capture promised that a chord given here leaves the command that had it: an override already in
  // force gives it up too, not only a default. Overrides both given here are the user's to settle.
  const std::map<std::string, std::string>& in_force = state.engine.preferences.shortcuts;
  const auto given_here = [&](const std::string& id, const std::string& text) {
    auto it = in_force.find(id);
    return it == in_force.end() || it->second != text;
  };
  for (const auto& [id, text] : snapshot) {
    const auto canonical = text.empty() ? std::nullopt : prefs::normalize_shortcut(text);
    if (!canonical || !given_here(id, text)) continue;
    for (auto& [other, other_text] : live)
      if (other != id && !other_text.empty() && !given_here(other, other_text) &&
          prefs::normalize_shortcut(other_text) == canonical)
        other_text = "";
  }
  const auto value_or = [&](const char* key, json fallback) {
    auto it = fields.is_object() ? fields.find(key) : fields.end();
    return it != fields.end() ? *it : fallback;
  };
  // One change for all four, so a refused value leaves every setting as it was.
  json values = {{"menus.hidden", value_or("hidden", json::array())},
                 {"menus.colors", value_or("colors", json::object())},
                 {"toolbar.hidden", value_or("toolbarHidden", json::array())}};
  // The dialog holds the whole set: an override it no longer has goes back to the default.
  for (const auto& [id, _] : state.engine.preferences.shortcuts)
    if (!live.contains(id)) values["shortcuts." + id] = nullptr;
  for (const auto& [id, text] : live) values["shortcuts." + id] = text;
  return run_ui_command(state, "prefs.set", {{"values", std::move(values)}});
}

std::optional<base::expected<json, std::string>> run_shortcuts_menu_command(AppState& state, std::string_view id,
                                                                           const json& params) {
  const auto tab = std::find(kTabIds.begin(), kTabIds.end(), id);
  const bool bare = params.is_null() || (params.is_object() && params.empty());
  if (tab == kTabIds.end() || !bare) return std::nullopt;
  return json{{"dialog", open_shortcuts_dialog(state, static_cast<std::size_t>(tab - kTabIds.begin()))}};
}

}  // namespace qv::ui
