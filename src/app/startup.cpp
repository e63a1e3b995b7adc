/*
 * Turns the environment and the command line into StartupOptions, and those into the settings of
 * the control port. parse_startup only records what it meets, including an unknown option or a bad
 * port, and leaves acting on it to the caller. configure_control then takes the recorded port,
 * token sources and roots and yields either complete settings or a console text saying what
 * failed. Both read the environment through the lookup passed to them, so a caller can supply its
 * own.
 */
#include "app/startup.hpp"

#include <cstdlib>

#include "base/text.hpp"

namespace qv::app {

// A raw string, printed with its spaces and line breaks as they stand. A closing parenthesis
// directly followed by a double quote would end it early. The options listed here are matched by
// hand in parse_startup, so a change to one needs the other.
std::string usage_text() {
  return R"(Usage: veska [options] [--] [file ...]

Opens each file as a document (images, .qvdoc bundles, PSD and PSB files; preset libraries are
imported), in the window, or headless serving the control port.

Options:
  --control PORT              serve the loopback JSON control port on 127.0.0.1:PORT (0: any free port)
  --control-token TOKEN       the token control clients must present
  --control-token-file PATH   read the token from PATH (written there when missing)
  --automation-read-root DIR  the folder control requests may read beneath
  --automation-write-root DIR the folder control requests may write beneath
  --headless                  serve the control port without a window even when a display is present
  --safe-gpu                  start on the software renderer
  --version                   print the version and exit
  -h, --help                  print this text and exit
  --                          what follows are files, even when they start with "-"

Environment:
  QUORVANE_CONTROL_PORT, QUORVANE_CONTROL_TOKEN, QUORVANE_CONTROL_TOKEN_FILE
                              the control options' defaults (the options win)
  QUORVANE_AUTOMATION_READ_ROOT, QUORVANE_AUTOMATION_WRITE_ROOT
                              the automation roots' defaults (the options win)
  QUORVANE_CONFIG_DIR         the configuration folder (default $XDG_CONFIG_HOME/VESKA or ~/.config/VESKA)
  QUORVANE_GPU_BACKEND        the GPU backend to use ("cpu": the software renderer)
  QUORVANE_CPU_CANVAS         draw the canvas on the CPU (any value)
  QUORVANE_CPU_COMPOSE        composite on the CPU ("0": on the GPU, even on a software renderer,
                              where the CPU is the default)
  QUORVANE_RAM_MB             the installed memory the editor assumes, in MiB
  QUORVANE_AUTOSAVE_SECONDS   the autosave interval in seconds, overriding the preference (for tests)
  VESKA_AI_DIR                the folder of the AI model runtime and its models (absolute)

Files in the configuration folder:
  preferences.json            the preferences, colour settings and preset libraries
  Presets/                    the user's brush presets (index, group files, tips/)
  Recovery/                   autosaved documents, offered again after a crash
  imgui.ini                   the window layout
  crash.log                   what an internal error reported
)";
}

std::optional<uint16_t> parse_control_port(std::string_view text) {
  // Only one "+" is dropped: "+80" gives 80, while "++80" fails at the second sign.
  if (text.starts_with('+')) text.remove_prefix(1);
  // Five digits reach at most 99999, so the sum below cannot overflow. Leading zeros count towards
  // the length: "00080" gives 80, but "000080" is refused.
  if (text.empty() || text.size() > 5) return std::nullopt;
  uint32_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  // "65535" passes and "65536" is refused, so the narrowing below loses nothing.
  if (v > 65535) return std::nullopt;
  return static_cast<uint16_t>(v);
}

std::optional<std::string> process_env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  // Copied at once, because a later change to the environment may invalidate the pointer getenv
  // returned.
  return std::string(v);
}

StartupOptions parse_startup(std::span<const std::string> args, const EnvLookup& env) {
  StartupOptions o;
  // A value that is no port leaves the port absent without a complaint; only a bad `--control`
  // sets `invalid_control`.
  if (auto p = env("QUORVANE_CONTROL_PORT"); p && base::is_valid_utf8(*p)) o.control_port = parse_control_port(*p);
  o.automation_read_root = env("QUORVANE_AUTOMATION_READ_ROOT");
  o.automation_write_root = env("QUORVANE_AUTOMATION_WRITE_ROOT");

  bool options_ended = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (options_ended) {
      o.files.push_back(a);
      continue;
    }
    // A value-taking option takes the next argument whatever it looks like; as the last argument it
    // leaves its item absent.
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= args.size()) return std::nullopt;
      // Moves the loop's own index, so the value is not looked at again as an argument: in
      // "--control-token --headless" the token is "--headless" and `headless` stays false.
      return args[++i];
    };
    if (a == "--control") {
      auto v = value();
      // Replaces the environment's port even when the value is bad, so a mistyped option does not
      // fall back to it.
      o.control_port = v ? parse_control_port(*v) : std::nullopt;
      // Set anew at each `--control`, so the last one decides: "--control x --control 80" ends
      // with port 80 and no invalid value.
      o.invalid_control = o.control_port ? std::nullopt : std::optional<std::string>(v.value_or(""));
    } else if (a == "--control-token") {
      // Left absent when the option came last; configure_control then turns to the environment's
      // token.
      o.control_token = value();
    } else if (a == "--control-token-file") {
      o.control_token_file = value();
    } else if (a == "--automation-read-root") {
      // The environment's root is already in this field, so the option without a value clears it,
      // and nothing restores it later.
      o.automation_read_root = value();
    } else if (a == "--automation-write-root") {
      o.automation_write_root = value();
    } else if (a == "--safe-gpu") {
      o.safe_gpu = true;
    } else if (a == "--headless") {
      o.headless = true;
    } else if (a == "--version") {
      o.version = true;
      return o;
    } else if (a == "--help" || a == "-h") {
      o.help = true;
      return o;
    } else if (a.size() > 4 && a.starts_with("-psn_")) {
      // Left by some launchers; never a file.
    } else if (a == "--") {
      options_ended = true;
    } else if (a.size() > 1 && a.starts_with('-')) {
      // A mistyped option opened as a file would only give a confusing "cannot open" later.
      if (!o.unknown_option) o.unknown_option = a;
    } else {
      // A lone "-" and an empty argument land here too, since the option test above asks for more
      // than one character.
      o.files.push_back(a);
    }
  }
  return o;
}

ControlSetup configure_control(const StartupOptions& options, const EnvLookup& env) {
  ControlSetup out;
  // No port means no control: both `settings` and `console` stay empty, which is not a failure.
  if (!options.control_port) return out;
  std::optional<std::string> token = options.control_token;
  // An environment token that is not valid UTF-8 is passed over as if it were unset.
  if (!token)
    if (auto v = env("QUORVANE_CONTROL_TOKEN"); v && base::is_valid_utf8(*v)) token = v;
  std::optional<std::string> token_file = options.control_token_file;
  if (!token_file) token_file = env("QUORVANE_CONTROL_TOKEN_FILE");

  auto auth = automation::configure_control_auth(token, token_file);
  if (!auth) {
    out.console = "quorvane: cannot configure control authentication: " + auth.error().display() + "\n";
    return out;
  }
  // Built before `auth` is moved from below. The token itself is shown only when neither a file
  // nor a token was supplied, since the user could not know it otherwise; when both were, the line
  // names the file.
  std::string token_line = token_file ? "quorvane: control token file: " + *token_file + "\n"
                           : token   ? std::string("quorvane: using supplied control token\n")
                                     : "quorvane: control token: " + *auth + "\n";
  auto ws = automation::configure_automation_workspace(options.automation_read_root, options.automation_write_root);
  if (!ws) {
    // The token line stays in front of the reason, and `settings` stays absent, so the caller must
    // test `settings` and not whether `console` has text.
    out.console = token_line + "quorvane: cannot configure automation workspace: " + ws.error().display() + "\n";
    return out;
  }
  out.console = std::move(token_line);
  out.settings = ControlSettings{std::move(*auth), *options.control_port, std::move(*ws)};
  return out;
}

}  // namespace qv::app
