// The VESKA executable: the command line, the control configuration, the configuration folder, then the
// editor: in its window, or headless serving the control port when one is given.
#include <cstdio>
#include <string>
#include <vector>

#include "app/app_dirs.hpp"
#include "app/headless.hpp"
#include "app/startup.hpp"
#include "app/stop_signals.hpp"
#include "app/window_app.hpp"
#include "base/allocator.hpp"
#include "base/os.hpp"
#include "base/version.hpp"

int main(int argc, char** argv) {
  using namespace qv::app;
  // First of all, so that a fault anywhere later is reported.
  (void)qv::base::install_crash_hook(kCrashBanner);
  block_stop_signals();
  take_stop_signals();
  qv::base::set_up_allocator();
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  StartupOptions options = parse_startup(args);
  if (options.version) {
    std::printf("quorvane %s\n", qv::base::kVersionText);
    return 0;
  }
  if (options.help) {
    std::fputs(usage_text().c_str(), stdout);
    return 0;
  }
  if (options.unknown_option) {
    std::fprintf(stderr, "quorvane: unknown option `%s`\n%s", options.unknown_option->c_str(), usage_text().c_str());
    return 2;
  }
  if (options.invalid_control) {
    std::fprintf(stderr, "quorvane: invalid control port `%s`\n", options.invalid_control->c_str());
    return 2;
  }
  ControlSetup control = configure_control(options);
  std::fputs(control.console.c_str(), stderr);
  if (options.control_port && !control.settings) return 1;

  // Resolved once, before anything reads or writes settings. Without a console (a desktop start) the
  // crash line on standard error is lost, so it is kept in the folder too.
  if (const ConfigDir& folder = config_dir(); folder.dir)
    (void)qv::base::install_crash_hook(kCrashBanner, *folder.dir + "/" + std::string(kCrashReportName));
  // The control port is served beside the window; without a display to open one on (or when asked),
  // by the headless shell.
  if (control.settings && (options.headless || !display_available())) {
    return run_headless(std::move(*control.settings), options.files);
  }
  WindowAppOptions window;
  window.safe_gpu = options.safe_gpu;
  window.files = options.files;
  window.control = std::move(control.settings);
  return run_window_app(window).status;
}
