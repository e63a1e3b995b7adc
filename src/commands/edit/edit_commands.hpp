// "edit.clear" and the pixel steps it is made of: painting the selected pixels with a colour or
// erasing them, weighted by the selection's coverage.
#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <optional>

#include "doc/document.hpp"
#include "engine/command_error.hpp"
#include "geom/geom.hpp"
#include "raster/surface.hpp"

namespace qv::engine {

struct Engine;

// Every pixel of `rect` gets `rgba` (display RGBA, straight alpha) composited over it with the weight
// coverage × the colour's alpha; coverage 1 without a mask. Pixels without coverage keep their bytes.
void fill_selected_pixels(raster::Surface& surface, const geom::Rect& rect, const std::array<float, 4>& rgba,
                          const raster::Surface* mask, const doc::Document& document);
// Alpha multiplied by (1 - coverage) over `rect`, pixels whose alpha reaches 0 set to all zeros; the
// whole rectangle without a mask.
void clear_selected_pixels(raster::Surface& surface, const geom::Rect& rect, const raster::Surface* mask);

// Clears the layer's pixels over `area` (painted with `background` on a background layer). NoSuchLayer
// for a missing id, Failed for a layer without pixels or with its pixels locked.
base::expected<void, CommandError> clear_layer_pixels(doc::Document& document, doc::LayerId layer,
                                                      const geom::Rect& area, const raster::Surface* mask,
                                                      const std::array<float, 4>& background);

// "edit.clear"
CommandResult run_edit_clear(Engine& engine, const nlohmann::json& params);

}  // namespace qv::engine
