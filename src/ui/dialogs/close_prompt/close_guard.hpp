// The unsaved-changes guard: a command that would close or revert documents with unsaved changes
// (or leave the program) waits for the user's Save, Don't Save or Cancel instead of running.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/state/app_state.hpp"

namespace qv::ui {

// Takes over "file.exit", "file.close", "file.revert", "file.closeAll" and "file.closeOthers" when a
// document they affect has unsaved changes: the prompt is stored and true answered, nothing runs. The
// document a command names is its "document" index, else the active one. While a prompt is open a
// quit takes it over, the same command again changes nothing, and any other closing command is
// dropped with "Answer the unsaved-changes prompt first".
bool intercept_close_command(AppState& state, std::string_view id, const nlohmann::json& params);

// The window's close button: true when the window may close now; otherwise the prompt opens for an
// exit.
bool window_close_requested(AppState& state);

// The slot of the document the prompt asks about now. Documents closed or saved since they were
// listed are passed over; once none is left the command runs (and nothing is answered).
std::optional<size_t> pending_close_document(AppState& state);

enum class CloseChoice : uint8_t { Save, DontSave, Cancel };
// The user's answer about the document asked about. Save saves it: a failure shows "Couldn't save:
// {error}" (a cancelled save says nothing) and asks about it again; a save that goes through the Save
// dialog waits for it. Don't Save lets its changes go. Either moves on to the next document, and after
// the last the command runs. Cancel forgets the command: nothing more is saved or closed.
void resolve_pending_close(AppState& state, CloseChoice choice);
// Runs the command once every document is settled, on the document it named wherever that stands now
// (nothing when it was closed meanwhile). A failure is the status line's.
void run_settled_close(AppState& state);

// The names of the documents still to be asked about, in document order.
std::vector<std::string> pending_close_names(const AppState& state);
// The prompt's question about the document named `name`: reverting, quitting or closing.
std::string pending_close_question(const AppState& state, std::string_view name);

}  // namespace qv::ui
