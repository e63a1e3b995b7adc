// Small rules the panels, tools and commands of the interface share: where a chosen file's folder ends,
// whether a transform lifts pixels through the selection, where a plain Save writes, which channel Load
// Selection proposes, the active document's display transform as one number, a command id as a label,
// the dashes of a dragged rectangle, and the payload of a dragged brush preset.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "automation/requests.hpp"
#include "doc/layer.hpp"
#include "engine/catalogue.hpp"
#include "raster/surface.hpp"
#include "ui/menus/command_entry.hpp"

namespace qv::engine {
struct Engine;
}

namespace qv::ui {

using automation::last_path_separator;

// The selection a free transform lifts the layer's pixels through: kept for layers with pixels at hand
// (raster; text, shape and smart layers while rendered), dropped for the others.
std::optional<raster::Surface> selection_for_transform(std::optional<raster::Surface> selection, const doc::Layer& layer);
// Where "file.save" writes without asking: its own "path" text, else the active document's file when
// that is a layered format; nothing otherwise (a flat image is never overwritten by a plain Save).
std::optional<std::string> save_target_path(const nlohmann::json& params, const engine::Engine& engine);
// The channel Load Selection proposes: the document's first extra channel, else the first offered
// (the composite).
std::string default_load_selection_channel(const std::optional<std::string>& first_extra,
                                           std::span<const std::string> offered);
// The active document's display transform as its fingerprint (what the canvases key their display
// tables on); 0 without a document.
uint64_t display_transform_fingerprint(const engine::Engine& engine);

struct Segment {
  std::array<float, 2> a, b;
  friend bool operator==(const Segment&, const Segment&) = default;
};
// Dashes of 3 with gaps of 3 along the polyline, continuing round the corners, a dash first.
std::vector<Segment> dashed_outline(std::span<const std::array<float, 2>, 5> points);

// A dragged brush preset (its id) or preset group (its name).
struct PresetDrag { std::string id; };
struct PresetGroupDrag { std::string name; };
using BrushPresetDrag = std::variant<PresetDrag, PresetGroupDrag>;
// Whether a row takes a dropped payload: a preset row takes no group and not itself; a group row takes
// any preset and any other group.
bool preset_row_accepts(std::string_view row_id, const BrushPresetDrag& payload);
bool group_row_accepts(std::string_view group_name, const BrushPresetDrag& payload);

}  // namespace qv::ui

namespace qv::ui {

// The text without its space characters (U+0020 only; tabs and other white space stay).
std::string strip_spaces(std::string_view text);
// The layer the Select and Mask view shows its preview in: a new layer with a fresh id.
doc::Layer select_and_mask_view_layer(doc::LayerContent content);

}  // namespace qv::ui
