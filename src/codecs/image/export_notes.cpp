// The export-warning planner. Pixel scans stop at the first sample that decides a note.
#include "codecs/image/export_notes.hpp"

#include <cmath>

#include "codecs/format/catalogue.hpp"
#include "codecs/image/convert.hpp"
#include "codecs/image/generic_writers.hpp"

namespace qv::codecs {

namespace {
using C = ImageColorType;
using S = ImageSampleType;

// Groups the colour types into 0 for gray, 1 for RGB and 2 for CMYK, leaving alpha aside. Two
// types with the same number differ at most in their alpha channel.
int model(C c) { return c == C::Gray || c == C::GrayA ? 0 : (c == C::Rgb || c == C::Rgba ? 1 : 2); }

ExportNote note(ExportNoteKind k) { return ExportNote{.kind = k}; }

// True at the first alpha sample below 1 (NaN does not count as below).
bool any_alpha_below_one(const DecodedImage& img) {
  // Alpha is the last channel, so pixel 2 of an Rgba image has its alpha at index 2 * 4 + 3 = 11.
  // The caller must make sure the image has alpha, or the last colour channel would be tested
  // instead. A fully opaque image is scanned to its end.
  const uint64_t ch = img.channels();
  const uint64_t n = uint64_t{img.width} * img.height;
  for (uint64_t i = 0; i < n; ++i)
    if (sample_at(img, i * ch + ch - 1) < 1.0f) return true;
  return false;
}
}  // namespace

std::string_view depth_name(ImageSampleType s) {
  switch (s) {
    case S::U8: return "8-bit";
    case S::U16: return "16-bit";
    case S::F16: return "16-bit float";
    case S::F32: return "32-bit float";
  }
  return {};
}

std::string fmt_export_note(const ExportNote& n) {
  switch (n.kind) {
    case ExportNoteKind::Unavailable: return std::string(display_name(n.format)) + " cannot be written in this build";
    case ExportNoteKind::DepthReduced:
      return std::string(depth_name(n.from)) + " will be reduced to " + std::string(depth_name(n.to));
    case ExportNoteKind::HdrClipped: return "HDR values outside 0..1 will be clipped";
    case ExportNoteKind::AlphaDiscarded: return "alpha will be discarded";
    case ExportNoteKind::AlphaBinary: return "alpha will be reduced to on/off transparency";
    case ExportNoteKind::CmykConverted:
      return "CMYK will be converted to " + std::string(color_type_name(n.target)) + " (not colour-managed)";
    case ExportNoteKind::ToGrayscale: return "colour will be converted to grayscale";
    case ExportNoteKind::Quantized: return "colours will be quantized to a 256-colour palette";
    case ExportNoteKind::Lossy: return "lossy compression";
    case ExportNoteKind::IccDropped: return "ICC profile not supported; it will be dropped";
    case ExportNoteKind::ExifDropped: return "EXIF not supported; it will be dropped";
    case ExportNoteKind::XmpDropped: return "XMP not supported; it will be dropped";
    case ExportNoteKind::DpiDropped: return "resolution (DPI) not supported; it will be dropped";
    case ExportNoteKind::TextDropped: return "text metadata not supported; it will be dropped";
    case ExportNoteKind::TooLarge:
      return "image exceeds the format maximum of " + std::to_string(n.width) + "x" + std::to_string(n.height);
    case ExportNoteKind::HdrValuesClamped:
      return "negative and NaN values will be written as 0, infinite ones as the largest HDR value";
  }
  return {};
}

// Builds the list in a fixed order without changing the image. The layout tests come first, then
// the compression note, then the profile and metadata. Tests on layout stand before the pixel
// scans, so that a scan runs just when its result matters.
std::vector<ExportNote> plan_export_notes(const DecodedImage& image, ImageFormat format,
                                          const EncodeOptions& options) {
  std::vector<ExportNote> notes;
  // Unavailable stands alone, since no layout or loss can be told for a file that will not be
  // written.
  if (format == ImageFormat::Avif) {
    ExportNote n = note(ExportNoteKind::Unavailable);
    n.format = format;
    notes.push_back(n);
    return notes;
  }
  const FormatCapabilities& caps = format_capabilities(format);
  // The same comparison makes encode_image refuse the image. Planning still goes on, so the other
  // notes are listed beside this one.
  if (auto max = format_size_maximum(format); max && (image.width > *max || image.height > *max)) {
    ExportNote n = note(ExportNoteKind::TooLarge);
    n.width = n.height = *max;
    notes.push_back(n);
  }
  const auto [ts, tc] = choose_target_layout(image.sample_type, image.color_type, format);
  const S s = image.sample_type;
  const C c = image.color_type;

  // U8 has no depth to lose, and F32 holds every U16 and F16 value exactly, so those changes raise
  // no note. U16 to F16 does raise one although both take 16 bits: a half float has 11 significant
  // bits and cannot tell 65535 from 65534.
  if (ts != s && s != S::U8 && !((s == S::U16 || s == S::F16) && ts == S::F32)) {
    ExportNote n = note(ExportNoteKind::DepthReduced);
    n.from = s;
    n.to = ts;
    notes.push_back(n);
  }
  if ((s == S::F16 || s == S::F32) && (ts == S::U8 || ts == S::U16)) {
    // The count covers all channels, so an alpha value outside 0..1 raises the note too.
    const uint64_t count = uint64_t{image.width} * image.height * image.channels();
    for (uint64_t i = 0; i < count; ++i) {
      const float v = sample_at(image, i);
      // Written as a negated range test so that NaN is caught as well: comparisons with NaN are
      // false, and the form v < 0 || v > 1 would let it through.
      if (!(v >= 0.0f && v <= 1.0f)) {
        notes.push_back(note(ExportNoteKind::HdrClipped));
        break;
      }
    }
  }
  // An alpha channel that is opaque throughout can go without a note, as nothing visible is lost.
  // The scan is the last operand, so it is skipped when the layouts already decide.
  if (has_alpha(c) && !has_alpha(tc) && any_alpha_below_one(image))
    notes.push_back(note(ExportNoteKind::AlphaDiscarded));
  // Needs alpha in the target, so it cannot appear together with AlphaDiscarded.
  if (format == ImageFormat::Gif && has_alpha(tc) && has_alpha(c) && any_alpha_below_one(image))
    notes.push_back(note(ExportNoteKind::AlphaBinary));

  // CMYK going to gray gets both notes, CMYK going to RGB the first one alone. The else branch
  // covers RGB to gray.
  if (model(c) == 2 && model(tc) != 2) {
    ExportNote n = note(ExportNoteKind::CmykConverted);
    n.target = tc;
    notes.push_back(n);
    if (model(tc) == 0) notes.push_back(note(ExportNoteKind::ToGrayscale));
  } else if (model(c) == 1 && model(tc) == 0) {
    notes.push_back(note(ExportNoteKind::ToGrayscale));
  }

  if (format == ImageFormat::Hdr && (s == S::F16 || s == S::F32)) {
    // The alpha channel is left out of this test. For Rgba, ch is 4 and colour is 3, so indices 0,
    // 1 and 2 of a pixel are checked and index 3 is passed over.
    const uint32_t ch = image.channels(), colour = has_alpha(c) ? ch - 1 : ch;
    const uint64_t count = uint64_t{image.width} * image.height * ch;
    for (uint64_t i = 0; i < count; ++i) {
      const float v = sample_at(image, i);
      // The negated comparison catches negative values and NaN together. The second one catches
      // infinity and also finite values above kMaxRgbe.
      if (i % ch < colour && (!(v >= 0.0f) || v > kMaxRgbe)) {
        notes.push_back(note(ExportNoteKind::HdrValuesClamped));
        break;
      }
    }
  }
  // GIF gets the palette note in place of the general lossy one, whatever its capabilities say.
  if (format == ImageFormat::Gif) notes.push_back(note(ExportNoteKind::Quantized));
  else if (caps.lossy) notes.push_back(note(ExportNoteKind::Lossy));

  // An ICC profile describes one colour model, so it is also lost when the model changes, even if
  // the format can store profiles. Rgb to Rgba keeps it; Cmyk to Rgb does not. With embed_icc off
  // there is no note.
  if (image.icc_profile && options.embed_icc && (!caps.icc || model(c) != model(tc)))
    notes.push_back(note(ExportNoteKind::IccDropped));

  // These notes concern metadata the caller asked to keep, so none is raised when keep_metadata is
  // off. The ICC profile follows its own option above.
  if (options.keep_metadata) {
    const ImageMetadata& m = image.metadata;
    if (m.exif && !caps.exif) notes.push_back(note(ExportNoteKind::ExifDropped));
    if (m.xmp && !caps.xmp) notes.push_back(note(ExportNoteKind::XmpDropped));
    if (m.resolution && !caps.dpi) notes.push_back(note(ExportNoteKind::DpiDropped));
    if (!m.text.empty() && !caps.text) notes.push_back(note(ExportNoteKind::TextDropped));
  }
  return notes;
}

}  // namespace qv::codecs
