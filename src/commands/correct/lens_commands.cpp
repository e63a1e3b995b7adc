// Lens Correction's settings, generic profile, auto scale and the command over one layer.
#include "commands/correct/lens_commands.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>

#include "algo/lens_resample.hpp"
#include "commands/correct/correct_params.hpp"
#include "commands/correct/filter_frame.hpp"
#include "doc/document.hpp"
#include "edit/files/batch.hpp"
#include "edit/files/helpers.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"

namespace qv::commands {

using engine::CommandError;
using nlohmann::json;

namespace {

// This id is both the command and the name stored in smart filter entries, so it has to match the
// catalogue row and rerender_correction_filter.
constexpr std::string_view kLensCorrection = "filter.lensCorrection";
constexpr std::string_view kLensBatch = "file.automate.lensCorrection";

struct ProfileRow {
  double focal, k1, k2, vig1, vig2;
};
// Rows must stay in ascending focal order with at least two of them, because generic_lens_profile
// searches for the first row not below its value. The first and last focal lengths must agree with
// its 12 to 200 clamp, and all must be above 0 for the logarithm.
constexpr ProfileRow kGenericProfile[] = {
    {12, -0.16, 0.04, -0.6, 0.15},  {16, -0.11, 0.025, -0.5, 0.12}, {24, -0.06, 0.012, -0.38, 0.08},
    {35, -0.025, 0.004, -0.28, 0.05}, {50, 0, 0, -0.22, 0.04},        {85, 0.012, 0, -0.16, 0.02},
    {200, 0.02, 0, -0.1, 0.01},
};

// Lenient for the parameters a smart filter stored, which re-render as they ran; what a client sends goes
// through `lens_flag_refusal` first.
bool flag_or_true(const json& params, std::string_view key) {
  const json* v = param_member(params, key);
  return v && v->is_boolean() ? v->get<bool>() : true;
}

// The flags of a correction sent by a client that are not booleans, before anything runs.
std::optional<CommandError> lens_flag_refusal(std::string_view id, const json& params) {
  // The values read are discarded; only the error matters here. parse_lens_settings reads the
  // flags again from the same parameters.
  bool distortion = true, vignette = true, ca = true, auto_scale = false;
  return engine::read_flags(engine::CommandParams{id, &params}, {{"correctDistortion", &distortion},
                                                                 {"correctVignette", &vignette},
                                                                 {"correctCA", &ca},
                                                                 {"autoScale", &auto_scale}});
}

// The number is written without an exponent, in the shortest form that reads back to the same
// double, so generic_profile_focal_length can recover it exactly. Fixed notation can run to over
// 300 characters at the extremes of double, hence the large buffer.
std::string plain_decimal(double v) {
  std::array<char, 400> buf{};
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed);
  return r.ec == std::errc() ? std::string(buf.data(), r.ptr) : std::string("50");
}

base::expected<algo::LensEdgeOptions, CommandError> read_edge(std::string_view id, const json& params) {
  algo::LensEdgeOptions edge;
  // Read whatever the edge: a colour sent is never dropped in silence.
  auto colour = engine::read_color_arg({id, &params}, "edgeColor", {0, 0, 0, 1});
  if (!colour) return base::unexpected(std::move(colour.error()));
  const json* v = param_member(params, "edge");
  // A missing or non-string "edge" keeps the default options, and "edgeColor" is then checked but
  // not used.
  if (!v || !v->is_string()) return edge;
  const std::string text = v->get<std::string>();
  if (text == "transparency") {
    edge.mode = algo::LensEdgeMode::Transparency;
  } else if (text == "edgeExtension" || text == "extension") {
    edge.mode = algo::LensEdgeMode::EdgeExtension;
  } else if (text == "black" || text == "white") {
    // The named fills set their own opaque colour and ignore "edgeColor". Only "color" and
    // "background" use it, with opaque black when none was sent.
    edge.mode = algo::LensEdgeMode::FillColor;
    const float c = text == "white" ? 1.0f : 0.0f;
    edge.color = {c, c, c, 1};
  } else if (text == "color" || text == "background") {
    edge.mode = algo::LensEdgeMode::FillColor;
    edge.color = *colour;
  } else {
    return base::unexpected(CommandError::invalid_params(
        id, "unknown edge `" + text + "` (transparency|edgeExtension|black|white|color)"));
  }
  return edge;
}

// The deviation of the line's direction from the nearest multiple of 90 degrees.
base::expected<std::optional<double>, CommandError> straighten_deviation(std::string_view id, const json& params) {
  const json* v = param_member(params, "straighten");
  // No array means no straightening, whereas an array without two finite points is refused below.
  if (!v || !v->is_array()) return std::optional<double>();
  auto point = [](const json& p) -> std::optional<std::array<double, 2>> {
    if (!p.is_array() || p.size() < 2 || !p[0].is_number() || !p[1].is_number()) return std::nullopt;
    if (!std::isfinite(p[0].get<double>()) || !std::isfinite(p[1].get<double>())) return std::nullopt;
    return std::array<double, 2>{p[0].get<double>(), p[1].get<double>()};
  };
  // The size is tested before indexing, because reading past the end of a const json array is
  // undefined behaviour.
  const auto a = v->size() >= 2 ? point((*v)[0]) : std::nullopt;
  const auto b = v->size() >= 2 ? point((*v)[1]) : std::nullopt;
  if (!a || !b) return base::unexpected(CommandError::invalid_params(id, "`straighten` is [[x0,y0],[x1,y1]]"));
  // A line from (0,0) to (100,5) gives 2.86 degrees. One from (0,0) to (5,100) gives 87.14, whose
  // nearest right angle is 90, so the deviation is -2.86. Drawing a line in the opposite direction
  // gives the same deviation, and two equal points give 0. The result lies within -45 to 45.
  const double deg = std::atan2((*b)[1] - (*a)[1], (*b)[0] - (*a)[0]) * 57.29577951308232;
  return std::optional<double>(deg - 90.0 * std::round(deg / 90.0));
}

}  // namespace

// Coefficients are interpolated between the two neighbouring rows by the logarithm of the focal
// length. For 70 mm the rows are 50 and 85, t = ln(70/50) / ln(85/50) = 0.634, and k1 = 0.012 *
// 0.634 = 0.0076.
algo::LensProfile generic_lens_profile(double focal_length) {
  const double x = std::isfinite(focal_length) ? std::clamp(focal_length, 12.0, 200.0) : 50.0;
  // `end` starts at 1 and stops at the last row, so the row before it exists for every input. At
  // 12 the first pair gives t = 0; at exactly 35 the pair is 24 and 35 with t = 1.
  size_t end = 1;
  while (end + 1 < std::size(kGenericProfile) && kGenericProfile[end].focal < x) ++end;
  const ProfileRow& a = kGenericProfile[end - 1];
  const ProfileRow& b = kGenericProfile[end];
  const double t = (std::log(x) - std::log(a.focal)) / (std::log(b.focal) - std::log(a.focal));
  algo::LensProfile p;
  // The name carries the focal length as given, not the clamped one: 300 keeps "300" but uses the
  // 200 mm coefficients. lens_stored_params reads the number back from this text, so its wording
  // must match kPrefix and keep a space after the number.
  p.name = "Generic Lens (" + plain_decimal(focal_length) + " mm equivalent)";
  p.k1 = a.k1 + (b.k1 - a.k1) * t;
  p.k2 = a.k2 + (b.k2 - a.k2) * t;
  p.vig1 = a.vig1 + (b.vig1 - a.vig1) * t;
  p.vig2 = a.vig2 + (b.vig2 - a.vig2) * t;
  return p;
}

// The reverse of the name built above: "Generic Lens (70 mm equivalent)" loses its prefix, is cut
// at the first space and gives 70. Text that is not wholly a finite number gives 50, the value
// generic_lens_profile also uses for a non-finite focal length.
double generic_profile_focal_length(std::string_view name) {
  constexpr std::string_view kPrefix = "Generic Lens (";
  while (name.starts_with(kPrefix)) name.remove_prefix(kPrefix.size());
  const std::string_view number = name.substr(0, name.find(' '));
  double v = 0;
  const auto r = std::from_chars(number.data(), number.data() + number.size(), v);
  if (r.ec != std::errc() || r.ptr != number.data() + number.size() || !std::isfinite(v)) return 50;
  return v;
}

bool lens_edge_sample_outside(const algo::LensCorrection& lens, const geom::Rect& rect, double x, double y) {
  const algo::LensSample s = algo::map_lens_correction(lens, x, y);
  // Half a pixel of overshoot is tolerated, so a rectangle from 0 to 100 accepts samples from -0.5
  // to 100.5. Testing for inside and negating makes a NaN coordinate count as outside.
  return !s.valid || !(s.green_x >= rect.x0 - 0.5 && s.green_x <= rect.x1 + 0.5 && s.green_y >= rect.y0 - 0.5 &&
                       s.green_y <= rect.y1 + 0.5);
}

// Coverage is judged from the border alone, at 41 evenly spaced points on each side, corners
// included. It works on a copy of the settings, so trying a scale leaves the caller's value as it
// was.
bool lens_covers_canvas(const algo::LensSettings& settings, const geom::Rect& rect, double scale) {
  algo::LensSettings at = settings;
  at.scale = scale;
  const algo::LensCorrection lens = algo::build_lens_correction(at, rect);
  const double x0 = rect.x0, y0 = rect.y0, x1 = rect.x1, y1 = rect.y1;
  for (int i = 0; i <= 40; ++i) {
    const double u = i / 40.0;
    const double x = x0 + (x1 - x0) * u, y = y0 + (y1 - y0) * u;
    if (lens_edge_sample_outside(lens, rect, x, y0) || lens_edge_sample_outside(lens, rect, x, y1) ||
        lens_edge_sample_outside(lens, rect, x0, y) || lens_edge_sample_outside(lens, rect, x1, y))
      return false;
  }
  return true;
}

// The order matters at the end: edge, profile and straightening are settled before the auto scale,
// which tests coverage with the complete geometry. Numbers that do not read take their defaults,
// while a bad edge, profile or straighten line is an error.
base::expected<algo::LensSettings, CommandError> parse_lens_settings(std::string_view id, const json& params,
                                                                     const geom::Rect& rect,
                                                                     const std::optional<algo::ExifInfo>& exif,
                                                                     double scale_max) {
  algo::LensSettings s;
  s.correct_distortion = flag_or_true(params, "correctDistortion");
  s.correct_vignette = flag_or_true(params, "correctVignette");
  s.correct_ca = flag_or_true(params, "correctCA");
  auto slider = [&](std::string_view key, double def, double lo, double hi) {
    // The clamp follows the fallback, so a distortion of 250 becomes 100, while text in its place
    // becomes the default 0.
    return std::clamp(finite_number_or(params, key, def), lo, hi);
  };
  s.distortion = slider("distortion", 0, -100, 100);
  s.red_cyan = slider("redCyan", 0, -100, 100);
  s.blue_yellow = slider("blueYellow", 0, -100, 100);
  s.vignette_amount = slider("vignetteAmount", 0, -100, 100);
  s.vignette_midpoint = slider("vignetteMidpoint", 50, 0, 100);
  s.vertical = slider("vertical", 0, -100, 100);
  s.horizontal = slider("horizontal", 0, -100, 100);
  s.angle = finite_number_or(params, "angle", 0);
  s.scale = slider("scale", 100, 50, scale_max);

  auto edge = read_edge(id, params);
  if (!edge) return base::unexpected(std::move(edge.error()));
  s.edge = *edge;

  const double focal = finite_number_or(params, "focalLength", 0);
  // "generic" uses a positive "focalLength", else 50. "auto" prefers the EXIF 35 mm equivalent,
  // then the EXIF focal length, then a positive "focalLength"; with none of these there is no
  // profile. A missing or non-string member, an empty string and "none" also leave it unset.
  if (const json* p = param_member(params, "profile"); p && p->is_string()) {
    const std::string text = p->get<std::string>();
    if (text == "generic") {
      s.profile = generic_lens_profile(focal > 0 ? focal : 50);
    } else if (text == "auto") {
      const std::optional<double> from_exif =
          exif ? (exif->focal_length_35mm ? exif->focal_length_35mm : exif->focal_length) : std::nullopt;
      if (from_exif)
        s.profile = generic_lens_profile(*from_exif);
      else if (focal > 0)
        s.profile = generic_lens_profile(focal);
    } else if (!text.empty() && text != "none") {
      return base::unexpected(CommandError::invalid_params(id, "unknown profile `" + text + "` (none|auto|generic)"));
    }
  }

  auto deviation = straighten_deviation(id, params);
  if (!deviation) return base::unexpected(std::move(deviation.error()));
  // The correction turns against the tilt and adds to the angle already asked for: angle 1 with a
  // line tilted by 2.86 gives -1.86.
  if (*deviation) s.angle -= **deviation;

  if (const json* a = param_member(params, "autoScale"); a && a->is_boolean() && a->get<bool>()) {
    const double s0 = s.scale;
    // Auto scale only ever enlarges; a scale that already covers the canvas is kept.
    if (!lens_covers_canvas(s, rect, s0)) {
      double hi = s0;
      // Growth by a quarter finds an upper bound for the search. From 100 it tries 125, 156.25 and
      // so on, and it stops at the first value of 400 or more even when that one does not cover,
      // which bounds the loop.
      do hi *= 1.25;
      while (!lens_covers_canvas(s, rect, hi) && hi < 400);
      double lo = s0;
      // Once the bound covers, each halving keeps a covering scale in `hi` and a failing one in
      // `lo`. Thirty steps shrink the gap about a billion times, and taking `hi` ends on the side
      // that covers.
      for (int i = 0; i < 30; ++i) {
        const double mid = (lo + hi) / 2;
        (lens_covers_canvas(s, rect, mid) ? hi : lo) = mid;
      }
      s.scale = hi;
    }
  }
  return s;
}

// Both the command and the smart filter re-render end here, so equal settings and an equal
// rectangle give the same mapping.
raster::Surface lens_correct_surface(const algo::LensSettings& settings, const raster::Surface& surface,
                                     const geom::Rect& rect) {
  const algo::LensCorrection lens = algo::build_lens_correction(settings, rect);
  return algo::render_lens_mapped_surface(surface, rect, rect, settings.edge, algo::lens_model_mapping(lens));
}

std::optional<raster::Surface> rerender_lens_correction(const json& params, const raster::Surface& surface,
                                                        const geom::Rect& rect) {
  // The stored scale is the auto scale's result and may lie beyond what the command reads.
  auto settings = parse_lens_settings(kLensCorrection, params, rect, std::nullopt, kLensStoredScaleMax);
  if (!settings) return std::nullopt;
  return lens_correct_surface(*settings, surface, rect);
}

// Stores the outcome of parsing so that reading it again gives the same correction. "straighten"
// must go because its turn is already in "angle": with a 2.86 tilt the stored angle is -2.86, and
// a second reading would make it -5.72. "autoScale" goes because "scale" already holds its result.
json lens_stored_params(const json& params, const algo::LensSettings& settings) {
  json out = params;
  if (!out.is_object()) return out;
  out.erase("straighten");
  out.erase("autoScale");
  out.erase("layer");
  out["angle"] = settings.angle;
  out["scale"] = settings.scale;
  if (!settings.profile) {
    out["profile"] = "none";
  } else {
    // An automatic profile is frozen as a generic one with its focal length, so later re-renders
    // do not depend on the document's EXIF.
    out["profile"] = "generic";
    out["focalLength"] = generic_profile_focal_length(settings.profile->name);
  }
  return out;
}

engine::CommandResult run_lens_correction(engine::Engine& engine, const json& params) {
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot) return engine::command_error(CommandError::no_active_document());
  const doc::Document& d = *slot->document;
  // Flags are checked before parsing, since flag_or_true would quietly take a value such as "no"
  // as true.
  if (auto refused = lens_flag_refusal(kLensCorrection, params))
    return engine::command_error(std::move(*refused));
  const std::optional<algo::ExifInfo> exif = document_exif(d);
  // The auto scale is solved for the canvas as it is now, before the edit is handed over.
  const geom::Rect canvas = doc::canvas_rect(d);
  auto settings = parse_lens_settings(kLensCorrection, params, canvas, exif);
  if (!settings) return engine::command_error(std::move(settings.error()));
  const json stored = lens_stored_params(params, *settings);
  // The stored parameters drop "layer", but the layer step still needs to know which layer was named.
  json step_params = stored;
  if (const json* layer = param_member(params, "layer"); layer && step_params.is_object()) step_params["layer"] = *layer;

  const algo::LensSettings resolved = *settings;
  json reply = json::object();
  reply["profile"] = resolved.profile ? json(resolved.profile->name) : json(nullptr);
  reply["angle"] = std::isfinite(resolved.angle) ? json(resolved.angle) : json(nullptr);
  reply["scale"] = std::isfinite(resolved.scale) ? json(resolved.scale) : json(nullptr);
  reply["params"] = stored;
  // Only the transparency edge asks for the background to be converted, since it can leave
  // see-through pixels that a background with locked transparency should not hold.
  return apply_filter_to_layer(
      engine, kLensCorrection, "Lens Correction", step_params, resolved.edge.mode == algo::LensEdgeMode::Transparency,
      [resolved](const raster::Surface& surface, const geom::Rect& rect) {
        // The settings are captured by value because the operation may outlive this call.
        return lens_correct_surface(resolved, surface, rect);
      },
      std::move(reply));
}

// Inputs, output, format and flags are all checked before the run starts, so a bad request fails
// before any file is processed.
engine::CommandResult run_lens_correction_batch(engine::Engine& engine, const json& params) {
  if (auto refused = lens_flag_refusal(kLensBatch, params)) return engine::command_error(std::move(*refused));
  auto inputs = edit::batch_input_files(params, kLensBatch);
  if (!inputs) return engine::command_error(std::move(inputs.error()));
  auto output = edit::required_str_param(params, "output", kLensBatch);
  if (!output) return engine::command_error(std::move(output.error()));
  edit::BatchRun run;
  run.catalogue = engine.catalogue;
  run.color_settings = engine.color_settings;
  run.inputs = std::move(*inputs);
  run.output = std::move(*output);
  if (const json* f = param_member(params, "format"); f && f->is_string()) run.format = f->get<std::string>();
  // The format becomes part of every output path: only a plain extension may, never a separator or "..".
  if (run.format != "same" && !edit::is_plain_extension(run.format))
    return engine::command_error(
        CommandError::invalid_params(kLensBatch, "`format` is \"same\" or a file extension, not `" + run.format + "`"));
  run.quality = edit::quality_param(params);
  json per_file = params;
  if (per_file.is_object()) {
    // These members describe the batch and not the correction; the rest go to the filter
    // unchanged. "focalLength" therefore still serves files whose EXIF gives no focal length.
    for (const char* key : {"input", "files", "output", "format", "quality"}) per_file.erase(key);
    // Only a missing profile becomes "auto"; an explicit "none" is kept.
    if (!per_file.contains("profile")) per_file["profile"] = "auto";
  }
  // The filter edits one layer: a layered file is flattened first so that the whole image is corrected.
  edit::BatchStep step = [per_file](engine::Engine& scratch) -> base::expected<void, CommandError> {
    const engine::DocumentSlot* slot = engine::active_slot(scratch);
    // A document with a single layer skips the flattening. Both commands are waited for, because
    // the correction must see the flattened image and the step must not report success before the
    // edit is done.
    if (slot && slot->document->layers.size() > 1)
      if (auto flat = engine::execute_command_and_wait(scratch, "layer.flattenImage", json::object()); !flat)
        return base::unexpected(std::move(flat.error()));
    if (auto done = engine::execute_command_and_wait(scratch, kLensCorrection, per_file); !done)
      return base::unexpected(std::move(done.error()));
    return {};
  };
  return edit::run_batch_command(engine, "Lens Correction", std::move(run), std::move(step));
}

}  // namespace qv::commands
