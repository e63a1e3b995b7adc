// Running a command to its end for callers that need its value now: the display text of an error, and
// a dispatch that waits for the background job a command started.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "engine/command_error.hpp"

namespace qv::engine {

struct Engine;

// The display text of an error the caller is done with.
std::string command_error_to_string(CommandError error);

// Runs a command through the dispatcher (background jobs allowed) and blocks until a job it started has
// been applied: its JSON value (null when the job answers none), or the display text of its error.
base::expected<nlohmann::json, std::string> run_command_to_value(Engine& engine, std::string_view id,
                                                                nlohmann::json params);

}  // namespace qv::engine
