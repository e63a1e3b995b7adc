// Application events (a document created, opened, saved, closed, printed or exported, the start) and
// the actions the preferences' script events bind to them, run through the dispatcher.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <span>
#include <string_view>

#include "engine/json_args.hpp"

namespace qv::engine {

struct Engine;

// Runs the steps in order through the dispatcher, waiting for any job a step starts, and stops after
// the first that fails. One object per step run: {"command", "result"} or {"command", "error"} with the
// error's display text. Never fails as a whole.
nlohmann::json run_action_steps(Engine& engine, std::span<const ActionStep> steps);

// Runs every binding of `event`, and every binding on "everything", in stored order, when script events
// are enabled and no binding is running already (an event fired by a bound step is ignored). Each
// binding leaves a record in the engine's script-event log, which keeps its newest 32:
// {"event", "binding", "results"}, or {"event", "binding", "error"} when its steps cannot be read.
// "steps" wins over "script" (a file, JSON or one command a line); a binding with neither runs nothing.
// Returns the number of bindings taken; the caller's own operation never fails because of them.
size_t fire_script_event(Engine& engine, std::string_view event);

}  // namespace qv::engine
