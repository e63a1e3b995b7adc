// Gradient library files to gradient presets: colours of every model brought to RGB (or kept as the
// foreground and background references), stops sorted, midpoints dropped with a note.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "base/expected.hpp"
#include "doc/gradient_preset.hpp"
#include "presets/grd.hpp"

namespace qv::presets {

struct GrdConversion {
  std::vector<doc::GradientPreset> presets;  // file order
  std::vector<std::string> warnings;
};

// The stop's colour as a preset stop colour; RGB components clamped to 0..1, a NaN one as 0.
doc::PresetStop preset_stop_of(const GrdColorStop& stop);
// Noise gradients and those with fewer than two colour stops are skipped (and counted in a warning);
// "the file holds no gradients VESKA can use (noise gradients only)" when none is left.
base::expected<GrdConversion, std::string> gradient_presets_from_grd(std::span<const GrdGradient> gradients);

}  // namespace qv::presets
