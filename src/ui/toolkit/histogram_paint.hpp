// The tonal histogram as a picture: the filled graph of 256 counts and the colour each channel's graph
// is drawn in. The Histogram panel and the adjustment editors (Levels, Curves, Threshold) draw the same.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

// The graph's full height: the sixth-largest count (at least 1) times 1.1, so a few spikes may clip.
double histogram_scale(std::span<const uint32_t, 256> counts);
// Draws the graph of 256 counts filling the rectangle from its bottom edge, in one colour, into the
// current window.
void paint_histogram(RectF rect, std::span<const uint32_t, 256> counts, Rgba8 colour);
// The single-channel graph colours by channel id ("red", "cyan", "a", ...); others in the text colour.
Rgba8 histogram_channel_color(std::string_view channel, const ThemePalette& palette);

}  // namespace qv::ui
