// Subject selection without a neural network: saliency and the analysis of a uniform backdrop make a
// trimap that GrabCut resolves on a reduced copy; the mask is enlarged and, over a uniform backdrop,
// reworked along its edge at full resolution.
#pragma once

#include <optional>

#include "algo/region_mask.hpp"
#include "algo/segment/pixel_source.hpp"

namespace qv::algo {

// The main object of `rect`; none when nothing is found (a rectangle under 4 x 4 included).
std::optional<RegionMask> select_subject(const PixelSource& source, const geom::Rect& rect);

// The mask's edge band (pixels whose 5 x 5 neighbourhood is mixed) recomputed from the mean colours of
// the surely selected and surely unselected pixels within 13 x 13, in bands of 128 rows. The mask's
// rectangle lies inside rect; a result without selected pixels gives the input back.
RegionMask refine_subject_edges(const PixelSource& source, const geom::Rect& rect, RegionMask mask);

}  // namespace qv::algo
