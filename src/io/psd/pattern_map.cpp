/*
 * Converts patterns between interleaved little-endian surfaces and records of separate big-endian
 * planes, and reads and writes library files through the same two conversions. Writing brings the
 * surface to a mode the records can hold, rescales Lab, then splits it into planes. Reading runs
 * the other way: it unpacks 1-bit planes, expands a palette, checks the plane count and memory,
 * interleaves, then rescales Lab. The Lab step works on interleaved samples, so it sits before the
 * split in one direction and after the interleave in the other.
 */
#include "io/psd/pattern_map.hpp"

#include "base/numeric.hpp"
#include "color/display_convert.hpp"
#include "io/psd/planes.hpp"
#include "psd/pixels.hpp"

namespace qv::io {

namespace {

using raster::ColorMode;
using raster::SampleType;

// The default is RGB, which pattern_to_psd relies on: by the time it asks, any mode without a code
// here has been converted to RGB.
uint32_t psd_mode_code(ColorMode mode) {
  switch (mode) {
    case ColorMode::Grayscale:
      return 1;
    case ColorMode::Cmyk:
      return 4;
    case ColorMode::Lab:
      return 9;
    default:
      return 3;
  }
}

// A depth other than 16 or 32 is taken as 8 bits. 1-bit records reach this as 8, after their
// planes are unpacked.
SampleType sample_for_depth(uint32_t depth) {
  return depth == 16 ? SampleType::U16 : depth == 32 ? SampleType::F32 : SampleType::U8;
}

uint16_t depth_for_sample(SampleType s) { return s == SampleType::U16 ? 16 : s == SampleType::F32 ? 32 : 8; }

// Sizes are unsigned 32-bit but rectangles are signed, so a larger size is held at the int32
// maximum and does not wrap to a negative one.
geom::Rect pattern_rect(uint32_t width, uint32_t height) {
  return {0, 0, base::saturate_i32(width), base::saturate_i32(height)};
}

}  // namespace

psd::PsdPattern pattern_to_psd(const doc::Pattern& pattern) {
  // Declared at function level because `surface` may point at it until the samples have been read.
  raster::Surface converted;
  const raster::Surface* surface = &pattern.surface;
  const ColorMode mode = surface->format.mode;
  if (mode != ColorMode::Grayscale && mode != ColorMode::Rgb && mode != ColorMode::Cmyk && mode != ColorMode::Lab) {
    converted = color::convert_surface_format(*surface, {ColorMode::Rgb, surface->format.sample, surface->format.alpha});
    surface = &converted;
  }
  const raster::PixelFormat format = surface->format;
  psd::PsdPattern out;
  out.name = pattern.name;
  out.id = pattern.id;
  out.mode = psd_mode_code(format.mode);
  out.width = pattern.width;
  out.height = pattern.height;
  out.depth = depth_for_sample(format.sample);
  auto samples = raster::read_region_raw(*surface, pattern_rect(pattern.width, pattern.height));
  if (!samples) return out;  // too large to hold: a record without planes, which the writer refuses
  const size_t colours = raster::channel_count(format.mode);
  const size_t channels = colours + (format.alpha ? 1 : 0);
  // Must run before split_planes, since the rescaling expects little-endian interleaved samples
  // and the planes are big-endian.
  if (format.mode == ColorMode::Lab && format.sample == SampleType::U16)
    rescale_lab_ab16(*samples, channels, LabDirection::DocumentToFile);
  std::vector<uint8_t> invert(channels, 0);
  // Only the inks are flagged. CMYK with alpha has 4 colours and 5 channels, giving flags 1, 1, 1,
  // 1, 0, so alpha is stored as it is.
  if (format.mode == ColorMode::Cmyk) std::fill_n(invert.begin(), colours, 1);
  std::vector<Plane> planes = split_planes(*samples, channels, format.sample, invert);
  // Alpha is the last channel of a pixel, hence the last plane; taking it out leaves just the
  // colours in `planes`.
  if (format.alpha) {
    out.alpha = std::move(planes.back());
    planes.pop_back();
  }
  out.planes = std::move(planes);
  return out;
}

std::optional<doc::Pattern> pattern_from_psd(const psd::PsdPattern& record) {
  if (record.width == 0 || record.height == 0) return std::nullopt;
  // Widened before multiplying: 70000 x 70000 is 4.9 billion, which does not fit in 32 bits.
  const uint64_t pixels = uint64_t(record.width) * record.height;
  std::vector<std::vector<uint8_t>> unpacked;  // 1-bit planes as one byte per pixel
  std::optional<std::vector<uint8_t>> unpacked_alpha;
  uint32_t depth = record.depth;
  if (depth == 1) {
    // Each unpacked plane takes a byte a pixel: refuse before allocating what the record cannot fill.
    if (!base::buffer_bytes(pixels, record.planes.size() + 1)) return std::nullopt;
    for (const auto& p : record.planes)
      unpacked.push_back(*psd::plane_to_u8(p, 1, record.width, record.height));
    if (record.alpha) unpacked_alpha = *psd::plane_to_u8(*record.alpha, 1, record.width, record.height);
    depth = 8;
  }
  // `depth` differs from the record's only when 1-bit planes were unpacked above, so the
  // comparison selects the unpacked copies then and the record's own planes otherwise, without
  // copying them.
  const auto& planes = depth == record.depth ? record.planes : unpacked;
  const auto& alpha = depth == record.depth ? record.alpha : unpacked_alpha;
  const SampleType sample = sample_for_depth(depth);

  ColorMode mode = ColorMode::Grayscale;
  size_t required = 1;
  std::vector<std::vector<uint8_t>> from_palette;
  switch (record.mode) {
    case 2: {
      if (!record.palette || planes.empty()) return std::nullopt;
      if (!base::buffer_bytes(pixels, 3)) return std::nullopt;
      const auto& palette = *record.palette;
      from_palette.assign(3, std::vector<uint8_t>(size_t(pixels), 0));
      const auto& index = planes[0];
      // Palette entries are consecutive triples: index 5 reads bytes 15, 16 and 17. An index
      // beyond the palette gives 0, and pixels beyond a short index plane keep the 0 they were
      // filled with.
      for (size_t j = 0; j < index.size() && j < pixels; ++j)
        for (size_t k = 0; k < 3; ++k) {
          const size_t at = 3 * size_t(index[j]) + k;
          from_palette[k][j] = at < palette.size() ? palette[at] : 0;
        }
      mode = ColorMode::Rgb;
      required = 3;
      break;
    }
    case 3:
      mode = ColorMode::Rgb, required = 3;
      break;
    case 4:
      mode = ColorMode::Cmyk, required = 4;
      break;
    case 9:
      mode = ColorMode::Lab, required = 3;
      break;
    default:  // grey, duotone, bitmap, multichannel and unknown modes: the first plane as grey
      break;
  }
  const auto& colour_planes = from_palette.empty() ? planes : from_palette;
  // Planes beyond the required number are ignored; too few reject the record, because a missing
  // colour has no sensible substitute.
  if (colour_planes.size() < required) return std::nullopt;
  const size_t channels = required + (alpha ? 1 : 0);
  // interleave_planes leaves the memory check to its caller. A 100 x 100 RGB record with alpha at
  // 16 bits needs 10000 x 4 x 2 = 80000 bytes.
  if (!base::buffer_bytes(pixels, channels * raster::bytes_per_sample(sample))) return std::nullopt;

  // These are spans into the record, the unpacked planes or the expanded palette, so those must
  // stay alive and unresized until the interleaving is done.
  std::vector<std::optional<std::span<const uint8_t>>> views;
  std::vector<std::vector<uint8_t>> defaults;
  // A short colour plane is completed with zeros and a short alpha plane with opaque samples. The
  // view and default lists must grow together, as they are matched by index.
  for (size_t i = 0; i < required; ++i) {
    views.emplace_back(colour_planes[i]);
    defaults.push_back(zero_sample(sample));
  }
  if (alpha) {
    views.emplace_back(*alpha);
    defaults.push_back(opaque_sample(sample));
  }
  std::vector<uint8_t> invert(channels, 0);
  // Matches the inversion applied on writing. Defaults are not inverted, so CMYK pixels filled in
  // for a short plane stay at 0 in the document.
  if (mode == ColorMode::Cmyk) std::fill_n(invert.begin(), 4, 1);
  std::vector<uint8_t> samples = interleave_planes(views, defaults, pixels, sample, invert);
  if (mode == ColorMode::Lab && sample == SampleType::U16)
    rescale_lab_ab16(samples, channels, LabDirection::FileToDocument);

  auto surface = raster::surface_from_raw({mode, sample, alpha.has_value()},
                                          pattern_rect(record.width, record.height), samples);
  if (!surface) return std::nullopt;
  return doc::Pattern{record.id, record.name, record.width, record.height, std::move(*surface)};
}

base::expected<std::vector<doc::Pattern>, std::string> import_pat_file(std::span<const uint8_t> bytes) {
  auto records = psd::read_pat_file(bytes);
  if (!records) return base::unexpected("not a readable .pat file: " + records.error().text());
  std::vector<doc::Pattern> out;
  for (const psd::PsdPattern& r : *records)
    if (auto p = pattern_from_psd(r)) out.push_back(std::move(*p));
  return out;
}

base::expected<std::vector<uint8_t>, std::string> export_pat_file(std::span<const doc::Pattern> patterns) {
  psd::PsdWriter w;
  w.write_ostype(psd::os_type("8BPT"));
  w.write_u16(1);
  // The count is written ahead of the records, so a record that fails has to end the export:
  // skipping it would leave the count too high.
  w.write_u32(uint32_t(patterns.size()));
  for (const doc::Pattern& p : patterns)
    if (auto written = psd::write_pattern(pattern_to_psd(p), w); !written) return base::unexpected(written.error().text());
  return std::move(w.bytes());
}

}  // namespace qv::io
