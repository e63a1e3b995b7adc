// The configuration folder: where the editor keeps what it remembers between runs on this machine.
// Resolved once per process and shared read-only afterwards. `QUORVANE_CONFIG_DIR` overrides; otherwise
// the XDG configuration folder ($XDG_CONFIG_HOME/VESKA, else ~/.config/VESKA); a folder "VESKA-Data"
// beside the executable only when a marker file asks for it and that folder is one only this user can
// write, so nobody else can plant settings for the editor.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qv::app {

enum class ConfigDirSource : uint8_t { Override, Portable, Platform };

struct ConfigDir {
  std::optional<std::string> dir;     // absent when no folder could be found
  std::optional<std::string> notice;  // set when portable mode had to be given up
  ConfigDirSource source = ConfigDirSource::Platform;
};

// What resolution looks at, gathered so tests can give their own.
struct ConfigDirInputs {
  std::optional<std::string> exe_dir;  // the folder holding the running executable
  std::optional<std::string> override_dir;  // QUORVANE_CONFIG_DIR
  std::optional<std::string> xdg_config_home;
  std::optional<std::string> home;
  long pid = 0;
};

ConfigDirInputs config_dir_inputs_from_process();
// One resolution: creates "VESKA-Data" only in the portable case; writes the notice line to standard
// error when it makes one.
ConfigDir resolve_config_dir(const ConfigDirInputs& in);

// The process's folder, resolved on first use (thread-safe).
const ConfigDir& config_dir();
// "preferences.json" inside the folder, or nothing without one.
std::optional<std::string> preferences_path();
inline constexpr const char* kRecoveryFolderName = "Recovery";
// "Recovery" inside the folder (the autosave entries), or nothing without one.
std::optional<std::string> recovery_folder();

}  // namespace qv::app
