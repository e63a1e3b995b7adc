/*
 * Builds the number digit by digit, returning nothing at the first unusable character.
 */
#include "base/decimal.hpp"

namespace qv::base {

std::optional<uint64_t> parse_plus_decimal_u64(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<uint64_t>(c - '0');
    // Tested before multiplying because unsigned overflow wraps silently: after
    // 1844674407370955161, digit 5 fits but 6 is refused.
    if (n > (UINT64_MAX - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

}  // namespace qv::base
