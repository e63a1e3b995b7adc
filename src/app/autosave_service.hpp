// The shell's one autosave manager: the recovery folder in the configuration folder, the documents of
// an earlier run that ended without discarding its entries (a crash, a kill) reopened at the start, the
// open documents' snapshots handed to the format module's workers on the preference's schedule, and the
// entries removed again once their document is saved or closed, or the session ends normally.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_dirs.hpp"
#include "app/startup.hpp"
#include "format/autosave.hpp"

namespace qv::engine {
struct Engine;
}
namespace qv::prefs {
struct Preferences;
}
namespace qv::format {
class AutosaveManager;
}

namespace qv::app {

// Overrides the preference's interval (whole minutes, at least one) with whole seconds, 1..14400, so
// that a test does not wait minutes for the first autosave. Any other value is ignored.
inline constexpr const char* kAutosaveSecondsVariable = "QUORVANE_AUTOSAVE_SECONDS";

struct AutosaveSchedule {
  bool enabled = true;
  std::chrono::seconds interval{180};
};
// `fileHandling.autosave` and `fileHandling.autosaveMinutes`, with the variable's override.
AutosaveSchedule autosave_schedule(const prefs::Preferences& preferences, const EnvLookup& env = process_env);

// One recovered document as the start reopened it.
struct RecoveredDocument {
  std::string name;
  std::optional<std::string> original_path;
  size_t index = 0;  // its slot
};

// What a stop kept: how many unsaved documents have a copy of their present state on disk, and those
// whose copy could not be written, with the reason.
struct NotKept {
  std::string name;
  std::string reason;
};
struct KeptWork {
  size_t kept = 0;
  std::vector<NotKept> failed;
};

class AutosaveService {
 public:
  using Clock = std::chrono::steady_clock;

  // `folder` absent (no configuration folder): nothing is recovered or autosaved. `writer` (tests) stands
  // in for the bundle folder writer of the workers.
  AutosaveService(std::optional<std::filesystem::path> folder, std::function<void(const std::string&)> notice,
                  EnvLookup env = process_env, format::BundleFolderWriter writer = {});
  ~AutosaveService();
  AutosaveService(const AutosaveService&) = delete;
  AutosaveService& operator=(const AutosaveService&) = delete;

  // Reopens every recoverable entry as an unsaved document without a file, named as its entry says,
  // and gives a notice for each. The entry stays on disk until this run has autosaved the document
  // again, or the document is saved or closed, so a second crash before then loses nothing.
  std::vector<RecoveredDocument> recover(engine::Engine& engine);

  // Called between turns of the loop: hands each modified document's newest snapshot to its worker
  // once the interval has passed since its first change after the last request; removes the entries
  // of documents saved or closed since the last call.
  void tick(engine::Engine& engine, Clock::time_point now = Clock::now());

  // How long until a tick has work that no change brings: the earliest autosave of a modified
  // document whose interval is running, or the next look (a second) for the written copy that lets an
  // earlier run's entry go. None when only a change could give a tick something to do.
  std::optional<Clock::duration> next_due(const engine::Engine& engine, Clock::time_point now = Clock::now()) const;

  // A normal end: every entry of this run goes (the window asked about unsaved work).
  void finish(engine::Engine& engine);

  // An end nobody was asked about (a stop signal): every document with unsaved changes is written as it
  // stands now by its worker (the autosave's writer and atomic files), whatever the preference and the
  // interval say, and the call waits until each copy is on disk or has failed. Their entries stay for
  // the next start; an earlier run's entry goes once its document's new copy is written; the entries of
  // documents saved or closed go as at every tick.
  KeptWork keep_unsaved(engine::Engine& engine);

  // keep_unsaved, then tells the notice what was kept: the count, each copy that failed and why, or that
  // nothing was unsaved. The end of every shell that a stop from outside ends.
  KeptWork keep_unsaved_and_say(engine::Engine& engine);

  const format::AutosaveManager* manager() const { return manager_.get(); }

 private:
  struct Tracked {
    uint64_t requested_revision = 0;              // of the last snapshot handed over; 0: none
    std::optional<Clock::time_point> changed_at;  // the first change seen since then
    bool failed = false;                          // the last request could not start its worker
  };
  void discard(uint64_t id);
  // Removes the entries of documents that are saved or closed.
  void forget_finished(const engine::Engine& engine);
  // Removes each earlier run's entry whose document this run has written a copy of.
  void release_inherited();

  std::optional<std::filesystem::path> folder_;
  std::function<void(const std::string&)> notice_;
  EnvLookup env_;
  std::unique_ptr<format::AutosaveManager> manager_;
  std::map<uint64_t, Tracked> tracked_;
  // Entries of the earlier run, by the id of the document reopened from them.
  std::map<uint64_t, std::string> inherited_;
};

}  // namespace qv::app
