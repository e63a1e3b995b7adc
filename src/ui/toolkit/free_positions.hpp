// The positions a list of on/off flags leaves free: the channel view's shown colour components are
// those its "hidden" flags leave off, and a list shorter than the channels hides none of the rest.
#pragma once

#include <cstddef>
#include <vector>

namespace qv::ui {

// The positions of [first, last), ascending, whose flag is off or that lie beyond the end of `flags`.
// An empty range, or one where every flag is on, gives none.
std::vector<size_t> free_positions(const std::vector<bool>& flags, size_t first, size_t last);

}  // namespace qv::ui
