/*
 * Gathers the environment and the executable's location into one struct, then picks a folder from
 * it: the override first, then a portable folder beside the executable if a marker is there and
 * the checks pass, else the user's folder. The first request resolves this and keeps the answer,
 * and the paths at the end are built on it. Only the portable folder is created here; the override
 * and the user's folder are returned without a look at the disk.
 */
#include "app/app_dirs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "base/os.hpp"

namespace qv::app {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> env_value(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

// The XDG folder, or ~/.config; a relative XDG value is ignored, as the XDG base-directory rules ask
// of every program that reads the variable.
std::optional<std::string> user_folder(const ConfigDirInputs& in) {
  // With XDG set to "conf" and a home of "/home/u", the test on the first character fails and the
  // result is "/home/u/.config/VESKA".
  if (in.xdg_config_home && !in.xdg_config_home->empty() && in.xdg_config_home->front() == '/')
    return (fs::path(*in.xdg_config_home) / "VESKA").string();
  if (in.home && !in.home->empty()) return (fs::path(*in.home) / ".config" / "VESKA").string();
  return std::nullopt;
}

// Why a folder may not hold settings: anyone but this user could write into it.
std::optional<std::string> shared_folder_reason(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return base::os_error(errno).text;
  // A program folder owned by root is refused here for an ordinary user, whatever its mode.
  if (st.st_uid != ::geteuid()) return "the folder belongs to another user";
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return "other users can write to the folder";
  return std::nullopt;
}

std::optional<std::string> marker_reason(const fs::path& exe_dir) {
  for (const char* name : {"portable.txt", "VESKA.portable"}) {
    std::error_code ec;
    const fs::path p = exe_dir / name;
    if (fs::is_regular_file(p, ec)) return p.string() + " found";
  }
  return std::nullopt;
}

}  // namespace

ConfigDirInputs config_dir_inputs_from_process() {
  ConfigDirInputs in;
  std::error_code ec;
  // If the link can't be read, the folder stays unset, which rules out portable mode.
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && exe.has_parent_path()) in.exe_dir = exe.parent_path().string();
  in.override_dir = env_value("QUORVANE_CONFIG_DIR");
  in.xdg_config_home = env_value("XDG_CONFIG_HOME");
  in.home = env_value("HOME");
  in.pid = static_cast<long>(::getpid());
  return in;
}

ConfigDir resolve_config_dir(const ConfigDirInputs& in) {
  if (in.override_dir && !in.override_dir->empty()) return {*in.override_dir, std::nullopt, ConfigDirSource::Override};
  const std::optional<std::string> user = user_folder(in);
  if (!in.exe_dir) return {user, std::nullopt, ConfigDirSource::Platform};
  // An installed editor keeps its settings in the user's folder; only a marker asks for portable mode.
  const std::optional<std::string> reason = marker_reason(*in.exe_dir);
  if (!reason) return {user, std::nullopt, ConfigDirSource::Platform};

  const fs::path portable = fs::path(*in.exe_dir) / "VESKA-Data";
  // The parent is checked before anything is created in it: whoever can write there could swap the
  // data folder, however strict its own mode.
  std::optional<std::string> failure = shared_folder_reason(*in.exe_dir);
  if (!failure) {
    std::error_code ec;
    // A folder that already exists is no error, so ec is tested rather than the return value.
    fs::create_directories(portable, ec);
    if (ec) failure = base::os_error(ec.value()).text;
  }
  // The folder may be an older one, or a umask of 002 may have just made it 0775, whose group
  // write bit fails the check.
  if (!failure) failure = shared_folder_reason(portable.string());
  if (!failure) {
    // Mode bits don't show a read-only mount, so a real file is tried; the pid keeps two running
    // copies off each other's probe.
    const fs::path probe = portable / (".write-test-" + std::to_string(in.pid));
    base::UniqueFd fd(::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) failure = base::os_error(errno).text;
    fd = base::UniqueFd();
    ::unlink(probe.c_str());
  }
  if (!failure) return {portable.string(), std::nullopt, ConfigDirSource::Portable};

  std::string notice = "portable mode (" + *reason + ") but " + portable.string() + " isn't writable (" + *failure +
                       "); settings are kept in " + (user ? *user : std::string("nowhere (no user folder found)")) +
                       " instead";
  std::fprintf(stderr, "quorvane: %s\n", notice.c_str());
  return {user, std::move(notice), ConfigDirSource::Platform};
}

const ConfigDir& config_dir() {
  static std::once_flag once;
  static ConfigDir resolved;
  // If resolving throws, the flag stays unset and the next call tries again.
  std::call_once(once, [] { resolved = resolve_config_dir(config_dir_inputs_from_process()); });
  return resolved;
}

std::optional<std::string> preferences_path() {
  const ConfigDir& c = config_dir();
  if (!c.dir) return std::nullopt;
  return (fs::path(*c.dir) / "preferences.json").string();
}

std::optional<std::string> recovery_folder() {
  const ConfigDir& c = config_dir();
  if (!c.dir) return std::nullopt;
  return (fs::path(*c.dir) / kRecoveryFolderName).string();
}

}  // namespace qv::app
