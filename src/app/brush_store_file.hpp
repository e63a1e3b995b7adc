// The user's brush presets between runs: "Brushes/" in the configuration folder holds "index.json"
// (the group files in order, the built-in presets the user removed, and the names in the user's order)
// and one file per group, an array of the store's preset elements (tips written inline). Read once at
// start-up into the engine through install_brush_store; written again whenever the preset list moves.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "commands/paint/brush_store.hpp"

namespace qv::engine {
struct Engine;
}

namespace qv::app {

inline constexpr const char* kBrushStoreFolderName = "Brushes";
// Largest index or group file read; a larger one is a warning and is skipped.
inline constexpr uint64_t kMaxBrushStoreFileBytes = 64u << 20;

// What the folder holds. A missing folder is an empty store; every file or element that does not read
// is a warning ("brush presets: {file}: {reason}") and is left out, never the end of the load.
commands::LoadedBrushStore load_brush_store(const std::filesystem::path& folder);

// Writes the presets that are not built-in by group, then the index (each file atomically); a failed
// write is a warning in the store, the earlier files stay as they were.
void save_brush_store(const std::filesystem::path& folder, paint::BrushStore& store,
                      const std::vector<paint::BrushPreset>& presets);

// Makes the engine the owner of the folder's store: its saver, then the loaded store installed; the
// notices are the load's and the first save's warnings.
void start_brush_store(engine::Engine& engine, const std::filesystem::path& folder,
                       const std::function<void(const std::string&)>& notice);

}  // namespace qv::app
