// The fonts compiled into the program (generated at build time from Debian's font packages): Inter
// Regular, Medium and SemiBold, and JetBrains Mono Regular, in this order.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace qv::text {

struct EmbeddedFont {
  std::string_view file_name;
  std::span<const uint8_t> bytes;
};

std::span<const EmbeddedFont> embedded_fonts();

}  // namespace qv::text
