// The measurement scale, the ruler line, the count tool and the analysis summary.
#include "commands/analysis/analysis_commands.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "base/text.hpp"
#include "color/color.hpp"
#include "doc/ruler.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

namespace {

// Reads and edits a document's measurement data (scale, ruler line and count groups) and answers
// in JSON, where a number that is not finite becomes null. Commands look up the active document
// and check their parameters first, then make the change in a callback. Scale and count edits go
// through commit_edit, while the ruler uses commit_view_edit. Count edits share one wrapper that
// answers with the full state of the groups. Setting a scale, ruler or group options to what they
// already are returns the state without a commit.
json finite_or_null(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

// [x, y] when the value is an array whose first two elements are numbers.
std::optional<doc::PointF64> point_param(const json* v) {
  // A null pointer, meaning no such parameter, is accepted and gives nullopt. Elements after the
  // second are ignored. Finiteness is left to the callers, which report it with a message of its
  // own.
  if (!v || !v->is_array() || v->size() < 2 || !(*v)[0].is_number() || !(*v)[1].is_number()) return std::nullopt;
  return doc::PointF64{(*v)[0].get<double>(), (*v)[1].get<double>()};
}

bool finite_point(const doc::PointF64& p) { return std::isfinite(p[0]) && std::isfinite(p[1]); }

// The colour parameter as a stored count-group colour: red, green and blue by the colour rule, red when
// it is absent or null.
base::expected<std::array<float, 3>, CommandError> count_color_param(const json& params, std::string_view id) {
  // The default has four components because the reader returns alpha as well; alpha is then
  // dropped.
  auto c = read_color_arg({id, &params}, "color", {1, 0, 0, 1});
  if (!c) return base::unexpected(std::move(c.error()));
  return std::array<float, 3>{(*c)[0], (*c)[1], (*c)[2]};
}

// Wraps three components in the Color form that CountGroup stores, with the unused fourth
// component set to 0.
color::Color rgb_color(const std::array<float, 3>& c) { return {raster::ColorMode::Rgb, {c[0], c[1], c[2], 0}, 1.0f}; }

// Gives null when no slot is active. The pointer is borrowed from the slot and serves for checks
// and queries; edits change the Document passed to their callback instead.
const doc::Document* active_document(const Engine& engine) {
  const DocumentSlot* slot = active_slot(engine);
  return slot ? slot->document.get() : nullptr;
}

// The count edits: the edited measurement's count result, with the edit's own keys added.
CommandResult commit_count_edit(Engine& engine, std::string label,
                                const std::function<base::expected<json, CommandError>(doc::Measurement&)>& edit) {
  // The callback captures the label and the edit function by reference, so it relies on
  // commit_edit running it before returning.
  return commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    // An error from the edit is passed on as a failure before any result is built.
    auto extra = edit(d.measurement);
    if (!extra) return edit_failure(std::move(extra.error()));
    // Built after the edit so that the counts and the active group are the new ones.
    json out = count_result_json(d.measurement);
    // The edit's own keys are written last and would replace a count key of the same name. This is
    // how count_add adds "number".
    for (auto& [k, v] : extra->items()) out[k] = v;
    return edit_result(std::move(label), std::nullopt, std::move(out));
  });
}

// Falls back to the active group when "group" is missing or is no index, then checks the range
// either way. With no groups at all, the active index 0 also fails (0 >= 0), so a returned index
// can be used directly on this measurement.
base::expected<size_t, CommandError> group_param(const doc::Measurement& m, const json& params, std::string_view id) {
  const uint64_t g = json_index(engine::param_value(params, "group")).value_or(m.active_count_group);
  if (g >= m.count_groups.size()) return base::unexpected(CommandError::invalid_params(id, "no such count group"));
  return static_cast<size_t>(g);
}

}  // namespace

// Gives logical units per pixel: 100 pixels standing for 2.5 cm gives 0.025. A pixel length that
// is zero, negative or NaN gives 1 instead of a meaningless division.
double measurement_scale_factor(const doc::MeasurementScale& s) {
  return s.pixel_length > 0 ? s.logical_length / s.pixel_length : 1.0;
}

// Whether the scale is the default is worked out from its values, so a custom scale of 1 to 1 in
// "pixels" is also reported as default.
json measurement_scale_json(const doc::MeasurementScale& s) {
  const bool is_default = s.pixel_length == 1.0 && s.logical_length == 1.0 && s.units == "pixels";
  return {{"default", is_default},
          {"factor", finite_or_null(measurement_scale_factor(s))},
          {"logicalLength", finite_or_null(s.logical_length)},
          {"pixelLength", finite_or_null(s.pixel_length)},
          {"text", doc::measurement_scale_text(s)},
          {"units", s.units}};
}

// Rounds to four decimals, with halves going away from zero: 1.23456 becomes 12345.6, then 12346,
// then 1.2346.
double round4(double v) { return std::round(v * 10000.0) / 10000.0; }

json json_from_f64_pair(const doc::PointF64& p) { return json::array({finite_or_null(p[0]), finite_or_null(p[1])}); }

// ---------------------------------------------------------------- the measurement scale

CommandResult set_measurement_scale(Engine& engine, const json& params) {
  // Acts as query, reset or change depending on the preset. Only a reset or change that differs
  // from the current scale reaches commit_edit.
  constexpr std::string_view kId = "image.analysis.setMeasurementScale";
  const doc::Document* doc = active_document(engine);
  if (!doc) return command_error(CommandError::no_active_document());
  const doc::MeasurementScale& current = doc->measurement.scale;
  std::string preset = "custom";
  // Null or an empty object is a query. Other parameters without a string "preset" keep the
  // "custom" set above, so {"pixelLength":100} is a change without naming a preset.
  if (params.is_null() || (params.is_object() && params.empty())) preset = "query";
  else if (const json* p = engine::param_value(params, "preset"); p && p->is_string()) preset = p->get<std::string>();
  if (preset == "query") return json(measurement_scale_json(current));
  // The "default" preset uses this freshly constructed value as it is, so the initial values of
  // MeasurementScale define what a reset means.
  doc::MeasurementScale next;
  if (preset == "custom") {
    // Fields left out keep their current values. From 1 pixel = 1 pixels, passing pixelLength 100
    // and units "cm" gives 100 pixels = 1 cm.
    next.pixel_length = json_number(engine::param_value(params, "pixelLength")).value_or(current.pixel_length);
    next.logical_length = json_number(engine::param_value(params, "logicalLength")).value_or(current.logical_length);
    // The key "units" wins over "logicalUnits" whenever it is present. If its value is not a
    // string, the current units stay and "logicalUnits" is not consulted.
    const json* units = params.is_object() && params.contains("units") ? &params["units"]
                        : params.is_object() && params.contains("logicalUnits") ? &params["logicalUnits"]
                                                                                 : nullptr;
    next.units = units && units->is_string() ? units->get<std::string>() : current.units;
    // Refuses zero, negative and non-finite lengths, including ones carried over from the current
    // scale, so the stored pair can always be divided.
    auto positive = [](double v) { return std::isfinite(v) && v > 0; };
    if (!positive(next.pixel_length) || !positive(next.logical_length))
      return command_error(CommandError::invalid_params(kId, "pixelLength and logicalLength must be positive"));
    // Trimming serves only this test; the units are stored with their spaces.
    if (base::trim_unicode_space(next.units).empty())
      return command_error(CommandError::invalid_params(kId, "units must not be empty"));
  } else if (preset != "default") {
    return command_error(CommandError::invalid_params(kId, fmt::format("unknown preset `{}` (default|custom)", preset)));
  }
  // An unchanged scale returns here, so repeating a command adds no undo step.
  if (next == current) return json(measurement_scale_json(current));
  return commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    d.measurement.scale = next;
    return edit_result("Set Measurement Scale", std::nullopt, measurement_scale_json(next));
  });
}

// ---------------------------------------------------------------- the ruler

namespace {

// Without a ruler the answer holds only a null "ruler" and no "info", so callers should look at
// "ruler" first. The readout depends on the scale as well as the line.
json ruler_result(const std::optional<doc::Ruler>& ruler, const doc::MeasurementScale& scale) {
  if (!ruler) return {{"ruler", nullptr}};
  return {{"info", doc::ruler_readout_json(*ruler, scale)},
          {"ruler",
           {{"end", json_from_f64_pair(ruler->end)},
            {"protractor", ruler->protractor ? json_from_f64_pair(*ruler->protractor) : json(nullptr)},
            {"start", json_from_f64_pair(ruler->start)}}}};
}

// Moving the ruler is no edit of the image: no undo step, no unsaved change, no pixel to redraw.
CommandResult set_ruler(Engine& engine, std::optional<doc::Ruler> ruler) {
  // The result carries a value but no label, unlike the edits that go through edit_result.
  return commit_view_edit(engine, [&](doc::Document& d) -> EditOutcome {
    d.measurement.ruler = ruler;
    EditResult r;
    r.value = ruler_result(ruler, d.measurement.scale);
    return r;
  });
}

}  // namespace

// Sorts the request into clear, new line, protractor change or query. "clear" comes first and
// makes the other keys irrelevant. Both endpoints start a new line, a single endpoint is refused,
// and neither leaves the existing line in place with only its protractor open to change.
CommandResult ruler_tool(Engine& engine, const json& params) {
  constexpr std::string_view kId = "image.analysis.rulerTool";
  const doc::Document* doc = active_document(engine);
  if (!doc) return command_error(CommandError::no_active_document());
  const std::optional<doc::Ruler>& current = doc->measurement.ruler;
  bool clear = false;
  if (auto refused = engine::read_flags({kId, &params}, {{"clear", &clear}})) return command_error(std::move(*refused));
  if (clear) return set_ruler(engine, std::nullopt);
  // Starts from the current ruler, so parameters that are not an object fall through to the
  // equality test and act as a query.
  std::optional<doc::Ruler> next = current;
  if (params.is_object()) {
    const auto start = point_param(engine::param_value(params, "start"));
    const auto end = point_param(engine::param_value(params, "end"));
    const bool has_protractor = params.contains("protractor");
    const json* pv = has_protractor ? &params["protractor"] : nullptr;
    // Separates three cases for the protractor: a missing key gives `keep`, null removes the
    // point, and [x, y] sets it. Any other value is an error, so a mistyped point cannot silently
    // remove an existing one.
    auto read_protractor = [&](std::optional<doc::PointF64> keep) -> base::expected<std::optional<doc::PointF64>, CommandError> {
      if (!has_protractor) return keep;
      if (pv->is_null()) return std::optional<doc::PointF64>();
      if (auto p = point_param(pv)) return std::optional<doc::PointF64>(*p);
      return base::unexpected(CommandError::invalid_params(kId, "`protractor` must be [x, y] or null"));
    };
    // A new line passes nullopt as the value to keep, so the protractor point of the old line is
    // not carried over to it.
    if (start && end) {
      auto p = read_protractor(std::nullopt);
      if (!p) return command_error(std::move(p.error()));
      next = doc::Ruler{*start, *end, *p};
    } else if (start || end) {
      return command_error(CommandError::invalid_params(kId, "pass both `start` and `end`"));
    } else if (!current) {
      // With no line to attach it to, a protractor parameter is not examined and the answer is
      // simply a null ruler.
      return json(ruler_result(std::nullopt, doc->measurement.scale));
    } else {
      // Here the current point is the one to keep, so leaving out "protractor" changes nothing.
      auto p = read_protractor(current->protractor);
      if (!p) return command_error(std::move(p.error()));
      next->protractor = *p;
    }
  }
  // The point reader checks only types, so infinite or NaN coordinates are caught here, for
  // whichever points the new ruler has.
  if (next && (!finite_point(next->start) || !finite_point(next->end) ||
               (next->protractor && !finite_point(*next->protractor))))
    return command_error(CommandError::invalid_params(kId, "coordinates must be finite"));
  // Compares the endpoints and the protractor together, and commits nothing when they all match.
  if (next == current) return json(ruler_result(current, doc->measurement.scale));
  return set_ruler(engine, next);
}

// ---------------------------------------------------------------- the count tool

std::span<const std::array<float, 3>> count_group_palette() {
  // Static storage keeps the returned span valid after the call. new_count_group takes its index
  // modulo 6, so the array length and that number must change together.
  static constexpr std::array<std::array<float, 3>, 6> kPalette = {{
      {1.0f, 0.0f, 0.0f},
      {0.0f, 0.6f, 1.0f},
      {0.0f, 0.8f, 0.0f},
      {1.0f, 0.6f, 0.0f},
      {0.8f, 0.0f, 0.8f},
      {1.0f, 1.0f, 0.0f},
  }};
  return kPalette;
}

// The index sets both the default name, counted from 1, and the default colour, which repeats
// after six groups. Index 7 gives "Count Group 8" and palette entry 7 % 6 = 1. It does not place
// the group anywhere; the caller adds it to the list.
doc::CountGroup new_count_group(size_t index, std::optional<std::string> name, std::optional<std::array<float, 3>> color) {
  doc::CountGroup g;
  g.name = name ? std::move(*name) : fmt::format("Count Group {}", index + 1);
  g.color = rgb_color(color ? *color : count_group_palette()[index % 6]);
  g.marker_size = 1;
  g.label_size = 8;
  g.visible = true;
  return g;
}

// Hidden groups are listed and counted in the total too. Their "visible" flag is the only
// difference in the output.
json count_result_json(const doc::Measurement& m) {
  json groups = json::array();
  uint64_t total = 0;
  for (const doc::CountGroup& g : m.count_groups) {
    const color::Rgb rgb = color::color_to_rgb(g.color);
    json points = json::array();
    for (const doc::PointF64& p : g.points) points.push_back(json_from_f64_pair(p));
    groups.push_back({{"color", json::array({finite_or_null(rgb[0]), finite_or_null(rgb[1]), finite_or_null(rgb[2])})},
                      {"count", g.points.size()},
                      {"labelSize", g.label_size},
                      {"markerSize", g.marker_size},
                      {"name", g.name},
                      {"points", std::move(points)},
                      {"visible", g.visible}});
    total += g.points.size();
  }
  return {{"activeGroup", m.active_count_group}, {"groups", std::move(groups)}, {"total", total}};
}

// Finds a marker either by exact index or by the nearest position, and returns (group, marker). An
// index wins when both are given. The pair holds only until markers or groups are next added or
// removed, so callers use it at once.
base::expected<std::pair<size_t, size_t>, CommandError> find_count_marker(const Engine& engine, const json& params,
                                                                          std::string_view command) {
  const doc::Document* doc = active_document(engine);
  if (!doc) return base::unexpected(CommandError::no_active_document());
  const doc::Measurement& m = doc->measurement;
  const std::optional<uint64_t> group = json_index(engine::param_value(params, "group"));
  if (auto index = json_index(engine::param_value(params, "index"))) {
    // An index without a group refers to the active group. This path ignores visibility, so a
    // marker in a hidden group can still be addressed.
    const uint64_t g = group.value_or(m.active_count_group);
    if (g >= m.count_groups.size())
      return base::unexpected(CommandError::invalid_params(command, "no such count group"));
    if (*index >= m.count_groups[g].points.size())
      return base::unexpected(CommandError::invalid_params(command, fmt::format("no marker {}", *index)));
    return std::pair{static_cast<size_t>(g), static_cast<size_t>(*index)};
  }
  const auto x = json_number(engine::param_value(params, "x")), y = json_number(engine::param_value(params, "y"));
  if (!x || !y) return base::unexpected(CommandError::invalid_params(command, "pass `index` or `x`/`y`"));
  // The radius is in the same units as the marker coordinates, and a marker exactly at that
  // distance still counts.
  const double radius = json_number(engine::param_value(params, "radius")).value_or(6.0);
  std::optional<std::pair<size_t, size_t>> best;
  double best_distance = 0;
  for (size_t g = 0; g < m.count_groups.size(); ++g) {
    // Without a "group" the search covers every visible group and gives the active one no
    // preference. A group number that does not exist matches nothing and ends in the "no count
    // marker there" failure.
    if (group && *group != g) continue;
    const doc::CountGroup& cg = m.count_groups[g];
    if (!cg.visible) continue;
    for (size_t i = 0; i < cg.points.size(); ++i) {
      const double d = std::hypot(cg.points[i][0] - *x, cg.points[i][1] - *y);
      // The strict comparison keeps the first marker found on a tie, meaning the lower group and
      // then the lower index. For a search at (13, 10), markers at (10, 10) and (14, 10) lie 3 and
      // 1 away, so the second wins.
      if (d <= radius && (!best || d < best_distance)) {
        best = std::pair{g, i};
        best_distance = d;
      }
    }
  }
  if (!best) return base::unexpected(CommandError::failed("no count marker there"));
  return *best;
}

CommandResult count_tool(Engine& engine, const json&) {
  const doc::Document* doc = active_document(engine);
  if (!doc) return command_error(CommandError::no_active_document());
  return json(count_result_json(doc->measurement));
}

CommandResult count_add(Engine& engine, const json& params) {
  constexpr std::string_view kId = "count.add";
  if (!active_document(engine)) return command_error(CommandError::no_active_document());
  // The two coordinates are used only as a pair. If either is missing, both come from "point", so
  // an "x" on its own is never mixed with a y from there.
  auto x = json_number(engine::param_value(params, "x")), y = json_number(engine::param_value(params, "y"));
  if (!x || !y) {
    const auto p = point_param(engine::param_value(params, "point"));
    if (!p) return command_error(CommandError::invalid_params(kId, "pass `x` and `y`"));
    x = (*p)[0];
    y = (*p)[1];
  }
  if (!std::isfinite(*x) || !std::isfinite(*y))
    return command_error(CommandError::invalid_params(kId, "coordinates must be finite"));
  const std::optional<uint64_t> group = json_index(engine::param_value(params, "group"));
  return commit_count_edit(engine, "Count", [&](doc::Measurement& m) -> base::expected<json, CommandError> {
    // The first marker in a document without groups creates "Count Group 1" in the same edit, so
    // one undo removes both.
    if (m.count_groups.empty()) {
      m.count_groups.push_back(new_count_group(0, std::nullopt, std::nullopt));
      m.active_count_group = 0;
    }
    // A group number past the end is pulled back to the last group instead of being refused: with
    // 3 groups, 9 becomes 2. Subtracting 1 is sound because a group exists by now.
    const size_t g = static_cast<size_t>(std::min<uint64_t>(group.value_or(m.active_count_group), m.count_groups.size() - 1));
    m.count_groups[g].points.push_back({*x, *y});
    // The marker's number counts from 1 and is the group's size after the addition, so the third
    // marker answers 3.
    return json{{"number", m.count_groups[g].points.size()}};
  });
}

CommandResult count_remove(Engine& engine, const json& params) {
  // The marker is looked up before the edit starts, so a miss returns without one. The callback
  // then uses the pair on the same, still unchanged groups.
  auto hit = find_count_marker(engine, params, "count.remove");
  if (!hit) return command_error(std::move(hit.error()));
  return commit_count_edit(engine, "Count", [&](doc::Measurement& m) -> base::expected<json, CommandError> {
    auto& pts = m.count_groups[hit->first].points;
    // Later markers in the group move down by one, so indices a caller noted earlier no longer fit
    // them.
    pts.erase(pts.begin() + static_cast<std::ptrdiff_t>(hit->second));
    return json::object();
  });
}

CommandResult count_move(Engine& engine, const json& params) {
  constexpr std::string_view kId = "count.move";
  // "to" is the destination, while "index" or "x" and "y" say which marker to move.
  const auto to = point_param(engine::param_value(params, "to"));
  if (!to) return command_error(CommandError::invalid_params(kId, "pass `to`: [x, y]"));
  auto hit = find_count_marker(engine, params, kId);
  if (!hit) return command_error(std::move(hit.error()));
  // Checked after the lookup, so when both are wrong the missing marker is the error reported.
  if (!finite_point(*to)) return command_error(CommandError::invalid_params(kId, "coordinates must be finite"));
  return commit_count_edit(engine, "Count", [&](doc::Measurement& m) -> base::expected<json, CommandError> {
    // The point is overwritten in place, so the marker keeps its position in the group's order.
    m.count_groups[hit->first].points[hit->second] = *to;
    return json::object();
  });
}

CommandResult count_clear(Engine& engine, const json& params) {
  constexpr std::string_view kId = "count.clear";
  const doc::Document* doc = active_document(engine);
  if (!doc) return command_error(CommandError::no_active_document());
  const json* g = engine::param_value(params, "group");
  // Only the exact string "all" selects every group. Any other value goes to group_param, which
  // falls back to the active group if it is no index.
  const bool all = g && g->is_string() && g->get<std::string>() == "all";
  std::optional<size_t> one;
  if (!all) {
    auto index = group_param(doc->measurement, params, kId);
    if (!index) return command_error(std::move(index.error()));
    one = *index;
  }
  return commit_count_edit(engine, "Clear Count", [&](doc::Measurement& m) -> base::expected<json, CommandError> {
    // An empty `one` stands for all groups. Only the markers go; the groups keep their names,
    // colours and sizes, and the active group stays the same.
    for (size_t i = 0; i < m.count_groups.size(); ++i)
      if (!one || *one == i) m.count_groups[i].points.clear();
    return json::object();
  });
}

CommandResult count_new_group(Engine& engine, const json& params) {
  if (!active_document(engine)) return command_error(CommandError::no_active_document());
  std::optional<std::string> name;
  if (const json* n = engine::param_value(params, "name"); n && n->is_string()) name = n->get<std::string>();
  std::optional<std::array<float, 3>> color;
  // The key is tested first because count_color_param answers red for a missing colour, whereas a
  // new group without one should take its colour from the palette. An explicit null still gives
  // red.
  if (params.is_object() && params.contains("color")) {
    auto read = count_color_param(params, "count.newGroup");
    if (!read) return command_error(std::move(read.error()));
    color = *read;
  }
  return commit_count_edit(engine, "New Count Group", [&](doc::Measurement& m) -> base::expected<json, CommandError> {
    // The size before the addition is the new group's index, which sets its default name and
    // colour.
    m.count_groups.push_back(new_count_group(m.count_groups.size(), name, color));
    // The new group becomes active, so markers added without a "group" go into it.
    m.active_count_group = m.count_groups.size() - 1;
    return json::object();
  });
}

CommandResult count_delete_group(Engine& engine, const json& params) {
  const doc::Document* doc = active_document(engine);
  if (!doc) return command_error(CommandError::no_active_document());
  auto index = group_param(doc->measurement, params, "count.deleteGroup");
  if (!index) return command_error(std::move(index.error()));
  return commit_count_edit(engine, "Delete Count Group", [&](doc::Measurement& m) -> base::expected<json, CommandError> {
    m.count_groups.erase(m.count_groups.begin() + static_cast<std::ptrdiff_t>(*index));
    // Brings the active index back into range: with 3 groups and the last one active, deleting a
    // group leaves index 1. An empty list resets it to 0, the value count_add also starts from.
    m.active_count_group = m.count_groups.empty() ? 0 : std::min<uint64_t>(m.active_count_group, m.count_groups.size() - 1);
    return json::object();
  });
}

CommandResult count_set_group(Engine& engine, const json& params) {
  const doc::Document* doc = active_document(engine);
  if (!doc) return command_error(CommandError::no_active_document());
  const doc::Measurement& m = doc->measurement;
  auto index = group_param(m, params, "count.setGroup");
  if (!index) return command_error(std::move(index.error()));
  // Changes are made on a copy, so a later parameter error leaves the document as it was and the
  // result can be compared with the original.
  doc::CountGroup g = m.count_groups[*index];
  if (const json* n = engine::param_value(params, "name"); n && n->is_string()) g.name = n->get<std::string>();
  if (params.contains("color")) {
    auto read = count_color_param(params, "count.setGroup");
    if (!read) return command_error(std::move(read.error()));
    g.color = rgb_color(*read);
  }
  // Sizes outside the range are clamped: a marker size of 0 becomes 1 and 50 becomes 10, while a
  // label size of 4 becomes 8. A value that is no index leaves the size unchanged.
  if (auto s = json_index(engine::param_value(params, "markerSize"))) g.marker_size = static_cast<uint32_t>(std::clamp<uint64_t>(*s, 1, 10));
  if (auto s = json_index(engine::param_value(params, "labelSize"))) g.label_size = static_cast<uint32_t>(std::clamp<uint64_t>(*s, 8, 72));
  bool active = false;
  // The "visible" target already holds the group's present state, while "active" starts as false
  // and can only ask for activation.
  if (auto refused = engine::read_flags({"count.setGroup", &params}, {{"visible", &g.visible}, {"active", &active}}))
    return command_error(std::move(*refused));
  // Passing nothing but "group" selects that group, so {"group":2} makes group 2 active without an
  // "active" flag.
  const bool activate = active || (params.size() == 1 && params.contains("group"));
  // Nothing is committed when the group is unchanged and is either already active or not asked to
  // be.
  if (g == m.count_groups[*index] && (!activate || m.active_count_group == *index))
    return json(count_result_json(m));
  return commit_count_edit(engine, "Count Group Options", [&](doc::Measurement& edited) -> base::expected<json, CommandError> {
    // The copy replaces the whole group, markers included, so it must come from the same state the
    // edit starts with.
    edited.count_groups[*index] = g;
    if (activate) edited.active_count_group = *index;
    return json::object();
  });
}

// ---------------------------------------------------------------- the summary

CommandResult analysis_info(Engine& engine, const json&) {
  // Gathers its answer from the active document without an edit.
  const doc::Document* doc = active_document(engine);
  if (!doc) return command_error(CommandError::no_active_document());
  const doc::Measurement& m = doc->measurement;
  // Stays null when there is no line. Otherwise "info" sits inside the ruler object, whereas
  // ruler_result puts it beside the ruler.
  json ruler = nullptr;
  if (m.ruler)
    ruler = {{"end", json_from_f64_pair(m.ruler->end)},
             {"info", doc::ruler_readout_json(*m.ruler, m.scale)},
             {"protractor", m.ruler->protractor ? json_from_f64_pair(*m.ruler->protractor) : json(nullptr)},
             {"start", json_from_f64_pair(m.ruler->start)}};
  // "logRows" counts the engine's measurement log, which is not part of the document; the other
  // values come from the active document.
  return json{{"count", count_result_json(m)},
              {"logRows", engine.measurement_log.size()},
              {"notes", doc->notes.size()},
              {"ruler", std::move(ruler)},
              {"scale", measurement_scale_json(m.scale)}};
}

// Returning nullopt means available, and a string is the reason why not. The document is tested
// first because the ruler is read through it.
Availability require_ruler_line(const Engine& engine) {
  const doc::Document* doc = active_document(engine);
  if (!doc) return "no document open";
  if (!doc->measurement.ruler) return "no ruler line";
  return std::nullopt;
}

}  // namespace qv::commands
