// Parameters of the content-aware fill that more than one caller reads.
#pragma once

#include <string_view>

namespace qv::edit {

// The colour adaptation strength of a "colorAdaptation" word: "none" 0, "high" 0.65, "veryHigh" 0.9; any
// other text, "default" and the empty text included, 0.35. Letter case counts.
float color_adaptation_strength(std::string_view word);

}  // namespace qv::edit
