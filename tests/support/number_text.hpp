// Numbers in the texts tests compare, written by the project's own float writer (shortest round trip)
// with an integral value bare ("20", "-35.5"). Test texts never format doubles or floats through
// fmt::join or fmt::to_string: those are instantiated in the test's own code, and clang 14 in C++23
// mode builds fmt 9's writer there wrongly (13.0 comes out as "10"), so texts of different numbers
// would compare equal.
#pragma once

#include <string>
#include <string_view>

#include "base/text.hpp"

namespace qv::test {

template <typename F>
std::string number_text(F v) {
  std::string s = base::format_float(v);
  if (s.ends_with(".0")) s.resize(s.size() - 2);
  return s;
}

// The values of a range of doubles or floats, `separator` between them.
template <typename Range>
std::string number_list(const Range& values, std::string_view separator) {
  std::string s;
  bool first = true;
  for (const auto v : values) {
    if (!first) s += separator;
    s += number_text(v);
    first = false;
  }
  return s;
}

}  // namespace qv::test
