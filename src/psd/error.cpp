// Texts of the PSD error values and the colour-mode code table.
#include "psd/error.hpp"

#include <fmt/format.h>

namespace qv::psd {

// The needed value counts the missing bytes, not the size of the read: reading 10 bytes at offset
// 100 with 4 left is eof(100, 6).
PsdError PsdError::eof(uint64_t offset, uint64_t needed) {
  PsdError e;
  e.kind = PsdErrorKind::UnexpectedEof;
  e.offset = offset;
  e.needed = needed;
  return e;
}

// Copies exactly four bytes, so the caller must have at least four readable at this pointer. The
// expected signature travels in message, which text() prints last.
PsdError PsdError::signature(const uint8_t* found, std::string expected) {
  PsdError e;
  e.kind = PsdErrorKind::InvalidSignature;
  for (int i = 0; i < 4; ++i) e.found[i] = found[i];
  e.message = std::move(expected);
  return e;
}

PsdError PsdError::unsupported_version(uint16_t version) {
  PsdError e;
  e.kind = PsdErrorKind::UnsupportedVersion;
  e.version = version;
  return e;
}

namespace {
// Offset, needed, found and version keep their zero defaults, so two of these errors compare equal
// as soon as kind and message agree.
PsdError with_message(PsdErrorKind kind, std::string message) {
  PsdError e;
  e.kind = kind;
  e.message = std::move(message);
  return e;
}
}  // namespace

PsdError PsdError::limit(std::string what) {
  return with_message(PsdErrorKind::LimitExceeded, std::move(what));
}
PsdError PsdError::invalid(std::string m) {
  return with_message(PsdErrorKind::InvalidData, std::move(m));
}
PsdError PsdError::decompression(std::string m) {
  return with_message(PsdErrorKind::DecompressionFailed, std::move(m));
}
PsdError PsdError::unsupported(std::string m) {
  return with_message(PsdErrorKind::Unsupported, std::move(m));
}

// Reads just the fields that the factory for this kind fills in; a new kind needs its own case
// here to get a prefix.
std::string PsdError::text() const {
  switch (kind) {
    case PsdErrorKind::UnexpectedEof:
      return fmt::format("unexpected end of data at offset {} (needed {} more bytes)", offset, needed);
    case PsdErrorKind::InvalidSignature:
      // The found bytes print as decimal numbers, so "8BPS" would appear as [56, 66, 80, 83].
      return fmt::format("invalid signature [{}, {}, {}, {}], expected {}", found[0], found[1], found[2],
                         found[3], message);
    case PsdErrorKind::UnsupportedVersion:
      return fmt::format("unsupported file version {}", version);
    case PsdErrorKind::LimitExceeded:
      return "limit exceeded: " + message;
    case PsdErrorKind::InvalidData:
      return "invalid data: " + message;
    case PsdErrorKind::DecompressionFailed:
      return "decompression failed: " + message;
    case PsdErrorKind::Unsupported:
      return "unsupported: " + message;
  }
  // Reached only when kind holds a value outside the enumeration.
  return message;
}

namespace {
struct ModeRow {
  PsdColorModeKind kind;
  uint16_t code;
  const char* name;
};
// Codes 5 and 6 have no row, so the table has to be searched by code and cannot be indexed with
// it.
constexpr ModeRow kModes[] = {
    {PsdColorModeKind::Bitmap, 0, "Bitmap"},   {PsdColorModeKind::Grayscale, 1, "Grayscale"},
    {PsdColorModeKind::Indexed, 2, "Indexed"}, {PsdColorModeKind::Rgb, 3, "Rgb"},
    {PsdColorModeKind::Cmyk, 4, "Cmyk"},       {PsdColorModeKind::Multichannel, 7, "Multichannel"},
    {PsdColorModeKind::Duotone, 8, "Duotone"}, {PsdColorModeKind::Lab, 9, "Lab"},
};
}  // namespace

PsdColorMode PsdColorMode::from_code(uint16_t code) {
  for (const auto& row : kModes)
    if (row.code == code) return {row.kind, code};
  // The code is kept beside Unknown, so code 5 still writes back as 5 and debug_text() gives
  // "Unknown(5)".
  return {PsdColorModeKind::Unknown, code};
}

std::string PsdColorMode::debug_text() const {
  for (const auto& row : kModes)
    if (row.kind == kind) return row.name;
  return fmt::format("Unknown({})", code);
}

}  // namespace qv::psd
