// Preset bundles: brush presets and custom shapes as one self-describing JSON value, the form the
// Export/Import Presets command hands out and takes back. Reading checks the whole value before it
// gives anything, so a bad bundle never leaves half its presets behind.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/expected.hpp"
#include "engine/engine.hpp"
#include "paint/brush_preset.hpp"

namespace qv::edit {

inline constexpr std::string_view kPresetFileFormat = "quorvane-presets";
inline constexpr uint32_t kPresetFileVersion = 1;

struct PresetFile {
  std::string format;    // empty when the value had none
  uint32_t version = 0;  // read, never checked
  std::vector<paint::BrushPreset> brushes;
  std::vector<engine::CustomShape> custom_shapes;
};

// The bundle's shape: an object whose "format" (string), "version" (u32), "brushes" ([{"name", "brush",
// "builtin"?, "group"?}]) and "customShapes" ([{"name", "path"}]) are each optional; other keys are
// ignored. The error is the reader's reason ("missing field `brush`", "invalid value: floating point
// `1e+40`, expected f32"); the format word is left to the caller.
base::expected<PresetFile, std::string> read_preset_file(const nlohmann::json& value);

// {"brushes", "customShapes", "format", "version"} with every entry given; "group" only when not empty.
// Fails with the brush writer's message when a preset holds a number it cannot write.
base::expected<nlohmann::json, std::string> write_preset_file(std::span<const paint::BrushPreset> brushes,
                                                              std::span<const engine::CustomShape> shapes);

// Replaces the entry of the same name (byte for byte) in place, else appends: the bundle's merge rule,
// also the one custom shapes are defined by.
template <class Entry>
void merge_by_name(std::vector<Entry>& list, Entry entry) {
  for (Entry& e : list)
    if (e.name == entry.name) {
      e = std::move(entry);
      return;
    }
  list.push_back(std::move(entry));
}

}  // namespace qv::edit
