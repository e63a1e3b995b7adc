// Background jobs: the record a worker shares with the engine (status text, rising progress, cancel
// flag), the one-message result channel, the type-tagged output a worker hands back, and the engine's
// job table with its running jobs and the records of the newest finished ones.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <typeinfo>
#include <vector>

#include "engine/command_error.hpp"
#include "engine/history.hpp"

namespace qv::engine {

struct Engine;

// Shared by the worker and the engine's Job for as long as either holds it.
class JobProgress {
 public:
  // The fraction, 0..1; it never decreases.
  float progress() const { return progress_.load(std::memory_order_relaxed); }
  std::string message() const;
  bool cancelled() const { return cancelled_.load(std::memory_order_relaxed); }
  void cancel() { cancelled_.store(true, std::memory_order_relaxed); }
  // For work below the engine that looks at a plain flag (a plug-in run's guard).
  const std::atomic<bool>& cancel_flag() const { return cancelled_; }

  friend void report_job_progress(JobProgress& status, float fraction, std::string_view message);

 private:
  mutable std::mutex mutex_;
  std::string message_;
  std::atomic<float> progress_{0.0f};
  std::atomic<bool> cancelled_{false};
};

// A non-finite fraction is ignored; a finite one is clamped to 0..1 (−0 counts as 0) and kept only when
// larger than the stored one. A non-empty message replaces the stored one.
void report_job_progress(JobProgress& status, float fraction, std::string_view message);

// A worker's result moved into a box that remembers its type, so the apply step can check it.
class JobOutput {
 public:
  JobOutput() = default;
  template <typename T>
  static JobOutput make(T value) {
    JobOutput out;
    out.box_ = std::make_unique<Box<T>>(std::move(value));
    return out;
  }
  template <typename T>
  bool holds() const {
    return box_ && box_->type() == typeid(T);
  }
  // Moves the value out; the caller checked holds<T>().
  template <typename T>
  T take() {
    return std::move(static_cast<Box<T>&>(*box_).value);
  }
  bool empty() const { return !box_; }

 private:
  struct BoxBase {
    virtual ~BoxBase() = default;
    virtual const std::type_info& type() const = 0;
  };
  template <typename T>
  struct Box final : BoxBase {
    explicit Box(T v) : value(std::move(v)) {}
    const std::type_info& type() const override { return typeid(T); }
    T value;
  };
  std::unique_ptr<BoxBase> box_;
};

using JobMessage = base::expected<JobOutput, CommandError>;

// One message from the worker to the engine thread. The sender closes the channel when dropped; a send
// after the receiver is gone is dropped on the sending thread.
struct JobChannel;
class JobSender {
 public:
  explicit JobSender(std::shared_ptr<JobChannel> c) : c_(std::move(c)) {}
  JobSender(JobSender&&) noexcept = default;
  JobSender& operator=(JobSender&&) noexcept;
  ~JobSender();
  // False when the receiving end is gone (the message is destroyed here).
  bool send(JobMessage message);

 private:
  void close();
  std::shared_ptr<JobChannel> c_;
};

class JobReceiver {
 public:
  enum class Poll : uint8_t { Message, Empty, Closed };
  JobReceiver() = default;
  explicit JobReceiver(std::shared_ptr<JobChannel> c) : c_(std::move(c)) {}
  JobReceiver(JobReceiver&&) noexcept = default;
  JobReceiver& operator=(JobReceiver&&) noexcept;
  ~JobReceiver();
  // Never blocks.
  Poll try_receive(std::optional<JobMessage>& out);
  // Blocks until the message arrives or the sender closed without one (then nothing).
  std::optional<JobMessage> receive();

 private:
  void release();
  std::shared_ptr<JobChannel> c_;
};

std::pair<JobSender, JobReceiver> make_job_channel();

// A worker thread's handle. Workers are never joined: dropping the handle detaches the thread.
class WorkerThread {
 public:
  WorkerThread() = default;
  WorkerThread(std::thread t, std::shared_ptr<std::atomic<bool>> exited)
      : thread_(std::move(t)), exited_(std::move(exited)) {}
  WorkerThread(WorkerThread&&) noexcept = default;
  WorkerThread& operator=(WorkerThread&& o) noexcept;
  ~WorkerThread();
  bool has_exited() const { return !exited_ || exited_->load(std::memory_order_acquire); }

 private:
  std::thread thread_;
  std::shared_ptr<std::atomic<bool>> exited_;
};

// Applies a job's output to the engine on the engine thread; called at most once.
using JobApply = std::function<CommandResult(Engine&, JobOutput)>;

// The apply step of a job kind whose worker produces a T: checks the output's type first and answers
// "internal error: job result type mismatch" without touching the engine when it is not a T.
template <typename T, typename F>
JobApply typed_job_apply(F apply) {
  return [apply = std::move(apply)](Engine& engine, JobOutput output) mutable -> CommandResult {
    if (!output.holds<T>())
      return command_error(CommandError::failed("internal error: job result type mismatch"));
    return apply(engine, output.take<T>());
  };
}

struct Job {
  std::optional<uint64_t> document;  // absent for jobs that create documents
  std::optional<uint32_t> component_target;
  JobReceiver receiver;
  std::string command;
  std::string label;
  std::optional<std::string> coalesce_key;
  nlohmann::json params;
  std::shared_ptr<JobProgress> progress;
  uint64_t id = 0;
  std::weak_ptr<const doc::Document> base_document;
  double started_at = 0;  // ms since 1970
  std::optional<JobApply> apply;
  WorkerThread worker;
  bool changes_document = true;
};

struct JobRecord {
  std::optional<uint64_t> document;
  std::string command;
  std::string label;
  std::string message;
  std::optional<std::string> error;
  std::optional<nlohmann::json> result;
  const char* state = "running";  // "running", "done", "failed", "cancelled"
  uint64_t id = 0;
  double elapsed_ms = 0;
  float progress = 0;
};
nlohmann::json job_record_json(const JobRecord& record);

struct JobOutcome {
  enum class State : uint8_t { Done, Failed, Cancelled };
  State state = State::Done;
  nlohmann::json value;  // Done
  std::string error;     // Failed
};

struct JobFinished {
  std::optional<uint64_t> document;
  std::string command;
  std::string label;
  JobOutcome outcome;
  uint64_t id = 0;
};

inline constexpr size_t kKeptJobRecords = 16;

// The last job id given out. Ids are taken on the engine's thread and also by the control loop, which
// names a request that outlives its reply deadline as a job while that request still holds the engine
// on another thread.
class JobIds {
 public:
  JobIds() = default;
  JobIds(JobIds&& o) noexcept : last_(o.last_.load()) {}
  JobIds& operator=(JobIds&& o) noexcept {
    last_.store(o.last_.load());
    return *this;
  }
  uint64_t take() { return last_.fetch_add(1) + 1; }
  uint64_t last() const { return last_.load(); }

 private:
  std::atomic<uint64_t> last_{0};
};

// The engine's jobs. Dropping the table first asks the pending and every running job to stop.
struct JobTable {
  std::optional<Job> pending_job;
  std::vector<Job> running_jobs;
  std::vector<JobRecord> job_records;  // the newest 16, oldest first
  std::vector<JobFinished> job_notices;
  std::vector<WorkerThread> retired_workers;
  JobIds next_job_id;

  JobTable() = default;
  JobTable(JobTable&&) noexcept = default;
  JobTable& operator=(JobTable&&) noexcept = default;
  ~JobTable();
};

// Milliseconds since 1970 by the wall clock (0 before 1970).
double now_ms();

// What a job-capable handler hands to start_job.
struct JobStart {
  std::string label;
  // Jobs on the active document bind to it (its id and the very snapshot); jobs that create documents
  // do not.
  bool on_active_document = true;
  // Runs on the worker thread with the shared progress record; gets only copies and snapshots.
  std::function<JobMessage(JobProgress&)> work;
  JobApply apply;
  nlohmann::json params;
};

// Starts the worker thread ("quorvane-job-{id}") and leaves the job pending on the engine; the result
// is {"job": id}, which the dispatcher turns into a started job. Fails when the command already
// started one or the thread cannot be created (the id is used up either way).
CommandResult start_job(Engine& engine, JobStart start);

JobRecord snapshot_job(const Job& job);
void queue_job(Engine& engine, Job job);
std::vector<JobFinished> pump_jobs(Engine& engine);
void finish_job_result(Engine& engine, Job job, JobMessage message);
void record_finished_job(Engine& engine, const Job& job, JobOutcome outcome);
bool finish_job(Engine& engine, uint64_t id);
void cancel_all_jobs(Engine& engine);
// Finished records (oldest first), then snapshots of the running jobs in list order.
std::vector<JobRecord> list_jobs(const Engine& engine);
std::vector<JobRecord> running_job_snapshots(const Engine& engine);
CommandResult wait_for_command_job(Engine& engine, uint64_t id);

}  // namespace qv::engine
