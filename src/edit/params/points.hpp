// Points and quads in command parameters: [x, y] pairs (further items ignored) and a "corners" member
// of four of them, as the perspective commands name planes and strokes; and rectangles in results.
#pragma once

#include <array>
#include <nlohmann/json_fwd.hpp>
#include <optional>

#include "geom/geom.hpp"

namespace qv::edit {

// An array whose first two items are finite numbers; none for anything else.
std::optional<geom::Point> point_arg(const nlohmann::json& value);
// The first four points of the member "corners" of an object (an array of at least four points).
std::optional<std::array<geom::Point, 4>> corners_param(const nlohmann::json& value);

// [x0, y0, x1, y1] as JSON integers, negative values kept.
nlohmann::json rect_to_json_array(const geom::Rect& rect);

}  // namespace qv::edit
