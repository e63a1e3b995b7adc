// The cancel question and progress callback of one long pixel run (the filter driver, colour
// decontamination), so that a background job can stop the run and show how far it got.
#pragma once

#include <functional>

namespace qv::algo {

// Both are called from pool threads at once; once is_cancelled has answered true it keeps answering
// true. Empty functions mean "never cancelled" and "progress ignored".
struct FilterControl {
  std::function<bool()> is_cancelled;
  std::function<void(float)> report_progress;
};

}  // namespace qv::algo
