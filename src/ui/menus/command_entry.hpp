// The one door through which the interface runs a command, and keeping the interface's per-document
// state in line with the engine's documents afterwards. Around the dispatcher call the entry does what
// every command needs: the automation policy of injected frames, the free transform's commit or cancel,
// the system clipboard exchange around paste and copy, script events held off for automation, the job
// policy, the record of the last command and the status line.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "ui/state/app_state.hpp"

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

// Runs `id` with `params` for the interface (see the header comment). Engine errors arrive as their
// display texts; a failure sets the status line's error, the next success clears it.
UiCommandOutcome run_ui_command(AppState& state, std::string_view id, nlohmann::json params);

// A command as a list names it: the catalogue's menu label without trailing "…", or without a catalogue
// entry the id's last dotted segment (the whole id when it has no dot).
std::string command_display_label(const engine::CommandSpec* spec, std::string_view id);

// The jobs-aware executor: with background jobs on, a command that starts a job answers at once with
// {"job": id, "pending": true}; otherwise it waits for the job's result.
UiCommandOutcome run_engine_command(AppState& state, std::string_view id, nlohmann::json params);

}  // namespace qv::ui
