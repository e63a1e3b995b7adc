// The native window: an SDL window with an OpenGL 4.3 core context, the toolkit over it, and the frame
// loop that feeds the application state. Idle windows sleep in the event wait until input arrives or a
// frame asked to be drawn again.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "gpu/gl/device.hpp"
#include "ui/shell/control_methods.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui {

struct WindowOptions {
  std::string title = "VESKA";
  int width = 1280;
  int height = 800;
  // Mesa's software rasteriser from the start; otherwise it is tried only when the system's driver
  // gives no 4.3 core context.
  bool software_gl = false;
  bool software_fallback = true;
  // The toolkit's own memory (window positions); empty keeps none.
  std::string ini_path;
  // Stop after this many frames (0: run until the window closes); for tests and measurements.
  uint64_t max_frames = 0;
  // Called on the loop's thread after each frame, before the loop waits for input; for tests that must
  // send the window system input while the loop is not reading it (a press and release that arrive
  // together, as a quick click's do).
  std::function<void()> between_frames;
  // Called on the loop's thread after each frame is on the screen, with the state: for measurements
  // that time the window's own frames and hand the next one its input (`AppState::injected_events`).
  std::function<void(AppState&)> frame_shown;
  // Called on the loop's thread as the loop goes to sleep in its wait for input (no frame was asked for
  // now): for measurements that send input to a window at rest, as a person's next key comes.
  std::function<void()> before_wait;
  // Set (from any thread, followed by `wake_window_loop`) when the program is told to stop from outside:
  // the loop then ends as for the window system's quit, without asking about unsaved work, and marks
  // the state `stopped_unasked`. Read from the window's start on, so a stop that came before it opened
  // still ends it.
  std::shared_ptr<const std::atomic<bool>> stop_requested;
  gpu::GpuSetupOptions gpu = gpu::CreateDevice{};
};

struct WindowRun {
  uint64_t frames = 0;
  double to_second_frame_ms = 0;  // from the call to the second frame on screen
  double logic_draw_cpu_ms = 0;   // mean CPU time of the two passes per frame
  // Paced background wishes that came due while nothing else happened: started without a frame.
  uint64_t paced_starts_without_frame = 0;
  gpu::AdapterInfo adapter;
};

// Creates the window, calls `create_app` once the context exists (with the adapter it got), runs the
// loop, and tears everything down. An error when no window or context could be made.
using CreateApp = std::function<std::unique_ptr<AppState>(const gpu::AdapterInfo&)>;
base::expected<WindowRun, std::string> run_window(const WindowOptions& options, const CreateApp& create_app);

// Ends the running window loop's idle wait so that a frame runs soon; safe from any thread, and does
// nothing while no window runs.
void wake_window_loop();

// Puts a key typed at the window into the window system's queue, as the window system hands one over:
// its press, the text it types (none for a key that types nothing), its release; a loop waiting for
// input wakes for it. `key` is the window system's key symbol (a letter's own code, '\b' for
// Backspace). Safe from any thread; false while no window runs or the queue refused it. For
// measurements that time the window's answer to a key from the moment it arrives.
bool post_window_key(int32_t key, std::string_view text);

// The window's size in points and its pixels per point, as the toolkit has them this frame.
WindowMetrics toolkit_window_metrics();

}  // namespace qv::ui
