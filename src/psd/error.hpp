// The error value of every PSD and PSB reader and writer, the header colour mode, and the limits the
// readers and writers enforce. An error's text is the user's message.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "base/expected.hpp"

namespace qv::psd {

enum class PsdErrorKind : uint8_t {
  UnexpectedEof,
  InvalidSignature,
  UnsupportedVersion,
  LimitExceeded,
  InvalidData,
  DecompressionFailed,
  Unsupported,
};

struct PsdError {
  PsdErrorKind kind = PsdErrorKind::InvalidData;
  uint64_t offset = 0;             // UnexpectedEof: where the failed read started
  uint64_t needed = 0;             // UnexpectedEof: how many bytes were missing
  std::array<uint8_t, 4> found{};  // InvalidSignature
  uint16_t version = 0;            // UnsupportedVersion
  std::string message;             // the expected signature, the limit or the message

  static PsdError eof(uint64_t offset, uint64_t needed);
  static PsdError signature(const uint8_t* found, std::string expected);
  static PsdError unsupported_version(uint16_t version);
  static PsdError limit(std::string what);
  static PsdError invalid(std::string message);
  static PsdError decompression(std::string message);
  static PsdError unsupported(std::string message);

  std::string text() const;
  friend bool operator==(const PsdError&, const PsdError&) = default;
};

template <typename T>
using PsdResult = base::expected<T, PsdError>;
using PsdStatus = base::expected<void, PsdError>;

inline base::unexpected<PsdError> fail(PsdError e) {
  return base::unexpected<PsdError>(std::move(e));
}

// The colour mode of a file header; any code without a variant is kept so that it writes back.
enum class PsdColorModeKind : uint8_t {
  Bitmap,
  Grayscale,
  Indexed,
  Rgb,
  Cmyk,
  Multichannel,
  Duotone,
  Lab,
  Unknown
};

struct PsdColorMode {
  PsdColorModeKind kind = PsdColorModeKind::Rgb;
  uint16_t code = 3;  // the code on disk, for every variant

  static PsdColorMode from_code(uint16_t code);
  std::string debug_text() const;  // "Rgb", "Unknown(5)"
  friend bool operator==(const PsdColorMode&, const PsdColorMode&) = default;
};

inline constexpr uint32_t kMaxImageSide = 300000;
inline constexpr uint16_t kMaxHeaderChannels = 56;
inline constexpr uint16_t kMaxLayerChannelsRead = 64;
inline constexpr uint32_t kMaxLayerChannelsWrite = 65535;
inline constexpr uint32_t kMaxLayersWrite = 32767;
inline constexpr uint64_t kMaxLength32 = 0xFFFFFFFFull;
inline constexpr uint64_t MAX_DECODED_BYTES = 2147483648ull;

inline constexpr const char* kUsePsbText = "section too large for 32-bit length (use PSB)";

}  // namespace qv::psd
