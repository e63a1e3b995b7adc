/*
 * Holds the checks and conversions that raw decoders share: size limits, colour patterns,
 * black-level ordering, DNG opcode lists and default metadata. Patterns use 0, 1 and 2 for red,
 * green and blue, and the Bayer test and the level ordering both look colours up through
 * cfa_colour. The pattern and level readers return nothing for input they cannot use, while the
 * limit check returns an error with its text. decode_rw2 runs that check before it sizes its
 * sample buffer.
 */
#include "raw/sensor.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace qv::raw {

// Success means the product of width and height fits in 64 bits, so a caller can multiply them
// without its own overflow test.
base::expected<void, CameraRawError> check_raw_limits(const RawLimits& limits, uint64_t width, uint64_t height,
                                                      uint64_t bytes_per_sample) {
  if (width == 0 || height == 0)
    return base::unexpected(CameraRawError::malformed(fmt::format("zero-sized image {}x{}", width, height)));
  if (width > limits.max_width || height > limits.max_height)
    return base::unexpected(CameraRawError::too_large(
        fmt::format("dimensions {}x{} exceed {}x{}", width, height, limits.max_width, limits.max_height)));
  const auto pixels = base::checked_mul(width, height);
  if (!pixels || *pixels > limits.max_pixels)
    return base::unexpected(CameraRawError::too_large(
        pixels ? fmt::format("{} pixels exceed {}", *pixels, limits.max_pixels)
               : fmt::format("{} pixels exceed {}", std::numeric_limits<uint64_t>::max(), limits.max_pixels)));
  // Overflow becomes the largest uint64_t, which lets the comparison below handle it as an
  // ordinary size.
  const uint64_t bytes = base::checked_mul(*pixels, bytes_per_sample).value_or(std::numeric_limits<uint64_t>::max());
  if (bytes > limits.max_bytes)
    return base::unexpected(CameraRawError::too_large(fmt::format("{} bytes exceed {}", bytes, limits.max_bytes)));
  return {};
}

uint64_t round_crop_value(double v) {
  if (!std::isfinite(v) || v < 0) return 0;
  const double r = std::round(v);
  // The literal is 2^64 as a double, and casting a value that large to uint64_t is undefined, so
  // it saturates.
  if (r >= 18446744073709551615.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(r);
}

// Green stands in when the pattern has no size or too few cells, so a lookup never reads outside
// colours.
uint8_t cfa_colour(const CfaPattern& p, uint64_t x, uint64_t y) {
  if (p.cols == 0 || p.rows == 0) return 1;
  // Adding p.cols before subtracting keeps the unsigned value from wrapping: with 2 columns,
  // origin 1 and x 0, (0 + 2 - 1) % 2 picks column 1.
  const uint64_t cx = (x % p.cols + p.cols - p.origin_x % p.cols) % p.cols;
  const uint64_t cy = (y % p.rows + p.rows - p.origin_y % p.rows) % p.rows;
  const uint64_t i = cx + p.cols * cy;
  return i < p.colours.size() ? p.colours[i] : 1;
}

std::array<uint8_t, 4> cfa_quad(const CfaPattern& p, uint64_t x, uint64_t y) {
  return {cfa_colour(p, x, y), cfa_colour(p, x + 1, y), cfa_colour(p, x, y + 1), cfa_colour(p, x + 1, y + 1)};
}

bool is_bayer(const CfaPattern& p) {
  if (p.rows < 1 || p.rows > 16 || p.cols < 1 || p.cols > 16) return false;
  // Starting at the origin makes the quad the pattern's own top-left cells. A 4x4 pattern passes
  // if it repeats that quad, which must then be RGGB, BGGR, GRBG or GBRG.
  const auto q = cfa_quad(p, p.origin_x, p.origin_y);
  for (uint64_t r = 0; r < p.rows; ++r)
    for (uint64_t c = 0; c < p.cols; ++c) {
      const uint64_t i = c + p.cols * r;
      const uint8_t cell = i < p.colours.size() ? p.colours[i] : 1;
      if (cell != q[2 * (r % 2) + (c % 2)]) return false;
    }
  constexpr std::array<std::array<uint8_t, 4>, 4> kBayer{{{0, 1, 1, 2}, {2, 1, 1, 0}, {1, 0, 2, 1}, {1, 2, 0, 1}}};
  return std::find(kBayer.begin(), kBayer.end(), q) != kBayer.end();
}

// The raw directory's own tag pair wins when its sizes agree; otherwise the first 41730 entry
// among ifds decides, and a damaged one ends the search with nothing.
std::optional<CfaPattern> read_tiff_ep_cfa(const TiffReader& reader, const TiffIfd& raw_ifd,
                                           const std::vector<TiffIfd>& ifds) {
  CfaPattern p;
  bool found = false;
  const std::vector<uint32_t> dim = tag_uints(reader, raw_ifd, 33421);
  const std::vector<uint32_t> cells = tag_uints(reader, raw_ifd, 33422);
  if (dim.size() == 2 && !cells.empty() && uint64_t{dim[0]} * dim[1] == cells.size()) {
    p.rows = dim[0];
    p.cols = dim[1];
    p.colours.clear();
    for (const uint32_t c : cells) p.colours.push_back(static_cast<uint8_t>(std::min<uint32_t>(c, 255)));
    if (std::any_of(cells.begin(), cells.end(), [](uint32_t c) { return c > 2; })) return std::nullopt;
    found = true;
  } else {
    for (const TiffIfd& ifd : ifds) {
      const auto e = find_entry(ifd, 41730);
      if (!e) continue;
      const auto len = base::checked_mul(e->count, tiff_type_size(e->type));
      const auto data = len ? reader.view.slice(e->value_position, *len) : std::nullopt;
      if (!data || data->size() < 4) return std::nullopt;
      // This form starts with two 16-bit counts, columns before rows, then one byte a cell, so a
      // 2x2 pattern takes 8 bytes. The size test above makes both reads valid.
      const ByteView d{*data, reader.little_endian()};
      p.cols = *d.u16(0);
      p.rows = *d.u16(2);
      if (data->size() < p.cols * p.rows + 4) return std::nullopt;
      p.colours.assign(data->begin() + 4, data->begin() + 4 + static_cast<ptrdiff_t>(p.cols * p.rows));
      found = true;
      break;
    }
  }
  if (!found || p.rows < 1 || p.rows > 16 || p.cols < 1 || p.cols > 16) return std::nullopt;
  if (std::any_of(p.colours.begin(), p.colours.end(), [](uint8_t c) { return c > 2; })) return std::nullopt;
  return p;
}

// The input order is red, first green, second green, blue; the result follows positions (0,0),
// (1,0), (0,1), (1,1). For GRBG, levels 10, 11, 12, 13 become 11, 10, 13, 12.
std::optional<std::array<float, 4>> levels_by_cfa_position(const CfaPattern& pattern,
                                                           const std::vector<double>& levels) {
  if (levels.size() != 4) return std::nullopt;
  for (const double l : levels)
    if (!std::isfinite(l) || l < 0) return std::nullopt;
  std::array<float, 4> out{};
  int greens = 0;
  const std::array<std::pair<uint64_t, uint64_t>, 4> at{{{0, 0}, {1, 0}, {0, 1}, {1, 1}}};
  for (size_t i = 0; i < 4; ++i) {
    const uint8_t c = cfa_colour(pattern, at[i].first, at[i].second);
    double v;
    if (c == 0) v = levels[0];
    else if (c == 2) v = levels[3];
    else v = greens++ == 1 ? levels[2] : levels[1];
    out[i] = static_cast<float>(v);
  }
  return out;
}

namespace {

std::string opcode_name(uint32_t id) {
  static constexpr const char* kNames[] = {"WarpRectilinear", "WarpFisheye", "FixVignetteRadial",
                                           "FixBadPixelsConstant", "FixBadPixelsList", "TrimBounds", "MapTable",
                                           "MapPolynomial", "GainMap", "DeltaPerRow", "DeltaPerColumn",
                                           "ScalePerRow", "ScalePerColumn", "WarpRectilinear2"};
  if (id >= 1 && id <= 14) return kNames[id - 1];
  return fmt::format("opcode {}", id);
}

// The caller must have checked that 8 bytes exist at off, as both reads are dereferenced untested.
double be_f64(std::span<const uint8_t> b, uint64_t off) {
  const uint64_t bits = uint64_t{*be_u32(b, off)} << 32 | *be_u32(b, off + 4);
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}

// The fixed part is 76 bytes, followed by one 4-byte gain a point, so a 3 x 4 map with one plane
// needs 76 + 48 = 124 bytes.
std::optional<GainMap> parse_gain_map(std::span<const uint8_t> p) {
  if (p.size() < 76) return std::nullopt;
  GainMap g;
  g.top = *be_u32(p, 0);
  g.left = *be_u32(p, 4);
  g.bottom = *be_u32(p, 8);
  g.right = *be_u32(p, 12);
  g.plane = *be_u32(p, 16);
  g.planes = *be_u32(p, 20);
  g.row_pitch = *be_u32(p, 24);
  g.col_pitch = *be_u32(p, 28);
  g.map_points_v = *be_u32(p, 32);
  g.map_points_h = *be_u32(p, 36);
  g.map_spacing_v = be_f64(p, 40);
  g.map_spacing_h = be_f64(p, 48);
  g.map_origin_v = be_f64(p, 56);
  g.map_origin_h = be_f64(p, 64);
  g.map_planes = *be_u32(p, 72);
  for (const double d : {g.map_spacing_v, g.map_spacing_h, g.map_origin_v, g.map_origin_h})
    if (!std::isfinite(d)) return std::nullopt;
  const auto points = base::checked_product(g.map_points_v, g.map_points_h, g.map_planes);
  // The cap of 1048576 points bounds the allocation and keeps *points * 4 from overflowing.
  if (!points || g.left >= g.right || g.top >= g.bottom || !(g.map_spacing_h > 0) || !(g.map_spacing_v > 0) ||
      g.col_pitch == 0 || g.row_pitch == 0 || *points < 1 || *points > 1048576)
    return std::nullopt;
  if (!base::range_within(76, *points * 4, p.size())) return std::nullopt;
  g.gains.resize(*points);
  for (uint64_t i = 0; i < *points; ++i) {
    const uint32_t bits = *be_u32(p, 76 + 4 * i);
    float f;
    std::memcpy(&f, &bits, 4);
    if (!std::isfinite(f)) return std::nullopt;
    g.gains[i] = f;
  }
  return g;
}

}  // namespace

// Gain maps parsed from list 2 go to the result; other opcodes become notes, as does a gain map
// that fails to parse. A missing or out-of-range list is skipped.
OpcodeListResult evaluate_opcode_lists(const TiffReader& reader, const TiffIfd& raw_ifd) {
  OpcodeListResult out;
  const std::array<uint16_t, 3> tags{51008, 51009, 51022};
  for (int k = 1; k <= 3; ++k) {
    const auto e = find_entry(raw_ifd, tags[static_cast<size_t>(k - 1)]);
    if (!e) continue;
    const auto len = base::checked_mul(e->count, tiff_type_size(e->type));
    const auto data = len ? reader.view.slice(e->value_position, *len) : std::nullopt;
    if (!data) continue;
    std::vector<GainMap> maps;
    std::vector<std::string> names;
    if (data->size() >= 4) {
      const uint32_t count = std::min<uint32_t>(*be_u32(*data, 0), 4096);
      uint64_t at = 4;
      for (uint32_t i = 0; i < count; ++i) {
        if (!base::range_within(at, 16, data->size())) break;
        const uint32_t id = *be_u32(*data, at);
        const uint32_t n = *be_u32(*data, at + 12);
        // A record running past the data ends this list but keeps what was read before it.
        if (!base::range_within(at + 16, n, data->size())) break;
        const auto params = data->subspan(static_cast<size_t>(at + 16), n);
        // Advancing before the id test keeps the continue below from reading the same record
        // again: 124 parameter bytes at 4 move on to 144.
        at += 16 + uint64_t{n};
        if (id == 9)
          if (auto g = parse_gain_map(params)) {
            maps.push_back(std::move(*g));
            continue;
          }
        std::string name = opcode_name(id);
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
      }
    }
    if (k == 2) out.gain_maps = std::move(maps);
    else if (!maps.empty()) out.notes.push_back(fmt::format("DNG OpcodeList{}: GainMap is not applied", k));
    if (!names.empty()) out.notes.push_back(fmt::format("DNG OpcodeList{}: {} not applied", k, fmt::join(names, ", ")));
  }
  return out;
}

void fill_common_non_dng(RawSensorImage& image, const TiffReader& reader, const TiffIfd* ifd0) {
  image.orientation = 1;
  if (ifd0)
    if (const auto o = tag_uint(reader, *ifd0, 274); o && *o >= 1 && *o <= 8) image.orientation = static_cast<uint16_t>(*o);
  image.analog_balance.reset();
  image.as_shot_neutral.reset();
  image.as_shot_white_xy.reset();
  image.linearization.reset();
  image.calibrations.clear();
  image.gain_maps.clear();
  image.baseline_exposure = 0;
  image.samples_per_pixel = 1;
}

}  // namespace qv::raw
