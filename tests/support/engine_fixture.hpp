// Engines for the tests: commands run through the dispatcher of an engine with the full catalogue, a
// job that waits for its cancel, and the small documents of doc_fixture.hpp.
#pragma once

#include <chrono>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "commands/catalogue.hpp"
#include "doc/document.hpp"
#include "doc/tree.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "engine/jobs.hpp"
#include "support/doc_fixture.hpp"

namespace qv::engine::testing {

using namespace qv::doc::testing;

// Runs a command through the dispatcher, inline unless `background` lets it start a job.
inline CommandResult run(Engine& e, std::string_view id, nlohmann::json params = nlohmann::json::object(),
                         bool background = false) {
  return execute_command(e, id, std::move(params), background);
}
// Starts a command as a background job, cancels it at once and waits for it to end; the reply it ended
// with (an internal fault when the command ran in the foreground instead), its notices taken.
inline CommandResult run_and_cancel(Engine& e, std::string_view id, nlohmann::json params) {
  CommandResult started = run(e, id, std::move(params), true);
  if (!started) return started;
  const StartedJob* job = started_job(started);
  if (!job) return command_error(CommandError::failed("ran in the foreground"));
  const uint64_t job_id = job->id;
  if (!finish_job(e, job_id)) return command_error(CommandError::failed("the job could not be cancelled"));
  CommandResult stopped = wait_for_command_job(e, job_id);
  (void)pump_jobs(e);
  return stopped;
}
// A command of a test's own catalogue, labelled by its id: it needs a document when it changes one.
inline CommandSpec stand_in_command(std::string id, RunFn run, bool changes_document) {
  CommandSpec c;
  c.id = std::move(id);
  c.label = c.id;
  c.run = std::move(run);
  c.available = changes_document ? require_document : always_available;
  c.changes_document = changes_document;
  return c;
}
// The JSON a command answered with (an internal fault when it failed or started a job).
inline const nlohmann::json& result_json(const CommandResult& r) {
  return std::get<nlohmann::json>(r.value());
}
inline const DocumentSlot& slot_of(const Engine& e) {
  return e.slots[*e.active_document];
}
inline DocumentSlot& slot_of(Engine& e) {
  return e.slots[*e.active_document];
}
inline const doc::Document& doc_of(const Engine& e) {
  return *slot_of(e).document;
}

// An engine with the full catalogue and `d` as its one open document.
inline Engine engine_with(doc::Document d) {
  Engine e = commands::new_full_engine();
  add_document(e, std::move(d));
  return e;
}

// Starts a background job that runs until it is cancelled.
inline CommandResult start_waiting_job(Engine& e, const nlohmann::json& = {}) {
  return start_job(
      e, JobStart{"Content-Aware Fill", true,
                  [](JobProgress& p) -> JobMessage {
                    while (!p.cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    return base::unexpected(CommandError::cancelled());
                  },
                  [](Engine&, JobOutput) -> CommandResult { return nlohmann::json(); }, nlohmann::json()});
}


}  // namespace qv::engine::testing
