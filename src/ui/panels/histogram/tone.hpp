// The Histogram panel with its statistics, over the counts of `histogram_count.hpp`, drawn as a
// filled graph.
#pragma once

#include "ui/canvas/render/histogram_count.hpp"
#include "ui/state/app_state.hpp"
#include "ui/state/histogram.hpp"
#include "ui/toolkit/histogram_paint.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

// The graph's own height, and the least it shrinks to in a short group.
inline constexpr float kHistogramGraphHeight = 100, kHistogramGraphLeast = 40;

// The Histogram panel in the current window: the whole image in RGB, counted at most every 250 ms
// while the document keeps changing, with the selected channel's statistics. The port finds the graph
// as "qv-histogram-graph".
void histogram_panel(AppState& state, FrameRequests& requests);

}  // namespace qv::ui
