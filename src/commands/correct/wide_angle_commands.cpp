// "filter.adaptiveWideAngle": settings, the solve for the canvas and the layer step.
#include "commands/correct/wide_angle_commands.hpp"

#include <cmath>
#include <string>

#include "commands/correct/correct_params.hpp"
#include "commands/correct/filter_frame.hpp"
#include "doc/document.hpp"
#include "edit/layers/free_transform.hpp"
#include "engine/engine.hpp"

namespace qv::commands {

using engine::CommandError;
using nlohmann::json;

namespace {

// Turns the correction's settings into checked values and warps one layer with them. A command run
// strips its own members, decodes and clamps the rest, fills in the camera's EXIF data, and then
// hands the layer step a closure that solves the mesh for the canvas and returns both the reply
// and the warp. The settings are stored after that resolving, so a later re-render decodes them
// through the same parser without needing EXIF. Decoding failures travel as plain strings until
// the parser wraps them into the command's error.
constexpr std::string_view kWideAngle = "filter.adaptiveWideAngle";

// A decoding failure's own text; the caller wraps it into the command's message.
using Decoded = base::expected<void, std::string>;

// Leaves `out` untouched on refusal, so a setting that fails to decode never half-replaces its
// default. The key is put into the message because the caller adds just a general prefix.
Decoded read_number(const json& v, const char* key, double& out) {
  if (!v.is_number()) return base::unexpected(std::string("`") + key + "` must be a number");
  // A number past the f64 range arrives as an infinity; it holds no setting.
  if (!std::isfinite(v.get<double>())) return base::unexpected(std::string("`") + key + "` must be finite");
  out = v.get<double>();
  return {};
}

// A setting read by the correction's own reader, its refusal named by its key.
template <class T>
Decoded read_setting(base::JsonResult<T> read, const char* key, T& out) {
  // The reader's own message is kept behind the key, so a bad constraint list is reported as
  // `constraints` followed by what the reader objected to.
  if (!read) return base::unexpected(std::string("`") + key + "`: " + read.error());
  out = std::move(*read);
  return {};
}

// Gathers the settings by key or by position into one table of pointers, then reads them in a
// fixed order, stopping at the first failure. A setting that is absent keeps the default already
// in `s`, and an object's unknown keys are ignored. An explicit null counts as present, so a null
// `scale` is refused as not a number.
Decoded decode(const json& params, algo::WideAngle& s) {
  const json* fields[5] = {};
  // The order here is also the order of the array form: a two-element array gives the model and
  // the focal length and leaves the other three at their defaults. Reordering it would change the
  // meaning of array input, and the numbered reads below depend on it too.
  constexpr const char* kKeys[5] = {"model", "focalLength", "cropFactor", "scale", "constraints"};
  if (params.is_object()) {
    for (size_t i = 0; i < 5; ++i)
      if (auto it = params.find(kKeys[i]); it != params.end()) fields[i] = &*it;
  } else if (params.is_array()) {
    // Checked before the copy, since `fields` has just five places and a sixth element would be
    // written past its end.
    if (params.size() > 5) return base::unexpected(std::string("expected at most 5 settings"));
    for (size_t i = 0; i < params.size(); ++i) fields[i] = &params[i];
  } else {
    // Null, strings and bare numbers end here; an empty object is the way to ask for the defaults.
    return base::unexpected(std::string("expected an object of settings"));
  }
  if (fields[0])
    if (auto r = read_setting(algo::wide_angle_model_from_value(*fields[0]), "model", s.model); !r) return r;
  if (fields[1])
    if (auto r = read_number(*fields[1], "focalLength", s.focalLength); !r) return r;
  if (fields[2])
    if (auto r = read_number(*fields[2], "cropFactor", s.cropFactor); !r) return r;
  if (fields[3])
    if (auto r = read_number(*fields[3], "scale", s.scale); !r) return r;
  if (fields[4])
    if (auto r = read_setting(algo::constraint_list_from_value(*fields[4]), "constraints", s.constraints); !r) return r;
  return {};
}

}  // namespace

// Works in a fixed order: decode, check the points, clamp, then EXIF. The EXIF step comes last so
// that it sees the settings as the caller finally gave them, with the crop factor already in
// range.
base::expected<algo::WideAngle, CommandError> parse_wide_angle_settings(std::string_view id, const json& params,
                                                                        const std::optional<algo::ExifInfo>& exif) {
  algo::WideAngle s;
  if (auto r = decode(params, s); !r)
    return base::unexpected(CommandError::invalid_params(
        id, "bad params: " + r.error() +
                " (constraints: [{\"a\":[x,y],\"b\":[x,y],\"orientation\":\"free|horizontal|vertical\"}])"));
  // The constraint list comes through its own reader, so the finiteness check made for the plain
  // numbers does not cover its points; both ends of each line are tested here.
  for (const algo::Constraint& c : s.constraints)
    if (!std::isfinite(c.a.x) || !std::isfinite(c.a.y) || !std::isfinite(c.b.x) || !std::isfinite(c.b.y))
      return base::unexpected(CommandError::invalid_params(id, "constraint points must be finite"));
  // Out-of-range values are pulled in rather than refused: a crop factor of 0 becomes 0.1, and a
  // scale of 200 becomes 150. The clamp relies on the earlier finite check, because a NaN would
  // pass through it unchanged.
  s.cropFactor = std::clamp(s.cropFactor, 0.1, 10.0);
  s.scale = std::clamp(s.scale, 50.0, 150.0);
  if (exif) algo::apply_exif_focal_length(s, *exif);
  return s;
}

json wide_angle_settings_json(const algo::WideAngle& s) {
  return algo::wide_angle_to_value(s);
}

std::optional<raster::Surface> rerender_adaptive_wide_angle(const json& params, const raster::Surface& surface,
                                                            const geom::Rect& rect) {
  // No EXIF is passed, because the stored settings were already resolved against it when the
  // command ran; the result then does not depend on the document's current metadata.
  auto settings = parse_wide_angle_settings(kWideAngle, params, std::nullopt);
  // Settings that no longer decode give no surface, and the error text is dropped.
  if (!settings) return std::nullopt;
  return algo::apply_wide_angle(surface, rect, *settings, raster::Interpolation::Bicubic);
}

engine::CommandResult run_adaptive_wide_angle(engine::Engine& engine, const json& params) {
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot) return engine::command_error(CommandError::no_active_document());
  const doc::Document& d = *slot->document;
  // Read here, while the active document is at hand, so the filter's job needs just the resolved
  // settings.
  const std::optional<algo::ExifInfo> exif = document_exif(d);
  // The "layer" and "interpolation" members are the command's, not settings.
  json settings_params = params;
  // Only the object form can carry the command's own members by name; an array goes to the parser
  // as it is.
  if (settings_params.is_object()) {
    settings_params.erase("layer");
    settings_params.erase("interpolation");
  }
  auto settings = parse_wide_angle_settings(kWideAngle, settings_params, exif);
  if (!settings) return engine::command_error(std::move(settings.error()));

  json stored = wide_angle_settings_json(*settings);
  // Copied before `stored` is moved into the closure below. The step's parameters gain the layer,
  // while the reply's `params` stay free of it.
  json step_params = stored;
  if (params.is_object())
    if (auto it = params.find("layer"); it != params.end()) step_params["layer"] = *it;
  // Bicubic stands when the member is missing or is not a string.
  raster::Interpolation interpolation = raster::Interpolation::Bicubic;
  if (params.is_object())
    if (auto it = params.find("interpolation"); it != params.end() && it->is_string())
      interpolation = edit::parse_interpolation(it->get<std::string>());

  // The mesh solve over the canvas takes seconds on a large one: it runs on the filter's job, before the
  // warp it feeds.
  return apply_filter_to_layer(
      engine, kWideAngle, "Adaptive Wide Angle", step_params, true,
      PrepareFilter([resolved = *settings, interpolation, stored = std::move(stored)](const geom::Rect& canvas) {
        // The closure holds its settings by value, since it runs on the job and cannot lean on
        // this function's locals. Mesh and camera are both derived from the same settings and
        // canvas, so the reported focal length belongs to the warp that is applied.
        const algo::WideAngleMesh mesh = algo::solve_wide_angle_mesh(resolved, canvas);
        const algo::WideAngleCamera camera = algo::wide_angle_camera(resolved, canvas);
        json curves = json::array();
        // Each curve becomes an array of [x, y] pairs, in the order in which the mesh lists them.
        for (const auto& curve : mesh.curves) {
          json points = json::array();
          for (const geom::Point& p : curve) points.push_back({p.x, p.y});
          curves.push_back(std::move(points));
        }
        json reply = json::object();
        // The remainder keeps the index within 0..3 whatever value the model holds.
        reply["model"] = algo::kWideAngleModelNames[static_cast<size_t>(camera.model) % 4];
        // JSON has no infinity or NaN, so a focal length without a finite value is reported as
        // null; the residual is treated the same way.
        reply["focalPx"] = std::isfinite(camera.focal) ? json(camera.focal) : json(nullptr);
        reply["constraints"] = resolved.constraints.size();
        reply["curves"] = std::move(curves);
        reply["residual"] = std::isfinite(mesh.residual) ? json(mesh.residual) : json(nullptr);
        reply["params"] = stored;
        // The grid is triangulated once here, and the triangles travel with the vertices, so
        // applying the warp to the canvas needs no further solve.
        raster::WarpMesh warp{mesh.vertices, algo::triangulate_grid(mesh)};
        return PreparedFilter{
            [canvas, warp = std::move(warp), interpolation, resolved](const raster::Surface& surface,
                                                                      const geom::Rect& rect) {
              // The canvas was solved already; another rectangle needs its own solve.
              if (rect == canvas) return raster::render_mapped_warp(surface, rect, warp, interpolation);
              // The prepared mesh belongs to the canvas rectangle, so it cannot be reused for a
              // different one; this path pays for a full solve with the same settings.
              return algo::apply_wide_angle(surface, rect, resolved, interpolation);
            },
            std::move(reply)};
      }));
}

}  // namespace qv::commands
