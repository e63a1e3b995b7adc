// Align and distribute moves and Auto-Align entries.
#include "edit/layers/align.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <limits>

#include "base/fault.hpp"
#include "base/numeric.hpp"
#include "doc/tree.hpp"
#include "edit/layers/edits.hpp"
#include "edit/layers/free_transform.hpp"
#include "edit/layers/walk.hpp"
#include "raster/surface.hpp"
#include "engine/params.hpp"

namespace qv::edit {

using namespace engine;
namespace {

// Rounds towards minus infinity, where plain `/` rounds towards zero, so half pixels fall the same
// way for moves in both directions: 9 gives 4 and -11 gives -6. Negating the smallest int64_t
// would overflow; align_offsets clamps its difference well short of that.
int64_t floor_half(int64_t v) {
  return v >= 0 ? v / 2 : -((-v + 1) / 2);
}

// Emits the layer's own move first, then the same offset for each layer linked to it. The
// one-element array is there because with_linked_layers takes a span.
void append_linked(const doc::Document& d, doc::LayerId id, int32_t dx, int32_t dy,
                   std::vector<LayerMove>& out) {
  const doc::LayerId one[] = {id};
  for (doc::LayerId i : with_linked_layers(d, one)) out.push_back({i, dx, dy});
}

}  // namespace

std::optional<AlignEdge> parse_align_edge(std::string_view text) {
  // The cast keeps the number, so parse_edge_kind has to number its kinds the way AlignEdge does.
  if (auto k = parse_edge_kind(text)) return static_cast<AlignEdge>(*k);
  return std::nullopt;
}

std::vector<doc::LayerId> selection_roots(const doc::Document& document, std::span<const doc::LayerId> ids) {
  const std::unordered_set<doc::LayerId> wanted(ids.begin(), ids.end());
  std::vector<doc::LayerId> out;
  // In tree order a group comes right before its children, so a kept path that is a prefix of a later
  // one is always the most recent kept path that is one.
  std::vector<doc::LayerPath> kept;
  // Walking the tree instead of `ids` gives tree order, and drops unknown ids and duplicates
  // without further checks.
  for (const doc::LayerEntry& e : doc::collect_layer_paths(document)) {
    if (!wanted.contains(e.layer->id)) continue;
    // A layer is inside a kept one when the kept path is a strict prefix of its own: {2} covers
    // {2, 0} and {2, 0, 1} but not {3}. The size test comes first so that std::equal cannot read
    // past the end of e.path.
    const bool inside = std::any_of(kept.begin(), kept.end(), [&](const doc::LayerPath& p) {
      return p.size() < e.path.size() && std::equal(p.begin(), p.end(), e.path.begin());
    });
    if (inside) continue;
    kept.push_back(e.path);
    out.push_back(e.layer->id);
  }
  return out;
}

std::vector<uint64_t> link_groups_of(const doc::Document& document, std::span<const doc::LayerId> ids) {
  std::vector<uint64_t> out;
  for (doc::LayerId id : ids)
    if (const doc::Layer* l = doc::find_layer(document, id); l && l->link_group) out.push_back(*l->link_group);
  // std::unique removes only neighbouring equals, and with_linked_layers runs a binary search on
  // the result, so the order matters to both.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::vector<doc::LayerId> with_linked_layers(const doc::Document& document, std::span<const doc::LayerId> ids) {
  std::vector<doc::LayerId> out(ids.begin(), ids.end());
  const std::vector<uint64_t> groups = link_groups_of(document, ids);
  if (groups.empty()) return out;
  // Seeded with the given ids, so that a linked layer already in the list is not appended a second
  // time.
  std::unordered_set<doc::LayerId> seen(ids.begin(), ids.end());
  for (const doc::LayerEntry& e : doc::collect_layer_paths(document))
    if (e.layer->link_group && std::binary_search(groups.begin(), groups.end(), *e.layer->link_group) &&
        seen.insert(e.layer->id).second)
      out.push_back(e.layer->id);
  return out;
}

// Recurses through groups. The visible flag is not consulted, so hidden children widen a group's
// bounds too.
std::optional<geom::Rect> layer_pixel_bounds(const doc::Layer& layer) {
  std::optional<geom::Rect> out;
  if (const doc::GroupContent* group = layer.group()) {
    // The first child with pixels starts the union; children without any are passed over instead
    // of adding an empty rectangle to it.
    for (const doc::Layer& child : group->children)
      if (auto b = layer_pixel_bounds(child)) out = out ? geom::rect_union(*out, *b) : *b;
  } else if (const raster::Surface* pixels = layer_pixel_surface(layer)) {
    if (const geom::Rect r = raster::surface_content_bounds(*pixels); !r.empty()) out = r;
  }
  return out;
}

std::vector<std::pair<doc::LayerId, geom::Rect>> root_bounds(const doc::Document& document,
                                                             std::span<const doc::LayerId> ids) {
  std::vector<std::pair<doc::LayerId, geom::Rect>> out;
  // A group that is a root yields one rectangle for its whole content, so it is lined up as a unit
  // and its selected children get no entry of their own.
  for (doc::LayerId id : selection_roots(document, ids))
    if (const doc::Layer* l = doc::find_layer(document, id))
      if (auto b = layer_pixel_bounds(*l)) out.emplace_back(id, *b);
  return out;
}

std::vector<LayerMove> normalize_moves(const doc::Document& document, std::span<const LayerMove> moves) {
  std::vector<LayerMove> first;
  std::unordered_set<doc::LayerId> seen;
  // The first move wins even when it is zero: (0, 0) followed by (5, 0) for the same layer leaves
  // the layer where it is.
  for (const LayerMove& m : moves)
    if (seen.insert(m.layer).second) first.push_back(m);
  std::vector<doc::LayerId> ids;
  for (const LayerMove& m : first) ids.push_back(m.layer);
  // translate_layer already carries a group's children along, so a child's own move would come on
  // top: a group and its child both moved by 5 would shift the child by 10.
  const std::vector<doc::LayerId> roots = selection_roots(document, ids);
  const std::unordered_set<doc::LayerId> keep(roots.begin(), roots.end());
  std::erase_if(first, [&](const LayerMove& m) { return !keep.contains(m.layer); });
  return first;
}

base::expected<void, CommandError> apply_layer_moves(doc::Document& document, std::span<const LayerMove> moves) {
  // The moves read the canvas size and pixel format only, which they never change.
  doc::Document context;
  context.width = document.width;
  context.height = document.height;
  context.mode = document.mode;
  context.depth = document.depth;
  for (const LayerMove& m : moves) {
    // Tested before the lookup, so a zero move of a missing or locked layer is not an error.
    if (m.dx == 0 && m.dy == 0) continue;
    doc::Layer* l = doc::find_layer(document, m.layer);
    if (!l) return base::unexpected(CommandError::no_such_layer(m.layer));
    if (l->locks.position || l->locks.all)
      return base::unexpected(CommandError::failed(fmt::format("layer \"{}\" is position-locked", l->name)));
    // Both calls are needed: the first shifts pixels, linked masks, text and smart objects, the
    // second linked vector masks and shapes.
    translate_layer(*l, m.dx, m.dy);
    translate_layer_vectors(context, *l, m.dx, m.dy);
  }
  return {};
}

bool is_vertical_edge(AlignEdge edge) {
  // Relies on AlignEdge listing its three vertical-axis values first, as 0 to 2; renumbering the
  // enum breaks this test.
  return static_cast<uint8_t>(edge) <= 2;
}

int64_t doubled_edge_coordinate(const geom::Rect& r, AlignEdge edge) {
  const bool vertical = is_vertical_edge(edge);
  // Widened to 64 bits before the doubling and adding below, so large coordinates cannot overflow.
  const int64_t lo = vertical ? r.y0 : r.x0, hi = vertical ? r.y1 : r.x1;
  switch (edge) {
    case AlignEdge::TopEdges:
    case AlignEdge::LeftEdges:
      return 2 * lo;
    case AlignEdge::BottomEdges:
    case AlignEdge::RightEdges:
      return 2 * hi;
    default:
      // Both centre kinds end here. Rows 10 to 21 give 31, which stands for a centre of 15.5.
      return lo + hi;
  }
}

std::vector<LayerMove> align_offsets(const doc::Document& document,
                                     std::span<const std::pair<doc::LayerId, geom::Rect>> layers,
                                     AlignEdge edge, int64_t doubled_target) {
  std::vector<LayerMove> out;
  const bool vertical = is_vertical_edge(edge);
  for (const auto& [id, r] : layers) {
    // For a layer with a doubled centre of 31, a target of 40 gives a difference of 9 and a move
    // of 4; a target of 20 gives -11 and a move of -6.
    const int64_t d = doubled_edge_coordinate(r, edge);
    // A target far outside the plane saturates rather than wrapping the move.
    const int64_t diff = doubled_target > std::numeric_limits<int64_t>::max() / 2 ||
                                 doubled_target < std::numeric_limits<int64_t>::min() / 2
                             ? (doubled_target > 0 ? std::numeric_limits<int64_t>::max() / 2
                                                   : std::numeric_limits<int64_t>::min() / 2)
                             : doubled_target - d;
    const int32_t delta = base::saturate_i32(floor_half(diff));
    // Two layers of one link group each carry the other along, so the list can name a layer twice,
    // with different offsets; normalize_moves settles that by keeping the first.
    append_linked(document, id, vertical ? 0 : delta, vertical ? delta : 0, out);
  }
  return out;
}

std::vector<LayerMove> distribute_offsets(const doc::Document& document, std::span<const LayerMove> moves) {
  std::vector<LayerMove> out;
  // The offsets arrive ready made; this step only repeats them for linked layers, with the same
  // possible duplicates as in align_offsets.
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
    // `k` indexes three parallel lists, so it has to be in range for each of them.
    QV_ASSERT(k < ids.size() && k < placements.size() && k < matches.size(),
              "aligned layer index out of range");
    const AlignmentPlacement& p = placements[k];
    // A layer that was not placed gets no entry, so the result can be shorter than `indices`; the
    // "layer" id tells entries apart, not their position.
    if (!p.projection) continue;
    nlohmann::json matrix = nullptr;
    if (*p.projection == 0 && p.projection_parameter == 0) {
      matrix = nlohmann::json::array();
      const auto& h = p.homography;
      for (int r = 0; r < 3; ++r) {
        // Multiplying by the translation changes only the third column. The identity with tx = 5
        // and ty = 3 gives the rows 1 0 -5, 0 1 -3 and 0 0 1.
        const double row[3] = {h[3 * r], h[3 * r + 1], h[3 * r + 2] - h[3 * r] * p.tx - h[3 * r + 1] * p.ty};
        // JSON has no NaN or infinity; a null in that place keeps the array at nine elements.
        for (double v : row) matrix.push_back(std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(nullptr));
      }
    }
    out.push_back(
        {{"layer", ids[k]}, {"model", mode}, {"matches", matches[k]}, {"matrix", std::move(matrix)}});
  }
  return out;
}

std::optional<geom::Rect> layer_pixel_bounds(const doc::Document& document, doc::LayerId id) {
  const std::optional<doc::LayerPath> path = doc::find_layer_path(document, id);
  if (!path) return std::nullopt;
  const doc::Layer* layer = doc::layer_at_path(document, *path);
  if (!layer || layer->is_group()) return std::nullopt;
  // Tested before the bounds are computed: without a mask, an adjustment layer has no extent of
  // its own to frame.
  if (doc::layer_kind(layer->content) == doc::LayerKind::Adjustment && !layer->mask) return std::nullopt;
  const geom::Rect r = layer_bounds_in_selection(document, *layer);
  if (r.x0 >= r.x1 || r.y0 >= r.y1) return std::nullopt;
  return r;
}

}  // namespace qv::edit
