// Eyedropper samples named by canvas points in a command's parameters ("points", "subtractPoints" of
// the colour-range selection): each point is checked against the sampled area and takes the display
// colour under it.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string_view>
#include <vector>

#include "algo/color_range.hpp"
#include "base/expected.hpp"
#include "engine/command_error.hpp"
#include "geom/geom.hpp"

namespace qv::edit {

// One colour-range sample (bit 0 of its flags set for a sampled point, the point relative to the
// sampled area's top-left corner).
using ColorRangeSample = algo::ColorSample;

// The points under `key` of `params`, in order, sampled from `rgba` (4 display floats a pixel, row by row
// over `area`). No object or no key: no samples. Errors are invalid parameters of "select.colorRange":
// "`{key}` must be [[x, y], …]" for a value that is not an array; "bad point {point} in `{key}` (want
// [x, y])" for an element that is not two finite numbers; "point [{x}, {y}] in `{key}` is outside the
// canvas" (coordinates as given) for a point whose floor lies outside the area or the pixels given.
base::expected<std::vector<ColorRangeSample>, engine::CommandError> parse_eyedropper_points(
    const nlohmann::json& params, std::string_view key, const geom::Rect& area, std::span<const float> rgba);

}  // namespace qv::edit
