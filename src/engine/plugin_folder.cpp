#include "engine/plugin_folder.hpp"

#include <mutex>

namespace qv::engine {

namespace {

struct State {
  std::mutex lock;
  PluginFolderLoader loader;
  AdditionalFolderRecord record;
};

State& state() {
  static State s;
  return s;
}

std::string_view trimmed(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const size_t first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

}  // namespace

void set_plugin_folder_loader(PluginFolderLoader loader) {
  std::lock_guard guard(state().lock);
  state().loader = std::move(loader);
}

void apply_additional_plugins_folder(bool use, std::string_view folder) {
  const std::string_view text = trimmed(folder);
  if (!use || text.empty()) return;
  State& s = state();
  // Held across the load: a reload of the same folder waits instead of loading it a second time.
  std::lock_guard guard(s.lock);
  if (!s.loader || (s.record.folder && *s.record.folder == text)) return;
  AdditionalFolderRecord next{std::string(text), s.loader(std::string(text))};
  s.record = std::move(next);
}

AdditionalFolderRecord additional_folder_record() {
  std::lock_guard guard(state().lock);
  return state().record;
}

void set_additional_folder_record(AdditionalFolderRecord record) {
  std::lock_guard guard(state().lock);
  state().record = std::move(record);
}

}  // namespace qv::engine
