// The stack of open dialogs: a dialog is pushed with the next id and run as its OK button
// does; the dialogs a frame confirmed or cancelled are settled at its end.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "base/expected.hpp"
#include "ui/state/app_state.hpp"
#include "ui/state/dialog_target.hpp"

namespace qv::ui {

// Removes the dialog, then runs it: New Document makes the document, a command dialog runs its
// command with its fields (activated as a menu row is, through `AppState::hooks`); "no dialog {id}"
// when there is none.
base::expected<nlohmann::json, std::string> submit_dialog(AppState& state, uint64_t id);

// Whether a Save browser shown for `purpose` waits with the dialog whose OK opened it: a command's path
// (Save for Web, a print to a file) and Export As's file.
constexpr bool browser_settles_owner(FileDialogPurpose purpose) {
  return purpose == FileDialogPurpose::Command || purpose == FileDialogPurpose::Export;
}

// The Save browser that a dialog's OK opened (`AppState::file_dialog_owner`) has ended: after what the
// choice `ran` (its command, or the export written), the dialog closes when it succeeded and shows the
// refusal inside itself when it failed; a browser cancelled (`ran` null) leaves the dialog open with its
// settings.
void settle_browser_owner(AppState& state, const base::expected<nlohmann::json, std::string>* ran);

// The end of a frame's dialogs: the one cancelled is removed, the one confirmed is submitted (a failure
// shows in the status line).
void settle_dialogs(AppState& state, std::optional<uint64_t> confirm, std::optional<uint64_t> cancel);

}  // namespace qv::ui
