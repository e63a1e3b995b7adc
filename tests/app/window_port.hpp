// The window serving the control port, for the tests that drive it end to end over a loopback socket:
// SDL's offscreen driver, the configuration and the files (the read and write root) in a temporary
// folder, any free port, and the port told to `bound` once the window listens.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <future>
#include <string>

#include "app/window_app.hpp"
#include "support/control_client.hpp"
#include "support/temp_dir.hpp"

namespace qv::app::testing {

inline EnvLookup no_env() {
  return [](const char*) -> std::optional<std::string> { return std::nullopt; };
}

inline nlohmann::json call(test::ControlClient& c, std::string method, nlohmann::json params = nlohmann::json::object()) {
  return c.request({{"id", 1}, {"method", std::move(method)}, {"params", std::move(params)}});
}

inline ConfigDir config_in(const test::TempDir& dir) {
  return ConfigDir{(dir.path / "config").string(), std::nullopt, ConfigDirSource::Override};
}

// Options for a window that runs until a request ends it, its roots at dir/files.
inline WindowAppOptions window_with_port(const test::TempDir& dir, std::promise<uint16_t>& bound) {
  ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
  std::filesystem::create_directories(dir.path / "files");
  ControlSettings settings;
  settings.token = test::kToken;
  settings.port = 0;
  settings.workspace = automation::configure_automation_workspace(dir / "files", dir / "files").value();
  WindowAppOptions o;
  o.control = std::move(settings);
  o.control_bound = [&bound](uint16_t port) { bound.set_value(port); };
  o.max_frames = 0;
  return o;
}

}  // namespace qv::app::testing
