/*
 * Turns raw file kinds and errors into display text, with one switch per enum and a return after
 * it for a value that matches no enumerator.
 */
#include "raw/error.hpp"

namespace qv::raw {

std::string_view kind_display_name(CameraRawKind kind) {
  switch (kind) {
    case CameraRawKind::Dng: return "DNG";
    case CameraRawKind::Cr2: return "CR2";
    case CameraRawKind::Cr3: return "CR3";
    case CameraRawKind::Nef: return "NEF";
    case CameraRawKind::Arw: return "ARW";
    case CameraRawKind::Pef: return "PEF";
    case CameraRawKind::Orf: return "ORF";
    case CameraRawKind::Rw2: return "RW2";
    case CameraRawKind::Raf: return "RAF";
    case CameraRawKind::TiffEpRaw: return "TIFF/EP raw";
  }
  return "camera raw";
}

std::string camera_raw_error_text(const CameraRawError& error) {
  switch (error.kind) {
    case CameraRawError::Kind::NotRaw: return "not a camera raw file";
    case CameraRawError::Kind::Unsupported: return "unsupported camera raw: " + error.text;
    case CameraRawError::Kind::Malformed: return "malformed camera raw: " + error.text;
    case CameraRawError::Kind::TooLarge: return "camera raw exceeds limits: " + error.text;
  }
  // Reached only by a kind outside the enumerators, such as a cast integer; the bare text is then
  // all there is to report.
  return error.text;
}

}  // namespace qv::raw
