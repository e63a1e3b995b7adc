// Operations on a document's layer tree: the pre-order walk with index paths, lookup by id, insertion,
// removal, moving within a list, unique names, and small queries over the tree. Nothing keeps an
// index: every query walks the tree. Absence is a result (optional, false, or insertion on top).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "doc/document.hpp"

namespace qv::doc {

// Indices from the top-level list down through the groups to one layer; valid only for the
// document version it was taken from.
using LayerPath = std::vector<size_t>;

struct LayerEntry {
  LayerPath path;
  size_t depth = 0;  // groups above the layer
  const Layer* layer = nullptr;
};

// Every layer in pre-order: each list from index 0 (bottom) upward, a group right before its children.
std::vector<LayerEntry> collect_layer_paths(const Document& doc);

std::optional<LayerPath> find_layer_path(const Document& doc, LayerId id);
// The first layer in pre-order with the id; walks the tree without allocating.
const Layer* find_layer(const Document& doc, LayerId id);
Layer* find_layer(Document& doc, LayerId id);
// The layer a path leads to; null for a path out of range or through a non-group.
const Layer* layer_at_path(const Document& doc, const LayerPath& path);
Layer* layer_at_path(Document& doc, const LayerPath& path);

// Inserts directly above the anchor in the anchor's own list, or on top of the document when no
// anchor is given or found. Returns the layer's id (the caller keeps ids unique).
LayerId insert_layer(Document& doc, std::optional<LayerId> anchor, Layer layer);
// Takes the layer (with its subtree) out of its list; absent and nothing changed when not found.
std::optional<Layer> remove_layer(Document& doc, LayerId id);
// Moves the layer by `delta` places within its own list (positive: up); false and nothing changed when
// the target lies outside the list or the id is not found.
bool move_layer_by(Document& doc, LayerId id, int32_t delta);

// "{base} {n}" for the smallest n >= 1 that no layer at any depth bears (compared byte for byte).
std::string unique_layer_name(const Document& doc, std::string_view base);

// The top-level artboard containing the layer (an artboard contains itself); absent otherwise.
std::optional<LayerId> artboard_of_layer(const Document& doc, LayerId id);

struct ArtboardEntry {
  std::string_view name;
  LayerId id = 0;
  const Artboard* artboard = nullptr;
};
// Top-level groups that are artboards, bottom to top.
std::vector<ArtboardEntry> artboard_list(const Document& doc);

// Ids the comp's states name that no layer has, in state order (duplicates kept).
std::vector<LayerId> missing_layer_ids(const Document& doc, const LayerComp& comp);

// One more than the largest slice id (1 for none). When that would wrap past the largest 32-bit id,
// the smallest id from 1 that no slice uses.
uint32_t next_slice_id(const Slices& slices);

// Whether a change of the layer can change the look of the layers beneath it beyond its own pixels:
// an unclipped adjustment layer, or a pass-through group holding such a layer at any depth.
bool affects_layers_below(const Layer& layer);

// The Background layer: the bottom-most top-level layer when it is a raster layer named exactly
// "Background" with its transparency and position locks on. Edits that must move it, erase it to
// transparency or give it a mask first turn it into an ordinary layer. The first form asks whether the
// document has one, the second whether `layer` (any layer of the document) is it.
bool is_background_layer(const Document& doc);
// The test the cropping and straightening commands make of one layer on its own: named exactly
// "Background" with its position locked, wherever it stands.
bool is_background_layer(const Layer& layer);
// For the layer of that id: named exactly "Background" with transparency locked, the value of its position
// lock; false for any other layer.
bool is_locked_background(LayerId id, const Layer& layer);
bool is_background_layer(std::span<const Layer> top_level, const Layer& layer);
// Renames the list's first layer "Layer 0" and clears its transparency and position locks when it has
// the id and is the Background layer; otherwise nothing changes.
void promote_background_layer(std::vector<Layer>& top_level, LayerId id);

// Removes from `layers` every layer the test holds for, with all it contains (a removed group's children
// are not tested), then walks the children of the groups that stayed in the same way. Returns how many
// layers the test removed; the contents of removed groups are not counted.
size_t remove_layers_where(std::vector<Layer>& layers, const std::function<bool(const Layer&)>& test);
// Sets the effects switch of every layer that has at least one effect, groups and their children alike,
// a layer before its children. A layer without effects keeps its switch.
void set_layer_effects_enabled(std::vector<Layer>& layers, bool enabled);
// A raster layer with no pixel off its default, no mask and no effects; a group whose children are all
// empty (or that has none). Other kinds are never empty.
bool layer_is_empty(const Layer& layer);

// The pixels a layer keeps: a raster layer's surface (a video layer's current frame too), the cached
// rendering of a text, shape or smart object layer (null until rendered); null for groups, adjustments
// and fills.
const raster::Surface* layer_pixels(const Layer& layer);

// The layers whose pixels cover document pixel (x, y), topmost first and a group's children before the
// group: every layer visible along its whole path, a raster, text, shape or smart layer where its alpha
// is above zero, a fill layer everywhere; an enabled pixel mask multiplies the coverage. Groups,
// adjustments and video layers are never hit.
std::vector<LayerId> layers_at_point(const Document& doc, int32_t x, int32_t y);

// 1.0 pixel = 1.0 "pixels" exactly.
bool measurement_scale_is_default(const MeasurementScale& scale);

}  // namespace qv::doc
