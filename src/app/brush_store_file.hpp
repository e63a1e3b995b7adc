// The user's brush presets between runs: the store in "Presets/" of the configuration folder, read once
// at start-up into the engine through install_brush_store and brought up to date after every change of
// the preset list (only what changed is written).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>

#include "presets/store_sync.hpp"

namespace qv::engine {
struct Engine;
}

namespace qv::app {

inline constexpr const char* kBrushStoreFolderName = "Presets";

// Makes the engine the owner of the folder's store: the stored presets installed, then its saver. A
// folder that cannot be listed, or a load that cannot finish, attaches no store (nothing is saved in
// this run). The load's and the
// first save's warnings make one notice: the first, and how many more there are.
void start_brush_store(engine::Engine& engine, const std::filesystem::path& folder,
                       const std::function<void(const std::string&)>& notice);

// The same load, started when the window opens and attached between frames once it is done, so the
// window never waits for the tips to be read. Until then the engine keeps the built-in presets and
// saves nothing.
class PendingBrushStore {
 public:
  PendingBrushStore() = default;
  explicit PendingBrushStore(const std::filesystem::path& folder);
  // Whether a load is still under way.
  bool pending() const { return load_.valid(); }
  // Attaches the store (as start_brush_store does) when the load is done; nothing otherwise. Called
  // once per frame; never blocks.
  void poll(engine::Engine& engine, const std::function<void(const std::string&)>& notice);
  // How soon the frame loop should look again while the load runs: it may have nothing else to do.
  static constexpr std::chrono::milliseconds kPollInterval{50};

 private:
  std::future<std::optional<presets::LoadedBrushStore>> load_;
};

}  // namespace qv::app
