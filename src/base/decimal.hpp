// Plain decimal numbers in environment variables and similar settings.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qv::base {

// An optional leading "+", then one or more ASCII digits and nothing else, without overflow.
std::optional<uint64_t> parse_plus_decimal_u64(std::string_view s);

}  // namespace qv::base
