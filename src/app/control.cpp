#include "app/control.hpp"
#include "app/control_lane.hpp"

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

  if (host.automation) {
    auto admitted = host.automation->admit_method(id, std::move(command_params));
    if (!admitted) return error_reply(admitted.error());
    command_params = std::move(*admitted);
  }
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
  // Only the window opens as a job, with its opening card to show it; here a file opens in its request.
  if (automation::param_bool(params, "background").value_or(false))
    return error_reply("`background` opens are the window's: without it the file opens in the request");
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
  // The file's bytes are the open's to use up: a layered file is never held twice, nor whole beside
  // the document.
  auto opened = io::open_document(name, std::move(file->second), {},
                                  edit::raw_open_settings(host.engine->preferences.raw_defaults));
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
  const auto compression = edit::tiff_compression_param(params);
  if (!compression) return error_reply(compression.error());
  auto saved = host.automation->save_document(*slot->document, *target, *compression, &edit::bundle_cache(*slot));
  if (!saved) return error_reply(saved.error());
  // As the window's save does: the slot remembers the file and its changes count as saved.
  slot->path = *target;
  slot->saved_revision = slot->revision;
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

class ControlLoop {
 public:
  ControlLoop(ControlHost& host, RequestQueue& requests)
      : host_(host), requests_(requests), desk_(host.engine->catalogue) {
    try {
      lane_.emplace(*host.engine, [this](Ticket& t) -> LaneOutcome { return on_lane(t); },
                    [&requests] { requests.wake(); });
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
  LaneOutcome on_lane(Ticket& t) {
    ControlOutcome out = run_guarded(host_, t.method, t.params);
    if (auto* job = std::get_if<AwaitJob>(&out)) return *job;
    if (auto* value = std::get_if<json>(&out)) return std::move(*value);
    return error_reply("internal error: the request failed");  // "app.quit" never reaches the lane
  }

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
        request->reply.send(request->method == "jobs.list" ? desk_.list_jobs(*lane_)
                                                           : desk_.cancel_jobs(*lane_, request->params));
      } else if (runs_on_the_engine(request->method) && lane_) {
        // In arrival order, behind whatever holds the engine: the running batch takes it when it can.
        TicketRef t = desk_.add(std::move(*request), deadline);
        if (!waiting_.empty() || !lane_->append(t)) waiting_.push_back(std::move(t));
      } else {
        settle(host_, std::move(request->reply), run_guarded(host_, request->method, request->params), deadline);
      }
    }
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
    desk_.forget_done();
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

  void answer_overdue() {
    answer_overdue_job_waits(host_);
    desk_.answer_overdue(host_.engine->jobs.next_job_id);
  }

  std::chrono::milliseconds sleep_time() {
    const engine::JobTable& jobs = host_.engine->jobs;
    // While jobs run, look at them often; otherwise sleep until a request, a wake-up or a deadline.
    const bool polling =
        !host_.job_waits.empty() || (!lane_busy() && (!jobs.running_jobs.empty() || jobs.pending_job));
    return desk_.time_to_deadline(polling ? std::chrono::milliseconds(2) : std::chrono::milliseconds(1000));
  }

  // A stop signal: what waits is dropped, the background jobs are told to stop, and the batch that
  // holds the engine ends with the request that runs, which nothing can stop: it is waited for, saying
  // so, and its client still gets its answer (or its record, when it became a job).
  void shut_down() {
    desk_.drop_waiting();
    waiting_.clear();
    if (!lane_busy()) return;
    const std::optional<std::string> running = desk_.running_command();
    lane_->with_view([](const JobView& view, std::vector<uint64_t>&) {
      for (const JobView::Running& r : view.running)
        if (r.progress) r.progress->cancel();
      return 0;
    });
    if (host_.notice && running) host_.notice("stopping: waiting for `" + *running + "` to end; it cannot be cancelled");
    while (lane_busy()) {
      answer_overdue();
      requests_.wait(std::chrono::milliseconds(100));
    }
  }

  ControlHost& host_;
  RequestQueue& requests_;
  LaneDesk desk_;
  std::optional<CommandLane> lane_;
  std::deque<TicketRef> waiting_;  // not yet handed to the lane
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
