/*
 * Straightens lines in a wide-angle picture through an editing session kept in state.wide_angle.
 * start_wide_angle copies the active layer at reduced size, edits change the settings,
 * update_wide_angle_preview solves and renders them, and commit_wide_angle hands the same settings
 * to the engine command. Settings and constraint points stay in document pixels; just the copy
 * given to the preview's solver is scaled. Ending the session resets the optional, so references
 * into it must not be used afterwards.
 */
#include "ui/tools/wide_angle.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "algo/exif.hpp"
#include "algo/resample.hpp"
#include "algo/warp_filter_names.hpp"
#include "base/json.hpp"
#include "color/display_convert.hpp"
#include "engine/dispatch.hpp"
#include "i18n/i18n.hpp"
#include "raster/surface_geometry.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/state/app_state.hpp"
#include "ui/tools/session_layer.hpp"
#include "ui/tools/view_tool_keys.hpp"

namespace qv::ui {

using nlohmann::json;

namespace wide_angle_detail {

json finite_or_null(double v) {
  return std::isfinite(v) ? json(v) : json(nullptr);
}

std::string not_open() {
  return std::string(i18n::tr("Adaptive Wide Angle isn't open"));
}

std::optional<std::array<double, 2>> point_of(const json& v) {
  if (!v.is_array() || v.size() < 2 || !v[0].is_number() || !v[1].is_number()) return std::nullopt;
  const double x = v[0].get<double>(), y = v[1].get<double>();
  if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  return std::array<double, 2>{x, y};
}

// The ranges the command holds its settings to, so the preview shows what OK applies.
void clamp_settings(algo::WideAngle& s) {
  // NaN fails both comparisons of std::clamp and would pass through, so a value that is not finite
  // is replaced first. Infinity therefore gives the default 1, not the limit 10.
  s.cropFactor = std::clamp(std::isfinite(s.cropFactor) ? s.cropFactor : 1.0, 0.1, 10.0);
  s.scale = std::clamp(std::isfinite(s.scale) ? s.scale : 100.0, 50.0, 150.0);
  if (!std::isfinite(s.focalLength)) s.focalLength = 0;
}

// Lays the given keys over the JSON form of the current settings and reads the whole back. Keys
// left out keep their values, and a key given replaces its value entirely, so a list is exchanged,
// not extended. The settings are assigned after the last check, so an error leaves them as they
// were.
base::expected<void, std::string> merge_settings(algo::WideAngle& settings, const json& given) {
  json merged = algo::wide_angle_to_value(settings);
  for (const auto& [key, value] : given.items()) merged[key] = value;
  auto read = algo::wide_angle_from_value(merged);
  if (!read) return base::unexpected("bad Adaptive Wide Angle settings: " + std::string(read.error()));
  for (const algo::Constraint& c : read->constraints)
    if (!std::isfinite(c.a.x) || !std::isfinite(c.a.y) || !std::isfinite(c.b.x) || !std::isfinite(c.b.y))
      return base::unexpected(
          std::string("bad Adaptive Wide Angle settings: constraint points must be finite"));
  settings = std::move(*read);
  clamp_settings(settings);
  return {};
}

base::expected<void, std::string> add_constraint(algo::WideAngle& settings, const json& given) {
  // The const operator[] of nlohmann::json must not be asked for a missing key, so contains() goes
  // first. Anything but an object fails here too, before find() is called on it.
  const auto a = given.is_object() && given.contains("a") ? point_of(given["a"]) : std::nullopt;
  const auto b = given.is_object() && given.contains("b") ? point_of(given["b"]) : std::nullopt;
  if (!a || !b) return base::unexpected(std::string("`add` needs a and b points"));
  algo::Constraint c{{(*a)[0], (*a)[1]}, {(*b)[0], (*b)[1]}, algo::ConstraintOrientation::Free};
  if (const auto o = given.find("orientation"); o != given.end() && o->is_string()) {
    if (*o == "horizontal") c.orientation = algo::ConstraintOrientation::Horizontal;
    if (*o == "vertical") c.orientation = algo::ConstraintOrientation::Vertical;
  }
  settings.constraints.push_back(c);
  return {};
}

}  // namespace wide_angle_detail

json wide_angle_state_json(const WideAngleSession& s) {
  using wide_angle_detail::finite_or_null;
  return json{{"layer", s.layer},
              {"params", algo::wide_angle_to_value(s.settings)},
              {"proxy", {s.preview_width, s.preview_height}},
              {"residual", finite_or_null(s.residual)},
              {"renderMs", finite_or_null(s.render_ms)},
              {"preview", s.preview},
              {"shotFocalLength", s.shot_focal_length ? finite_or_null(*s.shot_focal_length) : json(nullptr)},
              {"tool", wide_angle_tool_name(s)},
              {"viewZoom", finite_or_null(s.view_zoom)},
              {"viewPan", {finite_or_null(s.view_pan[0]), finite_or_null(s.view_pan[1])}},
              {"polygonPoints", s.polygon.size()}};
}

std::string_view wide_angle_tool_name(const WideAngleSession& s) {
  if (s.view_tool != ViewTool::None) return view_tool_name(s.view_tool);
  switch (WideAngleTool(s.line_tool)) {
    case WideAngleTool::Polygon:
      return "polygon";
    case WideAngleTool::Move:
      return "move";
    default:
      return "constraint";
  }
}

// Settings other than the constraint points are copied as they are. At f = 0.25 the point (1200,
// 800) becomes (300, 200).
algo::WideAngle scaled_wide_angle(const algo::WideAngle& settings, double f) {
  algo::WideAngle s = settings;
  for (algo::Constraint& c : s.constraints) {
    c.a = {c.a.x * f, c.a.y * f};
    c.b = {c.b.x * f, c.b.y * f};
  }
  return s;
}

// Needs the source, preview size and scale that start_wide_angle fills in. The mesh is solved on
// scaled constraints, triangulated and used to warp the reduced source, and the result is
// converted to 8 bits; render_ms covers all of it.
void update_wide_angle_preview(WideAngleSession& s) {
  const double started = ui_clock_ms();
  const geom::Rect rect{0, 0, int32_t(s.preview_width), int32_t(s.preview_height)};
  const uint64_t n = uint64_t(s.preview_width) * s.preview_height;
  s.mesh = algo::solve_wide_angle_mesh(scaled_wide_angle(s.settings, s.preview_scale), rect);
  const raster::WarpMesh warp{s.mesh.vertices, algo::triangulate_grid(s.mesh)};
  const raster::Surface out =
      raster::render_mapped_warp(s.source, rect, warp, raster::Interpolation::Bilinear);
  s.corrected_rgba.assign(n, 0);
  if (n > 0) color::read_region_rgba8(out, rect, s.corrected_rgba);
  // The solver measured in preview pixels; dividing by the scale gives document pixels, so 0.5 at
  // scale 0.125 is reported as 4.
  s.residual = s.preview_scale > 0 ? s.mesh.residual / s.preview_scale : s.mesh.residual;
  s.render_ms = ui_clock_ms() - started;
  s.dirty = false;
  // Unique across sessions, so a window's texture of an earlier session is never taken for this one.
  static std::atomic<uint64_t> renders{0};
  s.generation = ++renders;
}

// The session is built in a local and moved into the state at the end, so a refusal leaves an open
// one as it was.
base::expected<void, std::string> start_wide_angle(AppState& state) {
  auto found = session_layer_pixels(state, kWideAngleCommand, "the layer has no pixels to correct");
  if (!found) return base::unexpected(std::move(found.error()));
  const doc::Document& d = *found->document;
  WideAngleSession s;
  // commit_wide_angle compares this with the active slot's document to tell whether the session
  // still belongs to it.
  s.original = engine::active_slot(state.engine)->document;
  s.layer = found->layer->id;
  s.layer_name = found->layer->name;
  s.doc_width = int32_t(std::clamp<int64_t>(d.width, 1, std::numeric_limits<int32_t>::max()));
  s.doc_height = int32_t(std::clamp<int64_t>(d.height, 1, std::numeric_limits<int32_t>::max()));
  const int64_t longer = std::max(s.doc_width, s.doc_height);
  // A whole reduction step, rounded up so the longer side fits: 6000 x 4000 gives (6000 + 799) /
  // 800 = 8, so a preview of 750 x 500 at scale 0.125. A side of 801 already needs step 2.
  const int64_t step = std::max<int64_t>(1, (longer + kWideAnglePreviewSide - 1) / kWideAnglePreviewSide);
  s.preview_width = uint32_t((s.doc_width + step - 1) / step);
  s.preview_height = uint32_t((s.doc_height + step - 1) / step);
  s.preview_scale = 1.0 / double(step);
  s.source = step == 1 ? *found->pixels
                       : algo::resize_surface(*found->pixels, s.preview_scale, s.preview_scale,
                                              algo::ResampleMethod::Bilinear);
  s.source_rgba.assign(uint64_t(s.preview_width) * s.preview_height, 0);
  color::read_region_rgba8(s.source, geom::Rect{0, 0, int32_t(s.preview_width), int32_t(s.preview_height)},
                           s.source_rgba);
  if (d.metadata.exif && !d.metadata.exif->empty()) {
    const algo::ExifInfo exif = algo::parse_exif_info(*d.metadata.exif);
    if (exif.focal_length && std::isfinite(*exif.focal_length) && *exif.focal_length > 0)
      s.shot_focal_length = *exif.focal_length;
    s.shot_focal_length_35mm = exif.focal_length_35mm;
    // The focal length has to reach the settings before the first preview below, which would
    // otherwise be solved without it.
    algo::apply_exif_focal_length(s.settings, exif);
  }
  update_wide_angle_preview(s);
  state.wide_angle = std::move(s);
  return {};
}

// Shift sets the orientation alone; the ends stay as drawn. From (10, 10) to (50, 30) the width 40
// beats the height 20, so the line is horizontal.
algo::Constraint drawn_constraint(std::array<double, 2> a, std::array<double, 2> b, bool shift) {
  algo::Constraint c{{a[0], a[1]}, {b[0], b[1]}, algo::ConstraintOrientation::Free};
  if (shift)
    c.orientation = std::abs(b[0] - a[0]) >= std::abs(b[1] - a[1]) ? algo::ConstraintOrientation::Horizontal
                                                                   : algo::ConstraintOrientation::Vertical;
  return c;
}

// Curve i belongs to constraint i, so an index found by constraint_at or constraint_end_at picks
// the constraint directly. The settings' points, the rect and the mesh must share one pixel scale.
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

// Distances go to the sampled points, not to the segments between them. The comparison is strict,
// so of two equally near curves the earlier wins, and a point exactly at reach is missed.
std::optional<size_t> constraint_at(const std::vector<std::vector<std::array<float, 2>>>& curves,
                                    std::array<float, 2> pointer, float reach) {
  std::optional<size_t> best;
  double nearest = std::numeric_limits<double>::infinity();
  for (size_t i = 0; i < curves.size(); ++i)
    for (const auto& p : curves[i]) {
      const double d = std::hypot(double(p[0]) - pointer[0], double(p[1]) - pointer[1]);
      if (d < nearest) {
        nearest = d;
        best = i;
      }
    }
  if (!best || !(nearest < reach)) return std::nullopt;
  return best;
}

void choose_wide_angle_tool(WideAngleSession& s, WideAngleTool tool) {
  s.line_tool = uint8_t(tool);
  s.view_tool = ViewTool::None;
  if (tool != WideAngleTool::Polygon) s.polygon.clear();
}

bool wide_angle_keys(WideAngleSession& s, std::vector<KeyEvent>& keys) {
  bool taken = false;
  std::erase_if(keys, [&](const KeyEvent& k) {
    if (const auto view = view_tool_for_key(k)) {
      // The line tool and a polygon being clicked stay as they are, so they are still there after
      // a look around with the Hand.
      s.view_tool = *view;
      return taken = true;
    }
    if (!k.pressed || k.mods.alt || k.mods.ctrl || k.mods.command || k.mods.mac_cmd) return false;
    switch (k.key) {
      case Key::C:
        choose_wide_angle_tool(s, WideAngleTool::Constraint);
        break;
      case Key::P:
        choose_wide_angle_tool(s, WideAngleTool::Polygon);
        break;
      case Key::M:
        choose_wide_angle_tool(s, WideAngleTool::Move);
        break;
      default:
        return false;
    }
    return taken = true;
  });
  return taken;
}

// The 0 and 1 are the part codes moved_constraint takes. With equal distances the start wins over
// the end and an earlier line over a later one.
std::optional<std::pair<size_t, uint8_t>> constraint_end_at(
    const std::vector<std::vector<std::array<float, 2>>>& curves, std::array<float, 2> pointer, float reach) {
  std::optional<std::pair<size_t, uint8_t>> best;
  double nearest = std::numeric_limits<double>::infinity();
  for (size_t i = 0; i < curves.size(); ++i) {
    if (curves[i].empty()) continue;
    for (const uint8_t end : {uint8_t(0), uint8_t(1)}) {
      const auto& p = end == 0 ? curves[i].front() : curves[i].back();
      const double d = std::hypot(double(p[0]) - pointer[0], double(p[1]) - pointer[1]);
      if (d < nearest) {
        nearest = d;
        best = std::pair{i, end};
      }
    }
  }
  if (!best || !(nearest < reach)) return std::nullopt;
  return best;
}

std::vector<algo::Constraint> polygon_constraints(const std::vector<std::array<double, 2>>& points) {
  std::vector<algo::Constraint> out;
  if (points.size() < 3) return out;
  for (size_t i = 0; i < points.size(); ++i) {
    const auto& a = points[i];
    const auto& b = points[(i + 1) % points.size()];
    if (a != b) out.push_back(drawn_constraint(a, b, false));
  }
  return out;
}

// The delta counts from the press and applies to the line as it was then, so calls repeated during
// a drag do not add up. Ends are clamped separately: at width 100, ends at x 60 and 90 moved by 20
// land on 80 and 100, so the line gets shorter.
algo::Constraint moved_constraint(const algo::Constraint& start, uint8_t part, std::array<double, 2> delta,
                                  double width, double height) {
  const auto moved = [&](const geom::Point& p) {
    return geom::Point{std::clamp(p.x + delta[0], 0.0, std::max(width, 0.0)),
                       std::clamp(p.y + delta[1], 0.0, std::max(height, 0.0))};
  };
  // std::clamp would let NaN through into the points.
  if (!std::isfinite(delta[0]) || !std::isfinite(delta[1])) return start;
  algo::Constraint c = start;
  if (part != 1) c.a = moved(start.a);
  if (part != 0) c.b = moved(start.b);
  return c;
}

json wide_angle_commit_params(const WideAngleSession& s) {
  json params = algo::wide_angle_to_value(s.settings);
  params["layer"] = s.layer;
  return params;
}

base::expected<json, std::string> commit_wide_angle(AppState& state) {
  if (!state.wide_angle) return base::unexpected(wide_angle_detail::not_open());
  WideAngleSession& s = *state.wide_angle;
  // The lines are the document's the session began on: another document never receives them.
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || slot->document != s.original) {
    state.wide_angle.reset();
    return base::unexpected(
        std::string(i18n::deferred("Adaptive Wide Angle closed: its document is no longer the active one")));
  }
  // A refusal keeps the window and its lines: the window shows the engine's text above OK.
  auto ran = run_ui_command(state, kWideAngleCommand, wide_angle_commit_params(s));
  if (!ran) {
    // Copied before the move below hands the text to the caller.
    s.error = ran.error();
    return base::unexpected(std::move(ran.error()));
  }
  state.wide_angle.reset();
  return ran;
}

base::expected<json, std::string> wide_angle_session_command(AppState& state, const json& ui) {
  using namespace wide_angle_detail;
  if (!state.wide_angle) return base::unexpected(not_open());
  WideAngleSession& s = *state.wide_angle;
  if (ui.is_object()) {
    bool changed = false;
    // Holds success from the start, so `failed` tests true as long as nothing has gone wrong; an
    // edit after a failure is skipped.
    base::expected<void, std::string> failed;
    if (const auto it = ui.find("set"); it != ui.end() && it->is_object()) {
      if (auto r = merge_settings(s.settings, *it); !r)
        failed = r;
      else
        changed = true;
    }
    if (const auto it = ui.find("add"); failed && it != ui.end() && it->is_object()) {
      if (auto r = add_constraint(s.settings, *it); !r)
        failed = r;
      else
        changed = true;
    }
    // The index counts the list as "set" and "add" left it: with two lines, an "add" and a
    // "remove" of 2 in one call drop the new line. An index out of range is ignored without an
    // error.
    if (const auto it = ui.find("remove"); failed && it != ui.end() && it->is_number_integer()) {
      const int64_t n = it->get<int64_t>();
      if (n >= 0 && uint64_t(n) < s.settings.constraints.size()) {
        s.settings.constraints.erase(s.settings.constraints.begin() + n);
        changed = true;
      }
    }
    // Keys applied before a failing one stay applied, and the preview shows them.
    if (changed) {
      s.dirty = true;
      update_wide_angle_preview(s);
    }
    // Checked before "cancel" and "commit", so an object with a bad edit neither closes the
    // session nor sends the edits that went through.
    if (!failed) return base::unexpected(std::move(failed.error()));
    if (base::json_flag(ui, "cancel")) {
      state.wide_angle.reset();
      return json{{"cancelled", true}};
    }
    if (base::json_flag(ui, "commit")) return commit_wide_angle(state);
  }
  return wide_angle_state_json(*state.wide_angle);
}

// Values that are not finite show as 0. A render of 12.6 ms with a residual of 0.84 reads "13 ms ·
// straightness 0.8 px".
std::string wide_angle_status_line(const WideAngleSession& s) {
  const double ms = std::isfinite(s.render_ms) ? s.render_ms : 0.0;
  const double px = std::isfinite(s.residual) ? s.residual : 0.0;
  return fmt::format("{:.0f} ms · straightness {:.1f} px", ms, px);
}

}  // namespace qv::ui
