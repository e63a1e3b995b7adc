/*
 * Converts paths between JSON and the `Path` record. Reading walks subpaths, then knots, and stops
 * at the first structural error, returning a message with zero-based indices instead of a partial
 * path. Optional keys of an unusable type fall back to defaults, whereas a missing anchor or an
 * unknown operation name is refused. Writing spells out every key, so its output does not depend
 * on the reader's defaults. Both directions share one table of operation names, split over two
 * functions that must stay in step.
 */
#include "vector/path_json.hpp"

#include <cstddef>
#include <initializer_list>
#include <utility>

#include <fmt/format.h>

#include "base/json.hpp"
#include "base/text.hpp"

namespace qv::vector {

namespace {

using nlohmann::json;

// The first of `keys` that is present and reads as a point; else `fallback`.
Point control_point(const json& knot, std::initializer_list<const char*> keys, Point fallback) {
  // A key that is present but unreadable does not end the search: {"in": null, "inCtrl": [1, 2]}
  // gives (1, 2).
  for (const char* key : keys) {
    const auto it = knot.find(key);
    if (it == knot.end()) continue;
    if (auto p = point_from_json(*it)) return *p;
  }
  return fallback;
}

FillRule fill_rule_from(const json& value) {
  // A wrong type or an unknown name falls back to non-zero without an error, unlike an unknown
  // `op`.
  if (!value.is_string()) return FillRule::NonZero;
  const std::string s = base::ascii_lower(value.get_ref<const std::string&>());
  return (s == "evenodd" || s == "even-odd" || s == "even_odd") ? FillRule::EvenOdd : FillRule::NonZero;
}

// A coordinate written as null does not read back as a number: a handle then falls back to its
// anchor, and an anchor is refused.
json point_json(Point p) { return json::array({base::json_f64(p.x), base::json_f64(p.y)}); }

}  // namespace

std::optional<Point> point_from_json(const json& value) {
  if (value.is_array()) {
    if (value.size() < 2 || !value[0].is_number() || !value[1].is_number()) return std::nullopt;
    return Point{value[0].get<double>(), value[1].get<double>()};
  }
  if (value.is_object()) {
    const auto x = value.find("x");
    const auto y = value.find("y");
    if (x == value.end() || y == value.end() || !x->is_number() || !y->is_number()) return std::nullopt;
    return Point{x->get<double>(), y->get<double>()};
  }
  return std::nullopt;
}

std::optional<SubpathOp> path_op_from_name(std::string_view name) {
  const std::string s = base::ascii_lower(name);
  if (s == "combine" || s == "add" || s == "union") return SubpathOp::Combine;
  if (s == "subtract" || s == "minus") return SubpathOp::Subtract;
  if (s == "intersect") return SubpathOp::Intersect;
  if (s == "exclude" || s == "xor") return SubpathOp::Exclude;
  if (s == "join") return SubpathOp::Join;
  return std::nullopt;
}

const char* path_op_name(SubpathOp op) {
  switch (op) {
    case SubpathOp::Combine: return "combine";
    case SubpathOp::Subtract: return "subtract";
    case SubpathOp::Intersect: return "intersect";
    case SubpathOp::Exclude: return "exclude";
    case SubpathOp::Join: return "join";
  }
  // Reached only by a value outside the enumerators, for instance one cast from an integer.
  return "combine";
}

base::expected<Path, std::string> path_from_json(const json& value) {
  if (!value.is_object()) return base::unexpected(std::string("path needs `subpaths`"));
  const auto subpaths = value.find("subpaths");
  if (subpaths == value.end() || !subpaths->is_array()) return base::unexpected(std::string("path needs `subpaths`"));
  Path path;
  path.subpaths.reserve(subpaths->size());
  for (std::size_t i = 0; i < subpaths->size(); ++i) {
    const json& sp = (*subpaths)[i];
    const auto knots = sp.is_object() ? sp.find("knots") : sp.end();
    // An empty `knots` array passes and gives a subpath without knots.
    if (!sp.is_object() || knots == sp.end() || !knots->is_array())
      return base::unexpected(fmt::format("subpath {} needs `knots`", i));
    Subpath sub;
    sub.knots.reserve(knots->size());
    for (std::size_t j = 0; j < knots->size(); ++j) {
      const json& k = (*knots)[j];
      Knot knot;
      if (k.is_array()) {
        const auto p = point_from_json(k);
        if (!p) return base::unexpected(fmt::format("knot {}.{}: expected [x, y]", i, j));
        // Both handles sit on the anchor, so [3, 4] becomes a corner knot with all three points at
        // (3, 4).
        knot = Knot{*p, *p, *p, false};
      } else if (k.is_object()) {
        // The {"x", "y"} form counts only inside `anchor`; a knot that is itself {"x": 1, "y": 2}
        // ends in the missing anchor error.
        const auto a = k.find("anchor");
        const auto anchor = a == k.end() ? std::nullopt : point_from_json(*a);
        if (!anchor) return base::unexpected(fmt::format("knot {}.{}: missing anchor", i, j));
        knot.anchor = *anchor;
        knot.in_ctrl = control_point(k, {"in", "inCtrl", "in_ctrl"}, *anchor);
        knot.out_ctrl = control_point(k, {"out", "outCtrl", "out_ctrl"}, *anchor);
        const auto smooth = k.find("smooth");
        knot.smooth = smooth != k.end() && smooth->is_boolean() && smooth->get<bool>();
      } else {
        return base::unexpected(fmt::format("knot {}.{}: missing anchor", i, j));
      }
      sub.knots.push_back(knot);
    }
    const auto op = sp.find("op");
    // A non-string `op` is ignored and leaves Combine, but a misspelt name is an error, since
    // ignoring it would silently change the filled area.
    if (op != sp.end() && op->is_string()) {
      const auto& name = op->get_ref<const std::string&>();
      const auto parsed = path_op_from_name(name);
      if (!parsed) return base::unexpected(fmt::format("subpath {}: unknown op `{}`", i, name));
      sub.op = *parsed;
    }
    const auto closed = sp.find("closed");
    // Closed unless the value is exactly false, the opposite of the default in `Subpath`.
    sub.closed = closed == sp.end() || !closed->is_boolean() || closed->get<bool>();
    path.subpaths.push_back(std::move(sub));
  }
  const auto fr = value.find("fillRule");
  // The presence of `fillRule` decides, not its validity: with {"fillRule": 5, "fill_rule":
  // "evenodd"} the result is non-zero.
  if (fr != value.end()) {
    path.fill_rule = fill_rule_from(*fr);
  } else if (const auto alt = value.find("fill_rule"); alt != value.end()) {
    path.fill_rule = fill_rule_from(*alt);
  }
  const auto inverted = value.find("inverted");
  path.inverted = inverted != value.end() && inverted->is_boolean() && inverted->get<bool>();
  return path;
}

json path_to_json(const Path& path) {
  json subpaths = json::array();
  for (const Subpath& sp : path.subpaths) {
    json knots = json::array();
    for (const Knot& k : sp.knots)
      knots.push_back(json{{"anchor", point_json(k.anchor)},
                           {"in", point_json(k.in_ctrl)},
                           {"out", point_json(k.out_ctrl)},
                           {"smooth", k.smooth}});
    // `closed` has to be written even when false, because the reader takes an absent key as true.
    subpaths.push_back(json{{"closed", sp.closed}, {"knots", std::move(knots)}, {"op", path_op_name(sp.op)}});
  }
  return json{{"fillRule", path.fill_rule == FillRule::EvenOdd ? "evenodd" : "nonzero"},
              {"inverted", path.inverted},
              {"subpaths", std::move(subpaths)}};
}

}  // namespace qv::vector
