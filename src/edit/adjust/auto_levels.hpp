// Auto Tone, Auto Contrast and Auto Color: a Levels adjustment measured from the active raster layer's
// display colours (the darkest and brightest 0.1 % clipped; Auto Color also balances the mid-tones) and
// applied to it inside the selection.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "doc/adjustment.hpp"
#include "engine/command_error.hpp"
#include "raster/surface.hpp"

namespace qv::doc {
struct Document;
}  // namespace qv::doc
namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::edit {

using Histogram = std::array<uint64_t, 256>;

struct BlackWhite {
  float black = 0.0f;
  float white = 1.0f;
};

// The points below and above which 0.1 % of the samples lie; white always above black.
BlackWhite histogram_points(const Histogram& h);

// The Levels of a mode word ("contrast", "color", anything else Auto Tone) for red, green and blue
// histograms.
doc::Levels auto_levels_from_histograms(const std::array<Histogram, 3>& rgb, std::string_view mode);

// Red, green and blue histograms of every s-th pixel of every s-th row of the layer's display colours
// within the selection's bounds (the canvas without one); transparent pixels are skipped.
std::array<Histogram, 3> measure_layer_histograms(const doc::Document& document, const raster::Surface& pixels);

// The command body: measures the active layer, applies the Levels to its pixels inside the selection and
// commits one undo step with the mode's label.
engine::CommandResult apply_auto_levels(engine::Engine& engine, std::string_view mode);

}  // namespace qv::edit
