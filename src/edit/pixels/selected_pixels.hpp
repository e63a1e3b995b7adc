// The selected pixels of a surface painted with a colour or erased, weighted by the selection's coverage,
// and a layer cleared over an area the way "edit.clear" clears it.
#pragma once

#include <array>

#include "base/expected.hpp"
#include "doc/document.hpp"
#include "engine/command_error.hpp"
#include "geom/geom.hpp"
#include "raster/surface.hpp"

namespace qv::edit {

// Every pixel of `rect` gets `rgba` (display RGBA, straight alpha) composited over it with the weight
// coverage × the colour's alpha; coverage 1 without a mask. Pixels without coverage keep their bytes.
// Tiles that read the same source tile under the same coverage share one result; when the distinct
// results would not fit in memory both refuse with Failed before any pixel changes. With
// `preserve_transparency` every pixel keeps its alpha and takes the composited colour.
base::expected<void, engine::CommandError> fill_selected_pixels(raster::Surface& surface, const geom::Rect& rect,
                                                                const std::array<float, 4>& rgba,
                                                                const raster::Surface* mask,
                                                                const doc::Document& document,
                                                                bool preserve_transparency = false);
// Alpha multiplied by (1 - coverage) over `rect`, pixels whose alpha reaches 0 set to all zeros; the
// whole rectangle without a mask.
base::expected<void, engine::CommandError> clear_selected_pixels(raster::Surface& surface, const geom::Rect& rect,
                                                                 const raster::Surface* mask);

// Clears the layer's pixels over `area` (painted with `background` on a background layer). NoSuchLayer
// for a missing id, Failed for a layer without pixels or with its pixels locked.
base::expected<void, engine::CommandError> clear_layer_pixels(doc::Document& document, doc::LayerId layer,
                                                              const geom::Rect& area,
                                                              const raster::Surface* mask,
                                                              const std::array<float, 4>& background);

}  // namespace qv::edit
