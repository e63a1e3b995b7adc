// The format catalogue as one table, and the two detectors.
#include "codecs/format/catalogue.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace qv::codecs {

namespace {
using C = ImageColorType;
using S = ImageSampleType;

// Holds what is known about each format in one table and answers questions from it: names,
// extensions, capabilities, and the layout to store for a given source. Lookups by format index
// the table directly with the enum value, while the extension detector walks it in order. Content
// detection does not use the table; it tests signatures from the most distinctive to the weakest
// and ends with TGA, which may have no signature at all. The table is built on first use and lives
// until the program ends, so returned views and references stay valid.
struct Row {
  std::string_view short_name;
  std::string_view display_name;
  std::vector<std::string_view> extensions;
  FormatCapabilities caps;
};

// Flags: readable, writable, alpha, icc, exif, xmp, dpi, text, animation, lossy.
const std::array<Row, kImageFormatCount>& catalogue() {
  // Rows must stand in the order of the ImageFormat values, since row() uses the value as an index
  // and the extension search casts the index back. The first sample and colour type of a row also
  // serve as defaults, so their order matters too.
  static const std::array<Row, kImageFormatCount> rows = {{
      {"Png", "PNG", {"png", "apng"},
       {{S::U8, S::U16}, {C::Gray, C::GrayA, C::Rgb, C::Rgba}, true, true, true, true, true, true, true, true,
        true, false}},
      {"Jpeg", "JPEG", {"jpg", "jpeg", "jpe", "jfif"},
       {{S::U8}, {C::Gray, C::Rgb, C::Cmyk}, true, true, false, true, true, true, true, false, false, true}},
      {"Tiff", "TIFF", {"tif", "tiff"},
       {{S::U8, S::U16, S::F32}, {C::Gray, C::GrayA, C::Rgb, C::Rgba, C::Cmyk, C::CmykA}, true, true, true,
        true, false, true, true, true, false, false}},
      {"WebP", "WebP", {"webp"},
       {{S::U8}, {C::Rgb, C::Rgba}, true, true, true, true, true, true, false, false, true, false}},
      {"Gif", "GIF", {"gif"},
       {{S::U8}, {C::Rgba}, true, true, true, false, false, false, false, false, true, true}},
      {"Bmp", "BMP", {"bmp", "dib"},
       {{S::U8}, {C::Rgb, C::Rgba}, true, true, true, false, false, false, false, false, false, false}},
      {"Tga", "TGA", {"tga", "icb", "vda", "vst"},
       {{S::U8}, {C::Gray, C::GrayA, C::Rgb, C::Rgba}, true, true, true, false, false, false, false, false,
        false, false}},
      {"Ico", "ICO", {"ico"},
       {{S::U8}, {C::Rgba}, true, true, true, false, false, false, false, false, false, false}},
      {"Pnm", "Netpbm", {"pnm", "pbm", "pgm", "ppm", "pam", "pfm"},
       {{S::U8, S::U16, S::F32}, {C::Gray, C::GrayA, C::Rgb, C::Rgba, C::Cmyk, C::CmykA}, true, true, true,
        false, false, false, false, false, false, false}},
      {"Qoi", "QOI", {"qoi"},
       {{S::U8}, {C::Rgb, C::Rgba}, true, true, true, false, false, false, false, false, false, false}},
      {"OpenExr", "OpenEXR", {"exr"},
       {{S::F16, S::F32}, {C::Gray, C::GrayA, C::Rgb, C::Rgba}, true, true, true, false, false, false, false,
        false, false, false}},
      {"Hdr", "Radiance HDR", {"hdr"},
       {{S::F32}, {C::Rgb}, true, true, false, false, false, false, false, false, false, true}},
      {"Avif", "AVIF", {"avif"},
       {{S::U8}, {C::Rgb, C::Rgba}, false, false, true, false, false, false, false, false, false, true}},
  }};
  return rows;
}

// There is no range check: f has to be one of the declared enum values.
const Row& row(ImageFormat f) { return catalogue()[static_cast<size_t>(f)]; }

// The size is compared first, so data too short for the signature gives false without being read.
bool starts_with(std::span<const uint8_t> d, std::string_view sig, size_t off = 0) {
  return d.size() >= off + sig.size() && std::memcmp(d.data() + off, sig.data(), sig.size()) == 0;
}

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Looks for an AVIF brand in the leading ftyp box; the caller guarantees 12 bytes. The scan ends
// at the box size, the data size or 64, whichever is least, rounded down to whole 4-byte brands. A
// box size of 28 checks offsets 8, 16, 20 and 24; a size below 12 checks only the major brand at
// 8.
bool avif_brand(std::span<const uint8_t> d) {
  const uint32_t box = (uint32_t{d[0]} << 24) | (uint32_t{d[1]} << 16) | (uint32_t{d[2]} << 8) | d[3];
  size_t end = box < 12 ? 12 : std::min<size_t>({d.size(), box, 64});
  end &= ~size_t{3};
  for (size_t off = 8; off + 4 <= end; off += 4) {
    if (off == 12) continue;  // minor version
    if (starts_with(d, "avif", off) || starts_with(d, "avis", off)) return true;
  }
  return false;
}

// Judges an 18-byte header by whether its fields agree with each other. Types 1 and 9 are
// colour-mapped, 2 and 10 true colour, 3 and 11 grey, the higher of each pair being run-length
// coded. Type 2 with no map, depth 24 and non-zero sides passes; type 1 without a map does not.
bool tga_header_ok(const uint8_t* h) {
  const uint8_t map_type = h[1], type = h[2], entry = h[7], depth = h[16], desc = h[17];
  const uint16_t map_len = le16(h + 5), w = le16(h + 12), ht = le16(h + 14);
  if (!(type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11)) return false;
  if (w == 0 || ht == 0) return false;
  // Rejects a descriptor with either of its top two bits set.
  if (desc >= 64) return false;
  const bool mapped = type == 1 || type == 9;
  if (map_type == 1) {
    if (!mapped || map_len == 0 || !(entry == 15 || entry == 16 || entry == 24 || entry == 32)) return false;
  } else if (map_type == 0) {
    if (map_len != 0 || entry != 0 || mapped) return false;
  } else {
    return false;
  }
  switch (type) {
    case 1:
    case 9: return depth == 8;
    case 3:
    case 11: return depth == 8 || depth == 16;
    default: return depth == 15 || depth == 16 || depth == 24 || depth == 32;
  }
}
}  // namespace

std::string_view short_name(ImageFormat f) { return row(f).short_name; }
std::string_view display_name(ImageFormat f) { return row(f).display_name; }
std::span<const std::string_view> format_extensions(ImageFormat f) { return row(f).extensions; }
const FormatCapabilities& format_capabilities(ImageFormat f) { return row(f).caps; }

std::optional<uint32_t> format_size_maximum(ImageFormat f) {
  switch (f) {
    // The largest sides the encoding libraries write: libjpeg-turbo stops at 65500 and libwebp at
    // 16383, below what either format's header could declare.
    case ImageFormat::Jpeg: return 65500;
    // GIF stores each side in 16 bits.
    case ImageFormat::Gif: return 65535;
    case ImageFormat::WebP: return 16383;
    // An ICO directory entry has one byte per side, with 0 standing for 256.
    case ImageFormat::Ico: return 256;
    default: return std::nullopt;
  }
}

std::optional<ImageFormat> detect_format_from_extension(std::string_view name) {
  // Keeps what follows the last separator, or the whole name if there is none: "a/b.PNG" gives
  // "PNG", "png" stays as it is, and "photo." leaves nothing and so finds no format.
  const size_t sep = name.find_last_of("./\\");
  std::string piece(sep == std::string_view::npos ? name : name.substr(sep + 1));
  if (piece.empty()) return std::nullopt;
  for (char& ch : piece)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  for (int i = 0; i < kImageFormatCount; ++i) {
    for (std::string_view ext : catalogue()[i].extensions)
      if (ext == piece) return static_cast<ImageFormat>(i);
  }
  return std::nullopt;
}

std::optional<ImageFormat> detect_format_from_bytes(std::span<const uint8_t> d) {
  static constexpr uint8_t kPng[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  if (d.size() >= 8 && std::memcmp(d.data(), kPng, 8) == 0) return ImageFormat::Png;
  // From here on three bytes are certain, which the JPEG and Netpbm tests rely on.
  if (d.size() < 3) return std::nullopt;
  if (d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return ImageFormat::Jpeg;
  if (d.size() >= 4) {
    // Little-endian and big-endian marks, each with version 42 for classic TIFF and 43 for
    // BigTIFF.
    static constexpr uint8_t kTiff[4][4] = {
        {0x49, 0x49, 0x2A, 0x00}, {0x4D, 0x4D, 0x00, 0x2A}, {0x49, 0x49, 0x2B, 0x00}, {0x4D, 0x4D, 0x00, 0x2B}};
    for (const auto& sig : kTiff)
      if (std::memcmp(d.data(), sig, 4) == 0) return ImageFormat::Tiff;
  }
  // RIFF is a container shared with other formats, so the form type at offset 8 has to match as
  // well.
  if (d.size() >= 12 && starts_with(d, "RIFF") && starts_with(d, "WEBP", 8)) return ImageFormat::WebP;
  if (starts_with(d, "GIF87a") || starts_with(d, "GIF89a")) return ImageFormat::Gif;
  if (starts_with(d, "qoif")) return ImageFormat::Qoi;
  if (d.size() >= 4 && d[0] == 0x76 && d[1] == 0x2F && d[2] == 0x31 && d[3] == 0x01) return ImageFormat::OpenExr;
  if (starts_with(d, "#?RADIANCE") || starts_with(d, "#?RGBE")) return ImageFormat::Hdr;
  if (d.size() >= 12 && starts_with(d, "ftyp", 4) && avif_brand(d)) return ImageFormat::Avif;
  // Two letters are weak evidence, so at least the 14 bytes of a BMP file header are required too.
  if (d.size() >= 14 && starts_with(d, "BM")) return ImageFormat::Bmp;
  // Bytes 4 and 5 hold the image count; a directory with no images is not taken for an icon.
  if (d.size() >= 6 && d[0] == 0 && d[1] == 0 && d[2] == 1 && d[3] == 0 && (d[4] != 0 || d[5] != 0))
    return ImageFormat::Ico;
  // The white space required after the digit or letter keeps ordinary data starting with "P" from
  // matching.
  if (d[0] == 'P') {
    const uint8_t sub = d[1], ws = d[2];
    const bool sub_ok = (sub >= '1' && sub <= '7') || sub == 'F' || sub == 'f';
    const bool ws_ok = ws == 0x09 || ws == 0x0A || ws == 0x0C || ws == 0x0D || ws == 0x20;
    if (sub_ok && ws_ok) return ImageFormat::Pnm;
  }
  if (d.size() >= 18) {
    // The optional TGA footer is 26 bytes long and its last 18 are this signature, including the
    // dot and the zero byte. It is tried before the header because it is the stronger sign.
    if (d.size() >= 26) {
      static constexpr char kFooter[18] = {'T', 'R', 'U', 'E', 'V', 'I', 'S', 'I', 'O',
                                           'N', '-', 'X', 'F', 'I', 'L', 'E', '.', '\0'};
      if (std::memcmp(d.data() + d.size() - 18, kFooter, 18) == 0) return ImageFormat::Tga;
    }
    if (tga_header_ok(d.data())) return ImageFormat::Tga;
  }
  return std::nullopt;
}

// Picks colour and sample type separately, keeping the source's own wherever the format lists it.
std::pair<ImageSampleType, ImageColorType> choose_target_layout(ImageSampleType sample, ImageColorType color,
                                                                 ImageFormat format) {
  // AVIF is not writable in the table, so the answer is the layout WebP would store.
  if (format == ImageFormat::Avif) format = ImageFormat::WebP;
  const FormatCapabilities& caps = format_capabilities(format);
  auto listed_c = [&](C c) { return std::find(caps.color_types.begin(), caps.color_types.end(), c) != caps.color_types.end(); };
  auto listed_s = [&](S s) { return std::find(caps.sample_types.begin(), caps.sample_types.end(), s) != caps.sample_types.end(); };

  // Float Netpbm output is limited to grey or RGB in F32, so alpha is dropped here and CMYK
  // becomes RGB.
  if (format == ImageFormat::Pnm && (sample == S::F16 || sample == S::F32))
    return {S::F32, (color == C::Gray || color == C::GrayA) ? C::Gray : C::Rgb};

  C cand = color;
  // Alpha is removed before the lookup so that GrayA for JPEG ends as Gray and is not widened to
  // RGB.
  if (format == ImageFormat::Jpeg || format == ImageFormat::Hdr) {
    if (cand == C::GrayA) cand = C::Gray;
    else if (cand == C::Rgba) cand = C::Rgb;
    else if (cand == C::CmykA) cand = C::Cmyk;
  }
  C out_c;
  if (listed_c(cand)) {
    out_c = cand;
  } else {
    // Moves to the RGB family first, then accepts it with alpha added or removed. Gray for GIF
    // becomes Rgb, which is not listed, and then Rgba, which is.
    C a = cand;
    switch (cand) {
      case C::Gray:
      case C::Cmyk: a = C::Rgb; break;
      case C::GrayA:
      case C::CmykA: a = C::Rgba; break;
      default: break;
    }
    if (listed_c(a)) out_c = a;
    else if (a == C::Rgb && listed_c(C::Rgba)) out_c = C::Rgba;
    else if (a == C::Rgba && listed_c(C::Rgb)) out_c = C::Rgb;
    else out_c = caps.color_types.front();
  }

  S out_s = caps.sample_types.front();
  if (listed_s(sample)) {
    out_s = sample;
  } else {
    // One row per source sample type, indexed by its enum value, with substitutes in order of
    // preference. U16 for OpenEXR takes F32 at once; F16 for PNG passes over F32 and takes U16.
    static constexpr S kFallback[4][3] = {
        {S::U16, S::F32, S::F16}, {S::F32, S::U8, S::F16}, {S::F32, S::U16, S::U8}, {S::F16, S::U16, S::U8}};
    for (S s : kFallback[static_cast<int>(sample)]) {
      if (listed_s(s)) {
        out_s = s;
        break;
      }
    }
  }
  return {out_s, out_c};
}

}  // namespace qv::codecs
