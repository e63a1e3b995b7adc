// Availability checks that the Edit and Image menu's pixel commands share.
#pragma once

#include "engine/catalogue.hpp"

namespace qv::edit {

// An open document whose active layer is a raster layer. A type, shape or smart-object layer fails even
// with a rendered cache: an edit of that cache would be re-rendered away. Messages, in order: "no document
// open", "no active layer", "the active layer has no pixels".
engine::Availability require_raster_layer(const engine::Engine& engine);

}  // namespace qv::edit
