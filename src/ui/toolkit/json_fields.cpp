#include "ui/toolkit/json_fields.hpp"

#include <nlohmann/json.hpp>

namespace qv::ui {

std::array<float, 4> f32x4_field_or_default(const nlohmann::json& object, std::string_view key,
                                            const std::array<float, 4>& fallback) {
  if (!object.is_object()) return fallback;
  auto it = object.find(key);
  if (it == object.end() || !it->is_array()) return fallback;
  std::array<float, 4> out = fallback;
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

nlohmann::json dialog_params_from_fields(const nlohmann::json& fields) {
  nlohmann::json params = nlohmann::json::object();
  if (!fields.is_object()) return params;
  for (const auto& [key, value] : fields.items())
    if (!key.starts_with("__")) params[key] = value;
  return params;
}

std::vector<std::pair<std::string, nlohmann::json>> json_fields_present(std::span<const std::string_view> names,
                                                                        const nlohmann::json& object) {
  std::vector<std::pair<std::string, nlohmann::json>> out;
  if (!object.is_object() || object.empty()) return out;
  for (std::string_view name : names)
    if (const auto it = object.find(name); it != object.end()) out.emplace_back(std::string(name), *it);
  return out;
}

std::optional<std::pair<double, double>> json_number_pair(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_array() || it->size() < 2) return std::nullopt;
  const nlohmann::json &a = (*it)[0], &b = (*it)[1];
  if (!a.is_number() || !b.is_number()) return std::nullopt;
  return std::pair{a.get<double>(), b.get<double>()};
}

std::vector<double> json_numbers_to_f64(const nlohmann::json& values) {
  std::vector<double> out;
  if (!values.is_array()) return out;
  for (const nlohmann::json& v : values)
    if (v.is_number()) out.push_back(v.get<double>());
  return out;
}

std::optional<std::string> first_suggestion(const nlohmann::json& result) {
  if (!result.is_object()) return std::nullopt;
  const auto it = result.find("suggestions");
  if (it == result.end() || !it->is_array() || it->empty() || !it->front().is_string()) return std::nullopt;
  return it->front().get<std::string>();
}

}  // namespace qv::ui
