// Background jobs: progress, the result channel, starting, polling, applying, cancelling, recording.
#include "engine/jobs.hpp"

#include <chrono>
#include <cmath>
#include <fmt/format.h>

#include "base/thread.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"

namespace qv::engine {

// ---------------------------------------------------------------- progress

std::string JobProgress::message() const {
  // Returns a copy made under the lock, because the worker may replace the string through
  // report_job_progress at the same moment.
  std::lock_guard lock(mutex_);
  return message_;
}

// The two arguments act independently. The fraction can only raise the stored progress, and a NaN
// or infinite one is ignored, while a non-empty message replaces the old one. After 0.6, a report
// of 0.4 with "Saving" leaves 0.6 but shows "Saving".
void report_job_progress(JobProgress& status, float fraction, std::string_view message) {
  if (std::isfinite(fraction)) {
    // Clamped and compared as numbers: −0 becomes +0 and can never outrank a later positive value.
    const float v = fraction > 0.0f ? std::min(fraction, 1.0f) : 0.0f;
    float old = status.progress_.load(std::memory_order_seq_cst);
    // A failed exchange reloads `old`, so the loop ends either when `v` is stored or when another
    // thread has already stored something at least as high.
    while (v > old && !status.progress_.compare_exchange_weak(old, v, std::memory_order_seq_cst)) {
    }
  }
  if (!message.empty()) {
    std::lock_guard lock(status.mutex_);
    if (status.message_ != message) status.message_.assign(message);
  }
}

// ---------------------------------------------------------------- channel

struct JobChannel {
  // The mutex guards the message slot and both flags. The slot holds one message at most, which is
  // enough because a job sends a single result.
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<JobMessage> message;
  bool sender_closed = false;
  bool receiver_gone = false;
};

// Both ends own the channel jointly, so either side may go away first and the other can still read
// its flags.
std::pair<JobSender, JobReceiver> make_job_channel() {
  auto c = std::make_shared<JobChannel>();
  return {JobSender(c), JobReceiver(c)};
}

// The channel held so far is closed before it is replaced; otherwise a receiver blocked on it
// would never wake.
JobSender& JobSender::operator=(JobSender&& o) noexcept {
  if (this != &o) {
    close();
    c_ = std::move(o.c_);
  }
  return *this;
}
JobSender::~JobSender() { close(); }

// Setting the flag under the mutex keeps a waiter in receive() from missing it between testing its
// condition and going to sleep. A message already in the slot stays readable after the close, and
// a second close does nothing.
void JobSender::close() {
  if (!c_) return;
  {
    std::lock_guard lock(c_->mutex);
    c_->sender_closed = true;
  }
  c_->ready.notify_all();
  c_.reset();
}

// False means the message was not delivered: this end is closed or moved from, the receiver is
// gone, or an earlier message is still unread.
bool JobSender::send(JobMessage message) {
  if (!c_) return false;
  {
    std::lock_guard lock(c_->mutex);
    if (c_->receiver_gone || c_->message) return false;
    c_->message.emplace(std::move(message));
  }
  c_->ready.notify_all();
  return true;
}

JobReceiver& JobReceiver::operator=(JobReceiver&& o) noexcept {
  if (this != &o) {
    release();
    c_ = std::move(o.c_);
  }
  return *this;
}
JobReceiver::~JobReceiver() { release(); }

void JobReceiver::release() {
  if (!c_) return;
  // Declared outside the locked block so that an unread result, which may be large, is destroyed
  // after the mutex is released.
  std::optional<JobMessage> dropped;
  {
    std::lock_guard lock(c_->mutex);
    c_->receiver_gone = true;
    dropped = std::move(c_->message);
    c_->message.reset();
  }
  c_.reset();
}

JobReceiver::Poll JobReceiver::try_receive(std::optional<JobMessage>& out) {
  if (!c_) return Poll::Closed;
  std::lock_guard lock(c_->mutex);
  // The message is tested before the closed flag because the worker closes its end right after
  // sending. A finished job therefore polls as Message first and as Closed only afterwards.
  if (c_->message) {
    out = std::move(c_->message);
    // Moving from an optional leaves it engaged, so without this reset the slot would still count
    // as full.
    c_->message.reset();
    return Poll::Message;
  }
  return c_->sender_closed ? Poll::Closed : Poll::Empty;
}

// Blocks until a message arrives or the sender closes. An empty result means the sender closed
// without leaving a message.
std::optional<JobMessage> JobReceiver::receive() {
  if (!c_) return std::nullopt;
  std::unique_lock lock(c_->mutex);
  c_->ready.wait(lock, [&] { return c_->message.has_value() || c_->sender_closed; });
  std::optional<JobMessage> out = std::move(c_->message);
  c_->message.reset();
  return out;
}

// ---------------------------------------------------------------- threads

WorkerThread& WorkerThread::operator=(WorkerThread&& o) noexcept {
  if (this != &o) {
    // Overwriting or destroying a joinable std::thread terminates the process, so the old thread
    // is detached and runs on alone.
    if (thread_.joinable()) thread_.detach();
    thread_ = std::move(o.thread_);
    exited_ = std::move(o.exited_);
  }
  return *this;
}

WorkerThread::~WorkerThread() {
  if (thread_.joinable()) thread_.detach();
}

JobTable::~JobTable() {
  // Only asks the workers to stop and does not wait for them. Each thread owns its share of the
  // progress and the channel, so it can outlive the table.
  if (pending_job && pending_job->progress) pending_job->progress->cancel();
  for (auto& job : running_jobs)
    if (job.progress) job.progress->cancel();
}

double now_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  if (ns < 0) return 0.0;
  // Whole seconds and the remainder are converted separately: 1,500,000,000 ns gives 1 + 0.5
  // seconds, hence 1500.0 ms. A clock set before the epoch yields 0.
  const double seconds = static_cast<double>(ns / 1000000000);
  const double nanos = static_cast<double>(ns % 1000000000);
  return (seconds + nanos / 1e9) * 1000.0;
}

namespace {

std::string label_of(const Job& job) { return job.label; }

}  // namespace

// Starts the worker at once but leaves the job in `pending_job`, which holds one job at a time.
// pump_jobs does not see it until it is in `running_jobs`.
CommandResult start_job(Engine& engine, JobStart start) {
  if (engine.jobs.pending_job)
    return command_error(
        CommandError::failed(fmt::format("`{}` started a second background job in one command", start.label)));
  auto progress = std::make_shared<JobProgress>();
  auto [sender, receiver] = make_job_channel();
  const uint64_t id = engine.jobs.next_job_id.take();

  Job job;
  // The id and the snapshot tie the result to the document as it is now; apply_job checks both.
  // With no active document the job stays untied and skips those checks.
  if (start.on_active_document) {
    if (const DocumentSlot* slot = active_slot(engine)) {
      job.document = slot->document->id;
      job.base_document = slot->document;
    }
  }
  // Shared by the thread and its WorkerThread, since either may outlast the other.
  auto exited = std::make_shared<std::atomic<bool>>(false);
  try {
    // `label` is copied because the job record below still needs it, while `work` and the sender
    // move into the thread.
    std::thread t([name = fmt::format("quorvane-job-{}", id), label = start.label, work = std::move(start.work),
                   progress, sender = std::move(sender), exited]() mutable {
      base::name_this_thread(name);
      std::optional<JobMessage> message;
      // An exception leaving a thread function would terminate the process, so it is turned into
      // an error message for the receiver.
      try {
        message.emplace(work(*progress));
      } catch (...) {
        message.emplace(base::unexpected(current_fault_error(label)));
      }
      sender.send(std::move(*message));
      message.reset();
      // The work and whatever it captured are destroyed here, on the worker, after the result is
      // sent and before `exited` is set. The flag therefore also says that this teardown is over.
      work = nullptr;
      { JobSender closing = std::move(sender); }
      progress.reset();
      exited->store(true, std::memory_order_release);
    });
    job.worker = WorkerThread(std::move(t), exited);
  } catch (const std::system_error& e) {
    return command_error(CommandError::failed(fmt::format("could not start a background job: {}", e.what())));
  }
  // The component target and coalesce key are saved now because apply_job puts them back while the
  // result is applied, by which time the engine may hold other values.
  job.component_target = engine.component_target;
  job.receiver = std::move(receiver);
  job.label = std::move(start.label);
  job.coalesce_key = engine.coalesce_key;
  job.params = std::move(start.params);
  job.progress = std::move(progress);
  job.id = id;
  job.started_at = now_ms();
  job.apply = std::move(start.apply);
  job.changes_document = true;
  engine.jobs.pending_job.emplace(std::move(job));
  return nlohmann::json{{"job", id}};
}

// Elapsed time is taken at the call, so a running job's value grows with each snapshot and a
// finished job's record keeps the value from when it ended.
JobRecord snapshot_job(const Job& job) {
  JobRecord r;
  r.document = job.document;
  r.command = job.command;
  r.label = job.label;
  r.id = job.id;
  r.progress = job.progress ? job.progress->progress() : 0.0f;
  r.message = job.progress ? job.progress->message() : std::string();
  r.elapsed_ms = now_ms() - job.started_at;
  r.state = "running";
  return r;
}

// `document` is null for an untied job, and `result` and `error` appear only when set.
nlohmann::json job_record_json(const JobRecord& r) {
  nlohmann::json j = nlohmann::json::object();
  j["id"] = r.id;
  j["command"] = r.command;
  j["label"] = r.label;
  j["document"] = r.document ? nlohmann::json(*r.document) : nlohmann::json(nullptr);
  j["state"] = r.state;
  j["progress"] = std::isfinite(r.progress) ? nlohmann::json(static_cast<double>(r.progress)) : nlohmann::json();
  j["message"] = r.message;
  j["elapsedMs"] = r.elapsed_ms;
  if (r.result) j["result"] = *r.result;
  if (r.error) j["error"] = *r.error;
  return j;
}

// pump_jobs, finish_job and wait_for_command_job look for jobs only in this list.
void queue_job(Engine& engine, Job job) { engine.jobs.running_jobs.push_back(std::move(job)); }

void record_finished_job(Engine& engine, const Job& job, JobOutcome outcome) {
  JobRecord r = snapshot_job(job);
  switch (outcome.state) {
    case JobOutcome::State::Done:
      r.state = "done";
      r.result = outcome.value;
      // Failed and cancelled jobs keep the last progress they reported.
      r.progress = 1.0f;
      break;
    case JobOutcome::State::Failed:
      r.state = "failed";
      r.error = outcome.error;
      break;
    case JobOutcome::State::Cancelled:
      r.state = "cancelled";
      break;
  }
  auto& records = engine.jobs.job_records;
  records.push_back(std::move(r));
  // The oldest records go first. wait_for_command_job can answer for a finished job only while its
  // record is still here.
  if (records.size() > kKeptJobRecords)
    records.erase(records.begin(), records.begin() + static_cast<ptrdiff_t>(records.size() - kKeptJobRecords));
  // The record copied what it needed from the outcome, so the notice can take it whole. Notices
  // pile up until the next pump_jobs.
  engine.jobs.job_notices.push_back(JobFinished{job.document, job.command, job.label, std::move(outcome), job.id});
}

namespace {

JobOutcome failed_outcome(std::string message) { return {JobOutcome::State::Failed, {}, std::move(message)}; }
JobOutcome cancelled_outcome() { return {JobOutcome::State::Cancelled, {}, {}}; }

// Work that stops with a Cancelled error ends as cancelled, without error text, rather than as
// failed.
JobOutcome outcome_of_error(const CommandError& e) {
  if (e.kind == CommandError::Kind::Cancelled) return cancelled_outcome();
  return failed_outcome(e.text());
}

JobOutcome apply_job(Engine& engine, Job& job, JobOutput output) {
  // Taken out of the job so that it can run only once.
  std::optional<JobApply> apply = std::move(job.apply);
  job.apply.reset();

  std::optional<size_t> job_slot;
  std::optional<size_t> previous_active = engine.active_document;
  if (job.document) {
    // Searched by id because slot indexes may have shifted while the job ran.
    for (size_t i = 0; i < engine.slots.size(); ++i)
      if (engine.slots[i].document->id == *job.document) {
        job_slot = i;
        break;
      }
    if (!job_slot) return failed_outcome(fmt::format("`{}`: the document was closed", job.label));
    // Compares snapshot identity, not content: an expired or different pointer means the slot has
    // moved on, and applying would overwrite the newer state.
    const auto base = job.base_document.lock();
    if (!base || base != engine.slots[*job_slot].document)
      return failed_outcome(
          fmt::format("`{}`: the document changed while it ran; the result was discarded", job.label));
    engine.active_document = job_slot;
  }

  engine.coalesce_key = job.coalesce_key;
  engine.component_target = job.component_target;
  // Every failure, thrown or returned, becomes a result here, so the resets and the restoring of
  // the active document below always run.
  CommandResult result = [&]() -> CommandResult {
    if (!apply || !*apply) return command_error(CommandError::failed("internal error: job applied twice"));
    try {
      return (*apply)(engine, std::move(output));
    } catch (...) {
      return command_error(current_fault_error(job.label));
    }
  }();
  engine.coalesce_key.reset();
  engine.component_target.reset();

  JobOutcome outcome;
  if (result.has_value()) {
    // The bookkeeping runs while the job's document is still the active one, so the fade record,
    // the mask-target check and the command log all describe the document the job changed.
    after_command(engine, job.command, job.params, job.changes_document);
    const nlohmann::json* v = std::get_if<nlohmann::json>(&*result);
    outcome = {JobOutcome::State::Done, v ? *v : nlohmann::json(), {}};
  } else {
    outcome = outcome_of_error(result.error());
  }

  // The earlier document becomes active again only if the apply step left the job's slot active.
  // With slot 2 active and a job on slot 0, the index goes 2, 0, 2; if applying switched to slot
  // 3, it stays 3. The size check covers slots that were removed meanwhile.
  if (job_slot && engine.active_document == job_slot) {
    if (previous_active && *previous_active < engine.slots.size()) engine.active_document = previous_active;
  }
  return outcome;
}

}  // namespace

void finish_job_result(Engine& engine, Job job, JobMessage message) {
  JobOutcome outcome;
  // A cancel request that arrives after the work succeeded still wins: the result is dropped and
  // the document is not touched.
  if (message.has_value() && job.progress && job.progress->cancelled()) {
    outcome = cancelled_outcome();
  } else if (!message.has_value()) {
    outcome = outcome_of_error(message.error());
  } else {
    outcome = apply_job(engine, job, std::move(*message));
  }
  job.apply.reset();
  record_finished_job(engine, job, std::move(outcome));
}

std::vector<JobFinished> pump_jobs(Engine& engine) {
  auto& running = engine.jobs.running_jobs;
  for (size_t i = 0; i < running.size();) {
    std::optional<JobMessage> message;
    const auto poll = running[i].receiver.try_receive(message);
    if (poll == JobReceiver::Poll::Empty) {
      ++i;
      continue;
    }
    // The job leaves the list before it is finished, because applying gets the whole engine and
    // may change the list. `i` stays put, since erasing moves the next job into its place.
    Job job = std::move(running[i]);
    running.erase(running.begin() + static_cast<ptrdiff_t>(i));
    if (poll == JobReceiver::Poll::Closed)
      message.emplace(base::unexpected(CommandError::failed(
          fmt::format("`{}` stopped unexpectedly; the document is unchanged", label_of(job)))));
    finish_job_result(engine, std::move(job), std::move(*message));
  }
  auto& retired = engine.jobs.retired_workers;
  // Cancelled workers are kept until their thread reports its exit.
  std::erase_if(retired, [](const WorkerThread& w) { return w.has_exited(); });
  // Hands over the notices and empties the list, so each is delivered once, including those from
  // finish_job and wait_for_command_job.
  return std::exchange(engine.jobs.job_notices, {});
}

// Cancels without waiting: the job is recorded as cancelled at once, and its receiver goes away on
// return, so a late result is refused by send(). False when no running job has this id.
bool finish_job(Engine& engine, uint64_t id) {
  auto& running = engine.jobs.running_jobs;
  auto it = std::find_if(running.begin(), running.end(), [&](const Job& j) { return j.id == id; });
  if (it == running.end()) return false;
  Job job = std::move(*it);
  running.erase(it);
  if (job.progress) job.progress->cancel();
  record_finished_job(engine, job, cancelled_outcome());
  engine.jobs.retired_workers.push_back(std::move(job.worker));
  return true;
}

void cancel_all_jobs(Engine& engine) {
  // Ids are collected first because finish_job erases from the list being walked.
  std::vector<uint64_t> ids;
  for (const auto& j : engine.jobs.running_jobs) ids.push_back(j.id);
  for (uint64_t id : ids) finish_job(engine, id);
}

std::vector<JobRecord> list_jobs(const Engine& engine) {
  // Finished jobs come first, oldest to newest, followed by the running ones.
  std::vector<JobRecord> out = engine.jobs.job_records;
  for (const auto& j : engine.jobs.running_jobs) out.push_back(snapshot_job(j));
  return out;
}

std::vector<JobRecord> running_job_snapshots(const Engine& engine) {
  std::vector<JobRecord> out;
  for (const auto& j : engine.jobs.running_jobs) out.push_back(snapshot_job(j));
  return out;
}

// Blocks the calling thread until the job's result arrives, then applies it here instead of in
// pump_jobs. A job that has already finished is answered from its record.
CommandResult wait_for_command_job(Engine& engine, uint64_t id) {
  auto& running = engine.jobs.running_jobs;
  auto it = std::find_if(running.begin(), running.end(), [&](const Job& j) { return j.id == id; });
  if (it != running.end()) {
    Job job = std::move(*it);
    running.erase(it);
    std::optional<JobMessage> message = job.receiver.receive();
    if (!message)
      message.emplace(
          base::unexpected(CommandError::failed(fmt::format("`{}` stopped unexpectedly", label_of(job)))));
    finish_job_result(engine, std::move(job), std::move(*message));
  }
  const auto& records = engine.jobs.job_records;
  // Searched from the newest record, where a job finished just above is normally found at once.
  for (auto r = records.rbegin(); r != records.rend(); ++r) {
    if (r->id != id) continue;
    const std::string_view state = r->state;
    if (state == "done") return r->result ? *r->result : nlohmann::json();
    if (state == "cancelled") return command_error(CommandError::cancelled());
    return command_error(CommandError::failed(r->error ? *r->error : std::string("the job failed")));
  }
  return command_error(CommandError::failed(fmt::format("no job {}", id)));
}

}  // namespace qv::engine
