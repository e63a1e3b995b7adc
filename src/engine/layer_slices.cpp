/*
 * Works out the rectangle a layer gives its slice and rewrites a document's layer-based slices to
 * match. Bounds come from the content, recursively for plain groups, then widen by the effects and
 * by the slice's outsets. Edges are widened in 64 bits and saturated to 32. The document is a
 * shared constant snapshot, so a change is made on a copy that replaces the slot's pointer, and
 * other holders of the old snapshot see no change.
 */
#include "engine/layer_slices.hpp"

#include <algorithm>
#include <limits>

#include "compose/effects.hpp"
#include "doc/tree.hpp"
#include "engine/engine.hpp"
#include "raster/surface.hpp"

namespace qv::engine {

namespace {

int32_t saturate(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

geom::Rect content_bounds(const std::optional<raster::Surface>& s) {
  return s ? raster::surface_content_bounds(*s) : geom::Rect{};
}

}  // namespace

geom::Rect layer_slice_bounds(const doc::Layer& layer) {
  geom::Rect r{};
  if (const auto* s = std::get_if<raster::Surface>(&layer.content)) {
    r = raster::surface_content_bounds(*s);
  } else if (const auto* g = std::get_if<doc::GroupContent>(&layer.content)) {
    if (g->artboard) {
      r = g->artboard->rect;
    } else {
      for (const doc::Layer& child : g->children) {
        if (!child.visible) continue;
        const geom::Rect c = layer_slice_bounds(child);
        // Joining an empty rectangle would stretch the union to its meaningless corners. The
        // child's bounds already include its own effects.
        if (c.empty()) continue;
        r = r.empty() ? c : geom::Rect{std::min(r.x0, c.x0), std::min(r.y0, c.y0), std::max(r.x1, c.x1), std::max(r.y1, c.y1)};
      }
    }
  } else if (const auto* t = std::get_if<doc::TextContent>(&layer.content)) {
    r = content_bounds(t->cache);
  } else if (const auto* sh = std::get_if<vector::ShapeContent>(&layer.content)) {
    r = content_bounds(sh->cache);
  } else if (const auto* so = std::get_if<doc::SmartObject>(&layer.content)) {
    r = content_bounds(so->cache);
  }
  // Leaves before the effects step, which would otherwise grow an empty layer into a real
  // rectangle.
  if (r.empty()) return r;
  const bool any_effect = std::any_of(layer.effects.items.begin(), layer.effects.items.end(),
                                      [](const doc::Effect& e) { return doc::effect_enabled(e); });
  if (layer.effects.enabled && any_effect) {
    const int64_t grow = compose::effects_extent(layer);
    r = {saturate(r.x0 - grow), saturate(r.y0 - grow), saturate(r.x1 + grow), saturate(r.y1 + grow)};
  }
  return r;
}

void refresh_layer_slices(DocumentSlot& slot) {
  const doc::Document& d = *slot.document;
  if (std::none_of(d.slices.list.begin(), d.slices.list.end(),
                   [](const doc::Slice& s) { return s.origin == doc::SliceOrigin::Layer; }))
    return;
  std::vector<doc::Slice> next;
  next.reserve(d.slices.list.size());
  for (const doc::Slice& s : d.slices.list) {
    if (s.origin != doc::SliceOrigin::Layer) {
      next.push_back(s);
      continue;
    }
    // A slice with no layer id is dropped just like one whose layer is not found.
    const doc::Layer* layer = s.layer ? doc::find_layer(d, *s.layer) : nullptr;
    if (!layer) continue;
    doc::Slice moved = s;
    // Bounds 10, 20, 30, 40 with outsets 1, 2, 3, 4 give 8, 19, 34, 43. For an empty layer the
    // slice stays, with an empty rectangle and no outsets.
    const geom::Rect b = layer_slice_bounds(*layer);
    // Outsets: top, left, bottom, right.
    moved.rect = b.empty() ? b
                           : geom::Rect{saturate(int64_t{b.x0} - s.outsets[1]), saturate(int64_t{b.y0} - s.outsets[0]),
                                        saturate(int64_t{b.x1} + s.outsets[3]), saturate(int64_t{b.y1} + s.outsets[2])};
    next.push_back(std::move(moved));
  }
  if (next == d.slices.list) return;
  doc::Document edited = d;
  edited.slices.list = std::move(next);
  // May free the snapshot that d refers to, so d must not be used after this.
  slot.document = std::make_shared<const doc::Document>(std::move(edited));
}

}  // namespace qv::engine
