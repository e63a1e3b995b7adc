// New layers above the active one, and layers moved by whole pixels with their vector parts.
#include "edit/layer_edits.hpp"

#include <algorithm>

#include "doc/tree.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"
#include "raster/surface_geometry.hpp"
#include "vector/shape_render.hpp"

namespace qv::edit {

using namespace engine;

CommandResult add_layer_above_active(Engine& engine, doc::Layer layer, std::string label) {
  DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  // Copied before the commit, so the edit does not go back to the slot while the commit is under
  // way.
  const std::optional<doc::LayerId> anchor = slot->active_layer_id;
  // The edit moves the layer and the label out of the enclosing call, so it can do its work only
  // once.
  return commit_edit(engine, [&](doc::Document& d) -> base::expected<EditResult, CommandError> {
    const doc::LayerId id = doc::insert_layer(d, anchor, std::move(layer));
    return edit_result(std::move(label), id, nlohmann::json{{"layer", id}});
  });
}

void translate_layer(doc::Layer& layer, int32_t dx, int32_t dy) {
  // An unlinked mask keeps its place on the canvas while the layer's content moves beneath it.
  if (layer.mask && layer.mask->linked)
    layer.mask->surface = raster::shift_surface(layer.mask->surface, dx, dy);
  if (layer.fill_cache) layer.fill_cache->surface = raster::shift_surface(layer.fill_cache->surface, dx, dy);
  const geom::Affine by = geom::Affine::translate(dx, dy);
  if (auto* pixels = std::get_if<raster::Surface>(&layer.content)) {
    *pixels = raster::shift_surface(*pixels, dx, dy);
    // A video layer's frames are its pixels over time: they move with the layer.
    if (layer.video)
      for (raster::Surface& frame : layer.video->frames) frame = raster::shift_surface(frame, dx, dy);
  } else if (auto* group = layer.group()) {
    if (group->artboard) {
      geom::Rect& r = group->artboard->rect;
      r = geom::rect_translated(r, dx, dy);
    }
    // Each child goes through the whole function, so its own linked mask, nested groups and
    // artboards move as well.
    for (doc::Layer& child : group->children) translate_layer(child, dx, dy);
  } else if (auto* text = std::get_if<doc::TextContent>(&layer.content)) {
    // The move has to act after the layer's own transform: under a scale of 2, a shift of 10
    // applied first would come out as 20. The cached pixels shift by the same amount, so they
    // still match the transform without a new render.
    text->transform = by.then_after(text->transform);
    if (text->cache) text->cache = raster::shift_surface(*text->cache, dx, dy);
  } else if (auto* smart = std::get_if<doc::SmartObject>(&layer.content)) {
    smart->transform = by.then_after(smart->transform);
    if (smart->cache) smart->cache = raster::shift_surface(*smart->cache, dx, dy);
  }
}

namespace {

// The path and the live parameters describe the same shape, so the caller moves both by the same
// offset. Any kind other than Line must have a rect whose first two numbers are its position.
void move_live_shape(vector::LiveShape& live, double dx, double dy) {
  std::visit(
      [&](auto& v) {
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, vector::LiveShape::Line>) {
          v.from = {v.from.x + dx, v.from.y + dy};
          v.to = {v.to.x + dx, v.to.y + dy};
        } else {
          v.rect[0] += dx;
          v.rect[1] += dy;
        }
      },
      live.value);
}

}  // namespace

void translate_layer_vectors(const doc::Document& context, doc::Layer& layer, double dx, double dy) {
  const geom::Affine by = geom::Affine::translate(dx, dy);
  if (layer.vector_mask && layer.vector_mask->linked)
    layer.vector_mask->path = vector::transform_path(layer.vector_mask->path, by);
  if (auto* shape = std::get_if<vector::ShapeContent>(&layer.content)) {
    // The path has to move before the rendering below, which draws from it.
    shape->path = vector::transform_path(shape->path, by);
    if (shape->live) move_live_shape(*shape->live, dx, dy);
    // Rendered again rather than shifted: the stored pixels stop at the canvas edge, and a shape moved
    // in from beyond it must show the part that was outside.
    shape->cache = vector::rasterize_path_to_surface(
        *shape, doc::layer_format_for(context.mode, context.depth), doc::canvas_rect(context));
  } else if (doc::GroupContent* group = layer.group()) {
    // The group's own linked vector mask has already moved above; the recursion does the same for
    // each child's mask and shape.
    for (doc::Layer& child : group->children) translate_layer_vectors(context, child, dx, dy);
  }
}

bool is_background_layer(const doc::Layer& layer) {
  // All four conditions must hold, so a renamed layer, or one with either lock off, counts as an
  // ordinary layer.
  return layer.name == "Background" && doc::layer_kind(layer.content) == doc::LayerKind::Raster &&
         layer.locks.transparency && layer.locks.position;
}

bool convert_background_layer(doc::Layer& layer) {
  // Once converted, a layer no longer passes this test, so a second call changes nothing and
  // returns false.
  if (!is_background_layer(layer)) return false;
  layer.name = "Layer 0";
  layer.locks.transparency = false;
  layer.locks.position = false;
  return true;
}

}  // namespace qv::edit
