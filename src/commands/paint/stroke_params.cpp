// Reading the brush and pencil stroke parameters.
#include "commands/paint/stroke_params.hpp"

#include <algorithm>
#include <cmath>
#include <span>

#include "base/hash.hpp"
#include "base/json.hpp"
#include "base/json_quote.hpp"
#include "base/numeric.hpp"
#include "color/display_convert.hpp"
#include "edit/pixels/target.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"
#include "paint/brush_library.hpp"
#include "paint/brush_state.hpp"
#include "paint/stroke_engine.hpp"

namespace qv::commands {

using namespace engine;
using namespace edit;
namespace {

using nlohmann::json;
using paint::StrokePoint;

// Turns the JSON of a brush or pencil stroke into checked points and a finished brush. The brush
// is built in layers on a copy of the engine's current one: preset, "brush" object, then the
// stroke's own keys, a later layer winning. After that come the blend mode, the change of eraser
// into background paint for targets without transparency, and last the corrections that need the
// target surface and the first point. The steps pass the brush along by value or reference and
// leave the engine untouched. Problems come back as CommandError values.
constexpr double kMaxCoordinate = 1000000;
constexpr float kMaxBrushSize = 5000;

// Gives nothing both for a missing key and for a value that is not a number, so callers treat the
// two alike and keep what they had.
std::optional<float> number_f32(const json& params, std::string_view key) {
  const json* v = base::json_member(params, key);
  if (!v || !v->is_number()) return std::nullopt;
  return static_cast<float>(v->get<double>());
}

// One element of "points"; nothing when it is not a point.
std::optional<StrokePoint> decode_stroke_point(const json& e) {
  StrokePoint p;
  p.time_ms = 0;
  p.pressure = 1;
  p.wheel = 1;
  if (e.is_array()) {
    // Only x and y are required: [10, 20, 0.5] is a point with pressure 0.5, no tilt or rotation,
    // time 0 and wheel 1.
    if (e.size() < 2 || !e[0].is_number() || !e[1].is_number()) return std::nullopt;
    p.x = e[0].get<double>();
    p.y = e[1].get<double>();
    // A wrong type in an optional place falls back to the default here, while the object form
    // below drops the whole point for it.
    auto opt = [&](size_t i, float def) {
      return i < e.size() && e[i].is_number() ? static_cast<float>(e[i].get<double>()) : def;
    };
    p.pressure = opt(2, 1);
    p.tilt_x = opt(3, 0);
    p.tilt_y = opt(4, 0);
    p.rotation = opt(5, 0);
    // Read apart from opt, which narrows to float: above 16777216 ms a float can no longer hold
    // each whole millisecond.
    p.time_ms = 6 < e.size() && e[6].is_number() ? e[6].get<double>() : 0.0;
    p.wheel = opt(7, 1);
    return p;
  }
  if (!e.is_object()) return std::nullopt;
  // A parsed object holds each key once, so only the types can be wrong here.
  for (const auto& [key, value] : e.items()) {
    // Unknown keys are ignored, but one known key with a non-number rejects the point. This check
    // is also what lets num below call get<double>() without a type error being thrown.
    static constexpr std::string_view kKeys[] = {"x",     "y",     "time",     "pressure",
                                                 "tiltX", "tiltY", "rotation", "wheel"};
    if (std::find(std::begin(kKeys), std::end(kKeys), key) != std::end(kKeys) && !value.is_number())
      return std::nullopt;
  }
  // contains comes first because indexing a const object with a missing key is undefined. The
  // defaults cover x and y too, so {"x": 5} is the point (5, 0).
  auto num = [&](const char* key, double def) { return e.contains(key) ? e[key].get<double>() : def; };
  p.x = num("x", 0);
  p.y = num("y", 0);
  p.time_ms = num("time", 0);
  p.pressure = static_cast<float>(num("pressure", 1));
  p.tilt_x = static_cast<float>(num("tiltX", 0));
  p.tilt_y = static_cast<float>(num("tiltY", 0));
  p.rotation = static_cast<float>(num("rotation", 0));
  p.wheel = static_cast<float>(num("wheel", 1));
  return p;
}

// The seed of a stroke without one: FNV-1a of the compact "points" text, finished with SplitMix64, so a
// replay of the same points draws the same jitter.
uint64_t derived_seed(const json& params) {
  // Only the points enter the hash, so two strokes along the same points share a seed even when
  // their brushes differ.
  const json* points = base::json_member(params, "points");
  const std::string text = points ? base::json_for_message(*points) : std::string();
  const auto bytes = std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  return paint::splitmix64(base::fnv1a64(bytes));
}

}  // namespace

base::expected<std::vector<StrokePoint>, CommandError> read_stroke_points(const json& params,
                                                                          std::string_view id) {
  const json* points = base::json_member(params, "points");
  if (!points || !points->is_array())
    return base::unexpected(CommandError::invalid_params(id, "missing `points`"));
  std::vector<StrokePoint> out;
  out.reserve(points->size());
  for (const json& e : *points)
    if (auto p = decode_stroke_point(e)) out.push_back(*p);
  // Reached by an empty array and by one whose elements were all skipped. The list returned
  // therefore has a first point, which the auto-erase rule relies on.
  if (out.empty()) return base::unexpected(CommandError::invalid_params(id, "`points` is empty"));
  if (auto checked = check_stroke_points(out, id); !checked) return base::unexpected(checked.error());
  return out;
}

base::expected<void, CommandError> check_stroke_points(std::span<const StrokePoint> points,
                                                       std::string_view id) {
  // The comparisons are negated so that NaN, which compares false with everything, is refused
  // along with infinity. Exactly ±1000000 passes, and one bad point refuses the whole stroke.
  for (const StrokePoint& p : points)
    if (!(std::abs(p.x) <= kMaxCoordinate) || !(std::abs(p.y) <= kMaxCoordinate))
      return base::unexpected(
          CommandError::invalid_params(id, "point coordinates must be finite and within ±1000000"));
  return {};
}

base::expected<paint::BrushSettings, CommandError> resolve_stroke_brush(const Engine& engine,
                                                                        const json& params,
                                                                        std::string_view id) {
  // A copy, so the stroke's own keys do not change the current brush.
  paint::BrushSettings b = engine.tool_settings.settings;
  // A named preset, then a "brush" object over it, then the stroke's own keys below.
  if (const json* preset = base::json_member(params, "preset"); preset && preset->is_string()) {
    const std::string& name = preset->get_ref<const std::string&>();
    const paint::BrushPreset* found = paint::find_preset_by_name(engine.brush_presets.presets, name);
    if (!found) return base::unexpected(CommandError::invalid_params(id, "no brush preset named `" + name + "`"));
    b = paint::apply_brush_preset(found->brush, b);
  }
  if (const json* brush = base::json_member(params, "brush"); brush && brush->is_object()) {
    auto laid = paint::overlay_brush_settings(b, *brush);
    if (!laid) return base::unexpected(CommandError::invalid_params(id, laid.error()));
    b = std::move(*laid);
  }
  // Without a number under the key the field keeps its layered value. NaN needs its own case
  // because std::clamp would hand it back; an opacity of 1.7 becomes 1, and NaN becomes 0.
  auto clamped = [&](const char* key, float& field, float low, float high) {
    if (auto v = number_f32(params, key)) field = std::isnan(*v) ? low : std::clamp(*v, low, high);
  };
  // A size of -3 becomes 0.5, but NaN passes through std::max in this argument order and is then
  // caught by the negated test below.
  if (auto v = number_f32(params, "size")) b.size = std::max(*v, 0.5f);
  // The size has no other upper bound, and a dab's mask grows with its square.
  if (!(b.size <= kMaxBrushSize))
    return base::unexpected(CommandError::invalid_params(id, "`size` must be at most 5000 px"));
  clamped("hardness", b.hardness, 0, 1);
  clamped("opacity", b.opacity, 0, 1);
  clamped("flow", b.flow, 0, 1);
  clamped("spacing", b.spacing, 0.01f, 10);
  clamped("smoothing", b.smoothing.amount, 0, 1);
  auto colour = read_color_arg({id, &params}, "color", engine.foreground_color);
  if (!colour) return base::unexpected(std::move(colour.error()));
  // Colour, background and erase are assigned unconditionally, so whatever the preset or the
  // "brush" object left in these fields is replaced.
  b.color = *colour;
  b.background = engine.background_color;
  const auto erase = read_bool({id, &params}, "erase", false);
  if (!erase) return base::unexpected(erase.error());
  b.erase = *erase;
  const json* seed = base::json_member(params, "seed");
  // The signed branch serves JSON built in code, where a non-negative integer may be stored as
  // signed. A seed of 7 is used as it is; -1, 2.5 or a string gives the derived seed.
  b.seed = seed && seed->is_number_unsigned() ? seed->get<uint64_t>()
           : seed && seed->is_number_integer() && seed->get<int64_t>() >= 0
               ? static_cast<uint64_t>(seed->get<int64_t>())
               : derived_seed(params);
  return b;
}

base::expected<void, CommandError> check_final_stroke_brush(paint::BrushSettings& brush, std::string_view id) {
  // The two limits differ on purpose of effect: a bad size ends the stroke, a bad spacing is
  // corrected in place, so 0.002 or NaN becomes 0.01.
  if (!(brush.size <= kMaxBrushSize))
    return base::unexpected(CommandError::invalid_params(id, "`size` must be at most 5000 px"));
  if (!(brush.spacing >= 0.01f)) brush.spacing = 0.01f;
  return {};
}

// Must see the erase flag before resolve_stroke_target clears it for masks and channels; run
// afterwards, it would let "mode" act on an erasing stroke. An unrecognised name leaves the
// brush's mode alone.
void apply_stroke_mode(paint::BrushSettings& brush, const json& params) {
  if (brush.erase) {
    brush.mode = color::BlendMode::Normal;
    return;
  }
  const json* mode = base::json_member(params, "mode");
  if (mode && mode->is_string())
    if (auto m = color::parse_blend_mode(mode->get_ref<const std::string&>())) brush.mode = *m;
}

base::expected<paint::BrushSettings, CommandError> pencil_brush(const Engine& engine, const json& params) {
  auto brush = resolve_stroke_brush(engine, params, "paint.pencil");
  if (!brush) return brush;
  apply_stroke_mode(*brush, params);
  // The test looks at the stroke's own keys, not at the brush: a hardness of 0.3 from a preset or
  // the "brush" object becomes 1, while "hardness": 0.3 beside the points stays.
  if (!number_f32(params, "hardness")) brush->hardness = 1;
  if (!number_f32(params, "flow")) brush->flow = 1;
  brush->aliased = true;
  return brush;
}

base::expected<StrokeTarget, CommandError> resolve_stroke_target(const Engine& engine, const json& params,
                                                                 paint::BrushSettings brush) {
  // The layer stays empty for targets other than layer pixels and layer masks.
  StrokeTarget out;
  const PixelTarget target = parse_pixel_target(params);
  if (target.kind == PixelTarget::Kind::LayerPixels || target.kind == PixelTarget::Kind::LayerMask) {
    auto layer = layer_arg_or_active(engine, params);
    if (!layer) return base::unexpected(layer.error());
    out.layer = *layer;
  }
  // Masks and channels have no transparency to erase to: erasing paints the background colour.
  if (target.kind != PixelTarget::Kind::LayerPixels && brush.erase) {
    brush.erase = false;
    brush.color = engine.background_color;
  }
  out.brush = std::move(brush);
  out.zoom = number_f32(params, "zoom").value_or(1.0f);
  return out;
}

void settle_stroke_brush(paint::BrushSettings& brush, const ResolvedPixelTarget& target, bool auto_erase,
                         const StrokePoint& first, const std::array<float, 4>& background) {
  if (target.preserve_transparency && brush.erase) {
    brush.erase = false;
    brush.color = background;
  }
  // brush.color is passed as the paint colour while the same brush is being changed. That works
  // because auto_erase_color finishes its comparisons before it writes. After the switch above,
  // the paint already is the background, so the outcome stays the same.
  if (auto_erase) auto_erase_color(brush, *target.surface, first, brush.color, background);
}

ParamResult<bool> auto_erase_param(const json& params) {
  return read_bool({"paint.pencil", &params}, "autoErase", false);
}

void auto_erase_color(paint::BrushSettings& brush, const raster::Surface& target, const StrokePoint& first,
                      const std::array<float, 4>& paint, const std::array<float, 4>& background) {
  // Floor rather than truncation, so -0.5 falls in pixel -1 and not in pixel 0.
  const int32_t x = base::saturate_cast<int32_t>(std::floor(first.x));
  const int32_t y = base::saturate_cast<int32_t>(std::floor(first.y));
  const color::Rgba under = color::pixel_rgba_at(target, x, y);
  // One 8-bit step of difference (about 0.0039) still matches, two steps (about 0.0078) do not.
  constexpr float kTolerance = 0.005882353f;
  // A fully transparent pixel shows no colour to compare, so the brush keeps its paint; the
  // negated test treats a NaN alpha the same way.
  if (!(under[3] > 0)) return;
  for (size_t c = 0; c < 3; ++c)
    if (!(std::abs(under[c] - paint[c]) < kTolerance)) return;
  brush.color = background;
}

}  // namespace qv::commands
