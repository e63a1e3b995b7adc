// Application events (a document created, opened, saved, closed, printed or exported, the start) and
// the actions the preferences' script events bind to them, run through the dispatcher.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <nlohmann/json.hpp>
#include <span>
#include <string_view>

#include "engine/json_args.hpp"

namespace qv::engine {

struct Engine;

// The judge of a step that an event sets off while a control client's command runs: the refusal text, or
// nothing to let it run. Bindings take the authority of whoever caused the event, so a client's
// command cannot reach through them what the client may not reach itself.
using StepPolicy = std::function<std::optional<std::string>(std::string_view id, const nlohmann::json& params)>;

// Puts a policy in force on this thread for the scope's life (the previous one comes back after).
// While one is, every step is judged before it runs and a binding's script file is not read.
class StepPolicyScope {
 public:
  explicit StepPolicyScope(const StepPolicy* policy);
  ~StepPolicyScope();
  StepPolicyScope(const StepPolicyScope&) = delete;
  StepPolicyScope& operator=(const StepPolicyScope&) = delete;

 private:
  const StepPolicy* previous_;
};

// Requires every step's command id in the engine's catalogue, byte for byte: the first that is not is
// "unknown command `{id}` in the script", an InvalidParams error for `command_id`.
base::expected<void, CommandError> validate_action_steps(const Engine& engine, std::span<const ActionStep> steps,
                                                         std::string_view command_id);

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
