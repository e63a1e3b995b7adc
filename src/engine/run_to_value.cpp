/*
 * Turns a command run into a plain JSON value or an error text, waiting in between when the
 * command only started a job.
 */
#include "engine/run_to_value.hpp"

#include <utility>
#include <variant>

#include "engine/dispatch.hpp"
#include "engine/jobs.hpp"

namespace qv::engine {

std::string command_error_to_string(CommandError error) { return error.text(); }

base::expected<nlohmann::json, std::string> run_command_to_value(Engine& engine, std::string_view id,
                                                                nlohmann::json params) {
  CommandResult r = execute_command(engine, id, std::move(params), true);
  // The job's final result replaces the started one, so the checks below serve both paths.
  if (const StartedJob* job = started_job(r)) r = wait_for_command_job(engine, job->id);
  if (!r) return base::unexpected(command_error_to_string(std::move(r.error())));
  if (const auto* value = std::get_if<nlohmann::json>(&*r)) return *value;
  return nlohmann::json();
}

}  // namespace qv::engine
