// The side of the control port that runs requests: one at a time on a command thread that owns the
// engine while a request runs, strictly in arrival order, supervised by the control loop. Each request
// is answered when it ends or, when it started a background job and the client waits, when that job
// ends. At the reply deadline a request that is still running or waiting its turn is answered with the
// id of the job it has become instead, and goes on as that job; the job methods are answered at once
// meanwhile.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/control_channel.hpp"
#include "base/expected.hpp"
#include "app/services.hpp"

namespace qv::engine {
struct Engine;
}

namespace qv::app {

// A request that waits for the background job it started.
struct JobWait {
  JobWait(uint64_t job_id, ReplySender sender,
          std::chrono::steady_clock::time_point until = std::chrono::steady_clock::time_point::max())
      : job(job_id), reply(std::move(sender)), deadline(until) {}
  uint64_t job = 0;
  ReplySender reply;
  // Past it the client hears that the work goes on as the job, and the job runs on.
  std::chrono::steady_clock::time_point deadline;
};

struct ControlHost {
  engine::Engine* engine = nullptr;
  // Present exactly when a control port is configured: the roots the file requests use and the command
  // policy.
  std::optional<AutomationServices> automation;
  std::vector<JobWait> job_waits;  // in arrival order
  // How long a request may wait for its job before the answer names the job instead.
  std::chrono::milliseconds reply_deadline = kDefaultReplyDeadline;
  // Set by "app.quit": the shell exits once this reply has been written.
  std::optional<ReplySender> quit_reply;
  bool quit = false;
  // Where notices go (failed and cancelled jobs); the headless shell writes them to standard error.
  std::function<void(const std::string&)> notice;
  // Run once per loop turn after requests and jobs (the preferences saver); may be empty.
  std::function<void()> idle;
};

struct AwaitJob {
  uint64_t job = 0;
};
struct AwaitQuit {};
using ControlOutcome = std::variant<nlohmann::json, AwaitJob, AwaitQuit>;

// A brush (.abr) or gradient (.grd) library is a preset file, not a document: its presets are imported
// from the bytes, in a group named after the file, before this returns. The import's answer or its error
// text; nothing for a file of another kind.
std::optional<base::expected<nlohmann::json, std::string>> import_preset_library(engine::Engine& engine,
                                                                                 std::string_view name,
                                                                                 std::span<const uint8_t> bytes);

// Runs one request to the point where its answer is known or deferred.
ControlOutcome execute_control_request(ControlHost& host, const std::string& method, const nlohmann::json& params);

// Runs the engine's job pump and answers the requests that waited for the jobs that ended, and those
// whose deadline has passed with {"error":"timeout","job":id,"state":"running"} (jobs.list follows the
// job, jobs.cancel stops it).
void pump_control_jobs(ControlHost& host);

// The control loop: takes requests, hands those that need the engine to the command thread one by one,
// answers the job methods itself while a request holds the engine (from the job list as it stood when
// that request began, with the running jobs' live progress), pumps the jobs and runs the idle work
// while the engine is free, and sleeps until a request, a wake-up or the next deadline. A request past
// its deadline becomes a job: {"error":"timeout","job":id,"ok":false,"state":"running"} for the one that
// runs (it cannot be cancelled and runs to its end), "queued" for one waiting behind it (cancelling it
// means it never runs); either's outcome is kept in the job list. Returns when `stop` is raised (after
// the running request, which nothing can stop, has ended) or once the reply to "app.quit" has been
// written.
void run_control_loop(ControlHost& host, RequestQueue& requests, const std::atomic<bool>& stop);

}  // namespace qv::app
