// Reading a colour parameter.
#include "edit/params/color_param.hpp"

#include <optional>
#include <string_view>

#include "base/hex.hpp"

namespace qv::edit {

namespace {

// Turns the negative result that marks a non-digit into an empty optional, so zero stays a valid
// digit.
std::optional<int> hex_digit(char c) {
  const int d = base::hex_digit(c);
  return d < 0 ? std::nullopt : std::optional<int>(d);
}

// Two bytes as an unsigned hexadecimal number; a leading "+" sign counts as no digit.
std::optional<int> hex_pair(std::string_view s) {
  // Both bytes are read without a length check, so callers must pass at least two. "8f" gives 8 *
  // 16 + 15 = 143, while "+f" gives just 15.
  if (s[0] == '+') {
    auto d = hex_digit(s[1]);
    return d;
  }
  auto hi = hex_digit(s[0]), lo = hex_digit(s[1]);
  if (!hi || !lo) return std::nullopt;
  return *hi * 16 + *lo;
}

}  // namespace

std::array<float, 4> color_param_or_default(const nlohmann::json* value, const std::array<float, 4>& def) {
  if (!value) return def;
  if (value->is_string()) {
    std::string_view s = value->get_ref<const std::string&>();
    while (!s.empty() && s.front() == '#') s.remove_prefix(1);
    // Six bytes cover the three colour pairs read below. A lone seventh byte is ignored, so
    // "#ff80007" reads as opaque ff8000.
    if (s.size() < 6) return def;
    std::array<float, 4> out{0, 0, 0, 1};
    for (size_t i = 0; i < 3; ++i) {
      auto v = hex_pair(s.substr(2 * i, 2));
      if (!v) return def;
      out[i] = static_cast<float>(*v) / 255.0f;
    }
    if (s.size() >= 8)
      if (auto a = hex_pair(s.substr(6, 2))) out[3] = static_cast<float>(*a) / 255.0f;
    return out;
  }
  if (value->is_array() && value->size() >= 3) {
    std::array<float, 4> out{0, 0, 0, 1};
    const size_t n = std::min<size_t>(value->size(), 4);
    // Array elements are neither divided by 255 nor clamped, so 255 stays 255.0. Items past the
    // fourth are ignored.
    for (size_t i = 0; i < n; ++i) out[i] = (*value)[i].is_number() ? (*value)[i].get<float>() : 0.0f;
    return out;
  }
  return def;
}

}  // namespace qv::edit
