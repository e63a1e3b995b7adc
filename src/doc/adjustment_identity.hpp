// Which adjustments change nothing: the settings of each kind that leave every pixel as it is.
#pragma once

#include "doc/adjustment.hpp"

namespace qv::doc {

// Whether the adjustment leaves every pixel as it is: Levels and Curves with every channel the identity
// (a curve's points all on the diagonal from 0 to 1), Brightness/Contrast, Exposure, Vibrance,
// Hue/Saturation (not colorizing), Color Balance and Selective Color at zero, the Channel Mixer's own
// channels unmixed, a Color Lookup without a usable table. Black & White, Photo Filter, Invert,
// Posterize, Threshold, Gradient Map and kept PSD blocks always change something.
bool adjustment_is_identity(const Adjustment& adjustment);

}  // namespace qv::doc
