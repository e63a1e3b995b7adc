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

class AutosaveService {
 public:
  using Clock = std::chrono::steady_clock;

  // `folder` absent (no configuration folder): nothing is recovered or autosaved.
  AutosaveService(std::optional<std::filesystem::path> folder, std::function<void(const std::string&)> notice,
                  EnvLookup env = process_env);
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

  // An end nobody was asked about (a stop signal): every modified document's newest state goes to its
  // worker now, whatever the interval, and its entry stays for the next start (the workers finish
  // writing as the service goes). Gives how many documents are kept.
  size_t keep_unsaved(engine::Engine& engine);

  const format::AutosaveManager* manager() const { return manager_.get(); }

 private:
  struct Tracked {
    uint64_t requested_revision = 0;              // of the last snapshot handed over; 0: none
    std::optional<Clock::time_point> changed_at;  // the first change seen since then
    bool failed = false;                          // the last request could not start its worker
  };
  void discard(uint64_t id);
  // `tick`'s work; with `at_once` every modified document is handed over whatever its interval.
  void hand_over(engine::Engine& engine, Clock::time_point now, bool at_once);

  std::optional<std::filesystem::path> folder_;
  std::function<void(const std::string&)> notice_;
  EnvLookup env_;
  std::unique_ptr<format::AutosaveManager> manager_;
  std::map<uint64_t, Tracked> tracked_;
  // Entries of the earlier run, by the id of the document reopened from them.
  std::map<uint64_t, std::string> inherited_;
};

}  // namespace qv::app
