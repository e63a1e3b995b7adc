// The few camera facts the photo tools read from an EXIF block (the TIFF-structured payload codecs keep
// with an image, with or without its "Exif" header). Reading never fails: what cannot be read is absent.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace qv::algo {

struct ExifInfo {
  std::optional<double> exposure_time;  // seconds
  std::optional<double> f_number;
  std::optional<double> iso;
  std::optional<double> focal_length;       // mm
  std::optional<double> focal_length_35mm;  // mm, only when above 0
  std::optional<std::string> make, model, lens_model;
  friend bool operator==(const ExifInfo&, const ExifInfo&) = default;
};

// The TIFF data of a block and its byte order; entries are read relative to it.
struct ExifData {
  std::span<const uint8_t> bytes;
  bool big_endian = false;
};

// The entry at `entry` (12 bytes: tag, type, count, value field): SHORT, LONG, RATIONAL or SRATIONAL
// as a number; nothing for another type, a zero denominator or a value outside the data.
std::optional<double> read_exif_number(const ExifData& data, uint64_t entry);
// An ASCII entry as UTF-8 (invalid sequences replaced), trailing NULs removed, white space trimmed;
// nothing when empty or outside the data.
std::optional<std::string> read_exif_text(const ExifData& data, uint64_t entry);

// IFD0 and the Exif directories it points to (at most 9 directories, each once; the Exif directory's
// values win).
ExifInfo parse_exif_info(std::span<const uint8_t> bytes);

}  // namespace qv::algo
