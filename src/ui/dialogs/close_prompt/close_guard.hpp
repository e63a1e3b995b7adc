// The unsaved-changes guard: a command that would close or revert documents with unsaved changes
// (or leave the program) waits for the user's Save, Don't Save or Cancel instead of running.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "ui/state/app_state.hpp"

namespace qv::ui {

// Takes over "file.exit", "file.close", "file.revert", "file.closeAll" and "file.closeOthers" when a
// document they affect has unsaved changes: the prompt is stored and true answered, nothing runs.
bool intercept_close_command(AppState& state, std::string_view id, const nlohmann::json& params);

// The window's close button: true when the window may close now; otherwise the prompt opens for an
// exit.
bool window_close_requested(AppState& state);

enum class CloseChoice : uint8_t { Save, DontSave, Cancel };
// The user's answer. Save saves each affected document first and stops at the first that does not save
// (its error in the status line, the prompt gone, nothing closed); Don't Save runs the command as is;
// Cancel forgets it. The command's error, if any, is the status line's.
void resolve_pending_close(AppState& state, CloseChoice choice);

// The names of the documents the prompt asks about, in document order.
std::vector<std::string> pending_close_names(const AppState& state);

}  // namespace qv::ui
