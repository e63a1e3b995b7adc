// The pieces of the control port that the headless loop and the window share: a request that needs the
// engine as a ticket (which becomes a job at its reply deadline), the command thread that runs tickets
// while it holds the engine, and the desk that answers the job methods from the tickets and the lane's
// view of the job list while the engine is lent to that thread.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "app/control.hpp"
#include "engine/jobs.hpp"

namespace qv::engine {
struct Catalogue;
}

namespace qv::app {

// The answer to a request whose deadline came before its outcome: the job it is (or has become).
nlohmann::json job_deadline_reply(uint64_t job, const char* state);

// One request that needs the engine, shared by the side that takes requests (which may name it a job
// at its deadline, or cancel it while it waits) and the thread that runs it (which answers it, or
// keeps its outcome in the job list once it has become a job).
struct Ticket {
  enum class Phase : uint8_t { Waiting, Running, Done };
  ReplySender reply{nullptr};
  std::string method;
  nlohmann::json params;
  std::chrono::steady_clock::time_point deadline;
  std::string command;  // what the job list calls it
  std::string label;
  double received_ms = 0;

  std::mutex m;
  Phase phase = Phase::Waiting;
  // The job it became when its deadline passed before its answer; its client has had that answer.
  std::optional<uint64_t> job;
  bool cancelled = false;  // named a job while waiting, then cancelled: it never runs
};
using TicketRef = std::shared_ptr<Ticket>;

// The outcome of a request that became a job, kept in the engine's job records for the job list:
// `reply` is the answer its client would have had.
void record_ticket_outcome(engine::Engine& engine, const Ticket& t, const nlohmann::json& reply);

// What the job methods answer from while the command thread holds the engine: the engine's job list as
// the command thread last saw it (the running jobs' progress records are shared, so their progress is
// live).
struct JobView {
  std::vector<engine::JobRecord> finished;
  struct Running {
    engine::JobRecord record;
    std::shared_ptr<engine::JobProgress> progress;
    double started_at = 0;
  };
  std::vector<Running> running;
};

// A request whose answer its host gives later (after a frame has drawn, at a job's end): `settle` takes
// the reply end on the command thread while that thread still holds the engine; `record` is what the
// job list keeps when the request had become a job meanwhile.
struct DeferredAnswer {
  std::function<void(ReplySender)> settle;
  nlohmann::json record;
};
using LaneOutcome = std::variant<nlohmann::json, AwaitJob, DeferredAnswer>;
// Runs one ticket on the command thread, which holds the engine (and whatever the host lends with it).
using LaneRunner = std::function<LaneOutcome(Ticket&)>;

// The thread that owns the engine while requests run: its host hands it the waiting requests as a
// batch, and it runs them back to back in order, answering each itself, so that a busy port pays one
// thread hand-over per batch rather than two per request. The host touches the engine only while no
// batch runs; `wake` tells it a batch has ended.
class CommandLane {
 public:
  CommandLane(engine::Engine& engine, LaneRunner run, std::function<void()> wake);
  CommandLane(const CommandLane&) = delete;
  CommandLane& operator=(const CommandLane&) = delete;
  // Waits for the batch that runs: it holds the engine.
  ~CommandLane();

  // The lane must be idle.
  void start(std::vector<TicketRef> batch);
  // Adds a request behind those the running batch still has to run; false when the lane is idle or
  // about to be (the host starts it again once it has done its own work on the engine).
  bool append(const TicketRef& t);
  bool busy() const { return busy_.load(std::memory_order_acquire); }

  // What the last batch left to run, oldest first (the lane is idle).
  std::vector<TicketRef> take_left();
  // Requests that started a job their client waits for, for the host's job waits.
  std::vector<JobWait> take_job_waits();

  // The job list as the lane last saw it, and background jobs to stop; both under the lane's lock.
  template <typename F>
  auto with_view(F f) {
    std::lock_guard lock(m_);
    return f(view_, cancel_later_);
  }
  // Background jobs cancelled while the lane held the engine leave its list, as a cancel on a free
  // engine makes them leave it at once, and the view follows what the engine's jobs became. On the
  // lane, or on the host while the lane is idle.
  void apply_cancels();

 private:
  void run();
  void run_one(Ticket& t);
  void done(Ticket& t);
  void take_view();

  engine::Engine& engine_;
  LaneRunner runner_;
  std::function<void()> wake_;
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<TicketRef> queue_;
  std::vector<TicketRef> left_;  // what a batch that ran out of time did not run, in order
  bool slice_over_ = false;
  std::vector<JobWait> job_waits_;
  JobView view_;
  std::optional<std::array<uint64_t, 4>> view_key_;
  std::vector<uint64_t> cancel_later_;
  std::atomic<bool> busy_{false};
  std::atomic<bool> queued_{false};  // a batch was started since the lane last looked
  bool quit_ = false;
  std::thread thread_;
};

// The side that takes requests: the tickets not yet known to be done, and the job methods answered
// from them and the lane's view while the lane holds the engine. Used on the host's thread only.
class LaneDesk {
 public:
  explicit LaneDesk(std::shared_ptr<const engine::Catalogue> catalogue) : catalogue_(std::move(catalogue)) {}

  // A ticket for the request, named as the job list would name it, and kept until it is done.
  TicketRef add(ControlRequest request, std::chrono::steady_clock::time_point deadline);
  // Forgets the tickets that are done.
  void forget_done();
  const std::vector<TicketRef>& tickets() const { return tickets_; }

  nlohmann::json list_jobs(CommandLane& lane) const;
  // Cancelling while the engine is held: a waiting request that became a job never runs; a background
  // job is told to stop now and leaves the engine's list once the command thread lets go; the request
  // that runs has no way to be stopped and runs to its end.
  nlohmann::json cancel_jobs(CommandLane& lane, const nlohmann::json& params) const;

  // Every client hears within its deadline: a request that runs or waits past it is answered with the
  // job it has become, and goes on (or waits its turn) as that job.
  void answer_overdue(engine::JobIds& ids) const;
  // How long the host may sleep before the next ticket's deadline, at most `longest`.
  std::chrono::milliseconds time_to_deadline(std::chrono::milliseconds longest) const;
  // The command of the request that runs, if one does.
  std::optional<std::string> running_command() const;
  // The host stops: every waiting request is dropped (its client is told, unless it became a job,
  // whose record will say it was cancelled).
  void drop_waiting() const;

 private:
  bool cancel_one(CommandLane& lane, uint64_t id) const;

  std::shared_ptr<const engine::Catalogue> catalogue_;
  std::vector<TicketRef> tickets_;
};

}  // namespace qv::app
