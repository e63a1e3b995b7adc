// Eyedropper point lists.
#include "edit/params/eyedropper_points.hpp"

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "base/json_quote.hpp"
#include "base/numeric.hpp"
#include "base/text.hpp"
#include "edit/params/param_errors.hpp"

namespace qv::edit {

namespace {

// A coordinate as the caller wrote it: integers as integers, floats shortest with ".0" kept.
std::string coordinate_text(const nlohmann::json& v) {
  if (v.is_number_float()) return base::format_float(v.get<double>());
  return base::json_for_message(v);
}

}  // namespace

// The first bad point ends the read with its error, and the samples gathered so far are dropped,
// so a caller gets the full list or none of it.
base::expected<std::vector<ColorRangeSample>, engine::CommandError> parse_eyedropper_points(
    const nlohmann::json& params, std::string_view key, const geom::Rect& area, std::span<const float> rgba) {
  std::vector<ColorRangeSample> out;
  if (!params.is_object()) return out;
  auto it = params.find(key);
  if (it == params.end()) return out;
  const std::string name(key);
  if (!it->is_array()) return base::unexpected(invalid_params_of(ParamsOf::ColorRange, "`" + name + "` must be [[x, y], \u2026]"));
  const uint64_t pixels = rgba.size() / 4;
  // The subtraction is done in 64 bits so that extreme edges cannot overflow, and an inverted area
  // counts as width 0.
  const int64_t row = std::max<int64_t>(int64_t{area.x1} - area.x0, 0);
  for (const nlohmann::json& point : *it) {
    // The order of the tests matters: the size is known before an item is indexed, and the type
    // before it is read as a number.
    const bool pair = point.is_array() && point.size() == 2 && point[0].is_number() && point[1].is_number() &&
                      std::isfinite(point[0].get<double>()) && std::isfinite(point[1].get<double>());
    if (!pair)
      return base::unexpected(invalid_params_of(
          ParamsOf::ColorRange,
          "bad point " + base::json_for_message(point) + " in `" + name + "` (want [x, y])"));
    // Integers beyond 2^53 lose nothing that matters here: any such point lies outside every canvas.
    const int32_t x = base::saturate_cast<int32_t>(std::floor(point[0].get<double>()));
    // Floor, unlike truncation, sends -0.5 to -1, which is outside an area starting at 0.
    const int32_t y = base::saturate_cast<int32_t>(std::floor(point[1].get<double>()));
    const bool inside = x >= area.x0 && x < area.x1 && y >= area.y0 && y < area.y1;
    // The inside test comes first so that neither difference is negative when cast to unsigned.
    // With an area starting at (10, 20) and 100 wide, [12.7, 21] gives 100 * 1 + 2 = 102.
    const uint64_t index = inside ? static_cast<uint64_t>(row) * static_cast<uint64_t>(int64_t{y} - area.y0) +
                                        static_cast<uint64_t>(int64_t{x} - area.x0)
                                  : 0;
    // The second test covers a buffer shorter than the area, where a point inside the rectangle
    // still has no pixel to read.
    if (!inside || index >= pixels)
      return base::unexpected(invalid_params_of(ParamsOf::ColorRange, "point [" + coordinate_text(point[0]) + ", " +
                                                  coordinate_text(point[1]) + "] in `" + name +
                                                  "` is outside the canvas"));
    const float* px = rgba.data() + index * 4;
    // The stored position is the floored one, and the pixel's fourth float is not used.
    out.push_back({1, static_cast<float>(int64_t{x} - area.x0), static_cast<float>(int64_t{y} - area.y0), px[0],
                   px[1], px[2]});
  }
  return out;
}

}  // namespace qv::edit
