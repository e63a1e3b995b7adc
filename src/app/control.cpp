#include "app/control.hpp"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "automation/requests.hpp"
#include "automation/security.hpp"
#include "base/text.hpp"
#include "base/thread.hpp"
#include "edit/documents/open.hpp"
#include "edit/files/helpers.hpp"
#include "edit/smart/object.hpp"
#include "engine/catalogue.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "engine/jobs.hpp"
#include "engine/script_events.hpp"
#include "io/open_save.hpp"

namespace qv::app {

namespace {

using nlohmann::json;

using automation::error_reply;
using automation::ok_reply;
using automation::param;

json result_reply(const engine::CommandResult& r) {
  if (!r) return error_reply(r.error().text());
  if (const engine::StartedJob* job = engine::started_job(r)) return ok_reply({{"job", job->id}});
  return ok_reply(engine::result_value(r));
}

ControlOutcome run_command(ControlHost& host, const json& params, bool wait) {
  std::string id;
  if (const json* c = param(params, "command"); c && c->is_string()) id = c->get<std::string>();
  else if (const json* i = param(params, "id"); i && i->is_string()) id = i->get<std::string>();
  else return error_reply("missing `command`");
  json command_params = json::object();
  if (const json* p = param(params, "params")) command_params = *p;

  if (host.automation)
    if (ServiceResult refused = host.automation->check_method(id, command_params)) return error_reply(*refused);
  // Steps of script events that the command sets off answer to the client's policy too.
  const engine::StepPolicy policy = [&host](std::string_view step, const json& step_params) -> ServiceResult {
    if (!host.automation) return std::nullopt;
    return host.automation->check_method(step, step_params);
  };
  const engine::StepPolicyScope judged(&policy);
  engine::CommandResult r = [&] {
    // Nobody is there to answer a dialog a client's command would raise.
    const automation::DialogsOff off(*host.engine);
    return engine::execute_command(*host.engine, id, std::move(command_params), true);
  }();
  if (const engine::StartedJob* job = engine::started_job(r); job && wait) return AwaitJob{job->id};
  return result_reply(r);
}

json cancel_jobs(engine::Engine& engine, const json& params) {
  const json* job = param(params, "job");
  if (job && (job->is_number_unsigned() || (job->is_number_integer() && job->get<int64_t>() >= 0))) {
    const uint64_t id = job->get<uint64_t>();
    if (!engine::finish_job(engine, id)) return error_reply("no running job " + std::to_string(id));
    return ok_reply({{"cancelled", 1}});
  }
  if (job && !job->is_null()) return error_reply("`job` must be a job id");
  uint64_t cancelled = 0;
  std::vector<uint64_t> ids;
  for (const engine::Job& j : engine.jobs.running_jobs) ids.push_back(j.id);
  for (uint64_t id : ids) cancelled += engine::finish_job(engine, id) ? 1 : 0;
  return ok_reply({{"cancelled", cancelled}});
}

std::string lower_extension(std::string_view name) {
  const size_t slash = name.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  const size_t dot = last.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return base::ascii_lower(last.substr(dot + 1));
}

json strings(const std::vector<std::string>& texts) {
  json out = json::array();
  for (const std::string& t : texts) out.push_back(t);
  return out;
}

json open_file(ControlHost& host, const json& params) {
  const json* path = param(params, "path");
  if (!path || !path->is_string()) return error_reply("missing `path`");
  if (!host.automation) return error_reply("automation read authority is not configured");
  const std::string& relative = path->get_ref<const std::string&>();
  auto file = host.automation->read_file(relative);
  if (!file) return error_reply(file.error());
  const std::string& name = file->first;
  if (auto ext = lower_extension(name); ext == "abr" || ext == "grd") {
    const std::string id = ext == "abr" ? "brush.presets.importAbr" : "gradient.presets.importGrd";
    // The import is a command of its own, so the client's policy has its say on it too.
    if (ServiceResult refused = host.automation->check_method(id, json::object())) return error_reply(*refused);
    auto imported = import_preset_library(*host.engine, name, file->second);
    if (!imported || !*imported) return error_reply(imported ? imported->error() : "not a preset file");
    return ok_reply({{"name", name}, {"path", relative}, {"imported", **imported}});
  }
  auto opened = io::open_document(name, file->second);
  if (!opened) return error_reply(opened.error().text());
  // The slot remembers the path as the client gave it, relative to the roots: a save without a path
  // can then only ever go back beneath the write root, never to a path in the working folder.
  // Nobody is there to answer a profile question: the colour policy decides alone.
  edit::adopt_opened_document(*host.engine, std::move(opened->document), relative);
  return ok_reply({{"name", name}, {"path", relative}, {"warnings", strings(opened->notes)}});
}

json save_file(ControlHost& host, const json& params) {
  engine::DocumentSlot* slot = engine::active_slot(*host.engine);
  if (!slot) return error_reply("no document");
  std::optional<std::string> target;
  if (const json* p = param(params, "path"); p && p->is_string()) target = p->get<std::string>();
  if (!target) {
    // Only the native and layered files are written back in place; those writers are not built yet.
    return error_reply("pass `path`: a save without one writes back only to the document's own PSD, PSB or .qvdoc file");
  }
  if (!host.automation) return error_reply("automation write authority is not configured");
  auto saved = host.automation->save_document(*slot->document, *target);
  if (!saved) return error_reply(saved.error());
  // As the window's save does: the slot remembers the file, and only a layered file (which holds the
  // whole document) counts the changes as saved, so autosave and a later close still see a flat export
  // as unsaved work.
  slot->path = *target;
  if (edit::is_layered_document_path(*target)) slot->saved_revision = slot->revision;
  return ok_reply({{"path", *target}, {"warnings", strings(*saved)}});
}

}  // namespace

std::optional<base::expected<json, std::string>> import_preset_library(engine::Engine& engine, std::string_view name,
                                                                       std::span<const uint8_t> bytes) {
  // By bytes, never by path: the file was read under the caller's authority and the engine reads nothing.
  std::optional<automation::PresetImportRequest> request = automation::preset_import_request(name, bytes, false);
  if (!request) return std::nullopt;
  engine::CommandResult r = [&] {
    const automation::DialogsOff off(engine);
    // Finished before the answer, as a document open is.
    return engine::execute_command_and_wait(engine, request->command, std::move(request->params));
  }();
  if (!r) return base::unexpected(r.error().text());
  return engine::result_value(r);
}

ControlOutcome execute_control_request(ControlHost& host, const std::string& method, const json& params) {
  const bool wait = automation::wait_param(params);
  engine::Engine& engine = *host.engine;
  // A client's commands read linked smart-object files only beneath the read root (nothing without one):
  // the paths come from documents and parameters the client controls.
  const automation::AutomationRoot* read_root = host.automation ? host.automation->workspace.read_root.get() : nullptr;
  const int root_fd = read_root ? read_root->dir.get() : -1;
  const edit::LinkedFileRootScope confined(read_root ? &root_fd : nullptr);
  if (method == "engine.execute") return run_command(host, params, wait);
  if (method == "engine.commands") return result_reply(engine::execute_command_and_wait(engine, "command.list", json::object()));
  if (method == "jobs.list") return result_reply(engine::execute_command_and_wait(engine, "jobs.list", json::object()));
  if (method == "jobs.cancel") return cancel_jobs(engine, params);
  if (method == "app.open") return open_file(host, params);
  if (method == "app.save") return save_file(host, params);
  if (method == "app.quit") return AwaitQuit{};
  return error_reply("unknown method `" + method + "`");
}

namespace {

// The answer to a request whose deadline came before its outcome: the job it is (or has become).
json job_deadline_reply(uint64_t job, const char* state) {
  return json{{"error", "timeout"}, {"job", job}, {"ok", false}, {"state", state}};
}

void answer_overdue_job_waits(ControlHost& host) {
  // The loop must not hold a client for longer than the deadline: the job goes on, and the answer says
  // which it is.
  const auto now = std::chrono::steady_clock::now();
  std::erase_if(host.job_waits, [&](JobWait& w) {
    if (now < w.deadline) return false;
    w.reply.send(job_deadline_reply(w.job, "running"));
    return true;
  });
}

// Answers or parks one request whose outcome is known, as it came from execute_control_request.
void settle(ControlHost& host, ReplySender reply, ControlOutcome outcome,
            std::chrono::steady_clock::time_point deadline) {
  if (auto* value = std::get_if<json>(&outcome)) {
    reply.send(std::move(*value));
  } else if (auto* job = std::get_if<AwaitJob>(&outcome)) {
    host.job_waits.emplace_back(job->job, std::move(reply), deadline);
  } else {
    // The reply is sent now; the shell leaves once the connection has written it.
    reply.send(ok_reply(nullptr));
    host.quit_reply = std::move(reply);
    host.quit = true;
  }
}

ControlOutcome run_guarded(ControlHost& host, const std::string& method, const json& params) {
  try {
    return execute_control_request(host, method, params);
  } catch (const std::bad_alloc&) {
    return error_reply("out of memory");
  } catch (...) {
    return error_reply("internal error: the request failed");
  }
}

bool runs_on_the_engine(const std::string& method) {
  return method == "engine.execute" || method == "engine.commands" || method == "app.open" || method == "app.save";
}

// One request that needs the engine, shared by the control loop (which may name it a job at its
// deadline, or cancel it while it waits) and the command thread (which runs it and answers it, or keeps
// its outcome in the job list once it has become a job).
struct Ticket {
  enum class Phase : uint8_t { Waiting, Running, Done };
  ReplySender reply{nullptr};
  std::string method;
  json params;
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

// The thread that owns the engine while requests run: the control loop hands it the waiting requests
// as a batch, and it runs them back to back in order, answering each itself, so that a busy port pays
// one thread hand-over per batch rather than two per request. The loop touches the engine only while
// no batch runs.
class CommandLane {
 public:
  CommandLane(ControlHost& host, RequestQueue& requests) : host_(host), requests_(requests) {
    thread_ = std::thread([this] { run(); });
  }
  CommandLane(const CommandLane&) = delete;
  CommandLane& operator=(const CommandLane&) = delete;
  // Waits for the batch that runs: it holds the engine.
  ~CommandLane() {
    {
      std::lock_guard lock(m_);
      quit_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

  // The lane must be idle.
  void start(std::vector<TicketRef> batch) {
    {
      std::lock_guard lock(m_);
      busy_.store(true, std::memory_order_release);
      slice_over_ = false;
      queue_.insert(queue_.end(), batch.begin(), batch.end());
    }
    queued_.store(true, std::memory_order_release);
    cv_.notify_one();
  }
  // Adds a request behind those the running batch still has to run; false when the lane is idle or
  // about to be (the loop starts it again once it has done its own work on the engine).
  bool append(const TicketRef& t) {
    std::lock_guard lock(m_);
    if (!busy_.load(std::memory_order_relaxed) || slice_over_) return false;
    queue_.push_back(t);
    return true;
  }
  bool busy() const { return busy_.load(std::memory_order_acquire); }

  // What the last batch left to run, oldest first (the lane is idle).
  std::vector<TicketRef> take_left() {
    std::lock_guard lock(m_);
    return std::exchange(left_, {});
  }
  // Requests that started a job their client waits for, for the loop's job waits.
  std::vector<JobWait> take_job_waits() {
    std::lock_guard lock(m_);
    return std::exchange(job_waits_, {});
  }

  // The job list as the lane last saw it, and background jobs to stop; both under the lane's lock.
  template <typename F>
  auto with_view(F f) {
    std::lock_guard lock(m_);
    return f(view_, cancel_later_);
  }
  // Background jobs cancelled while the lane held the engine leave its list, as a cancel on a free
  // engine makes them leave it at once, and the view follows what the engine's jobs became. On the
  // lane, or on the loop while the lane is idle.
  void apply_cancels() {
    std::lock_guard lock(m_);
    for (uint64_t id : std::exchange(cancel_later_, {})) (void)engine::finish_job(*host_.engine, id);
    take_view();
  }

 private:
  void run() {
    base::name_this_thread("quorvane-command");
    // A batch gives the engine back after this long even while requests keep coming, so that the loop
    // can apply finished background jobs and do its idle work in between.
    constexpr auto kSlice = std::chrono::milliseconds(2);
    for (;;) {
      // The next batch usually follows within microseconds: a short look at the flag before sleeping
      // saves the wake-up.
      spin_until([&] { return queued_.load(std::memory_order_acquire); });
      {
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return quit_ || !queue_.empty(); });
        if (queue_.empty()) return;
        queued_.store(false, std::memory_order_relaxed);
      }
      const auto until = std::chrono::steady_clock::now() + kSlice;
      for (;;) {
        TicketRef t;
        {
          std::lock_guard lock(m_);
          if (queue_.empty() || std::chrono::steady_clock::now() >= until) {
            // What is left goes back to the loop, which starts the lane again after its own turn.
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
      apply_cancels();
      busy_.store(false, std::memory_order_release);
      requests_.wake();
    }
  }

  void run_one(Ticket& t) {
    apply_cancels();
    bool skipped = false;
    {
      std::lock_guard lock(t.m);
      skipped = t.cancelled;
      if (!skipped) t.phase = Ticket::Phase::Running;
    }
    if (skipped) {
      // Cancelled as a job (its record says so), or dropped by a stop (its client was told).
      if (t.job) record(t, json{{"error", "cancelled"}, {"ok", false}});
      done(t);
      return;
    }
    ControlOutcome outcome = run_guarded(host_, t.method, t.params);
    std::optional<JobWait> wait;
    bool became_job = false;
    {
      std::lock_guard lock(t.m);
      became_job = t.job.has_value();
      if (!became_job) {
        t.phase = Ticket::Phase::Done;
        if (auto* value = std::get_if<json>(&outcome)) {
          t.reply.send(std::move(*value));
        } else if (auto* started = std::get_if<AwaitJob>(&outcome)) {
          wait.emplace(started->job, std::move(t.reply), t.deadline);
        }
      }
    }
    if (wait) {
      std::lock_guard lock(m_);
      job_waits_.push_back(std::move(*wait));
    }
    if (became_job) {
      record(t, outcome);
      done(t);
    }
    apply_cancels();
  }

  // A ticket leaves the loop's list only together with the view gaining its record, so that the job
  // list shows it, once, all along. The lane's lock comes before a ticket's, here and in the loop.
  void done(Ticket& t) {
    std::lock_guard lock(m_);
    take_view();
    std::lock_guard ticket(t.m);
    t.phase = Ticket::Phase::Done;
  }

  // The outcome of a request that became a job, kept in the engine's job records for the job list.
  void record(const Ticket& t, const ControlOutcome& outcome) {
    engine::Job job;
    job.id = *t.job;
    job.command = t.command;
    job.label = t.label;
    job.started_at = t.received_ms;
    engine::JobOutcome result;
    if (const json* reply = std::get_if<json>(&outcome)) {
      if (reply->value("ok", false)) {
        result.value = reply->contains("result") ? (*reply)["result"] : json();
      } else {
        result.error = reply->value("error", std::string("the request failed"));
        result.state = result.error == "cancelled" ? engine::JobOutcome::State::Cancelled
                                                   : engine::JobOutcome::State::Failed;
      }
    } else if (const auto* started = std::get_if<AwaitJob>(&outcome)) {
      // The command handed its work on to a background job of its own, which the job list follows.
      result.value = json{{"job", started->job}};
    }
    engine::record_finished_job(*host_.engine, job, std::move(result));
  }

  // Under m_. Taken again only when the engine's jobs moved: a new id, a finished record, a job gone.
  void take_view() {
    const engine::JobTable& jobs = host_.engine->jobs;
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

  ControlHost& host_;
  RequestQueue& requests_;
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

class ControlLoop {
 public:
  ControlLoop(ControlHost& host, RequestQueue& requests) : host_(host), requests_(requests) {
    catalogue_ = host.engine->catalogue;
    try {
      lane_.emplace(host, requests);
    } catch (const std::system_error& e) {
      // Without the lane requests run on this thread, each holding the queue until it ends.
      if (host.notice) host.notice(std::string("requests run without a command thread: ") + e.what());
    }
  }

  void run(const std::atomic<bool>& stop) {
    while (!stop.load()) {
      take_requests();
      if (!lane_busy()) settle_lane();
      answer_overdue();
      if (host_.quit) {
        host_.quit_reply->wait_written(std::chrono::seconds(30));
        return;
      }
      requests_.wait(sleep_time());
    }
    shut_down();
  }

 private:
  bool lane_busy() const { return lane_ && lane_->busy(); }
  // Nothing holds the engine or waits for it: this thread may use it.
  bool engine_free() const { return !lane_busy() && waiting_.empty(); }

  void take_requests() {
    // After "app.quit" nothing more is taken: the shell leaves once it is answered.
    while (!host_.quit && !quit_request_) {
      std::optional<ControlRequest> request = requests_.try_pop();
      if (!request) return;
      const auto deadline = request->received + host_.reply_deadline;
      const bool job_method = request->method == "jobs.list" || request->method == "jobs.cancel";
      if (request->method == "app.quit") {
        quit_request_ = std::move(request);
        if (!lane_busy()) settle_lane();
      } else if (job_method && !engine_free()) {
        request->reply.send(request->method == "jobs.list" ? list_jobs() : cancel_jobs(request->params));
      } else if (runs_on_the_engine(request->method) && lane_) {
        // In arrival order, behind whatever holds the engine: the running batch takes it when it can.
        TicketRef t = ticket(std::move(*request), deadline);
        tickets_.push_back(t);
        if (!waiting_.empty() || !lane_->append(t)) waiting_.push_back(std::move(t));
      } else {
        settle(host_, std::move(request->reply), run_guarded(host_, request->method, request->params), deadline);
      }
    }
  }

  TicketRef ticket(ControlRequest request, std::chrono::steady_clock::time_point deadline) {
    auto t = std::make_shared<Ticket>();
    t->reply = std::move(request.reply);
    t->method = std::move(request.method);
    t->params = std::move(request.params);
    t->deadline = deadline;
    t->received_ms = engine::now_ms();
    t->command = t->method;
    if (t->method == "engine.execute") {
      const json* c = param(t->params, "command");
      if (!c || !c->is_string()) c = param(t->params, "id");
      if (c && c->is_string()) t->command = c->get<std::string>();
    }
    const engine::CommandSpec* spec = nullptr;
    if (auto it = catalogue_->index.find(t->command); it != catalogue_->index.end())
      spec = &catalogue_->commands[it->second];
    t->label = spec ? spec->label : t->command;
    return t;
  }

  // The engine is free: the job waits the last batch left, the background jobs, the idle work, then
  // the next batch (or the quit that waited for the engine).
  void settle_lane() {
    if (lane_) {
      std::vector<TicketRef> left = lane_->take_left();
      waiting_.insert(waiting_.begin(), left.begin(), left.end());
      for (JobWait& w : lane_->take_job_waits()) host_.job_waits.push_back(std::move(w));
      lane_->apply_cancels();
    }
    std::erase_if(tickets_, [](const TicketRef& t) {
      std::lock_guard lock(t->m);
      return t->phase == Ticket::Phase::Done;
    });
    pump_control_jobs(host_);
    if (host_.idle) host_.idle();
    if (!waiting_.empty()) {
      lane_->start(std::vector<TicketRef>(waiting_.begin(), waiting_.end()));
      waiting_.clear();
    } else if (quit_request_) {
      ControlRequest quit = std::move(*quit_request_);
      quit_request_.reset();
      settle(host_, std::move(quit.reply), AwaitQuit{}, quit.received + host_.reply_deadline);
    }
  }

  json list_jobs() {
    json jobs = json::array();
    const double now = engine::now_ms();
    lane_->with_view([&](const JobView& view, std::vector<uint64_t>&) {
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
        record.state = t->cancelled ? "cancelled" : t->phase == Ticket::Phase::Running ? "running" : "queued";
        record.elapsed_ms = now - t->received_ms;
        jobs.push_back(engine::job_record_json(record));
      }
      return 0;
    });
    return ok_reply({{"jobs", std::move(jobs)}});
  }

  // Cancelling while the engine is held: a waiting request that became a job never runs; a background
  // job is told to stop now and leaves the engine's list once the command thread lets go; the request
  // that runs has no way to be stopped and runs to its end.
  json cancel_jobs(const json& params) {
    const json* job = param(params, "job");
    if (job && (job->is_number_unsigned() || (job->is_number_integer() && job->get<int64_t>() >= 0))) {
      const uint64_t id = job->get<uint64_t>();
      for (const TicketRef& t : tickets_) {
        std::lock_guard lock(t->m);
        if (t->job == id && t->phase == Ticket::Phase::Running)
          return error_reply("job " + std::to_string(id) + " cannot be cancelled: `" + t->command +
                             "` runs to its end");
      }
      return cancel_one(id) ? ok_reply({{"cancelled", 1}}) : error_reply("no running job " + std::to_string(id));
    }
    if (job && !job->is_null()) return error_reply("`job` must be a job id");
    std::vector<uint64_t> ids = lane_->with_view([](const JobView& view, std::vector<uint64_t>&) {
      std::vector<uint64_t> out;
      for (const JobView::Running& r : view.running) out.push_back(r.record.id);
      return out;
    });
    for (const TicketRef& t : tickets_) {
      std::lock_guard lock(t->m);
      if (t->job && t->phase == Ticket::Phase::Waiting && !t->cancelled) ids.push_back(*t->job);
    }
    uint64_t cancelled = 0;
    for (uint64_t id : ids) cancelled += cancel_one(id) ? 1 : 0;
    return ok_reply({{"cancelled", cancelled}});
  }

  bool cancel_one(uint64_t id) {
    for (const TicketRef& t : tickets_) {
      std::lock_guard lock(t->m);
      if (t->job != id || t->phase != Ticket::Phase::Waiting || t->cancelled) continue;
      t->cancelled = true;
      return true;
    }
    return lane_->with_view([&](JobView& view, std::vector<uint64_t>& cancel_later) {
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

  // Every client hears within its deadline: a request that runs or waits past it is answered with the
  // job it has become, and goes on (or waits its turn) as that job.
  void answer_overdue() {
    answer_overdue_job_waits(host_);
    const auto now = std::chrono::steady_clock::now();
    for (const TicketRef& t : tickets_) {
      if (now < t->deadline) continue;
      std::lock_guard lock(t->m);
      if (t->job || t->phase == Ticket::Phase::Done) continue;
      t->job = host_.engine->jobs.next_job_id.take();
      t->reply.send(job_deadline_reply(*t->job, t->phase == Ticket::Phase::Running ? "running" : "queued"));
    }
  }

  std::chrono::milliseconds sleep_time() {
    const engine::JobTable& jobs = host_.engine->jobs;
    // While jobs run, look at them often; otherwise sleep until a request, a wake-up or a deadline.
    const bool polling =
        !host_.job_waits.empty() || (!lane_busy() && (!jobs.running_jobs.empty() || jobs.pending_job));
    std::chrono::milliseconds sleep = polling ? std::chrono::milliseconds(2) : std::chrono::milliseconds(1000);
    const auto now = std::chrono::steady_clock::now();
    for (const TicketRef& t : tickets_) {
      {
        std::lock_guard lock(t->m);
        if (t->job || t->phase == Ticket::Phase::Done) continue;
      }
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(t->deadline - now);
      sleep = std::clamp(left, std::chrono::milliseconds(0), sleep);
    }
    return sleep;
  }

  // A stop signal: what waits is dropped, the background jobs are told to stop, and the batch that
  // holds the engine ends with the request that runs, which nothing can stop: it is waited for, saying
  // so, and its client still gets its answer (or its record, when it became a job).
  void shut_down() {
    for (const TicketRef& t : tickets_) {
      std::lock_guard lock(t->m);
      if (t->phase != Ticket::Phase::Waiting) continue;
      if (!t->job) t->reply.send(error_reply("the editor is stopping"));
      t->cancelled = true;
    }
    waiting_.clear();
    if (!lane_busy()) return;
    std::string running;
    for (const TicketRef& t : tickets_) {
      std::lock_guard lock(t->m);
      if (t->phase == Ticket::Phase::Running) running = t->command;
    }
    lane_->with_view([](const JobView& view, std::vector<uint64_t>&) {
      for (const JobView::Running& r : view.running)
        if (r.progress) r.progress->cancel();
      return 0;
    });
    if (host_.notice && !running.empty())
      host_.notice("stopping: waiting for `" + running + "` to end; it cannot be cancelled");
    while (lane_busy()) {
      answer_overdue();
      requests_.wait(std::chrono::milliseconds(100));
    }
  }

  ControlHost& host_;
  RequestQueue& requests_;
  std::shared_ptr<const engine::Catalogue> catalogue_;
  std::optional<CommandLane> lane_;
  std::deque<TicketRef> waiting_;  // not yet handed to the lane
  std::vector<TicketRef> tickets_;  // every request for the lane not yet known to be done
  std::optional<ControlRequest> quit_request_;
};

}  // namespace

void pump_control_jobs(ControlHost& host) {
  for (engine::JobFinished& done : engine::pump_jobs(*host.engine)) {
    json reply;
    std::optional<std::string> notice;
    switch (done.outcome.state) {
      case engine::JobOutcome::State::Done: reply = ok_reply(done.outcome.value); break;
      case engine::JobOutcome::State::Failed:
        reply = error_reply(done.outcome.error);
        notice = done.label + " failed: " + done.outcome.error;
        break;
      case engine::JobOutcome::State::Cancelled:
        reply = error_reply("cancelled");
        notice = "Cancelled " + done.label;
        break;
    }
    if (notice && host.notice) host.notice(*notice);
    for (auto it = host.job_waits.begin(); it != host.job_waits.end();) {
      if (it->job != done.id) {
        ++it;
        continue;
      }
      it->reply.send(reply);
      it = host.job_waits.erase(it);
    }
  }
  answer_overdue_job_waits(host);
}

void run_control_loop(ControlHost& host, RequestQueue& requests, const std::atomic<bool>& stop) {
  ControlLoop(host, requests).run(stop);
}

}  // namespace qv::app
