// Installing the loaded brush preset store into the engine's brush state.
#include "commands/paint/brush_store.hpp"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "text/font_names.hpp"

namespace qv::commands {

namespace {

// The order key of a name: its full Unicode lower case, so "Éclair" finds "éclair" in the order.
std::string order_key(std::string_view name) {
  return text::unicode_lower(name);
}

}  // namespace

std::vector<std::string> install_brush_store(BrushPresetState& state, LoadedBrushStore loaded,
                                             const SaveBrushPresets& save) {
  auto& presets = state.presets;
  if (!loaded.hidden_builtins.empty()) {
    std::erase_if(presets, [&](const BrushPreset& p) {
      if (!p.builtin) return false;
      return std::any_of(loaded.hidden_builtins.begin(), loaded.hidden_builtins.end(),
                         [&](const std::string& h) { return brush_names_match(h, p.name); });
    });
  }

  for (BrushPreset& stored : loaded.presets) {
    auto it = std::find_if(presets.begin(), presets.end(),
                           [&](const BrushPreset& p) { return brush_names_match(p.name, stored.name); });
    if (it == presets.end())
      presets.push_back(std::move(stored));
    else if (it->builtin)
      *it = std::move(stored);
    // A preset the user made before the store arrived wins over the stored one.
  }

  if (!loaded.order.empty()) {
    std::unordered_map<std::string, size_t> position;
    for (size_t i = 0; i < loaded.order.size(); ++i) position[order_key(loaded.order[i])] = i;
    if (presets.size() >= 2) {
      const auto key = [&](const BrushPreset& p) {
        auto it = position.find(order_key(p.name));
        return it == position.end() ? std::numeric_limits<size_t>::max() : it->second;
      };
      std::stable_sort(presets.begin(), presets.end(),
                       [&](const BrushPreset& a, const BrushPreset& b) { return key(a) < key(b); });
    }
  }

  state.store = std::move(loaded.store);
  state.revision += 1;
  BrushStore& store = *state.store;
  if (store.saved_at_revision != state.revision) {
    if (save) save(store, presets);
    store.saved_at_revision = state.revision;
  }

  std::vector<std::string> warnings = std::move(loaded.warnings);
  for (std::string& w : store.pending_warnings) warnings.push_back(std::move(w));
  store.pending_warnings.clear();
  return warnings;
}

}  // namespace qv::commands
