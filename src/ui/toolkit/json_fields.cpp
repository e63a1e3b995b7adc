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

}  // namespace qv::ui
