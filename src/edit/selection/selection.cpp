// Selection surfaces: building, filling and bringing back from history.
#include "edit/selection/selection.hpp"

#include "engine/engine.hpp"
#include "raster/surface_geometry.hpp"

namespace qv::edit {

namespace {

constexpr raster::PixelFormat kSelectionFormat{raster::ColorMode::Grayscale, raster::SampleType::U8, false};

}  // namespace

// Takes the surface by value, so a caller that passes a copy keeps its own tiles.
std::optional<raster::Surface> nonempty_selection(raster::Surface s) {
  raster::drop_default_tiles(s);
  if (raster::surface_content_bounds(s).empty()) return std::nullopt;
  return s;
}

raster::Surface new_selection_surface() {
  return raster::new_surface(kSelectionFormat);
}

void fill_rect_shared(raster::Surface& surface, const geom::Rect& rect, float value) {
  if (rect.empty()) return;
  const float values[5] = {value, value, value, value, value};
  raster::SharedTile solid;
  for (const raster::TileKey key : raster::tile_keys_of(rect)) {
    const geom::Rect area = raster::tile_area(key);
    const geom::Rect part = geom::rect_intersect(area, rect);
    if (part == area) {
      // The solid tile is made at the first whole tile and inserted again for the later ones, so
      // 100 whole tiles cost the pixels of one. A rectangle that covers no tile completely never
      // creates it; its parts are written pixel by pixel into their own tiles.
      if (!solid) solid = raster::new_filled_tile(surface, values);
      raster::insert_tile(surface, key, solid);
    } else {
      (void)raster::fill_region(surface, part, values);
    }
  }
}

std::optional<raster::Surface> last_selection_in_history(const engine::Engine& engine) {
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot || slot->document->selection) return std::nullopt;
  // Walks from the newest undo state back, skipping states without a document or a selection. A
  // copy is returned, so the history stays as it is.
  for (auto it = slot->history.undo.rbegin(); it != slot->history.undo.rend(); ++it)
    if (it->document && it->document->selection) return *it->document->selection;
  return std::nullopt;
}

}  // namespace qv::edit
