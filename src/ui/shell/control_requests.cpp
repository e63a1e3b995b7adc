#include "ui/shell/control_requests.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "base/text.hpp"
#include "edit/files/helpers.hpp"
#include "edit/smart/object.hpp"
#include "engine/catalogue.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "engine/jobs.hpp"
#include "ui/dialogs/command/command_dialog.hpp"
#include "ui/dialogs/raw_develop/raw_develop.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/shell/client_reach.hpp"
#include "ui/shell/file_open.hpp"
#include "ui/shell/router.hpp"

namespace qv::ui {

using nlohmann::json;

namespace {

// The Print rows called without parameters over a document open the Print dialog and print nothing,
// where dialogs are on as the request's run leaves them: what the dialog runs is judged when it is
// confirmed (ui.dialog.confirm), as for any dialog.
bool opens_print_dialog(AppState& state, std::string_view id, const json& params) {
  if ((id != "file.print" && id != "file.printOneCopy") || !params.is_object() || !params.empty() ||
      engine::active_slot(state.engine) == nullptr)
    return false;
  const DialogsOff off(state.engine);
  return parameter_dialogs_on(state.engine);
}

// The command's run for a request: dialogs and script events off around it (a client's command fires
// no bound event scripts, whatever frame it arrives in) and the job it started, if any, taken.
struct CommandRun {
  base::expected<json, std::string> result;
  std::optional<uint64_t> job;
};

template <class Work>
CommandRun run_with_dialogs_off(AppState& state, Work&& work) {
  CommandRun out{json(), std::nullopt};
  {
    DialogsOff off(state.engine);
    automation::ScriptEventsOff quiet(state.engine);
    state.started_job.reset();
    out.result = work();
  }
  out.job = std::exchange(state.started_job, std::nullopt);
  return out;
}

ControlOutcome decide(CommandRun run, bool wait) {
  if (wait && run.job && run.result) return AfterJob{*run.job};
  return ReplyNow{result_reply(run.result)};
}

ControlOutcome run_command(AppState& state, std::string_view method, const json& params, bool wait) {
  std::optional<std::string> id = param_str(params, "command");
  if (!id) id = param_str(params, "id");
  if (!id) return ReplyNow{error_reply("missing `command`")};
  json command_params = json::object();
  if (const json* p = param(params, "params")) command_params = *p;
  // Engine commands go through the interface's own entry, as menus and shortcuts do; menu invocations
  // and ids the engine does not know are chosen as their menu item would be.
  // Raw Develop's own calls (none, or "ui") drive the editor, which the menu route reaches.
  const bool engine_route = method == "engine.execute" && engine::find_command_spec(state.engine, *id) &&
                            !camera_raw_ui_claims(*id, command_params);
  // A client's own engine command runs with its file parameters resolved beneath the roots, as the
  // headless port runs it (the command entry admits it); a menu row (which may open its dialog) is judged
  // with its parameters as given.
  const bool admitted = engine_route && state.services.automation_admit_method;
  if (!admitted && state.services.automation_check_method && !opens_print_dialog(state, *id, command_params))
    if (auto refused = state.services.automation_check_method(*id, command_params))
      return ReplyNow{error_reply(*refused)};
  CommandRun run = run_with_dialogs_off(state, [&]() -> base::expected<json, std::string> {
    if (engine_route) {
      const ClientCommands client(state, admitted);
      return run_ui_command(state, *id, std::move(command_params));
    }
    return activate_menu_command(state, *id, std::move(command_params));
  });
  return decide(std::move(run), wait);
}

json cancel_jobs(AppState& state, const json& params) {
  const json* job = param(params, "job");
  if (auto id = param_u64(params, "job")) {
    if (!request_job_cancel(state, *id)) return error_reply("no running job " + std::to_string(*id));
    return ok_reply({{"cancelled", 1}});
  }
  if (job && !job->is_null()) return error_reply("`job` must be a job id");
  std::vector<uint64_t> ids;
  for (const engine::Job& j : state.engine.jobs.running_jobs) ids.push_back(j.id);
  uint64_t cancelled = 0;
  for (uint64_t id : ids) cancelled += request_job_cancel(state, id) ? 1 : 0;
  return ok_reply({{"cancelled", cancelled}});
}

json strings(const std::vector<std::string>& texts) {
  json out = json::array();
  for (const std::string& t : texts) out.push_back(t);
  return out;
}

json open_file(AppState& state, const json& params) {
  const std::optional<std::string> path = param_str(params, "path");
  if (!path) return error_reply("missing `path`");
  if (!state.services.automation_read_file) return error_reply("automation read authority is not configured");
  auto file = state.services.automation_read_file(*path);
  if (!file) return error_reply(file.error());
  const std::string& name = file->first;
  const std::optional<std::string> ext = open_extension(name);
  const bool library = ext && (*ext == "abr" || *ext == "grd");
  // A document can open as a background job, answered at once with its id: the window shows the
  // opening card meanwhile and the job list keeps the outcome. A library imports in the request.
  if (!library && param_bool(params, "background").value_or(false)) {
    auto job = start_open_for_automation(state, name, std::move(file->second), *path);
    if (!job) return error_reply(job.error());
    return ok_reply({{"job", *job}, {"name", name}, {"path", *path}});
  }
  OpenResult opened = adopt_client_file(state, name, file->second, *path);
  if (!opened) return error_reply(opened.error());
  return ok_reply({{"name", name}, {"path", *path}, {"warnings", strings(*opened)}});
}

json save_file(AppState& state, const json& params) {
  const auto compression = edit::tiff_compression_param(params);
  if (!compression) return error_reply(compression.error());
  SaveResult saved = save_for_automation(state, param_str(params, "path"), *compression);
  if (!saved) return error_reply(saved.error());
  return ok_reply({{"path", saved->path}, {"warnings", strings(saved->notes)}});
}

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64(std::span<const uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    for (int s = 18; s >= 0; s -= 6) out += kBase64[(v >> s) & 63];
  }
  if (const size_t rest = bytes.size() - i; rest) {
    const uint32_t v = (uint32_t{bytes[i]} << 16) | (rest == 2 ? uint32_t{bytes[i + 1]} << 8 : 0);
    out += kBase64[(v >> 18) & 63];
    out += kBase64[(v >> 12) & 63];
    out += rest == 2 ? kBase64[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace

json screenshot_reply(AppState& state, const std::optional<std::string>& path, const ScreenshotEvent& image) {
  return services_screenshot_reply(state.services, path, image);
}

json services_screenshot_reply(const PlatformServices& services, const std::optional<std::string>& path,
                      const ScreenshotEvent& image) {
  if (!services.encode_png) return error_reply("no PNG encoder configured");
  // A frame drawn for the client leaves out what it must not see; a busy window's frozen picture was
  // drawn for the person at it.
  if (image.shows_withheld)
    return error_reply(
        "ui.screenshot: the window shows paths or files outside the automation roots, which control clients "
        "do not see; ask again once the running command has ended");
  std::vector<uint8_t> rgba = image.rgba ? *image.rgba : std::vector<uint8_t>{};
  auto png = services.encode_png(image.width, image.height, std::move(rgba));
  if (!png) return error_reply(png.error());
  json result = {{"height", image.height}, {"width", image.width}};
  if (image.withheld_left_out > 0)
    result["notes"] = json::array(
        {"the picture leaves out what the window shows of paths and files outside the "
         "automation roots (" +
         std::to_string(image.withheld_left_out) + (image.withheld_left_out == 1 ? " text" : " texts") +
         "), which control clients do not see"});
  if (path) {
    if (!services.automation_write_file) return error_reply("automation write authority is not configured");
    if (auto failed = services.automation_write_file(*path, *png)) return error_reply(*failed);
    result["path"] = *path;
    return ok_reply(std::move(result));
  }
  result["base64"] = base64(*png);
  result["mime"] = "image/png";
  return ok_reply(std::move(result));
}

namespace {

ControlOutcome run_control_request(AppState& state, const ControlRequest& request,
                                   const WindowMetrics& window) {
  const std::string& method = request.method;
  const json& params = request.params;
  const bool wait = wait_param(params);
  // A client's commands read linked smart-object files only beneath the read root (nothing without
  // one): the paths come from documents and parameters the client controls.
  const int root = state.services.automation_read_dir;
  const edit::LinkedFileRootScope confined(&root);
  if (method == "engine.execute" || method == "ui.menu.invoke") return run_command(state, method, params, wait);
  if (method == "engine.commands")
    return ReplyNow{result_reply(run_ui_command(state, "command.list", json::object()))};
  if (method == "jobs.list") {
    engine::CommandResult r = engine::execute_command_and_wait(state.engine, "jobs.list", json::object());
    return ReplyNow{r ? ok_reply(engine::result_value(r)) : error_reply(r.error().text())};
  }
  if (method == "jobs.cancel") return ReplyNow{cancel_jobs(state, params)};
  if (method == "app.open") return ReplyNow{open_file(state, params)};
  if (method == "app.save") return ReplyNow{save_file(state, params)};
  if (method == "ui.dialog.apply" || method == "ui.dialog.confirm") {
    // The dialog's command runs with dialogs off like any command of a request.
    std::optional<ControlOutcome> out;
    {
      DialogsOff off(state.engine);
      automation::ScriptEventsOff quiet(state.engine);
      state.started_job.reset();
      out = run_ui_control_method(state, request, window);
    }
    state.started_job.reset();  // the dialog's answer carries the job it started
    return std::move(*out);
  }
  if (auto out = run_ui_control_method(state, request, window)) return std::move(*out);
  return ReplyNow{error_reply("unknown method `" + method + "`")};
}

}  // namespace

ControlOutcome execute_control_request(AppState& state, const ControlRequest& request,
                                       const WindowMetrics& window) {
  // A browser or a form the request opens (a menu row, a dialog's OK that asks for a file) is the
  // client's; the person's own stay theirs until the client's gestures drive them.
  const bool unconfined_before = state.file_dialog && !state.file_dialog->confined_to;
  std::vector<uint64_t> dialogs_before;
  for (const OpenDialog& d : state.dialogs) dialogs_before.push_back(d.id);
  const bool outer = std::exchange(state.client_request, true);
  ControlOutcome out = run_control_request(state, request, window);
  state.client_request = outer;
  if (!unconfined_before) confine_client_browser(state);
  for (OpenDialog& d : state.dialogs)
    if (std::find(dialogs_before.begin(), dialogs_before.end(), d.id) == dialogs_before.end())
      confine_client_form(state, d);
  return out;
}

}  // namespace qv::ui
