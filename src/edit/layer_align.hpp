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

#include "doc/document.hpp"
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

// The id itself, then every other layer sharing a link group with it, in depth-first tree order.
std::vector<doc::LayerId> with_linked_layers(const doc::Document& document, doc::LayerId id);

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

}  // namespace qv::edit
