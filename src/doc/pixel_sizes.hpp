// The values of a document that are lengths in its pixels, and their scaling with the pixels: the one
// list that a resize, an export at another scale and a preview on a reduced copy share, so that each
// looks like the full-size result resampled.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string_view>

#include "doc/document.hpp"

namespace qv::doc {

// Multiplies every number of a parameter object under a spatial key (`base::is_spatial_param`) by
// `factor`; other keys and parameters that are not an object are left alone. A positive length stays
// at least 0.1 ("cellSize" at least 1), so a small radius keeps its filter doing something; zero and
// negative lengths (a shift left or up) are scaled as they stand. A result that is not finite becomes
// null, which the command's own parameter check refuses.
void scale_spatial_params(nlohmann::json& params, double factor);

// Every length in pixels that a layer holds apart from its pixels, multiplied by `factor`: its effects
// (scale_effects), the feathers of its layer and vector masks, a shape's stroke width (its dashes are
// multiples of it), the scale of pattern fills (fill layers, shape fills and strokes, the kept fill
// rendering's record) and the spatial parameters of a smart object's filters. Children of a group are
// scaled too. Outlines, transforms and positions are not lengths of this kind: they follow the map of
// the canvas (edit::transform_layer_vectors). A factor of exactly 1 changes nothing.
void scale_layer_pixel_sizes(Layer& layer, float factor);

}  // namespace qv::doc
