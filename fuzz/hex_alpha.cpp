// Hex colours of any text: six or eight hex digits after any number of "#", channels in [0, 1] that
// print back to the same digits (alpha 1 for six), and nothing else is read as a colour.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "engine/params.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto rgba = qv::engine::parse_hex_rgba(text);
  std::string_view digits = text;
  while (!digits.empty() && digits.front() == '#') digits.remove_prefix(1);
  const bool hex = (digits.size() == 6 || digits.size() == 8) &&
                   digits.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
  if (rgba.has_value() != hex) std::abort();
  if (!rgba) return 0;
  std::string back;
  for (size_t i = 0; i < (digits.size() == 8 ? 4u : 3u); ++i) {
    const float c = (*rgba)[i];
    if (!(c >= 0.0f && c <= 1.0f)) std::abort();
    back += fmt::format("{:02x}", static_cast<unsigned>(std::lround(c * 255.0f)));
  }
  if (digits.size() == 6 && (*rgba)[3] != 1.0f) std::abort();
  std::string lower(digits);
  for (char& ch : lower) ch = static_cast<char>(ch >= 'A' && ch <= 'F' ? ch + 32 : ch);
  if (back != lower) std::abort();
  return 0;
}
