// Readers of the option texts of the puppet warp and the straighten step: ASCII letters folded to lower
// case, the whole text compared, no trimming; anything else (the empty text included) reads as nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "algo/puppet_mesh.hpp"

namespace qv::algo {

enum class StraightenMode : uint8_t { Horizontal = 0, Vertical = 1, Auto = 2 };

// "rigid", "normal", "distort".
std::optional<PuppetMode> parse_puppet_mode(std::string_view text);
// "fewer" or "fewerpoints", "normal", "more" or "morepoints".
std::optional<PuppetDensity> parse_puppet_density(std::string_view text);
// "horizontal", "h" or "level"; "vertical" or "v"; "auto" or "both".
std::optional<StraightenMode> parse_straighten_mode(std::string_view text);

}  // namespace qv::algo
