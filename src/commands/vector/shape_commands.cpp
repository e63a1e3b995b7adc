/*
 * Turns JSON parameters into new or changed shape layers and answers with a JSON description of
 * the layer. Parameters become a vector path and, for the parametric kinds, a live shape that the
 * path is generated from; the edits then run on a document inside `commit_edit`. A layer's path,
 * live shape and cached picture have to agree, so steps that alter the path by hand drop the live
 * shape, and the picture is rendered again before the layer is described. Patterns named by a
 * paint are looked up first and added to the document before that rendering, which reads them from
 * there.
 */
#include "commands/vector/shape_commands.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include "base/json.hpp"
#include "base/memory.hpp"
#include "base/text.hpp"
#include "compose/shape.hpp"
#include "doc/document.hpp"
#include "doc/patterns.hpp"
#include "doc/tree.hpp"
#include "engine/catalogue.hpp"
#include "engine/commit.hpp"
#include "engine/json_args.hpp"
#include "engine/params.hpp"
#include "raster/surface.hpp"
#include "vector/live_shape.hpp"
#include "vector/paint_json.hpp"
#include "vector/path_json.hpp"
#include "vector/shape_content.hpp"
#include "vector/shape_render.hpp"

namespace qv::commands {

using engine::CommandError;
using engine::CommandResult;
using nlohmann::json;
using vector::LiveShape;

namespace {

// These ids go into the InvalidParams errors. The shared live-shape reader takes the id as an
// argument, so its message names the command that called it.
constexpr std::string_view kCreate = "shape.create";
constexpr std::string_view kEdit = "shape.edit";

// True also for a key that holds JSON null. That is how an explicit `"fill": null` is told apart
// from a fill that was not sent.
bool has_key(const json& params, const char* key) { return params.is_object() && params.contains(key); }

// RGB fills three of the four channel slots, so the fourth is 0, and the fourth foreground
// component is passed separately after the channels.
color::Color foreground(const engine::Engine& engine) {
  const auto& f = engine.foreground_color;
  return color::Color{color::ColorMode::Rgb, {f[0], f[1], f[2], 0}, f[3]};
}

// One positive radius is enough: {0, 0, 8, 0} counts as rounded. Zero, negative and NaN radii do
// not.
bool any_radius(const LiveShape::Rect& r) {
  return std::any_of(r.radii.begin(), r.radii.end(), [](double v) { return v > 0; });
}

// Splits the stored variants into finer names: a Rect with a positive radius is "roundedRect", and
// a Polygon with ratio 0.5 is "star" while ratio 1 is "polygon". Except for "path", each name is
// also a kind that `live_shape_from_json` accepts, and `run_shape_edit` relies on this when `kind`
// is left out.
std::string reported_kind(const std::optional<LiveShape>& live) {
  if (!live) return "path";
  if (const auto* r = std::get_if<LiveShape::Rect>(&live->value)) return any_radius(*r) ? "roundedRect" : "rect";
  if (std::holds_alternative<LiveShape::Ellipse>(live->value)) return "ellipse";
  if (const auto* p = std::get_if<LiveShape::Polygon>(&live->value)) return p->star_ratio < 1 ? "star" : "polygon";
  return "line";
}

// A line has no box, so turning a line into a boxed kind gives `rect_param` nothing to fall back
// on, just as for a new shape.
std::optional<std::array<double, 4>> current_box(const std::optional<LiveShape>& current) {
  if (!current) return std::nullopt;
  if (const auto* r = std::get_if<LiveShape::Rect>(&current->value)) return r->rect;
  if (const auto* e = std::get_if<LiveShape::Ellipse>(&current->value)) return e->rect;
  if (const auto* p = std::get_if<LiveShape::Polygon>(&current->value)) return p->rect;
  return std::nullopt;
}

// Coordinates so large that a transform or a box edge overflows to infinity cannot be saved; such a
// result is refused instead of being committed.
bool path_is_finite(const vector::Path& path) {
  // Control points are checked along with the anchors, since a curve can have finite anchors and
  // an overflowed handle. A path without knots passes.
  for (const auto& sp : path.subpaths)
    for (const auto& k : sp.knots)
      for (const geom::Point& p : {k.anchor, k.in_ctrl, k.out_ctrl})
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
  return true;
}

base::expected<void, CommandError> require_finite(const vector::Path& path, std::string_view id) {
  if (path_is_finite(path)) return {};
  return base::unexpected(CommandError::invalid_params(id, "the shape's coordinates are out of range"));
}

// Also used for the four corner radii, so the values are written in stored order with no meaning
// attached to them here.
json box_json(const std::array<double, 4>& r) {
  return json::array({base::json_f64(r[0]), base::json_f64(r[1]), base::json_f64(r[2]), base::json_f64(r[3])});
}

}  // namespace

// Reads from the given document and not from the engine, so an edit can describe its own
// uncommitted result. Call it after `render_shape_cache`, because the bounds are taken from the
// cached picture.
base::expected<json, CommandError> shape_info_json_of(const doc::Document& d, doc::LayerId id) {
  const doc::Layer* layer = doc::find_layer(d, id);
  if (!layer) return base::unexpected(CommandError::no_such_layer(id));
  const auto* shape = std::get_if<vector::ShapeContent>(&layer->content);
  if (!shape)
    return base::unexpected(CommandError::failed(
        fmt::format("layer {} is a {} layer, not a shape layer", id, engine::layer_kind_display_name(*layer))));
  json bounds = nullptr;
  // Bounds come from the rendered pixels, so they include the stroke, and stay null when there is
  // no picture or it is blank. They are written as origin and size: edges 10, 20, 110, 70 give
  // [10, 20, 100, 50].
  if (shape->cache) {
    const geom::Rect b = raster::surface_content_bounds(*shape->cache);
    if (!b.empty()) bounds = json::array({b.x0, b.y0, b.width(), b.height()});
  }
  return json{{"layer", id},
              {"name", layer->name},
              {"kind", reported_kind(shape->live)},
              {"path", vector::path_to_json(shape->path)},
              {"fill", shape->fill ? vector::fill_to_json(*shape->fill) : json(nullptr)},
              {"stroke", shape->stroke ? vector::stroke_to_json(*shape->stroke) : json(nullptr)},
              {"live", shape->live ? live_shape_to_json(*shape->live) : json(nullptr)},
              {"bounds", std::move(bounds)}};
}

namespace {

// Looks at the requested kind alone, so a "rect" sent with a radius is still named "Rectangle".
// The kind "path" gets the general "Shape".
std::string default_shape_name(std::string_view kind) {
  if (kind == "rect" || kind == "rectangle") return "Rectangle";
  if (kind == "roundedRect" || kind == "roundRect") return "Rounded Rectangle";
  if (kind == "ellipse") return "Ellipse";
  if (kind == "polygon") return "Polygon";
  if (kind == "star") return "Star";
  if (kind == "line") return "Line";
  return "Shape";
}

// The outline and live-shape parameters "shape.create" builds from its parameters.
struct Outline {
  vector::Path path;
  // Empty for a freeform path, which has no parameters to regenerate it from.
  std::optional<LiveShape> live;
};

// Only the kind "path" takes its knots directly from the parameters. The others go through the
// live-shape reader with no current shape, so parameters left out take defaults or are refused as
// missing.
base::expected<Outline, CommandError> outline_from_params(std::string_view kind, const json& params) {
  if (kind == "path") {
    const json* p = engine::param_value(params, "path");
    if (!p) return base::unexpected(CommandError::invalid_params(kCreate, "kind \"path\" needs `path`"));
    auto path = vector::path_from_json(*p);
    if (!path) return base::unexpected(CommandError::invalid_params(kCreate, path.error()));
    return Outline{std::move(*path), std::nullopt};
  }
  auto live = live_shape_from_json(kCreate, kind, params, std::nullopt);
  if (!live) return base::unexpected(std::move(live.error()));
  // Braced initialisers are evaluated left to right, so the path is built from `live` before
  // `live` is moved into the second member. Swapping the members would read a moved-from shape.
  Outline out{vector::live_shape_path(*live), std::move(*live)};
  return out;
}

// A missing `kind`, or one that is not a string, means "rect" and is not an error.
std::string kind_param(const json& params) {
  const json* k = engine::param_value(params, "kind");
  return k && k->is_string() ? k->get<std::string>() : std::string("rect");
}

}  // namespace

// Returns nothing when no usable radii were sent, and the caller then keeps the radii it already
// has.
std::optional<std::array<double, 4>> radii_from_params(const json& params) {
  const json* radii = engine::param_value(params, "radii");
  const bool radii_present = has_key(params, "radii");
  if (radii && radii->is_number()) {
    const double r = radii->get<double>();
    return std::array<double, 4>{r, r, r, r};
  }
  // The mere presence of "radii" switches "radius" off, even if its value cannot be used:
  // {"radii": null, "radius": 8} yields nothing, not 8.
  if (!radii_present) {
    if (const auto r = engine::number_param(params, "radius")) return std::array<double, 4>{*r, *r, *r, *r};
  }
  if (radii && radii->is_array() && radii->size() >= 4) {
    std::array<double, 4> out{};
    for (size_t i = 0; i < 4; ++i) {
      // One entry that is not a number discards the whole array, so corners are never set in part.
      // Entries after the fourth are ignored.
      if (!(*radii)[i].is_number()) return std::nullopt;
      out[i] = (*radii)[i].get<double>();
    }
    return out;
  }
  return std::nullopt;
}

// A current shape of another variant lends at most its box: an ellipse turned into a polygon keeps
// its rectangle but gets the default five sides. Within one variant the other values carry over
// too, so a six-sided polygon turned into a star keeps six sides.
base::expected<LiveShape, CommandError> live_shape_from_json(std::string_view id, std::string_view kind,
                                                             const json& params,
                                                             const std::optional<LiveShape>& current) {
  const bool rect_kind = kind == "rect" || kind == "rectangle";
  const bool rounded_kind = kind == "roundedRect" || kind == "roundRect";
  const bool polygon_kind = kind == "polygon" || kind == "star";
  // Checked before any parameter is read. "path" is refused here as well, because it has no live
  // form.
  if (!rect_kind && !rounded_kind && !polygon_kind && kind != "ellipse" && kind != "line")
    return base::unexpected(CommandError::invalid_params(id, fmt::format("unknown kind `{}`", kind)));
  const LiveShape::Rect* cur_rect = current ? std::get_if<LiveShape::Rect>(&current->value) : nullptr;

  if (kind == "line") {
    const auto* cur_line = current ? std::get_if<LiveShape::Line>(&current->value) : nullptr;
    LiveShape::Line line;
    const auto from = engine::point_param(params, "from");
    const auto to = engine::point_param(params, "to");
    // An end point sent that does not read is refused also when the line keeps its own.
    const bool sent_from = engine::param_value(params, "from") != nullptr;
    const bool sent_to = engine::param_value(params, "to") != nullptr;
    if (!from && (sent_from || !cur_line))
      return base::unexpected(CommandError::invalid_params(id, "`from`: [x, y] is required"));
    if (!to && (sent_to || !cur_line))
      return base::unexpected(CommandError::invalid_params(id, "`to`: [x, y] is required"));
    // The existing line is copied first and the sent end points are laid over it, so sending only
    // `to` moves one end and leaves the other.
    if (cur_line) line = *cur_line;
    if (from) line.from = {(*from)[0], (*from)[1]};
    if (to) line.to = {(*to)[0], (*to)[1]};
    const auto weight = engine::number_param(params, "weight");
    // The weight comes from the parameter, else from the current line, else it is 1. Negative
    // weights become 0.
    line.weight = std::max(weight ? *weight : (cur_line ? cur_line->weight : 1.0), 0.0);
    return LiveShape{line};
  }

  auto box = engine::rect_param(params, current_box(current), id);
  if (!box) return base::unexpected(std::move(box.error()));
  if (kind == "ellipse") return LiveShape{LiveShape::Ellipse{*box}};
  if (rect_kind || rounded_kind) {
    LiveShape::Rect r;
    r.rect = *box;
    // The kind "rect" does not square the corners of an existing rounded rectangle; that takes
    // radii of 0.
    if (rect_kind) {
      if (cur_rect) r.radii = cur_rect->radii;
    } else {
      // Asking for a rounded rectangle must give visible rounding, so a current rectangle with
      // square corners gets 10 at each corner. Radii sent in the parameters still win on the next
      // step, even if they are 0.
      r.radii = (cur_rect && any_radius(*cur_rect)) ? cur_rect->radii : std::array<double, 4>{10, 10, 10, 10};
    }
    if (const auto radii = radii_from_params(params)) r.radii = *radii;
    return LiveShape{r};
  }
  const auto* cur_poly = current ? std::get_if<LiveShape::Polygon>(&current->value) : nullptr;
  LiveShape::Polygon p;
  p.rect = *box;
  p.sides = cur_poly ? cur_poly->sides : 5;
  // These are starting values; the steps below adjust the ratio by kind and by `starRatio`.
  p.star_ratio = cur_poly ? cur_poly->star_ratio : (kind == "star" ? 0.5 : 1.0);
  if (const json* sides = engine::param_value(params, "sides"); sides && sides->is_number()) {
    // Clamped as a double so a huge or negative count never wraps on the way to an integer.
    const double n = sides->is_number_float() ? std::round(sides->get<double>()) : sides->get<double>();
    p.sides = static_cast<uint32_t>(std::isnan(n) ? 3.0 : std::clamp(n, 3.0, 100.0));
  }
  // A ratio of 1 is what marks a plain polygon, so a polygon turned into a star drops to 0.5 here.
  // This has to come before `starRatio` is read, so that a ratio sent explicitly has the last
  // word.
  if (kind == "star" && p.star_ratio >= 1) p.star_ratio = 0.5;
  if (const auto ratio = engine::number_param(params, "starRatio")) {
    // The ratio decides the reported kind afterwards: "polygon" with `starRatio` 0.4 is reported
    // as a star, and "star" with 1 as a polygon.
    p.star_ratio = std::clamp(*ratio, 0.01, 1.0);
  } else if (kind == "polygon") {
    // Without a ratio, the kind "polygon" flattens an existing star. An edit that omits `kind`
    // avoids this because `reported_kind` passes "star" for such a shape.
    p.star_ratio = 1;
  }
  return LiveShape{p};
}

// The tag names the stored variant, so a star is written as "polygon" with a ratio below 1 and a
// rounded rectangle as "rect" with its radii. The finer name is in the outer `kind` of
// `shape_info_json_of`.
json live_shape_to_json(const LiveShape& shape) {
  if (const auto* r = std::get_if<LiveShape::Rect>(&shape.value))
    return json{{"kind", "rect"}, {"rect", box_json(r->rect)}, {"radii", box_json(r->radii)}};
  if (const auto* e = std::get_if<LiveShape::Ellipse>(&shape.value))
    return json{{"kind", "ellipse"}, {"rect", box_json(e->rect)}};
  if (const auto* p = std::get_if<LiveShape::Polygon>(&shape.value))
    return json{{"kind", "polygon"}, {"rect", box_json(p->rect)}, {"sides", p->sides},
                {"star_ratio", base::json_f64(p->star_ratio)}};
  // Takes whatever the checks above left over. A further variant would make `std::get` throw here
  // until it has its own branch.
  const auto& l = std::get<LiveShape::Line>(shape.value);
  return json{{"kind", "line"},
              {"from", json::array({base::json_f64(l.from.x), base::json_f64(l.from.y)})},
              {"to", json::array({base::json_f64(l.to.x), base::json_f64(l.to.y)})},
              {"weight", base::json_f64(l.weight)}};
}

base::expected<json, CommandError> shape_info_json(const engine::Engine& engine, doc::LayerId id) {
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot) return base::unexpected(CommandError::no_active_document());
  return shape_info_json_of(*slot->document, id);
}

// Uses the same reader and defaults as creation, so the preview matches the layer made from the
// same parameters. "path" is refused because there is no live shape to read.
base::expected<vector::Path, CommandError> shape_preview_path(std::string_view kind, const json& params) {
  auto live = live_shape_from_json(kCreate, kind, params, std::nullopt);
  if (!live) return base::unexpected(std::move(live.error()));
  return vector::live_shape_path(*live);
}

// A null layer is accepted and reported as missing, so the result of `find_layer` can be passed
// straight in. The returned pointer points into the layer's own content and lasts only as long as
// that content stays in place.
base::expected<vector::ShapeContent*, CommandError> shape_content_of(doc::Layer* layer, doc::LayerId id) {
  if (!layer) return base::unexpected(CommandError::no_such_layer(id));
  auto* shape = std::get_if<vector::ShapeContent>(&layer->content);
  if (!shape)
    return base::unexpected(CommandError::failed(
        fmt::format("layer {} is a {} layer, not a shape layer", id, engine::layer_kind_display_name(*layer))));
  return shape;
}

// Call this after the last change to the path, fill or stroke, and after new patterns are in `d`,
// because the patterns are taken from the document.
void render_shape_cache(const doc::Document& d, vector::ShapeContent& shape) {
  shape.cache = compose::rasterize_shape(shape, doc::layer_pixel_format(d), doc::canvas_rect(d), d.patterns);
}

std::optional<std::string> shape_cache_refusal(std::string_view what, const doc::Document& d,
                                               const geom::Rect& area) {
  const geom::Rect painted = geom::rect_intersect(area, doc::canvas_rect(d));
  // When no byte count can be given, the largest possible one is used, so the request is judged
  // too big and not free.
  return base::memory_shortfall(
      what, vector::shape_render_bytes(doc::layer_pixel_format(d), painted).value_or(UINT64_MAX));
}

// Gives an estimate that errs on the large side, used to judge memory before rendering. A path
// without bounds yields an empty rectangle, and one whose bounds are not finite is taken to cover
// the whole canvas.
geom::Rect shape_paint_area(const doc::Document& d, const vector::ShapeContent& shape) {
  const geom::Rect canvas = doc::canvas_rect(d);
  if (shape.path.inverted) return canvas;
  const std::optional<vector::PathBox> box = vector::path_bounds(shape.path);
  if (!box) return {};
  if (!(std::isfinite(box->x0) && std::isfinite(box->y0) && std::isfinite(box->x1) && std::isfinite(box->y1)))
    return canvas;
  // A mitred corner reaches past half the stroke's width; a few widths cover every join and cap.
  const double reach = 2.0 + (shape.stroke ? 4.0 * std::max<double>(shape.stroke->width, 0.0) : 0.0);
  // Clamped before the cast, since converting a double outside the int32 range is undefined. The
  // limit of 1e9 fits in an int32 and the canvas clip follows.
  const auto edge = [](double v) { return static_cast<int32_t>(std::clamp(v, -1e9, 1e9)); };
  return geom::rect_intersect(canvas,
                              geom::Rect{edge(std::floor(box->x0 - reach)), edge(std::floor(box->y0 - reach)),
                                         edge(std::ceil(box->x1 + reach)), edge(std::ceil(box->y1 + reach))});
}

// A pattern paint names its pattern by id or name; it is bound here to a pattern of the document or
// the library (id and name both recorded), and that pattern is listed in `needed` so the edit can
// store it with the document. An unknown pattern is refused rather than saved as a paint that shows
// nothing.
base::expected<void, CommandError> bind_pattern(const engine::Engine& engine, std::string_view command,
                                                vector::Fill& paint, std::vector<doc::Pattern>& needed) {
  // Solid and other paints that are not patterns pass through untouched.
  auto* p = std::get_if<vector::Fill::Pattern>(&paint.value);
  if (!p) return {};
  std::optional<doc::Pattern> found;
  // The id is tried first, and the name serves when the id is empty or matches nothing.
  if (!p->id.empty()) found = engine::find_pattern(engine, p->id);
  if (!found && !p->name.empty()) found = engine::find_pattern(engine, p->name);
  if (!found)
    return base::unexpected(CommandError::invalid_params(
        command, fmt::format("no pattern `{}` in the document or the library", p->id.empty() ? p->name : p->id)));
  // Written as a negated test so that NaN fails it along with infinity, zero and negative scales.
  // Scales that pass are then brought into 0.01 to 10, so 50 becomes 10.
  if (!(std::isfinite(p->scale) && p->scale > 0)) return base::unexpected(CommandError::invalid_params(command, "the pattern scale must be above 0"));
  p->scale = std::clamp(p->scale, 0.01f, 10.0f);
  // The id and name are copied before `found` is moved into `needed`; moving it first would leave
  // them unspecified.
  p->id = found->id;
  p->name = found->name;
  needed.push_back(std::move(*found));
  return {};
}

// Does not fail when no document is open: the name and anchor are then left empty, and the caller
// has to check for an active document before inserting the layer.
base::expected<NewShapeLayer, CommandError> new_shape_layer(const engine::Engine& engine, std::string_view kind,
                                                            const json& params) {
  NewShapeLayer out;
  out.fill = vector::Fill::Solid{foreground(engine)};
  // The foreground default survives only if the key is absent. An explicit null goes to the
  // reader, whose answer may be no fill at all.
  if (const json* f = engine::param_value(params, "fill"); has_key(params, "fill")) {
    auto read = vector::fill_from_json(f ? *f : json(nullptr));
    if (!read) return base::unexpected(CommandError::invalid_params(kCreate, read.error()));
    out.fill = std::move(*read);
  }
  if (has_key(params, "stroke")) {
    auto read = vector::stroke_from_json(params.at("stroke"), std::nullopt, foreground(engine));
    if (!read) return base::unexpected(CommandError::invalid_params(kCreate, read.error()));
    out.stroke = std::move(*read);
  }
  if (out.fill)
    if (auto bound = bind_pattern(engine, kCreate, *out.fill, out.patterns); !bound)
      return base::unexpected(bound.error());
  if (out.stroke)
    if (auto bound = bind_pattern(engine, kCreate, out.stroke->paint, out.patterns); !bound)
      return base::unexpected(bound.error());
  if (const engine::DocumentSlot* slot = engine::active_slot(engine)) {
    const json* name_param = engine::param_value(params, "name");
    // A name sent by the caller is used as it stands; only the default is made unique within the
    // document.
    out.name = name_param && name_param->is_string() ? name_param->get<std::string>()
                                                     : doc::unique_layer_name(*slot->document, default_shape_name(kind));
    out.anchor = slot->active_layer_id;
  }
  return out;
}

engine::EditOutcome insert_shape_layer(doc::Document& d, NewShapeLayer shape, vector::Path path,
                                       std::optional<LiveShape> live) {
  vector::ShapeContent content;
  content.path = std::move(path);
  content.fill = std::move(shape.fill);
  content.stroke = std::move(shape.stroke);
  content.live = std::move(live);
  // Refused before anything is added to `d`. The area is measured on the finished content because
  // the stroke widens it.
  if (auto refusal = shape_cache_refusal("New Shape Layer", d, shape_paint_area(d, content)))
    return engine::edit_failure(CommandError::failed(std::move(*refusal)));
  // The patterns must be in the document before the picture is rendered, and the picture before
  // the content is moved into its layer.
  for (const doc::Pattern& p : shape.patterns) doc::add_pattern_once(d, p);
  render_shape_cache(d, content);
  const doc::LayerId id = doc::insert_layer(d, shape.anchor, doc::new_layer(shape.name, std::move(content)));
  auto info = shape_info_json_of(d, id);
  if (!info) return engine::edit_failure(std::move(info.error()));
  return engine::edit_result("New Shape Layer", id, std::move(*info));
}

// The parameters are read and checked before an edit is started, so a bad outline or paint is
// reported even when no document is open.
CommandResult run_shape_create(engine::Engine& engine, const json& params) {
  const std::string kind = kind_param(params);
  auto outline = outline_from_params(kind, params);
  if (!outline) return engine::command_error(std::move(outline.error()));
  if (auto finite = require_finite(outline->path, kCreate); !finite) return engine::command_error(finite.error());

  auto made = new_shape_layer(engine, kind, params);
  if (!made) return engine::command_error(std::move(made.error()));

  const auto add_to = engine::json_index(engine::param_value(params, "addTo"));
  if (add_to) {
    // Without an `op` the added subpaths are combined with the existing ones; a string that names
    // no operation is refused.
    vector::SubpathOp op = vector::SubpathOp::Combine;
    if (const json* o = engine::param_value(params, "op"); o && o->is_string()) {
      const auto parsed = vector::path_op_from_name(o->get_ref<const std::string&>());
      if (!parsed) return engine::command_error(CommandError::invalid_params(kCreate, "unknown `op`"));
      op = *parsed;
    }
    if (!engine::active_slot(engine)) return engine::command_error(CommandError::no_active_document());
    const doc::LayerId target = *add_to;
    return engine::commit_edit(engine, [&](doc::Document& d) -> engine::EditOutcome {
      auto shape = shape_content_of(doc::find_layer(d, target), target);
      if (!shape) return engine::edit_failure(std::move(shape.error()));
      vector::ShapeContent& s = **shape;
      // Each subpath is copied and given the same operation. Only subpaths are taken over, so the
      // target layer keeps its own fill rule, fill and stroke.
      for (vector::Subpath sp : outline->path.subpaths) {
        sp.op = op;
        s.path.subpaths.push_back(std::move(sp));
      }
      // The joined outline no longer follows from one set of parameters. If the live shape stayed,
      // a later edit of its radius would regenerate the path and lose the added subpaths.
      s.live.reset();
      s.psd_raw.reset();
      for (const doc::Pattern& p : made->patterns) doc::add_pattern_once(d, p);
      render_shape_cache(d, s);
      auto info = shape_info_json_of(d, target);
      if (!info) return engine::edit_failure(std::move(info.error()));
      return engine::edit_result("Add Shape", std::nullopt, std::move(*info));
    });
  }

  if (!engine::active_slot(engine)) return engine::command_error(CommandError::no_active_document());
  return engine::commit_edit(engine, [&](doc::Document& d) -> engine::EditOutcome {
    // Moves the prepared layer and outline out of the enclosing function, so this edit can be run
    // only once.
    return insert_shape_layer(d, std::move(*made), std::move(outline->path), std::move(outline->live));
  });
}

// Applies the changes in a fixed order: path, live parameters, transform, move, operation, fill
// rule, paints. Each step works on the result of the earlier ones. Failures can come after `s` has
// already changed, so this relies on a failed edit not being committed.
CommandResult run_shape_edit(engine::Engine& engine, const json& params) {
  auto target = engine::layer_arg_or_active(engine, params);
  if (!target) return engine::command_error(std::move(target.error()));
  const json* name_param = engine::param_value(params, "name");
  const std::optional<std::string> name =
      name_param && name_param->is_string() ? std::optional<std::string>(name_param->get<std::string>()) : std::nullopt;
  if (!engine::active_slot(engine)) return engine::command_error(CommandError::no_active_document());
  const doc::LayerId id = *target;
  const color::Color fg = foreground(engine);
  return engine::commit_edit(engine, [&](doc::Document& d) -> engine::EditOutcome {
    doc::Layer* layer = doc::find_layer(d, id);
    auto found = shape_content_of(layer, id);
    if (!found) return engine::edit_failure(std::move(found.error()));
    vector::ShapeContent& s = **found;
    auto fail = [](std::string_view message) { return engine::edit_failure(CommandError::invalid_params(kEdit, message)); };

    // A new path clears the live shape before the live keys are looked at, so `path` together with
    // `radius` but no `kind` fails below.
    if (const json* p = engine::param_value(params, "path")) {
      auto path = vector::path_from_json(*p);
      if (!path) return fail(path.error());
      s.path = std::move(*path);
      s.live.reset();
      s.psd_raw.reset();
    }
    // The keys that cause the live shape to be rebuilt; a null value counts too. A new parameter
    // of `live_shape_from_json` has to be listed here, or sending it alone changes nothing.
    static constexpr const char* kLiveKeys[] = {"kind", "rect", "radii", "radius", "sides", "starRatio", "from", "to", "weight"};
    if (std::any_of(std::begin(kLiveKeys), std::end(kLiveKeys), [&](const char* k) { return has_key(params, k); })) {
      std::string kind;
      if (const json* k = engine::param_value(params, "kind"); k && k->is_string()) {
        kind = k->get<std::string>();
      } else if (s.live) {
        // Uses the finer name, so that changing only the sides of a star keeps it a star and its
        // ratio.
        kind = reported_kind(s.live);
      } else {
        return fail("this shape has no live-shape parameters; pass `kind` or `path`");
      }
      if (kind == "rect") {
        const auto radii = radii_from_params(params);
        if (radii && std::any_of(radii->begin(), radii->end(), [](double v) { return v > 0; })) kind = "roundedRect";
      }
      auto live = live_shape_from_json(kEdit, kind, params, s.live);
      if (!live) return engine::edit_failure(std::move(live.error()));
      // The whole path is regenerated, including its subpaths. It is built before `live` is moved
      // from.
      s.path = vector::live_shape_path(*live);
      s.live = std::move(*live);
      s.psd_raw.reset();
    }
    // Six leading numbers are needed; an array that is shorter or holds something else there is
    // skipped without an error.
    if (const json* t = engine::param_value(params, "transform"); t && t->is_array() && t->size() >= 6 &&
                                                   std::all_of(t->begin(), t->begin() + 6, [](const json& v) { return v.is_number(); })) {
      geom::Affine m;
      for (size_t i = 0; i < 6; ++i) m.m[i] = (*t)[i].get<double>();
      vector::transform_shape_content(s, m);
      s.psd_raw.reset();
    }
    // Runs after the transform, so the offset is not scaled by it: doubling the size and moving by
    // [10, 0] shifts the result by 10, not 20.
    if (const json* mv = engine::param_value(params, "move");
        mv && mv->is_array() && mv->size() >= 2 && (*mv)[0].is_number() && (*mv)[1].is_number()) {
      vector::transform_shape_content(s, geom::Affine::translate((*mv)[0].get<double>(), (*mv)[1].get<double>()));
      s.psd_raw.reset();
    }
    // Placed after the last step that changes coordinates; the operation and fill rule below leave
    // them alone.
    if (auto finite = require_finite(s.path, kEdit); !finite) return engine::edit_failure(finite.error());
    if (const json* o = engine::param_value(params, "op"); o && o->is_string()) {
      const auto& text = o->get_ref<const std::string&>();
      const auto op = vector::path_op_from_name(text);
      if (!op) return fail(fmt::format("unknown op `{}`", text));
      if (const auto index = engine::json_index(engine::param_value(params, "subpath"))) {
        if (*index >= s.path.subpaths.size()) return fail("no such subpath");
        s.path.subpaths[*index].op = *op;
      } else {
        // Without a subpath index the operation goes to all but the first subpath: with three
        // subpaths, numbers 1 and 2 change and 0 keeps its own.
        for (size_t i = 1; i < s.path.subpaths.size(); ++i) s.path.subpaths[i].op = *op;
      }
      // Operations set by hand exist only in the path, and regenerating it from live parameters
      // would lose them.
      s.live.reset();
    }
    // Case is ignored, and a string other than "evenodd" selects the non-zero rule.
    if (const json* fr = engine::param_value(params, "fillRule"); fr && fr->is_string()) {
      s.path.fill_rule = base::ascii_lower(fr->get_ref<const std::string&>()) == "evenodd" ? vector::FillRule::EvenOdd
                                                                                          : vector::FillRule::NonZero;
    }
    std::vector<doc::Pattern> patterns;
    if (has_key(params, "fill")) {
      auto read = vector::fill_from_json(params.at("fill"));
      if (!read) return fail(read.error());
      // The reader can succeed with no fill, which leaves nothing to bind and clears the layer's
      // fill below.
      if (*read)
        if (auto bound = bind_pattern(engine, kEdit, **read, patterns); !bound)
          return engine::edit_failure(std::move(bound.error()));
      s.fill = std::move(*read);
    }
    if (has_key(params, "stroke")) {
      // The stroke reader starts from the current stroke, so a change of width alone carries the
      // old paint along. That paint is bound again only if the edit sends one; otherwise a pattern
      // that can no longer be found would block an unrelated change.
      const bool paint_given = params.at("stroke").is_object() &&
                               (params.at("stroke").contains("color") || params.at("stroke").contains("fill"));
      auto read = vector::stroke_from_json(params.at("stroke"), s.stroke, fg);
      if (!read) return fail(read.error());
      if (*read && paint_given)
        if (auto bound = bind_pattern(engine, kEdit, (*read)->paint, patterns); !bound)
          return engine::edit_failure(std::move(bound.error()));
      s.stroke = std::move(*read);
    }
    // Held back until both paints have been accepted, but added before rendering, which looks the
    // patterns up in the document.
    for (const doc::Pattern& p : patterns) doc::add_pattern_once(d, p);
    if (name) layer->name = *name;
    render_shape_cache(d, s);
    auto info = shape_info_json_of(d, id);
    if (!info) return engine::edit_failure(std::move(info.error()));
    return engine::edit_result("Edit Shape", std::nullopt, std::move(*info));
  });
}

// Changes nothing, so it reads the active document directly and does not go through `commit_edit`.
CommandResult run_shape_info(engine::Engine& engine, const json& params) {
  auto id = engine::layer_arg_or_active(engine, params);
  if (!id) return engine::command_error(std::move(id.error()));
  auto info = shape_info_json(engine, *id);
  if (!info) return engine::command_error(std::move(info.error()));
  return CommandResult{std::move(*info)};
}

}  // namespace qv::commands
