// Field tables of the filter record lists and the stroke and stop readers.
#include "edit/params/record_lists.hpp"

#include "algo/light_kind_json.hpp"
#include "engine/params.hpp"

namespace qv::edit {

using namespace engine;
namespace {

using nlohmann::json;

// The target is written only when the value is a number, so a failed read leaves the field as it
// was. The set_ functions here share this rule and report failure by returning false.
bool set_f32(float& f, const json& v) {
  if (!v.is_number()) return false;
  f = static_cast<float>(v.get<double>());
  return true;
}

// The macro pastes the member name into a lambda that captures nothing, so each use yields its own
// setter and the tables can be constexpr.
#define QV_F32_FIELD(Record, key, member)                              \
  RecordField<Record> {                                                \
    key, [](Record& r, const json& v) { return set_f32(r.member, v); } \
  }

bool set_light_kind(Light& l, const json& v) {
  const auto kind = algo::light_kind_from_value(v);
  if (kind) l.kind = *kind;
  return kind.has_value();
}

// The components go into a temporary first, so that [1, 0.5, "x"], which fails on its last item,
// does not leave a half-changed colour in the light.
bool set_light_color(Light& l, const json& v) {
  if (!v.is_array() || v.size() != 3) return false;
  std::array<float, 3> c{};
  for (size_t i = 0; i < 3; ++i)
    if (!set_f32(c[i], v[i])) return false;
  l.color = c;
  return true;
}

// Each row ties a JSON key to the setter of one member. The keys are camelCase and part of the
// input format, so renaming a member must not change them: "targetX" fills target_x.
constexpr RecordField<Light> kLightFields[] = {
    {"kind", set_light_kind},
    QV_F32_FIELD(Light, "x", x),
    QV_F32_FIELD(Light, "y", y),
    QV_F32_FIELD(Light, "z", z),
    QV_F32_FIELD(Light, "targetX", target_x),
    QV_F32_FIELD(Light, "targetY", target_y),
    QV_F32_FIELD(Light, "angle", angle),
    QV_F32_FIELD(Light, "elevation", elevation),
    {"color", set_light_color},
    QV_F32_FIELD(Light, "intensity", intensity),
    QV_F32_FIELD(Light, "cone", cone),
    QV_F32_FIELD(Light, "hotspot", hotspot),
    QV_F32_FIELD(Light, "radius", radius),
};

constexpr RecordField<IrisPin> kIrisFields[] = {
    QV_F32_FIELD(IrisPin, "x", x),
    QV_F32_FIELD(IrisPin, "y", y),
    QV_F32_FIELD(IrisPin, "radiusX", radius_x),
    QV_F32_FIELD(IrisPin, "radiusY", radius_y),
    QV_F32_FIELD(IrisPin, "angle", angle),
    QV_F32_FIELD(IrisPin, "roundness", roundness),
    QV_F32_FIELD(IrisPin, "feather", feather),
    QV_F32_FIELD(IrisPin, "blur", blur),
};
constexpr RecordField<FieldPin> kFieldFields[] = {
    QV_F32_FIELD(FieldPin, "x", x), QV_F32_FIELD(FieldPin, "y", y), QV_F32_FIELD(FieldPin, "blur", blur)};
// "angle" and "blurAngle" fill two separate members.
constexpr RecordField<SpinPin> kSpinFields[] = {
    QV_F32_FIELD(SpinPin, "x", x),
    QV_F32_FIELD(SpinPin, "y", y),
    QV_F32_FIELD(SpinPin, "radiusX", radius_x),
    QV_F32_FIELD(SpinPin, "radiusY", radius_y),
    QV_F32_FIELD(SpinPin, "angle", angle),
    QV_F32_FIELD(SpinPin, "blurAngle", blur_angle),
};

// A point list rejects the whole path when any point is not an array of exactly two numbers.
bool set_path_points(BlurPath& p, const json& v) {
  // An empty array is accepted and gives a path without points.
  if (!v.is_array()) return false;
  std::vector<std::array<float, 2>> pts;
  pts.reserve(v.size());
  for (const auto& e : v) {
    std::array<float, 2> pt{};
    if (!e.is_array() || e.size() != 2 || !set_f32(pt[0], e[0]) || !set_f32(pt[1], e[1])) return false;
    pts.push_back(pt);
  }
  // Reached only after every point has been read, so the path never holds part of a list.
  p.points = std::move(pts);
  return true;
}

constexpr RecordField<BlurPath> kPathFields[] = {{"points", set_path_points},
                                                 QV_F32_FIELD(BlurPath, "speed", speed),
                                                 QV_F32_FIELD(BlurPath, "taper", taper)};

// Used for stroke positions and times, which stay double: a float cannot hold every whole number
// above 16777216.
bool set_f64(double& d, const json& v) {
  if (!v.is_number()) return false;
  d = v.get<double>();
  return true;
}

// The row order is part of the input format, because stroke_samples_from_values uses the index of
// an array item as the index into this table: 0 is x, 1 is y, 2 is pressure, and so on to 7 for
// wheel. Moving or inserting a row would change the meaning of array-form samples, while
// object-form samples go by key.
constexpr RecordField<StrokeSample> kSampleFields[] = {
    {"x", [](StrokeSample& s, const json& v) { return set_f64(s.x, v); }},
    {"y", [](StrokeSample& s, const json& v) { return set_f64(s.y, v); }},
    QV_F32_FIELD(StrokeSample, "pressure", pressure),
    QV_F32_FIELD(StrokeSample, "tiltX", tilt_x),
    QV_F32_FIELD(StrokeSample, "tiltY", tilt_y),
    QV_F32_FIELD(StrokeSample, "rotation", rotation),
    {"time", [](StrokeSample& s, const json& v) { return set_f64(s.time, v); }},
    QV_F32_FIELD(StrokeSample, "wheel", wheel),
};

#undef QV_F32_FIELD

// x and y of an array-form sample; none when either is missing or not a number.
std::optional<StrokeSample> sample_head(const json& e) {
  // Without a position there is no sample, so x and y are the only items an array-form sample must
  // have.
  if (!e.is_array() || e.size() < 2 || !e[0].is_number() || !e[1].is_number()) return std::nullopt;
  StrokeSample s;
  s.x = e[0].get<double>();
  s.y = e[1].get<double>();
  return s;
}

}  // namespace

std::vector<Light> lights_from_values(const json& lights) {
  return decode_record_list<Light>(lights, Light{}, kLightFields);
}
std::vector<IrisPin> iris_pins_from_values(const json& pins) {
  return decode_record_list<IrisPin>(pins, IrisPin{}, kIrisFields);
}
std::vector<FieldPin> field_pins_from_values(const json& pins) {
  return decode_record_list<FieldPin>(pins, FieldPin{}, kFieldFields);
}
std::vector<SpinPin> spin_pins_from_values(const json& pins) {
  return decode_record_list<SpinPin>(pins, SpinPin{}, kSpinFields);
}
std::vector<BlurPath> blur_paths_from_values(const json& paths) {
  return decode_record_list<BlurPath>(paths, BlurPath{}, kPathFields);
}

namespace {
// Shared by the optional list parameters. The element type is tied to the reader passed in, which
// gets the array only after the key has been found.
template <class Record>
std::optional<std::vector<Record>> list_param(const json& params, std::string_view key,
                                              std::vector<Record> (*read)(const json&)) {
  if (!params.is_object()) return std::nullopt;
  const auto it = params.find(key);
  if (it == params.end() || !it->is_array()) return std::nullopt;
  auto out = read(*it);
  // A list with no readable record counts as absent, so a caller that gets a value can rely on at
  // least one element.
  if (out.empty()) return std::nullopt;
  return out;
}
}  // namespace

std::optional<std::vector<SpinPin>> spin_pins_param(const json& params) {
  return list_param<SpinPin>(params, "pins", spin_pins_from_values);
}
std::optional<std::vector<BlurPath>> blur_paths_param(const json& params) {
  return list_param<BlurPath>(params, "paths", blur_paths_from_values);
}

std::vector<StrokeSample> stroke_samples_from_values(const json& points) {
  std::vector<StrokeSample> out;
  if (!points.is_array()) return out;
  for (const auto& e : points) {
    if (e.is_object()) {
      // The list decoder takes an array, so a single object is wrapped in one. Decoding one at a
      // time lets object and array samples mix in a stroke and keep their order.
      const json one = json::array({e});
      auto decoded = decode_record_list<StrokeSample>(one, StrokeSample{}, kSampleFields);
      if (!decoded.empty()) out.push_back(decoded.front());
      continue;
    }
    // For [10, 20, 0.5, null, 3] this takes x and y, then the loop sets pressure to 0.5, leaves
    // tiltX at its default and sets tiltY to 3. Items past the eighth are ignored.
    auto s = sample_head(e);
    if (!s) continue;
    // Trailing values that are not numbers keep the field's default instead of dropping the sample.
    for (size_t i = 2; i < std::min<size_t>(e.size(), 8); ++i)
      if (e[i].is_number()) kSampleFields[i].set(*s, e[i]);
    out.push_back(*s);
  }
  return out;
}

// Accepts the array form only: sample_head turns objects away, and items after the third are
// ignored, so [1, 2, 0.5, 30] sets pressure but no tilt.
std::vector<StrokeSample> short_stroke_samples_from_values(const json& points) {
  std::vector<StrokeSample> out;
  if (!points.is_array()) return out;
  for (const auto& e : points) {
    auto s = sample_head(e);
    if (!s) continue;
    if (e.size() > 2 && e[2].is_number()) s->pressure = static_cast<float>(e[2].get<double>());
    out.push_back(*s);
  }
  return out;
}

std::optional<color::Color> shape_color_from_value(const json& v) {
  std::optional<Rgba> rgba;
  if (v.is_string()) {
    rgba = parse_hex_rgba(v.get_ref<const std::string&>());
  } else if (v.is_array() && (v.size() == 3 || v.size() == 4)) {
    Rgba c{0, 0, 0, 1};
    for (size_t i = 0; i < v.size(); ++i) {
      // One item that is not a number rejects the whole colour, whereas color_param_or_default
      // reads such an item as 0.
      if (!v[i].is_number()) return std::nullopt;
      c[i] = static_cast<float>(v[i].get<double>());
    }
    rgba = c;
  }
  if (!rgba) return std::nullopt;
  // Alpha is passed apart from the channels, and the fourth channel is set to 0 because RGB fills
  // only three. Array components are not clamped.
  return color::Color{raster::ColorMode::Rgb, {(*rgba)[0], (*rgba)[1], (*rgba)[2], 0}, (*rgba)[3]};
}

std::vector<ColorStop> gradient_stops_from_values(const json& stops) {
  std::vector<ColorStop> out;
  if (!stops.is_array()) return out;
  for (const auto& e : stops) {
    // A stop is [position, colour], so [0.5, [1, 0, 0]] is opaque red at 0.5. Unreadable stops are
    // skipped one by one, and the rest keep the given order without sorting or clamping, so the
    // result may be empty.
    if (!e.is_array() || e.size() < 2 || !e[0].is_number()) continue;
    auto c = shape_color_from_value(e[1]);
    if (!c) continue;
    out.push_back({static_cast<float>(e[0].get<double>()), *c});
  }
  return out;
}

}  // namespace qv::edit
