/*
 * Gates pixel commands by returning the first failed check's message, or nullopt when the active
 * layer qualifies.
 */
#include "edit/edit_support.hpp"

#include "doc/layer.hpp"
#include "engine/engine.hpp"

namespace qv::edit {

engine::Availability require_raster_layer(const engine::Engine& engine) {
  if (!engine::active_slot(engine)) return "no document open";
  auto layer = engine::active_layer(engine);
  if (!layer) return "no active layer";
  // Looks only at the content's kind, so whatever isn't Raster is refused here.
  if (doc::layer_kind((*layer)->content) != doc::LayerKind::Raster) return "the active layer has no pixels";
  return std::nullopt;
}

}  // namespace qv::edit
