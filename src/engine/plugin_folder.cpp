/*
 * Keeps one process-wide loader and the record of the last folder load, both reached only under
 * one mutex. Applying a folder compares it with the record, runs the loader and stores the
 * outcome.
 */
#include "engine/plugin_folder.hpp"

#include <mutex>

#include "base/text.hpp"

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

}  // namespace

void set_plugin_folder_loader(PluginFolderLoader loader) {
  std::lock_guard guard(state().lock);
  state().loader = std::move(loader);
}

void apply_additional_plugins_folder(bool use, std::string_view folder) {
  const std::string_view text = base::trim_ascii_space(folder);
  if (!use || text.empty()) return;
  State& s = state();
  // Held across the load: a reload of the same folder waits instead of loading it a second time.
  std::lock_guard guard(s.lock);
  if (!s.loader || (s.record.folder && *s.record.folder == text)) return;
  // The loader runs with the mutex held, and std::mutex is not recursive, so it must not call back
  // into these functions. If it throws, the old record stays.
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
