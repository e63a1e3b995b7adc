#include "app/window_app.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <utility>

#include "app/actions_store_file.hpp"
#include "app/ai_service.hpp"
#include "app/autosave_service.hpp"
#include "app/brush_store_file.hpp"
#include "app/clipboard.hpp"
#include "app/control_server.hpp"
#include "app/headless.hpp"
#include "app/live_strokes.hpp"
#include "app/prefs_file.hpp"
#include "app/services.hpp"
#include "app/stop_signals.hpp"
#include "app/window_requests.hpp"
#include "automation/reply_paths.hpp"
#include "base/os.hpp"
#include "commands/catalogue.hpp"
#include "commands/file/file_commands.hpp"
#include "engine/dispatch.hpp"
#include "engine/script_events.hpp"
#include "i18n/i18n.hpp"
#include "io/open_save.hpp"
#include "ui/canvas/render/gpu_status.hpp"
#include "ui/canvas/view/frame.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/shell/control_requests.hpp"
#include "ui/shell/file_open.hpp"
#include "ui/shell/prefs_frame.hpp"
#include "ui/toolkit/drawn_texts.hpp"
#include "ui/toolkit/font_warmup.hpp"
#include "ui/tools/ai_segment.hpp"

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

namespace {

// The control server beside the window: bound once the window exists, its requests run by the frames.
struct WindowControl {
  std::optional<ControlServer> server;
  std::optional<AutomationServices> automation;
  std::shared_ptr<ReplySender> quit_reply;

  ~WindowControl() {
    if (automation) ui::set_withheld_text_judge(nullptr);
    if (!server) return;
    server->requests->set_push_hook(nullptr);
    server->requests->close();
    server->stop();
  }

  void start(ControlSettings& settings, const std::function<void(uint16_t)>& bound,
             std::chrono::milliseconds reply_deadline) {
    ControlServerLimits limits;
    limits.reply_deadline = reply_deadline;
    server = start_control_server(settings.port, settings.token, limits,
                                  automation::client_reply_roots(settings.workspace));
    if (!server->bound_port) {
      std::fprintf(stderr, "quorvane: control server failed to bind 127.0.0.1:%u: %s\n", unsigned{settings.port},
                   server->error.c_str());
      return;
    }
    std::fprintf(stderr, "quorvane: control server listening on 127.0.0.1:%u\n", unsigned{*server->bound_port});
    std::fflush(stderr);
    server->requests->set_push_hook(ui::wake_window_loop);
    if (bound) bound(*server->bound_port);
  }

  void attach(ui::AppState& state, ControlSettings& settings, std::chrono::milliseconds reply_deadline) {
    automation.emplace(AutomationServices{std::move(settings.workspace), &state.engine});
    const AutomationServices* a = &*automation;
    ui::PlatformServices& services = state.services;
    services.automation_check_method = [a](std::string_view id, const nlohmann::json& params) {
      return a->check_method(id, params);
    };
    services.automation_admit_method = [a](std::string_view id, nlohmann::json params) {
      return a->admit_method(id, std::move(params));
    };
    services.automation_client_path = [a](std::string_view path, bool write) {
      return a->client_path(path, write);
    };
    services.automation_read_file = [a](std::string_view path) { return a->read_file(path); };
    services.automation_write_file = [a](std::string_view path, std::span<const uint8_t> bytes) {
      return a->write_file(path, bytes);
    };
    services.automation_save_document = [a](const doc::Document& document, std::string_view path,
                                            codecs::TiffCompression tiff_compression,
                                            format::StoreCache* bundle_cache) {
      return a->save_document(document, path, tiff_compression, bundle_cache);
    };
    if (a->workspace.read_root) services.automation_read_dir = a->workspace.read_root->dir.get();
    for (auto [root, path] : {std::pair{&a->workspace.read_root, &services.automation_read_root},
                              std::pair{&a->workspace.write_root, &services.automation_write_root}})
      if (*root)
        if (auto real = base::open_folder_path((*root)->dir.get())) *path = std::move(*real);
    // The texts the window draws that the port's replies would withhold, which a picture of it taken for
    // a client leaves out.
    if (automation::ReplyRoots roots = automation::client_reply_roots(a->workspace); !roots.whole_file_system)
      ui::set_withheld_text_judge([roots = std::move(roots)](std::string_view text) {
        return automation::names_path_outside(text, roots);
      });
    state.control_requests =
        std::make_unique<WindowRequests>(server->requests, quit_reply, reply_deadline, state.engine, state.services);
    state.handle_control_request = [](ui::AppState& s, const ui::ControlRequest& r) {
      return ui::execute_control_request(s, r, ui::toolkit_window_metrics());
    };
  }
};

}  // namespace

void install_ai_port(ui::AppState& state, AiClient* client) {
  state.start_ai_subject_selection = [](ui::AppState& s, const nlohmann::json& params) {
    return ui::select_subject_ai(s, params);
  };
  state.quick_selection_run = [](ui::AppState& s, std::span<const std::array<double, 2>> points, bool subtract,
                                 bool sample_all, const nlohmann::json& params) {
    return ui::quick_selection_ai(s, points, subtract, sample_all, params);
  };
  if (!client) {
    state.ai_selection.unavailable_reason = std::string(kAiRuntimeLibrary) + " not found";
    return;
  }
  ui::AiServicePort port;
  port.encode = [client](uint64_t key, std::vector<uint8_t> rgb, uint32_t w, uint32_t h) {
    client->send_encode_request(key, std::move(rgb), w, h);
  };
  port.prompt = [client](uint64_t key, uint64_t id, std::vector<std::pair<float, float>> points,
                         std::vector<float> labels, std::optional<std::vector<float>> previous) {
    client->send_decode_request(key, id, std::move(points), std::move(labels), std::move(previous));
  };
  port.subject_model = [client] { return client->subject_model_info(); };
  port.request_subject = [client](uint64_t id, std::vector<uint8_t> rgb, uint32_t n) {
    client->send_subject_request(id, std::move(rgb), n);
  };
  port.drain_replies = [client] {
    std::vector<ui::AiServiceReply> out;
    for (AiAnswer& answer : client->drain_ai_answers()) {
      if (const auto* encoded = std::get_if<AiEncoded>(&answer))
        out.emplace_back(ui::AiEncodedReply{encoded->key});
      else if (auto* decoded = std::get_if<AiDecoded>(&answer))
        out.emplace_back(
            ui::AiMasksReply{decoded->tag, std::move(decoded->low_res_masks), std::move(decoded->iou_predictions)});
      else if (auto* segment_failed = std::get_if<AiSegmentError>(&answer))
        out.emplace_back(ui::AiPromptFailure{std::move(segment_failed->text)});
      else if (auto* mask = std::get_if<AiSubjectMask>(&answer))
        out.emplace_back(ui::AiSubjectReply{mask->tag, std::move(mask->mask)});
      else if (auto* failed = std::get_if<AiSubjectError>(&answer))
        out.emplace_back(ui::AiSubjectFailure{std::move(failed->text)});
    }
    return out;
  };
  state.ai_selection.service = std::move(port);
}

void install_after_save(ui::AppState& state, std::function<void(const std::string&)> notice) {
  state.after_save = [notice = std::move(notice)](ui::AppState& s) {
    if (!s.engine.active_document) return;
    const auto run = commands::fire_save_document_event(s.engine, *s.engine.active_document);
    if (!run) return;
    std::vector<std::string> errors;
    for (const auto& e : (*run)["errors"])
      errors.push_back(e.value("asset", std::string()) + ": " + e.value("error", std::string()));
    if (errors.empty()) return;
    for (const std::string& e : errors) notice("image assets: " + e);
    ui::add_notice(s.ui, "Some image assets were not written", std::move(errors), true);
  };
}

namespace {

// The sooner of two services' next work, in milliseconds.
std::optional<double> services_due_ms(std::optional<std::chrono::steady_clock::duration> a,
                                      std::optional<std::chrono::steady_clock::duration> b) {
  if (!a && !b) return std::nullopt;
  const auto due = a && b ? std::min(*a, *b) : a ? *a : *b;
  return std::chrono::duration<double, std::milli>(due).count();
}

}  // namespace

bool display_available(const EnvLookup& env) {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"})
    if (auto v = env(name); v && !v->empty()) return true;
  return false;
}

bool wants_gpu_canvas(const GpuPlan& plan, const EnvLookup& env) {
  const bool cpu_backend = plan.backend == GpuBackend::Cpu || (plan.env && *plan.env == "cpu");
  return !cpu_backend && !env("QUORVANE_CPU_CANVAS");
}

WindowAppResult run_window_app(const WindowAppOptions& options, const ConfigDir& config, const EnvLookup& env) {
  WindowAppResult result;
  GpuStartup startup = prepare_gpu_startup(config, options.safe_gpu, env);
  ui::start_font_warmup();
  // Declared before everything else here, so that it runs after all of it has gone.
  struct FontsReleased {
    ~FontsReleased() { ui::release_font_configuration(); }
  } const fonts_released;
  result.plan = startup.plan;
  ui::WindowOptions wo = window_options_for(startup, config);
  wo.max_frames = options.max_frames;
  wo.between_frames = options.between_frames;
  wo.frame_shown = options.frame_shown;
  wo.before_wait = options.before_wait;
  // A stop signal ends the window without asking, and the unsaved work is kept for the next start.
  // Declared before the autosave service, so that until its workers have written the copies a further
  // signal only repeats the stop, never ends the program.
  auto stop = std::make_shared<std::atomic<bool>>(false);
  const StopListener stops([stop] {
    stop->store(true);
    ui::wake_window_loop();
  });
  wo.stop_requested = stop;

  auto notice = [](const std::string& text) { std::fprintf(stderr, "quorvane: %s\n", text.c_str()); };
  std::optional<std::string> prefs_path;
  if (config.dir) prefs_path = *config.dir + "/preferences.json";
  PreferencesFile prefs_file(prefs_path, notice);
  std::optional<std::string> recovery;
  if (config.dir) recovery = *config.dir + "/" + kRecoveryFolderName;
  AutosaveService autosave(recovery, notice);
  // The window's life: dropping the client ends the worker.
  std::optional<AiClient> ai = options.ai_environment
                                   ? std::optional<AiClient>(start_ai_service(*options.ai_environment))
                                   : start_ai_service_where_found(ai_search_inputs_from_process(), notice);
  std::optional<GpuBackend> remember;
  if (startup.plan.remember) remember = startup.plan.backend;

  PendingBrushStore brush_store;
  ActionsStore actions_store;
  std::optional<ControlSettings> control = options.control;
  WindowControl port;

  auto create = [&](const gpu::AdapterInfo& adapter) {
    engine::Engine engine = options.new_engine ? options.new_engine() : commands::new_full_engine();
    prefs_file.start(engine);
    // The stored brushes come in between frames once their tips are read; the window opens at once.
    if (config.dir) brush_store = PendingBrushStore(std::filesystem::path(*config.dir) / kBrushStoreFolderName);
    ui::PlatformServices services;
    services.read_preferences = [config] { return read_preferences(config); };
    services.write_preferences = [config](std::span<const uint8_t> b) { return write_preferences(config, b); };
    services.open_with_os = [](std::string_view t) { return open_with_os(t); };
    auto clipboard = std::make_shared<ClipboardCell>(env);
    services.clipboard_set_image = [clipboard](uint32_t w, uint32_t h, std::span<const uint8_t> rgba) {
      return clipboard->set_image(w, h, rgba);
    };
    services.clipboard_get_image = [clipboard]() -> ui::ClipboardRead {
      auto image = clipboard->get_image();
      if (!image) return base::unexpected(std::move(image.error()));
      return std::make_pair(std::array<uint32_t, 2>{image->width, image->height}, std::move(image->rgba));
    };
    services.import_document = import_document;
    services.encode_document = encode_document;
    services.write_file = [](std::string_view path, std::span<const uint8_t> bytes) {
      return write_file(std::string(path), bytes);
    };
    services.append_history_log = [](std::string_view path, std::span<const uint8_t> bytes) -> std::optional<std::string> {
      if (auto appended = base::append_to_file(std::string(path), bytes); !appended) return appended.error().text;
      return std::nullopt;
    };
    services.encode_png = [](uint32_t w, uint32_t h, std::vector<uint8_t> rgba) {
      return encode_png(w, h, std::move(rgba));
    };
    services.document_opener = options.wrap_opener ? options.wrap_opener(file_opener()) : file_opener();
    auto state = ui::new_app_state(std::move(engine), std::move(services));
    // The actions recorded in earlier runs; a file that does not read is set aside, and said so.
    if (config.dir) {
      const std::filesystem::path file = std::filesystem::path(*config.dir) / kActionsFileName;
      LoadedActions loaded = load_actions_file(file);
      state->actions = std::move(loaded.actions);
      state->form_memory = std::move(loaded.forms);
      if (loaded.problem) {
        notice(*loaded.problem);
        ui::add_notice(state->ui, "Recorded actions could not be read", {*loaded.problem}, true);
      }
      if (loaded.saving) actions_store = ActionsStore(file, state->actions_revision);
    }
    state->canvas.live_strokes = live_stroke_service();
    install_ai_port(*state, ai ? &*ai : nullptr);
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
    if (wants_gpu_canvas(startup.plan, env) && !ui::install_gpu_canvas(*state, adapter.software))
      std::fprintf(stderr, "quorvane: the GPU canvas could not be set up; the canvas draws on the CPU\n");
    state->gpu.startup_timings["gpuSentinel"] = std::round(startup.elapsed_ms * 100.0) / 100.0;
    state->deferred_startup_action = [st = startup.state, remember](ui::AppState& s) {
      confirm_gpu_startup(s, *st, remember);
    };
    // Changes reach the file in the frame's preference step, and whatever is left before the engine goes.
    // The brush store attaches in the first frame after its load is done that takes arrivals in (its
    // brushes fill the lists, which must not change under a click).
    // A copy that the desktop's tool refused is told once its hand-over, off this thread, has ended.
    state->arrivals_step = [&brush_store, notice](ui::AppState& s) { brush_store.poll(s.engine, notice); };
    state->after_frame = [&actions_store, clipboard](ui::AppState& s) {
      actions_store.sync(s);
      if (auto failed = clipboard->take_failure()) {
        s.ui.status_message = std::move(*failed);
        s.ui.status_error = true;
      }
    };
    // A failing save is told in the window (the status line, then a notice), not only on stderr.
    state->save_preferences_step = [&prefs_file](ui::AppState& s) {
      const uint32_t before = prefs_file.failures();
      prefs_file.save_if_due(s.engine);
      ui::report_preferences_save(s, before, prefs_file.failures(), prefs_file.last_error());
    };
    state->autosave_step = [&prefs_file, &autosave, &brush_store](ui::AppState& s) {
      autosave.tick(s.engine);
      s.services_due_ms = services_due_ms(prefs_file.next_due(s.engine), autosave.next_due(s.engine));
      if (brush_store.pending())
        s.services_due_ms = std::min(s.services_due_ms.value_or(1e9),
                                     std::chrono::duration<double, std::milli>(PendingBrushStore::kPollInterval).count());
    };
    state->before_release = [&prefs_file, &autosave, &actions_store](ui::AppState& s) {
      prefs_file.flush(s.engine);
      actions_store.sync(s);
      // A quit or close that asked about unsaved work leaves nothing to recover. A stop from outside asks
      // nobody: the unsaved documents are written as they stand for the next start instead of lost.
      if (!s.stopped_unasked || s.quit_requested || s.close_confirmed) {
        autosave.finish(s.engine);
        return;
      }
      (void)autosave.keep_unsaved_and_say(s.engine);
    };
    install_after_save(*state, notice);
    (void)engine::fire_script_event(state->engine, "startApplication");
    // An earlier run's work comes back before the files named now, which then end up the active ones.
    if (auto recovered = autosave.recover(state->engine); !recovered.empty()) {
      std::vector<std::string> names;
      for (const RecoveredDocument& r : recovered) names.push_back(r.name);
      ui::add_notice(state->ui, "Recovered unsaved documents", std::move(names), false);
      ui::sync_document_views(*state);
      ui::say_status(state->ui,
                     i18n::plural_phrase(recovered.size(), "Recovered {n} document", "Recovered {n} documents"));
    }
    state->build_screenshot_reply = ui::screenshot_reply;
    // The control server is bound once the window and its state exist, before the command-line files.
    if (control) {
      port.start(*control, options.control_bound, options.reply_deadline);
      port.attach(*state, *control, options.reply_deadline);  // a failed bind leaves a closed queue: nothing ever arrives
    }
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
  if (port.quit_reply) port.quit_reply->wait_written(std::chrono::seconds(30));
  return result;
}

}  // namespace qv::app
