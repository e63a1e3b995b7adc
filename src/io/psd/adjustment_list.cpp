/*
 * Turns the JSON parameters of a Levels or Curves filter into channel descriptors, and takes such
 * descriptors apart again. Writing first checks the top-level keys, then walks kChannels and
 * builds one object for each channel that has settings, through levels_channel or curves_channel.
 * Reading takes two steps: adjustment_entries finds the channel objects, and
 * adjustment_channel_name tells which channel one of them belongs to. Both directions share
 * kChannels, so a channel's name and code stay in step.
 */
#include "io/psd/adjustment_list.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include <nlohmann/json.hpp>

#include "io/psd/filter_table.hpp"

namespace qv::io {
namespace {

struct ChannelCode {
  std::string_view param;  // "" for the composite
  std::string_view code;
};
// The order here is the order of the written list. Codes are padded with spaces to four bytes and
// compared whole on reading, so "Rd" without its two spaces would match nothing.
constexpr std::array<ChannelCode, 4> kChannels{{{"", "Cmps"}, {"red", "Rd  "}, {"green", "Grn "}, {"blue", "Bl  "}}};

constexpr std::array<std::string_view, 5> kLevelsKeys{"inBlack", "inWhite", "gamma", "outBlack", "outWhite"};
constexpr std::array<std::string_view, 8> kLevelsAllowed{"inBlack",  "inWhite", "gamma", "outBlack",
                                                         "outWhite", "red",     "green", "blue"};
constexpr std::array<std::string_view, 4> kCurvesAllowed{"points", "red", "green", "blue"};

psd::DescValue channel_reference(std::string_view code) {
  psd::RefItem e;
  e.kind = psd::RefKind::Enumerated;
  e.cls = {{0}, psd::DescKey::char_id("Chnl")};
  e.key = psd::DescKey::char_id("Chnl");
  e.value = psd::DescKey::char_id(code);
  return {psd::DescReference{{std::move(e)}}};
}

// Each value falls back on its own: a channel that holds only inBlack 10 gives the input pair 10,
// 255.
psd::DescValue long_pair(const nlohmann::json& channel, std::string_view first, double first_default,
                         std::string_view second, double second_default) {
  psd::DescList list;
  list.values.push_back({filter_long(filter_param_number(channel, first).value_or(first_default))});
  list.values.push_back({filter_long(filter_param_number(channel, second).value_or(second_default))});
  return {std::move(list)};
}

psd::Descriptor levels_channel(std::string_view code, const nlohmann::json& channel) {
  psd::Descriptor d;
  d.class_id = psd::DescKey::char_id("LvlA");
  d = psd::descriptor_with(std::move(d), "Chnl", channel_reference(code));
  d = psd::descriptor_with(std::move(d), "Inpt", long_pair(channel, "inBlack", 0, "inWhite", 255));
  d = psd::descriptor_with(std::move(d), "Gmm ", {filter_param_number(channel, "gamma").value_or(1.0)});
  // The output range is left out unless one of its ends is given. The other end then takes its
  // default, so outBlack 20 alone writes 20, 255.
  if (channel.is_object() && (channel.contains("outBlack") || channel.contains("outWhite")))
    d = psd::descriptor_with(std::move(d), "Otpt", long_pair(channel, "outBlack", 0, "outWhite", 255));
  return d;
}

// One malformed point fails the whole curve rather than being dropped, since the remaining points
// would describe a different curve. An empty array is accepted and gives an empty "Crv " list.
base::expected<psd::Descriptor, std::string> curves_channel(std::string_view code, const nlohmann::json& points) {
  psd::DescList list;
  for (const nlohmann::json& point : points) {
    auto p = next_curve_point(point);
    if (!p) return base::unexpected<std::string>("a curve point is not [input, output]");
    list.values.push_back({psd::DescObject{std::move(*p)}});
  }
  psd::Descriptor d;
  d.class_id = psd::DescKey::char_id("CrvA");
  d = psd::descriptor_with(std::move(d), "Chnl", channel_reference(code));
  return psd::descriptor_with(std::move(d), "Crv ", {std::move(list)});
}

template <size_t N>
bool allowed(const std::array<std::string_view, N>& keys, std::string_view key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

}  // namespace

base::expected<psd::DescList, std::string> write_adjustment_list(const nlohmann::json& params, bool curves) {
  if (!params.is_object()) return base::unexpected<std::string>("parameters are not an object");
  // nlohmann keeps object keys in byte order, so the first key refused is the smallest one.
  for (const auto& [key, value] : params.items()) {
    // Engine keys are let through before the allowed lists are consulted, and nothing below writes
    // them.
    if (engine_param_key(key)) continue;
    if (curves ? !allowed(kCurvesAllowed, key) : !allowed(kLevelsAllowed, key))
      return base::unexpected<std::string>("setting `" + key + "` has no Dorarezoz equivalent");
  }
  psd::DescList list;
  for (const ChannelCode& channel : kChannels) {
    // The composite curve sits under "points", beside the colour channels. Composite levels have
    // no key of their own: their values lie directly in params, which is why that case is handled
    // apart below.
    const std::string key(curves && channel.param.empty() ? "points" : channel.param);
    if (curves) {
      const auto it = params.find(key);
      // A curve that is absent or not an array is skipped without an error; only a bad point
      // inside an array fails the export.
      if (it == params.end() || !it->is_array()) continue;
      auto d = curves_channel(channel.code, *it);
      if (!d) return base::unexpected<std::string>(std::move(d.error()));
      list.values.push_back({psd::DescObject{std::move(*d)}});
    } else if (channel.param.empty()) {
      // Without this test, parameters such as {"red": {...}} would also write a composite object
      // made up of defaults. One of the five keys at the top level is enough to write it.
      if (std::none_of(kLevelsKeys.begin(), kLevelsKeys.end(), [&](std::string_view k) { return params.contains(k); }))
        continue;
      list.values.push_back({psd::DescObject{levels_channel(channel.code, params)}});
    } else {
      const auto it = params.find(key);
      if (it == params.end()) continue;
      list.values.push_back({psd::DescObject{levels_channel(channel.code, *it)}});
    }
  }
  return list;
}

std::optional<psd::Descriptor> next_curve_point(const nlohmann::json& point) {
  // Elements after the second are ignored: [64, 80, 1] gives "Hrzn" 64 and "Vrtc" 80.
  if (!point.is_array() || point.size() < 2 || !point[0].is_number() || !point[1].is_number()) return std::nullopt;
  const double x = point[0].get<double>(), y = point[1].get<double>();
  if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  psd::Descriptor d;
  d.class_id = psd::DescKey::char_id("Pnt ");
  d = psd::descriptor_with(std::move(d), "Hrzn", {x});
  return psd::descriptor_with(std::move(d), "Vrtc", {y});
}

// The returned pointers point into `items`, so they must not outlive it or be used after it
// changes.
std::optional<std::vector<const psd::Descriptor*>> adjustment_entries(std::span<const psd::DescItem> items) {
  const auto item = std::find_if(items.begin(), items.end(), [](const psd::DescItem& i) { return i.key.bytes == "Adjs"; });
  if (item == items.end()) return std::nullopt;
  const auto* list = std::get_if<psd::DescList>(&item->value.v);
  if (!list) return std::nullopt;
  std::vector<const psd::Descriptor*> entries;
  for (const psd::DescValue& v : list->values) {
    const auto* object = std::get_if<psd::DescObject>(&v.v);
    if (!object) return std::nullopt;
    entries.push_back(&object->descriptor);
  }
  return entries;
}

// The composite comes back as an engaged optional holding an empty string, so callers must test
// the optional itself and not whether the name is empty.
std::optional<std::string> adjustment_channel_name(std::span<const psd::DescItem> items) {
  const auto item = std::find_if(items.begin(), items.end(), [](const psd::DescItem& i) { return i.key.bytes == "Chnl"; });
  if (item == items.end()) return std::nullopt;
  const auto* ref = std::get_if<psd::DescReference>(&item->value.v);
  // Only the first item of the reference is looked at, and it must be enumerated, because the
  // channel code is taken from its value.
  if (!ref || ref->items.empty() || ref->items[0].kind != psd::RefKind::Enumerated) return std::nullopt;
  const std::string& code = ref->items[0].value.bytes;
  for (const ChannelCode& channel : kChannels)
    if (channel.code == code) return std::string(channel.param);
  return std::nullopt;
}

}  // namespace qv::io
