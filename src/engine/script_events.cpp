/*
 * Runs the actions bound to application events. An event selects its bindings, each binding is
 * turned into steps from its stored list or its script file, and the steps go through the
 * dispatcher one by one, leaving one log record per binding. A flag in the engine's remembered
 * settings keeps events fired by those steps from starting bindings again. A per-thread policy,
 * set by a scope object, can refuse single steps and shuts out script files.
 */
#include "engine/script_events.hpp"

#include <string>
#include <vector>

#include "base/os.hpp"
#include "base/text.hpp"
#include "engine/catalogue.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"

namespace qv::engine {

namespace {

constexpr size_t kLogRecords = 32;

// Not owned: the policy must outlive the scope that installed it. Being per thread, it does not
// judge steps run on another thread.
thread_local const StepPolicy* step_policy = nullptr;
// 16 * 2^20 = 16777216 bytes, the size limit handed to the file reader.
constexpr uint64_t kMaxScriptBytes = uint64_t{16} << 20;

base::expected<std::vector<ActionStep>, CommandError> binding_steps(const prefs::ScriptBinding& binding) {
  if (const nlohmann::json& steps = binding.steps.get(); !steps.is_null()) {
    if (!steps.is_array())
      return base::unexpected(CommandError::invalid_params("scriptEvent", "steps must be an array"));
    return parse_action_steps(steps, "scriptEvent");
  }
  // Neither steps nor script is a success with no steps, so the binding is logged with empty
  // results rather than an error.
  if (binding.script.empty()) return std::vector<ActionStep>{};
  // A script file is a path the client did not name and cannot vouch for.
  if (step_policy)
    return base::unexpected(CommandError::failed("script files of script events do not run for control clients"));
  auto bytes = base::read_regular_file(binding.script, kMaxScriptBytes);
  if (!bytes) return base::unexpected(CommandError::failed(binding.script + ": " + bytes.error().text));
  return parse_script_json(base::utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())));
}

}  // namespace

// Scopes must end in reverse order of their start, since each puts back the pointer it found.
StepPolicyScope::StepPolicyScope(const StepPolicy* policy) : previous_(step_policy) { step_policy = policy; }
StepPolicyScope::~StepPolicyScope() { step_policy = previous_; }

base::expected<void, CommandError> validate_action_steps(const Engine& engine, std::span<const ActionStep> steps,
                                                         std::string_view command_id) {
  for (const ActionStep& step : steps)
    if (!find_command_spec(engine, step.first))
      return base::unexpected(
          CommandError::invalid_params(command_id, "unknown command `" + step.first + "` in the script"));
  return {};
}

nlohmann::json run_action_steps(Engine& engine, std::span<const ActionStep> steps) {
  nlohmann::json results = nlohmann::json::array();
  for (const ActionStep& step : steps) {
    // Two tests: a policy must be installed, and its function must not be empty, because calling
    // an empty std::function throws. A refusal is recorded like a failed step and ends the run.
    if (step_policy && *step_policy)
      if (std::optional<std::string> refused = (*step_policy)(step.first, step.second)) {
        results.push_back({{"command", step.first}, {"error", std::move(*refused)}});
        break;
      }
    CommandResult r = execute_command_and_wait(engine, step.first, step.second);
    if (!r) {
      results.push_back({{"command", step.first}, {"error", r.error().text()}});
      break;
    }
    results.push_back({{"command", step.first}, {"result", result_value(r)}});
  }
  return results;
}

size_t fire_script_event(Engine& engine, std::string_view event) {
  RememberedSettings& state = engine.remembered_settings;
  const prefs::ScriptEvents& settings = engine.preferences.script_events;
  // The flag test comes first, so a nested event returns 0 and leaves no log record.
  if (state.in_script_event || !settings.enabled) return 0;
  // Copies: a bound step may change the bindings while they run.
  std::vector<prefs::ScriptBinding> taken;
  for (const prefs::ScriptBinding& b : settings.bindings)
    if (b.event == event || b.event == "everything") taken.push_back(b);
  if (taken.empty()) return 0;
  state.in_script_event = true;
  for (const prefs::ScriptBinding& binding : taken) {
    nlohmann::json record{{"binding", binding.name}, {"event", event}};
    auto steps = binding_steps(binding);
    if (steps)
      record["results"] = run_action_steps(engine, *steps);
    else
      record["error"] = steps.error().text();
    // A step may have replaced the engine's remembered settings; the log is looked up again each time.
    std::vector<nlohmann::json>& log = engine.remembered_settings.script_results;
    log.push_back(std::move(record));
    // With 33 records the erased range is the first 33 - 32 = 1, the oldest.
    if (log.size() > kLogRecords) log.erase(log.begin(), log.end() - kLogRecords);
  }
  engine.remembered_settings.in_script_event = false;
  // Counts the bindings whose steps failed or could not be read as well.
  return taken.size();
}

}  // namespace qv::engine
