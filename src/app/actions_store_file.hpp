// The Actions panel's recorded actions between runs: "actions.json" in the configuration folder, read
// once when the window starts and written whole (atomically) in the frame after every change, so a
// crash loses nothing recorded before it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/expected.hpp"
#include "ui/state/app_state.hpp"

namespace qv::app {

inline constexpr const char* kActionsFileName = "actions.json";

// The file's text: {"actions": [{"name", "steps": [[command id, parameters]...]}...]}, and "forms": the
// last run of each form that remembers one, by command id, when there are any.
std::string actions_file_text(const std::vector<ui::RecordedAction>& actions,
                              const nlohmann::json& forms = nlohmann::json::object());
// The actions a file's text holds, or what is wrong with it.
base::expected<std::vector<ui::RecordedAction>, std::string> read_actions_text(std::string_view text);

// What a start found: the actions (none for a missing file), and for a file that did not read, the
// message that says why and where it was set aside ("actions.damaged-1.json" beside it, never deleted).
struct LoadedActions {
  std::vector<ui::RecordedAction> actions;
  nlohmann::json forms = nlohmann::json::object();  // a "forms" member that is no object is left out
  std::optional<std::string> problem;
  bool saving = true;  // false when a damaged file could not be set aside: it is never written over
};
LoadedActions load_actions_file(const std::filesystem::path& file);

// Keeps the file in step with the window's actions: `sync` writes them when `actions_revision` has moved
// since the last write (a failed write is told on the status line and tried again on the next change).
class ActionsStore {
 public:
  ActionsStore() = default;
  ActionsStore(std::filesystem::path file, uint64_t revision) : file_(std::move(file)), saved_(revision) {}
  void sync(ui::AppState& state);

 private:
  std::optional<std::filesystem::path> file_;
  uint64_t saved_ = 0;
};

}  // namespace qv::app
