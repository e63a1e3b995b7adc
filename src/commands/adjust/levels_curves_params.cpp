// Levels and Curves parameters. Both work per channel, and the channels depend on the channel space,
// which the keys the caller used decide before the existing adjustment or the document mode do.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "commands/adjust/adjust_params.hpp"

namespace qv::commands {

using engine::CommandError;
using engine::CommandParams;
using engine::ParamResult;
using nlohmann::json;

namespace {

constexpr const char* kRgbKeys[] = {"red", "green", "blue"};
constexpr const char* kCmykKeys[] = {"cyan", "magenta", "yellow", "black"};
constexpr const char* kLabKeys[] = {"lightness", "a", "b"};

// Present with a value other than null; the value itself is not examined.
bool present(const json& params, const char* key) {
  if (!params.is_object()) return false;
  const auto it = params.find(key);
  return it != params.end() && !it->is_null();
}

bool any_present(const json& params, std::span<const char* const> keys) {
  return std::any_of(keys.begin(), keys.end(), [&](const char* k) { return present(params, k); });
}

// Half a level: inputs closer than this to the last kept point are the same point.
constexpr float kMergeDistance = 0.5f / 255.0f;

bool is_identity_curve(const doc::Curve& c) {
  return c == doc::identity_curve();
}

}  // namespace

std::span<const char* const> levels_channel_keys(doc::ChannelSpace space) {
  switch (space) {
    case doc::ChannelSpace::Cmyk:
      return kCmykKeys;
    case doc::ChannelSpace::Lab:
      return kLabKeys;
    default:
      return kRgbKeys;
  }
}

doc::ChannelSpace detect_channel_space(const json& params, std::optional<doc::ChannelSpace> existing,
                                       raster::ColorMode mode) {
  if (any_present(params, kCmykKeys)) return doc::ChannelSpace::Cmyk;
  if (present(params, "a") || present(params, "b")) return doc::ChannelSpace::Lab;
  const bool rgb = any_present(params, kRgbKeys);
  if (present(params, "lightness") && !rgb) return doc::ChannelSpace::Lab;
  if (rgb) return doc::ChannelSpace::Rgb;
  if (existing) return *existing;
  return doc::channel_space_for_mode(mode);
}

ParamResult<doc::LevelsChannel> levels_channel_from_params(const CommandParams& p,
                                                           const doc::LevelsChannel& d) {
  float in_black = 0, in_white = 0, gamma = 0, out_black = 0, out_white = 0;
  auto read = [&](const char* key, float def, float lo, float hi, float& out) -> ParamResult<void> {
    auto v = engine::read_clamped_f32(p, key, def, lo, hi);
    if (!v) return base::unexpected(std::move(v.error()));
    out = *v;
    return {};
  };
  for (auto r :
       {read("inBlack", d.in_black * 255.0f, 0, 253, in_black),
        read("inWhite", d.in_white * 255.0f, 2, 255, in_white), read("gamma", d.gamma, 0.01f, 9.99f, gamma),
        read("outBlack", d.out_black * 255.0f, 0, 255, out_black),
        read("outWhite", d.out_white * 255.0f, 0, 255, out_white)})
    if (!r) return base::unexpected(std::move(r.error()));
  doc::LevelsChannel out;
  out.in_black = in_black / 255.0f;
  // The input white stays two levels above the black, so the channel's input span is never empty.
  out.in_white = std::max(in_white, in_black + 2.0f) / 255.0f;
  out.gamma = gamma;
  out.out_black = out_black / 255.0f;
  out.out_white = out_white / 255.0f;
  return out;
}

ParamResult<doc::Levels> read_levels_params(const CommandParams& p, const doc::Levels* existing,
                                            raster::ColorMode mode) {
  doc::Levels v = existing ? *existing : doc::Levels{};
  v.space = detect_channel_space(*p.value, existing ? std::optional(existing->space) : std::nullopt, mode);
  // Channels of another space mean nothing in this one; the master applies to every space.
  if (existing && existing->space != v.space) {
    v.per_channel = {};
    v.black = {};
  }
  // One nested channel object over `channel`, which keeps its values when the object is absent.
  auto nested = [&](const char* key, doc::LevelsChannel& channel) -> ParamResult<void> {
    auto object = engine::read_optional_object(p, key);
    if (!object) return base::unexpected(std::move(object.error()));
    if (!*object) return {};
    auto read = levels_channel_from_params(**object, channel);
    if (!read) return base::unexpected(std::move(read.error()));
    channel = *read;
    return {};
  };
  const auto keys = levels_channel_keys(v.space);
  if (v.space == doc::ChannelSpace::Lab) {
    // Lab has no master: the top-level keys are the lightness channel's.
    auto top = levels_channel_from_params(p, v.per_channel[0]);
    if (!top) return base::unexpected(std::move(top.error()));
    v.per_channel[0] = *top;
  } else {
    auto top = levels_channel_from_params(p, v.master);
    if (!top) return base::unexpected(std::move(top.error()));
    v.master = *top;
    if (auto r = nested("gray", v.master); !r) return base::unexpected(std::move(r.error()));
  }
  for (size_t i = 0; i < keys.size(); ++i)
    if (auto r = nested(keys[i], i < 3 ? v.per_channel[i] : v.black); !r)
      return base::unexpected(std::move(r.error()));
  if (v.space != doc::ChannelSpace::Cmyk) v.black = {};
  return v;
}

ParamResult<doc::Curve> read_curve_points(std::string_view id, std::string_view key, const json& value) {
  const auto error = [&] {
    return base::unexpected(CommandError::invalid_params(
        id, fmt::format("`{}` must be an array of 2..=19 [input, output] pairs in 0..255", key)));
  };
  if (!value.is_array() || value.size() < 2 || value.size() > 64) return error();
  doc::Curve points;
  points.reserve(value.size());
  for (const json& pair : value) {
    if (!pair.is_array() || pair.size() != 2) return error();
    float io[2];
    for (size_t i = 0; i < 2; ++i) {
      auto v = engine::clamped_number(id, key, pair[i], 0, 255);
      if (!v) return error();
      io[i] = *v / 255.0f;
    }
    points.push_back({io[0], io[1]});
  }
  std::stable_sort(points.begin(), points.end(),
                   [](const auto& a, const auto& b) { return a.input < b.input; });
  doc::Curve kept;
  for (const doc::CurvePoint& pt : points)
    if (kept.empty() || pt.input - kept.back().input >= kMergeDistance) kept.push_back(pt);
  if (kept.size() < 2 || kept.size() > 19) return error();
  return kept;
}

ParamResult<doc::Curves> read_curves_params(const CommandParams& p, const doc::Curves* existing,
                                            raster::ColorMode mode) {
  doc::Curves v = existing ? *existing : doc::Curves{};
  v.space = detect_channel_space(*p.value, existing ? std::optional(existing->space) : std::nullopt, mode);
  if (existing && existing->space != v.space) {
    v.per_channel = {doc::identity_curve(), doc::identity_curve(), doc::identity_curve()};
    v.black = doc::identity_curve();
  }
  // The master curve is "points", or "gray" when "points" is not given; errors name `points` either way.
  const json* master = p.get("points");
  if (!master) master = p.get("gray");
  if (master) {
    auto read = read_curve_points(p.id, "points", *master);
    if (!read) return base::unexpected(std::move(read.error()));
    // Lab keeps no master curve: the lightness channel is the tone curve.
    (v.space == doc::ChannelSpace::Lab ? v.per_channel[0] : v.master) = std::move(*read);
  }
  const auto keys = levels_channel_keys(v.space);
  for (size_t i = 0; i < keys.size(); ++i) {
    const json* curve = p.get(keys[i]);
    if (!curve) continue;
    auto read = read_curve_points(p.id, keys[i], *curve);
    if (!read) return base::unexpected(std::move(read.error()));
    (i < 3 ? v.per_channel[i] : v.black) = std::move(*read);
  }
  // An empty black curve is the identity; outside CMYK there is no black channel at all.
  if (v.space != doc::ChannelSpace::Cmyk || is_identity_curve(v.black)) v.black.clear();
  return v;
}

}  // namespace qv::commands
