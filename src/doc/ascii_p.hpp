// Private to doc: byte-wise comparison that folds only the ASCII letters A-Z and a-z, as channel names
// and pattern names are matched (other bytes, non-ASCII letters included, must be identical).
#pragma once

#include <string_view>

namespace qv::doc::detail {

inline bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  for (size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

}  // namespace qv::doc::detail
