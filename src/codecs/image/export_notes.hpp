// Warnings planned before a flat export: what the chosen format will lose, and the two conditions
// that make the export impossible. The planner applies the same catalogue, target layout and size
// maxima as encode_image, so what it predicts is what the writer does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "codecs/image/codec.hpp"

namespace qv::codecs {

enum class ExportNoteKind : uint8_t {
  Unavailable = 0,
  DepthReduced,
  HdrClipped,
  AlphaDiscarded,
  AlphaBinary,
  CmykConverted,
  ToGrayscale,
  Quantized,
  Lossy,
  IccDropped,
  ExifDropped,
  XmpDropped,
  DpiDropped,
  TextDropped,
  TooLarge,
  HdrValuesClamped,
};

struct ExportNote {
  ExportNoteKind kind = ExportNoteKind::Lossy;
  ImageFormat format = ImageFormat::Png;              // Unavailable
  ImageSampleType from = ImageSampleType::U8;         // DepthReduced
  ImageSampleType to = ImageSampleType::U8;           // DepthReduced
  ImageColorType target = ImageColorType::Rgb;        // CmykConverted
  uint32_t width = 0, height = 0;                     // TooLarge
  bool operator==(const ExportNote&) const = default;

  bool blocking() const { return kind == ExportNoteKind::Unavailable || kind == ExportNoteKind::TooLarge; }
};

std::string_view depth_name(ImageSampleType s);
std::string fmt_export_note(const ExportNote& note);
std::vector<ExportNote> plan_export_notes(const DecodedImage& image, ImageFormat format,
                                          const EncodeOptions& options);

}  // namespace qv::codecs
