/*
 * Lets the user draw constraint lines over the image and keeps them in the dialog's JSON fields,
 * the one place they live between frames. wide_angle_lines runs once per frame: it turns a press
 * or release into a start point or a new constraint, reads the fields back into settings, builds
 * screen curves from those, hit-tests a right-click against them, and emits shapes. Edits come
 * before the settings are read, so a new line shows in the frame that made it. The solved mesh is
 * cached between frames, and the curves pass through it while the corrected preview is on.
 */
#include "ui/canvas/wide_angle_lines.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "algo/warp_filter_names.hpp"
#include "doc/document.hpp"
#include "engine/engine.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui {

using nlohmann::json;

namespace wide_angle_detail {

constexpr Rgba8 kLineShadow{0, 0, 0, 150};
// Free lines in the accent orange, horizontal ones green, vertical ones blue; the line being drawn white.
constexpr Rgba8 kOrientationColour[3] = {{234, 153, 63, 255}, {96, 200, 120, 255}, {90, 160, 240, 255}};
constexpr Rgba8 kDrawingColour{255, 255, 255, 255};

// A missing key, a value of another type and a non-finite number all give nothing, so
// wide_angle_fields can keep its default with one test.
std::optional<double> number_at(const json& fields, const char* key) {
  const auto it = fields.find(key);
  if (it == fields.end() || !it->is_number()) return std::nullopt;
  const double v = it->get<double>();
  return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

// Entries after the first two are ignored. Both coordinates must be finite, or the whole point is
// refused.
std::optional<std::array<double, 2>> point_of(const json& v) {
  if (!v.is_array() || v.size() < 2 || !v[0].is_number() || !v[1].is_number()) return std::nullopt;
  const double x = v[0].get<double>(), y = v[1].get<double>();
  if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  return std::array<double, 2>{x, y};
}

// JSON has no NaN or infinity. A null written here is refused by point_of, so such a constraint is
// skipped when the fields are read back.
json finite_or_null(double v) {
  return std::isfinite(v) ? json(v) : json(nullptr);
}

// The result points into state.dialogs, so adding or removing a dialog while it is in use could
// leave it dangling.
OpenDialog* first_wide_angle_dialog(AppState& state) {
  for (OpenDialog& d : state.dialogs)
    if (is_wide_angle_dialog(d.fields)) return &d;
  return nullptr;
}

// The solved mesh of the last settings asked for: solving takes longer than a frame on a large grid,
// and the settings change only with an edit. Used on the interface's thread alone.
struct SolvedMeshCache {
  uint64_t document = 0;
  geom::Rect rect;
  std::string settings;
  algo::WideAngleMesh mesh;
  // False until the first solve, so a first request that happens to equal the empty key still gets
  // solved.
  bool valid = false;
};

// Holds one entry: asking in turn for two documents solves again at each change. The returned
// reference is to the static cache, so its contents change with the next call that misses.
const algo::WideAngleMesh& solved_mesh(uint64_t document, const geom::Rect& rect,
                                       const algo::WideAngle& settings) {
  static SolvedMeshCache cache;
  // The text of this array decides whether the mesh is reused. A setting that affects the solve
  // but is missing here would leave a stale mesh on screen when it alone changed.
  json key = json::array();
  key.push_back(static_cast<int>(settings.model));
  key.push_back(settings.focalLength);
  key.push_back(settings.cropFactor);
  key.push_back(settings.scale);
  for (const algo::Constraint& c : settings.constraints)
    key.push_back({c.a.x, c.a.y, c.b.x, c.b.y, static_cast<int>(c.orientation)});
  std::string text = key.dump();
  if (!cache.valid || cache.document != document || cache.rect != rect || cache.settings != text) {
    cache.mesh = algo::solve_wide_angle_mesh(settings, rect);
    cache.document = document;
    cache.rect = rect;
    cache.settings = std::move(text);
    cache.valid = true;
  }
  return cache.mesh;
}

// Maps the curve to screen points once, then draws it twice and caps both ends with discs.
void curve_shapes(OverlayShapes& out, const CanvasMapping& map, const std::vector<geom::Point>& curve,
                  Rgba8 colour) {
  if (curve.empty()) return;
  std::vector<ScreenPoint> pts;
  pts.reserve(curve.size());
  for (const geom::Point& p : curve) {
    const auto s = map.doc_to_screen(p.x, p.y);
    pts.push_back({static_cast<float>(s[0]), static_cast<float>(s[1])});
  }
  // The shadow goes first, 4 points wide under 2, which leaves a dark rim of 1 point on either
  // side of the colour.
  for (const auto& [c, w] : {std::pair{kLineShadow, 4.0f}, std::pair{colour, 2.0f}}) {
    OverlayShape& s = out.emplace_back();
    s.kind = OverlayShape::Kind::Polyline;
    s.points = pts;
    s.colour = c;
    s.width = w;
  }
  for (const ScreenPoint& end : {pts.front(), pts.back()}) {
    out.push_back(overlay_disc(end, 5.0f, kLineShadow));
    out.push_back(overlay_disc(end, 3.5f, colour));
  }
}

}  // namespace wide_angle_detail

bool is_wide_angle_dialog(const json& fields) {
  if (!fields.is_object()) return false;
  const auto it = fields.find("__command");
  // The type is tested before get_ref, which throws when the value is not a string.
  return it != fields.end() && it->is_string() && it->get_ref<const std::string&>() == kWideAngleCommand;
}

algo::WideAngle wide_angle_fields(const json& fields) {
  using namespace wide_angle_detail;
  algo::WideAngle s;
  if (!fields.is_object()) return s;
  if (const auto it = fields.find("model"); it != fields.end())
    if (auto m = algo::wide_angle_model_from_value(*it)) s.model = *m;
  if (auto v = number_at(fields, "focalLength")) s.focalLength = *v;
  // Out-of-range numbers are held at the limit rather than dropped: a scale of 200 reads as 150.
  // The focal length above is taken as it comes, as long as it is finite.
  if (auto v = number_at(fields, "cropFactor")) s.cropFactor = std::clamp(*v, 0.1, 10.0);
  if (auto v = number_at(fields, "scale")) s.scale = std::clamp(*v, 50.0, 150.0);
  if (const auto it = fields.find("constraints"); it != fields.end() && it->is_array())
    for (const json& c : *it) {
      if (!c.is_object()) continue;
      const auto a = c.find("a"), b = c.find("b");
      if (a == c.end() || b == c.end()) continue;
      const auto pa = point_of(*a), pb = point_of(*b);
      if (!pa || !pb) continue;
      // Starts as Free, which stays when the orientation is absent or does not read.
      algo::Constraint k{{(*pa)[0], (*pa)[1]}, {(*pb)[0], (*pb)[1]}, algo::ConstraintOrientation::Free};
      if (const auto o = c.find("orientation"); o != c.end())
        if (auto r = algo::constraint_orientation_from_value(*o)) k.orientation = *r;
      s.constraints.push_back(k);
    }
  return s;
}

json constraint_json(std::array<double, 2> a, std::array<double, 2> b, bool shift) {
  using namespace wide_angle_detail;
  std::string_view orientation = "free";
  // Compared in document pixels, ties going to horizontal: from (0, 0) to (30, -30) gives 30 >=
  // 30, so "horizontal".
  if (shift) orientation = std::abs(b[0] - a[0]) >= std::abs(b[1] - a[1]) ? "horizontal" : "vertical";
  return json{{"a", json::array({finite_or_null(a[0]), finite_or_null(a[1])})},
              {"b", json::array({finite_or_null(b[0]), finite_or_null(b[1])})},
              {"orientation", std::string(orientation)}};
}

// Gives one curve per constraint in the same order. Callers rely on this to match a curve index
// with its constraint.
std::vector<std::vector<geom::Point>> constraint_curves_on_image(const algo::WideAngle& settings,
                                                                 const geom::Rect& rect,
                                                                 const algo::WideAngleMesh* through) {
  const algo::WideAngleCamera camera = algo::wide_angle_camera(settings, rect);
  std::vector<std::vector<geom::Point>> out;
  out.reserve(settings.constraints.size());
  for (const algo::Constraint& c : settings.constraints) {
    std::vector<geom::Point> curve =
        algo::sample_constraint_curve(camera, c.a, c.b, kConstraintCurvePoints - 1);
    if (through)
      for (geom::Point& p : curve) p = algo::map_point_through_mesh(*through, rect, p);
    out.push_back(std::move(curve));
  }
  return out;
}

// Distances are taken to the sampled points, not to the segments between them. The strict
// comparison gives a tie to the earlier constraint and passes over a NaN distance.
std::optional<size_t> constraint_at(const std::vector<std::vector<geom::Point>>& curves,
                                    const CanvasMapping& map, std::array<float, 2> pointer, float reach) {
  std::optional<size_t> best;
  double nearest = std::numeric_limits<double>::infinity();
  for (size_t i = 0; i < curves.size(); ++i)
    for (const geom::Point& p : curves[i]) {
      const auto s = map.doc_to_screen(p.x, p.y);
      const double d = std::hypot(s[0] - pointer[0], s[1] - pointer[1]);
      if (d < nearest) {
        nearest = d;
        best = i;
      }
    }
  if (!best || !(nearest < reach)) return std::nullopt;
  return best;
}

void scale_wide_angle_constraints(json& params, double f) {
  // Written as a negation so that a NaN factor is refused too.
  if (!params.is_object() || !(f >= 2)) return;
  const auto list = params.find("constraints");
  if (list == params.end() || !list->is_array()) return;
  for (json& c : *list)
    for (const char* end : {"a", "b"}) {
      if (!c.is_object()) continue;
      const auto p = c.find(end);
      if (p == c.end() || !p->is_array()) continue;
      // With f = 4, [300, 80] becomes [75, 20]. Integers turn into floating-point values here.
      for (size_t i = 0; i < 2 && i < p->size(); ++i)
        if ((*p)[i].is_number()) (*p)[i] = (*p)[i].get<double>() / f;
    }
}

void wide_angle_lines(AppState& state, const WideAngleInput& in, const CanvasMapping& map,
                      WideAngleFrame& out) {
  using namespace wide_angle_detail;
  // Cleared before the early return, so a frame without a dialog leaves no shapes or flags from
  // the one before.
  out.shapes.clear();
  out.active = false;
  out.took_pointer = false;
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  OpenDialog* dialog = slot && slot->document ? first_wide_angle_dialog(state) : nullptr;
  if (!dialog) return;
  out.active = true;
  json& fields = dialog->fields;
  const doc::Document& d = *slot->document;
  const geom::Rect rect = doc::canvas_rect(d);

  // The start point is taken from the fields at the top and written back or erased below; in
  // between, `from` is the working copy.
  std::optional<std::array<double, 2>> from;
  if (const auto it = fields.find(kWideAngleFromKey); it != fields.end()) from = point_of(*it);
  const auto doc_point = [&](std::array<float, 2> s) { return map.screen_to_doc(s[0], s[1]); };
  const auto screen_length = [&](std::array<double, 2> a, std::array<double, 2> b) {
    const auto sa = map.doc_to_screen(a[0], a[1]), sb = map.doc_to_screen(b[0], b[1]);
    return std::hypot(sb[0] - sa[0], sb[1] - sa[1]);
  };
  // A line's ends lie on the image: one dragged past its edge ends at the edge.
  const auto on_image = [&](std::array<double, 2> q) {
    return std::array<double, 2>{std::clamp(q[0], 0.0, static_cast<double>(d.width)),
                                 std::clamp(q[1], 0.0, static_cast<double>(d.height))};
  };
  const auto append = [&](std::array<double, 2> a, std::array<double, 2> b) {
    a = on_image(a);
    b = on_image(b);
    // Two ends beyond the same corner clamp to one point, as (-5, -5) and (-20, -9) both become
    // (0, 0), and make no line.
    if (a == b) return;
    json& list = fields["constraints"];
    if (!list.is_array()) list = json::array();
    list.push_back(constraint_json(a, b, in.shift));
  };

  // A press must hit the uncovered canvas, while the release below accepts the pointer anywhere,
  // so a drag can end outside the canvas.
  if (in.pressed && in.hover) {
    out.took_pointer = true;
    const auto at = doc_point(*in.hover);
    if (!std::isfinite(at[0]) || !std::isfinite(at[1])) {
      from.reset();
    } else if (from) {
      // The second click of a click-and-click line ends it where it lands.
      if (screen_length(*from, at) > kConstraintMinLength) append(*from, at);
      from.reset();
    } else {
      from = at;
    }
  } else if (in.released && from && in.pointer) {
    out.took_pointer = true;
    const auto at = doc_point(*in.pointer);
    // A drag long enough on screen makes its line now; a click leaves the start for a second click.
    if (std::isfinite(at[0]) && std::isfinite(at[1]) && screen_length(*from, at) > kConstraintMinLength) {
      append(*from, at);
      from.reset();
    }
  }

  const algo::WideAngle settings = wide_angle_fields(fields);
  bool preview_on = true;
  if (const auto it = fields.find("__preview"); it != fields.end() && it->is_boolean())
    preview_on = it->get<bool>();
  // While a line is being drawn the mesh is left out, so finished lines show on the uncorrected
  // image along with the new one.
  const algo::WideAngleMesh* mesh =
      preview_on && !settings.constraints.empty() && !from ? &solved_mesh(d.id, rect, settings) : nullptr;
  const auto curves = constraint_curves_on_image(settings, rect, mesh);

  if (in.secondary_pressed && in.hover) {
    out.took_pointer = true;
    // Tested against the curves as mapped above, so with the preview on, the click is matched to
    // the corrected lines.
    if (const auto hit = constraint_at(curves, map, *in.hover, kConstraintReach)) {
      json& list = fields["constraints"];
      if (list.is_array() && *hit < list.size()) list.erase(list.begin() + static_cast<std::ptrdiff_t>(*hit));
    }
  }

  // The fields hold the start only while a line is being drawn.
  if (from)
    fields[std::string(kWideAngleFromKey)] = json::array({(*from)[0], (*from)[1]});
  else
    fields.erase(std::string(kWideAngleFromKey));

  // The lines as they stand after this frame's edits, then the one being drawn.
  const algo::WideAngle shown = wide_angle_fields(fields);
  // Between the two reads only the removal above can change the constraints, so equal counts mean
  // the curves still hold. After a removal they are rebuilt without the mesh, which saves a solve
  // in this frame.
  const auto shown_curves = shown.constraints.size() == settings.constraints.size()
                                ? curves
                                : constraint_curves_on_image(shown, rect, nullptr);
  for (size_t i = 0; i < shown_curves.size() && i < shown.constraints.size(); ++i)
    curve_shapes(out.shapes, map, shown_curves[i],
                 kOrientationColour[static_cast<size_t>(shown.constraints[i].orientation) % 3]);
  if (from && in.pointer) {
    const auto at = doc_point(*in.pointer);
    if (std::isfinite(at[0]) && std::isfinite(at[1])) {
      algo::WideAngle drawing = shown;
      // Keeps the camera settings but swaps in a single constraint, so front() below has exactly
      // one curve to take.
      drawing.constraints = {
          algo::Constraint{{(*from)[0], (*from)[1]}, {at[0], at[1]}, algo::ConstraintOrientation::Free}};
      curve_shapes(out.shapes, map, constraint_curves_on_image(drawing, rect, nullptr).front(),
                   kDrawingColour);
    }
  }
  if (out.took_pointer || from) state.canvas.repaint_within(0);
}

}  // namespace qv::ui
