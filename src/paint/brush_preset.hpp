// Brush presets: the engine's named brushes, and the entries of the preset store's group files, whose
// tips the store keeps in files of their own and names by reference.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/expected.hpp"
#include "base/json_read.hpp"
#include "base/json_text.hpp"
#include "paint/brush_settings.hpp"

namespace qv::base {
class PrettyJsonWriter;
}

namespace qv::paint {

struct BrushPreset {
  std::string name;
  std::string group;
  BrushSettings brush;
  bool builtin = false;  // one of the default library's presets
};

// The preset store handle: where it was last saved and the warnings its writes collected.
struct BrushStore {
  std::optional<uint64_t> saved_at_revision;  // absent: not saved
  std::vector<std::string> pending_warnings;
};

// The engine's preset list (the built-in library first, then what the store adds) and its store.
struct BrushPresetState {
  std::vector<BrushPreset> presets;
  std::optional<BrushStore> store;
  uint64_t revision = 0;
};

// Tip bitmaps the store keeps apart; an absent reference is left out of the text.
struct TipRefs {
  std::optional<std::string> tip, dual_tip, texture;
  friend bool operator==(const TipRefs&, const TipRefs&) = default;
};

struct StoredPreset {
  std::string name;
  BrushSettings brush;
  TipRefs tips;
  friend bool operator==(const StoredPreset&, const StoredPreset&) = default;
};

// The element's codec, for records that hold a list of them; read_node reads JSON text, where a
// repeated key is refused.
struct StoredPresetCodec {
  using type = StoredPreset;
  static base::JsonResult<type> read(base::JsonSource s);
  static base::expected<type, base::JsonTextError> read_node(const base::JsonNode& n);
  static void write(base::PrettyJsonWriter& w, const type& v);
  static bool equal(const type& a, const type& b);
};

// Appends one compact element {"name","brush","tips"} per preset, in order, to the array the caller
// has opened in `w` (a compact writer). A brush holding a non-finite number makes the writer's
// finish() refuse the whole text, so a group file is never replaced by one that cannot be read.
void write_stored_presets_json(base::PrettyJsonWriter& w, std::span<const StoredPreset> presets);

// One element as the group file holds it.
base::expected<StoredPreset, base::JsonTextError> json_parse_stored_preset(std::string_view text);

// The presets of `group` (byte for byte) and all the others, each in input order.
std::pair<std::vector<BrushPreset>, std::vector<BrushPreset>> split_presets_by_group(std::vector<BrushPreset> presets,
                                                                                     std::string_view group);

}  // namespace qv::paint
