// Text helpers for profile tags and LUT files: UTF-16BE decoding and encoding, and the removal of control
// characters from text that users are shown. Lossy UTF-8 and trimming are base's (base/text.hpp).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv::cms {

// Big-endian UTF-16 code units to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string decode_utf16_lossy(std::span<const uint16_t> units);
// UTF-8 (assumed valid; invalid bytes become U+FFFD) to UTF-16 code units.
std::vector<uint16_t> encode_utf16(std::string_view text);
// Replaces every control character (U+0000..U+001F, U+007F and, UTF-8 encoded, U+0080..U+009F) with
// `replacement`, so text taken from a file can neither hide in a message nor drive a terminal. Other
// bytes, invalid UTF-8 included, pass unchanged.
std::string replace_control_chars(std::string_view text, std::string_view replacement);
// The ASCII letters (lowered) and digits of `text`, everything else dropped: the key by which names
// that people type loosely ("Display P3", "display-p3") are matched.
std::string lower_alnum_key(std::string_view text);

}  // namespace qv::cms
