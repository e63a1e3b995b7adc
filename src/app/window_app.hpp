// The editor with its window: the GPU guard around the window's creation, the engine and the
// application state made once the context exists, the preferences saved as they change, and the guard
// confirmed once the window has drawn a few frames.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/ai_service.hpp"
#include "app/app_dirs.hpp"
#include "app/control_channel.hpp"
#include "app/gpu_startup.hpp"
#include "app/startup.hpp"
#include "engine/engine.hpp"
#include "engine/open_job.hpp"
#include "ui/shell/window_shell.hpp"

namespace qv::app {

struct WindowAppOptions {
  bool safe_gpu = false;
  std::vector<std::string> files;
  uint64_t max_frames = 0;  // 0: until the window closes
  std::function<void()> between_frames;  // `ui::WindowOptions::between_frames`
  std::function<void(ui::AppState&)> frame_shown;  // `ui::WindowOptions::frame_shown`
  std::function<void()> before_wait;                // `ui::WindowOptions::before_wait`
  // With a control port the window serves it; the port the system bound is reported to `control_bound`
  // (tests ask for port 0).
  std::optional<ControlSettings> control;
  std::function<void(uint16_t port)> control_bound;
  // How long a client waits for an answer; a request waiting for its job is answered with the job's id
  // by then (tests shorten it).
  std::chrono::milliseconds reply_deadline = kDefaultReplyDeadline;
  // Makes the window's engine; empty: every command family (tests add commands of their own).
  std::function<engine::Engine()> new_engine;
  // Wraps the file opener the window's background opens use; empty: the opener as it is (tests hold an
  // open at a known point to watch it).
  std::function<engine::DocumentOpener(engine::DocumentOpener)> wrap_opener;
  // The AI model service's runtime and model search; empty: the process's own, and the service runs only
  // where its runtime library is found (tests give a models folder of their own).
  std::optional<AiEnvironment> ai_environment;
};

struct WindowAppResult {
  int status = 0;
  ui::WindowRun run;
  GpuPlan plan;
  std::string error;  // when no window could be made
};

// The plan's backend as the window makes its context: "cpu" is Mesa's software rasteriser, every other
// choice the system's driver with the software rasteriser as its fallback. The override variable's
// "cpu" asks for the software rasteriser too.
ui::WindowOptions window_options_for(const GpuStartup& startup, const ConfigDir& config);

// Whether a window can be asked for: a display server is named (DISPLAY, WAYLAND_DISPLAY) or the
// window system's driver is chosen outright (SDL_VIDEODRIVER).
bool display_available(const EnvLookup& env = process_env);

// The canvas draws through the GPU unless the start chose the CPU renderer or `QUORVANE_CPU_CANVAS`
// is set (any value, even an empty one).
bool wants_gpu_canvas(const GpuPlan& plan, const EnvLookup& env);

// The window's AI selections over `client`: its requests and replies through the interface's port, and
// Select Subject handed to it. Without a client the classic commands run and the first AI request says
// that the runtime was not found.
void install_ai_port(ui::AppState& state, AiClient* client);

// What follows the user's save of a document: its Image Assets generated again when they are on for it
// (errors are notices; the save stands).
void install_after_save(ui::AppState& state, std::function<void(const std::string&)> notice);

// Runs `veska` with a window until it closes; the exit status.
WindowAppResult run_window_app(const WindowAppOptions& options, const ConfigDir& config = config_dir(),
                               const EnvLookup& env = process_env);

// The deferred start-up action: removes the marker, then remembers the backend the start fell back to.
void confirm_gpu_startup(ui::AppState& state, GpuStartupState& startup, std::optional<GpuBackend> remember);

}  // namespace qv::app
