// The history log: one line per command the engine ran, appended between frames to the file the
// "historyLog" preferences name, at their level of detail. Entries made while the log is off are passed
// over for good.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "engine/catalogue.hpp"
#include "engine/engine.hpp"
#include "prefs/preferences.hpp"

namespace qv::ui {

struct AppState;

// The log's line for one command, line feed included: its menu label (the id when the catalogue has no
// label) without a trailing "…"; "detailed" adds two spaces, the id, a space and the parameters as
// compact JSON. "sessionsOnly" writes only opening, making and closing documents (empty for the rest).
std::string history_log_line(const engine::Catalogue* catalogue, const engine::CommandLogEntry& entry,
                             prefs::HistoryLogDetail detail);

// Appends the lines of the command-log entries since the last call, once for all of them, when the log
// is enabled, goes to a text file with a path, and the append hook is there. A failed append is dropped.
void write_history_log(AppState& state);

}  // namespace qv::ui
