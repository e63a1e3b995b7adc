// preferences.json: loading it into the engine at start-up and writing the engine's preferences back
// when they change. A save merges this process's changes into whatever another instance wrote meanwhile,
// under an exclusive lock on a sibling lock file, so two instances never lose each other's changes
// between their read and their write. A file that cannot be loaded is set aside, never overwritten.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/expected.hpp"

namespace qv::engine {
struct Engine;
}

namespace qv::app {

// The record with "colorSettings", "presets" (the preset libraries) and "version" added: the whole
// content of the file.
nlohmann::json preferences_file_value(const engine::Engine& engine);

// What a load that succeeded has to tell the user: a member that did not read left its part of the
// engine as it was.
struct PreferencesNotices {
  std::optional<std::string> color_settings;  // "colorSettings: {error}"
  std::optional<std::string> presets;         // the saved presets were not loaded
};

// Replaces the engine's preferences (and colour settings and preset libraries, when the text holds
// them) from a file's text; the engine is unchanged on failure ("preferences: {reason}"). Colour
// settings or preset libraries that do not read leave the preferences loaded and that part as it was;
// the answer then holds the notice that says so.
base::expected<PreferencesNotices, std::string> load_preferences(engine::Engine& engine,
                                                                 std::string_view text);

class PreferencesFile {
 public:
  using Clock = std::chrono::steady_clock;

  // `path` absent: no configuration folder, nothing is read and every save fails.
  PreferencesFile(std::optional<std::string> path, std::function<void(const std::string&)> notice);

  // Loads the file once. A file that does not load is renamed "preferences.json.bad-{UTC stamp}" (a
  // free name, never an existing file) and the notice names it; the engine keeps its defaults.
  void start(engine::Engine& engine);

  // Writes when the revision moved and the content differs from what was last written, unless an
  // earlier failure's retry time has not come.
  void save_if_due(engine::Engine& engine, Clock::time_point now = Clock::now());

  // How long until save_if_due would write without a new change: the retry of a failed save. None
  // when everything is written or nothing has failed (a change is written on the frame it happens).
  std::optional<Clock::duration> next_due(const engine::Engine& engine,
                                          Clock::time_point now = Clock::now()) const;

  // The last save before exit: tried now whatever the retry time.
  void flush(engine::Engine& engine);

  uint32_t failures() const { return save_failures_; }
  // The text of the last failed save ("no config directory", the lock's or the write's error).
  const std::string& last_error() const { return last_error_; }
  // The engine's preference revision that was last saved (or found equal to what was saved), and the
  // file content this process last saved: the base of the next save's three-way merge. A failed save
  // changes neither.
  uint64_t saved_revision() const { return saved_revision_; }
  const std::optional<nlohmann::json>& saved_prefs_json() const { return saved_prefs_json_; }

 private:
  bool write(engine::Engine& engine);
  // What was written, or found equal to the last save, counts as saved, and a failing streak ends.
  void mark_saved(uint64_t revision, nlohmann::json saved);

  std::optional<std::string> path_;
  std::function<void(const std::string&)> notice_;
  uint64_t saved_revision_ = 0;
  std::optional<nlohmann::json> saved_prefs_json_;
  // The failing streak: consecutive failed saves (counting stops at the top), when the next attempt is
  // due, when the last one was made and the revision it tried. Cleared together by a success.
  uint32_t save_failures_ = 0;
  std::string last_error_;
  Clock::time_point next_save_retry_at_{};
  Clock::time_point last_save_attempt_at_{};
  uint64_t failed_revision_ = 0;
  bool presets_unread_ = false;  // the file's "presets" member did not load; saves keep it as it was
};

}  // namespace qv::app
