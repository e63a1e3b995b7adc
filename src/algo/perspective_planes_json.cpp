// Perspective warp planes to JSON and back.
#include "algo/perspective_planes_json.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/json.hpp"

namespace qv::algo {

namespace {

// Writes planes as an array of objects with `src` and `dst` corner lists, and reads that form or a
// shorter pair form back. Reading descends from the list to a plane, its two quads and their
// points, checking the JSON shape at each step. The first error stops it and is handed up
// unchanged, so a caller gets a full list or one message, never a partial list. Whether the
// corners form a proper quad is not checked here.
nlohmann::json corners(const std::array<geom::Point, 4>& quad) {
  nlohmann::json out = nlohmann::json::array();
  for (const geom::Point& p : quad) out.push_back(nlohmann::json::array({base::json_f64(p.x), base::json_f64(p.y)}));
  return out;
}

// Gives messages such as "plane 2: `src`: expected a number, found string", where the prefix comes
// from the caller.
std::string expected_kind(std::string_view where, std::string_view want, const nlohmann::json& got) {
  return fmt::format("{}: expected {}, found {}", where, want, json_kind_name(got));
}

base::expected<std::array<geom::Point, 4>, std::string> read_corners(std::string_view where, const nlohmann::json& v) {
  if (!v.is_array() || v.size() != 4) return base::unexpected(fmt::format("{}: expected four [x, y] corners", where));
  std::array<geom::Point, 4> out{};
  for (size_t i = 0; i < 4; ++i) {
    auto p = json_point(where, v[i]);
    if (!p) return base::unexpected(std::move(p.error()));
    out[i] = {(*p)[0], (*p)[1]};
  }
  return out;
}

// Accepts an object, in which other keys are ignored, or a two-element array with the layout quad
// first. The pointers refer into `v`, so no JSON is copied.
base::expected<PlaneQuad, std::string> read_plane(const nlohmann::json& v, size_t index) {
  const std::string src_where = fmt::format("plane {}: `src`", index), dst_where = fmt::format("plane {}: `dst`", index);
  const nlohmann::json* src = nullptr;
  const nlohmann::json* dst = nullptr;
  if (v.is_object()) {
    auto s = v.find("src"), d = v.find("dst");
    if (s == v.end()) return base::unexpected(src_where + ": missing");
    if (d == v.end()) return base::unexpected(dst_where + ": missing");
    src = &*s, dst = &*d;
  } else if (v.is_array() && v.size() == 2) {
    src = &v[0], dst = &v[1];
  } else {
    // An array of the wrong length ends here too and is reported as "found array".
    return base::unexpected(expected_kind(fmt::format("plane {}", index), "an object or a [src, dst] pair", v));
  }
  // `src` is read first, so when both quads are bad only its error is reported.
  auto a = read_corners(src_where, *src);
  if (!a) return base::unexpected(std::move(a.error()));
  auto b = read_corners(dst_where, *dst);
  if (!b) return base::unexpected(std::move(b.error()));
  return PlaneQuad{*a, *b};
}

}  // namespace

nlohmann::json plane_list_to_value(std::span<const PlaneQuad> planes) {
  nlohmann::json out = nlohmann::json::array();
  // The json type has no reserve of its own, so this reaches the underlying array. It needs `out`
  // to be an array already, since get_ref throws on another type.
  out.get_ref<nlohmann::json::array_t&>().reserve(planes.size());
  // Each inner brace pair starts with a string, which makes the library build an object rather
  // than nested arrays.
  for (const PlaneQuad& p : planes) out.push_back({{"src", corners(p.src)}, {"dst", corners(p.dst)}});
  return out;
}

std::string_view json_kind_name(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return "boolean";
    case nlohmann::json::value_t::string: return "string";
    case nlohmann::json::value_t::array: return "array";
    case nlohmann::json::value_t::object: return "object";
    case nlohmann::json::value_t::binary: return "binary";
    case nlohmann::json::value_t::discarded: return "discarded";
    // Signed, unsigned and floating-point values are separate types in the library but all read as
    // "number" in messages.
    default: return "number";
  }
}

base::expected<std::array<double, 2>, std::string> json_point(std::string_view where, const nlohmann::json& v) {
  if (!v.is_array()) return base::unexpected(expected_kind(where, "an array of numbers", v));
  // Elements are checked before the count, so ["a"] is reported as a string where a number
  // belongs, while [1, 2, 3] gives "expected two numbers, found 3".
  for (const nlohmann::json& x : v)
    if (!x.is_number()) return base::unexpected(expected_kind(where, "a number", x));
  if (v.size() != 2) return base::unexpected(fmt::format("{}: expected two numbers, found {}", where, v.size()));
  // Both elements are known to be numbers here, so the conversion cannot throw; integers become
  // doubles.
  return std::array<double, 2>{v[0].get<double>(), v[1].get<double>()};
}

// An empty array is valid and gives an empty list, for which build_perspective_warp then returns
// nothing. Plane numbers in the messages count from 0.
base::expected<std::vector<PlaneQuad>, std::string> plane_list_from_value(const nlohmann::json& value) {
  if (!value.is_array()) return base::unexpected(expected_kind("planes", "an array", value));
  std::vector<PlaneQuad> out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    auto q = read_plane(value[i], i);
    if (!q) return base::unexpected(std::move(q.error()));
    out.push_back(*q);
  }
  return out;
}

}  // namespace qv::algo
