// Steps shared by the commands that line layers up: per-layer offsets of the align and distribute
// commands turned into moves of every layer that travels with it (the layer, then the layers linked to
// it), and the per-layer entries of the Auto-Align result.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "doc/document.hpp"
#include "engine/command_error.hpp"
#include "geom/geom.hpp"

namespace qv::edit {

enum class AlignEdge : uint8_t {
  TopEdges = 0,
  VerticalCenters = 1,
  BottomEdges = 2,
  LeftEdges = 3,
  HorizontalCenters = 4,
  RightEdges = 5,
};
// "topEdges" ... "rightEdges"; nothing for any other text.
std::optional<AlignEdge> parse_align_edge(std::string_view text);

struct LayerMove {
  doc::LayerId layer = 0;
  int32_t dx = 0;
  int32_t dy = 0;
  friend bool operator==(const LayerMove&, const LayerMove&) = default;
};

// The ids of `ids` that lie inside no other layer of `ids`, in tree order; ids absent from the document
// are ignored, duplicates make no difference.
std::vector<doc::LayerId> selection_roots(const doc::Document& document, std::span<const doc::LayerId> ids);
// The distinct link groups of the layers of `ids` that exist and have one, ascending.
std::vector<uint64_t> link_groups_of(const doc::Document& document, std::span<const doc::LayerId> ids);
// `ids` as given (duplicates kept), then every other layer in tree order whose link group is one of theirs.
std::vector<doc::LayerId> with_linked_layers(const doc::Document& document, std::span<const doc::LayerId> ids);

// The layer's own pixels as they differ from the default pixel: a raster surface, the cached rendering of
// type, a shape or a smart object, the union over a group's children. Nothing for layers without pixels
// (adjustments, fills, content not yet rendered) or an empty extent; masks and effects play no part.
std::optional<geom::Rect> layer_pixel_bounds(const doc::Layer& layer);
// (root, pixel bounds) for each selection root of `ids` that has pixels, in tree order.
std::vector<std::pair<doc::LayerId, geom::Rect>> root_bounds(const doc::Document& document,
                                                             std::span<const doc::LayerId> ids);

// The first move of each layer, kept only when the layer is a root of the moved set (a layer inside a
// moved group travels with the group); the order is unchanged.
std::vector<LayerMove> normalize_moves(const doc::Document& document, std::span<const LayerMove> moves);
// Moves each layer by whole pixels with its vector parts; zero moves are skipped. Stops at the first
// missing ("no such layer {id}") or position-locked layer: the caller drops the whole edited copy.
base::expected<void, engine::CommandError> apply_layer_moves(doc::Document& document,
                                                            std::span<const LayerMove> moves);

// The rectangle's coordinate for the edge, doubled so that centres stay whole: 2 start, start + end or
// 2 end on the edge's axis.
int64_t doubled_edge_coordinate(const geom::Rect& rect, AlignEdge edge);
bool is_vertical_edge(AlignEdge edge);

// Each layer moves by floor((T - d) / 2) on the edge's axis, d being its doubled edge or centre
// coordinate (2 min, min + max or 2 max) and T the reference's, doubled the same way; the move is
// repeated for the layers linked to it.
std::vector<LayerMove> align_offsets(const doc::Document& document,
                                     std::span<const std::pair<doc::LayerId, geom::Rect>> layers,
                                     AlignEdge edge, int64_t doubled_target);
std::vector<LayerMove> distribute_offsets(const doc::Document& document, std::span<const LayerMove> moves);

// How the alignment step placed one layer; `projection` is unset when it did not place it. Kind 0 with a
// zero projection parameter is a plain homography.
struct AlignmentPlacement {
  double tx = 0, ty = 0;
  double projection_parameter = 0;
  double focal = 1;  // pixels; the cylinder or sphere radius of a curved projection
  std::array<double, 9> homography{1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::optional<uint8_t> projection;
};

// One {"layer", "mode", "matches", "matrix"} object per placed layer of `indices`, in that order; the
// matrix is H x translate(-tx, -ty) row by row for a plain homography (non-finite numbers as null), null
// otherwise. An index beyond the lists is an internal fault.
std::vector<nlohmann::json> auto_align_layer_entries(std::span<const size_t> indices,
                                                     std::span<const doc::LayerId> ids,
                                                     std::span<const AlignmentPlacement> placements,
                                                     std::span<const uint64_t> matches,
                                                     std::string_view mode);

// The rectangle a layer's pixels cover within the selection (all of them without one), for the
// canvas's frame around the selected layers; none for an id no layer has, a group, an adjustment layer
// without a mask, or an empty rectangle. Reads the document only.
std::optional<geom::Rect> layer_pixel_bounds(const doc::Document& document, doc::LayerId id);

}  // namespace qv::edit
