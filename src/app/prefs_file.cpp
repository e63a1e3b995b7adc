#include "app/prefs_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <thread>

#include "base/atomic_file.hpp"
#include "base/json_text.hpp"
#include "base/os.hpp"
#include "commands/prefs/pref_change.hpp"
#include "compose/pixel.hpp"
#include "edit/color/color_settings.hpp"
#include "engine/engine.hpp"
#include "prefs/prefs_json.hpp"
#include "prefs/prefs_read.hpp"

namespace qv::app {

using nlohmann::json;

namespace {

// A preferences file is a few kilobytes; anything near this is not one of ours.
constexpr uint64_t kMaxPreferencesBytes = 16u << 20;
// How long a save waits for another instance's read-merge-write to finish.
constexpr auto kLockWait = std::chrono::seconds(2);

// Holds the exclusive lock on "{path}.lock" while it lives (closing the descriptor drops the lock); the
// lock file is left in place, since removing it would let a third instance lock a fresh inode while a
// second still holds the old one. The handle is move-only: a copy would close the descriptor twice,
// dropping the lock before the save and closing whatever another thread opened under that number since.
base::expected<base::UniqueFd, std::string> lock_beside(const std::string& path) {
  base::UniqueFd lock(::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock) return base::unexpected(base::os_error(errno).text);
  const auto give_up = std::chrono::steady_clock::now() + kLockWait;
  for (;;) {
    auto taken = base::try_lock_exclusive(lock.get());
    if (!taken) return base::unexpected(taken.error().text);
    if (*taken) return lock;
    if (std::chrono::steady_clock::now() >= give_up)
      return base::unexpected(std::string("preferences file is locked by another instance"));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The file's text; nothing when it is missing or unreadable.
std::optional<std::string> read_text(const std::string& path) {
  auto bytes = base::read_regular_file(path, kMaxPreferencesBytes);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

std::string utc_stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char out[32];
  std::strftime(out, sizeof out, "%Y%m%dT%H%M%SZ", &tm);
  return out;
}

// Moves the file to the first free "{path}.bad-{stamp}[-n]". A hard link never replaces an existing
// name, so an earlier bad file is never lost; the original is removed only once the link exists.
std::optional<std::string> set_aside(const std::string& path) {
  const std::string stem = path + ".bad-" + utc_stamp();
  for (int n = 0; n < 1000; ++n) {
    const std::string target = n == 0 ? stem : stem + "-" + std::to_string(n);
    if (::link(path.c_str(), target.c_str()) == 0) {
      ::unlink(path.c_str());
      return target;
    }
    if (errno != EEXIST) break;
  }
  return std::nullopt;
}

}  // namespace

json preferences_file_value(const engine::Engine& engine) {
  json out = commands::preferences_view_value(engine);
  out["presets"] = engine::presets_section_to_json(engine::persisted_presets(engine), nullptr);
  out["version"] = 1;
  return out;
}

base::expected<PreferencesNotices, std::string> load_preferences(engine::Engine& engine,
                                                                 std::string_view text) {
  auto parsed = base::parse_json_text(text);
  if (!parsed) return base::unexpected("preferences: " + parsed.error().text());
  json root = std::move(*parsed);
  std::optional<json> colors, presets;
  if (root.is_object()) {
    if (auto it = root.find("colorSettings"); it != root.end()) {
      colors = std::move(*it);
      root.erase(it);
    }
    if (auto it = root.find("presets"); it != root.end()) {
      presets = std::move(*it);
      root.erase(it);
    }
  }
  auto read = prefs::preferences_from_value(root);
  if (!read) return base::unexpected("preferences: " + read.error());
  PreferencesNotices notices;
  if (colors) {
    // Settings that do not read, or that name a profile the engine cannot use, are not installed by
    // halves: the session keeps the settings it has, and the user is told why.
    auto settings = prefs::color_settings_from_value(*colors);
    std::optional<std::string> refused =
        settings ? edit::validate_color_settings(*settings) : settings.error();
    if (refused) {
      notices.color_settings = "colorSettings: " + *refused;
    } else {
      engine.color_settings = std::move(*settings);
      compose::set_text_gamma(engine.color_settings.blend_text_gamma);
    }
  }
  ++engine.prefs_revision;
  engine.preferences = std::move(*read);
  engine::apply_performance_prefs(engine);
  if (presets)
    if (auto installed =
            engine::apply_persisted_presets(engine, *presets, engine::presets_section_keys(text));
        !installed)
      notices.presets =
          "Saved presets were not loaded (" + installed.error() + "); the built-in presets are kept.";
  return notices;
}

PreferencesFile::PreferencesFile(std::optional<std::string> path,
                                 std::function<void(const std::string&)> notice)
    : path_(std::move(path)), notice_(std::move(notice)) {}

void PreferencesFile::start(engine::Engine& engine) {
  std::optional<std::string> text = path_ ? read_text(*path_) : std::nullopt;
  if (text) {
    auto loaded = load_preferences(engine, *text);
    if (!loaded) {
      // Set aside before any save can replace it: the user's settings may still be recoverable by hand.
      const std::optional<std::string> kept = set_aside(*path_);
      notice_("Preferences were reset: " + loaded.error() +
              (kept ? " (the file was kept as " + *kept + ")" : ""));
    } else {
      if (loaded->color_settings) notice_(*loaded->color_settings);
      if (loaded->presets) {
        notice_(*loaded->presets);
        presets_unread_ = true;
      }
    }
  }
  saved_revision_ = engine.prefs_revision;
  saved_prefs_json_ = preferences_file_value(engine);
}

void PreferencesFile::mark_saved(uint64_t revision, json saved) {
  if (save_failures_ > 0) notice_("Preferences saved");
  saved_revision_ = revision;
  saved_prefs_json_ = std::move(saved);
  save_failures_ = 0;
  next_save_retry_at_ = {};
  last_save_attempt_at_ = {};
  failed_revision_ = 0;
}

bool PreferencesFile::write(engine::Engine& engine) {
  const uint64_t revision = engine.prefs_revision;
  json ours = preferences_file_value(engine);
  const std::optional<json>& last = saved_prefs_json_;
  // Libraries the writer refused (a number with no JSON form) stay as last written: a null in their
  // place would reach the file, which no reader takes, and the user's presets would be gone next start.
  if (ours["presets"].is_null() && last && last->contains("presets")) ours["presets"] = (*last)["presets"];
  // Changed and changed back: what the file holds from the last save is still right.
  if (last && ours == *last) {
    mark_saved(revision, std::move(ours));
    return true;
  }
  const auto fail = [&](const std::string& error) {
    last_error_ = error;
    if (save_failures_ == 0) notice_("Couldn't save preferences: " + error + ". Retrying…");
    if (save_failures_ < UINT32_MAX) ++save_failures_;  // counting stops at the top
    if (save_failures_ == 3)
      notice_(
          "Preferences can't be saved: VESKA keeps retrying; until a save succeeds, preference changes are "
          "lost when it closes.");
    return false;
  };
  if (!path_) return fail("no config directory");
  auto lock = lock_beside(*path_);
  if (!lock) return fail(lock.error());
  // The file's presets did not load, and a library change is about to replace them: the file is set
  // aside first, so the user's presets are not lost for good (until then every save keeps them as read).
  if (presets_unread_ && last && ours["presets"] != (*last)["presets"]) {
    if (std::optional<std::string> kept = set_aside(*path_))
      notice_("The presets that could not be loaded were kept in " + *kept);
    presets_unread_ = false;
  }
  json content = ours;
  if (std::optional<std::string> text = read_text(*path_); text && last)
    if (auto theirs = base::parse_json_text(*text); theirs && theirs->is_object()) {
      content = std::move(*theirs);
      prefs::merge_json_changes(*last, ours, content);
    }
  const std::string text = content.dump(2) + "\n";
  auto written = base::write_file_atomically(
      *path_, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  if (!written) return fail(written.error().message);
  mark_saved(revision, std::move(ours));
  return true;
}

void PreferencesFile::save_if_due(engine::Engine& engine, Clock::time_point now) {
  if (engine.prefs_revision == saved_revision_) return;
  if (save_failures_ > 0) {
    // A new change since the failure brings the retry forward to two seconds after it.
    if (engine.prefs_revision != failed_revision_)
      next_save_retry_at_ = std::min(next_save_retry_at_, last_save_attempt_at_ + std::chrono::seconds(2));
    if (now < next_save_retry_at_) return;
  }
  if (write(engine)) return;
  last_save_attempt_at_ = now;
  failed_revision_ = engine.prefs_revision;
  next_save_retry_at_ =
      now + std::chrono::seconds(std::min<uint32_t>(1u << std::min<uint32_t>(save_failures_, 16), 30));
}

std::optional<PreferencesFile::Clock::duration> PreferencesFile::next_due(const engine::Engine& engine,
                                                                          Clock::time_point now) const {
  if (engine.prefs_revision == saved_revision_ || save_failures_ == 0) return std::nullopt;
  Clock::time_point at = next_save_retry_at_;
  if (engine.prefs_revision != failed_revision_)
    at = std::min(at, last_save_attempt_at_ + std::chrono::seconds(2));
  return std::max(at - now, Clock::duration::zero());
}

void PreferencesFile::flush(engine::Engine& engine) {
  if (engine.prefs_revision != saved_revision_) (void)write(engine);
}

}  // namespace qv::app
