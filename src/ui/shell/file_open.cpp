#include "ui/shell/file_open.hpp"

#include <algorithm>
#include <filesystem>
#include <span>
#include <utility>

#include "automation/requests.hpp"
#include "base/os.hpp"
#include "base/text.hpp"
#include "edit/documents/open.hpp"
#include "edit/files/helpers.hpp"
#include "engine/dispatch.hpp"
#include "engine/jobs.hpp"
#include "engine/script_events.hpp"
#include "i18n/i18n.hpp"
#include "i18n/messages.hpp"
#include "paint/gray_tile.hpp"
#include "ui/canvas/view/frame.hpp"
#include "ui/dialogs/export_as/export_as.hpp"
#include "ui/dialogs/file_browser/file_browser.hpp"
#include "ui/dialogs/file_browser/file_filters.hpp"
#include "ui/dialogs/form.hpp"
#include "ui/dialogs/profile_prompt/profile_prompt.hpp"
#include "ui/dialogs/stack.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/shell/menu_items.hpp"
#include "ui/shell/routines.hpp"
#include "ui/tools/free_transform.hpp"
#include "ui/dialogs/batch_form/batch_form.hpp"

namespace qv::ui {

namespace {

using automation::is_preset_extension;
using automation::last_component;

// The largest file the interface reads into memory to open.
constexpr uint64_t kMaxOpenBytes = uint64_t{16} << 30;

}  // namespace

namespace {

// The open's job id. `automation`: a control port client's open, applied as its open in the request is
// (no profile question, no script event).
base::expected<uint64_t, std::string> start_open(AppState& state, std::string_view name,
                                                 engine::OpenSource source, std::optional<std::string> path,
                                                 bool automation) {
  engine::CommandResult r = edit::start_open_job(state.engine, std::string(name), std::move(source),
                                                 state.services.document_opener);
  if (!r) return base::unexpected(r.error().text());
  const engine::StartedJob* job = engine::started_job(r);
  if (!job) return base::unexpected(engine::internal_error_text("file.open"));
  state.started_job = job->id;
  state.open_jobs[job->id] = {std::string(name), std::move(path), automation};
  // The new open's tab is the selected one until the user picks another or the open ends.
  state.canvas.showing_job = true;
  state.canvas.shown_job = job->id;
  // Starting to open a file turns the Home toggle off: the opened document shows when it is ready.
  state.canvas.home_requested = false;
  return job->id;
}

OpenResult start_background_open(AppState& state, std::string_view name, engine::OpenSource source,
                                 std::optional<std::string> path = std::nullopt) {
  auto started = start_open(state, name, std::move(source), std::move(path), false);
  if (!started) return base::unexpected(std::move(started.error()));
  return std::vector<std::string>{};
}

bool background_open(const AppState& state) { return state.background_jobs && state.services.document_opener; }

}  // namespace

void report_open_notes(AppState& state, const i18n::Phrase& message, const std::vector<std::string>& notes) {
  if (notes.empty()) return;
  const size_t n = notes.size();
  // One note is shown whole; with more, the first one and an ellipsis, the rest in the notice.
  // The open or save succeeded: its notes inform, they are no failure, so the line keeps the normal colour.
  say_status(state.ui, n == 1 ? i18n::phrase("{message}: {note}", {{"message", message},
                                                                   {"note", i18n::message_phrase(notes.front())}})
                              : i18n::plural_phrase(n, "{message} with {n} warning: {first} \u2026",
                                                    "{message} with {n} warnings: {first} \u2026",
                                                    {{"message", message},
                                                     {"first", i18n::message_phrase(notes.front())}}));
  add_notice(state.ui,
             i18n::plural_phrase(n, "{message} with {n} warning", "{message} with {n} warnings", {{"message", message}}),
             notes, false);
}

void show_brush_list(UiState& ui) {
  ui.panels.brush_settings = true;
  ui.brush_tab = 1;
}

namespace {

// "Imported 2 brushes from Soft (1 note: …)" in the interface language, with the first note.
i18n::Phrase imported_message(bool brushes, uint64_t count, std::string_view group,
                              std::span<const std::string> notes) {
  i18n::Phrase said = brushes ? i18n::plural_phrase(count, "Imported {n} brush from {name}",
                                                    "Imported {n} brushes from {name}", {{"name", i18n::name_phrase(group)}})
                              : i18n::plural_phrase(count, "Imported {n} gradient from {name}",
                                                    "Imported {n} gradients from {name}",
                                                    {{"name", i18n::name_phrase(group)}});
  if (notes.empty()) return said;
  // Two phrases side by side: a template of placeholders only, which no catalogue translates.
  return i18n::phrase("{imported} {notes}",
                      {{"imported", std::move(said)},
                       {"notes", i18n::plural_phrase(notes.size(), "({n} note: {note})", "({n} notes: {note})",
                                                     {{"note", i18n::name_phrase(notes.front())}})}});
}

}  // namespace

void report_brush_import_job(AppState& state, const nlohmann::json& result) {
  const bool object = result.is_object();
  const uint64_t count =
      object && result.contains("count") && result["count"].is_number_unsigned() ? result["count"].get<uint64_t>() : 0;
  const std::string group =
      object && result.contains("group") && result["group"].is_string() ? result["group"].get<std::string>() : "";
  say_status(state.ui, imported_message(true, count, group, {}));
  show_brush_list(state.ui);
}

base::expected<PresetFileOutcome, std::string> import_presets(AppState& state, std::string_view path,
                                                              std::span<const uint8_t> bytes) {
  if (!is_preset_extension(open_extension(path))) return PresetFileOutcome::NotPresetFile;
  std::error_code ec;
  const std::filesystem::path p{std::string(path)};
  // A path the engine can read again goes by path; dropped bytes without a file go as data.
  const bool by_path = p.is_absolute() && std::filesystem::is_regular_file(std::filesystem::symlink_status(p, ec));
  std::optional<PresetImportRequest> request = preset_import_request(path, bytes, by_path);
  if (!request) return PresetFileOutcome::NotPresetFile;
  const bool brushes = request->brushes;
  const std::string& name = request->group;
  UiCommandOutcome r = run_ui_command(state, request->command, request->params);
  if (!r) return base::unexpected(std::move(r.error()));
  const nlohmann::json& v = *r;
  if (v.is_object() && ((v.contains("pending") && v["pending"] == true) || v.contains("job"))) {
    say_status(state.ui, i18n::phrase(brushes ? "Importing brushes from {name}\u2026" : "Importing gradients from {name}\u2026",
                                      {{"name", i18n::name_phrase(name)}}));
    return PresetFileOutcome::Imported;
  }
  const uint64_t count = v.is_object() && v.contains("count") && v["count"].is_number_unsigned() ? v["count"].get<uint64_t>() : 0;
  std::vector<std::string> warnings;
  if (v.is_object() && v.contains("warnings") && v["warnings"].is_array())
    for (const auto& w : v["warnings"])
      if (w.is_string()) warnings.push_back(w.get<std::string>());
  say_status(state.ui, imported_message(brushes, count, name, warnings));
  if (brushes) show_brush_list(state.ui);
  return PresetFileOutcome::Imported;
}

OpenResult open_document_bytes(AppState& state, std::string_view name, std::vector<uint8_t> bytes) {
  auto preset = import_presets(state, name, bytes);
  if (!preset) return base::unexpected(std::move(preset.error()));
  if (*preset == PresetFileOutcome::Imported) return std::vector<std::string>{};
  if (background_open(state)) return start_background_open(state, name, std::move(bytes));
  if (!state.services.import_document) return base::unexpected(std::string("no importer configured"));
  auto read = state.services.import_document(name, bytes, state.engine.preferences.raw_defaults);
  if (!read) return base::unexpected(std::move(read.error()));
  const edit::AdoptedDocument adopted = edit::adopt_opened_document(state.engine, std::move(read->first));
  // Taken now: the open's script actions may change the documents.
  const uint64_t id = state.engine.slots[adopted.index].document->id;
  finish_document_open(state, name, read->second);
  if (edit::open_report_asks(adopted.report)) open_profile_prompt(state, adopted.report, id);
  return std::move(read->second);
}

void finish_document_open(AppState& state, std::string_view name, const std::vector<std::string>& notes) {
  sync_document_views(state);
  const i18n::Phrase message = i18n::phrase("Opened {name}", {{"name", i18n::name_phrase(name)}});
  say_status(state.ui, message);
  report_open_notes(state, message, notes);
  (void)engine::fire_script_event(state.engine, "openDocument");
  // Bound actions may have changed the documents.
  sync_document_views(state);
}

void finish_open_job(AppState& state, const engine::JobFinished& done) {
  // Jobs the interface started know their file; an open the engine started names it in its label.
  std::string name = done.label.starts_with("Opening ") ? done.label.substr(8) : done.label;
  std::optional<std::string> path;
  bool automation = false;
  if (auto it = state.open_jobs.find(done.id); it != state.open_jobs.end()) {
    name = std::move(it->second.name);
    path = std::move(it->second.path);
    automation = it->second.automation;
    state.open_jobs.erase(it);
  }
  const nlohmann::json& value = done.outcome.value;
  switch (done.outcome.state) {
    case engine::JobOutcome::State::Done: {
      std::vector<std::string> notes;
      if (value.is_object() && value.contains("warnings") && value["warnings"].is_array())
        for (const nlohmann::json& w : value["warnings"])
          if (w.is_string()) notes.push_back(w.get<std::string>());
      std::optional<uint64_t> id;
      if (value.is_object() && value.contains("document") && value["document"].is_number_unsigned()) {
        const auto index = value["document"].get<size_t>();
        if (index < state.engine.slots.size()) {
          id = state.engine.slots[index].document->id;
          if (path) {
            state.engine.slots[index].path = *path;
            remember_recent_file(state, *path);
          }
        }
      }
      if (automation) {
        // Nobody is there to answer a question: the colour policy decided alone, and as in the
        // client's open in the request no bound script runs.
        automation::ScriptEventsOff off(state.engine);
        finish_document_open(state, name, notes);
        break;
      }
      finish_document_open(state, name, notes);
      if (id && value.contains("color") && edit::open_report_asks(value["color"]))
        open_profile_prompt(state, value["color"], *id);
      break;
    }
    case engine::JobOutcome::State::Failed: report_open_failure(state, name, done.outcome.error); break;
    case engine::JobOutcome::State::Cancelled: break;
  }
}

namespace {

// A file that is open already is not opened a second time: its tab comes forward, as the user's last
// choice of it. The same file is told by the file system (links, "..") where it still exists.
bool bring_open_file_forward(AppState& state, std::string_view path) {
  namespace fs = std::filesystem;
  const fs::path wanted = fs::path(std::string(path)).lexically_normal();
  auto& slots = state.engine.slots;
  for (size_t i = 0; i < slots.size(); ++i) {
    if (!slots[i].document || !slots[i].path) continue;
    const fs::path held = fs::path(*slots[i].path).lexically_normal();
    std::error_code ec;
    if (held != wanted && !fs::equivalent(held, wanted, ec)) continue;
    state.engine.active_document = i;
    state.canvas.showing_job = false;
    state.canvas.home_requested = false;
    remember_recent_file(state, *slots[i].path);
    sync_document_views(state);
    // The document shown is the answer; what the line said of the last save or open is old news.
    state.ui.status_message.clear();
    state.ui.status_error = false;
    return true;
  }
  return false;
}

}  // namespace

OpenResult open_path_bytes(AppState& state, std::string_view path, std::vector<uint8_t> bytes) {
  if (bring_open_file_forward(state, path)) return std::vector<std::string>{};
  // A library file imports its presets and is never remembered as a recent document.
  auto preset = import_presets(state, path, bytes);
  if (!preset) return base::unexpected(std::move(preset.error()));
  if (*preset == PresetFileOutcome::Imported) return std::vector<std::string>{};
  if (background_open(state))
    return start_background_open(state, path_display_name(path), std::move(bytes), std::string(path));
  OpenResult r = open_document_bytes(state, path_display_name(path), std::move(bytes));
  if (!r) return r;
  if (engine::DocumentSlot* slot = engine::active_slot(state.engine)) {
    slot->path = std::string(path);
    remember_recent_file(state, path);
  }
  return r;
}

OpenResult open_path(AppState& state, std::string_view path) {
  if (bring_open_file_forward(state, path)) return std::vector<std::string>{};
  const std::optional<std::string> ext = open_extension(path);
  if (background_open(state) && !is_preset_extension(ext))
    return start_background_open(state, path_display_name(path), std::string(path), std::string(path));
  auto bytes = base::read_regular_file(std::string(path), kMaxOpenBytes);
  if (!bytes) return base::unexpected(std::string(path) + ": " + bytes.error().text);
  return open_path_bytes(state, path, std::move(*bytes));
}

size_t open_paths(AppState& state, const std::vector<std::string>& paths) {
  size_t opened = 0;
  for (const std::string& given : paths) {
    std::string full = given;
    if (!given.empty()) {
      std::error_code ec;
      std::filesystem::path abs = std::filesystem::absolute(given, ec);
      if (!ec) full = abs.lexically_normal().string();
    }
    if (OpenResult r = open_path(state, full))
      ++opened;
    else
      report_open_failure(state, path_display_name(given), r.error());
  }
  return opened;
}

std::vector<DroppedItem> dropped_files_as_items(const std::vector<std::string>& paths) {
  std::vector<DroppedItem> items;
  items.reserve(paths.size());
  for (const std::string& p : paths)
    items.push_back(DroppedItem{p, [p]() -> base::expected<std::vector<uint8_t>, std::string> {
                                  auto bytes = base::read_regular_file(p, kMaxOpenBytes);
                                  if (!bytes) return base::unexpected(bytes.error().text);
                                  return std::move(*bytes);
                                }});
  return items;
}

void open_dropped_items(AppState& state, const std::vector<DroppedItem>& items) {
  for (const DroppedItem& item : items) {
    std::string name = last_component(item.path);
    if (name.empty()) name = "dropped";
    auto bytes = item.read ? item.read() : base::unexpected(std::string("the file cannot be read"));
    if (!bytes) {
      report_open_failure(state, name, bytes.error());
      continue;
    }
    const bool absolute = !item.path.empty() && std::filesystem::path(item.path).is_absolute();
    OpenResult r = absolute ? open_path_bytes(state, item.path, std::move(*bytes))
                            : open_document_bytes(state, name, std::move(*bytes));
    if (!r) report_open_failure(state, name, r.error());
  }
}

void prompt_open_files(AppState& state) {
  if (!state.services.pick_place_file) {
    show_open_dialog(state);
    return;
  }
  auto chosen = state.services.pick_place_file();
  if (!chosen) return;
  if (OpenResult r = open_path_bytes(state, chosen->first, std::move(chosen->second)); !r)
    report_open_failure(state, path_display_name(chosen->first), r.error());
}

namespace {

// The suggestion of the Save dialog: the document's own file, else its name with ".psd" in place of
// its last extension.
std::string suggested_save_path(const engine::DocumentSlot& slot) {
  if (slot.path) return *slot.path;
  const std::string& name = slot.document->name;
  const size_t dot = name.rfind('.');
  return (dot == std::string::npos ? name : name.substr(0, dot)) + ".psd";
}

}  // namespace

void show_open_dialog(AppState& state, FileDialogPurpose purpose) {
  // A command's file (an action set, a table, a preset library) may be of any kind; documents are of the
  // kinds the editor opens, placed files of those that open as documents.
  const bool place = purpose == FileDialogPurpose::PlaceEmbedded || purpose == FileDialogPurpose::PlaceLinked;
  std::vector<FileFilter> filters = purpose == FileDialogPurpose::Command
                                        ? std::vector<FileFilter>{FileFilter{"All Files", {}}}
                                    : place ? place_file_filters()
                                            : open_file_filters();
  state.file_dialog = open_file_browser(FileBrowser::Mode::Open, std::move(filters),
                                        browser_start_folder(state.ui.recent_files));
  // A placing browser is titled as its menu row.
  if (place) {
    state.file_dialog->title = purpose == FileDialogPurpose::PlaceLinked ? "Place Linked" : "Place Embedded";
    state.file_dialog->confirm_label = "Place";
  }
  state.file_dialog_purpose = purpose;
}

void show_save_dialog(AppState& state, FileDialogPurpose purpose, std::optional<std::string> name,
                      std::optional<FileFilter> format) {
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->document) return;
  const std::string suggested = suggested_save_path(*slot);
  const std::optional<size_t> sep = last_path_separator(suggested);
  std::string folder = sep ? suggested.substr(0, *sep) : std::string();
  if (sep && folder.empty()) folder = "/";
  // A document without a file of its own (or one named by a client, relative to its roots) has no
  // folder to start in here: never the process's working folder.
  if (folder.empty() || !std::filesystem::path(folder).is_absolute())
    folder = browser_start_folder(state.ui.recent_files);
  std::string shown = name ? std::move(*name) : path_display_name(suggested);
  // Save and Save a Copy offer the formats a document is written in, its own first; a command or an
  // export writes the one format it was asked for, named by the suggestion's extension.
  const bool document = purpose == FileDialogPurpose::Save || purpose == FileDialogPurpose::SaveCopy;
  std::vector<FileFilter> filters = format     ? std::vector<FileFilter>{*format}
                                    : document ? export_file_filters(shown)
                                               : std::vector<FileFilter>{FileFilter{"All Files", {}}};
  state.file_dialog =
      open_file_browser(FileBrowser::Mode::Save, std::move(filters), std::move(folder), std::move(shown));
  state.file_dialog->fixed_format = format.has_value();
  state.file_dialog_purpose = purpose;
}

namespace {

// The parameters of a save to `target`: its path and the TIFF compression the Save browser chose.
nlohmann::json save_params(const std::string& target, codecs::TiffCompression tiff_compression) {
  return {{"path", target}, {"tiffCompression", std::string(codecs::tiff_compression_name(tiff_compression))}};
}

// Runs a save command of the catalogue (Save As or Save a Copy) with `params`, so that the engine logs it
// and a recording keeps it as a step with its path and options: the save's notes. A file there is
// replaced only when the parameters say "overwrite" (allow_asked_replace, after a question).
base::expected<std::vector<std::string>, std::string> run_save_command(AppState& state, std::string_view id,
                                                                       nlohmann::json params) {
  UiCommandOutcome r = run_ui_command(state, id, std::move(params));
  if (!r) return base::unexpected(std::move(r.error()));
  std::vector<std::string> notes;
  if (const auto w = r->find("warnings"); w != r->end() && w->is_array())
    for (const nlohmann::json& n : *w)
      if (n.is_string()) notes.push_back(n.get<std::string>());
  return notes;
}

// "Saved {name}" (or "Saved a copy as {name}") on the status line, with the save's notes.
void say_saved(AppState& state, bool copy, const std::string& target, const std::vector<std::string>& notes) {
  const auto said = [copy](std::string_view name) {
    return i18n::phrase(copy ? "Saved a copy as {name}" : "Saved {name}", {{"name", i18n::name_phrase(name)}});
  };
  say_status(state.ui, said(target));
  report_open_notes(state, said(path_display_name(target)), notes);
}

// {"path": path} of the file a Save browser chose as `chosen` (a control client's path names it beneath
// the write root), with "overwrite" when the browser asked about replacing it.
nlohmann::json chosen_path_params(const std::string& path, const std::string& chosen) {
  nlohmann::json params{{"path", path}};
  allow_asked_replace(params, chosen);
  return params;
}

// The parameters of a Command-purpose browser's command: its own, with the path of the file chosen as
// `chosen` under its key. A Save browser asked before the chosen file was replaced, so a command that
// refuses to write over files unasked is told it may.
nlohmann::json browser_command_params(AppState& state, const std::string& path, const std::string& chosen,
                                      bool save) {
  nlohmann::json params = std::exchange(state.file_dialog_params, nlohmann::json());
  if (!params.is_object()) params = nlohmann::json::object();
  params[std::exchange(state.file_dialog_key, "path")] = path;
  const engine::CommandSpec* spec = engine::find_command_spec(state.engine, state.file_dialog_command);
  if (save && spec && spec->targets) allow_asked_replace(params, chosen);
  return params;
}

// A choice that a control client's gestures made in the browser is the client's: it reaches only what
// the client could name itself, beneath the automation roots, through the doors of its own requests
// (its commands admitted as the port admits them, its opens and saves), never the unconfined ones the
// person at the window uses.
base::expected<nlohmann::json, std::string> finish_client_choice(AppState& state, FileDialogPurpose purpose,
                                                                 bool save, const std::string& chosen,
                                                                 codecs::TiffCompression tiff_compression) {
  auto path = state.services.automation_client_path(chosen, save);
  if (!path) return base::unexpected(std::move(path.error()));
  const ClientCommands client(state);
  switch (purpose) {
    case FileDialogPurpose::Open: {
      OpenResult opened = open_client_file(state, *path);
      if (!opened) return base::unexpected(std::move(opened.error()));
      return nlohmann::json{{"path", *path}};
    }
    // Saved by the catalogue's commands as the client's own: logged, kept by a recording, and written
    // beneath the write root only. What follows is app.save's: no save event, no recent file.
    case FileDialogPurpose::Save:
    case FileDialogPurpose::SaveCopy: {
      const bool copy = purpose == FileDialogPurpose::SaveCopy;
      nlohmann::json params = save_params(*path, tiff_compression);
      allow_asked_replace(params, chosen);
      auto notes = run_save_command(state, copy ? "file.saveACopy" : "file.saveAs", std::move(params));
      if (!notes) return base::unexpected(std::move(notes.error()));
      say_saved(state, copy, *path, *notes);
      if (!copy) sync_document_views(state);
      return nlohmann::json{{"path", *path}};
    }
    case FileDialogPurpose::PlaceEmbedded:
    case FileDialogPurpose::PlaceLinked: {
      const bool linked = purpose == FileDialogPurpose::PlaceLinked;
      return run_ui_command(state, linked ? "file.placeLinked" : "file.placeEmbedded",
                            nlohmann::json{{"path", *path}});
    }
    case FileDialogPurpose::Export:
      return export_as_to_path(state, std::exchange(state.file_dialog_export, {}), *path, true);
    case FileDialogPurpose::QuickExport:
      return run_quick_export_command(state, chosen_path_params(*path, chosen));
    case FileDialogPurpose::Command: {
      nlohmann::json params = browser_command_params(state, *path, chosen, save);
      return run_ui_command(state, std::exchange(state.file_dialog_command, {}), std::move(params));
    }
    case FileDialogPurpose::FormField:
      break;  // filled before a client's choice is told apart
  }
  return base::unexpected(std::string("the file dialog has no purpose"));
}

}  // namespace

void finish_file_dialog(AppState& state) {
  if (!state.file_dialog) return;
  FileBrowser& b = *state.file_dialog;
  if (b.chosen) {
    const std::string path = *b.chosen;
    const FileDialogPurpose purpose = state.file_dialog_purpose;
    const bool save = b.mode == FileBrowser::Mode::Save;
    const codecs::TiffCompression tiff_compression = b.tiff_compression;
    state.file_dialog.reset();
    const auto show_error = [&state](std::string text) {
      state.ui.status_message = std::move(text);
      state.ui.status_error = true;
    };
    if (purpose == FileDialogPurpose::FormField) {
      if (auto filled = fill_form_path(state, state.file_dialog_form, std::exchange(state.file_dialog_key, "path"), path);
          !filled) {
        show_error(std::move(filled.error()));
      } else if (std::error_code ec; save && std::filesystem::exists(path, ec)) {
        // The Save browser has just asked whether to replace this file and was told yes: the form's OK
        // does not ask the same question again.
        const auto form = std::find_if(state.dialogs.begin(), state.dialogs.end(),
                                       [&](const OpenDialog& d) { return d.id == state.file_dialog_form; });
        if (form != state.dialogs.end()) {
          nlohmann::json& asked = form->fields[std::string(kBatchReplace)];
          if (!asked.is_array()) asked = nlohmann::json::array();
          asked.push_back(path);
        }
      }
      return;
    }
    if ((state.injected_input_frame || state.client_gestures) && state.services.automation_client_path) {
      auto done = finish_client_choice(state, purpose, save, path, tiff_compression);
      if (browser_settles_owner(purpose)) settle_browser_owner(state, &done);
      if (!done) show_error(std::move(done.error()));
      return;
    }
    switch (purpose) {
      case FileDialogPurpose::Open:
        if (OpenResult r = open_path(state, path); !r) report_open_failure(state, path_display_name(path), r.error());
        break;
      // The browser asked before it chose a file that is there.
      case FileDialogPurpose::Save:
        if (SaveResult r = save_from_menu(state, path, tiff_compression, true); !r) show_error(std::move(r.error()));
        break;
      case FileDialogPurpose::SaveCopy:
        if (SaveResult r = save_copy_to(state, path, tiff_compression, true); !r) show_error(std::move(r.error()));
        break;
      case FileDialogPurpose::PlaceEmbedded:
      case FileDialogPurpose::PlaceLinked: {
        auto bytes = base::read_regular_file(path, kMaxOpenBytes);
        if (!bytes) {
          show_error(path + ": " + bytes.error().text);
          break;
        }
        const bool linked = purpose == FileDialogPurpose::PlaceLinked;
        if (auto r = place_chosen_file(state, linked, path, std::move(*bytes)); !r) show_error(std::move(r.error()));
        break;
      }
      case FileDialogPurpose::Export: {
        auto r = export_as_to_path(state, std::exchange(state.file_dialog_export, {}), path, false);
        settle_browser_owner(state, &r);
        if (!r) show_error(std::move(r.error()));
        break;
      }
      case FileDialogPurpose::QuickExport:
        if (auto r = run_quick_export_command(state, chosen_path_params(path, path)); !r) show_error(std::move(r.error()));
        break;
      case FileDialogPurpose::FormField:
        break;  // filled above
      case FileDialogPurpose::Command: {
        nlohmann::json params = browser_command_params(state, path, path, save);
        UiCommandOutcome r = run_ui_command(state, std::exchange(state.file_dialog_command, {}), std::move(params));
        settle_browser_owner(state, &r);
        if (!r) show_error(std::move(r.error()));
        break;
      }
    }
    return;
  }
  if (b.cancelled || !b.visible) {
    state.file_dialog.reset();
    state.file_dialog_key = "path";
    settle_browser_owner(state, nullptr);
  }
}

OpenResult open_for_automation(AppState& state, std::string_view name, std::span<const uint8_t> bytes) {
  // Script events stay off while the control port opens a file, and come back on every way out.
  automation::ScriptEventsOff off(state.engine);
  auto preset = import_presets(state, name, bytes);
  if (!preset) return base::unexpected(std::move(preset.error()));
  if (*preset == PresetFileOutcome::Imported) return std::vector<std::string>{};
  if (!state.services.import_document) return base::unexpected(std::string("no importer configured"));
  auto read = state.services.import_document(name, bytes, state.engine.preferences.raw_defaults);
  if (!read) return base::unexpected(std::move(read.error()));
  // The client cannot answer a question: the colour policy decides alone.
  edit::adopt_opened_document(state.engine, std::move(read->first), std::string(name));
  sync_document_views(state);
  const i18n::Phrase message = i18n::phrase("Opened {name}", {{"name", i18n::name_phrase(name)}});
  say_status(state.ui, message);
  report_open_notes(state, message, read->second);
  return std::move(read->second);
}

OpenResult adopt_client_file(AppState& state, std::string_view name, std::span<const uint8_t> bytes,
                             const std::string& path) {
  const std::optional<std::string> ext = open_extension(name);
  const bool library = ext && (*ext == "abr" || *ext == "grd");
  std::optional<OpenResult> opened;
  {
    automation::DialogsOff off(state.engine);
    opened = open_for_automation(state, name, bytes);
  }
  if (!*opened) return std::move(*opened);
  // The slot remembers the path as the client gave it, relative to the roots: a save without a path
  // can then only ever go back beneath the write root. Brush and gradient libraries open no document.
  if (!library) {
    if (engine::DocumentSlot* slot = engine::active_slot(state.engine)) slot->path = path;
    remember_recent_file(state, path);
  }
  return std::move(*opened);
}

OpenResult open_client_file(AppState& state, const std::string& path) {
  if (!state.services.automation_read_file)
    return base::unexpected(std::string("automation read authority is not configured"));
  auto file = state.services.automation_read_file(path);
  if (!file) return base::unexpected(std::move(file.error()));
  return adopt_client_file(state, file->first, file->second, path);
}

base::expected<uint64_t, std::string> start_open_for_automation(AppState& state, std::string_view name,
                                                                std::vector<uint8_t> bytes,
                                                                std::string path) {
  if (!background_open(state))
    return base::unexpected(std::string("this window opens files only in the request"));
  auto started = start_open(state, name, std::move(bytes), std::move(path), true);
  state.started_job.reset();  // the answer carries the job
  return started;
}

namespace {

// After a successful write: the slot remembers the file and its changes count as saved, whatever the
// file's kind. A flat image keeps only the composite, but it is what the user chose to save: a close
// that asked again would loop the prompt's Save for ever.
void mark_saved(engine::DocumentSlot& slot, const std::string& path) {
  slot.path = path;
  slot.saved_revision = slot.revision;
}

// Where the person's Save writes the document's own file `path`. A file named relative to no folder is
// one a control client named (the window's own opens and saves name files in full), by its name beneath
// the write root, where the client's saves write it: the person's Save writes that file, not one in the
// window's working folder.
std::string own_file_target(const AppState& state, std::string path) {
  const std::string& root = state.services.automation_write_root;
  if (root.empty() || path.empty() || std::filesystem::path(path).is_absolute()) return path;
  return edit::join_output_path(root, path);
}

}  // namespace

SaveResult save_from_menu(AppState& state, std::optional<std::string> path,
                          codecs::TiffCompression tiff_compression, bool asked) {
  if (!path && engine::is_command_available(state.engine, "layer.smartObjects.saveContents")) {
    UiCommandOutcome r = run_ui_command(state, "layer.smartObjects.saveContents", nlohmann::json::object());
    if (!r) return base::unexpected(std::move(r.error()));
    return SaveDone{"smart object", {}};
  }
  engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->document) return base::unexpected(std::string("no document"));
  std::string target;
  if (path) {
    target = std::move(*path);
  } else {
    std::optional<std::string> chosen;
    if (state.services.pick_save_path) chosen = state.services.pick_save_path(suggested_save_path(*slot));
    if (!chosen) return base::unexpected(std::string("cancelled"));
    target = std::move(*chosen);
    asked = true;  // the platform's dialog asks before it returns a file that is there
  }
  // Save writes over the document's own file without asking: that file is the document.
  if (slot->path && *slot->path == target) {
    asked = true;
    target = own_file_target(state, std::move(target));
  }
  nlohmann::json params = save_params(target, tiff_compression);
  if (asked) allow_asked_replace(params, target);
  auto notes = run_save_command(state, "file.saveAs", std::move(params));
  if (!notes) return base::unexpected(std::move(notes.error()));
  // The dialog may have run frames: the slot is looked up again.
  slot = engine::active_slot(state.engine);
  // The installed follow-up fires the save event before it regenerates the image assets.
  if (slot && state.after_save)
    state.after_save(state);
  else
    (void)engine::fire_script_event(state.engine, "saveDocument");
  // A saved file is a recent one: Open Recent lists it and the Open dialog starts in its folder.
  remember_recent_file(state, target);
  say_saved(state, false, target, *notes);
  sync_document_views(state);
  return SaveDone{std::move(target), std::move(*notes)};
}

SaveResult save_copy_to(AppState& state, std::string path, codecs::TiffCompression tiff_compression, bool asked) {
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->document) return base::unexpected(std::string("no document"));
  nlohmann::json params = save_params(path, tiff_compression);
  if (asked) allow_asked_replace(params, path);
  auto notes = run_save_command(state, "file.saveACopy", std::move(params));
  if (!notes) return base::unexpected(std::move(notes.error()));
  say_saved(state, true, path, *notes);
  return SaveDone{std::move(path), std::move(*notes)};
}

SaveResult save_for_automation(AppState& state, std::optional<std::string> path,
                               codecs::TiffCompression tiff_compression) {
  engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->document) return base::unexpected(std::string("no document"));
  std::string target;
  if (path)
    target = std::move(*path);
  else if (slot->path && edit::is_layered_document_path(*slot->path))
    // The document's own file as the client names it (a file the window knows by its path beneath the
    // write root, relative to that root); a file elsewhere stays out of reach.
    target = client_write_path(state, *slot->path);
  else
    return base::unexpected(std::string(
        "pass `path`: a save without one writes back only to the document's own PSD, PSB or .qvdoc file"));
  if (!state.services.automation_save_document)
    return base::unexpected(std::string("automation write authority is not configured"));
  auto notes =
      state.services.automation_save_document(*slot->document, target, tiff_compression, &edit::bundle_cache(*slot));
  if (!notes) return base::unexpected(std::move(notes.error()));
  // Written back, the file keeps the path the slot knows it by.
  mark_saved(*slot, path ? target : *slot->path);
  say_saved(state, false, target, *notes);
  sync_document_views(state);
  return SaveDone{std::move(target), std::move(*notes)};
}

namespace {

size_t recent_limit(const prefs::FileHandling& f) { return std::min<size_t>(f.recent_file_count, 100); }

}  // namespace

void remember_recent_file(AppState& state, std::string_view path) {
  prefs::FileHandling& f = state.engine.preferences.file_handling;
  std::vector<std::string> list = f.recent_files;
  std::erase(list, path);
  list.insert(list.begin(), std::string(path));
  if (list.size() > recent_limit(f)) list.resize(recent_limit(f));
  state.ui.recent_files = list;
  ++state.engine.prefs_revision;
  f.recent_files = std::move(list);
}

void refresh_recent_files(AppState& state) {
  const prefs::FileHandling& f = state.engine.preferences.file_handling;
  const size_t k = std::min(recent_limit(f), f.recent_files.size());
  auto& mine = state.ui.recent_files;
  if (mine.size() == k && std::equal(mine.begin(), mine.end(), f.recent_files.begin())) return;
  mine.assign(f.recent_files.begin(), f.recent_files.begin() + ptrdiff_t(k));
}

void clear_recent_files(AppState& state) {
  state.ui.recent_files.clear();
  ++state.engine.prefs_revision;
  state.engine.preferences.file_handling.recent_files.clear();
}

void answer_overdue_job_waits(AppState& state) { answer_overdue_job_waits(state.job_waits); }

void answer_overdue_job_waits(std::vector<JobWait>& waits) {
  // A client is not held past its deadline: the job goes on, and the answer says which it is.
  const double now = ui_clock_ms();
  std::erase_if(waits, [&](JobWait& w) {
    if (now < w.deadline_ms) return false;
    if (w.reply) (void)w.reply({{"error", "timeout"}, {"job", w.job}, {"ok", false}, {"state", "running"}});
    return true;
  });
}

bool poll_jobs(AppState& state) {
  // What was open before the jobs' results are applied, to tell what they did; taken only while there
  // are jobs, so a steady frame makes nothing.
  const engine::JobTable& jobs = state.engine.jobs;
  const CommandStart before =
      jobs.running_jobs.empty() && jobs.job_notices.empty() ? CommandStart{} : command_start(state);
  std::vector<engine::JobFinished> finished = engine::pump_jobs(state.engine);
  if (finished.empty()) {
    answer_overdue_job_waits(state);
    return false;
  }
  for (engine::JobFinished& done : finished) {
    nlohmann::json reply;
    switch (done.outcome.state) {
      case engine::JobOutcome::State::Done:
        reply = {{"ok", true}, {"result", done.outcome.value}};
        break;
      case engine::JobOutcome::State::Failed:
        // Said of the job's own document, which need not be the one shown now.
        set_document_status(state, done.document.value_or(0), done.outcome.error, true);
        reply = {{"error", done.outcome.error}, {"ok", false}};
        break;
      case engine::JobOutcome::State::Cancelled:
        reply = {{"error", "cancelled"}, {"ok", false}};
        break;
    }
    if (done.command == "file.open") finish_open_job(state, done);
    finish_transform_job(state, done.id, done.outcome.state == engine::JobOutcome::State::Done);
    // A command that writes a file as a job (Batch, a layer's Quick Export) says so when it has, and any
    // other job chosen from a menu says what it did (a merge, the document it made), each on its own
    // document's line.
    if (done.outcome.state == engine::JobOutcome::State::Done && done.command != "file.open") {
      if (std::optional<DoneMessage> said = written_outcome(state, done.command, done.outcome.value))
        set_done_status(state, done.document.value_or(0), std::move(*said));
      else if (std::optional<CommandSaid> told =
                   finished_command_message(state, done.command, before, done.outcome.value, done.document))
        say_command_said(state, std::move(*told));
    }
    if (done.command == "brush.presets.importAbr" && done.outcome.state == engine::JobOutcome::State::Done)
      report_brush_import_job(state, done.outcome.value);
    auto& waits = state.job_waits;
    for (auto it = waits.begin(); it != waits.end();) {
      if (it->job != done.id) {
        ++it;
        continue;
      }
      if (it->reply) (void)it->reply(reply);  // a requester that has gone is not told
      it = waits.erase(it);
    }
  }
  answer_overdue_job_waits(state);
  sync_document_views(state);
  return true;
}

}  // namespace qv::ui
