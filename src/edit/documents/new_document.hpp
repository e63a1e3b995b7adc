// New documents as "file.new" and the other document builders make them: one background layer filled
// with a colour, or one transparent layer.
#pragma once

#include <array>
#include <string>

#include "doc/document.hpp"

namespace qv::edit {

// The document plus one locked pixel layer "Background" filled over the canvas with `rgba` (display
// RGB with alpha, converted to the document's mode; the alpha becomes the pixels' alpha). The interior
// tiles share one filled tile, so a large canvas costs one tile plus the map.
doc::Document new_document_with_background(std::string name, uint32_t width, uint32_t height, raster::ColorMode mode,
                                           raster::SampleType depth, std::array<float, 4> rgba);
// The document plus one transparent, unlocked pixel layer "Layer 1".
doc::Document new_document_transparent(std::string name, uint32_t width, uint32_t height, raster::ColorMode mode,
                                        raster::SampleType depth);

}  // namespace qv::edit
