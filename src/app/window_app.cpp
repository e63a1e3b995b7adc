#include "app/window_app.hpp"

#include <cmath>
#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <utility>

#include "app/clipboard.hpp"
#include "app/headless.hpp"
#include "app/live_strokes.hpp"
#include "app/prefs_file.hpp"
#include "app/services.hpp"
#include "commands/catalogue.hpp"
#include "engine/dispatch.hpp"
#include "io/open_save.hpp"
#include "ui/file_open.hpp"
#include "ui/font_warmup.hpp"
#include "ui/gpu_status.hpp"

namespace qv::app {

ui::WindowOptions window_options_for(const GpuStartup& startup, const ConfigDir& config) {
  ui::WindowOptions o;
  o.software_gl = startup.plan.backend == GpuBackend::Cpu || (startup.plan.env && *startup.plan.env == "cpu");
  if (config.dir) o.ini_path = *config.dir + "/imgui.ini";
  install_device_hook(o.gpu, startup.state);
  return o;
}

void confirm_gpu_startup(ui::AppState& state, GpuStartupState& startup, std::optional<GpuBackend> remember) {
  confirm_marker(startup);
  if (!remember || state.engine.preferences.performance.gpu_backend == *remember) return;
  const std::string name(gpu_backend_name(*remember));
  auto r = engine::execute_command(state.engine, "prefs.set", {{"path", "performance.gpuBackend"}, {"value", name}},
                                   false);
  if (!r) std::fprintf(stderr, "quorvane: couldn't remember GPU backend %s: %s\n", name.c_str(), r.error().message.c_str());
}

bool wants_gpu_canvas(const GpuPlan& plan, const EnvLookup& env) {
  const bool cpu_backend = plan.backend == GpuBackend::Cpu || (plan.env && *plan.env == "cpu");
  return !cpu_backend && !env("QUORVANE_CPU_CANVAS");
}

WindowAppResult run_window_app(const WindowAppOptions& options, const ConfigDir& config, const EnvLookup& env) {
  WindowAppResult result;
  GpuStartup startup = prepare_gpu_startup(config, options.safe_gpu, env);
  ui::start_font_warmup();
  result.plan = startup.plan;
  ui::WindowOptions wo = window_options_for(startup, config);
  wo.max_frames = options.max_frames;
  // The window turns a stop signal into a close, which needs the signals the headless shell blocks.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);

  auto notice = [](const std::string& text) { std::fprintf(stderr, "quorvane: %s\n", text.c_str()); };
  std::optional<std::string> prefs_path;
  if (config.dir) prefs_path = *config.dir + "/preferences.json";
  PreferencesFile prefs_file(prefs_path, notice);
  std::optional<GpuBackend> remember;
  if (startup.plan.remember) remember = startup.plan.backend;

  auto create = [&](const gpu::AdapterInfo& adapter) {
    engine::Engine engine = commands::new_full_engine();
    prefs_file.start(engine);
    ui::PlatformServices services;
    services.read_preferences = [config] { return read_preferences(config); };
    services.write_preferences = [config](std::span<const uint8_t> b) { return write_preferences(config, b); };
    services.open_with_os = [](std::string_view t) { return open_with_os(t); };
    auto clipboard = std::make_shared<ClipboardCell>(env);
    services.clipboard_set_image = [clipboard](uint32_t w, uint32_t h, std::span<const uint8_t> rgba) {
      return clipboard->set_image(w, h, rgba);
    };
    services.clipboard_get_image = [clipboard]()
        -> std::optional<std::pair<std::array<uint32_t, 2>, std::vector<uint8_t>>> {
      auto image = clipboard->get_image();
      if (!image) return std::nullopt;
      return std::make_pair(std::array<uint32_t, 2>{image->width, image->height}, std::move(image->rgba));
    };
    services.import_document = [](std::string_view name, std::span<const uint8_t> bytes)
        -> base::expected<std::pair<doc::Document, std::vector<std::string>>, std::string> {
      auto opened = io::open_document(name, bytes);
      if (!opened) return base::unexpected(opened.error().text());
      return std::make_pair(std::move(opened->document), std::move(opened->notes));
    };
    services.export_document = [](const doc::Document& document, std::string_view path)
        -> base::expected<std::pair<std::vector<uint8_t>, std::vector<std::string>>, std::string> {
      auto saved = io::save_document(document, path);
      if (!saved) return base::unexpected(saved.error().text());
      return std::make_pair(std::move(saved->bytes), std::move(saved->notes));
    };
    services.write_file = [](std::string_view path, std::span<const uint8_t> bytes) {
      return write_file(std::string(path), bytes);
    };
    auto state = ui::new_app_state(std::move(engine), std::move(services));
    state->canvas.live_strokes = live_stroke_service();
    state->gpu.adapter_name = adapter.name;
    state->gpu.driver = adapter.driver;
    state->gpu.driver_info = adapter.driver_info;
    state->gpu.requested_backend_name = std::string(gpu_backend_name(startup.preference));
    state->gpu.backend_label = adapter.software ? "OpenGL (software)" : "OpenGL";
    state->gpu.canvas_kind = "cpu";
    {
      std::lock_guard lock(*startup.notice_mutex);
      state->gpu.gpu_notice = startup.plan.reason ? startup.plan.reason : *startup.notice;
    }
    ui::GpuStatus& status = state->gpu_status;
    status.adapter = adapter.name;
    status.backend = "gl";
    status.device_type = adapter.software ? "cpu" : "other";
    status.driver = adapter.driver + (adapter.driver_info.empty() ? "" : " " + adapter.driver_info);
    status.preference = std::string(gpu_backend_name(startup.preference));
    status.selected = std::string(gpu_backend_name(startup.plan.backend));
    status.fallback = startup.plan.reason;
    // The canvas draws through the GPU unless the CPU renderer was chosen or the environment asks for
    // the CPU canvas (any value, even an empty one).
    if (wants_gpu_canvas(startup.plan, env) && !ui::install_gpu_canvas(*state))
      std::fprintf(stderr, "quorvane: the GPU canvas could not be set up; the canvas draws on the CPU\n");
    state->gpu.startup_timings["gpuSentinel"] = std::round(startup.elapsed_ms * 100.0) / 100.0;
    state->deferred_startup_action = [st = startup.state, remember](ui::AppState& s) {
      confirm_gpu_startup(s, *st, remember);
    };
    // Changes reach the file between frames, and whatever is left before the engine goes.
    state->after_frame = [&prefs_file](ui::AppState& s) { prefs_file.save_if_due(s.engine); };
    state->before_release = [&prefs_file](ui::AppState& s) { prefs_file.flush(s.engine); };
    if (!options.files.empty()) {
      // Files named at start open on this thread, so that they are in before the first frame.
      const bool jobs = std::exchange(state->background_jobs, false);
      ui::open_paths(*state, options.files);
      state->background_jobs = jobs;
    }
    return state;
  };
  auto run = ui::run_window(wo, create);
  if (!run) {
    result.status = 1;
    result.error = run.error();
    std::fprintf(stderr, "quorvane: the window could not be opened: %s\n", run.error().c_str());
    return result;
  }
  result.run = *run;
  // A window that ran to its end confirms the start even when it closed before the deferred action.
  confirm_marker(*startup.state);
  return result;
}

}  // namespace qv::app
