// The procedural tips of the built-in brushes. Nothing is stored: each generator draws a square tile of
// `size` x `size` 16-bit samples as a pure function of its arguments, so the library is the same on every
// run and thread. A size of 0 gives an empty tile.
#pragma once

#include <cstdint>

#include "paint/gray_tile.hpp"

namespace qv::paint {

GrayTile chalk_tip(uint32_t size, uint32_t seed);                    // disc, ragged rim, speckles
GrayTile spatter_tip(uint32_t size, uint32_t seed, uint32_t count);  // soft dots around the centre
GrayTile bristle_tip(uint32_t size, uint32_t seed);                  // ellipse of horizontal streaks
GrayTile charcoal_tip(uint32_t size, uint32_t seed);                 // squashed grainy blob
GrayTile grass_tip(uint32_t size, uint32_t seed, uint32_t count);    // blades from the bottom edge
GrayTile sponge_tip(uint32_t size, uint32_t seed);                   // porous disc, wobbly rim
GrayTile rake_tip(uint32_t size, uint32_t seed, uint32_t count);     // a row of round bristles, at most 0.9
GrayTile leaf_tip(uint32_t size);                                    // leaf pointing right, stem on the left
GrayTile sparkle_tip(uint32_t size);                                 // four-pointed star with a halo

}  // namespace qv::paint
