/*
 * Turns the engine's command log into text by remembering how many entries it has already passed.
 * Each call formats the entries from that position to the end, joins them into one string and
 * hands its bytes to the append hook.
 */
#include "ui/shell/history_log.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "ui/state/app_state.hpp"

namespace qv::ui {

namespace {

constexpr std::array<std::string_view, 4> kSessionCommands{"file.new", "file.open", "file.openAs", "file.close"};
constexpr std::string_view kEllipsis = "\u2026";

}  // namespace

std::string history_log_line(const engine::Catalogue* catalogue, const engine::CommandLogEntry& entry,
                             prefs::HistoryLogDetail detail) {
  if (detail == prefs::HistoryLogDetail::SessionsOnly &&
      std::find(kSessionCommands.begin(), kSessionCommands.end(), entry.id) == kSessionCommands.end())
    return {};
  std::string_view label = entry.id;
  // A null catalogue, an unknown id, an index outside the command list or an empty label each
  // leave the id as the label.
  if (catalogue)
    if (const auto it = catalogue->index.find(entry.id); it != catalogue->index.end() && it->second < catalogue->commands.size())
      if (!catalogue->commands[it->second].label.empty()) label = catalogue->commands[it->second].label;
  while (label.ends_with(kEllipsis)) label.remove_suffix(kEllipsis.size());
  std::string line(label);
  if (detail == prefs::HistoryLogDetail::Detailed) {
    line += "  ";
    line += entry.id;
    line += ' ';
    // Parameters that are not text of ours (bytes a caller passed) still make a line rather than throw.
    line += entry.params.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  line += '\n';
  return line;
}

void write_history_log(AppState& state) {
  const std::vector<engine::CommandLogEntry>& log = state.engine.command_log;
  const uint64_t n = log.size();
  // Equal counts mean nothing new. A log that shrank, say from 12 entries to 5, pulls the position
  // back to 5 without writing those five, so the next entry added is still logged.
  if (n <= state.ui.history_log_position) {
    state.ui.history_log_position = n;
    return;
  }
  const uint64_t from = state.ui.history_log_position;
  // Moved before the checks below, so entries skipped there are not written later.
  state.ui.history_log_position = n;
  const prefs::HistoryLog& prefs = state.engine.preferences.history_log;
  if (!prefs.enabled || prefs.destination == prefs::HistoryLogDestination::Metadata || prefs.file_path.empty() ||
      !state.services.append_history_log)
    return;
  std::string text;
  for (uint64_t i = from; i < n; ++i) text += history_log_line(state.engine.catalogue.get(), log[i], prefs.detail);
  // Under SessionsOnly every new entry may give an empty line, and then the hook is not called.
  if (text.empty()) return;
  (void)state.services.append_history_log(
      prefs.file_path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

}  // namespace qv::ui
