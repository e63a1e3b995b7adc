// Short raw byte values of the manifest (a surface's default pixel, four-byte block keys) as text:
// two lowercase hexadecimal digits per byte, high four bits first, nothing else.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "base/hash.hpp"
#include "format/bundle_error.hpp"

namespace qv::format {

inline std::string bytes_to_hex(std::span<const uint8_t> bytes) { return base::to_hex(bytes); }

// Either case is read. An odd length or any character that is no hexadecimal digit fails with Corrupt
// "bad hex `{text}`", quoting the whole text.
base::expected<std::vector<uint8_t>, BundleError> hex_to_bytes(std::string_view text);

// Exactly four bytes in their stored order ("3842494d" gives "8BIM"); well-formed text of another
// length fails with Corrupt "bad 4-byte key `{text}`".
base::expected<std::array<uint8_t, 4>, BundleError> hex_to_key4(std::string_view text);

}  // namespace qv::format
