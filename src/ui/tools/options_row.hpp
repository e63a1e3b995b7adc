// The tools' own pieces of the edge bars: the options bar's row (`options_bar_content`) and the flyout
// rows of the tools panel's slots. The shell hands them to the dock's edge bars.
#pragma once

#include "ui/dock/edge_bars.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui {

// The options bar's row in the current theme's colours, and the flyout rows, for the edge bars.
const EdgeBarTools& edge_bar_tools();

}  // namespace qv::ui
