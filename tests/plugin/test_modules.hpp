// The assembled test plug-ins (tests/plugin/wat) and small helpers around them.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace qv::plugin::test {

std::string module_path(std::string_view stem);

inline std::vector<uint8_t> module_bytes(std::string_view stem) {
  std::ifstream in(module_path(stem), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace qv::plugin::test
