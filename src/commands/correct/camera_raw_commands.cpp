// "filter.cameraRaw": the settings reader, the development of a rectangle and the command.
#include "commands/correct/camera_raw_commands.hpp"

#include <fmt/format.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "algo/camera_raw_json.hpp"
#include "base/memory.hpp"
#include "color/display_convert.hpp"
#include "commands/correct/correct_params.hpp"
#include "commands/correct/filter_frame.hpp"
#include "doc/tree.hpp"
#include "edit/files/helpers.hpp"
#include "edit/pixels/color.hpp"
#include "engine/engine.hpp"

namespace qv::commands {

using engine::CommandError;
using nlohmann::json;

namespace {

// Turns a JSON description of development settings into a `CameraRaw` record and applies it to the
// pixels of a layer. `run_camera_raw_filter` parses the settings, refuses a job that memory cannot
// hold, then hands `apply_filter_to_layer` a callback that picks the area and develops it.
// `rerender_camera_raw` goes through the same parser and the same pixel routine, but with a
// rectangle its caller chooses. Parsing is driven by one table of keys and readers, which serves
// settings given as an object and as a positional array alike.
constexpr std::string_view kCameraRaw = "filter.cameraRaw";

using Decoded = base::expected<void, std::string>;
using FieldReader = std::function<Decoded(const json&, algo::CameraRaw&)>;

// The key serves only the error text. `out` is written after both checks, so a refused value
// leaves the setting as it was.
Decoded number_into(const json& v, const char* key, float& out) {
  if (!v.is_number()) return base::unexpected(fmt::format("`{}`: expected a number", key));
  const double d = v.get<double>();
  // JSON text cannot express NaN or infinity, but a `json` value built in C++ can hold them.
  if (!std::isfinite(d)) return base::unexpected(fmt::format("`{}`: expected a finite number", key));
  out = static_cast<float>(d);
  return {};
}

// N comes from the member being filled, so a list that is too short or too long is refused before
// anything is written. An error at a later element leaves the earlier ones written, which does no
// harm because the parser drops the whole record on failure.
template <size_t N>
Decoded numbers_into(const json& v, const char* key, std::array<float, N>& out) {
  if (!v.is_array() || v.size() != N) return base::unexpected(fmt::format("`{}`: expected {} numbers", key, N));
  for (size_t i = 0; i < N; ++i)
    if (auto r = number_into(v[i], key, out[i]); !r) return r;
  return {};
}

// The given list replaces the curve instead of adding to it: [[0, 0], [128, 140]] leaves exactly
// two points, and [] leaves none. Neither the order of the points nor their range is checked here.
Decoded pairs_into(const json& v, const char* key, std::vector<std::pair<float, float>>& out) {
  if (!v.is_array()) return base::unexpected(fmt::format("`{}`: expected a list of [in, out] pairs", key));
  out.clear();
  for (const json& p : v) {
    std::array<float, 2> pair{};
    if (auto r = numbers_into(p, key, pair); !r) return r;
    out.emplace_back(pair[0], pair[1]);
  }
  return {};
}

// A colour-grading wheel by the settings record's own reader, so the command takes the forms a saved
// record takes ({"hue", "sat", "lum"} or [hue, sat, lum], each optional).
Decoded wheel_into(const json& v, const char* key, algo::Wheel& out) {
  auto wheel = algo::hsl_triple_from_value(v);
  if (!wheel) return base::unexpected(fmt::format("`{}`: {}", key, wheel.error()));
  // The shared reader's result is checked for finite values here, and the wheel is assigned whole
  // only once its three parts have passed.
  for (const float f : {wheel->hue, wheel->sat, wheel->lum})
    if (!std::isfinite(f)) return base::unexpected(fmt::format("`{}`: expected a finite number", key));
  out = *wheel;
  return {};
}

// The members in declaration order, each with its reader.
const std::vector<std::pair<const char*, FieldReader>>& fields() {
  // Built once, on the first call, and shared from then on; the language makes that initialisation
  // thread-safe. The position of an entry matters as much as its key, because array parameters are
  // matched by index: 0 is `temperature`, 17 is `curveSplits`, 48 is `seed`. Inserting or moving
  // an entry changes what existing arrays mean.
  static const std::vector<std::pair<const char*, FieldReader>> table = [] {
    std::vector<std::pair<const char*, FieldReader>> t;
    // `t` is captured by reference for the building only. The stored reader captures the key
    // pointer and the member pointer by value, so it stays valid after the builder returns; the
    // key must therefore be a string literal.
    auto num = [&t](const char* key, float algo::CameraRaw::*m) {
      t.emplace_back(key, [key, m](const json& v, algo::CameraRaw& s) { return number_into(v, key, s.*m); });
    };
    num("temperature", &algo::CameraRaw::temperature);
    num("tint", &algo::CameraRaw::tint);
    num("exposure", &algo::CameraRaw::exposure);
    num("contrast", &algo::CameraRaw::contrast);
    num("highlights", &algo::CameraRaw::highlights);
    num("shadows", &algo::CameraRaw::shadows);
    num("whites", &algo::CameraRaw::whites);
    num("blacks", &algo::CameraRaw::blacks);
    num("texture", &algo::CameraRaw::texture);
    num("clarity", &algo::CameraRaw::clarity);
    num("dehaze", &algo::CameraRaw::dehaze);
    num("vibrance", &algo::CameraRaw::vibrance);
    num("saturation", &algo::CameraRaw::saturation);
    num("curveHighlights", &algo::CameraRaw::curveHighlights);
    num("curveLights", &algo::CameraRaw::curveLights);
    num("curveDarks", &algo::CameraRaw::curveDarks);
    num("curveShadows", &algo::CameraRaw::curveShadows);
    t.emplace_back("curveSplits", [](const json& v, algo::CameraRaw& s) { return numbers_into(v, "curveSplits", s.curveSplits); });
    for (const auto& [key, m] : {std::pair{"pointCurve", &algo::CameraRaw::pointCurve},
                                 std::pair{"pointCurveRed", &algo::CameraRaw::pointCurveRed},
                                 std::pair{"pointCurveGreen", &algo::CameraRaw::pointCurveGreen},
                                 std::pair{"pointCurveBlue", &algo::CameraRaw::pointCurveBlue}}) {
      // Plain copies are made for the capture, since C++17 does not let a lambda capture a
      // structured binding.
      const char* k = key;
      auto member = m;
      t.emplace_back(k, [k, member](const json& v, algo::CameraRaw& s) { return pairs_into(v, k, s.*member); });
    }
    for (const auto& [key, m] : {std::pair{"hslHue", &algo::CameraRaw::hslHue}, std::pair{"hslSat", &algo::CameraRaw::hslSat},
                                 std::pair{"hslLum", &algo::CameraRaw::hslLum}}) {
      const char* k = key;
      auto member = m;
      t.emplace_back(k, [k, member](const json& v, algo::CameraRaw& s) { return numbers_into(v, k, s.*member); });
    }
    for (const auto& [key, m] : {std::pair{"gradeShadows", &algo::CameraRaw::gradeShadows},
                                 std::pair{"gradeMidtones", &algo::CameraRaw::gradeMidtones},
                                 std::pair{"gradeHighlights", &algo::CameraRaw::gradeHighlights},
                                 std::pair{"gradeGlobal", &algo::CameraRaw::gradeGlobal}}) {
      const char* k = key;
      auto member = m;
      t.emplace_back(k, [k, member](const json& v, algo::CameraRaw& s) { return wheel_into(v, k, s.*member); });
    }
    num("gradeBlending", &algo::CameraRaw::gradeBlending);
    num("gradeBalance", &algo::CameraRaw::gradeBalance);
    num("sharpenAmount", &algo::CameraRaw::sharpenAmount);
    num("sharpenRadius", &algo::CameraRaw::sharpenRadius);
    num("sharpenDetail", &algo::CameraRaw::sharpenDetail);
    num("sharpenMasking", &algo::CameraRaw::sharpenMasking);
    num("noiseLuminance", &algo::CameraRaw::noiseLuminance);
    num("noiseLuminanceDetail", &algo::CameraRaw::noiseLuminanceDetail);
    num("noiseColor", &algo::CameraRaw::noiseColor);
    num("noiseColorDetail", &algo::CameraRaw::noiseColorDetail);
    num("grainAmount", &algo::CameraRaw::grainAmount);
    num("grainSize", &algo::CameraRaw::grainSize);
    num("grainRoughness", &algo::CameraRaw::grainRoughness);
    num("vignetteAmount", &algo::CameraRaw::vignetteAmount);
    num("vignetteMidpoint", &algo::CameraRaw::vignetteMidpoint);
    num("vignetteRoundness", &algo::CameraRaw::vignetteRoundness);
    num("vignetteFeather", &algo::CameraRaw::vignetteFeather);
    num("vignetteHighlights", &algo::CameraRaw::vignetteHighlights);
    // The match is exact, including case. A value of another type and an unknown name fall through
    // to the same error, and the style already in the record stays.
    t.emplace_back("vignetteStyle", [](const json& v, algo::CameraRaw& s) -> Decoded {
      if (v.is_string()) {
        const std::string text = v.get<std::string>();
        if (text == "highlightPriority" || text == "colorPriority" || text == "paintOverlay") {
          s.vignetteStyle = text;
          return {};
        }
      }
      return base::unexpected(std::string(
          "`vignetteStyle`: expected one of `highlightPriority`, `colorPriority`, `paintOverlay`"));
    });
    t.emplace_back("seed", [](const json& v, algo::CameraRaw& s) -> Decoded {
      // `is_number_integer` holds for signed and unsigned values alike, so a signed non-negative
      // number built in C++ is accepted. 4294967295 passes; 4294967296, -1 and 7.0 are refused.
      if (!v.is_number_integer() || (!v.is_number_unsigned() && v.get<int64_t>() < 0) || v.get<uint64_t>() > UINT32_MAX)
        return base::unexpected(std::string("`seed`: expected an unsigned 32-bit integer"));
      s.seed = static_cast<uint32_t>(v.get<uint64_t>());
      return {};
    });
    return t;
  }();
  return table;
}

// Settings that are not given keep the value `s` came with. The first failing reader ends the work
// and may leave `s` partly filled, so a caller must not use it after an error.
Decoded decode(const json& params, algo::CameraRaw& s) {
  const auto& table = fields();
  if (params.is_object()) {
    // The loop runs over the table, not over the parameters: unknown keys are ignored, and with
    // several bad values the one earliest in the table is reported.
    for (const auto& [key, reader] : table)
      if (auto it = params.find(key); it != params.end())
        if (auto r = reader(*it, s); !r) return r;
    return {};
  }
  if (params.is_array()) {
    // Checked first because the loop below indexes the table by the array's position. A shorter
    // array is fine and sets only the leading members.
    if (params.size() > table.size())
      return base::unexpected(fmt::format("expected at most {} members, got {}", table.size(), params.size()));
    for (size_t i = 0; i < params.size(); ++i)
      if (auto r = table[i].second(params[i], s); !r) return r;
    return {};
  }
  return base::unexpected(std::string("expected an object of development settings"));
}

}  // namespace

// Starts from a default record and returns it only if every reader succeeded, so a half-read one
// never gets out. For example, {"seed": -1} fails with "bad params: `seed`: expected an unsigned
// 32-bit integer" under the given command id.
base::expected<algo::CameraRaw, CommandError> parse_camera_raw_settings(std::string_view id, const json& params) {
  json copy = params;
  if (copy.is_object()) copy.erase("layer");
  algo::CameraRaw s;
  if (auto r = decode(copy, s); !r) return base::unexpected(CommandError::invalid_params(id, "bad params: " + r.error()));
  return s;
}

// Works on copies and returns a new surface. An empty rectangle, neutral settings, or a failed
// read or write give back the input unchanged, so the caller cannot tell a failure from a job with
// nothing to do.
raster::Surface apply_camera_raw_to_surface(const raster::Surface& surface, const geom::Rect& rect,
                                            const algo::CameraRaw& settings) {
  if (rect.empty() || algo::camera_raw_is_neutral(settings)) return surface;
  const uint64_t w = static_cast<uint64_t>(rect.width()), h = static_cast<uint64_t>(rect.height());
  std::vector<float> rgba(w * h * 4);
  color::read_region_rgba(surface, rect, rgba);
  algo::develop_camera_raw(rgba, w, h, settings, surface.format.sample == raster::SampleType::F32);
  // The same rectangle is read a second time in the surface's own sample layout, which supplies
  // the original alpha and becomes the buffer that is written back.
  auto samples = raster::read_region(surface, rect);
  if (!samples) return surface;
  const size_t n = raster::samples_per_pixel(surface.format);
  std::vector<float> px(n);
  for (uint64_t p = 0; p < w * h; ++p) {
    // Both buffers are indexed by the same pixel number but with different strides: with n = 2,
    // pixel 10 starts at sample 20 here and at float 40 in `rgba`.
    float* d = samples->data() + p * n;
    const float* c = rgba.data() + p * 4;
    edit::encode_color_for_mode(surface.format.alpha, surface.format.mode, c[0], c[1], c[2], c[3], px);
    // Development never changes transparency.
    const float alpha = surface.format.alpha ? d[n - 1] : 0;
    // The copy overwrites all n samples, alpha included, so the value saved just before is put
    // back afterwards. It is the stored sample itself, not one that went through the RGBA
    // conversion.
    std::copy(px.begin(), px.end(), d);
    if (surface.format.alpha) d[n - 1] = alpha;
  }
  raster::Surface out = surface;
  if (!raster::write_region(out, rect, *samples)) return surface;
  raster::drop_default_tiles(out);
  return out;
}

engine::Availability camera_raw_available(const engine::Engine& engine) {
  // This check has to come first: the next line dereferences the active slot without testing it.
  // An empty result means the command may run, a text is the reason it may not.
  if (engine::Availability refusal = edit::require_filterable_layer(engine)) return refusal;
  const raster::ColorMode mode = engine::active_slot(engine)->document->mode;
  if (mode == raster::ColorMode::Rgb || mode == raster::ColorMode::Grayscale) return std::nullopt;
  return fmt::format("Raw Develop Filter needs an RGB or Grayscale document (this one is {})", raster::color_mode_name(mode));
}

std::optional<raster::Surface> rerender_camera_raw(const json& params, const raster::Surface& surface,
                                                   const geom::Rect& rect) {
  // Bad settings give no surface at all, unlike a failed development, which gives the input back.
  // The rectangle is used as passed, without widening it to the layer's content.
  auto settings = parse_camera_raw_settings(kCameraRaw, params);
  if (!settings) return std::nullopt;
  return apply_camera_raw_to_surface(surface, rect, *settings);
}

namespace {

// The area the filter develops on a layer: the canvas and the layer's content beyond it.
geom::Rect develop_area(const raster::Surface& surface, const geom::Rect& canvas) {
  // An empty rectangle is left out of the union. A canvas from (0, 0) to (100, 100) with content
  // from (-20, 10) to (50, 120) gives (-20, 0) to (100, 120).
  const geom::Rect content = raster::surface_content_bounds(surface);
  return content.empty() ? canvas : canvas.empty() ? content : geom::rect_union(content, canvas);
}

// The development holds the whole area as floats at once, with its planes: a layer too large for the
// memory left is refused before anything is read.
std::optional<std::string> develop_memory_refusal(const engine::Engine& engine, const json& params,
                                                  const algo::CameraRaw& settings) {
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  // Neutral settings return early in `apply_camera_raw_to_surface`, before any buffer is
  // allocated, so they need no memory check.
  if (!slot || algo::camera_raw_is_neutral(settings)) return std::nullopt;
  const std::optional<doc::LayerId> id = non_negative_integer(params, "layer") ? non_negative_integer(params, "layer")
                                                                               : slot->active_layer_id;
  const doc::Layer* layer = id ? doc::find_layer(*slot->document, *id) : nullptr;
  const auto* surface = layer ? std::get_if<raster::Surface>(&layer->content) : nullptr;
  // No refusal here only means there are no pixels to measure; a missing or unsuitable layer is
  // left to `apply_filter_to_layer`.
  if (!surface) return std::nullopt;
  // Must be the area the command's callback develops, or the estimate would not match the work.
  const geom::Rect area = develop_area(*surface, doc::canvas_rect(*slot->document));
  const uint64_t w = static_cast<uint64_t>(area.width()), h = static_cast<uint64_t>(area.height());
  const uint64_t pixels = w * h;
  // Counts the RGBA floats plus the samples read back, both held together. With 4 samples per
  // pixel that is 16 + 16 = 32 bytes, so 1000 × 1000 pixels take 32,000,000 bytes before the
  // planes.
  const uint64_t per_pixel = 4 * sizeof(float) + raster::samples_per_pixel(surface->format) * sizeof(float);
  const uint64_t planes = algo::camera_raw_working_bytes(w, h);
  // Dividing first tests for overflow without causing it. A total beyond 64 bits is capped at the
  // largest value instead of wrapping round to a small one that would pass.
  const uint64_t bytes = pixels > (UINT64_MAX - planes) / per_pixel ? UINT64_MAX : pixels * per_pixel + planes;
  return base::memory_shortfall("Raw Develop Filter", bytes);
}

}  // namespace

// Settings are parsed before memory is estimated, since the estimate depends on whether they are
// neutral, and both refusals come before the filter is started.
engine::CommandResult run_camera_raw_filter(engine::Engine& engine, const json& params) {
  auto settings = parse_camera_raw_settings(kCameraRaw, params);
  if (!settings) return engine::command_error(std::move(settings.error()));
  if (auto refusal = develop_memory_refusal(engine, params, *settings))
    return engine::command_error(CommandError::failed(*refusal));
  const algo::CameraRaw resolved = *settings;
  json reply = json::object();
  // Tells the caller that the settings change nothing; the filter call below is made all the same.
  reply["identity"] = algo::camera_raw_is_neutral(resolved);
  // The callback holds its own copy of the settings, so it does not depend on this function's
  // locals.
  return apply_filter_to_layer(engine, kCameraRaw, "Raw Develop Filter", params, false,
                               [resolved](const raster::Surface& surface, const geom::Rect& canvas) {
                                 // Pixels of the layer beyond the canvas are developed too.
                                 return apply_camera_raw_to_surface(surface, develop_area(surface, canvas), resolved);
                               },
                               std::move(reply));
}

}  // namespace qv::commands
