/*
 * Turns the start and end of a shape tool's drag into the JSON parameters of a shape, then either
 * sends them as a command or flattens them into a preview. Both paths go through
 * `shape_from_drag`, so for the same drag, options and keys the outline on screen and the
 * committed shape share one geometry. That function answers with parameters or with the text of a
 * refusal; the commit shows the text, while the preview drops it. The Custom Shape tool leaves
 * this path early in both. Nothing is kept here between calls.
 */
#include "ui/canvas/gestures/shape_drag.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "base/expected.hpp"
#include "commands/vector/shape_commands.hpp"
#include "engine/params.hpp"
#include "i18n/i18n.hpp"
#include "ui/canvas/gestures/custom_shape_drag.hpp"
#include "ui/canvas/gestures/tools.hpp"
#include "ui/state/app_state.hpp"
#include "ui/state/tool_options.hpp"
#include "vector/coverage.hpp"

namespace qv::ui {

using nlohmann::json;

namespace {

constexpr std::string_view kCreate = "shape.create";
constexpr std::string_view kTooSmall = i18n::deferred("Drag at least one pixel wide and tall to draw a shape");
constexpr std::string_view kTooFar =
    i18n::deferred("The drag lies outside the range of document positions: no shape was drawn");

// The limit itself still passes; NaN and the infinities fail.
bool within_limit(double v) {
  return std::isfinite(v) && std::abs(v) <= kCanvasPositionLimit;
}
bool within_limit(std::array<double, 2> p) {
  return within_limit(p[0]) && within_limit(p[1]);
}

// "#rrggbb" as opaque 8-bit RGBA; `otherwise` when the text does not read.
std::array<uint8_t, 4> rgba8(const std::string& hex, std::array<uint8_t, 4> otherwise) {
  const auto rgb = engine::parse_hex_rgb(hex);
  if (!rgb) return otherwise;
  const auto byte = [](float v) {
    // Clamped before the cast, because converting a float outside 0 to 255 to a byte is undefined.
    // A channel of 0.5 gives 127.5, which rounds to 128.
    return static_cast<uint8_t>(std::clamp(std::round(v * 255.0f), 0.0f, 255.0f));
  };
  return {byte((*rgb)[0]), byte((*rgb)[1]), byte((*rgb)[2]), 255};
}

}  // namespace

// The six stand together in the tool table.
bool is_shape_tool(Tool t) {
  // A range test on the enumerator order: a tool inserted between Rectangle and CustomShape would
  // count as a shape tool.
  return t >= Tool::Rectangle && t <= Tool::CustomShape;
}

namespace {

// The shape parameters, or why the drag makes none.
base::expected<json, std::string_view> shape_from_drag(const ToolOptions& o, Tool tool,
                                                       std::array<double, 2> start, std::array<double, 2> end,
                                                       const PointerModifiers& mods) {
  const auto tiny = [] { return base::unexpected(kTooSmall); };
  const auto far = [] { return base::unexpected(kTooFar); };
  if (!is_shape_tool(tool)) return tiny();
  // Tested before any arithmetic, so the differences below are finite and at most twice the limit.
  if (!within_limit(start) || !within_limit(end)) return far();
  double dx = end[0] - start[0], dy = end[1] - start[1];
  if (tool == Tool::Line) {
    const double length = std::hypot(dx, dy);
    // The length is tested unrounded, so a line of 0.9 pixels is refused although a box side of
    // 0.9 rounds up to 1.
    if (!(length >= 1.0)) return tiny();
    if (mods.shift) {
      // Turns the line to the nearest multiple of 45 degrees and keeps its length. A drag of (10,
      // 4) lies at about 21.8 degrees, 0.48 steps, which rounds to 0: the line becomes horizontal
      // and about 10.77 long.
      constexpr double kStep = std::numbers::pi / 4;
      const double angle = std::round(std::atan2(dy, dx) / kStep) * kStep;
      dx = std::cos(angle) * length;
      dy = std::sin(angle) * length;
    }
    // A weight under 1 becomes 1. NaN survives `std::max`, whose comparison is then false, and so
    // does infinity; both are written as null below.
    const double weight = std::max(static_cast<double>(o.line_weight), 1.0);
    // The ends keep their fractions, unlike the box shapes, and Alt has no effect on a line.
    return json{{"kind", "line"},
                {"from", {start[0], start[1]}},
                {"to", {start[0] + dx, start[1] + dy}},
                {"weight", std::isfinite(weight) ? json(weight) : json()}};
  }
  if (mods.shift) {
    // The longer side wins and the drag's direction stays: (-30, 12) becomes (-30, 30).
    const double m = std::max(std::abs(dx), std::abs(dy));
    dx = std::copysign(m, dx);
    dy = std::copysign(m, dy);
  }
  double sx = start[0], sy = start[1];
  // The start becomes the centre. From 100 with a width of 20 the box spans 80 to 120. This
  // follows the Shift step, so a square made with both keys is centred too.
  if (mods.alt) {
    sx -= dx;
    sy -= dy;
    dx *= 2;
    dy *= 2;
  }
  // Position and size are rounded separately: a drag from 10.4 to 20.6 gives x 10 and width 10, so
  // the right edge lands on 20 and not on 21.
  const double x = std::round(std::min(sx, sx + dx)), y = std::round(std::min(sy, sy + dy));
  const double w = std::round(std::abs(dx)), h = std::round(std::abs(dy));
  // Tested again because Shift and Alt can push the box past the limit. An Alt drag from 500000 to
  // 300000 reaches 700000 on its far side.
  if (!within_limit(x) || !within_limit(y) || !within_limit(x + w) || !within_limit(y + h)) return far();
  if (!(w >= 1 && h >= 1)) return tiny();
  const json rect{x, y, w, h};
  switch (tool) {
    case Tool::Rectangle: {
      // A NaN radius fails the comparison below and makes a plain rectangle; an infinite one
      // passes it and is written as null.
      const double r = o.corner_radius;
      if (r > 0) {
        const json radius = std::isfinite(r) ? json(r) : json();
        return json{{"kind", "roundedRect"}, {"rect", rect}, {"radii", {radius, radius, radius, radius}}};
      }
      return json{{"kind", "rect"}, {"rect", rect}};
    }
    case Tool::EllipseShape:
      return json{{"kind", "ellipse"}, {"rect", rect}};
    case Tool::Triangle:
      return json{{"kind", "polygon"}, {"rect", rect}, {"sides", 3}};
    case Tool::Polygon: {
      // Two sides become 3 and 200 become 100. A star setting of 50 adds a ratio of 0.5, and
      // settings under 1 stop at 0.01.
      json polygon{
          {"kind", "polygon"}, {"rect", rect}, {"sides", std::clamp<uint32_t>(o.polygon_sides, 3, 100)}};
      // Below 100 % the inner points come in: a star of that ratio. A ratio that is no number, or past
      // the field's range, makes the plain polygon.
      if (std::isfinite(o.polygon_star) && o.polygon_star < 100)
        polygon["starRatio"] = std::max(o.polygon_star, 1.0f) / 100.0;
      return polygon;
    }
    default:
      return json{{"kind", "rect"}, {"rect", rect}};  // the Custom Shape tool's box
  }
}

}  // namespace

std::optional<json> shape_params_from_drag(const ToolOptions& o, Tool tool, std::array<double, 2> start,
                                           std::array<double, 2> end, const PointerModifiers& mods) {
  auto made = shape_from_drag(o, tool, start, end, mods);
  if (!made) return std::nullopt;
  return std::move(*made);
}

void commit_shape_drag(AppState& state, Tool tool, std::array<double, 2> start, std::array<double, 2> end,
                       const PointerModifiers& mods) {
  const ToolOptions& o = state.ui.tool_options;
  // The reasons are English texts of the catalogue: the hint says them in the interface language.
  const auto refuse = [&](std::string_view why) { show_tool_hint(state, i18n::phrase(why), true); };
  if (tool == Tool::CustomShape) {
    // The custom shape's own box (Shift keeps the shape's proportions), placed through its preset.
    StrokeRecord r;
    r.tool = tool;
    r.start = start;
    r.mods = mods;
    // The range is tested before placing, because a false from the placement is reported as a drag
    // that is too small.
    if (!within_limit(start) || !within_limit(end)) return refuse(kTooFar);
    if (!commit_custom_shape_drag(state, r, end)) refuse(kTooSmall);
    return;
  }
  auto params = shape_from_drag(o, tool, start, end, mods);
  if (!params) return refuse(params.error());
  (*params)["fill"] = shape_tool_fill(o);
  (*params)["stroke"] = shape_tool_stroke(o);
  (void)run_canvas_command(state, kCreate, std::move(*params));
}

std::optional<ShapeDragPreview> shape_drag_preview(const ToolOptions& o, Tool tool,
                                                   std::array<double, 2> start, std::array<double, 2> end,
                                                   const PointerModifiers& mods) {
  // Without this return the tool would reach the default case above and preview a plain rectangle.
  if (tool == Tool::CustomShape) return std::nullopt;
  const std::optional<json> params = shape_params_from_drag(o, tool, start, end, mods);
  if (!params) return std::nullopt;
  // The outline "shape.create" would make from the same parameters.
  const auto path = commands::shape_preview_path((*params)["kind"].get<std::string>(), *params);
  if (!path) return std::nullopt;
  // Subpaths with fewer than two points are left out, as they give no line to paint; with none
  // left there is no preview.
  ShapeDragPreview p;
  for (vector::FlatSubpath& sp : vector::flatten_subpaths(*path, 0.25))
    if (sp.points.size() >= 2) p.outlines.push_back(std::move(sp.points));
  if (p.outlines.empty()) return std::nullopt;
  // A colour text that does not read falls back to black for the fill and white for the stroke.
  if (o.shape_fill) p.fill = rgba8(o.shape_fill_color, {0, 0, 0, 255});
  if (o.stroke_width > 0 && std::isfinite(o.stroke_width)) {
    p.stroke = rgba8(o.shape_stroke_color, {255, 255, 255, 255});
    p.stroke_width = o.stroke_width;
  }
  return p;
}

}  // namespace qv::ui
