/*
 * Gathers the pointer's path over the canvas into one live stroke, draws it, and appends it to the
 * Refine Edge dialog's fields when the button comes up. refine_edge_brush runs once a frame and
 * keeps the stroke between frames in the canvas state, while the brush's size and switch are read
 * afresh from the dialog each time. Points and radii are kept in document pixels and turned into
 * screen points only for drawing. The small field readers accept malformed JSON and fall back to a
 * default, and scale_refine_strokes later divides committed strokes for a reduced preview.
 */
#include "ui/canvas/gestures/refine_brush.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "ui/state/app_state.hpp"
#include "ui/state/dialog_target.hpp"

namespace qv::ui {

using nlohmann::json;

namespace {

json finite_or_null(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

// The pointer leads into the dialog stack itself, so it must not be kept across a change of the
// stack.
OpenDialog* first_refine_dialog(AppState& state) {
  for (OpenDialog& d : state.dialogs)
    if (is_refine_edge_dialog(d.fields)) return &d;
  return nullptr;
}

}  // namespace

bool is_refine_edge_dialog(const json& fields) {
  if (!fields.is_object()) return false;
  const auto it = fields.find("__command");
  // The type is tested before get_ref, which throws on a value that is not a string.
  return it != fields.end() && it->is_string() && it->get_ref<const std::string&>() == kRefineEdgeCommand;
}

bool refine_brush_on(const json& fields) {
  if (!fields.is_object()) return false;
  const auto it = fields.find("__brushOn");
  return it != fields.end() && it->is_boolean() && it->get<bool>();
}

float refine_brush_size(const json& fields) {
  if (!fields.is_object()) return kRefineBrushDefaultSize;
  const auto it = fields.find("__brushSize");
  return it != fields.end() && it->is_number() ? static_cast<float>(it->get<double>()) : kRefineBrushDefaultSize;
}

json stored_refine_brush_size(float size) {
  if (!std::isfinite(size)) return nullptr;
  // Rounding comes before the clamp: 0.4 rounds to 0 and is raised to 1, 2.5 becomes 3, and 1000.6
  // rounds to 1001 and is lowered to 1000. NaN has to be gone by now, as clamping does not remove
  // it.
  return static_cast<double>(std::clamp(std::round(size), 1.0f, 1000.0f));
}

json refine_stroke_json(const RefineLiveStroke& stroke, float radius) {
  json points = json::array();
  for (const auto& [x, y] : stroke.points) points.push_back(json::array({finite_or_null(x), finite_or_null(y)}));
  return json{{"radius", finite_or_null(radius)}, {"points", std::move(points)}, {"erase", stroke.erase}};
}

void commit_refine_stroke(json& fields, const RefineLiveStroke& stroke, float radius) {
  if (!fields.is_object()) return;
  json entry = refine_stroke_json(stroke, radius);
  const auto it = fields.find("brush");
  if (it != fields.end() && it->is_array()) it->push_back(std::move(entry));
  else fields["brush"] = json::array({std::move(entry)});
}

bool refine_edge_brush(AppState& state, const RefineBrushInput& in, const CanvasMapping& map, RefineBrushFrame& out) {
  // The frame is the caller's and may hold the last one's content, so everything is emptied before
  // the early return below can leave it.
  out.shapes.clear();
  out.cursor.reset();
  out.erase_sign = false;
  out.stroke_live = false;
  out.held.clear();
  std::optional<RefineLiveStroke>& live = state.canvas.tools.refine_live;
  OpenDialog* dialog = first_refine_dialog(state);
  // Strokes land in the dialog's mask of its own document: painted over another one's canvas they would
  // edge the wrong picture.
  if (!dialog || !refine_brush_on(dialog->fields) || !state.engine.active_document ||
      !canvas_pick_held(state, *dialog, *state.engine.active_document, out.held).empty()) {
    // A stroke whose dialog closed (or whose brush went off) under it belongs to no dialog any more:
    // kept, it would end up in the next one.
    live.reset();
    return false;
  }
  json& fields = dialog->fields;
  const auto size = fields.find("__brushSize");
  // The field is a diameter and r a radius in document pixels: the default 40 gives 20. A live
  // stroke stores no radius, so a size changed while painting applies to the whole stroke.
  const float r = size != fields.end() && size->is_number() ? static_cast<float>(size->get<double>() * 0.5)
                                                            : kRefineBrushDefaultSize * 0.5f;

  if (in.primary_down && in.pointer) {
    const auto doc_at = [&](const std::array<float, 2>& p) {
      const auto d = map.screen_to_doc(p[0], p[1]);
      return std::array<float, 2>{static_cast<float>(d[0]), static_cast<float>(d[1])};
    };
    const std::array<float, 2> at = doc_at(*in.pointer);
    if (live) {
      const auto add = [&](const std::array<float, 2>& q) {
        // Measured from the last point kept, so slow creeping adds up until it counts. After (10,
        // 10), the point (10.3, 10.1) is 0.4 away and dropped, while (10.3, 10.3) is 0.6 away and
        // kept.
        if (live->points.empty() ||
            std::abs(live->points.back()[0] - q[0]) + std::abs(live->points.back()[1] - q[1]) > 0.5f)
          live->points.push_back(q);
      };
      for (const std::array<float, 2>& m : in.moves) add(doc_at(m));
      // Where the pointer equals the last move its distance is 0 and it adds nothing.
      add(at);
    } else if (in.hover && in.press_origin) {
      // Edges included: a press on the canvas's last column still paints.
      const CanvasRect& c = map.rect;
      const auto [px, py] = *in.press_origin;
      // Alt is read once, here: pressing or releasing it later does not turn a stroke from
      // painting to erasing.
      if (px >= c.left && px <= c.right && py >= c.top && py <= c.bottom) live = RefineLiveStroke{{at}, in.alt};
    }
  }
  // A click held for a single frame still commits a stroke of one point. With the live stroke
  // reset, the drawing below shows only the cursor.
  if (!in.primary_down && live) {
    commit_refine_stroke(fields, *live, r);
    live.reset();
  }

  // Screen points from here on: a 40 pixel brush at zoom 0.5 has r = 20, a diameter of 20 and a
  // radius of 10. A size too large to be finite is drawn with radius 0.
  const float diameter = 2 * r * map.zoom;
  const float radius = std::isfinite(diameter) ? std::max(diameter * 0.5f, 0.0f) : 0.0f;
  size_t used = 0;
  if (live) {
    const Rgba8 colour = live->erase ? kRefineEraseColour : kRefinePaintColour;
    std::vector<ScreenPoint> screen;
    screen.reserve(live->points.size());
    for (const auto& [x, y] : live->points) {
      const auto p = map.doc_to_screen(x, y);
      screen.push_back({static_cast<float>(p[0]), static_cast<float>(p[1])});
    }
    // The discs round the line's ends and joints and are the only mark of a one-point stroke. They
    // come first because the line below takes the points by move.
    for (const ScreenPoint& p : screen) set_overlay_disc(reused_shape(out.shapes, used), p, radius, colour);
    if (screen.size() >= 2) {
      OverlayShape& line = reused_shape(out.shapes, used);
      line.kind = OverlayShape::Kind::Polyline;
      line.points = std::move(screen);
      line.colour = colour;
      line.width = diameter > 0 ? diameter : 0;
    }
  }
  // A live stroke keeps its cursor when the pointer leaves the canvas or is covered, so the
  // function goes on returning true.
  if (in.hover) out.cursor = in.hover;
  else if (live && in.pointer) out.cursor = in.pointer;
  if (out.cursor) {
    // A wider black ring under a narrower white one, to show on both light and dark pictures.
    set_overlay_circle(reused_shape(out.shapes, used), *out.cursor, radius, Rgba8{0, 0, 0, 255}, 1.5f);
    set_overlay_circle(reused_shape(out.shapes, used), *out.cursor, radius, Rgba8{255, 255, 255, 255}, 1.0f);
    out.erase_sign = in.alt;
  }
  out.shapes.resize(used);
  out.stroke_live = live.has_value();
  return out.cursor.has_value();
}

void scale_refine_strokes(json& params, double f) {
  if (!params.is_object()) return;
  const auto brush = params.find("brush");
  if (brush == params.end() || !brush->is_array()) return;
  for (json& stroke : *brush) {
    if (!stroke.is_object()) continue;
    if (const auto r = stroke.find("radius"); r != stroke.end() && r->is_number()) {
      // With f = 4 a radius of 20 becomes 5, and one of 1.5 becomes 0.375 and is held at 0.5.
      const double v = r->get<double>() / f;
      *r = std::isfinite(v) ? json(std::max(v, 0.5)) : json(nullptr);
    }
    const auto points = stroke.find("points");
    if (points == stroke.end() || !points->is_array()) continue;
    for (json& p : *points) {
      if (!p.is_array() || p.size() < 2 || !p[0].is_number() || !p[1].is_number()) continue;
      // The new pair is built in full before it replaces the point it reads from: [100, 60, 1]
      // with f = 4 becomes [25, 15].
      p = json::array({finite_or_null(p[0].get<double>() / f), finite_or_null(p[1].get<double>() / f)});
    }
  }
}

}  // namespace qv::ui
