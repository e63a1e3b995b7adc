// Gradient preset readers and realisation.
#include "edit/gradients/gradient_presets.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "raster/pixel_format.hpp"

namespace qv::edit {

using engine::CommandError;
using nlohmann::json;

namespace {

// Integers pass as well as floats. The range is tested on the double, since a value such as 1e39
// is finite there but does not fit a float.
bool finite_f32(const json& v) {
  if (!v.is_number()) return false;
  const double d = v.get<double>();
  return std::isfinite(d) && std::abs(d) <= std::numeric_limits<float>::max();
}

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// Strips any run of leading `#`, then needs exactly six hex digits in either case. "#ff8000" gives
// bytes 255, 128, 0 and so 1.0, about 0.502, 0.0. Anything else yields nullopt, which the caller
// turns into its own error.
std::optional<std::array<float, 3>> hex_rgb(std::string_view text) {
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() != 6) return std::nullopt;
  std::array<float, 3> out{};
  for (size_t i = 0; i < 3; ++i) {
    int byte = 0;
    for (size_t k = 0; k < 2; ++k) {
      const char c = text[2 * i + k];
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) return std::nullopt;
      // The high digit comes first: "80" goes 0, 8, then 8 * 16 + 0 = 128.
      byte = byte * 16 + d;
    }
    out[i] = static_cast<float>(byte) / 255.0f;
  }
  return out;
}

// Stability matters because two stops may share a location to form a hard edge, and their input
// order decides which colour lies on which side. Keys must not be NaN, or the ordering is invalid.
template <typename T, typename Key>
void stable_sort_by_location(std::vector<T>& v, Key key) {
  std::stable_sort(v.begin(), v.end(), [&](const T& a, const T& b) { return key(a) < key(b); });
}

// Value of a piecewise-linear list at `at`: the end values outside it, linear mixing in between.
template <typename T, typename Get>
auto interpolate(const std::vector<T>& list, float at, Get get) {
  // The list must be sorted and not empty, as front() is read unconditionally. `get` returns a
  // fixed-size array by value, so the mixing below works on a copy.
  if (at <= list.front().location) return get(list.front());
  if (at > list.back().location) return get(list.back());
  // Finds the first stop at or after `at`, so a point exactly on a location shared by several
  // stops takes the value of the earliest of them.
  for (size_t i = 1; i < list.size(); ++i)
    if (list[i].location >= at) {
      const float l = list[i - 1].location, r = list[i].location;
      if (r == l) return get(list[i]);
      // With stops at 0.2 and 0.6, `at` 0.3 gives f = 0.1 / 0.4 = 0.25, a quarter of the way to
      // the right stop.
      const float f = (at - l) / (r - l);
      auto a = get(list[i - 1]), b = get(list[i]);
      for (size_t k = 0; k < a.size(); ++k) a[k] = a[k] + (b[k] - a[k]) * f;
      return a;
    }
  return get(list.back());
}

}  // namespace

// Keeps three outcomes apart: an error for malformed input, an empty optional when the key is
// absent, and a list, possibly empty, when it is present.
base::expected<std::optional<std::vector<vector::OpacityStop>>, CommandError> opacity_stops_from_params(
    const json& params, std::string_view id) {
  if (!params.is_object() || !params.contains("transparency")) return std::nullopt;
  const json& v = params["transparency"];
  if (!v.is_array()) return base::unexpected(CommandError::invalid_params(id, "`transparency` is [[location, opacity %], …]"));
  if (v.size() > 1024) return base::unexpected(CommandError::invalid_params(id, "too many opacity stops (max 1024)"));
  std::vector<vector::OpacityStop> out;
  for (const json& e : v) {
    if (!e.is_array() || e.size() != 2)
      return base::unexpected(CommandError::invalid_params(id, "an opacity stop is [location 0..1, opacity 0..100]"));
    // Checked before get<float>() below, which throws on a value that is not a number.
    if (!finite_f32(e[0]) || !finite_f32(e[1]))
      return base::unexpected(CommandError::invalid_params(id, "opacity stops are numbers"));
    // Opacity arrives in percent and is stored as a fraction: [0.25, 50] becomes location 0.25,
    // opacity 0.5.
    out.push_back({clamp01(e[0].get<float>()), clamp01(e[1].get<float>() / 100.0f)});
  }
  stable_sort_by_location(out, [](const vector::OpacityStop& s) { return s.location; });
  return out;
}

base::expected<doc::GradientPreset, CommandError> apply_transparency_param(doc::GradientPreset preset,
                                                                           const json& params, std::string_view id) {
  auto stops = opacity_stops_from_params(params, id);
  if (!stops) return base::unexpected(stops.error());
  // Replaces the list only when the key was given. An empty array still counts as given and clears
  // the preset's opacity stops, which leaves it fully opaque.
  if (*stops) preset.opacity_stops = std::move(**stops);
  return preset;
}

// Foreground and background stay symbolic in the preset. They become real colours only in
// realize_gradient or gradient_from_preset, so one preset follows whatever colours are current
// then.
base::expected<doc::GradientPreset, CommandError> gradient_from_params(std::string name, const json& params,
                                                                       std::string_view id) {
  if (!params.is_object() || !params.contains("stops") || !params["stops"].is_array())
    return base::unexpected(CommandError::invalid_params(id, "missing `stops`"));
  const json& list = params["stops"];
  const size_t n = list.size();
  doc::GradientPreset preset;
  preset.name = std::move(name);
  for (size_t i = 0; i < n; ++i) {
    const json& e = list[i];
    // Plain colour texts are spread evenly by index: three entries land at 0, 0.5 and 1. Pairs
    // count towards the index too, and a single entry avoids 0 / 0.
    float location = n > 1 ? static_cast<float>(i) / static_cast<float>(n - 1) : 0.0f;
    const json* text = &e;
    if (e.is_array()) {
      if (e.size() != 2 || !e[0].is_number() || !e[1].is_string())
        return base::unexpected(CommandError::invalid_params(id, R"(stops are [location, "#rrggbb"|"foreground"|"background"])"));
      location = e[0].get<float>();
      text = &e[1];
    } else if (!e.is_string()) {
      return base::unexpected(CommandError::invalid_params(id, R"(stops are [location, "#rrggbb"|"foreground"|"background"])"));
    }
    // Both branches above have ensured a string here, which get_ref requires. The reference points
    // into `params`, so nothing is copied.
    const std::string& t = text->get_ref<const std::string&>();
    doc::PresetStop stop;
    // std::clamp passes NaN through, and a NaN location would break the sort below, hence the
    // separate test.
    stop.location = std::isnan(location) ? 0.0f : clamp01(location);
    if (t == "foreground") {
      stop.ref = doc::PresetStop::Ref::Foreground;
    } else if (t == "background") {
      stop.ref = doc::PresetStop::Ref::Background;
    } else if (auto rgb = hex_rgb(t)) {
      stop.rgb = *rgb;
    } else {
      return base::unexpected(CommandError::invalid_params(id, fmt::format("bad stop colour `{}`", t)));
    }
    preset.stops.push_back(stop);
  }
  // Tested after the loop, so a malformed entry is reported ahead of a list that is too short.
  if (preset.stops.size() < 2)
    return base::unexpected(CommandError::invalid_params(id, "a gradient needs at least 2 colour stops"));
  stable_sort_by_location(preset.stops, [](const doc::PresetStop& s) { return s.location; });
  return apply_transparency_param(std::move(preset), params, id);
}

std::vector<RenderStop> gradient_from_stops(std::vector<RenderStop> colors, std::vector<vector::OpacityStop> opacity) {
  for (auto& o : opacity) o = {clamp01(o.location), clamp01(o.opacity)};
  stable_sort_by_location(opacity, [](const vector::OpacityStop& s) { return s.location; });
  stable_sort_by_location(colors, [](const RenderStop& s) { return s.location; });
  // An empty opacity list also counts as opaque. The early return then keeps the colour stops with
  // their own alpha, and past it both lists are known to hold something, as interpolate needs.
  const bool opaque = std::all_of(opacity.begin(), opacity.end(),
                                  [](const vector::OpacityStop& o) { return std::abs(o.opacity - 1.0f) <= 1e-6f; });
  if (opaque || colors.empty()) return colors;
  // Collects every location where either list can bend, plus both ends, so that no corner falls
  // between two output stops.
  std::vector<float> at{0.0f, 1.0f};
  for (const auto& c : colors) at.push_back(c.location);
  for (const auto& o : opacity) at.push_back(o.location);
  std::sort(at.begin(), at.end());
  std::vector<float> kept;
  // Compares with the last kept location, merging those within 1e-6 so that no near-zero intervals
  // are subdivided.
  for (float a : at)
    if (kept.empty() || a - kept.back() > 1e-6f) kept.push_back(a);
  // Each interval is split in four because the product of two linear ramps is a curve. If colour
  // alpha and opacity both fall from 1 to 0, the middle is 0.5 * 0.5 = 0.25, where end stops alone
  // would give 0.5. Locations 0, 0.5 and 1 produce 2 * 4 + 1 = 9 stops.
  std::vector<float> points;
  for (size_t i = 0; i + 1 < kept.size(); ++i)
    for (int q = 0; q < 4; ++q) points.push_back(kept[i] + (kept[i + 1] - kept[i]) * static_cast<float>(q) / 4.0f);
  // The loop emits only the start of each interval, so the final end is added here.
  points.push_back(1.0f);
  std::vector<RenderStop> out;
  for (float a : points) {
    std::array<float, 4> c = interpolate(colors, a, [](const RenderStop& s) { return s.rgba; });
    const auto o = interpolate(opacity, a, [](const vector::OpacityStop& s) { return std::array<float, 1>{s.opacity}; });
    c[3] *= o[0];
    out.push_back({a, c});
  }
  return out;
}

// Only the RGB of the two given colours is used; alpha starts at 1 and comes solely from the
// preset's opacity stops.
std::vector<RenderStop> realize_gradient(const doc::GradientPreset& preset, const std::array<float, 4>& foreground,
                                         const std::array<float, 4>& background) {
  std::vector<RenderStop> colors;
  for (const doc::PresetStop& s : preset.stops) {
    const std::array<float, 3> rgb = s.ref == doc::PresetStop::Ref::Foreground   ? std::array{foreground[0], foreground[1], foreground[2]}
                                     : s.ref == doc::PresetStop::Ref::Background ? std::array{background[0], background[1], background[2]}
                                                                                 : s.rgb;
    colors.push_back({clamp01(s.location), {rgb[0], rgb[1], rgb[2], 1.0f}});
  }
  // A preset without stops becomes a foreground to background ramp, still subject to its opacity
  // stops.
  if (colors.empty()) {
    colors.push_back({0.0f, {foreground[0], foreground[1], foreground[2], 1.0f}});
    colors.push_back({1.0f, {background[0], background[1], background[2], 1.0f}});
  }
  return gradient_from_stops(std::move(colors), preset.opacity_stops);
}

// Unlike realize_gradient, this keeps colour and opacity as separate lists, so the stops are not
// resampled and stay as the preset has them.
FillStops gradient_from_preset(const doc::GradientPreset& preset, const std::array<float, 4>& foreground,
                               const std::array<float, 4>& background) {
  const auto rgb = [](float r, float g, float b) { return vector::Color{raster::ColorMode::Rgb, {r, g, b, 0}, 1.0f}; };
  FillStops out;
  for (const doc::PresetStop& s : preset.stops) {
    const std::array<float, 3> c = s.ref == doc::PresetStop::Ref::Foreground   ? std::array{foreground[0], foreground[1], foreground[2]}
                                   : s.ref == doc::PresetStop::Ref::Background ? std::array{background[0], background[1], background[2]}
                                                                               : s.rgb;
    out.stops.push_back({clamp01(s.location), rgb(c[0], c[1], c[2])});
  }
  if (out.stops.empty()) {
    out.stops.push_back({0.0f, rgb(foreground[0], foreground[1], foreground[2])});
    out.stops.push_back({1.0f, rgb(background[0], background[1], background[2])});
  }
  std::stable_sort(out.stops.begin(), out.stops.end(),
                   [](const vector::ColorStop& a, const vector::ColorStop& b) { return a.location < b.location; });
  bool all_opaque = true;
  for (const vector::OpacityStop& s : preset.opacity_stops) {
    out.opacity_stops.push_back({clamp01(s.location), clamp01(s.opacity)});
    // Tests the clamped value, so a stored opacity of 1.5 counts as opaque. The tolerance matches
    // the one in gradient_from_stops.
    all_opaque = all_opaque && std::abs(out.opacity_stops.back().opacity - 1.0f) <= 0.000001f;
  }
  std::stable_sort(out.opacity_stops.begin(), out.opacity_stops.end(),
                   [](const vector::OpacityStop& a, const vector::OpacityStop& b) { return a.location < b.location; });
  if (all_opaque) out.opacity_stops.clear();
  return out;
}

// One bad value rejects the whole list rather than being skipped, so the entries keep their
// positions. An empty array gives an empty list, not nullopt.
std::optional<std::vector<float>> midpoints_from_json(const nlohmann::json& values) {
  std::vector<float> out;
  for (const nlohmann::json& v : values) {
    if (!finite_f32(v)) return std::nullopt;
    // The clamp keeps midpoints off both ends: 0 becomes 0.05 and 1 becomes 0.95.
    out.push_back(std::clamp(v.get<float>(), 0.05f, 0.95f));
  }
  return out;
}

}  // namespace qv::edit
