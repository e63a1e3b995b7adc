#include "app/control.hpp"

#include "automation/requests.hpp"
#include "automation/security.hpp"
#include "base/text.hpp"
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

void pump_control_requests(ControlHost& host, RequestQueue& requests) {
  while (!host.quit) {
    std::optional<ControlRequest> request = requests.try_pop();
    if (!request) return;
    ControlOutcome outcome = execute_control_request(host, request->method, request->params);
    if (auto* reply = std::get_if<json>(&outcome)) {
      request->reply.send(std::move(*reply));
    } else if (auto* job = std::get_if<AwaitJob>(&outcome)) {
      host.job_waits.emplace_back(job->job, std::move(request->reply), request->received + host.reply_deadline);
    } else {
      // The reply is sent now; the shell leaves once the connection has written it.
      request->reply.send(ok_reply(nullptr));
      host.quit_reply = std::move(request->reply);
      host.quit = true;
    }
  }
}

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
  // The loop must not hold a client for longer than the deadline: the job goes on, and the answer says
  // which it is.
  const auto now = std::chrono::steady_clock::now();
  std::erase_if(host.job_waits, [&](JobWait& w) {
    if (now < w.deadline) return false;
    w.reply.send(json{{"error", "timeout"}, {"job", w.job}, {"ok", false}});
    return true;
  });
}

void run_control_loop(ControlHost& host, RequestQueue& requests, const std::atomic<bool>& stop) {
  while (!stop.load()) {
    pump_control_requests(host, requests);
    pump_control_jobs(host);
    if (host.idle) host.idle();
    if (host.quit) {
      host.quit_reply->wait_written(std::chrono::seconds(30));
      return;
    }
    // While jobs run, look at them often; otherwise sleep until a request or a wake-up comes.
    const engine::JobTable& jobs = host.engine->jobs;
    const bool busy = !jobs.running_jobs.empty() || jobs.pending_job || !host.job_waits.empty();
    requests.wait(busy ? std::chrono::milliseconds(2) : std::chrono::milliseconds(1000));
  }
}

}  // namespace qv::app
