// The compact text custom shapes are written in ("M 50 0 L 90 50 L 50 100 L 10 50 Z", "O 50 50 50 ! O
// 50 50 32"), its parser, the star writer of the built-in table, and fitting a shape into a rectangle.
// Shapes live in the 100 × 100 shape box; coordinates are document pixels, y downward.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "vector/path.hpp"

namespace qv::presets {

// Commands M x y, L (x y)*, C (x1 y1 x2 y2 x y)*, Q (qx qy x y)*, O cx cy r, Z and "!" (the next M or O
// subtracts); commas count as spaces. Every subpath is closed, non-zero fill. Numbers must be finite:
// inf and nan are refused like any other non-number. Fails with the first problem's text ("unknown
// command `M0`", "expected a number at `x`", "unexpected end", "L before M", "curve before M",
// "empty path"); pure, any thread.
base::expected<vector::Path, std::string> parse_preset_path(std::string_view text);

// An n-pointed star in the shape box, its first point at the top, inner points at `inner_ratio` of the
// outer radius; coordinates with three decimals.
std::string star_preset_path(uint32_t points, double inner_ratio);

// The path mapped so its control-point bounds fill the rectangle x, y, w, h; with `keep_aspect` one scale
// for both axes, centred along the axis with room to spare. A path without knots comes back as it was.
vector::Path fit_path_to_rect(const vector::Path& path, const std::array<double, 4>& rect, bool keep_aspect);

}  // namespace qv::presets
