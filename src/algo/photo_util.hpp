// Small pure helpers of the photo kernels.
#pragma once

namespace qv::algo {

// Distance in pixels from (x, y) to the nearest line of a grid of pitch `a` whose lines wobble by
// smooth value noise of up to 0.15 a: 0 on a line, at most a / 2, the same for the same inputs.
float mosaic_tile_distance(float a, float x, float y);

}  // namespace qv::algo
