// New layers above the active one, and layers moved by whole pixels.
#include "edit/layer_edits.hpp"

#include <algorithm>

#include "doc/tree.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"
#include "raster/surface_geometry.hpp"

namespace qv::edit {

using namespace engine;

CommandResult add_layer_above_active(Engine& engine, doc::Layer layer, std::string label) {
  DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const std::optional<doc::LayerId> anchor = slot->active_layer_id;
  return commit_edit(engine, [&](doc::Document& d) -> base::expected<EditResult, CommandError> {
    const doc::LayerId id = doc::insert_layer(d, anchor, std::move(layer));
    return edit_result(std::move(label), id, nlohmann::json{{"layer", id}});
  });
}

void translate_layer(doc::Layer& layer, int32_t dx, int32_t dy) {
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
    for (doc::Layer& child : group->children) translate_layer(child, dx, dy);
  } else if (auto* text = std::get_if<doc::TextContent>(&layer.content)) {
    text->transform = by.then_after(text->transform);
    if (text->cache) text->cache = raster::shift_surface(*text->cache, dx, dy);
  } else if (auto* smart = std::get_if<doc::SmartObject>(&layer.content)) {
    smart->transform = by.then_after(smart->transform);
    if (smart->cache) smart->cache = raster::shift_surface(*smart->cache, dx, dy);
  }
}

bool is_background_layer(const doc::Layer& layer) {
  return layer.name == "Background" && doc::layer_kind(layer.content) == doc::LayerKind::Raster &&
         layer.locks.transparency && layer.locks.position;
}

bool convert_background_layer(doc::Layer& layer) {
  if (!is_background_layer(layer)) return false;
  layer.name = "Layer 0";
  layer.locks.transparency = false;
  layer.locks.position = false;
  return true;
}

}  // namespace qv::edit
