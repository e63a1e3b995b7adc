#include "ui/shell/router.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <utility>

#include "base/text.hpp"
#include "edit/color/proof_setup.hpp"
#include "edit/files/helpers.hpp"
#include "engine/dispatch.hpp"
#include "engine/file_parameters.hpp"
#include "i18n/i18n.hpp"
#include "ui/canvas/view/central.hpp"
#include "ui/canvas/view/frame.hpp"
#include "ui/canvas/view/input.hpp"
#include "ui/canvas/gestures/names.hpp"
#include "ui/canvas/render/transform_preview.hpp"
#include "ui/canvas/gestures/magnetic_lasso.hpp"
#include "ui/canvas/gestures/pen_tool.hpp"
#include "ui/dialogs/addresses.hpp"
#include "ui/dialogs/adjustment/adjustment_dialog.hpp"
#include "ui/dialogs/check_spelling/check_spelling.hpp"
#include "ui/dialogs/close_prompt/close_guard.hpp"
#include "ui/dialogs/color_range/color_range_fields.hpp"
#include "ui/dialogs/command/command_dialog.hpp"
#include "ui/dialogs/export_as/export_as.hpp"
#include "ui/dialogs/fill/fill_dialog.hpp"
#include "ui/dialogs/form.hpp"
#include "ui/dialogs/layer_style/layer_style.hpp"
#include "ui/dialogs/new_document/new_document.hpp"
#include "ui/dialogs/preferences/edit_openers.hpp"
#include "ui/dialogs/preferences/preferences.hpp"
#include "ui/dialogs/print/print_dialog.hpp"
#include "ui/dialogs/raw_develop/raw_develop.hpp"
#include "ui/dialogs/save_for_web/save_for_web.hpp"
#include "ui/dialogs/shortcuts/shortcut_editor.hpp"
#include "ui/dialogs/size/size_dialog.hpp"
#include "ui/dialogs/stack.hpp"
#include "ui/dialogs/variables/variables_submit.hpp"
#include "ui/dock/layout.hpp"
#include "ui/menus/analysis_commands.hpp"
#include "ui/menus/availability.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/menus/menu_table.hpp"
#include "ui/menus/nav.hpp"
#include "ui/menus/rows.hpp"
#include "ui/menus/top_bar.hpp"
#include "ui/menus/view_cmds.hpp"
#include "ui/menus/window_rows.hpp"
#include "ui/shell/control_methods.hpp"
#include "ui/shell/file_open.hpp"
#include "ui/shell/links.hpp"
#include "ui/shell/menu_items.hpp"
#include "ui/shell/plugin_menu.hpp"
#include "ui/shell/routines.hpp"
#include "ui/state/view_records.hpp"
#include "ui/toolkit/focus_walk.hpp"
#include "ui/toolkit/json_fields.hpp"
#include "ui/toolkit/theme.hpp"
#include "ui/tools/distort.hpp"
#include "ui/tools/free_transform.hpp"
#include "ui/tools/nudge.hpp"
#include "ui/tools/opacity_keys.hpp"
#include "ui/tools/tool_change.hpp"
#include "ui/tools/wide_angle.hpp"

namespace qv::ui {

namespace {

bool bare_call(const nlohmann::json& params) { return params.is_null() || (params.is_object() && params.empty()); }

// The adjustment or generated parameter dialog of a command called without parameters: {"dialog": id}
// once it is open. A generated dialog opens only for a command that can run now; one that cannot says
// why itself.
std::optional<MenuAnswer> open_parameter_dialog(AppState& state, std::string_view id, bool asked = false) {
  if (!asked && !parameter_dialogs_on(state.engine)) return std::nullopt;
  if ((id == "file.print" || id == "file.printOneCopy") && engine::active_slot(state.engine))
    return MenuAnswer(nlohmann::json{{"dialog", print_settings_dialog(state)}});
  if (id == kSaveForWebCommand && engine::active_slot(state.engine))
    return MenuAnswer(nlohmann::json{{"dialog", open_save_for_web_dialog(state)}});
  if (is_adjustment_dialog_command(id)) {
    const auto [opened, dialog] = open_adjustment_dialog(state, id);
    if (!opened) return MenuAnswer(base::unexpected(std::string("no document")));
    return MenuAnswer(nlohmann::json{{"dialog", dialog}});
  }
  if (!command_has_dialog(*state.engine.catalogue, id) || !engine::is_command_available(state.engine, id))
    return std::nullopt;
  const auto [opened, dialog] = open_command_dialog(state, id);
  if (!opened) return std::nullopt;
  return MenuAnswer(nlohmann::json{{"dialog", dialog}});
}

// The active layer the Layer menu's exports act on, or why they cannot now.
base::expected<uint64_t, std::string> active_layer_to_export(const AppState& state, std::string_view id) {
  if (auto reason = engine::command_unavailable_reason(state.engine, id)) return base::unexpected(std::move(*reason));
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->document) return base::unexpected(std::string("no document"));
  if (!slot->active_layer_id) return base::unexpected(std::string("no active layer"));
  return *slot->active_layer_id;
}

MenuAnswer dialog_answer(base::expected<uint64_t, std::string> opened) {
  if (!opened) return base::unexpected(std::move(opened.error()));
  return nlohmann::json{{"dialog", *opened}};
}

// The dialogs of their own that the router opens for rows chosen without parameters, past the menu
// items run in the interface: the proof's custom setup, Export As of the document and of its active
// layer, Color Range and, with `dialogs` (parameter dialogs on, or asked for), the size dialogs, Fill
// and New. Nothing for another id.
std::optional<MenuAnswer> open_row_dialog(AppState& state, std::string_view id, bool dialogs) {
  if (id == "view.proofSetup.custom") {
    const auto [opened, dialog] = open_command_dialog(state, "view.proofSetup");
    return MenuAnswer(opened ? nlohmann::json{{"dialog", dialog}} : nlohmann::json());
  }
  if (id == "file.export.exportAs") return dialog_answer(open_export_as(state));
  if (id == "layer.exportAs") {
    auto layer = active_layer_to_export(state, id);
    if (!layer) return MenuAnswer(base::unexpected(std::move(layer.error())));
    return dialog_answer(open_layer_export_as(state, *layer));
  }
  if (id == "select.colorRange") return MenuAnswer(nlohmann::json{{"dialog", open_color_range_dialog(state)}});
  if (!dialogs) return std::nullopt;
  if (is_size_dialog_command(id)) {
    const auto [opened, dialog] = open_size_dialog(state, id);
    if (!opened) return MenuAnswer(base::unexpected(std::string("no document")));
    return MenuAnswer(nlohmann::json{{"dialog", dialog}});
  }
  if (id == "edit.fill") {
    if (auto reason = engine::command_unavailable_reason(state.engine, id))
      return MenuAnswer(base::unexpected(std::move(*reason)));
    return MenuAnswer(nlohmann::json{{"dialog", open_fill_dialog(state)}});
  }
  // File › New asks for the size and mode.
  if (id == "file.new")
    return MenuAnswer(nlohmann::json{{"dialog", push_dialog(state, DialogKind::NewDocument, new_document_dialog_fields(state))}});
  return std::nullopt;
}

// The panel flag a "window.toggle." command shows and hides; the status bar and the Character panel
// have no toggle of their own.
bool* toggled_panel(Panels& p, std::string_view name) {
  static constexpr std::pair<std::string_view, bool Panels::*> kFlags[] = {
      {"color", &Panels::color},         {"layers", &Panels::layers},         {"history", &Panels::history},
      {"toolbar", &Panels::toolbar},     {"options", &Panels::options_bar},   {"navigator", &Panels::navigator},
      {"properties", &Panels::properties}, {"brushSettings", &Panels::brush_settings}};
  for (const auto& [n, flag] : kFlags)
    if (n == name) return &(p.*flag);
  return nullptr;
}

MenuAnswer toggle_panel(UiState& ui, std::string_view id) {
  const std::string_view name = id.substr(14);
  bool* flag = toggled_panel(ui.panels, name);
  if (!flag) return base::unexpected("unknown panel in " + std::string(id));
  const std::optional<DockGroup> group = dock_group_from_name(name);
  auto& collapsed = ui.dock_layout.collapsed;
  const auto in_collapsed = [&] { return group && std::find(collapsed.begin(), collapsed.end(), *group) != collapsed.end(); };
  // A collapsed panel that shows is expanded rather than hidden.
  if (!(*flag && in_collapsed())) *flag = !*flag;
  if (*flag && group) std::erase(collapsed, *group);
  return nlohmann::json();
}

// The view flags the View menu flips; each answers its new value.
bool* view_flag(ViewFlags& v, std::string_view id) {
  if (id == "view.rulers") return &v.rulers;
  if (id == "view.show.grid") return &v.grid;
  if (id == "view.show.guides") return &v.guides;
  if (id == "view.snap") return &v.snap;
  if (id == "view.lockGuides") return &v.guides_locked;
  return nullptr;
}

// New Workspace and Delete Workspace. Without parameters their option window opens; with a "name", New
// Workspace keeps the panels' arrangement under it, trimmed (with the shortcuts, menus and toolbar when
// asked), and makes it the current workspace; Delete Workspace lets a kept one go, never the one in use.
MenuAnswer run_workspace_option(AppState& state, std::string_view id, const nlohmann::json& params) {
  UiState& ui = state.ui;
  auto& saved = state.engine.preferences.workspaces;
  const bool create = id == "window.workspace.newWorkspace";
  if (bare_call(params)) {
    // Delete offers the first saved workspace not in use, which it can let go.
    std::string name;
    if (!create)
      for (const auto& [kept, layout] : saved)
        if (name.empty() || (kept != ui.workspace && name == ui.workspace)) name = kept;
    nlohmann::json fields{{"name", std::move(name)}};
    // New Workspace offers to capture everything; the user unticks what stays out.
    if (create)
      for (const char* part : {"keyboardShortcuts", "menus", "toolbar"}) fields[part] = true;
    open_option_window(ui, create ? "newWorkspace" : "deleteWorkspace", std::move(fields));
    return nlohmann::json{{"optionWindow", create ? "newWorkspace" : "deleteWorkspace"}};
  }
  const auto it = params.is_object() ? params.find("name") : params.end();
  const bool has_name = it != params.end() && it->is_string();
  if (!create) {
    // Deleting takes the name as it is: only a saved workspace that is not in use goes.
    if (!has_name) return base::unexpected(std::string("pass `name`"));
    const std::string& name = it->get_ref<const std::string&>();
    if (!saved.contains(name)) return base::unexpected("no saved workspace \"" + name + "\"");
    if (ui.workspace == name)
      return base::unexpected("\"" + name + "\" is the current workspace; switch to another first");
    ++state.engine.prefs_revision;
    saved.erase(name);
    return nlohmann::json{{"deleted", name}};
  }
  const std::string name(has_name ? base::trim_unicode_space(it->get_ref<const std::string&>()) : std::string_view());
  if (name.empty()) return base::unexpected(std::string("a workspace needs a name"));
  const auto builtin = builtin_workspace_names();
  if (std::find(builtin.begin(), builtin.end(), name) != builtin.end())
    return base::unexpected("\"" + name + "\" is a built-in workspace");
  nlohmann::json record = dock_layout_value(ui);
  const auto asked = [&](const char* key) {
    const auto flag = params.find(key);
    return flag != params.end() && flag->is_boolean() && flag->get<bool>();
  };
  const prefs::Preferences& p = state.engine.preferences;
  if (asked("keyboardShortcuts")) record["shortcuts"] = p.shortcuts;
  if (asked("menus")) record["menus"] = {{"colors", p.menus.colors}, {"hidden", p.menus.hidden}};
  if (asked("toolbar")) record["toolbar"] = {{"hidden", p.toolbar.hidden}, {"order", p.toolbar.order}};
  const bool replaced = saved.contains(name);
  ++state.engine.prefs_revision;
  saved[name] = base::JsonValue(std::move(record));
  ui.workspace = name;
  return nlohmann::json{{"replaced", replaced}, {"workspace", name}};
}

// Show Extras Options: without parameters its option window opens over the current flags; with them,
// the named flags change, all or none: a key the record lacks ("layerEdges" for "layer_edges") or a
// value that is not a boolean refuses the whole change.
MenuAnswer run_show_extras(AppState& state, const nlohmann::json& params) {
  UiState& ui = state.ui;
  nlohmann::json merged = serialize_show(ui.menu_choice.show);
  if (bare_call(params)) {
    open_option_window(ui, "extrasOptions", merged);
    return nlohmann::json{{"optionWindow", "extrasOptions"}};
  }
  if (!params.is_object()) return base::unexpected(std::string("pass an object of Show items"));
  for (const auto& [key, value] : params.items()) {
    if (!merged.contains(key)) {
      std::string keys;
      for (const auto& [k, _] : merged.items()) keys.append(keys.empty() ? "" : "|").append(k);
      return base::unexpected("unknown Show item `" + key + "` (" + keys + ")");
    }
    merged[key] = value;
  }
  auto read = show_from_json(merged);
  if (!read) return base::unexpected(std::move(read.error()));
  ui.menu_choice.show = *read;
  return merged;
}

}  // namespace

MenuAnswer open_path_result(AppState& state, std::string_view path) {
  OpenResult r = open_path(state, path);
  if (!r) return base::unexpected(std::move(r.error()));
  return nlohmann::json{{"warnings", *r}};
}

MenuAnswer run_menu_command(AppState& state, std::string_view id, nlohmann::json params) {
  UiState& ui = state.ui;
  // Choosing a panel from the Window menu brings the panels back when Tab had hidden them.
  if (id.starts_with("window.panel.") || id.starts_with("window.toggle.")) ui.panel_hiding = 0;
  if (id == "window.panel.brushes") {
    show_brush_list(ui);
    return nlohmann::json();
  }
  if (id == "window.panel.brushSettings") ui.brush_tab = 0;
  if (MenuItemOutcome t = transform_menu_command(state, id, params); !t.is_declined()) {
    if (const std::string* e = t.error_text()) return base::unexpected(*e);
    return std::move(*t.json());
  }
  if (MenuItemOutcome w = distort_menu_command(state, id, params); !w.is_declined()) {
    if (const std::string* e = w.error_text()) return base::unexpected(*e);
    return std::move(*w.json());
  }
  if (id == "type.loadDeviceFonts") {
    // The machine's fonts are read by the font warm-up at start; the pickers show its families as soon
    // as it is done.
    say_status(state.ui, i18n::phrase("Loading the fonts installed on this computer\u2026"));
    return nlohmann::json();
  }
  // Check Spelling opens its window; its own word requests (with "action") go on to the engine.
  if (auto spelling = check_spelling_command(state, id, params)) return std::move(*spelling);
  MenuItemOutcome item = is_type_panel_item(id)  ? type_panel_command(state, id, params)
                         : is_panel_window_row(id) ? toggle_panel_window(ui, id, params)
                         : is_menu_item_in_ui(id) ? run_menu_item_in_ui(state, id, params)
                                                  : run_view_item(state, id, params);
  if (!item.is_declined()) {
    if (const std::string* e = item.error_text()) return base::unexpected(*e);
    return std::move(*item.json());
  }
  if (auto toggle = panel_toggle_for(id)) return activate_menu_command(state, *toggle, std::move(params));
  if (auto preset = workspace_name_for(id)) {
    // The Essentials row and Reset Essentials both name the default workspace by the empty name.
    const std::string name = preset->empty() ? std::string("Essentials") : std::string(*preset);
    if (id == "window.workspace.resetWorkspace") {
      // Reset goes back to the built-in arrangement even when a saved one has the name.
      ui.workspace = name;
      ui.dock_layout = DockLayout{};
      apply_workspace_defaults(name, ui.panels, ui.dock_tabs);
    } else {
      apply_workspace(state, name);
    }
    return nlohmann::json{{"workspace", name}};
  }
  if (id.starts_with("window.workspace.saved.")) {
    // A saved workspace's row in Window › Workspace, by its place in the preferences' list.
    const std::string_view n = id.substr(id.rfind('.') + 1);
    size_t index = 0;
    const auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), index);
    const auto& saved = state.engine.preferences.workspaces;
    if (n.empty() || ec != std::errc() || end != n.data() + n.size() || index >= saved.size())
      return base::unexpected(std::string("no such saved workspace"));
    const std::string name = std::next(saved.begin(), static_cast<std::ptrdiff_t>(index))->first;
    apply_workspace(state, name);
    return nlohmann::json{{"workspace", name}};
  }
  if (id == "window.workspace.select") {
    // A built-in name or a saved one, exactly as written; anything else changes nothing.
    const auto it = params.is_object() ? params.find("name") : params.end();
    if (it == params.end() || !it->is_string()) return base::unexpected(std::string("pass `name`"));
    const std::string& name = it->get_ref<const std::string&>();
    const auto builtin = builtin_workspace_names();
    if (std::find(builtin.begin(), builtin.end(), name) == builtin.end() &&
        !state.engine.preferences.workspaces.contains(name))
      return base::unexpected("no workspace \"" + name + "\"");
    apply_workspace(state, name);
    return nlohmann::json{{"workspace", name}};
  }
  if (id.starts_with("window.toggle.")) return toggle_panel(ui, id);
  if (bool* flag = view_flag(ui.view_flags, id)) {
    *flag = !*flag;
    return nlohmann::json(*flag);
  }
  if (id == "window.newWindowForDocument") return new_document_window(state);
  if (id == "edit.search") {
    state.palette_open = !state.palette_open;
    return nlohmann::json();
  }
  if (id == "window.workspace.newWorkspace" || id == "window.workspace.deleteWorkspace")
    return run_workspace_option(state, id, params);
  if (id == "view.show.showExtrasOptions") return run_show_extras(state, params);
  if (id == "view.thirtyTwoBitPreviewOptions" && bare_call(params) && parameter_dialogs_on(state.engine))
    if (const engine::DocumentSlot* slot = engine::active_slot(state.engine); slot && slot->document) {
      // The window starts from the document's own preview settings; confirming runs the command.
      const auto stored = state.engine.thirty_two_bit_previews.find(slot->document->id);
      const prefs::ThirtyTwoBitPreview p =
          stored != state.engine.thirty_two_bit_previews.end() ? stored->second : prefs::ThirtyTwoBitPreview{};
      const auto number = [](float v) { return std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(nullptr); };
      open_option_window(ui, "preview32",
                         {{"method", p.method == prefs::ThirtyTwoBitMethod::HighlightCompression ? "highlightCompression"
                                                                                                 : "exposureGamma"},
                          {"exposure", number(p.exposure)},
                          {"gamma", number(p.gamma)}});
      return nlohmann::json{{"optionWindow", "preview32"}};
    }
  if (id == "window.workspace.lockWorkspace") {
    // {"on": true|false} sets the lock; anything else toggles it. The lock is a preference.
    const auto on = params.is_object() ? params.find("on") : params.end();
    const bool locked = on != params.end() && on->is_boolean() ? on->get<bool>() : !ui.workspace_locked;
    ui.workspace_locked = state.engine.preferences.workspace_locked = locked;
    ++state.engine.prefs_revision;
    return nlohmann::json{{"locked", locked}};
  }
  if (id == "view.zoomIn" || id == "view.zoomOut" || id == "view.fitOnScreen" || id == "view.actualPixels")
    return run_view_zoom_command(state, id);
  // Export Preferences from the File menu is the Preferences window's export page.
  if (id == "file.export.exportPreferences" && bare_call(params))
    if (auto opened = run_edit_dialog_command(state, "edit.preferences.export", nlohmann::json::object()))
      return std::move(*opened);
  if (auto opened = run_edit_dialog_command(state, id, params)) return std::move(*opened);
  if (auto plugin = run_plugin_menu_command(state, id, params)) return std::move(*plugin);
  if (auto opened = run_layer_style_menu_command(state, id, params)) return std::move(*opened);
  if (auto raw = camera_raw_ui_command(state, id, params)) return std::move(*raw);
  if (auto analysis = analysis_command_handler(state, id, params)) return std::move(*analysis);
  if (auto variables = open_variables_dialog_command(state, id, params)) return std::move(*variables);
  if (id == "file.export.quickExportAsPng") return quick_export(state);
  // Image Assets writes from the menu row itself: over files that are there only once the user agrees.
  if (id == "file.generate.imageAssets" && bare_call(params))
    if (auto asking = ask_before_menu_write(state, id)) return std::move(*asking);
  if (id == "view.pixelAspectRatio.custom") {
    if (!bare_call(params)) return custom_pixel_aspect_ratio_command(state, params);
    open_option_window(ui, "customPar", nlohmann::json{{"name", ""}, {"ratio", 1.0}});
    return nlohmann::json{{"optionWindow", "customPar"}};
  }
  // A row without a command of its own (Select and Mask) opens its engine command's dialog; the engine has
  // no command of the row's id.
  if (const std::string_view command = engine_command_of_row(id); command != id)
    return run_menu_command(state, command, std::move(params));
  if (bare_call(params))
    if (auto own = open_row_dialog(state, id, parameter_dialogs_on(state.engine))) return std::move(*own);
  // The profile presets set the proof profile and turn proofing on; the caller's parameters are not theirs.
  if (const std::optional<std::string_view> key = proof_setup_profile_key(id)) {
    UiCommandOutcome set = run_ui_command(state, "view.proofSetup", nlohmann::json{{"profile", std::string(*key)}});
    if (!set) return base::unexpected(std::move(set.error()));
    return run_ui_command(state, "view.proofColors", nlohmann::json{{"on", true}});
  }
  // Quick Export acts on the active layer alone, at once as PNG; with parameters it is the engine's command.
  if (id == "layer.quickExportAsPng" && bare_call(params)) {
    auto layer = active_layer_to_export(state, id);
    if (!layer) return base::unexpected(std::move(layer.error()));
    return quick_export_layer_png(state, *layer);
  }
  if (id == "help.about") return nlohmann::json{{"dialog", push_dialog(state, DialogKind::About, nlohmann::json::object())}};
  if (id == "help.systemInfo")
    return nlohmann::json{{"dialog", push_dialog(state, DialogKind::About, nlohmann::json{{"systemInfo", true}})}};
  if (id == "help.website" || id == "help.community" || id == "help.contact" || id == "help.download") {
    if (auto url = help_link_address(id)) return open_url(state, *url);
    return base::unexpected("this build has no address for " + std::string(id));
  }
  if (id.starts_with("window.theme.")) {
    const std::string_view name = id.substr(13);
    const size_t theme = name == "toggle" ? next_theme(ui.theme) : theme_from_name(name).value_or(kThemePro);
    choose_theme(state, theme);
    return nlohmann::json();
  }
  if (id == "file.open") {
    if (const auto* path = params.is_object() && params.contains("path") ? &params["path"] : nullptr; path && path->is_string())
      return open_path_result(state, path->get<std::string>());
    prompt_open_files(state);
    return nlohmann::json();
  }
  if (id == "file.save" || id == "file.saveAs") {
    std::optional<std::string> target;
    if (id == "file.save")
      target = save_target_path(params, state.engine);
    else if (params.is_object() && params.contains("path") && params["path"].is_string())
      target = params["path"].get<std::string>();
    // Without a dialog service the window asks with its own dialog and saves when it is answered.
    if (!target && !state.services.pick_save_path && engine::active_slot(state.engine) &&
        !engine::is_command_available(state.engine, "layer.smartObjects.saveContents")) {
      show_save_dialog(state);
      return nlohmann::json{{"dialog", "save"}};
    }
    const auto compression = edit::tiff_compression_param(params);
    if (!compression) return base::unexpected(compression.error());
    SaveResult saved = save_from_menu(state, std::move(target), *compression, engine::overwrite_given(params));
    if (!saved) return base::unexpected(std::move(saved.error()));
    return nlohmann::json{{"path", saved->path}, {"warnings", saved->notes}};
  }
  if (id == "file.clearRecent") {
    clear_recent_files(state);
    return nlohmann::json();
  }
  if (id.starts_with("file.openRecent.")) {
    const std::string_view n = id.substr(id.rfind('.') + 1);
    size_t index = 0;
    const auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), index);
    if (n.empty() || ec != std::errc() || end != n.data() + n.size() || index >= ui.recent_files.size())
      return base::unexpected(std::string("no such recent file"));
    return open_path_result(state, std::string(ui.recent_files[index]));
  }
  if (id == "file.exit") {
    // Unsaved work leaves only once the user has answered the prompt.
    const auto& slots = state.engine.slots;
    if (!state.close_confirmed &&
        std::any_of(slots.begin(), slots.end(), [](const engine::DocumentSlot& s) { return s.modified(); }))
      return base::unexpected(std::string("documents have unsaved changes: save or close them first"));
    state.quit_requested = true;
    return nlohmann::json();
  }
  if (id == "file.new" && bare_call(params)) {
    // Without dialogs File › New makes the document at once as its dialog would start.
    params = dialog_params_from_fields(new_document_dialog_fields(state));
  }
  if (bare_call(params)) {
    MenuItemOutcome asked = ask_for_parameters(state, id);
    if (const std::string* e = asked.error_text()) return base::unexpected(*e);
    if (const nlohmann::json* j = asked.json()) return *j;
    if (auto opened = open_parameter_dialog(state, id)) return std::move(*opened);
  }
  return run_ui_command(state, id, std::move(params));
}

std::optional<MenuAnswer> open_command_row_dialog(AppState& state, std::string_view row) {
  const std::string_view id = row == "file.export.exportPreferences" ? "edit.preferences.export" : engine_command_of_row(row);
  const nlohmann::json none = nlohmann::json::object();
  const auto answer = [](MenuItemOutcome item) -> MenuAnswer {
    if (const std::string* e = item.error_text()) return base::unexpected(*e);
    return std::move(*item.json());
  };
  if (auto opened = run_edit_dialog_command(state, id, none)) return std::move(*opened);
  if (auto opened = run_layer_style_menu_command(state, id, none)) return std::move(*opened);
  if (auto opened = open_variables_dialog_command(state, id, none)) return MenuAnswer(std::move(*opened));
  if (MenuItemOutcome form = open_row_form(state, id); !form.is_declined()) return answer(std::move(form));
  if (asks_in_form(id))
    if (MenuItemOutcome asked = ask_for_parameters(state, id); !asked.is_declined()) return answer(std::move(asked));
  if (auto own = open_row_dialog(state, id, true)) return own;
  return open_parameter_dialog(state, id, true);
}

MenuAnswer activate_menu_command(AppState& state, std::string_view id, nlohmann::json params) {
  CommandAdmission admitted(state, id, std::move(params));
  if (!admitted.params()) return base::unexpected(std::move(admitted.params().error()));
  params = std::move(*admitted.params());
  if (intercept_close_command(state, id, params)) return nlohmann::json();
  return run_menu_command(state, id, std::move(params));
}

void run_chosen_menu_row(AppState& state, std::string_view id, bool alt) {
  const std::string chosen(alt_variant_command(id, alt));
  MenuAnswer a = activate_menu_command(state, chosen, nlohmann::json::object());
  // A failure is shown, flagged as an error; a success leaves the status line to the command.
  if (!a) {
    state.ui.status_message = std::move(a.error());
    state.ui.status_error = true;
  }
}

namespace {


}  // namespace

void run_shortcut_command(AppState& state, std::string_view id_in) {
  std::string id(id_in);
  if (id == "edit.clear" && !state.transform_edit) {
    const engine::DocumentSlot* slot = engine::active_slot(state.engine);
    if (slot && slot->document && !slot->document->selection) id = "layer.delete";
  }
  ShortcutLogRecord record{id, false, std::nullopt};
  // An undo under a held drag waits for the drag's own step, which is what it will undo.
  const MenuState menus = menu_state_of(state);
  if (!(is_history_step(id) && drag_held(state)) && !command_enabled(menus, id)) {
    say_status(state.ui, command_unavailable_phrase(menus, id), true);
    record.unavailable = true;
  } else if (MenuAnswer a = activate_menu_command(state, id, nlohmann::json::object()); !a) {
    record.error = a.error();
    state.ui.status_message = std::move(a.error());
    state.ui.status_error = true;
  }
  auto& log = state.ui.shortcut_log;
  if (log.size() == kShortcutLogSize) log.pop_front();
  log.push_back(std::move(record));
}

namespace {

bool is_navigation_key(Key k) {
  switch (k) {
    case Key::ArrowLeft: case Key::ArrowRight: case Key::ArrowUp: case Key::ArrowDown: case Key::Escape:
    case Key::Tab: case Key::Backspace: case Key::Enter: case Key::Space: case Key::Delete: case Key::Home:
    case Key::End: case Key::PageUp: case Key::PageDown: return true;
    default: return false;
  }
}

bool is_menu_walk_key(Key k) {
  switch (k) {
    case Key::ArrowLeft: case Key::ArrowRight: case Key::ArrowUp: case Key::ArrowDown: case Key::Escape:
    case Key::Enter: case Key::Space: return true;
    default: return false;
  }
}

bool is_function_key(Key k) { return k >= Key::F1 && k <= Key::F15; }

// Which bindings a focused widget leaves to the shortcuts.
bool binding_allowed(const ShortcutBinding& b, KeyFocus focus) {
  const ParsedShortcut& s = b.shortcut;
  switch (focus) {
    case KeyFocus::None: return true;
    case KeyFocus::Widget: return s.command || !is_navigation_key(s.key);
    case KeyFocus::Text: {
      static constexpr Key kEditing[] = {Key::A, Key::C, Key::V, Key::X, Key::Y, Key::Z};
      if (!s.alt && std::find(std::begin(kEditing), std::end(kEditing), s.key) != std::end(kEditing)) return false;
      return (s.command && !is_navigation_key(s.key)) || is_function_key(s.key);
    }
  }
  return false;
}

// What holds the keys besides the workspace: an open menu, a free transform, the top modal window.
struct KeyOwner {
  std::optional<uint64_t> menu;
  bool transform = false;
  ModalMark modal;
  bool operator==(const KeyOwner&) const = default;
};
KeyOwner key_owner(const AppState& s) {
  return {s.menu_marker, s.transform_edit.has_value(), top_modal(s)};
}

}  // namespace

bool dispatch_shortcuts(AppState& state, std::vector<KeyEvent>& keys, KeyFocus focus) {
  if (std::none_of(keys.begin(), keys.end(), [](const KeyEvent& k) { return k.pressed; })) return false;
  // A copy: the running command may change the preferences, and with them the shared binding list.
  std::vector<ShortcutBinding> bindings;
  // Under a modal window only the view's zoom reaches past it: the document behind stays as the window
  // found it (a dialog's OK applies to what it was opened on), and no second window opens over it.
  const bool under_modal = modal_open(state);
  for (const ShortcutBinding& b : shortcut_bindings(state.engine.preferences.shortcuts, state.engine.catalogue->commands))
    // The temporary tools' chords are held, not pressed: the canvas reads them from the keys down.
    if (binding_allowed(b, focus) && !b.id.starts_with("tools.temporary.") &&
        (!under_modal || passes_modal(b.id)))
      bindings.push_back(b);
  bool ran = false;
  for (;;) {
    std::string id;
    auto it = std::find_if(keys.begin(), keys.end(), [&](const KeyEvent& k) {
      if (!k.pressed) return false;
      const ShortcutBinding* b = match_binding(bindings, k.key, k.mods);
      if (b) id = b->id;
      return b != nullptr;
    });
    if (it == keys.end()) break;
    keys.erase(it);
    const KeyOwner before = key_owner(state);
    run_shortcut_command(state, id);
    ran = true;
    // A command that opened or closed a modal state leaves the remaining presses to it.
    if (!(key_owner(state) == before)) break;
  }
  return ran;
}

namespace {

// A press of `key` without Ctrl or the command modifier, with Shift held when `shifted`, any Shift
// otherwise; every such press goes, true when there was one.
bool consume_plain(std::vector<KeyEvent>& keys, Key key, bool shifted) {
  return std::erase_if(keys, [&](const KeyEvent& k) {
           return k.pressed && k.key == key && !k.mods.ctrl && !k.mods.command && (!shifted || k.mods.shift);
         }) > 0;
}

// While a free transform runs, Enter applies it and Escape drops it; both presses are its own.
bool transform_keys(AppState& state, std::vector<KeyEvent>& keys) {
  if (consume_plain(keys, Key::Enter, false)) {
    commit_transform(state);
    return true;
  }
  if (consume_plain(keys, Key::Escape, false)) {
    cancel_transform(state);
    return true;
  }
  return false;
}

// `window_confirms`: the session's window takes Return itself, as a dialog does (it knows whether the Tab
// ring put it on Cancel, and it hears the Return that ends the typing in a field, which never reaches here).
bool warp_session_keys(AppState& state, std::vector<KeyEvent>& keys, bool window_confirms = false) {
  if (!window_confirms && consume_plain(keys, Key::Enter, false)) return warp_session_key(state, WarpKey::Commit);
  if (consume_plain(keys, Key::Escape, false)) return warp_session_key(state, WarpKey::Cancel);
  for (const Key k : {Key::Delete, Key::Backspace})
    if (consume_plain(keys, k, false)) {
      (void)warp_session_key(state, WarpKey::Remove);  // taken either way: no layer is deleted under a warp
      return true;
    }
  return false;
}

bool tool_letters(UiState& ui, std::vector<KeyEvent>& keys) {
  for (size_t i = 0; i < kToolCount; ++i) {
    const char letter = tool_letter(static_cast<Tool>(i));
    if (!letter) continue;
    const Key key = static_cast<Key>(static_cast<int>(Key::A) + (letter - 'A'));
    bool cycling = false, taken = false;
    const auto take = [&](bool shifted) {
      return std::erase_if(keys, [&](const KeyEvent& k) {
               return k.pressed && k.key == key && !k.mods.ctrl && !k.mods.command && k.mods.shift == shifted;
             }) > 0;
    };
    if (ui.use_shift_for_tool_switch && take(true)) {
      taken = cycling = true;
    } else if (consume_plain(keys, key, false)) {
      taken = true;
      cycling = !ui.use_shift_for_tool_switch;
    }
    if (!taken) continue;
    const std::vector<Tool> group = same_letter_tools(static_cast<Tool>(i), all_tools());
    auto at = std::find(group.begin(), group.end(), static_cast<Tool>(ui.active_tool));
    if (at == group.end()) ui.active_tool = static_cast<uint8_t>(group.front());
    else if (cycling) ui.active_tool = static_cast<uint8_t>(++at == group.end() ? group.front() : *at);
    return true;
  }
  return false;
}

}  // namespace

bool brush_keys(UiState& ui, std::vector<KeyEvent>& keys) {
  bool taken = false;
  if (is_painting_tool(ui.active_tool)) {
    const double n = std::round(ui.brush_hardness * 4);
    const auto shift_press = [&](Key k) {
      return std::erase_if(keys, [&](const KeyEvent& e) {
               return e.pressed && e.key == k && e.mods.shift && !e.mods.ctrl && !e.mods.command && !e.mods.alt;
             }) > 0;
    };
    if (shift_press(Key::OpenBracket)) {
      ui.brush_hardness = std::max(n - 1, 0.0) * 0.25;
      taken = true;
    } else if (shift_press(Key::CloseBracket)) {
      ui.brush_hardness = std::min(n + 1, 4.0) * 0.25;
      taken = true;
    }
  }
  const double s = ui.brush_size;
  if (consume_plain(keys, Key::OpenBracket, false)) {
    ui.brush_size = std::round(std::max(s / 1.25, 1.0));
    taken = true;
  } else if (consume_plain(keys, Key::CloseBracket, false)) {
    ui.brush_size = std::round(std::max(s + 1, std::min(s * 1.25, 2500.0)));
    taken = true;
  }
  return taken;
}

namespace {

// The handlers of a key event outside text, first to last; a handler that takes the press removes it.
void route_key_event(AppState& state, std::vector<KeyEvent>& keys, KeyFocus focus, GatheredNudge& nudge) {
  // An open canvas menu walks by its keys: a Down there nudges no layer, a Return commits no transform.
  if (canvas_menu_open(state) && std::ranges::all_of(keys, [](const KeyEvent& k) { return is_menu_walk_key(k.key); }))
    return;
  // A modal window's keys are its own: the session windows that cover the document take theirs here,
  // and past any modal window only the zoom shortcuts reach (dispatch_shortcuts keeps to them).
  switch (top_modal(state).kind) {
    case ModalKind::None:
      break;
    // Raw Develop covers the window: its keys are its own.
    case ModalKind::CameraRaw:
      return;
    // So does the Adaptive Wide Angle window, which takes Escape itself and its tool letters.
    case ModalKind::WideAngle:
      (void)wide_angle_keys(*state.wide_angle, keys);
      return;
    // Liquify's window covers the document: Enter (its window's OK), Escape, its tool letters, brackets and
    // Cmd+Z are its own (the zoom shortcuts would zoom a canvas not shown).
    case ModalKind::Liquify:
      if (!warp_session_keys(state, keys, true)) (void)liquify_keys(*state.modal_sessions.liquify, keys);
      return;
    // The gallery takes Escape here and Enter in its window.
    case ModalKind::FilterGallery:
      if (!warp_session_keys(state, keys, true)) (void)dispatch_shortcuts(state, keys, focus);
      return;
    case ModalKind::Popup:
    case ModalKind::ReplacePrompt:
    case ModalKind::FileBrowser:
    case ModalKind::ClosePrompt:
    case ModalKind::Palette:
    case ModalKind::Dialog:
    case ModalKind::OptionWindow:
    case ModalKind::MakeSelection:
    case ModalKind::SpellCheck:
      // Letters, digits and brackets are the window's (P switches a dialog's preview), not the tools'.
      (void)dispatch_shortcuts(state, keys, focus);
      return;
  }
  if (state.transform_edit && transform_keys(state, keys)) return;
  // An open warp session takes Enter and Escape, and Delete for a selected pin, before any shortcut.
  if ((state.modal_sessions.puppet || state.modal_sessions.perspective) && warp_session_keys(state, keys))
    return;
  // A pen path in progress takes Enter, Escape and Backspace before any shortcut (Delete would clear).
  if (pen_path_keys(state, keys)) return;
  // So does a Magnetic Lasso outline (Backspace and Delete take back its last segment).
  if (magnetic_lasso_keys(state, keys)) return;
  // With the Move tool (or a free transform open) the arrow keys nudge before any shortcut sees them.
  if (nudge_with_arrow_keys(state, keys, &nudge)) return;
  if (dispatch_shortcuts(state, keys, focus)) return;
  if (tool_letters(state.ui, keys)) {
    // At once, before the keys typed after the letter: an Escape there finds the session already applied.
    apply_session_for_tool_change(state);
    return;
  }
  // The bracket keys step the engine's current brush: its size and hardness are read, stepped and
  // sent back as one brush command each.
  UiState& ui = state.ui;
  const paint::BrushSettings& brush = state.engine.tool_settings.settings;
  ui.brush_size = brush.size;
  ui.brush_hardness = brush.hardness;
  const bool stepped = brush_keys(ui, keys);
  // Last in the pass: the digits left are the opacity entry.
  (void)number_key_opacity(state, keys, ui_clock_ms());
  if (!stepped) return;
  const auto number = [](double v) { return std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(); };
  const auto send = [&](const char* field, double value) {
    MenuAnswer a = run_ui_command(state, "tools.setBrush", {{"brush", {{field, number(value)}}}});
    if (!a) {
      ui.status_message = std::move(a.error());
      ui.status_error = true;
    }
  };
  if (ui.brush_hardness != brush.hardness) send("hardness", ui.brush_hardness);
  if (ui.brush_size != brush.size) send("size", ui.brush_size);
  ui.brush_size = state.engine.tool_settings.settings.size;
  ui.brush_hardness = state.engine.tool_settings.settings.hardness;
}

}  // namespace

void handle_shortcuts(AppState& state, std::vector<KeyEvent>& keys, KeyFocus focus) {
  // Runs before the frame is counted: this frame is the one after the last counted.
  if (menu_nav_recently_active(state.menu_marker, state.frame_count + 1)) return;
  if (focus == KeyFocus::Text) {
    (void)dispatch_shortcuts(state, keys, focus);
    return;
  }
  // Each key event goes through the handlers on its own, in the order typed: a digit or tool letter
  // typed in the frame of a Ctrl+A still reaches its handler, and keys typed after a chord that opened
  // a modal window go the way that window routes them.
  // The nudges of a held arrow's repeats are gathered into one move, made before any other key acts.
  std::vector<KeyEvent> left;
  left.reserve(keys.size());
  GatheredNudge nudge;
  for (const KeyEvent& k : keys) {
    if (!nudge_gathers(k)) make_gathered_nudge(state, nudge);
    std::vector<KeyEvent> one{k};
    route_key_event(state, one, focus, nudge);
    left.insert(left.end(), one.begin(), one.end());
  }
  make_gathered_nudge(state, nudge);
  keys = std::move(left);
}

}  // namespace qv::ui
