#include "ui/shell/control_methods.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <limits>

#include "engine/catalogue.hpp"
#include "engine/dispatch.hpp"
#include "ui/canvas/gestures/magnetic_lasso.hpp"
#include "ui/canvas/gestures/pen_tool.hpp"
#include "ui/canvas/render/gpu_status.hpp"
#include "ui/canvas/view/central.hpp"
#include "ui/canvas/view/input.hpp"
#include "ui/dialogs/close_prompt/close_guard.hpp"
#include "ui/dialogs/close_prompt/prompt_buttons.hpp"
#include "ui/dialogs/color_picker/color_picker.hpp"
#include "ui/dialogs/color_range/color_range_fields.hpp"
#include "ui/dialogs/command/command_dialog.hpp"
#include "ui/dialogs/fill/fill_dialog.hpp"
#include "ui/dialogs/form.hpp"
#include "ui/dialogs/layer_style/layer_style.hpp"
#include "ui/dialogs/new_document/new_document.hpp"
#include "ui/dialogs/preferences/preferences.hpp"
#include "ui/dialogs/size/size_dialog.hpp"
#include "ui/dialogs/stack.hpp"
#include "ui/dock/panels.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/menus/key_input.hpp"
#include "ui/menus/model.hpp"
#include "ui/menus/top_bar.hpp"
#include "ui/menus/view_cmds.hpp"
#include "ui/panels/channels/channels.hpp"
#include "ui/panels/history/history.hpp"
#include "ui/panels/info/info.hpp"
#include "ui/panels/layers/layers_list.hpp"
#include "ui/shell/control_requests.hpp"
#include "ui/shell/menu_items.hpp"
#include "ui/shell/opening_card.hpp"
#include "ui/shell/router.hpp"
#include "ui/shell/status_readouts.hpp"
#include "ui/toolkit/drawn_texts.hpp"
#include "ui/toolkit/menu_walk.hpp"
#include "ui/toolkit/theme.hpp"
#include "ui/tools/brush.hpp"
#include "ui/tools/distort.hpp"
#include "ui/tools/tool_change.hpp"
#include "ui/tools/wide_angle.hpp"

namespace qv::ui {

namespace {

using nlohmann::json;

// The tools' stored names, from the one tool table.
constexpr std::array<std::string_view, kToolCount> kToolNames = [] {
  std::array<std::string_view, kToolCount> out{};
  for (size_t i = 0; i < kToolCount; ++i) out[i] = kToolTable[i].name;
  return out;
}();
constexpr std::array<std::string_view, 5> kThemeNames = {"Pro", "ProMedium", "Studio", "StudioLight",
                                                         "Classic"};
constexpr std::array<std::string_view, 5> kDialogKindNames = {"NewDocument", "About", "Command", "Error",
                                                              "LayerStyle"};

std::string loose(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != ' ' && c != '-' && c != '_')
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

template <size_t N>
std::optional<size_t> loose_index(const std::array<std::string_view, N>& names, std::string_view name) {
  const std::string key = loose(name);
  for (size_t i = 0; i < N; ++i)
    if (loose(names[i]) == key) return i;
  return std::nullopt;
}

ControlOutcome now(json reply) {
  return ReplyNow{std::move(reply)};
}

json f32(float v) {
  return std::isfinite(v) ? json(static_cast<double>(v)) : json();
}
json f64(double v) {
  return std::isfinite(v) ? json(v) : json();
}

// ---------------------------------------------------------------- snapshot

json view_json(const CanvasView& v) {
  json out = serialize_view_state(v);
  out["zoom"] = f32(v.zoom);
  return out;
}

// What the clone source overlay drew last, or null.
json clone_overlay_json(const std::optional<CloneOverlayDrawn>& d) {
  if (!d) return nullptr;
  return {{"layer", d->layer},
          {"source", {f64(d->source[0]), f64(d->source[1])}},
          {"anchor", {f64(d->anchor[0]), f64(d->anchor[1])}},
          {"clip", d->clip ? json{f64((*d->clip)[0]), f64((*d->clip)[1]), f64((*d->clip)[2])} : json()},
          {"opacity", f32(d->opacity)},
          {"inverted", d->inverted},
          {"blend", d->blend}};
}

json engine_value(AppState& s, std::string_view id) {
  engine::CommandResult r = engine::execute_command(s.engine, id, json::object(), false);
  return r ? engine::result_value(r) : json();
}

// The active document as the engine describes it; until the engine has that description, the facts the
// interface itself reads.
json document_description(AppState& s) {
  if (json d = engine_value(s, "document.inspect"); d.is_object()) return d;
  const engine::DocumentSlot& slot = s.engine.slots[*s.engine.active_document];
  const doc::Document& d = *slot.document;
  json layers = json::array();
  for (const doc::Layer& l : d.layers)
    layers.push_back({{"id", l.id},
                      {"name", l.name},
                      {"kind", doc::kLayerKindNames[static_cast<size_t>(doc::layer_kind(l.content))]},
                      {"visible", l.visible},
                      {"opacity", f32(l.opacity)},
                      {"fill", f32(l.fill_opacity)}});
  json selected = json::array();
  for (doc::LayerId id : slot.selected_layers) selected.push_back(id);
  return {{"name", d.name},
          {"width", d.width},
          {"height", d.height},
          {"mode", raster::color_mode_name(d.mode)},
          {"resolution", f32(d.resolution_dpi)},
          {"activeLayer", slot.active_layer_id ? json(*slot.active_layer_id) : json()},
          {"selectedLayers", std::move(selected)},
          {"hasSelection", d.selection.has_value()},
          {"layers", std::move(layers)},
          {"canUndo", !slot.history.undo.empty()},
          {"canRedo", !slot.history.redo.empty()},
          {"revision", slot.revision}};
}

}  // namespace

std::span<const std::string_view> tool_names() {
  return kToolNames;
}

std::optional<uint8_t> tool_from_name(std::string_view name) {
  auto i = loose_index(kToolNames, name);
  return i ? std::optional<uint8_t>(static_cast<uint8_t>(*i)) : std::nullopt;
}

namespace {

// The control of dialog `id` that the keys focused, while its ring shows: where it is ringed and the
// name of the smallest widget drawn round it (a field's box holds the field), null for a control
// without one.
json dialog_focus_json(const AppState& s, uint64_t id) {
  if (!s.dialog_focus || s.dialog_focus->dialog != id) return nullptr;
  const CanvasRect& r = s.dialog_focus->rect;
  const std::string window = "dialog." + std::to_string(id);
  json widget;
  float smallest = std::numeric_limits<float>::infinity();
  for (const auto& [name, w] : s.widget_rects) {
    constexpr float kSlack = 0.5f;
    if (name == window || w.left > r.left + kSlack || w.top > r.top + kSlack || w.right < r.right - kSlack ||
        w.bottom < r.bottom - kSlack)
      continue;
    if (const float area = (w.right - w.left) * (w.bottom - w.top); area < smallest) {
      smallest = area;
      widget = name;
    }
  }
  return {{"rect", {f32(r.left), f32(r.top), f32(r.right), f32(r.bottom)}}, {"widget", std::move(widget)}};
}

}  // namespace

json build_status_snapshot(AppState& s, const WindowMetrics& w) {
  const UiState& ui = s.ui;
  json snap = json::object();
  json dialogs = json::array();
  // "front": the dialog whose window is in front, which the keys answer.
  const std::optional<uint64_t> front = top_dialog(s);
  for (const OpenDialog& d : s.dialogs)
    dialogs.push_back({{"id", d.id},
                       {"kind", kDialogKindNames[static_cast<size_t>(d.kind)]},
                       {"title", dialog_title(d)},
                       {"front", front == d.id},
                       {"fields", d.fields},
                       {"focus", dialog_focus_json(s, d.id)}});
  snap["window"] = {{"width", f32(w.width)},
                    {"height", f32(w.height)},
                    {"pixelsPerPoint", f32(w.pixels_per_point)},
                    {"zoom", f32(ui.ui_zoom)}};
  snap["tool"] = kToolNames[std::min<size_t>(ui.active_tool, kToolNames.size() - 1)];
  if (s.text_edit) {
    const ActiveTextEdit& e = *s.text_edit;
    snap["textEdit"] = {{"anchor", e.anchor},
                        {"caret", e.caret},
                        {"created", e.created},
                        {"document", e.document},
                        {"handleDrag", e.handle_drag},
                        {"layer", e.layer},
                        {"preedit", e.preedit ? json::array({e.preedit->first, e.preedit->second}) : json()},
                        {"selecting", e.selecting},
                        {"session", e.coalesce_key}};
    const std::optional<CanvasRect>& r = s.text_input_rect;
    snap["textEdit"]["inputRect"] = r ? json::array({r->left, r->top, r->right, r->bottom}) : json();
  } else {
    snap["textEdit"] = nullptr;
  }
  snap["layerMenu"] = nullptr;
  snap["panels"] = serialize_panels(ui.panels);
  // Tab's hiding of the panels: 0 all shown, 1 all hidden, 2 the dock hidden.
  snap["panelHiding"] = ui.panel_hiding;
  // The window that holds the keyboard over the workspace, null when none does.
  static constexpr std::string_view kModalNames[] = {
      "",          "popup",        "replacePrompt", "fileBrowser", "closePrompt",
      "palette",   "dialog",       "optionWindow",  "makeSelection", "spellCheck",
      "cameraRaw", "wideAngle",    "liquify",       "filterGallery"};
  const ModalMark modal = top_modal(s);
  snap["modal"] = modal.kind == ModalKind::None ? json() : json(kModalNames[static_cast<size_t>(modal.kind)]);
  snap["dock"] = serialize_dock_layout(ui.dock_layout);
  snap["dockTabs"] = serialize_dock_tabs(ui.dock_tabs);
  snap["workspace"] = ui.workspace;
  snap["toolOptions"] = serialize_tool_options(ui.tool_options);
  snap["selectionMode"] = ui.selection_mode;
  snap["selectedSlice"] = ui.selected_slice ? json(*ui.selected_slice) : json();
  json views = json::array();
  for (const CanvasView& v : s.views) views.push_back(view_json(v));
  snap["views"] = std::move(views);
  snap["dialogs"] = std::move(dialogs);
  // The unsaved-changes prompt: the closing command waiting and the documents still to be asked about,
  // the first being the one asked now (null while no prompt waits).
  snap["closePrompt"] = nullptr;
  if (s.pending_close) {
    const std::vector<std::string> names = pending_close_names(s);
    snap["closePrompt"] = {
        {"command", s.pending_close->command},
        {"documents", names},
        {"question", names.empty() ? std::string() : pending_close_question(s, names.front())}};
    // The button that has the keyboard: the one Space presses.
    const bool revert = s.pending_close->command == "file.revert";
    snap["closePrompt"]["focus"] = unsaved_prompt_button_names(revert)[std::min<uint8_t>(
        s.pending_close->button_focus, unsaved_prompt_first_focus(revert))];
  }
  // The window's own Open or Save dialog while it is shown: its folder, the name in its field, the
  // format list with the chosen entry, and why the last confirmation was refused.
  if (s.file_dialog && s.file_dialog->visible) {
    const FileBrowser& b = *s.file_dialog;
    json filters = json::array();
    for (const FileFilter& f : b.filters) filters.push_back(f.name);
    const char* mode = b.mode == FileBrowser::Mode::Open ? "open" : b.mode == FileBrowser::Mode::Save ? "save" : "folder";
    // The person's own browser on a folder outside the automation roots: the name they chose there is
    // theirs too (the port's replies withhold the folder itself, as every path outside the roots).
    snap["fileDialog"] = {
        {"mode", mode},
        {"folder", b.folder},
        {"name", b.withheld_from_clients ? json() : json(b.name)},
        // The list row the arrows or a click lit, which Return acts on.
        {"highlighted", b.highlighted && !b.withheld_from_clients ? json(*b.highlighted) : json()},
        {"filters", std::move(filters)},
        {"filter", b.filter},
        {"error", b.error},
        {"replace", b.replace ? json(*b.replace) : json()},
        // The Replace question's button that has the keys: the one Space presses.
        {"replaceFocus", b.replace ? json(b.replace_focus == 0 ? "cancel" : "replace") : json()}};
  } else {
    snap["fileDialog"] = nullptr;
  }
  // Where the window last drew the widgets it names (the close prompt's buttons, the tabs' crosses,
  // dialog fields), in points: what a client clicks.
  json widgets = json::object();
  for (const auto& [id, r] : s.widget_rects)
    widgets[id] = {f32(r.left), f32(r.top), f32(r.right), f32(r.bottom)};
  snap["widgets"] = std::move(widgets);
  // The menu bar's titles as the last frame drew them: their texts in the interface language and places.
  json bar = json::array();
  for (size_t i = 0; i < s.menu_titles.size() && i < s.menu_title_labels.size(); ++i) {
    const CanvasRect& r = s.menu_titles[i];
    bar.push_back({{"label", s.menu_title_labels[i]},
                   {"rect", {f32(r.left), f32(r.top), f32(r.right), f32(r.bottom)}}});
  }
  snap["menuBar"] = std::move(bar);
  // The levels of the open menu as the last frame drew them, top level first: each one's place, its
  // rows' command ids (null for a submenu's row, separators left out) and places, the row the keys or the pointer
  // reached, the height its rows take (more than the place's while the level scrolls) and how far they
  // are scrolled. Empty while no menu is open.
  json levels = json::array();
  const MenuNav& nav = s.menu_nav;
  for (size_t i = 0; nav.active && i < nav.level_rects.size() && i < nav.entries.size(); ++i) {
    const MenuRect& r = nav.level_rects[i];
    if (!(r.min_x <= r.max_x)) break;
    json rows = json::array(), row_rects = json::array();
    for (const MenuNavEntry& e : nav.entries[i]) {
      rows.push_back(e.command ? json(*e.command) : json());
      row_rects.push_back({f32(e.rect.min_x), f32(e.rect.min_y), f32(e.rect.max_x), f32(e.rect.max_y)});
    }
    json highlight;
    if (i < nav.highlights.size() && nav.highlights[i]) highlight = static_cast<uint64_t>(*nav.highlights[i]);
    levels.push_back({{"rect", {f32(r.min_x), f32(r.min_y), f32(r.max_x), f32(r.max_y)}},
                      {"rows", std::move(rows)},
                      {"rowRects", std::move(row_rects)},
                      {"highlight", std::move(highlight)},
                      {"contentHeight", i < nav.level_heights.size() ? f32(nav.level_heights[i]) : json()},
                      {"scroll", i < nav.level_scrolls.size() ? f32(nav.level_scrolls[i]) : json()}});
  }
  snap["menuLevels"] = std::move(levels);
  // The highlighted row of the pop-up menu that takes the keys, as the last frame drew it.
  const std::optional<MenuWalkHighlight> lit = menu_walk_highlight();
  snap["popupMenu"] = lit ? json{{"row", lit->row}, {"rect", {f32(lit->x0), f32(lit->y0), f32(lit->x1), f32(lit->y1)}}}
                          : json();
  json windows = json::array();
  for (const DocumentWindow& dw : s.extra_windows)
    // A window names its document by id; the snapshot gives the document's slot.
    if (const std::optional<size_t> index = document_window_index(s, dw))
      windows.push_back(
          {{"document", *index}, {"id", dw.id}, {"open", dw.open}, {"view", view_json(dw.view)}});
  snap["windows"] = std::move(windows);
  // The document tabs' two lines, in slot order, as the framed strip letters them.
  json tabs = json::array();
  for (const engine::DocumentSlot& slot : s.engine.slots)
    if (slot.document) {
      const DocumentTabText text = document_tab_text(slot);
      tabs.push_back({{"title", text.title}, {"subtitle", text.subtitle}});
    }
  snap["documentTabs"] = std::move(tabs);
  // The card shown in place of the canvas while the tab of a file being opened is selected: its lines,
  // the progress its bar fills to and the percentage beside it.
  std::optional<OpeningCardText> card;
  if (s.canvas.showing_job) card = opening_card_text(s, s.canvas.shown_job);
  snap["openingCard"] = card ? json{{"job", s.canvas.shown_job},
                                    {"title", card->title},
                                    {"message", card->message},
                                    {"progress", f32(card->progress)},
                                    {"percent", card->percent}}
                             : json();
  snap["theme"] = kThemeNames[std::min<size_t>(ui.theme, kThemeNames.size() - 1)];
  snap["screenMode"] = ui.menu_choice.screen_mode;  // "standard", "fullScreenWithMenuBar" or "fullScreen"
  snap["status"] = ui.status_message;
  snap["statusBar"] = status_bar_texts(s);  // the status bar's texts, left to right
  snap["title"] = title_bar_text(s);        // the document title the bar shows
  snap["statusError"] = ui.status_error;
  json notices = json::array();
  for (const Notice& n : ui.notices)
    notices.push_back({{"error", n.flag}, {"id", n.id}, {"lines", n.detail}, {"title", n.title}});
  snap["notices"] = std::move(notices);
  snap["frame"] = s.frame_count;
  snap["keyPresses"] = s.window_key_presses;
  snap["session"] = engine_value(s, "session.inspect");
  const bool active = s.engine.active_document && *s.engine.active_document < s.engine.slots.size();
  snap["document"] = active ? document_description(s) : json();
  snap["info"] = info_readouts_json(s);    // what the Info panel reads out
  snap["layerRows"] = layer_rows_json(s);  // the Layers panel's rows as it last drew them
  snap["channelRows"] = channel_rows_json(s);
  snap["historyRows"] = history_rows_json(s);
  snap["transform"] = transform_session_json(s.transform_edit);  // null while no free transform runs
  snap["penPath"] = pen_path_json(s.canvas.tools.pen);             // null while no pen path is drawn
  snap["magneticLasso"] = magnetic_lasso_json(s);                   // null while no outline is drawn
  snap["cloneOverlay"] = clone_overlay_json(s.canvas.clone_overlay_drawn);
  // The Object Finder's highlight: the square it covers from document (0, 0) and its tinted texels; null
  // while none is shown.
  const ObjectFinderDrawn& finder = s.canvas.object_finder;
  snap["objectFinder"] =
      finder.texture && !s.ai_selection.finder_image.empty()
          ? json{{"extent", f32(finder.extent)}, {"tinted", finder.tinted}, {"drawn", finder.drawn}}
          : json();
  const PerfTiming& t = s.canvas.perf;
  json spans = json::object();
  for (const auto& [name, ms] : t.spans) spans[name] = f64(ms);
  json last_command = s.engine.command_log.empty() ? json("") : json(s.engine.command_log.back().id);
  snap["perf"] = {{"fps", f32(s.fps_estimate)},
                  {"timings",
                   {{"uiMs", f64(s.frame_time_avg_ms)},
                    {"uiMaxMs", f64(s.frame_time_peak_ms)},
                    {"compositeMs", f64(t.composite_ms)},
                    {"uploadMs", f64(t.upload_ms)},
                    {"lastRefresh", t.last_refresh},
                    {"lastRefreshPx", t.last_refresh_px},
                    {"behindPx", t.behind_px},
                    {"canvasShadedPx", s.gpu_canvas ? s.gpu_canvas->shaded_pixels() : 0},
                    {"gpu", s.gpu_status.canvas == "gpu"},
                    {"gpuUploads", t.gpu_uploads},
                    {"gpuFallback", t.gpu_fallback ? json(*t.gpu_fallback) : json()},
                    {"gpuInfo", gpu_status_json(s.gpu_status)},
                    {"gpuBudgetMb", 512},
                    {"lastCommand", std::move(last_command)},
                    {"commandMs", nullptr},
                    {"spans", std::move(spans)}}}};
  const paint::BrushSettings& b = s.engine.tool_settings.settings;
  snap["brush"] = {{"size", f32(b.size)}, {"hardness", f32(b.hardness)}, {"opacity", f32(b.opacity)}};
  snap["distort"] = modal_session_json(s.modal_sessions);
  snap["wideAngle"] = s.wide_angle ? wide_angle_state_json(*s.wide_angle) : json();
  json jobs = engine_value(s, "jobs.list");
  snap["jobs"] = jobs.is_object() ? jobs : json{{"running", jobs.is_array() ? jobs : json::array()}};
  return snap;
}

// ---------------------------------------------------------------- dialogs

namespace {

ControlOutcome dialog_open(AppState& s, const json& p) {
  const std::string kind = param_str(p, "kind").value_or("");
  if (kind == "about" || kind == "About" || kind == "newDocument" || kind == "NewDocument") {
    const bool about = kind == "about" || kind == "About";
    json fields = about ? json::object() : new_document_dialog_fields(s);
    if (const json* f = param(p, "fields"); f && f->is_object())
      for (const auto& [k, v] : f->items()) fields[k] = v;
    return now(ok_reply({{"dialog", push_dialog(s, about ? DialogKind::About : DialogKind::NewDocument,
                                                std::move(fields))}}));
  }
  if (kind == "command" || kind == "Command") {
    auto command = param_str(p, "command");
    if (!command) return now(error_reply("command dialogs need `command`"));
    // The dialog the command's menu row opens; the generated one for a command with no row of its own.
    if (std::optional<MenuAnswer> row = open_command_row_dialog(s, *command)) {
      if (!*row) return now(error_reply(row->error()));
      if (const json& opened = **row; opened.is_object() && opened.contains("dialog"))
        return now(ok_reply({{"dialog", opened["dialog"]}}));
    }
    const auto [opened, id] = open_dialog_for_command(s, *command);
    if (!opened) return now(error_reply("no command `" + *command + "`"));
    return now(ok_reply({{"dialog", id}}));
  }
  if (kind == "layerStyle" || kind == "LayerStyle") {
    const auto [opened, id] = open_layer_style_dialog(s, param_str(p, "effect"));
    if (!opened) return now(error_reply("no active layer"));
    return now(ok_reply({{"dialog", id}}));
  }
  if (kind == "colorPicker" || kind == "ColorPicker") {
    const bool background = param_str(p, "target").value_or("") == "background";
    return now(ok_reply({{"dialog", open_color_picker(s, background ? "background" : "foreground")}}));
  }
  if (kind == "colorRange" || kind == "ColorRange") {
    if (!engine::active_slot(s.engine)) return now(error_reply("no active document"));
    return now(ok_reply({{"dialog", open_color_range_dialog(s)}}));
  }
  if (kind == "preferences" || kind == "Preferences")
    return now(ok_reply({{"dialog", open_preferences_dialog(s, param_str(p, "section").value_or(""))}}));
  return now(error_reply("unknown dialog kind `" + kind + "`"));
}

OpenDialog* find_dialog(AppState& s, uint64_t id) {
  auto it = std::find_if(s.dialogs.begin(), s.dialogs.end(), [&](const OpenDialog& d) { return d.id == id; });
  return it == s.dialogs.end() ? nullptr : &*it;
}

ControlOutcome dialog_method(AppState& s, std::string_view m, const json& p) {
  if (m == "ui.dialog.open") return dialog_open(s, p);
  if (m == "ui.dialog.set") {
    auto id = param_u64(p, "dialog");
    auto field = param_str(p, "field");
    if (!id || !field) return now(error_reply("need `dialog` and `field`"));
    OpenDialog* d = find_dialog(s, *id);
    if (!d) return now(error_reply("no dialog " + std::to_string(*id)));
    const json* v = param(p, "value");
    d->fields[*field] = v ? *v : json();
    // A changed field clears the reason the last OK was refused, as typing into it does.
    if (d->fields.is_object()) d->fields.erase("__error");
    return now(ok_reply(nullptr));
  }
  if (m == "ui.dialog.cancel") {
    auto id = param_u64(p, "dialog");
    if (!id || !find_dialog(s, *id)) return now(error_reply("no such dialog"));
    std::erase_if(s.dialogs, [&](const OpenDialog& d) { return d.id == *id; });
    return now(ok_reply(nullptr));
  }
  // apply and confirm
  auto id = param_u64(p, "dialog");
  if (!id) return now(error_reply("missing `dialog`"));
  // What the dialog runs is the client's own command: the command entry admits it as the port admits
  // "engine.execute", its file parameters resolved beneath the roots, and a refusal leaves the dialog
  // open with the client's values.
  const ClientCommands client(s);
  // A parameter dialog has no Apply of its own that leaves it open: applying it is its OK.
  if (m == "ui.dialog.apply") {
    const OpenDialog* d = find_dialog(s, *id);
    if (!d || !is_parameter_dialog(d->fields)) return now(result_reply(apply_preferences_dialog(s, *id)));
  }
  const bool existed = find_dialog(s, *id) != nullptr;
  auto r = submit_dialog(s, *id);
  // A refused OK tells the person at the window why the dialog stayed, as their own click would.
  if (!r && existed) {
    s.ui.status_message = r.error();
    s.ui.status_error = true;
  }
  const bool wait = wait_param(p);
  if (r && wait && r->is_object() && r->contains("job") && (*r)["job"].is_number_unsigned())
    return AfterJob{(*r)["job"].get<uint64_t>()};
  return now(result_reply(r));
}

// ---------------------------------------------------------------- input and window

uint8_t read_mods(const json& p) {
  const json* src = param(p, "modifiers");
  const json& m = src ? *src : p;
  const auto flag = [&](const char* k) {
    const json* v = param(m, k);
    return v && v->is_boolean() && v->get<bool>();
  };
  uint8_t mods = 0;
  if (flag("shift")) mods |= kModShift;
  if (flag("ctrl") || flag("command")) mods |= kModCtrl;
  if (flag("alt")) mods |= kModAlt;
  return mods;
}

std::optional<Key> key_named(std::string_view name) {
  if (auto k = key_from_name(name)) return k;
  if (name.size() == 1) {
    const char c = name[0];
    if (c >= 'a' && c <= 'z') return static_cast<Key>(static_cast<int>(Key::A) + (c - 'a'));
    if (c == ' ') return Key::Space;
  }
  static constexpr std::pair<std::string_view, Key> kAliases[] = {
      {"Up", Key::ArrowUp},       {"Down", Key::ArrowDown}, {"Left", Key::ArrowLeft},
      {"Right", Key::ArrowRight}, {"Esc", Key::Escape},     {"Return", Key::Enter},
      {"Del", Key::Delete},       {"PgUp", Key::PageUp},    {"PgDown", Key::PageDown}};
  for (const auto& [alias, key] : kAliases)
    if (alias == name) return key;
  return std::nullopt;
}

// The key events of the modifier keys of `mods` (Shift, Ctrl, Alt), pressed or let go, each event with
// the modifiers held after it.
void push_modifier_keys(std::vector<InputEvent>& queue, uint8_t mods, bool pressed) {
  static constexpr std::pair<uint8_t, int32_t> kKeys[] = {
      {kModShift, 0x400000e1}, {kModCtrl, 0x400000e0}, {kModAlt, 0x400000e2}};
  uint8_t held = pressed ? 0 : mods;
  for (const auto& [bit, symbol] : kKeys) {
    if (!(mods & bit)) continue;
    held = pressed ? static_cast<uint8_t>(held | bit) : static_cast<uint8_t>(held & ~bit);
    WindowKeyEvent key;
    key.key = symbol;
    key.pressed = pressed;
    key.mods = held;
    queue.emplace_back(std::in_place_type<WindowKeyEvent>, key);
  }
}

// The most repeats one "ui.key" sends: about a minute of a held key.
constexpr uint64_t kMaxKeyRepeats = 2000;

ControlOutcome input_method(AppState& s, std::string_view m, const json& p) {
  if (m == "ui.key") {
    auto name = param_str(p, "key");
    if (!name) return now(error_reply("missing `key`"));
    auto key = key_named(*name);
    // The keypad's Enter is the shortcuts' Enter, but a key of its own to the window's fields.
    std::optional<int32_t> symbol = *name == "KeypadEnter" ? std::optional<int32_t>(kKeyKeypadEnter)
                                    : key                  ? symbol_from_key(*key)
                                                           : std::nullopt;
    if (!symbol) return now(error_reply("unknown key `" + *name + "`"));
    const uint8_t mods = read_mods(p);
    // As a person types a chord: the modifiers go down first and up last, so the toolkit does not see
    // them held after the chord (it would then refuse typed text as if Ctrl were still down).
    push_modifier_keys(s.injected_events, mods, true);
    s.injected_events.push_back(WindowKeyEvent{*symbol, true, mods, false});
    // "repeat": n, a key held down: the system's n repeated presses follow the first before it is let
    // go, all in the frame that takes them, as a held key's repeats queue up behind a slow frame.
    const uint64_t repeats = std::min<uint64_t>(param_u64(p, "repeat").value_or(0), kMaxKeyRepeats);
    for (uint64_t i = 0; i < repeats; ++i)
      s.injected_events.push_back(WindowKeyEvent{*symbol, true, mods, true});
    s.injected_events.push_back(WindowKeyEvent{*symbol, false, mods, false});
    push_modifier_keys(s.injected_events, mods, false);
    return AfterFrame{};
  }
  if (m == "ui.type") {
    auto text = param_str(p, "text");
    if (!text) return now(error_reply("missing `text`"));
    // "composition": true sends the text as the input method's composition under way (an empty one
    // gives it up); a plain "ui.type" after it is the composition's commit.
    const json* composing = param(p, "composition");
    s.injected_events.push_back(TextEvent{*text, composing && composing->is_boolean() && composing->get<bool>()});
    return AfterFrame{};
  }
  const auto x = static_cast<float>(param_number(p, "x", 0)), y = static_cast<float>(param_number(p, "y", 0));
  if (m == "ui.move" || m == "ui.click") {
    // Modifiers of a click are held from before its press until the frame after its release, in
    // which the toolkit sees the click.
    const uint8_t mods = m == "ui.click" ? read_mods(p) : 0;
    if (mods) push_modifier_keys(s.injected_events, mods, true);
    s.injected_events.push_back(PointerMove{x, y});
    if (m == "ui.click") {
      const std::string b = param_str(p, "button").value_or("");
      // The window's button numbers are its system's less one: 0 primary, 1 middle, 2 secondary.
      const uint8_t button = b == "secondary" || b == "right" ? 2 : b == "middle" ? 1 : 0;
      const json* c = param(p, "count");
      const uint64_t count = c && c->is_number_integer() && c->get<int64_t>() >= 0 ? c->get<uint64_t>() : 1;
      // A press and its release reach the toolkit a frame apart, and a frame without a move of its own
      // has the pointer where the window system last saw it: each click and the frame after the last
      // carry the point, so a button sees its release over it.
      // "touch": true, a finger's tap: released at once, it is the primary click a tap is.
      const bool touch = param_bool(p, "touch").value_or(false);
      for (uint64_t i = 0; i < std::min<uint64_t>(count, 16); ++i) {
        if (i > 0) s.injected_events.push_back(PointerMove{x, y});
        const auto series = static_cast<uint8_t>(i + 1);
        s.injected_events.push_back(PointerButton{button, true, x, y, series, touch});
        s.injected_events.push_back(PointerButton{button, false, x, y, series, touch});
      }
      if (count > 0) s.injected_events.push_back(PointerMove{x, y});
      if (mods) {
        // The first release ends a frame's events: one more release-free frame before the keys go up.
        s.injected_events.push_back(PointerButton{button, false, x, y});
        push_modifier_keys(s.injected_events, mods, false);
      }
    }
    return AfterFrame{};
  }
  if (m == "ui.wheel") {
    // The pointer goes to the point first: the wheel scrolls what is under it, as a hand's does.
    s.injected_events.push_back(PointerMove{x, y});
    s.injected_events.push_back(WheelEvent{static_cast<float>(param_number(p, "dx", 0)),
                                           static_cast<float>(param_number(p, "dy", 0))});
    s.injected_events.push_back(PointerMove{x, y});
    return AfterFrame{};
  }
  if (m == "ui.press" || m == "ui.release") {
    // Half a click each, for drags: the press and the release come in frames of their own, and the
    // "ui.move" calls between them move the pointer with the button held.
    const std::string b = param_str(p, "button").value_or("");
    // As for a click: 0 primary, 1 middle, 2 secondary.
    const uint8_t button = b == "secondary" || b == "right" ? 2 : b == "middle" ? 1 : 0;
    // A press may say which click of a series it is ("count": 2 the second press of a double click),
    // so a double click that is held and dragged can be sent whatever the frames' pace.
    const json* c = m == "ui.press" ? param(p, "count") : nullptr;
    const uint8_t series = c && c->is_number_integer() && c->get<int64_t>() >= 1
                               ? static_cast<uint8_t>(std::min<int64_t>(c->get<int64_t>(), 16))
                               : 0;
    // "touch": true, made by a finger: a primary press held still for half a second is then a long
    // touch (the secondary click of what it was pressed on), and its release no click.
    s.injected_events.push_back(PointerMove{x, y});
    const bool touch = param_bool(p, "touch").value_or(false);
    s.injected_events.push_back(PointerButton{button, m == "ui.press", x, y, series, touch});
    if (m == "ui.release") s.injected_events.push_back(PointerMove{x, y});
    return AfterFrame{};
  }
  if (m == "ui.focus") {
    s.focus_request = true;
    return now(ok_reply(nullptr));
  }
  if (m == "ui.resize") {
    s.resize_request = std::pair{static_cast<float>(param_number(p, "width", 1280)),
                                 static_cast<float>(param_number(p, "height", 800))};
    return now(ok_reply(nullptr));
  }
  if (m == "app.quit") {
    s.close_confirmed = true;
    s.quit_requested = true;
    return now(ok_reply(nullptr));
  }
  if (m == "ui.screenshot") {
    const json* focus = param(p, "focus");
    if (!(focus && focus->is_boolean() && !focus->get<bool>())) s.focus_request = true;
    return ScreenshotOutcome{s.next_screenshot_id++, param_str(p, "path")};
  }
  // ui.pointer
  const json* events = param(p, "events");
  if (!events || !events->is_array()) return now(error_reply("missing `events`"));
  const KeyMods mods = key_mods_from(read_mods(p));
  // A tool that is not one refuses the request before any event: drawing with the current tool instead
  // would be an answer to a different request.
  if (auto tool = param_str(p, "tool")) {
    auto t = tool_from_name(*tool);
    if (!t) return now(error_reply("unknown tool `" + *tool + "`"));
    s.ui.active_tool = *t;
    apply_session_for_tool_change(s);  // before the events, which are the chosen tool's
  }
  const json* space = param(p, "space");
  s.space_held = space && space->is_boolean() && space->get<bool>();
  for (const json& e : *events) {
    const json none = json::object();
    const json& ev = e.is_object() ? e : none;
    const std::string kind = param_str(ev, "kind").value_or("");
    const uint8_t phase = kind == "down" ? 0 : kind == "up" ? 2 : 1;
    const auto pressure = static_cast<float>(param_number(ev, "pressure", 1));
    if (param(ev, "tiltX") || param(ev, "tiltY"))
      write_stylus_state(*s.stylus, StylusState{pressure, static_cast<float>(param_number(ev, "tiltX", 0)),
                                                static_cast<float>(param_number(ev, "tiltY", 0)),
                                                static_cast<float>(param_number(ev, "rotation", 0))});
    if (s.canvas_pointer_sample)
      s.canvas_pointer_sample(s, phase, pressure, param_number(ev, "x", 0), param_number(ev, "y", 0), mods);
  }
  write_stylus_state(*s.stylus, std::nullopt);
  return now(ok_reply({{"status", s.ui.status_message}}));
}

// ---------------------------------------------------------------- settings, menus, windows

constexpr std::array<std::string_view, 16> kSetFields = {
    "tool", "panels", "dock", "dockTabs", "dockWidth",    "maskTarget", "vectorMaskTarget", "selectionMode",
    "zoom", "center", "fit",  "theme",    "brushSection", "brushTab",   "brushesView",      "brushSize"};

template <class T, class Read, class Write>
std::optional<std::string> merge_record(const json* given, T& record, Read read, Write write) {
  if (!given || !given->is_object()) return std::nullopt;
  json merged = write(record);
  for (const auto& [k, v] : given->items()) merged[k] = v;
  auto r = read(merged);
  if (!r) return r.error();
  record = std::move(*r);
  return std::nullopt;
}

ControlOutcome ui_set(AppState& s, const json& p) {
  if (p.is_object())
    for (const auto& [key, value] : p.items())
      if (std::find(kSetFields.begin(), kSetFields.end(), key) == kSetFields.end())
        return now(error_reply("unknown field `" + key +
                               "` (fields: tool, panels, dock, dockTabs, dockWidth, maskTarget, "
                               "vectorMaskTarget, selectionMode, "
                               "zoom, center, fit, theme, brushSection, brushTab, brushesView, brushSize)"));
  UiState& ui = s.ui;
  if (auto tool = param_str(p, "tool")) {
    auto t = tool_from_name(*tool);
    if (!t) return now(error_reply("unknown tool `" + *tool + "`"));
    ui.active_tool = *t;
    apply_session_for_tool_change(s);
  }
  if (auto e = merge_record(param(p, "panels"), ui.panels, panels_from_json, serialize_panels))
    return now(error_reply(*e));
  // The targets the canvas and the Layers rows read, one of them at most.
  if (const json* v = param(p, "maskTarget"); v && v->is_boolean()) set_layer_mask_target(s, v->get<bool>());
  if (const json* v = param(p, "vectorMaskTarget"); v && v->is_boolean())
    set_vector_mask_target(s, v->get<bool>());
  if (auto mode = param_u64(p, "selectionMode"))
    ui.selection_mode = static_cast<uint8_t>(std::min<uint64_t>(*mode, 3));
  if (auto e = merge_record(param(p, "dockTabs"), ui.dock_tabs, dock_tabs_from_json, serialize_dock_tabs))
    return now(error_reply(*e));
  if (const json* v = param(p, "dock")) {
    auto layout = dock_layout_from_json(*v);
    if (!layout) return now(error_reply(layout.error()));
    ui.dock_layout = std::move(*layout);
  }
  if (const json* v = param(p, "dockWidth"); v && v->is_number()) set_dock_width(s, v->get<float>());
  const bool active = s.engine.active_document && *s.engine.active_document < s.engine.slots.size();
  if (active && *s.engine.active_document < s.views.size()) {
    CanvasView& view = s.views[*s.engine.active_document];
    if (const json* v = param(p, "zoom"); v && v->is_number()) {
      view.zoom = std::clamp(v->get<float>(), 0.01f, 64.0f);
      view.fit_pending = false;
    }
    if (const json* v = param(p, "center"); v && v->is_array() && v->size() == 2) {
      const auto num = [](const json& n) { return n.is_number() ? n.get<float>() : 0.0f; };
      view.center = {num((*v)[0]), num((*v)[1])};
      view.fit_pending = false;
    }
    if (const json* v = param(p, "fit"); v && v->is_boolean() && v->get<bool>()) view.fit_pending = true;
  }
  if (auto theme = param_str(p, "theme")) {
    auto t = theme_from_name(*theme);
    if (!t) return now(error_reply("unknown theme `" + *theme + "` (pro, proMedium, studioLight, classic)"));
    choose_theme(s, *t);
  }
  if (auto section = param_u64(p, "brushSection"))
    ui.brush_section = static_cast<uint8_t>(std::min<uint64_t>(*section, 12));
  if (auto tab = param_u64(p, "brushTab")) ui.brush_tab = *tab != 0 ? 1 : 0;
  if (const json* v = param(p, "brushesView")) {
    auto view = brushes_view_from_json(*v);
    if (!view) return now(error_reply("brushesView: " + view.error() + " (list, grid)"));
    ui.brushes_view = *view;
  }
  if (const json* v = param(p, "brushSize"); v && v->is_number())
    s.engine.tool_settings.settings.size = v->get<float>();
  return now(ok_reply(nullptr));
}

// "ui.texts" {"record"?: boolean}: starts or stops recording the texts the frames draw, then answers
// whether it records and the texts of the last frame rendered, in drawing order. The record is the
// interface thread's: a request that holds the state away from it is refused instead.
ControlOutcome drawn_texts_method(const json& p) {
  if (lent_to_this_thread()) return now(error_reply("ui.texts: the window is busy with a running command"));
  if (const json* v = param(p, "record")) {
    if (!v->is_boolean()) return now(error_reply("ui.texts: `record` must be true or false"));
    record_drawn_texts(v->get<bool>());
  }
  return now(ok_reply({{"recording", recording_drawn_texts()}, {"texts", last_frame_texts()}}));
}

json menu_item_json(const MenuItem& item) {
  json o = {{"id", item.id},
            {"label", item.label},
            {"path", item.path.titles()},
            {"shortcut", item.shortcut ? json(*item.shortcut) : json()},
            {"enabled", item.enabled},
            {"checked", item.checked == CheckState::None ? json() : json(item.checked == CheckState::On)}};
  if (item.colour) o["color"] = *item.colour;
  if (!item.reason.empty()) o["reason"] = item.reason;
  return o;
}

}  // namespace

std::optional<ControlOutcome> run_ui_control_method(AppState& s, const ControlRequest& r,
                                                    const WindowMetrics& w) {
  const std::string_view m = r.method;
  const json& p = r.params;
  if (m == "ui.inspect") return now(ok_reply(build_status_snapshot(s, w)));
  if (m.starts_with("ui.dialog.")) {
    if (m == "ui.dialog.open" || m == "ui.dialog.set" || m == "ui.dialog.apply" || m == "ui.dialog.confirm" ||
        m == "ui.dialog.cancel")
      return dialog_method(s, m, p);
    return std::nullopt;
  }
  if (m == "ui.key" || m == "ui.type" || m == "ui.move" || m == "ui.click" || m == "ui.press" ||
      m == "ui.release" || m == "ui.wheel" || m == "ui.pointer" || m == "ui.focus" || m == "ui.resize" ||
      m == "ui.screenshot" || m == "app.quit")
    return input_method(s, m, p);
  if (m == "ui.set") return ui_set(s, p);
  if (m == "ui.texts") return drawn_texts_method(p);
  if (m == "ui.menu.list") {
    json items = json::array();
    for (const MenuItem& item : build_menu_items(menu_state_of(s), s.engine.preferences))
      items.push_back(menu_item_json(item));
    return now(ok_reply(std::move(items)));
  }
  if (m == "ui.window.open") {
    if (auto doc = param_u64(p, "document"); doc && *doc < s.engine.slots.size())
      s.engine.active_document = *doc;
    return now(result_reply(activate_menu_command(s, "window.arrange.newWindowForDocument", json::object())));
  }
  if (m == "ui.gpu.simulateLoss") {
    using enum gpu::GpuFault::Kind;
    const gpu::GpuFault::Kind kind = param_bool(p, "memory").value_or(false)    ? OutOfMemory
                                     : param_bool(p, "timeout").value_or(false) ? Timeout
                                     : param_bool(p, "error").value_or(false)   ? Error
                                                                                : Lost;
    return now(ok_reply(simulate_gpu_loss(s, kind)));
  }
  if (m == "ui.window.close") {
    auto id = param_u64(p, "window");
    if (!id) return now(error_reply("missing `window`"));
    const size_t before = s.extra_windows.size();
    std::erase_if(s.extra_windows, [&](const DocumentWindow& dw) { return dw.id == *id; });
    if (s.extra_windows.size() == before) return now(error_reply("no window " + std::to_string(*id)));
    return now(ok_reply(nullptr));
  }
  return std::nullopt;
}

}  // namespace qv::ui
