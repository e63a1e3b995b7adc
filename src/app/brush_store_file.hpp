// The user's brush presets between runs: the store in "Presets/" of the configuration folder, read once
// at start-up into the engine through install_brush_store and brought up to date after every change of
// the preset list (only what changed is written).
#pragma once

#include <filesystem>
#include <functional>
#include <string>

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

}  // namespace qv::app
