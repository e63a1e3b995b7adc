/*
 * Reads loosely shaped JSON into plain C++ values, testing an element's type before converting it
 * because nlohmann's typed get throws on a mismatch. Results are copies, so none of them points
 * back into the input, and nothing is kept between calls. Colours share one parser: json_get_rgb
 * and gradient_map_stops_into both pass their value to json_rgb. gradient_map_stops only wraps the
 * form that fills a caller's vector.
 */
#include "ui/toolkit/json_fields.hpp"

#include <charconv>
#include <nlohmann/json.hpp>

namespace qv::ui {

std::array<float, 4> f32x4_field_or_default(const nlohmann::json& object, std::string_view key,
                                            const std::array<float, 4>& fallback) {
  if (!object.is_object()) return fallback;
  auto it = object.find(key);
  if (it == object.end() || !it->is_array()) return fallback;
  // Starting from the fallback lets skipped components keep their defaults: [0.5, "x"] over {1, 2,
  // 3, 4} gives {0.5, 2, 3, 4}.
  std::array<float, 4> out = fallback;
  // The size test is needed because indexing a const array past its end is undefined.
  for (size_t i = 0; i < 4 && i < it->size(); ++i) {
    const nlohmann::json& e = (*it)[i];
    if (e.is_number()) out[i] = static_cast<float>(e.get<double>());
  }
  return out;
}

std::string json_get_str_or(const nlohmann::json& object, std::string_view key, std::string_view fallback) {
  if (!object.is_object()) return std::string(fallback);
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::string(fallback);
  return it->get<std::string>();
}

std::array<float, 3> json_rgb(const nlohmann::json& colour, const std::array<float, 3>& fallback) {
  if (colour.is_string()) {
    // A view of the text inside `colour`, not a copy; it stays valid because `colour` outlives the
    // call.
    std::string_view s = colour.get_ref<const std::string&>();
    while (!s.empty() && s.front() == '#') s.remove_prefix(1);
    // The short form is not expanded: "#fff" leaves three characters and gives the fallback.
    if (s.size() < 6) return fallback;
    std::array<float, 3> out{};
    for (size_t i = 0; i < 3; ++i) {
      // "#ff8000" splits into "ff", "80" and "00", giving 1, 128/255 (about 0.502) and 0.
      std::string_view pair = s.substr(2 * i, 2);
      // An unsigned parse that takes a leading "+" as well, as "+f" for 15.
      if (pair.front() == '+') pair.remove_prefix(1);
      unsigned value = 0;
      const auto [end, error] = std::from_chars(pair.data(), pair.data() + pair.size(), value, 16);
      // from_chars stops without an error at the first character that is no hex digit, so "1g" is
      // caught only by the end test. One bad pair rejects the whole colour.
      if (error != std::errc() || end != pair.data() + pair.size() || pair.empty()) return fallback;
      out[i] = static_cast<float>(value) / 255.0f;
    }
    return out;
  }
  if (colour.is_array()) {
    // Unlike the text form, a bad element costs only its own component: [0.2, null, 0.4] over
    // black gives 0.2, 0, 0.4.
    std::array<float, 3> out = fallback;
    for (size_t i = 0; i < 3 && i < colour.size(); ++i)
      if (colour[i].is_number()) out[i] = static_cast<float>(colour[i].get<double>());
    return out;
  }
  return fallback;
}

std::array<float, 3> json_get_rgb(const nlohmann::json& params, std::string_view key,
                                  const std::array<float, 3>& fallback) {
  if (!params.is_object()) return fallback;
  const auto it = params.find(key);
  return it == params.end() ? fallback : json_rgb(*it, fallback);
}

nlohmann::json dialog_params_from_fields(const nlohmann::json& fields) {
  // Made an object explicitly, since a default-constructed value is null and would not read as {}
  // when no entry is copied.
  nlohmann::json params = nlohmann::json::object();
  if (!fields.is_object()) return params;
  for (const auto& [key, value] : fields.items())
    if (!key.starts_with("__")) params[key] = value;
  return params;
}

std::vector<std::pair<std::string, nlohmann::json>> json_fields_present(
    std::span<const std::string_view> names, const nlohmann::json& object) {
  std::vector<std::pair<std::string, nlohmann::json>> out;
  if (!object.is_object() || object.empty()) return out;
  // Follows `names`, not the object's key order; a name listed twice gives two entries.
  for (std::string_view name : names)
    if (const auto it = object.find(name); it != object.end()) out.emplace_back(std::string(name), *it);
  return out;
}

std::optional<std::pair<double, double>> json_number_pair(const nlohmann::json& object,
                                                          std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_array() || it->size() < 2) return std::nullopt;
  const nlohmann::json &a = (*it)[0], &b = (*it)[1];
  if (!a.is_number() || !b.is_number()) return std::nullopt;
  return std::pair{a.get<double>(), b.get<double>()};
}

std::vector<double> json_numbers_to_f64(const nlohmann::json& values) {
  // Skipped elements leave no gap, so positions may differ from the input: [1, "x", 3] gives {1,
  // 3}.
  std::vector<double> out;
  if (!values.is_array()) return out;
  for (const nlohmann::json& v : values)
    if (v.is_number()) out.push_back(v.get<double>());
  return out;
}

std::optional<std::string> first_suggestion(const nlohmann::json& result) {
  if (!result.is_object()) return std::nullopt;
  const auto it = result.find("suggestions");
  // The emptiness test must precede front(), which is undefined on an empty array. Later elements
  // are not searched: [3, "word"] gives nothing.
  if (it == result.end() || !it->is_array() || it->empty() || !it->front().is_string()) return std::nullopt;
  return it->front().get<std::string>();
}

std::vector<std::pair<uint64_t, std::string>> layer_name_entries(const nlohmann::json& list) {
  std::vector<std::pair<uint64_t, std::string>> out;
  if (!list.is_array()) return out;
  for (const nlohmann::json& e : list) {
    if (!e.is_object()) continue;
    const auto id = e.find("layer");
    if (id == e.end()) continue;
    uint64_t layer = 0;
    // Asked first because is_number_integer is true for unsigned values too, and an id above the
    // signed 64-bit maximum would not survive the signed read below.
    if (id->is_number_unsigned()) {
      layer = id->get<uint64_t>();
    } else if (id->is_number_integer()) {
      const int64_t v = id->get<int64_t>();
      if (v < 0) continue;
      layer = static_cast<uint64_t>(v);
    } else {
      continue;  // a float, a text or anything else names no layer
    }
    const auto name = e.find("name");
    out.emplace_back(layer, name != e.end() && name->is_string() ? name->get<std::string>() : std::string());
  }
  return out;
}

void gradient_map_stops_into(std::vector<doc::GradientMapStop>& out, const nlohmann::json& stops,
                             size_t most) {
  // Cleared before the shape test, so a malformed value leaves no stops from an earlier call.
  out.clear();
  if (!stops.is_array()) return;
  for (const nlohmann::json& e : stops) {
    // The limit counts stops kept; skipped elements do not use it up.
    if (out.size() >= most) break;
    if (!e.is_array() || e.size() < 2 || !e[0].is_number()) continue;
    const float at = static_cast<float>(e[0].get<double>());
    const float location = at > 0 ? (at < 1 ? at : 1.0f) : 0.0f;  // NaN as 0
    // Stops stay in list order and are not sorted by location here.
    out.push_back({location, json_rgb(e[1], {0, 0, 0})});
  }
}

std::vector<doc::GradientMapStop> gradient_map_stops(const nlohmann::json& stops, size_t most) {
  std::vector<doc::GradientMapStop> out;
  gradient_map_stops_into(out, stops, most);
  return out;
}

}  // namespace qv::ui
