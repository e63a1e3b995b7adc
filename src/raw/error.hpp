// The error every camera raw reader and the development return, and the kinds of file recognised.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv::raw {

enum class CameraRawKind : uint8_t { Dng = 0, Cr2, Cr3, Nef, Arw, Pef, Orf, Rw2, Raf, TiffEpRaw };

// "DNG", "CR2", ..., "TIFF/EP raw".
std::string_view kind_display_name(CameraRawKind kind);

struct CameraRawError {
  // Unsupported: recognised, valid, not decoded (the opener falls back to the embedded preview).
  // Malformed: the file contradicts itself or is cut short. TooLarge: only from check_raw_limits.
  enum class Kind : uint8_t { NotRaw = 0, Unsupported, Malformed, TooLarge };
  Kind kind = Kind::NotRaw;
  std::string text;

  static CameraRawError not_raw() { return {Kind::NotRaw, {}}; }
  static CameraRawError unsupported(std::string t) { return {Kind::Unsupported, std::move(t)}; }
  static CameraRawError malformed(std::string t) { return {Kind::Malformed, std::move(t)}; }
  static CameraRawError too_large(std::string t) { return {Kind::TooLarge, std::move(t)}; }
  bool operator==(const CameraRawError&) const = default;
};

// "not a camera raw file", "unsupported camera raw: ...", "malformed camera raw: ...",
// "camera raw exceeds limits: ...".
std::string camera_raw_error_text(const CameraRawError& error);

}  // namespace qv::raw
