// New layers above the active one, and layers moved by whole pixels with their vector parts.
#include "edit/layers/edits.hpp"

#include <algorithm>

#include "doc/tree.hpp"
#include "edit/smart/object.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"
#include "compose/content.hpp"
#include "compose/shape.hpp"
#include "raster/surface_geometry.hpp"
#include "vector/shape_content.hpp"
#include "vector/shape_render.hpp"

namespace qv::edit {

using namespace engine;

// The edit moves `layer` and `label` out of the arguments, so it can supply them only once. The
// new id is both the edit's layer and the "layer" value of the result.
CommandResult add_layer_above_active(Engine& engine, doc::Layer layer, std::string label) {
  DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const std::optional<doc::LayerId> anchor = slot->active_layer_id;
  return commit_edit(engine, [&](doc::Document& d) -> base::expected<EditResult, CommandError> {
    const doc::LayerId id = doc::insert_layer(d, anchor, std::move(layer));
    return edit_result(std::move(label), id, nlohmann::json{{"layer", id}});
  });
}

// Covers only part of a move: vector masks and shape content are left to move_vectors, so a caller
// needs translate_layer_vectors as well, or translate_layer_deep for both.
void translate_layer(doc::Layer& layer, int32_t dx, int32_t dy) {
  // An unlinked mask stays where it is on the canvas while the content moves beneath it.
  if (layer.mask && layer.mask->linked)
    layer.mask->surface = raster::offset_surface(layer.mask->surface, dx, dy);
  if (layer.fill_cache) layer.fill_cache->surface = raster::offset_surface(layer.fill_cache->surface, dx, dy);
  const geom::Affine by = geom::Affine::translate(dx, dy);
  if (auto* pixels = std::get_if<raster::Surface>(&layer.content)) {
    *pixels = raster::offset_surface(*pixels, dx, dy);
    // A video layer's frames are its pixels over time: they move with the layer.
    if (layer.video)
      for (raster::Surface& frame : layer.video->frames) frame = raster::offset_surface(frame, dx, dy);
  } else if (auto* group = layer.group()) {
    // The artboard's frame is stored apart from the children, so it has to be shifted along with
    // them.
    if (group->artboard) {
      geom::Rect& r = group->artboard->rect;
      r = geom::rect_translated(r, dx, dy);
    }
    // Each child goes through the same checks, so an unlinked mask inside a moved group stays put.
    for (doc::Layer& child : group->children) translate_layer(child, dx, dy);
  } else if (auto* text = std::get_if<doc::TextContent>(&layer.content)) {
    text->transform = by.then_after(text->transform);
    // The rendered text is shifted together with its transform, which keeps the two in step
    // without rendering again.
    if (text->cache) text->cache = raster::offset_surface(*text->cache, dx, dy);
  } else if (auto* smart = std::get_if<doc::SmartObject>(&layer.content)) {
    translate_smart_object(*smart, dx, dy);
  }
}

CommandResult set_selected_layers_visibility(Engine& engine, bool show) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const std::vector<doc::LayerId> ids = selected_layers_in_order(*slot);
  return commit_edit(engine, [&](doc::Document& d) -> base::expected<EditResult, CommandError> {
    // The ids were collected before the edit began; one that no longer resolves is passed over.
    // Only the layer's own flag changes, not those of its children.
    for (doc::LayerId id : ids)
      if (doc::Layer* l = doc::find_layer(d, id)) l->visible = show;
    return edit_result(show ? "Show Layers" : "Hide Layers");
  });
}

CommandResult layer_from_background(Engine& engine) {
  return commit_edit(engine, [&](doc::Document& d) -> base::expected<EditResult, CommandError> {
    // Has to come before front(), which needs a layer in the list.
    if (!doc::is_background_layer(d)) return base::unexpected(CommandError::failed("the document has no Background layer"));
    const doc::LayerId id = d.layers.front().id;
    doc::promote_background_layer(d.layers, id);
    return edit_result("Layer From Background", id, nlohmann::json{{"layer", id}});
  });
}

namespace {

// The vector parts of a move. A shape's stored pixels stop at the canvas edge: the committed move
// renders them again so a shape moved in from beyond the edge shows the part that was outside; the live
// preview only shifts them, unless they touch the edge, to keep each drag offset cheap.
void move_vectors(const doc::Document& context, doc::Layer& layer, int32_t dx, int32_t dy, bool shift_inner_cache) {
  const geom::Affine by = geom::Affine::translate(dx, dy);
  // As with pixel masks, an unlinked vector mask keeps its place.
  if (layer.vector_mask && layer.vector_mask->linked)
    layer.vector_mask->path = vector::transform_path(layer.vector_mask->path, by);
  if (auto* shape = std::get_if<vector::ShapeContent>(&layer.content)) {
    bool shift = false;
    if (shift_inner_cache && shape->cache) {
      // Measured before the shape is transformed, while the cache still shows the old position. On
      // a canvas 100 wide, pixels spanning 10 to 99 can be shifted, but a span reaching 100 may
      // have been cut off and is rendered again.
      const geom::Rect b = compose::nonzero_bounds(*shape->cache);
      shift = b.empty() || !(b.x0 < 1 || b.y0 < 1 || int64_t{b.x1} >= int64_t{context.width} ||
                             int64_t{b.y1} >= int64_t{context.height});
    }
    // Must come before the rendering below, which draws the shape from its moved geometry.
    vector::transform_shape_content(*shape, by);
    // A committed move renders the shape even if it had no cache, whereas a preview leaves a shape
    // without a cache as it is.
    if (shift)
      shape->cache = raster::offset_surface(*shape->cache, dx, dy);
    else if (!shift_inner_cache || shape->cache)
      shape->cache = compose::rasterize_shape(*shape, doc::layer_format_for(context.mode, context.depth),
                                              doc::canvas_rect(context), context.patterns);
  } else if (doc::GroupContent* group = layer.group()) {
    for (doc::Layer& child : group->children) move_vectors(context, child, dx, dy, shift_inner_cache);
  }
}

}  // namespace

// Used for committed moves, after translate_layer. `context` supplies the canvas rectangle and
// layer format and is not modified.
void translate_layer_vectors(const doc::Document& context, doc::Layer& layer, int32_t dx, int32_t dy) {
  move_vectors(context, layer, dx, dy, false);
}

// Does both parts of a move in one call, with the cheaper handling of shape caches. Following it
// with translate_layer_vectors would move the paths twice. translate_layer does not touch shape
// content, so a shape's cache is shifted only once.
void translate_layer_deep(const doc::Document& context, doc::Layer& layer, int32_t dx, int32_t dy) {
  translate_layer(layer, dx, dy);
  move_vectors(context, layer, dx, dy, true);
}

}  // namespace qv::edit
