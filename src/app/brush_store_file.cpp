/*
 * Loads stored brush presets from a folder, installs them in an engine and gives the engine a
 * callback that writes later changes back. Both ways in share one attach step: one waits for the
 * load's future, the other looks at it between frames. The callback is set only when the load
 * yields a store.
 */
#include "app/brush_store_file.hpp"

#include <memory>

#include "commands/paint/brush_store.hpp"
#include "engine/engine.hpp"
#include "presets/store_sync.hpp"

namespace qv::app {

namespace {

void attach_brush_store(engine::Engine& engine, std::optional<presets::LoadedBrushStore> received,
                        const std::function<void(const std::string&)>& notice) {
  if (!received) {
    // A load that cannot finish (memory ran out) leaves the built-in presets and attaches no store, so
    // nothing on disk is replaced in this run.
    if (notice) notice("brush presets: the store could not be read; the built-in presets are used");
    return;
  }
  presets::LoadedBrushStore loaded = std::move(*received);
  // The load ended without a store: its messages are told, and the engine's presets and save
  // callback stay as they were.
  if (!loaded.store) {
    if (auto text = presets::brush_store_notice(loaded.messages); text && notice) notice(*text);
    return;
  }
  // The files' tables live with the saver; the engine's handle carries the save state and its messages.
  auto files = std::make_shared<presets::BrushStore>(std::move(*loaded.store));
  // The shared pointer keeps the tables alive as long as any copy of this callback. It is set
  // before the install below, which is handed the same callback.
  engine.save_brush_presets = [files](paint::BrushStore& handle, const std::vector<paint::BrushPreset>& list) {
    presets::save_brush_store(*files, list);
    for (std::string& m : files->messages) handle.pending_warnings.push_back(std::move(m));
    // Without the clear, the moved-from strings would be passed on again at the next save.
    files->messages.clear();
  };
  commands::LoadedBrushStore install;
  install.store = paint::BrushStore{};
  install.presets = std::move(loaded.presets);
  install.hidden_builtins = std::move(loaded.hidden_builtins);
  install.order = std::move(loaded.order);
  install.warnings = std::move(loaded.messages);
  const std::vector<std::string> warnings =
      commands::install_brush_store(engine.brush_presets, std::move(install), engine.save_brush_presets);
  if (auto text = presets::brush_store_notice(warnings); text && notice) notice(*text);
}

std::future<std::optional<presets::LoadedBrushStore>> load_folder(const std::filesystem::path& folder) {
  return presets::start_brush_store_load(std::make_shared<presets::FolderBackend>(folder.string()));
}

}  // namespace

void start_brush_store(engine::Engine& engine, const std::filesystem::path& folder,
                       const std::function<void(const std::string&)>& notice) {
  attach_brush_store(engine, load_folder(folder).get(), notice);
}

PendingBrushStore::PendingBrushStore(const std::filesystem::path& folder) : load_(load_folder(folder)) {}

void PendingBrushStore::poll(engine::Engine& engine, const std::function<void(const std::string&)>& notice) {
  // Taking the result with get() leaves the future invalid, so the store is attached once and
  // later calls return here.
  if (!load_.valid() || load_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
  attach_brush_store(engine, load_.get(), notice);
}

}  // namespace qv::app
