// Defringe: the colour of visible pixels near transparency replaced by colour grown in from the solid
// interior, so a cut-out loses the halo of the background it was lifted from.
#pragma once

#include <cstdint>
#include <string>

#include "base/expected.hpp"
#include "color/display_transform.hpp"
#include "geom/geom.hpp"
#include "raster/surface.hpp"

namespace qv::edit {

// Over `region` of `surface`: a pixel is transparent when its alpha is at most 0.01; visible pixels
// farther than `width` pixels (Euclidean) from every transparent pixel of the region keep their colour
// and are settled. The others take, pass by pass, the mean display colour of their settled 8-neighbours
// within the region and become settled for the next pass; pixels never reached keep their colour. Alpha
// never changes, and only the pixels given a new colour are converted and rewritten, so the untouched
// samples of any mode and depth keep their stored values. Returns whether any pixel changed; fails with
// a message when the working planes can't be held. A surface without alpha has nothing to defringe;
// widths above 255 count as 255.
base::expected<bool, std::string> defringe_surface(raster::Surface& surface, const geom::Rect& region,
                                                   int32_t width, const color::DisplayTransformRef& transform);

}  // namespace qv::edit
