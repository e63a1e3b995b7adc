// Opening and saving documents on behalf of the interface, and the recent-files list. Every way a file
// reaches the program (command line, dropped files, the Open dialog, recent files, the control port)
// ends in these routines; reading and decoding belong to the platform's importer, encoding to its
// exporter, so nothing here knows a file format. Failures show in the status line and as notices.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "automation/requests.hpp"
#include "base/expected.hpp"
#include "engine/jobs.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui {

using automation::open_extension;
using automation::preset_import_request;
using automation::PresetImportRequest;

struct SaveDone {
  std::string path;
  std::vector<std::string> notes;
};
using SaveResult = base::expected<SaveDone, std::string>;

// Brush (.abr) and gradient (.grd) files are libraries, not documents: opening one imports its presets.
enum class PresetFileOutcome : uint8_t { NotPresetFile, Imported };
// By the lower-case extension of `path`: runs the library's import command with the file (its path when
// that names an existing regular file, else its bytes), tells the outcome in the status line and, after
// a finished brush import, shows the brush list. A failed import's text is returned, the status untouched.
base::expected<PresetFileOutcome, std::string> import_presets(AppState& state, std::string_view path,
                                                              std::span<const uint8_t> bytes);

// The Brush Settings panel shown on its list of brushes.
void show_brush_list(UiState& ui);
// A finished background brush import: "Imported {count} brushes from {group}" and the brush list.
void report_brush_import_job(AppState& state, const nlohmann::json& result);

// Command-line files: each made absolute and opened; failures reported. The number opened.
size_t open_paths(AppState& state, const std::vector<std::string>& paths);
OpenResult open_path(AppState& state, std::string_view path);
OpenResult open_path_bytes(AppState& state, std::string_view path, std::vector<uint8_t> bytes);
// A document without a file path, named `name`.
OpenResult open_document_bytes(AppState& state, std::string_view name, std::vector<uint8_t> bytes);

struct DroppedItem {
  std::string path;
  std::function<base::expected<std::vector<uint8_t>, std::string>()> read;
};
void open_dropped_items(AppState& state, const std::vector<DroppedItem>& items);
// Dropped paths as items that read the file when asked.
std::vector<DroppedItem> dropped_files_as_items(const std::vector<std::string>& paths);
// The Open dialog: the platform's when there is one, else the window's own; a cancel does nothing.
void prompt_open_files(AppState& state);
// Without the platform's dialog services the window shows its own dialog: Open over the home folder,
// Save with the suggested name beside the document's file. The choice is carried out by
// finish_file_dialog on a later frame.
// Save a Copy and Place show the same dialogs with their own purpose (Place titled as its row, listing
// what can be placed); `name` replaces the suggested file name. A writer of one format names it in
// `format`: the browser lists that format's files and completes a typed name with its extension before
// it asks whether to replace the file (`FileBrowser::fixed_format`).
void show_open_dialog(AppState& state, FileDialogPurpose purpose = FileDialogPurpose::Open);
void show_save_dialog(AppState& state, FileDialogPurpose purpose = FileDialogPurpose::Save,
                      std::optional<std::string> name = std::nullopt,
                      std::optional<FileFilter> format = std::nullopt);
// Opens or saves what the dialog chose (failures in the status line), and forgets a closed dialog.
void finish_file_dialog(AppState& state);
// After a document has been added by an open on the interface's behalf (on the UI thread or by a
// background job): the views, "Opened {name}" with the notes, then the "openDocument" script event.
void finish_document_open(AppState& state, std::string_view name, const std::vector<std::string>& notes);
// A background open job that ended: its document gets the file it came from and the recent files
// list takes the path, and the colour-profile prompt opens when the job's colour report asks for it;
// a failure is reported as any failed open is.
void finish_open_job(AppState& state, const engine::JobFinished& done);
// The control port's open: on the UI thread, no profile prompt, script events held off meanwhile.
OpenResult open_for_automation(AppState& state, std::string_view name, std::span<const uint8_t> bytes);
// The control port's open of a file a client named (`path`, relative to the read root) and read from
// there as `name` and `bytes`: open_for_automation's, dialogs off, the slot remembering `path` as the
// client gave it and the recent files taking it (a brush or gradient library opens no document).
OpenResult adopt_client_file(AppState& state, std::string_view name, std::span<const uint8_t> bytes,
                             const std::string& path);
// The same, the file read beneath the read root first.
OpenResult open_client_file(AppState& state, const std::string& path);
// The control port's open as a background job, shown on the opening card as the user's opens are: the
// job's id. Once applied it is the same as open_for_automation's, the slot remembering `path`.
base::expected<uint64_t, std::string> start_open_for_automation(AppState& state, std::string_view name,
                                                                std::vector<uint8_t> bytes, std::string path);

// Notes from an open or a save: none leaves the status line; one or more are shown there (as
// information, in the normal colour, as a phrase) and kept, all of them, as the newest notice. `message` says
// what was opened or saved.
void report_open_notes(AppState& state, const i18n::Phrase& message, const std::vector<std::string>& notes);

// File > Save and Save As: the target or, without one, the Save dialog with a suggestion, written by the
// catalogue's Save As ("file.saveAs", so the engine logs it and a recording keeps it). A TIFF target is
// written with `tiff_compression` (the Save dialog's option). A file already there is replaced only when
// it is the document's own, a dialog asked about it, or `asked` says the user agreed; otherwise the
// save fails with the command's refusal and nothing is written.
SaveResult save_from_menu(AppState& state, std::optional<std::string> path,
                          codecs::TiffCompression tiff_compression = codecs::TiffCompression::Deflate,
                          bool asked = false);
// Save a Copy to `path` by the catalogue's "file.saveACopy": the document encoded for the path's format
// and written whole; the slot keeps its own file and its unsaved changes. A file there is replaced only
// when `asked`.
SaveResult save_copy_to(AppState& state, std::string path,
                        codecs::TiffCompression tiff_compression = codecs::TiffCompression::Deflate,
                        bool asked = false);
// The control port's save: only through the automation write authority, to `path` or, without one, back
// to the document's own layered file as the client names it (client_write_path).
SaveResult save_for_automation(AppState& state, std::optional<std::string> path,
                               codecs::TiffCompression tiff_compression = codecs::TiffCompression::Deflate);

// The recent files: most recent first, at most min(recentFileCount, 100).
void remember_recent_file(AppState& state, std::string_view path);
void refresh_recent_files(AppState& state);
void clear_recent_files(AppState& state);

// The frame's job polling: finished background jobs are applied to the engine, a failure shows in the
// status line, control requests waiting for a job get its result ({"ok": true, "result": value} or
// {"ok": false, "error": text}), those whose deadline has passed its id ({"ok": false, "error":
// "timeout", "job": id, "state": "running"}, the job going on), and the views follow. True when a job
// finished.
bool poll_jobs(AppState& state);
void answer_overdue_job_waits(AppState& state);
// The same over waits held apart from the state (while it is lent to a request's command thread).
void answer_overdue_job_waits(std::vector<JobWait>& waits);

}  // namespace qv::ui
