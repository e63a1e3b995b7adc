/*
 * Turns the parameters of an open blur gallery dialog into handles on the canvas and turns pointer
 * input back into parameters. The selected pin or path lives twice in the dialog's fields: as flat
 * keys such as "centerX", and as the entry at "__pin" in the "pins" or "paths" list. Each frame,
 * blur_gallery_handles copies the flat keys into the list, hit-tests the handles, applies a press,
 * delete or drag, copies again and paints. Code that changes the selection must load the entry
 * into the flat keys before the next copy, or that copy overwrites the entry. Positions are
 * fractions of the pin bounds, and radii and tilt-shift distances are fractions of their shorter
 * side.
 */
#include "ui/canvas/gestures/blur_handles.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <numbers>

#include "engine/engine.hpp"
#include "raster/surface.hpp"
#include "ui/canvas/gestures/handle_geometry.hpp"
#include "ui/state/app_state.hpp"
#include "ui/state/dialog_target.hpp"

namespace qv::ui {

using nlohmann::json;

namespace blur_detail {

// The reach of a handle, of the ring's knob, of an unselected pin and of a path segment, in screen points.
constexpr float kHandleReach = 12.0f;
constexpr float kKnobReach = 10.0f;
constexpr float kPinReach = 14.0f;
constexpr float kSegmentReach = 8.0f;
// In screen points, so the ring is painted at the same size at every zoom.
constexpr float kRingRadius = 30.0f;

constexpr Rgba8 kShadow150{0, 0, 0, 150};
constexpr Rgba8 kShadow140{0, 0, 0, 140};
constexpr Rgba8 kShadow110{0, 0, 0, 110};
constexpr Rgba8 kMarkerGrey{200, 200, 200, 255};
constexpr Rgba8 kRingGrey{120, 120, 120, 120};
constexpr Rgba8 kWhite{255, 255, 255, 255};
constexpr Rgba8 kHighlight{234, 153, 63, 255};

// The defaults every reader shares, by key and kind.
float default_of(std::string_view kind, std::string_view key) {
  if (key == "centerX" || key == "centerY" || key == "x" || key == "y" || key == "startY" || key == "endY")
    return 0.5f;
  // The iris starts wider than it is tall, while the spin starts with equal radii, which makes a
  // circle.
  if (key == "radiusX") return kind == "spinBlur" ? 0.3f : 0.35f;
  if (key == "radiusY") return kind == "spinBlur" ? 0.3f : 0.25f;
  if (key == "feather") return 0.5f;
  if (key == "blur" || key == "blurAngle") return 15.0f;
  if (key == "focus") return 0.1f;
  if (key == "transition") return 0.15f;
  // With startY and endY at 0.5, a fresh path runs level through the middle, from 20% to 80% of
  // the width.
  if (key == "startX") return 0.2f;
  if (key == "endX") return 0.8f;
  if (key == "speed") return 50.0f;
  return 0.0f;  // angle, roundness, taper
}

// A missing key, a null or any other non-number falls back to the default, so callers get a value
// for half-filled parameters too.
float read(std::string_view kind, const json& params, std::string_view key) {
  if (params.is_object())
    if (const auto it = params.find(key); it != params.end() && it->is_number()) return it->get<float>();
  return default_of(kind, key);
}

// NaN and infinity become null, which read() later replaces with the key's default.
json stored(double v) {
  return std::isfinite(v) ? json(v) : json(nullptr);
}
json stored(float v) {
  return stored(static_cast<double>(v));
}

// x·1000 rounded, halves away from zero, over 1000: the handles write three decimals.
double q3(double x) {
  // For example, 0.12345 becomes 123.45, then 123, then 0.123.
  return std::round(x * 1000.0) / 1000.0;
}

// The finite test comes first because a clamp lets NaN through. An infinite value also gives 0,
// not the nearer end.
double unit_or_zero(double v) {
  return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0;
}

// A document point as fractions of the bounds, held to 0..1, so a point outside lands on the edge.
// With x0 = 100 and w = 400, x = 300 gives 0.5. The divisor is at least 1, which keeps a
// zero-width box from dividing by zero.
std::array<double, 2> normalised(const BlurPinBounds& b, std::array<double, 2> p) {
  return {unit_or_zero((p[0] - b.x0) / std::max(b.w, 1.0f)),
          unit_or_zero((p[1] - b.y0) / std::max(b.h, 1.0f))};
}

float dist(std::array<float, 2> a, std::array<float, 2> b) {
  return std::hypot(a[0] - b[0], a[1] - b[1]);
}

std::array<float, 2> to_screen(const CanvasMapping& map, std::array<float, 2> d) {
  const auto s = map.doc_to_screen(d[0], d[1]);
  return {static_cast<float>(s[0]), static_cast<float>(s[1])};
}

// "p" and a decimal index (an optional "+" before the digits).
std::optional<uint64_t> point_handle_index(std::string_view name) {
  if (name.size() < 2 || name[0] != 'p') return std::nullopt;
  std::string_view digits = name.substr(1);
  // from_chars does not accept a leading plus, so it is dropped here; the length test above
  // guarantees there is a first character.
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  uint64_t n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // An index too large for 64 bits is reported as an error by from_chars and counts as no point
  // handle.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return n;
}

// Draws the line twice, a wide translucent black stroke under a narrow white one, so that it shows
// on light and dark pictures alike. `used` moves on by one for each shape taken from `out`.
void shadowed_segment(OverlayShapes& out, size_t& used, std::array<float, 2> a, std::array<float, 2> b,
                      bool dashed) {
  const auto stroke = [&](Rgba8 colour, float width) {
    if (!dashed) {
      set_overlay_line(reused_shape(out, used), a, b, colour, width);
      return;
    }
    const float len = dist(a, b);
    // A zero or NaN length has no direction to step along, so a dashed line then draws nothing.
    if (!(len > 0)) return;
    const float ux = (b[0] - a[0]) / len, uy = (b[1] - a[1]) / len;
    // A line across the whole canvas is long: the dashes stop at a bound that no canvas reaches.
    const float limit = std::min(len, 20000.0f);
    for (float t = 0; t < limit; t += 14.0f) {
      const float e = std::min(t + 8.0f, len);
      set_overlay_line(reused_shape(out, used), {a[0] + ux * t, a[1] + uy * t},
                       {a[0] + ux * e, a[1] + uy * e}, colour, width);
    }
  };
  stroke(kShadow140, 3.0f);
  stroke(kWhite, 1.5f);
}

void ellipse(OverlayShapes& out, size_t& used, const CanvasMapping& map, std::array<float, 2> centre,
             float rx, float ry, float angle_deg, bool dashed) {
  // The outline in document space, mapped point by point, so a flipped or non-square view draws it
  // where the filter puts it.
  const double th = angle_deg * std::numbers::pi / 180.0;
  const double c = std::cos(th), s = std::sin(th);
  // 72 steps of 5° plus a final point that repeats the first, which closes the outline.
  std::array<std::array<float, 2>, 73> p{};
  for (size_t i = 0; i < p.size(); ++i) {
    const double t = static_cast<double>(i) * 2.0 * std::numbers::pi / 72.0;
    const double ex = rx * std::cos(t), ey = ry * std::sin(t);
    p[i] = to_screen(map, {static_cast<float>(centre[0] + c * ex - s * ey),
                           static_cast<float>(centre[1] + s * ex + c * ey)});
  }
  if (!dashed) {
    for (const auto& [colour, width] : {std::pair{kShadow140, 3.0f}, std::pair{kWhite, 1.5f}}) {
      OverlayShape& sh = reused_shape(out, used);
      sh.kind = OverlayShape::Kind::Polyline;
      sh.points.assign(p.begin(), p.end());
      sh.colour = colour;
      sh.width = width;
    }
    return;
  }
  // Every second step is drawn, giving 36 dashes of 5° each. Their length therefore grows with the
  // ellipse, unlike the fixed dashes of a straight line.
  for (size_t i = 0; i + 1 < p.size(); i += 2) shadowed_segment(out, used, p[i], p[i + 1], false);
}

// The first match in the order of state.dialogs wins, and `kind` is written only on a match. The
// pointer leads into that list, so it must not be kept across a change to it.
OpenDialog* first_blur_dialog(AppState& state, std::string& kind) {
  for (OpenDialog& d : state.dialogs)
    if (auto k = blur_gallery_kind(d.fields)) {
      kind = std::move(*k);
      return &d;
    }
  return nullptr;
}

}  // namespace blur_detail

// The kind is whatever follows the gallery prefix in the dialog's command id. It is not checked
// against the known kinds, so callers must cope with one they do not handle.
std::optional<std::string> blur_gallery_kind(const json& fields) {
  if (!fields.is_object()) return std::nullopt;
  const auto it = fields.find("__command");
  if (it == fields.end() || !it->is_string()) return std::nullopt;
  const std::string& id = it->get_ref<const std::string&>();
  if (!id.starts_with(kBlurGalleryPrefix)) return std::nullopt;
  return id.substr(kBlurGalleryPrefix.size());
}

// The shorter side, at least 1. Bounds of 800 by 600 give 600, so a radius of 0.25 spans 150
// document pixels. NaN is sorted out by hand because the result of std::min with NaN depends on
// the argument order; two NaN sides give 1.
float BlurPinBounds::scale() const {
  const float m = std::isnan(w) ? h : std::isnan(h) ? w : std::min(w, h);
  return std::max(std::isnan(m) ? 1.0f : m, 1.0f);
}

// The box of the selection's content, clipped to the canvas. With no selection, or one that leaves
// nothing inside the canvas, it is the whole canvas.
BlurPinBounds blur_pin_bounds(const doc::Document& d) {
  // Held to the int32 range before the cast, so a huge unsigned size cannot turn into a negative
  // one.
  const geom::Rect canvas{0, 0, static_cast<int32_t>(std::min<uint32_t>(d.width, INT32_MAX)),
                          static_cast<int32_t>(std::min<uint32_t>(d.height, INT32_MAX))};
  geom::Rect r = canvas;
  if (d.selection) {
    const geom::Rect set = geom::rect_intersect(raster::cached_content_bounds(*d.selection), canvas);
    if (!set.empty()) r = set;
  }
  return {static_cast<float>(r.x0), static_cast<float>(r.y0), static_cast<float>(r.width()),
          static_cast<float>(r.height())};
}

// tiltShift has no list: its settings exist only as flat keys, and the functions that select,
// store, add or delete a pin do nothing for it.
std::optional<std::string_view> blur_list_key(std::string_view kind) {
  if (kind == "fieldBlur" || kind == "irisBlur" || kind == "spinBlur") return "pins";
  if (kind == "pathBlur") return "paths";
  return std::nullopt;
}

// Path `i` as fractions of the bounds. An absent or mistyped list, path or point array gives an
// empty result, which callers treat as a path without points of its own.
std::vector<std::array<float, 2>> blur_path_points(const json& params, size_t i) {
  std::vector<std::array<float, 2>> out;
  if (!params.is_object()) return out;
  const auto paths = params.find("paths");
  if (paths == params.end() || !paths->is_array() || i >= paths->size() || !(*paths)[i].is_object())
    return out;
  const auto points = (*paths)[i].find("points");
  if (points == (*paths)[i].end() || !points->is_array()) return out;
  for (const json& p : *points)
    if (p.is_array() && p.size() >= 2 && p[0].is_number() && p[1].is_number())
      out.push_back({p[0].get<float>(), p[1].get<float>()});
  return out;
}

// Missing, negative or non-integer values read as 0. The index is not held to the list's size
// here, so whoever indexes with it must check or clamp it first.
uint64_t blur_pin_index(const json& params) {
  if (!params.is_object()) return 0;
  const auto it = params.find("__pin");
  if (it == params.end()) return 0;
  if (it->is_number_unsigned()) return it->get<uint64_t>();
  // JSON numbers may be held as signed integers, so a non-negative signed index is accepted as
  // well.
  if (it->is_number_integer() && it->get<int64_t>() >= 0) return static_cast<uint64_t>(it->get<int64_t>());
  return 0;
}

float blur_pin_focus(const json& params) {
  using namespace blur_detail;
  return read("tiltShift", params, "focus");
}

// The key the strength ring edits and the amount that a full turn stands for. A quarter turn means
// 90 for spinBlur and 50 for the two kinds that use "blur".
std::optional<std::pair<std::string_view, float>> blur_amount_key(std::string_view kind) {
  if (kind == "spinBlur") return std::pair<std::string_view, float>{"blurAngle", 360.0f};
  if (kind == "irisBlur" || kind == "fieldBlur") return std::pair<std::string_view, float>{"blur", 200.0f};
  return std::nullopt;
}

// Builds a list entry from the flat keys; load_blur_pin goes the other way. `existing` matters
// only for a path, whose inner points have no flat keys and would be lost without it.
json blur_pin_from_params(std::string_view kind, const json& p, const json* existing) {
  using namespace blur_detail;
  json pin = json::object();
  // Reading through read() fills gaps with defaults, so an entry gets every key of its kind even
  // when the dialog has not set it.
  const auto put = [&](const char* to, const char* from) { pin[to] = stored(read(kind, p, from)); };
  if (kind == "fieldBlur" || kind == "irisBlur" || kind == "spinBlur") {
    put("x", "centerX");
    put("y", "centerY");
    if (kind == "fieldBlur") {
      put("blur", "blur");
    } else {
      for (const char* k : {"radiusX", "radiusY", "angle"}) put(k, k);
      if (kind == "irisBlur")
        for (const char* k : {"roundness", "feather", "blur"}) put(k, k);
      else
        put("blurAngle", "blurAngle");
    }
    return pin;
  }
  // Only the two ends come from the flat keys. An existing path of four points keeps its points 1
  // and 2 between the new start and end.
  json points = json::array();
  points.push_back(json::array({stored(read(kind, p, "startX")), stored(read(kind, p, "startY"))}));
  if (existing && existing->is_object())
    if (const auto e = existing->find("points"); e != existing->end() && e->is_array() && e->size() >= 3)
      for (size_t i = 1; i + 1 < e->size(); ++i) points.push_back((*e)[i]);
  points.push_back(json::array({stored(read(kind, p, "endX")), stored(read(kind, p, "endY"))}));
  pin["points"] = std::move(points);
  put("speed", "speed");
  put("taper", "taper");
  return pin;
}

// Copies an entry's values into the flat keys. Keys the entry lacks leave the parameters as they
// were, and for a path only the first and last points are copied.
void load_blur_pin(std::string_view kind, const json& pin, json& params) {
  if (!pin.is_object() || !params.is_object()) return;
  if (kind == "pathBlur") {
    const auto pts = pin.find("points");
    if (pts != pin.end() && pts->is_array() && !pts->empty()) {
      const json& first = pts->front();
      const json& last = pts->back();
      if (first.is_array() && first.size() >= 1) params["startX"] = first[0];
      if (first.is_array() && first.size() >= 2) params["startY"] = first[1];
      if (last.is_array() && last.size() >= 1) params["endX"] = last[0];
      if (last.is_array() && last.size() >= 2) params["endY"] = last[1];
    }
    for (const char* k : {"speed", "taper"})
      if (const auto it = pin.find(k); it != pin.end()) params[k] = *it;
    return;
  }
  if (const auto it = pin.find("x"); it != pin.end()) params["centerX"] = *it;
  if (const auto it = pin.find("y"); it != pin.end()) params["centerY"] = *it;
  for (const char* k : {"radiusX", "radiusY", "angle", "roundness", "feather", "blur", "blurAngle"})
    if (const auto it = pin.find(k); it != pin.end()) params[k] = *it;
}

// Makes entry `i` the selected one. An index past the end changes nothing. Flat values not yet
// stored in the old entry are overwritten, so store_blur_pin has to run first if they are to be
// kept.
void select_blur_pin(std::string_view kind, json& params, uint64_t i) {
  const auto key = blur_list_key(kind);
  if (!key || !params.is_object()) return;
  const auto list = params.find(*key);
  if (list == params.end() || !list->is_array() || i >= list->size()) return;
  // Copied, because the loading below writes into the same object that holds the entry.
  const json pin = (*list)[i];
  params["__pin"] = i;
  load_blur_pin(kind, pin, params);
}

// Writes the flat keys into the selected entry, creating the first entry if the list is empty or
// missing.
void store_blur_pin(std::string_view kind, json& params) {
  const auto key = blur_list_key(kind);
  if (!key || !params.is_object()) return;
  json list = json::array();
  if (const auto it = params.find(*key); it != params.end() && it->is_array()) list = *it;
  // A stale index is pulled back to the last entry: 5 in a list of three becomes 2. The corrected
  // index is written back below, so later readers agree on the selection.
  const uint64_t i = list.empty() ? 0 : std::min<uint64_t>(blur_pin_index(params), list.size() - 1);
  json entry = blur_pin_from_params(kind, params, list.empty() ? nullptr : &list[i]);
  if (list.empty())
    list.push_back(std::move(entry));
  else
    list[i] = std::move(entry);
  params[std::string(*key)] = std::move(list);
  params["__pin"] = i;
}

// Adds a pin at a document point, selects it and returns the name of the handle to drag, so the
// same press can go on to place it. A point outside the bounds lands on their edge.
std::optional<std::string> add_blur_pin(std::string_view kind, json& params, const BlurPinBounds& b,
                                        std::array<float, 2> point, float zoom) {
  using namespace blur_detail;
  const auto key = blur_list_key(kind);
  if (!key || !params.is_object()) return std::nullopt;
  json list = json::array();
  if (const auto it = params.find(*key); it != params.end() && it->is_array()) list = *it;
  const auto [u, v] = normalised(b, {point[0], point[1]});
  // The new entry takes over the current settings such as blur and radii; only its position is
  // replaced below.
  json entry = blur_pin_from_params(kind, params, nullptr);
  if (kind == "pathBlur") {
    const double z = std::isfinite(zoom) && zoom > 0 ? zoom : 1.0;
    // A new path is level and 120 screen points long, but at most 0.3 of the width, and it stops
    // at the right edge. At zoom 2 and width 1000 it adds 0.06, so a click at 0.5 ends at 0.56.
    const double u2 = std::min(u + std::min(120.0 / z / std::max(b.w, 1.0f), 0.3), 1.0);
    entry["points"] = json::array({json::array({u, v}), json::array({u2, v})});
  } else {
    entry["x"] = u;
    entry["y"] = v;
  }
  list.push_back(entry);
  params["__pin"] = static_cast<uint64_t>(list.size() - 1);
  params[std::string(*key)] = std::move(list);
  // The flat keys must take the new position now, or the next store_blur_pin would move the new
  // pin back to the old one's place.
  load_blur_pin(kind, entry, params);
  return std::string(kind == "pathBlur" ? "p1" : "center");
}

bool delete_blur_pin(std::string_view kind, json& params) {
  const auto key = blur_list_key(kind);
  if (!key || !params.is_object()) return false;
  const auto it = params.find(*key);
  // The last remaining entry is never deleted.
  if (it == params.end() || !it->is_array() || it->size() < 2) return false;
  const uint64_t i = std::min<uint64_t>(blur_pin_index(params), it->size() - 1);
  it->erase(it->begin() + static_cast<std::ptrdiff_t>(i));
  // Selects the entry before the deleted one, or the new first. This also loads its values;
  // otherwise the next store would write the deleted pin's settings over it.
  select_blur_pin(kind, params, i == 0 ? 0 : i - 1);
  return true;
}

// The handles' places in document coordinates, computed from the flat keys, or for a path from the
// selected entry's points. Their names are what drag_blur_handle expects.
std::vector<BlurHandle> blur_handle_points(std::string_view kind, const json& p, const BlurPinBounds& b) {
  using namespace blur_detail;
  std::vector<BlurHandle> out;
  const float S = b.scale();
  const auto C = b.point(read(kind, p, "centerX"), read(kind, p, "centerY"));
  const float th = read(kind, p, "angle") * std::numbers::pi_v<float> / 180.0f;
  const float s = std::sin(th), c = std::cos(th);
  const auto along = [&](std::array<float, 2> from, float len, float dx, float dy) {
    return std::array<float, 2>{from[0] + len * dx, from[1] + len * dy};
  };
  // Here (s, c) points across the lines and (c, -s) along them. At angle 0 that is down and right,
  // so the lines are level; at 90 they are upright.
  if (kind == "tiltShift") {
    const float f = read(kind, p, "focus"), t = read(kind, p, "transition");
    const auto focus = along(C, f * S, s, c);
    out.push_back({"center", C});
    out.push_back({"focus", focus});
    out.push_back({"transition", along(C, (f + t) * S, s, c)});
    // The rotate handle sits on the focus line, 0.35 of the scale along it from the focus handle.
    out.push_back({"rotate", along(focus, 0.35f * S, c, -s)});
  } else if (kind == "irisBlur" || kind == "spinBlur") {
    const float rx = read(kind, p, "radiusX"), ry = read(kind, p, "radiusY");
    out.push_back({"center", C});
    out.push_back({"radiusX", along(C, rx * S, c, s)});
    out.push_back({"radiusY", along(C, ry * S, -s, c)});
    // The feather is a fraction of radiusX, so its handle lies on the same axis, between the
    // centre and the radius handle for values from 0 to 1.
    if (kind == "irisBlur") out.push_back({"feather", along(C, read(kind, p, "feather") * rx * S, c, s)});
  } else if (kind == "pathBlur") {
    const auto pts = blur_path_points(p, blur_pin_index(p));
    if (pts.size() >= 2) {
      for (size_t i = 0; i < pts.size(); ++i)
        out.push_back({"p" + std::to_string(i), b.point(pts[i][0], pts[i][1])});
    } else {
      out.push_back({"p0", b.point(read(kind, p, "startX"), read(kind, p, "startY"))});
      out.push_back({"p1", b.point(read(kind, p, "endX"), read(kind, p, "endY"))});
    }
  } else {
    out.push_back({"center", C});
  }
  return out;
}

// Writes the new value into the flat keys, from where store_blur_pin takes it to the list; inner
// path points are the exception and go straight into the list. `P` is the pointer in document
// coordinates and `screen` the same pointer on screen, which only the ring uses.
void drag_blur_handle(std::string_view kind, json& p, const BlurPinBounds& b, std::string_view name,
                      std::array<double, 2> P, std::array<float, 2> screen, const CanvasMapping& map) {
  using namespace blur_detail;
  if (!p.is_object() || !std::isfinite(P[0]) || !std::isfinite(P[1])) return;
  const auto [u, v] = normalised(b, P);
  const double S = b.scale();
  const double cx = b.x0 + read(kind, p, "centerX") * b.w, cy = b.y0 + read(kind, p, "centerY") * b.h;
  const double dx = P[0] - cx, dy = P[1] - cy;
  const double th = read(kind, p, "angle") * 0.017453292;
  const double s = std::sin(th), c = std::cos(th);
  if (kind == "pathBlur")
    if (const auto n = point_handle_index(name)) {
      const size_t m = blur_path_points(p, blur_pin_index(p)).size();
      const uint64_t last = std::max<size_t>(m, 2) - 1;
      if (*n == 0) {
        p["startX"] = q3(u);
        p["startY"] = q3(v);
      } else if (*n == last) {
        p["endX"] = q3(u);
        p["endY"] = q3(v);
      } else if (auto paths = p.find("paths"); paths != p.end() && paths->is_array()) {
        const uint64_t sel = blur_pin_index(p);
        if (sel < paths->size() && (*paths)[sel].is_object())
          if (auto pts = (*paths)[sel].find("points");
              pts != (*paths)[sel].end() && pts->is_array() && *n < pts->size())
            (*pts)[*n] = json::array({q3(u), q3(v)});
      }
      return;
    }
  if (name == "center") {
    p["centerX"] = q3(u);
    p["centerY"] = q3(v);
  } else if (name == "ring") {
    const auto amount = blur_amount_key(kind);
    if (!amount) return;
    // The ring has a fixed size on screen, so its angle is measured there and not in the document.
    const auto C = blur_pin_screen_centre(map, {b.x0, b.y0}, {b.w, b.h}, p);
    // Clockwise from the top of the ring. The angle is held to a thousandth of a degree first, so the
    // top itself reads 0 and not a hair below 360 (the full amount).
    double a = std::fmod(std::atan2(screen[1] - C[1], screen[0] - C[0]) * 57.29578 + 90.0, 360.0);
    if (!std::isfinite(a)) return;
    a = std::round(a * 1e3) / 1e3;
    // fmod keeps the sign, so the quarter between left and top comes out negative: a pointer up
    // and to the left gives -45, which becomes 315.
    if (a < 0) a += 360.0;
    if (a >= 360.0) a -= 360.0;
    // Whole units only. A pointer straight to the right of the centre is at 90°, which gives 200 ·
    // 90 / 360 = 50 for "blur".
    p[std::string(amount->first)] = std::round(amount->second * a / 360.0);
  } else if (name == "radiusX" && kind != "tiltShift") {
    // The pointer's distance along the ellipse's turned axis. The absolute value lets the handle
    // be dragged through the centre to the other side. With a scale of 600 and no angle, 150
    // pixels to the left give 0.25; the floor of 0.01 keeps the ellipse from collapsing.
    p["radiusX"] = q3(std::clamp(std::abs(dx * c + dy * s) / S, 0.01, 1.0));
  } else if (name == "radiusY" && kind != "tiltShift") {
    p["radiusY"] = q3(std::clamp(std::abs(dy * c - dx * s) / S, 0.01, 1.0));
  } else if (name == "feather" && kind == "irisBlur") {
    const double rx = read(kind, p, "radiusX");
    // No absolute value here: a pointer on the far side of the centre gives 0. The divisor is at
    // least 1, so a tiny radius does not blow up the result.
    p["feather"] = q3(std::clamp((dx * c + dy * s) / std::max(S * rx, 1.0), 0.0, 0.99));
  } else if (name == "focus" && kind == "tiltShift") {
    // The distance from the centre line, measured across it, so dragging on either side works and
    // sideways movement has no effect.
    p["focus"] = q3(std::min(std::abs(dx * s + dy * c) / S, 1.0));
  } else if (name == "transition" && kind == "tiltShift") {
    // The handle shows focus and transition added together, so the focus is taken off again: a
    // distance of 0.25 with a focus of 0.1 stores 0.15.
    p["transition"] = q3(std::clamp(std::abs(dx * s + dy * c) / S - blur_pin_focus(p), 0.01, 1.0));
  } else if (name == "rotate" && kind == "tiltShift") {
    // Whole degrees before the fold, so a line straight up reads 90 and not −90.
    double a = std::round(std::atan2(-dy, dx) * 57.29578);
    // A line turned by 180° is the same line, so angles fold into -90 to 90: 135 becomes -45.
    if (a > 90) a -= 180;
    if (a < -90) a += 180;
    p["angle"] = a;
  }
}

// Divides the "blur" of the entries in "pins" by `f`: 40 with f = 4 becomes 10. Positions and
// radii are fractions and need no change, and spinBlur's amount is an angle. A factor below 2 or
// NaN leaves everything as it is.
void scale_blur_gallery_amounts(std::string_view kind, json& params, double f) {
  if (!params.is_object() || !(f >= 2)) return;
  if (kind != "fieldBlur" && kind != "irisBlur" && kind != "tiltShift") return;
  const auto shrink = [f](json& object) {
    if (!object.is_object()) return;
    if (const auto it = object.find("blur"); it != object.end() && it->is_number())
      *it = it->get<double>() / f;
  };
  if (const auto pins = params.find("pins"); pins != params.end() && pins->is_array())
    for (json& pin : *pins) shrink(pin);
}

// Shapes are added from back to front: the unselected entries, the selected shape, the ring, then
// the handles. `p` must already be stored, because the list and "__pin" decide which entry is
// skipped as the selected one.
void paint_blur_overlay(std::string_view kind, const json& p, const BlurPinBounds& b,
                        const CanvasMapping& map, const std::vector<BlurHandle>& handles,
                        std::string_view hovered, std::string_view dragged, OverlayShapes& out) {
  using namespace blur_detail;
  size_t used = 0;
  const uint64_t sel = blur_pin_index(p);
  // The length of one scale unit in screen points; it turns the tilt-shift fractions into
  // distances on screen.
  const float k = static_cast<float>(map.zoom) * b.scale();
  const auto C = blur_pin_screen_centre(map, {b.x0, b.y0}, {b.w, b.h}, p);
  // 1. The pins and paths not being edited.
  if (const auto key = blur_list_key(kind))
    if (const auto list = p.find(*key); list != p.end() && list->is_array())
      for (size_t i = 0; i < list->size(); ++i) {
        // The selected entry is drawn further down from the flat keys and the handles.
        if (i == sel) continue;
        if (kind == "pathBlur") {
          const auto pts = blur_path_points(p, i);
          for (size_t j = 1; j < pts.size(); ++j)
            shadowed_segment(out, used, to_screen(map, b.point(pts[j - 1][0], pts[j - 1][1])),
                             to_screen(map, b.point(pts[j][0], pts[j][1])), true);
          continue;
        }
        const json& pin = (*list)[i];
        const auto at = to_screen(map, b.point(read(kind, pin, "x"), read(kind, pin, "y")));
        set_overlay_circle(reused_shape(out, used), at, 9, kShadow150, 3);
        set_overlay_circle(reused_shape(out, used), at, 9, kMarkerGrey, 1.5f);
      }
  // 2. The selected pin's shape.
  const float angle = read(kind, p, "angle");
  const float th = angle * std::numbers::pi_v<float> / 180.0f;
  const auto centre_doc = b.point(read(kind, p, "centerX"), read(kind, p, "centerY"));
  if (kind == "tiltShift") {
    const float f = read(kind, p, "focus"), t = read(kind, p, "transition");
    // Each half of a line is twice the longer side of the canvas rectangle, more than its
    // diagonal, so the lines cross the whole view while the centre is in it.
    const float L = 2 * std::max(map.rect.width(), map.rect.height());
    const float s = std::sin(th), c = std::cos(th);
    // The focus limits are solid and the ends of the transition dashed, each mirrored on both
    // sides of the centre.
    for (const auto& [d, dashed] : {std::pair{f * k, false}, std::pair{-f * k, false},
                                    std::pair{(f + t) * k, true}, std::pair{-(f + t) * k, true}}) {
      const std::array<float, 2> M{C[0] + d * s, C[1] + d * c};
      shadowed_segment(out, used, {M[0] - L * c, M[1] + L * s}, {M[0] + L * c, M[1] - L * s}, dashed);
    }
  } else if (kind == "pathBlur") {
    std::vector<std::array<float, 2>> pts;
    for (const BlurHandle& h : handles) pts.push_back(to_screen(map, h.at));
    for (size_t j = 1; j < pts.size(); ++j) shadowed_segment(out, used, pts[j - 1], pts[j], false);
    if (pts.size() >= 2) {
      const auto E = pts.back(), F = pts[pts.size() - 2];
      float Dx = E[0] - F[0], Dy = E[1] - F[1];
      const float len = std::hypot(Dx, Dy);
      // When the last two points coincide the direction stays zero, and both strokes of the
      // arrowhead shrink to the end point.
      if (len > 0) Dx /= len, Dy /= len;
      // The arrowhead's strokes run from the path's end to points 16 back and 8 to either side, in
      // screen points.
      const std::array<float, 2> B{E[0] - 16 * Dx, E[1] - 16 * Dy};
      shadowed_segment(out, used, E, {B[0] - 8 * Dy, B[1] + 8 * Dx}, false);
      shadowed_segment(out, used, E, {B[0] + 8 * Dy, B[1] - 8 * Dx}, false);
    }
  } else if (kind == "irisBlur" || kind == "spinBlur") {
    const float S = b.scale();
    const float rx = read(kind, p, "radiusX") * S, ry = read(kind, p, "radiusY") * S;
    ellipse(out, used, map, centre_doc, rx, ry, angle, false);
    if (kind == "irisBlur") {
      const float fe = read(kind, p, "feather");
      // The feather outline is the same ellipse scaled down: a feather of 0.5 draws it at half of
      // both radii.
      ellipse(out, used, map, centre_doc, fe * rx, fe * ry, angle, true);
    }
  }
  // 3. The strength ring, its arc as far as the knob, and the knob.
  if (const auto K = blur_pin_dial_handle(kind, map, {b.x0, b.y0}, {b.w, b.h}, p)) {
    set_overlay_circle(reused_shape(out, used), C, kRingRadius, kShadow110, 4);
    set_overlay_circle(reused_shape(out, used), C, kRingRadius, kRingGrey, 1.5f);
    // The arc's angle is taken from the knob's position, clockwise from the top as in the drag, so
    // the arc ends in the knob's direction.
    double a =
        std::fmod(std::atan2((*K)[1] - C[1], (*K)[0] - C[0]) + std::numbers::pi / 2, 2 * std::numbers::pi);
    if (a < 0) a += 2 * std::numbers::pi;
    OverlayShape& arc = reused_shape(out, used);
    arc.kind = OverlayShape::Kind::Polyline;
    arc.colour = kWhite;
    arc.width = 2.5f;
    for (int i = 0; i <= 40; ++i) {
      const double phi = a * i / 40.0 - std::numbers::pi / 2;
      arc.points.push_back({static_cast<float>(C[0] + kRingRadius * std::cos(phi)),
                            static_cast<float>(C[1] + kRingRadius * std::sin(phi))});
    }
    const bool hot = hovered == "ring" || dragged == "ring";
    set_overlay_disc(reused_shape(out, used), *K, 6, kShadow150);
    set_overlay_disc(reused_shape(out, used), *K, 4.5f, hot ? kHighlight : kWhite);
  }
  // 4. The selected pin's handles.
  for (const BlurHandle& h : handles) {
    const auto at = to_screen(map, h.at);
    // The dragged name counts too, since a handle held at the limit of its range can be left
    // behind by the pointer and is then no longer hovered.
    const bool hot = h.name == hovered || h.name == dragged;
    if (h.name == "center") {
      set_overlay_circle(reused_shape(out, used), at, 9, kShadow150, 3);
      set_overlay_circle(reused_shape(out, used), at, 9, hot ? kHighlight : kWhite, 1.5f);
      set_overlay_disc(reused_shape(out, used), at, 4.5f, kShadow150);
      set_overlay_disc(reused_shape(out, used), at, 3, hot ? kHighlight : kWhite);
    } else {
      set_overlay_disc(reused_shape(out, used), at, 6.5f, kShadow150);
      set_overlay_disc(reused_shape(out, used), at, 5, hot ? kHighlight : kWhite);
    }
  }
  // Drops shapes left over from a frame that drew more; without this they would stay on screen.
  out.resize(used);
}

// One frame of the tool. The order matters: the press is handled before the drag, so a new pin or
// point follows the pointer in the same frame, and painting comes last so that it shows the
// result.
void blur_gallery_handles(AppState& state, const BlurHandlesInput& in, const CanvasMapping& map,
                          BlurHandlesFrame& out) {
  using namespace blur_detail;
  // The frame object is reused, so last frame's answers are cleared before an early return can
  // leave them standing.
  out.cursor.reset();
  out.took_pointer = false;
  out.active = false;
  out.held.clear();
  std::string kind;
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  OpenDialog* dialog = slot && slot->document ? first_blur_dialog(state, kind) : nullptr;
  // The pins are fractions of the dialog's own document's bounds: placed over another document's canvas
  // they would land elsewhere in the picture the dialog blurs.
  if (!dialog || !canvas_pick_held(state, *dialog, *state.engine.active_document, out.held).empty()) {
    out.shapes.clear();
    return;
  }
  out.active = true;
  json& p = dialog->fields;
  const BlurPinBounds bounds = blur_pin_bounds(*slot->document);
  // Makes sure the list has an entry and "__pin" is valid before the handles are computed, and
  // takes in flat values that changed since the last frame.
  store_blur_pin(kind, p);

  std::optional<std::string> drag;
  // The dragged handle's name is kept in the dialog's fields between frames.
  if (const auto it = p.find(kBlurDragKey); it != p.end() && it->is_string()) drag = it->get<std::string>();

  std::vector<BlurHandle> handles = blur_handle_points(kind, p, bounds);
  std::string hovered;
  if (in.hover) {
    float best = std::numeric_limits<float>::infinity();
    for (const BlurHandle& h : handles) {
      const float d = dist(to_screen(map, h.at), *in.hover);
      // The nearest handle within reach wins. At equal distances the earlier one stays, so
      // "center" beats a handle lying exactly on it.
      if (d <= kHandleReach && d < best) {
        best = d;
        hovered = h.name;
      }
    }
    // The knob is tried only when no handle is within reach, so handles win where the two overlap.
    if (hovered.empty())
      if (const auto knob = blur_pin_dial_handle(kind, map, {bounds.x0, bounds.y0}, {bounds.w, bounds.h}, p);
          knob && dist(*knob, *in.hover) <= kKnobReach)
        hovered = "ring";
  }

  if (in.pressed && !drag) {
    if (!hovered.empty()) {
      drag = hovered;
      out.took_pointer = true;
    } else if (in.hover) {
      // A press on empty canvas is taken for tilt-shift as well, although it adds nothing there.
      out.took_pointer = true;
      const std::array<float, 2> click = *in.hover;
      const uint64_t sel = blur_pin_index(p);
      json list = json::array();
      if (const auto key = blur_list_key(kind))
        if (const auto it = p.find(*key); it != p.end() && it->is_array()) list = *it;
      std::optional<uint64_t> candidate, insert_at;
      if (kind == "pathBlur") {
        // Among unselected paths the last one hit wins, which is also the one painted last.
        for (size_t i = 0; i < list.size(); ++i) {
          const auto pts = blur_path_points(p, i);
          for (size_t j = 1; j < pts.size(); ++j) {
            const auto a = to_screen(map, bounds.point(pts[j - 1][0], pts[j - 1][1]));
            const auto e = to_screen(map, bounds.point(pts[j][0], pts[j][1]));
            const float bx = e[0] - a[0], by = e[1] - a[1];
            // The nearest point of the segment, with t held between its ends. For a segment from
            // (0, 0) to (100, 0) and a click at (30, 5), t is 0.3 and the distance 5, a hit. The
            // small divisor covers segments of zero length.
            const float t = std::clamp(
                ((click[0] - a[0]) * bx + (click[1] - a[1]) * by) / std::max(bx * bx + by * by, 1e-6f), 0.0f,
                1.0f);
            if (dist({a[0] + t * bx, a[1] + t * by}, click) > kSegmentReach) continue;
            if (i != sel)
              candidate = i;
            else
              insert_at = j;
          }
        }
      } else if (blur_list_key(kind)) {
        for (size_t i = 0; i < list.size(); ++i)
          if (i != sel &&
              dist(to_screen(map, bounds.point(read(kind, list[i], "x"), read(kind, list[i], "y"))), click) <=
                  kPinReach)
            candidate = i;
      }
      const auto at = map.screen_to_doc(click[0], click[1]);
      // Switching to another entry comes before inserting a point in the selected path, and adding
      // a new one is the last resort. Switching starts no drag.
      if (candidate) {
        select_blur_pin(kind, p, *candidate);
      } else if (insert_at) {
        const auto [u, v] = normalised(bounds, at);
        // The index is in range here, because an insertion is found only on a segment of the path
        // it names.
        json& path = p["paths"][sel];
        if (auto pts = path.find("points"); pts != path.end() && pts->is_array()) {
          // The new point goes before the segment's end point. That index is at least 1 and the
          // old end moves up, so the new point is always an inner one.
          pts->insert(pts->begin() + static_cast<std::ptrdiff_t>(*insert_at), json::array({u, v}));
          drag = "p" + std::to_string(*insert_at);
        }
      } else {
        // The returned name starts a drag at once; for tilt-shift it is empty and nothing is
        // dragged.
        drag = add_blur_pin(kind, p, bounds, {static_cast<float>(at[0]), static_cast<float>(at[1])},
                            static_cast<float>(map.zoom));
      }
    }
  }
  // Runs before the drag is applied, so the frame in which the button is up no longer moves the
  // handle.
  if (!in.primary_down) drag.reset();
  if (in.delete_pressed && in.hover) delete_blur_pin(kind, p);
  if (drag && in.pointer) {
    const auto at = map.screen_to_doc((*in.pointer)[0], (*in.pointer)[1]);
    drag_blur_handle(kind, p, bounds, *drag, at, *in.pointer, map);
  }
  // Carries what the drag wrote to the flat keys into the selected entry. Inner path points are
  // already in the list and are kept.
  store_blur_pin(kind, p);
  if (drag) out.took_pointer = true;
  if (!hovered.empty()) out.took_pointer = true;

  // Computed again, because the press, the delete or the drag may have moved the handles or
  // changed the selection.
  handles = blur_handle_points(kind, p, bounds);
  paint_blur_overlay(kind, p, bounds, map, handles, hovered,
                     drag ? std::string_view(*drag) : std::string_view(), out.shapes);
  if (drag)
    out.cursor = CanvasCursor::Grabbing;
  else if (!hovered.empty())
    out.cursor = CanvasCursor::Grab;
  else if (in.hover && kind != "tiltShift")
    out.cursor = CanvasCursor::Crosshair;
  // Remembers the drag for the next frame, or removes the key so that the next press can start a
  // new one.
  if (drag)
    p[std::string(kBlurDragKey)] = *drag;
  else
    p.erase(std::string(kBlurDragKey));
}

}  // namespace qv::ui
