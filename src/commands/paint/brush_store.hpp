// Installing the brush preset store read at start-up: built-in presets the user hid go, stored presets
// join (replacing built-ins of the same name, never a preset the user made meanwhile), the user's
// order applies, and the store is written back once when it is not saved at the new revision.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "paint/brush_preset.hpp"

namespace qv::commands {

// The engine's one preset record; installing reads its name and builtin flag.
using BrushPreset = paint::BrushPreset;

// The store handle: where it was last saved and the warnings its writes collected.
struct BrushStore {
  std::optional<uint64_t> saved_at_revision;  // absent: not saved
  std::vector<std::string> pending_warnings;
};

struct LoadedBrushStore {
  BrushStore store;
  std::vector<BrushPreset> presets;          // in stored order
  std::vector<std::string> hidden_builtins;  // built-in names the user removed
  std::vector<std::string> order;            // names in the user's order
  std::vector<std::string> warnings;         // the loader's problems
};

// The engine's brush state.
struct BrushPresetState {
  std::vector<BrushPreset> presets;
  std::optional<BrushStore> store;
  uint64_t revision = 0;
};

// Writes the store's index and preset files; each failed write adds a warning to the store.
using SaveBrushPresets = std::function<void(BrushStore& store, const std::vector<BrushPreset>& presets)>;

// Equal by length and bytes with ASCII A-Z folded to a-z; nothing else folded.
bool brush_names_match(std::string_view a, std::string_view b);

// Merges the loaded store into `state`, makes it the state's store, bumps the revision, saves when
// needed and returns the loader's warnings followed by the store's pending ones (which it takes).
std::vector<std::string> install_brush_store(BrushPresetState& state, LoadedBrushStore loaded,
                                             const SaveBrushPresets& save);

}  // namespace qv::commands
