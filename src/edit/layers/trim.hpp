// One layer alone in a document of its own, cropped to its pixels: what layer exports and image assets
// are made from. The source document is never changed.
#pragma once

#include "base/expected.hpp"
#include "doc/document.hpp"
#include "engine/command_error.hpp"

namespace qv::edit {

// A document holding the composite of layer `id` alone (made visible, unclipped, outside its groups),
// cropped to the bounding box of its pixels with alpha above 0 within the canvas. Its mode, depth,
// resolution and profile are the source's; the layer's pixels take the source's depth with alpha, in
// the source's mode except that Bitmap and Duotone become Grayscale and Indexed and Multichannel RGB.
// Fails with "no such layer {id}" or "the layer is empty", or when the pixels would not fit in memory.
base::expected<doc::Document, engine::CommandError> layer_to_trimmed_document(const doc::Document& document,
                                                                              doc::LayerId id);

}  // namespace qv::edit
