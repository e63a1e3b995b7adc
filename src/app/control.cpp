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
  // Refuse a bad path before spending the time to encode.
  if (auto valid = automation::validate_automation_path(*target); !valid) return error_reply(valid.error().display());
  auto saved = io::save_document(*slot->document, *target);
  if (!saved) return error_reply(saved.error().text());
  if (ServiceResult failed = host.automation->write_file(*target, saved->bytes)) return error_reply(*failed);
  return ok_reply({{"path", *target}, {"warnings", strings(saved->notes)}});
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

// The thread a request's engine work runs on, so that the control loop goes on reading the queue
// meanwhile. The loop hands it one request at a time and touches the engine only while it is idle.
class CommandLane {
 public:
  explicit CommandLane(RequestQueue& requests) : requests_(requests) {
    thread_ = std::thread([this] { run(); });
  }
  CommandLane(const CommandLane&) = delete;
  CommandLane& operator=(const CommandLane&) = delete;
  // Waits for the request that runs: it holds the engine.
  ~CommandLane() {
    {
      std::lock_guard lock(m_);
      quit_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  void start(std::function<ControlOutcome()> work) {
    // Busy before the lane can see the work, so that its end is never overwritten.
    busy_.store(true, std::memory_order_release);
    {
      std::lock_guard lock(m_);
      work_ = std::move(work);
    }
    cv_.notify_one();
  }
  bool busy() const { return busy_.load(std::memory_order_acquire); }
  // The outcome of the request that ended, once; nothing while one runs.
  std::optional<ControlOutcome> take() {
    if (busy()) return std::nullopt;
    std::lock_guard lock(m_);
    return std::exchange(done_, std::nullopt);
  }

 private:
  void run() {
    base::name_this_thread("quorvane-lane");
    for (;;) {
      std::function<ControlOutcome()> work;
      {
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return quit_ || work_; });
        if (!work_) return;
        work = std::exchange(work_, nullptr);
      }
      ControlOutcome outcome = work();
      work = nullptr;
      {
        std::lock_guard lock(m_);
        done_ = std::move(outcome);
      }
      busy_.store(false, std::memory_order_release);
      requests_.wake();
    }
  }

  RequestQueue& requests_;
  std::mutex m_;
  std::condition_variable cv_;
  std::function<ControlOutcome()> work_;
  std::optional<ControlOutcome> done_;
  std::atomic<bool> busy_{false};
  bool quit_ = false;
  std::thread thread_;
};

bool runs_on_the_engine(const std::string& method) {
  return method == "engine.execute" || method == "engine.commands" || method == "app.open" || method == "app.save";
}

// A request for the lane: the one that runs, or one waiting behind it.
struct LaneRequest {
  ReplySender reply;
  std::string method;
  json params;
  std::chrono::steady_clock::time_point deadline;
  std::string command;  // what the job list calls it
  std::string label;
  double received_ms = 0;
  // The job it became when its deadline passed before its answer; its client has had that answer.
  std::optional<uint64_t> job;
};

// What the job methods answer from while the lane holds the engine: the engine's job list as it stood
// when the lane took the engine (the running jobs' progress records are shared, so their progress is
// live), and what the loop changed since.
struct JobView {
  std::vector<engine::JobRecord> finished;
  struct Running {
    engine::JobRecord record;
    std::shared_ptr<engine::JobProgress> progress;
    double started_at = 0;
  };
  std::vector<Running> running;
};

class ControlLoop {
 public:
  ControlLoop(ControlHost& host, RequestQueue& requests) : host_(host), requests_(requests) {
    catalogue_ = host.engine->catalogue;
    try {
      lane_.emplace(requests);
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
  bool engine_free() const { return !lane_busy() && !running_; }

  void take_requests() {
    while (!host_.quit) {
      std::optional<ControlRequest> request = requests_.try_pop();
      if (!request) return;
      // A request that ended since the last look is answered before the next is judged.
      if (running_ && !lane_busy()) settle_lane();
      const auto deadline = request->received + host_.reply_deadline;
      const bool job_method = request->method == "jobs.list" || request->method == "jobs.cancel";
      if (job_method && !engine_free()) {
        request->reply.send(request->method == "jobs.list" ? list_jobs() : cancel_jobs(request->params));
      } else if (runs_on_the_engine(request->method) || request->method == "app.quit") {
        // In arrival order, behind whatever holds the engine.
        waiting_.push_back(lane_request(std::move(*request), deadline));
        start_waiting();
      } else {
        settle(host_, std::move(request->reply), run_guarded(host_, request->method, request->params), deadline);
      }
    }
  }

  // The engine is free again: the ended request's answer or record, what was cancelled meanwhile, the
  // background jobs, the idle work, then the next waiting request.
  void settle_lane() {
    // The cancels first: the job list keeps the order in which their records were shown meanwhile.
    apply_deferred_cancels();
    finish_lane_request();
    pump_control_jobs(host_);
    if (host_.idle) host_.idle();
    start_waiting();
  }

  LaneRequest lane_request(ControlRequest request, std::chrono::steady_clock::time_point deadline) {
    LaneRequest r{std::move(request.reply), std::move(request.method), std::move(request.params), deadline,
                  {}, {}, engine::now_ms(), std::nullopt};
    r.command = r.method;
    if (r.method == "engine.execute") {
      const json* c = param(r.params, "command");
      if (!c || !c->is_string()) c = param(r.params, "id");
      if (c && c->is_string()) r.command = c->get<std::string>();
    }
    const engine::CommandSpec* spec = nullptr;
    if (auto it = catalogue_->index.find(r.command); it != catalogue_->index.end())
      spec = &catalogue_->commands[it->second];
    r.label = spec ? spec->label : r.command;
    return r;
  }

  // Hands the oldest waiting request to the lane (the engine is free).
  void start_waiting() {
    while (engine_free() && !waiting_.empty() && !host_.quit) {
      LaneRequest r = std::move(waiting_.front());
      waiting_.pop_front();
      if (r.method == "app.quit" || !lane_) {
        ControlOutcome outcome = run_guarded(host_, r.method, r.params);
        if (r.job) record(r, outcome);
        else settle(host_, std::move(r.reply), std::move(outcome), r.deadline);
        continue;
      }
      take_view();
      running_ = std::move(r);
      lane_->start([this, method = running_->method, params = running_->params] {
        return run_guarded(host_, method, params);
      });
    }
  }

  void finish_lane_request() {
    if (!running_ || !lane_) return;
    std::optional<ControlOutcome> outcome = lane_->take();
    if (!outcome) return;
    LaneRequest r = std::move(*running_);
    running_.reset();
    if (r.job) record(r, *outcome);
    else settle(host_, std::move(r.reply), std::move(*outcome), r.deadline);
  }

  // The outcome of a request that became a job, kept in the engine's job records for the job list.
  void record(const LaneRequest& r, const ControlOutcome& outcome) {
    engine::Job job;
    job.id = *r.job;
    job.command = r.command;
    job.label = r.label;
    job.started_at = r.received_ms;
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

  void take_view() {
    const engine::JobTable& jobs = host_.engine->jobs;
    // Taken again only when the engine's jobs moved: a new id, a finished record, a job gone.
    const std::array<uint64_t, 4> key{jobs.next_job_id.last(), jobs.job_records.size(),
                                      jobs.job_records.empty() ? 0 : jobs.job_records.back().id,
                                      jobs.running_jobs.size()};
    if (view_key_ == key) return;
    view_key_ = key;
    view_.finished = jobs.job_records;
    view_.running.clear();
    for (const engine::Job& j : jobs.running_jobs) view_.running.push_back({engine::snapshot_job(j), j.progress, j.started_at});
  }

  json list_jobs() const {
    json jobs = json::array();
    for (const engine::JobRecord& r : view_.finished) jobs.push_back(engine::job_record_json(r));
    const double now = engine::now_ms();
    for (const JobView::Running& r : view_.running) {
      engine::JobRecord live = r.record;
      if (r.progress) {
        live.progress = r.progress->progress();
        live.message = r.progress->message();
      }
      live.elapsed_ms = now - r.started_at;
      jobs.push_back(engine::job_record_json(live));
    }
    const auto add = [&](const LaneRequest& r, const char* state) {
      if (!r.job) return;
      engine::JobRecord record;
      record.id = *r.job;
      record.command = r.command;
      record.label = r.label;
      record.state = state;
      record.elapsed_ms = now - r.received_ms;
      jobs.push_back(engine::job_record_json(record));
    };
    if (running_) add(*running_, "running");
    for (const LaneRequest& r : waiting_) add(r, "queued");
    return ok_reply({{"jobs", std::move(jobs)}});
  }

  // Cancelling while the lane holds the engine: a waiting request that became a job never runs; a
  // background job is told to stop now and leaves the engine's list once the lane lets go; the request
  // that runs has no way to be stopped and runs to its end.
  json cancel_jobs(const json& params) {
    const json* job = param(params, "job");
    if (job && (job->is_number_unsigned() || (job->is_number_integer() && job->get<int64_t>() >= 0))) {
      const uint64_t id = job->get<uint64_t>();
      if (running_ && running_->job == id)
        return error_reply("job " + std::to_string(id) + " cannot be cancelled: `" + running_->command +
                           "` runs to its end");
      return cancel_one(id) ? ok_reply({{"cancelled", 1}}) : error_reply("no running job " + std::to_string(id));
    }
    if (job && !job->is_null()) return error_reply("`job` must be a job id");
    std::vector<uint64_t> ids;
    for (const JobView::Running& r : view_.running) ids.push_back(r.record.id);
    for (const LaneRequest& r : waiting_)
      if (r.job) ids.push_back(*r.job);
    uint64_t cancelled = 0;
    for (uint64_t id : ids) cancelled += cancel_one(id) ? 1 : 0;
    return ok_reply({{"cancelled", cancelled}});
  }

  bool cancel_one(uint64_t id) {
    view_key_.reset();
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
      if (it->job != id) continue;
      engine::JobRecord record;
      record.id = id;
      record.command = it->command;
      record.label = it->label;
      record.state = "cancelled";
      record.elapsed_ms = engine::now_ms() - it->received_ms;
      view_.finished.push_back(record);
      cancelled_waiting_.push_back(std::move(*it));
      waiting_.erase(it);
      return true;
    }
    for (auto it = view_.running.begin(); it != view_.running.end(); ++it) {
      if (it->record.id != id) continue;
      if (it->progress) it->progress->cancel();
      engine::JobRecord record = it->record;
      record.state = "cancelled";
      view_.finished.push_back(record);
      view_.running.erase(it);
      cancel_later_.push_back(id);
      return true;
    }
    return false;
  }

  void apply_deferred_cancels() {
    for (uint64_t id : std::exchange(cancel_later_, {})) (void)engine::finish_job(*host_.engine, id);
    for (const LaneRequest& r : std::exchange(cancelled_waiting_, {}))
      record(r, ControlOutcome(json{{"error", "cancelled"}, {"ok", false}}));
  }

  // Every client hears within its deadline: a request that runs or waits past it is answered with the
  // job it has become, and goes on (or waits its turn) as that job.
  void answer_overdue() {
    answer_overdue_job_waits(host_);
    const auto now = std::chrono::steady_clock::now();
    const auto name = [&](LaneRequest& r, const char* state) {
      if (r.job || now < r.deadline) return;
      r.job = host_.engine->jobs.next_job_id.take();
      r.reply.send(job_deadline_reply(*r.job, state));
    };
    if (running_) name(*running_, "running");
    for (LaneRequest& r : waiting_) name(r, "queued");
  }

  std::chrono::milliseconds sleep_time() const {
    const engine::JobTable& jobs = host_.engine->jobs;
    // While jobs run, look at them often; otherwise sleep until a request, a wake-up or a deadline.
    const bool polling = !host_.job_waits.empty() ||
                         (!lane_busy() && (!jobs.running_jobs.empty() || jobs.pending_job));
    std::chrono::milliseconds sleep = polling ? std::chrono::milliseconds(2) : std::chrono::milliseconds(1000);
    const auto now = std::chrono::steady_clock::now();
    const auto until = [&](const LaneRequest& r) {
      if (r.job) return;
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(r.deadline - now);
      sleep = std::clamp(left, std::chrono::milliseconds(0), sleep);
    };
    if (running_) until(*running_);
    for (const LaneRequest& r : waiting_) until(r);
    return sleep;
  }

  // A stop signal: what waits is dropped, the background jobs are told to stop, and the request that
  // holds the engine, which nothing can stop, is waited for, saying so; its client still gets its answer
  // (or the record, when it became a job) and deadlines are kept meanwhile.
  void shut_down() {
    for (LaneRequest& r : waiting_)
      if (!r.job) r.reply.send(error_reply("the editor is stopping"));
    waiting_.clear();
    if (lane_busy()) {
      for (const JobView::Running& r : view_.running)
        if (r.progress) r.progress->cancel();
      if (host_.notice) host_.notice("stopping: waiting for `" + running_->command + "` to end; it cannot be cancelled");
      while (lane_busy()) {
        answer_overdue();
        requests_.wait(std::chrono::milliseconds(100));
      }
    }
    finish_lane_request();
  }

  ControlHost& host_;
  RequestQueue& requests_;
  std::shared_ptr<const engine::Catalogue> catalogue_;
  std::optional<CommandLane> lane_;
  std::optional<LaneRequest> running_;
  std::deque<LaneRequest> waiting_;
  std::vector<LaneRequest> cancelled_waiting_;
  std::vector<uint64_t> cancel_later_;
  JobView view_;
  std::optional<std::array<uint64_t, 4>> view_key_;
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
