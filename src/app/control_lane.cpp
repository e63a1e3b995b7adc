/*
 * Runs engine requests one after another on a command thread and answers job questions from a
 * copied view while that thread holds the engine. LaneDesk::add makes a ticket, start or append
 * queues it, and run_one sends its outcome to the client, or to the engine's job records if
 * answer_overdue has made it a job meanwhile. When a batch ends, the host collects the unrun
 * tickets and job waits and may start the next. Where both locks are needed, the lane's m_ is
 * taken before a ticket's.
 */
#include "app/control_lane.hpp"

#include <algorithm>

#include "automation/requests.hpp"
#include "base/thread.hpp"
#include "engine/catalogue.hpp"
#include "engine/engine.hpp"

namespace qv::app {

using nlohmann::json;
using automation::error_reply;
using automation::ok_reply;
using automation::param;

json job_deadline_reply(uint64_t job, const char* state) {
  return json{{"error", "timeout"}, {"job", job}, {"ok", false}, {"state", state}};
}

// The ticket must already have its job id, and `reply` must be a JSON object. A reply without "ok"
// counts as failed, and only the exact error text "cancelled" gives the cancelled state.
void record_ticket_outcome(engine::Engine& engine, const Ticket& t, const json& reply) {
  engine::Job job;
  job.id = *t.job;
  job.command = t.command;
  job.label = t.label;
  job.started_at = t.received_ms;
  engine::JobOutcome result;
  if (reply.value("ok", false)) {
    result.value = reply.contains("result") ? reply["result"] : json();
  } else {
    result.error = reply.value("error", std::string("the request failed"));
    result.state =
        result.error == "cancelled" ? engine::JobOutcome::State::Cancelled : engine::JobOutcome::State::Failed;
  }
  engine::record_finished_job(engine, job, std::move(result));
}

// ---------------------------------------------------------------- the command thread

CommandLane::CommandLane(engine::Engine& engine, LaneRunner run, std::function<void()> wake)
    : engine_(engine), runner_(std::move(run)), wake_(std::move(wake)) {
  // Started in the constructor's body, once every member the thread uses has been initialised.
  thread_ = std::thread([this] { this->run(); });
}

// Quitting takes effect only when the queue is empty, so the current batch first runs out or
// reaches its time limit. Tickets it moved to left_ are not run.
CommandLane::~CommandLane() {
  {
    std::lock_guard lock(m_);
    quit_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

// The batch must hold at least one ticket: the thread sleeps until the queue has something, so an
// empty batch would leave busy_ set.
void CommandLane::start(std::vector<TicketRef> batch) {
  {
    std::lock_guard lock(m_);
    busy_.store(true, std::memory_order_release);
    slice_over_ = false;
    queue_.insert(queue_.end(), batch.begin(), batch.end());
  }
  queued_.store(true, std::memory_order_release);
  cv_.notify_one();
}

bool CommandLane::append(const TicketRef& t) {
  std::lock_guard lock(m_);
  // Once slice_over_ is set the batch takes no more tickets. One queued now would start the thread
  // again with busy_ false, while the host may be using the engine.
  if (!busy_.load(std::memory_order_relaxed) || slice_over_) return false;
  queue_.push_back(t);
  return true;
}

std::vector<TicketRef> CommandLane::take_left() {
  std::lock_guard lock(m_);
  return std::exchange(left_, {});
}

std::vector<JobWait> CommandLane::take_job_waits() {
  std::lock_guard lock(m_);
  return std::exchange(job_waits_, {});
}

// Touches the engine's jobs, so only the side that holds the engine may call it. The cancels go
// first, so that the view is compared with the job list they leave behind.
void CommandLane::apply_cancels() {
  std::lock_guard lock(m_);
  for (uint64_t id : std::exchange(cancel_later_, {})) (void)engine::finish_job(engine_, id);
  take_view();
}

void CommandLane::run() {
  base::name_this_thread("quorvane-command");
  // A batch gives the engine back after this long even while requests keep coming, so that the host
  // can apply finished background jobs and do its idle work in between.
  constexpr auto kSlice = std::chrono::milliseconds(2);
  for (;;) {
    // The next batch usually follows within microseconds: a short look at the flag before sleeping
    // saves the wake-up.
    spin_until([&] { return queued_.load(std::memory_order_acquire); });
    {
      std::unique_lock lock(m_);
      cv_.wait(lock, [&] { return quit_ || !queue_.empty(); });
      // The wait ends with an empty queue only when quit_ is set.
      if (queue_.empty()) return;
      queued_.store(false, std::memory_order_relaxed);
    }
    const auto until = std::chrono::steady_clock::now() + kSlice;
    for (;;) {
      TicketRef t;
      {
        std::lock_guard lock(m_);
        // The time is checked between tickets, so a running one is never cut short. With five
        // tickets of 0.9 ms each, three start at 0, 0.9 and 1.8 ms; at 2.7 ms the limit of 2 ms
        // has passed and two go to left_.
        if (queue_.empty() || std::chrono::steady_clock::now() >= until) {
          // What is left goes back to the host, which starts the lane again after its own turn.
          slice_over_ = true;
          left_ = std::vector<TicketRef>(queue_.begin(), queue_.end());
          queue_.clear();
          break;
        }
        t = std::move(queue_.front());
        queue_.pop_front();
      }
      run_one(*t);
    }
    // This order matters: the last engine work comes before busy_ is cleared, since the host may
    // use the engine from then on, and the wake-up comes after it, so that the host finds the lane
    // idle.
    apply_cancels();
    busy_.store(false, std::memory_order_release);
    if (wake_) wake_();
  }
}

void CommandLane::run_one(Ticket& t) {
  apply_cancels();
  bool skipped = false;
  {
    // The check and the move to Running share one lock, so a cancel lands either before the ticket
    // starts, and it is skipped, or too late to be accepted.
    std::lock_guard lock(t.m);
    skipped = t.cancelled;
    if (!skipped) t.phase = Ticket::Phase::Running;
  }
  if (skipped) {
    // Cancelled as a job (its record says so), or dropped by a stop (its client was told).
    if (t.job) record_ticket_outcome(engine_, t, json{{"error", "cancelled"}, {"ok", false}});
    done(t);
    return;
  }
  // An exception that left the thread's function would end the process, so each becomes an error
  // reply and the lane goes on with the next ticket.
  LaneOutcome outcome = [&]() -> LaneOutcome {
    try {
      return runner_(t);
    } catch (const std::bad_alloc&) {
      return error_reply("out of memory");
    } catch (...) {
      return error_reply("internal error: the request failed");
    }
  }();
  std::optional<JobWait> wait;
  std::optional<ReplySender> deferred;
  bool became_job = false;
  // A reply can name a job the command just started ({"job": id}); the job methods answered while the
  // lane is busy read the view, so the view takes the job before the reply goes, and a cancel the
  // client sends on reading it finds the job.
  {
    std::lock_guard lock(m_);
    take_view();
  }
  {
    // answer_overdue names the job under this same lock, and skips tickets that are Done. So
    // either the deadline reply goes out or the outcome is delivered from here, never both.
    std::lock_guard lock(t.m);
    became_job = t.job.has_value();
    if (!became_job) {
      t.phase = Ticket::Phase::Done;
      if (auto* value = std::get_if<json>(&outcome)) {
        t.reply.send(std::move(*value));
      } else if (auto* started = std::get_if<AwaitJob>(&outcome)) {
        wait.emplace(started->job, std::move(t.reply), t.deadline);
      } else {
        deferred.emplace(std::move(t.reply));
      }
    }
  }
  // Stored only after the ticket's lock is released, because m_ must not be taken while holding
  // it.
  if (wait) {
    std::lock_guard lock(m_);
    job_waits_.push_back(std::move(*wait));
  }
  if (deferred) std::get<DeferredAnswer>(outcome).settle(std::move(*deferred));
  // The client has already been told the job's id, so the outcome goes to the job records instead
  // of the reply.
  if (became_job) {
    json reply;
    if (const json* value = std::get_if<json>(&outcome)) reply = *value;
    // The command handed its work on to a background job of its own, which the job list follows.
    else if (const auto* started = std::get_if<AwaitJob>(&outcome)) reply = ok_reply({{"job", started->job}});
    else reply = std::get<DeferredAnswer>(outcome).record;
    record_ticket_outcome(engine_, t, reply);
    done(t);
  }
  apply_cancels();
}

// A ticket leaves the host's list only together with the view gaining its record, so that the job list
// shows it, once, all along. The lane's lock comes before a ticket's, here and on the host.
void CommandLane::done(Ticket& t) {
  std::lock_guard lock(m_);
  take_view();
  std::lock_guard ticket(t.m);
  t.phase = Ticket::Phase::Done;
}

// Under m_. Taken again only when the engine's jobs moved: a new id, a finished record, a job gone.
void CommandLane::take_view() {
  const engine::JobTable& jobs = engine_.jobs;
  // The counts alone would miss a new record that takes an old one's place; the last record's id
  // shows it. Progress is not part of the key, as list_jobs reads it through the shared pointer.
  const std::array<uint64_t, 4> key{jobs.next_job_id.last(), jobs.job_records.size(),
                                    jobs.job_records.empty() ? 0 : jobs.job_records.back().id,
                                    jobs.running_jobs.size()};
  if (view_key_ == key) return;
  view_key_ = key;
  view_.finished = jobs.job_records;
  view_.running.clear();
  for (const engine::Job& j : jobs.running_jobs)
    view_.running.push_back({engine::snapshot_job(j), j.progress, j.started_at});
}

// ---------------------------------------------------------------- the desk

TicketRef LaneDesk::add(ControlRequest request, std::chrono::steady_clock::time_point deadline) {
  auto t = std::make_shared<Ticket>();
  t->reply = std::move(request.reply);
  t->method = std::move(request.method);
  t->params = std::move(request.params);
  t->deadline = deadline;
  t->received_ms = engine::now_ms();
  t->command = t->method;
  // These two methods only carry another command, so the job list shows the command they name: a
  // string "command" first, else a string "id", else the method itself.
  if (t->method == "engine.execute" || t->method == "ui.menu.invoke") {
    const json* c = param(t->params, "command");
    if (!c || !c->is_string()) c = param(t->params, "id");
    if (c && c->is_string()) t->command = c->get<std::string>();
  }
  const engine::CommandSpec* spec = catalogue_ ? engine::find_command_spec(*catalogue_, t->command) : nullptr;
  t->label = spec ? spec->label : t->command;
  tickets_.push_back(t);
  return t;
}

void LaneDesk::forget_done() {
  std::erase_if(tickets_, [](const TicketRef& t) {
    // The command thread writes the phase under this lock. It keeps its own reference while it
    // runs a ticket, so erasing ours cannot destroy the mutex it is using.
    std::lock_guard lock(t->m);
    return t->phase == Ticket::Phase::Done;
  });
}

json LaneDesk::list_jobs(CommandLane& lane) const {
  json jobs = json::array();
  const double now = engine::now_ms();
  // The tickets are read under the lane's lock too, so none can turn Done between the two halves
  // of the list and be missed or shown twice.
  lane.with_view([&](const JobView& view, std::vector<uint64_t>&) {
    for (const engine::JobRecord& r : view.finished) jobs.push_back(engine::job_record_json(r));
    for (const JobView::Running& r : view.running) {
      engine::JobRecord live = r.record;
      if (r.progress) {
        live.progress = r.progress->progress();
        live.message = r.progress->message();
      }
      live.elapsed_ms = now - r.started_at;
      jobs.push_back(engine::job_record_json(live));
    }
    for (const TicketRef& t : tickets_) {
      std::lock_guard lock(t->m);
      if (!t->job || t->phase == Ticket::Phase::Done) continue;
      engine::JobRecord record;
      record.id = *t->job;
      record.command = t->command;
      record.label = t->label;
      // A cancelled ticket stays Waiting until the lane reaches and skips it, so the flag is
      // looked at before the phase.
      record.state = t->cancelled ? "cancelled" : t->phase == Ticket::Phase::Running ? "running" : "queued";
      record.elapsed_ms = now - t->received_ms;
      jobs.push_back(engine::job_record_json(record));
    }
    return 0;
  });
  return ok_reply({{"jobs", std::move(jobs)}});
}

json LaneDesk::cancel_jobs(CommandLane& lane, const json& params) const {
  const json* job = param(params, "job");
  // A missing or null `job` means cancel all, further down. Values such as -1 or "3" are refused
  // as no job id.
  if (job && (job->is_number_unsigned() || (job->is_number_integer() && job->get<int64_t>() >= 0))) {
    const uint64_t id = job->get<uint64_t>();
    for (const TicketRef& t : tickets_) {
      std::lock_guard lock(t->m);
      if (t->job == id && t->phase == Ticket::Phase::Running)
        return error_reply("job " + std::to_string(id) + " cannot be cancelled: `" + t->command + "` runs to its end");
    }
    return cancel_one(lane, id) ? ok_reply({{"cancelled", 1}}) : error_reply("no running job " + std::to_string(id));
  }
  if (job && !job->is_null()) return error_reply("`job` must be a job id");
  // The ids are gathered first because cancel_one takes the lane's lock itself and erases from the
  // running list.
  std::vector<uint64_t> ids = lane.with_view([](const JobView& view, std::vector<uint64_t>&) {
    std::vector<uint64_t> out;
    for (const JobView::Running& r : view.running) out.push_back(r.record.id);
    return out;
  });
  for (const TicketRef& t : tickets_) {
    std::lock_guard lock(t->m);
    if (t->job && t->phase == Ticket::Phase::Waiting && !t->cancelled) ids.push_back(*t->job);
  }
  uint64_t cancelled = 0;
  // Only cancels that took hold are counted: a job that has left the list since the ids were
  // gathered adds nothing.
  for (uint64_t id : ids) cancelled += cancel_one(lane, id) ? 1 : 0;
  return ok_reply({{"cancelled", cancelled}});
}

bool LaneDesk::cancel_one(CommandLane& lane, uint64_t id) const {
  for (const TicketRef& t : tickets_) {
    std::lock_guard lock(t->m);
    if (t->job != id || t->phase != Ticket::Phase::Waiting || t->cancelled) continue;
    t->cancelled = true;
    return true;
  }
  // Not a waiting ticket, so a background job: it is told to stop and shown as cancelled at once,
  // while its id waits in cancel_later for apply_cancels to remove it from the engine.
  return lane.with_view([&](JobView& view, std::vector<uint64_t>& cancel_later) {
    for (auto it = view.running.begin(); it != view.running.end(); ++it) {
      if (it->record.id != id) continue;
      if (it->progress) it->progress->cancel();
      engine::JobRecord record = it->record;
      record.state = "cancelled";
      view.finished.push_back(record);
      view.running.erase(it);
      cancel_later.push_back(id);
      return true;
    }
    return false;
  });
}

void LaneDesk::answer_overdue(engine::JobIds& ids) const {
  const auto now = std::chrono::steady_clock::now();
  for (const TicketRef& t : tickets_) {
    if (now < t->deadline) continue;
    std::lock_guard lock(t->m);
    // A ticket that already has a job has had its deadline reply, so repeated calls answer it
    // once.
    if (t->job || t->phase == Ticket::Phase::Done) continue;
    t->job = ids.take();
    t->reply.send(job_deadline_reply(*t->job, t->phase == Ticket::Phase::Running ? "running" : "queued"));
  }
}

std::chrono::milliseconds LaneDesk::time_to_deadline(std::chrono::milliseconds longest) const {
  std::chrono::milliseconds sleep = longest;
  const auto now = std::chrono::steady_clock::now();
  for (const TicketRef& t : tickets_) {
    {
      std::lock_guard lock(t->m);
      if (t->job || t->phase == Ticket::Phase::Done) continue;
    }
    // Rounded up so that the host does not wake just before the deadline: 1.2 ms left gives 2 ms.
    // The clamp keeps the shortest wait so far, and 0 for a deadline already past; `longest` must
    // not be negative.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(t->deadline - now);
    sleep = std::clamp(left, std::chrono::milliseconds(0), sleep);
  }
  return sleep;
}

std::optional<std::string> LaneDesk::running_command() const {
  for (const TicketRef& t : tickets_) {
    std::lock_guard lock(t->m);
    if (t->phase == Ticket::Phase::Running) return t->command;
  }
  return std::nullopt;
}

void LaneDesk::drop_waiting() const {
  for (const TicketRef& t : tickets_) {
    std::lock_guard lock(t->m);
    if (t->phase != Ticket::Phase::Waiting) continue;
    if (!t->job) t->reply.send(error_reply("the editor is stopping"));
    // The phase stays Waiting, and the lane skips the ticket if it still reaches it. A ticket that
    // is already running is left to finish.
    t->cancelled = true;
  }
}

}  // namespace qv::app
