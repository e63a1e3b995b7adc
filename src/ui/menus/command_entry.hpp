// The one door through which the interface runs a command, and keeping the interface's per-document
// state in line with the engine's documents afterwards. Around the dispatcher call the entry does what
// every command needs: the control port's admission (CommandAdmission), the free transform's commit or
// cancel, the system clipboard exchange around paste and copy, script events held off for automation, the job
// policy, the record of the last command and the status line.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "ui/state/app_state.hpp"
#include "ui/state/menu_state.hpp"

namespace qv::ui {

// A JSON value on success, the error text the user reads on failure.
using UiCommandOutcome = base::expected<nlohmann::json, std::string>;

// The hash that recognises the program's own image on the system clipboard: every byte and both sizes
// count, so an image that differs anywhere is taken as new.
uint64_t clipboard_fingerprint(uint32_t width, uint32_t height, std::span<const uint8_t> rgba);

// Takes the system clipboard's image into the engine's clipboard at (0, 0) when it is not the one this
// program last put there or took from there. A malformed image changes nothing.
void import_system_clipboard(AppState& state, const ClipboardPicture& image);

// A paste reads the system clipboard off the interface thread and answers {"pasting": true, "pending":
// true} at once, "Pasting…" on the status line. Called every frame: once the image is in, the paste
// runs as one command (one undo step); no image pastes the program's own clipboard or says there is
// nothing; a failure or a reader that is still not done after its bound shows its text and changes
// nothing. True while the paste still waits.
bool finish_pending_paste(AppState& state);

// The control port's judgement of a command the interface is about to run, made once per command at
// the interface's command entries: a control client's own command (`AppState::client_commands`) gets
// its parameters as the port admits them, file parameters resolved beneath the automation roots, or
// the refusal that names its effect; a command of a frame of injected gestures is refused by the port's
// policy or runs with its parameters as given; any other runs as given. While the admission lives, the
// command's own nested runs are judged no more: the resolved paths it holds would read as a client's.
class CommandAdmission {
 public:
  CommandAdmission(AppState& state, std::string_view id, nlohmann::json params);
  ~CommandAdmission();
  CommandAdmission(const CommandAdmission&) = delete;
  CommandAdmission& operator=(const CommandAdmission&) = delete;

  // The parameters to run the command with, or the refusal.
  base::expected<nlohmann::json, std::string>& params() { return params_; }

 private:
  AppState& state_;
  bool resolved_ = false;
  bool client_ = false;
  bool injected_ = false;
  base::expected<nlohmann::json, std::string> params_;
};

// While it lives, the commands the interface runs are a control client's own (`client` false changes
// nothing): set by the port around what a client asks the window to run.
class ClientCommands {
 public:
  explicit ClientCommands(AppState& state, bool client = true);
  ~ClientCommands();
  ClientCommands(const ClientCommands&) = delete;
  ClientCommands& operator=(const ClientCommands&) = delete;

 private:
  AppState& state_;
  bool was_ = false;
};

// The path a control client's command names for `path`, a file the window keeps on the client's behalf
// (its document's own file, a recorded save's): one beneath the write root relative to that root, as the
// client names files; any other as it is, for the client's admission to judge (a relative path resolved
// beneath the write root, an absolute one refused with the port's reason).
std::string client_write_path(const AppState& state, std::string path);
// The same for a path beneath the read root (`write` false) or the write root.
std::string client_named_path(const AppState& state, std::string path, bool write);

// Runs `id` with `params` for the interface (see the header comment). Engine errors arrive as their
// display texts; a failure sets the status line's error, the next success clears it. A control client's
// own Save As leaves its document the file by the name the client gave it, as app.save does.
UiCommandOutcome run_ui_command(AppState& state, std::string_view id, nlohmann::json params);
// The same without waiting for a held drag: for an undo that is part of what the interface itself is
// doing (a type edit given up takes back its own step), not one the user asked for.
UiCommandOutcome run_ui_command_at_once(AppState& state, std::string_view id, nlohmann::json params);

// Whether a drag is held now: a control of the toolkit (a slider, a scrub, a curve point), a press on
// the canvas (a stroke, a transform handle) or a stroke a control client is drawing.
bool drag_held(const AppState& state);
// Undo, Redo, Toggle Last State and Delete State asked for during a drag wait for its end (run_ui_command
// answers {"waiting": true} and says so on the status line): the drag's change becomes its own step first,
// so the undo takes back the drag and leaves the document as it was before the press. Runs what waits
// once no drag is held; called every frame before the shortcuts, so later keys act after them.
bool is_history_step(std::string_view id);
void run_waiting_history_steps(AppState& state);

// The status line's report of a finished run of Batch, Image Processor or Lens Correction (`id`; its
// {"files", "errors"}): "Batch wrote {n} files to {folder}" (each in its own name), or "Batch wrote no
// files", then "; {k} failed: " and each failed file's name with its error.
struct DoneMessage {
  std::string text;
  bool failures = false;
  std::optional<i18n::Phrase> said;  // what `text` was made from, when it is one phrase
};
// Says `done` on document `document`'s status line (`set_document_status`), by its phrase when it has one.
void set_done_status(AppState& state, uint64_t document, DoneMessage done);
DoneMessage batch_run_message(std::string_view id, const nlohmann::json& result);
// What a command that writes or prints a file says once it has, from its result (also a finished job's):
// "Exported {name}", the report of a run over files, "Printed {name} to PDF"; none for the other commands.
std::optional<DoneMessage> written_outcome(const AppState& state, std::string_view id, const nlohmann::json& r);

// A command as a list names it: the catalogue's menu label without trailing "…", or without a catalogue
// entry the id's last dotted segment (the whole id when it has no dot).
std::string command_display_label(const engine::CommandSpec* spec, std::string_view id);
// A command as a message names it: its menu row's label (the menu tables', else the catalogue's, else the
// id) in the interface's language, without trailing "…".
std::string shown_command_label(const engine::Engine& engine, std::string_view id);
// The same as a phrase: the label as the menu tables write it, shown in the language of the moment.
i18n::Phrase command_label_phrase(const engine::Engine& engine, std::string_view id);
// What the status line says when a command asked for by a key or a button cannot run now:
// "{command} is not available: {reason}", the command as `shown_command_label` names it.
std::string command_unavailable_message(const engine::Engine& engine, std::string_view id);
i18n::Phrase command_unavailable_phrase(const engine::Engine& engine, std::string_view id);
// The same with the reason the menus give, the rule that greyed the command's row (`command_enabled`).
i18n::Phrase command_unavailable_phrase(const MenuState& menus, std::string_view id);

// The documents open before a command ran (id and revision, in slot order) and the active one, to tell
// afterwards what it did.
struct CommandStart {
  std::vector<std::pair<uint64_t, uint64_t>> open;
  uint64_t active = 0;  // 0: none
};
CommandStart command_start(const AppState& state);
// What a finished command chosen from a menu, a shortcut, the palette or a dialog (one listed in a menu)
// says it did, and the document it says it of: "{command} done: {name}" when it made a document (the
// one its answer names by "document", else the active one when it is new), "{step} done" with the
// History panel's name of the step when it changed the document it ran on (`ran_on`, the active one at
// the start when none is given); none for a command in no menu (the tools' gestures, panel edits), Undo,
// Redo and Toggle Last State, one that changed nothing, or one whose answer is a job still running. A
// command that changed nothing and answers why ({"changed": false, "message"}: a selection that found
// nothing) says that, from a menu or a tool alike. A job's end is told with the job's own document. The
// interface's door says nothing of the kind for a command that put its own words on the line.
struct CommandSaid {
  uint64_t document = 0;
  i18n::Phrase said;
  bool unchanged = false;  // why nothing changed: words that the next success takes away, as an error's
};
std::optional<CommandSaid> finished_command_message(const AppState& state, std::string_view id,
                                                    const CommandStart& start, const nlohmann::json& result,
                                                    std::optional<uint64_t> ran_on = std::nullopt);
// Puts `said` on its document's line, remembering words of a command that changed nothing
// (`UiState::unchanged_message`).
void say_command_said(AppState& state, CommandSaid said);

// The jobs-aware executor: with background jobs on, a command that starts a job answers at once with
// {"job": id, "pending": true}; otherwise it waits for the job's result.
UiCommandOutcome run_engine_command(AppState& state, std::string_view id, nlohmann::json params);

}  // namespace qv::ui
