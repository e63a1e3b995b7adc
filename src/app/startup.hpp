// The start of the process: the start-up environment variables and the command line, and the control
// configuration that follows when a control port is set (token, then automation roots).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "automation/security.hpp"

namespace qv::app {

// What the crash hook writes before what happened, and the file in the configuration folder that keeps
// those lines.
inline constexpr std::string_view kCrashBanner = "VESKA internal error: ";
inline constexpr std::string_view kCrashReportName = "crash.log";

struct StartupOptions {
  std::optional<uint16_t> control_port;
  std::optional<std::string> control_token;
  std::optional<std::string> control_token_file;
  std::optional<std::string> automation_read_root;
  std::optional<std::string> automation_write_root;
  bool safe_gpu = false;
  // --headless: serve the control port without a window even where a display is available.
  bool headless = false;
  bool version = false;  // --version was met; nothing after it was looked at
  bool help = false;     // --help (or -h) was met; nothing after it was looked at
  // The first argument that looks like an option but is none: the process prints the usage and stops
  // rather than take it for a file name. "--" ends the options; what follows is always a file.
  std::optional<std::string> unknown_option;
  std::vector<std::string> files;
  // The value of a `--control` that does not parse ("" when the option came last): the process refuses
  // to start rather than run without the port the caller asked for.
  std::optional<std::string> invalid_control;
};

// The text `--help` prints: the options, the environment variables the program reads and the files it
// keeps in its configuration folder.
std::string usage_text();

// An unsigned 16-bit decimal number with an optional leading "+"; nothing else.
std::optional<uint16_t> parse_control_port(std::string_view text);

using EnvLookup = std::function<std::optional<std::string>(const char*)>;
// The process environment (unset variables give nothing; set but empty ones give "").
std::optional<std::string> process_env(const char* name);

// Environment first (QUORVANE_CONTROL_PORT and the two automation roots), then the arguments after the
// program name, left to right.
StartupOptions parse_startup(std::span<const std::string> args, const EnvLookup& env = process_env);

struct ControlSettings {
  std::string token;
  uint16_t port = 0;
  automation::AutomationWorkspace workspace;
};

// The control configuration: token sources (options before the environment), the token, then the
// workspace. On success `console` receives the token line; on failure the line that explains it.
struct ControlSetup {
  std::optional<ControlSettings> settings;
  std::string console;  // one line, with its line feed
};
ControlSetup configure_control(const StartupOptions& options, const EnvLookup& env = process_env);

}  // namespace qv::app
