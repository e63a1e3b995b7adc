/*
 * Decodes hexadecimal text to bytes. The four-byte form runs the general decoder first and checks
 * the length after, so malformed text is reported as bad hex whatever its length.
 */
#include "format/hex.hpp"

#include "base/hex.hpp"

namespace qv::format {

base::expected<std::vector<uint8_t>, BundleError> hex_to_bytes(std::string_view text) {
  const auto bad = [&] { return base::unexpected(BundleError::corrupt("bad hex `" + std::string(text) + "`")); };
  // An even length keeps text[i + 1] in range below. Empty text passes and gives no bytes.
  if (text.size() % 2 != 0) return bad();
  std::vector<uint8_t> out;
  out.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    const int hi = base::hex_digit(text[i]), lo = base::hex_digit(text[i + 1]);
    if (hi < 0 || lo < 0) return bad();
    // For "4d" the digits are 4 and 13, so the byte is 4 << 4 | 13 = 77.
    out.push_back(static_cast<uint8_t>(hi << 4 | lo));
  }
  return out;
}

base::expected<std::array<uint8_t, 4>, BundleError> hex_to_key4(std::string_view text) {
  auto bytes = hex_to_bytes(text);
  if (!bytes) return base::unexpected(std::move(bytes.error()));
  if (bytes->size() != 4) return base::unexpected(BundleError::corrupt("bad 4-byte key `" + std::string(text) + "`"));
  return std::array<uint8_t, 4>{(*bytes)[0], (*bytes)[1], (*bytes)[2], (*bytes)[3]};
}

}  // namespace qv::format
