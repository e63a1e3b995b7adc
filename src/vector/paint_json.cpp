#include "vector/paint_json.hpp"

#include <cmath>
#include <cstddef>
#include <string>

namespace qv::vector {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<color::Color> color_from_hex(const std::string& text) {
  std::size_t start = 0;
  while (start < text.size() && text[start] == '#') ++start;
  const std::size_t digits = text.size() - start;
  if (digits != 6 && digits != 8) return std::nullopt;
  float bytes[4] = {0, 0, 0, 255};
  for (std::size_t i = 0; i < digits / 2; ++i) {
    const int hi = hex_digit(text[start + 2 * i]);
    const int lo = hex_digit(text[start + 2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes[i] = static_cast<float>(hi * 16 + lo);
  }
  return color::Color{color::ColorMode::Rgb, {bytes[0] / 255.0f, bytes[1] / 255.0f, bytes[2] / 255.0f, 0},
                      bytes[3] / 255.0f};
}

}  // namespace

std::optional<color::Color> color_from_json(const nlohmann::json& value) {
  if (value.is_string()) return color_from_hex(value.get_ref<const std::string&>());
  if (!value.is_array() || value.size() < 3) return std::nullopt;
  float parts[4] = {0, 0, 0, 1};
  const std::size_t used = value.size() == 3 ? 3 : 4;
  for (std::size_t i = 0; i < used; ++i) {
    const auto& element = value[i];
    parts[i] = element.is_number() ? static_cast<float>(element.get<double>()) : 0.0f;
    if (!std::isfinite(parts[i])) return std::nullopt;
  }
  return color::Color{color::ColorMode::Rgb, {parts[0], parts[1], parts[2], 0}, parts[3]};
}

}  // namespace qv::vector
