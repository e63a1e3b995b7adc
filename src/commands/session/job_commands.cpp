// "jobs.list" and "jobs.cancel".
#include <fmt/format.h>

#include "commands/session/session_commands.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"

namespace qv::commands {

using namespace engine;

// Reports background jobs and stops them. Both handlers work on the engine's job state: one turns
// its records into JSON, the other ends a single job by id or, when no `job` is given, all of
// them.
CommandResult run_jobs_list(Engine& engine, const nlohmann::json&) {
  nlohmann::json jobs = nlohmann::json::array();
  for (const JobRecord& r : list_jobs(engine)) jobs.push_back(job_record_json(r));
  return nlohmann::json{{"jobs", std::move(jobs)}};
}

CommandResult run_jobs_cancel(Engine& engine, const nlohmann::json& params) {
  const CommandParams p{"jobs.cancel", &params};
  if (const nlohmann::json* v = p.get("job")) {
    auto id = json_index(v);
    if (!id) return command_error(p.invalid("`job` must be a job id"));
    if (!finish_job(engine, *id)) return command_error(CommandError::failed(fmt::format("no running job {}", *id)));
    return nlohmann::json{{"cancelled", 1}};
  }
  // Counted before the cancel, since the reply needs the number that was running when the command
  // arrived.
  const size_t n = engine.jobs.running_jobs.size();
  cancel_all_jobs(engine);
  return nlohmann::json{{"cancelled", n}};
}

}  // namespace qv::commands
