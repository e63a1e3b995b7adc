/*
 * Reads points and quads out of JSON and writes rectangles back as JSON, with corners_param
 * passing each corner through point_arg. Input that doesn't fit gives an empty optional without
 * saying why.
 */
#include "edit/params/points.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

namespace qv::edit {

std::optional<geom::Point> point_arg(const nlohmann::json& value) {
  // The size test must come before the indexing, because operator[] on a const JSON array is
  // undefined past its end.
  if (!value.is_array() || value.size() < 2 || !value[0].is_number() || !value[1].is_number()) return std::nullopt;
  const double x = value[0].get<double>(), y = value[1].get<double>();
  // The text reader turns numbers past the f64 range into infinities, which name no point.
  if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  return geom::Point{x, y};
}

std::optional<std::array<geom::Point, 4>> corners_param(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  auto it = value.find("corners");
  if (it == value.end() || !it->is_array() || it->size() < 4) return std::nullopt;
  std::array<geom::Point, 4> out;
  for (size_t i = 0; i < 4; ++i) {
    auto p = point_arg((*it)[i]);
    // One unreadable corner rejects the whole quad.
    if (!p) return std::nullopt;
    out[i] = *p;
  }
  return out;
}

nlohmann::json rect_to_json_array(const geom::Rect& rect) {
  return nlohmann::json::array({rect.x0, rect.y0, rect.x1, rect.y1});
}

}  // namespace qv::edit
