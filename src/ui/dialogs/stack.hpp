// The stack of open dialogs: a dialog is pushed with the next id, titled, and run as its OK button
// does; the dialogs a frame confirmed or cancelled are settled at its end.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "base/expected.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui {

std::string dialog_title(const OpenDialog& dialog);
// The same into `out`, which keeps its storage (the dialogs are drawn every frame).
void dialog_title(const OpenDialog& dialog, std::string& out);
// Removes the dialog, then runs it: New Document makes the document, a command dialog runs its
// command with its fields (activated as a menu row is, through `AppState::hooks`); "no dialog {id}"
// when there is none.
base::expected<nlohmann::json, std::string> submit_dialog(AppState& state, uint64_t id);

// The end of a frame's dialogs: the one cancelled is removed, the one confirmed is submitted (a failure
// shows in the status line).
void settle_dialogs(AppState& state, std::optional<uint64_t> confirm, std::optional<uint64_t> cancel);

}  // namespace qv::ui
