// Align and distribute moves and Auto-Align entries.
#include "edit/layer_align.hpp"

#include <cmath>
#include <limits>

#include "base/fault.hpp"
#include "base/numeric.hpp"
#include "doc/tree.hpp"
#include "engine/params.hpp"

namespace qv::edit {

using namespace engine;
namespace {

// Halves rounding down, where plain division would round towards zero: -3 gives -((3 + 1) / 2) =
// -2, not -1.
int64_t floor_half(int64_t v) {
  return v >= 0 ? v / 2 : -((-v + 1) / 2);
}

void append_linked(const doc::Document& d, doc::LayerId id, int32_t dx, int32_t dy,
                   std::vector<LayerMove>& out) {
  for (doc::LayerId i : with_linked_layers(d, id)) out.push_back({i, dx, dy});
}

}  // namespace

std::optional<AlignEdge> parse_align_edge(std::string_view text) {
  // The cast needs the values of parse_edge_kind to number the edges exactly as AlignEdge does.
  if (auto k = parse_edge_kind(text)) return static_cast<AlignEdge>(*k);
  return std::nullopt;
}

std::vector<doc::LayerId> with_linked_layers(const doc::Document& document, doc::LayerId id) {
  std::vector<doc::LayerId> out{id};
  const doc::Layer* layer = doc::find_layer(document, id);
  // A layer that is not found or has no link group still yields its own id, so the result is never
  // empty.
  if (!layer || !layer->link_group) return out;
  for (const doc::LayerEntry& e : doc::collect_layer_paths(document))
    if (e.layer->id != id && e.layer->link_group == layer->link_group &&
        std::find(out.begin(), out.end(), e.layer->id) == out.end())
      out.push_back(e.layer->id);
  return out;
}

std::vector<LayerMove> align_offsets(const doc::Document& document,
                                     std::span<const std::pair<doc::LayerId, geom::Rect>> layers,
                                     AlignEdge edge, int64_t doubled_target) {
  std::vector<LayerMove> out;
  // Relies on the order of AlignEdge: values 0 to 2 move layers along y, 3 to 5 along x.
  const bool vertical = static_cast<uint8_t>(edge) <= 2;
  for (const auto& [id, r] : layers) {
    const int64_t lo = vertical ? r.y0 : r.x0, hi = vertical ? r.y1 : r.x1;
    int64_t d;
    switch (edge) {
      case AlignEdge::TopEdges:
      case AlignEdge::LeftEdges:
        d = 2 * lo;
        break;
      case AlignEdge::BottomEdges:
      case AlignEdge::RightEdges:
        d = 2 * hi;
        break;
      default:
        // The centre stays doubled so that an odd sum loses nothing before the single rounding
        // below. A layer from 10 to 15 with a doubled target of 20 has d = 25 and a difference of
        // -5, and so moves by -3.
        d = lo + hi;
        break;
    }
    // A target far outside the plane saturates rather than wrapping the move.
    const int64_t diff = doubled_target > std::numeric_limits<int64_t>::max() / 2 ||
                                 doubled_target < std::numeric_limits<int64_t>::min() / 2
                             ? (doubled_target > 0 ? std::numeric_limits<int64_t>::max() / 2
                                                   : std::numeric_limits<int64_t>::min() / 2)
                             : doubled_target - d;
    const int32_t delta = base::saturate_i32(floor_half(diff));
    // The linked layers get the offset worked out for this layer, not one from their own bounds,
    // so the group keeps its inner arrangement.
    append_linked(document, id, vertical ? 0 : delta, vertical ? delta : 0, out);
  }
  return out;
}

// The offsets arrive already worked out; this only repeats each one for the layers linked to its
// layer, in the order of the moves.
std::vector<LayerMove> distribute_offsets(const doc::Document& document, std::span<const LayerMove> moves) {
  std::vector<LayerMove> out;
  for (const LayerMove& m : moves) append_linked(document, m.layer, m.dx, m.dy, out);
  return out;
}

std::vector<nlohmann::json> auto_align_layer_entries(std::span<const size_t> indices,
                                                     std::span<const doc::LayerId> ids,
                                                     std::span<const AlignmentPlacement> placements,
                                                     std::span<const uint64_t> matches,
                                                     std::string_view mode) {
  std::vector<nlohmann::json> out;
  for (size_t k : indices) {
    // The three lists run in parallel: one k picks the id, the placement and the match count of
    // the same layer.
    QV_ASSERT(k < ids.size() && k < placements.size() && k < matches.size(),
              "aligned layer index out of range");
    const AlignmentPlacement& p = placements[k];
    // Skipped layers leave no gap, so an entry's place in the result need not match its place in
    // indices; its "layer" id tells which one it is.
    if (!p.projection) continue;
    nlohmann::json matrix = nullptr;
    if (*p.projection == 0 && p.projection_parameter == 0) {
      matrix = nlohmann::json::array();
      const auto& h = p.homography;
      for (int r = 0; r < 3; ++r) {
        // Multiplying by the translation changes only the third column, which becomes h2 - h0 * tx
        // - h1 * ty in each row. The identity with tx = 5 and ty = 3 gives the rows 1 0 -5, 0 1 -3
        // and 0 0 1.
        const double row[3] = {h[3 * r], h[3 * r + 1], h[3 * r + 2] - h[3 * r] * p.tx - h[3 * r + 1] * p.ty};
        for (double v : row) matrix.push_back(std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(nullptr));
      }
    }
    out.push_back(
        {{"layer", ids[k]}, {"mode", mode}, {"matches", matches[k]}, {"matrix", std::move(matrix)}});
  }
  return out;
}

}  // namespace qv::edit
