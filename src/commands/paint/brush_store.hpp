// Installing the brush preset store read at start-up: built-in presets the user hid go, stored presets
// join (replacing built-ins of the same name, never a preset the user made meanwhile), the user's
// order applies, and the store is written back once when it is not saved at the new revision.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "paint/brush_library.hpp"
#include "paint/brush_preset.hpp"

namespace qv::commands {

// The engine's one preset record; installing reads its name and builtin flag.
using BrushPreset = paint::BrushPreset;

using BrushStore = paint::BrushStore;

struct LoadedBrushStore {
  BrushStore store;
  std::vector<BrushPreset> presets;          // in stored order
  std::vector<std::string> hidden_builtins;  // built-in names the user removed
  std::vector<std::string> order;            // names in the user's order
  std::vector<std::string> warnings;         // the loader's problems
};

// The engine's preset list and store.
using BrushPresetState = paint::BrushPresetState;

// Writes the store's index and preset files: the engine's saver type.
using SaveBrushPresets = engine::SaveBrushPresets;

// The rule by which preset names match, shared with find_preset_by_name.
using paint::brush_names_match;

// Merges the loaded store into `state`, makes it the state's store, bumps the revision, saves when
// needed and returns the loader's warnings followed by the store's pending ones (which it takes).
std::vector<std::string> install_brush_store(BrushPresetState& state, LoadedBrushStore loaded,
                                             const SaveBrushPresets& save);

}  // namespace qv::commands
