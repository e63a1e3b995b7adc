// The decoded-sensor record every raw decoder fills and development reads, its parts (levels, colour
// filter layout, gain maps, calibration sets), and the one size guard of raw decoding.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/expected.hpp"
#include "base/uninit_buffer.hpp"
#include "raw/error.hpp"
#include "raw/tiff.hpp"

namespace qv::raw {

struct RawLimits {
  uint64_t max_pixels = uint64_t{1} << 30;
  uint64_t max_bytes = uint64_t{8} << 30;
  uint32_t max_width = 262144;
  uint32_t max_height = 262144;
};

struct SensorRect {
  uint64_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const SensorRect&) const = default;
};

// A pattern of repeat_rows x repeat_cols cells anchored at the active area's top-left sample, plus
// per-column and per-row deltas counted from that corner.
struct BlackLevels {
  std::vector<float> levels;
  std::vector<float> delta_h;
  std::vector<float> delta_v;
  uint64_t repeat_rows = 1;
  uint64_t repeat_cols = 1;
};

using Mat3 = std::array<double, 9>;  // row-major, multiplies column vectors
inline constexpr Mat3 kIdentity3{1, 0, 0, 0, 1, 0, 0, 0, 1};

struct ColourCalibration {
  bool has_forward_matrix = false;
  Mat3 forward_matrix = kIdentity3;
  double temperature = 0;
  Mat3 colour_matrix = kIdentity3;  // XYZ to camera
  Mat3 camera_calibration = kIdentity3;
};

// Which colour filter covers each sensor position: 0 red, 1 green, 2 blue.
struct CfaPattern {
  std::vector<uint8_t> colours;  // cell (c, r) at c + cols * r
  uint64_t cols = 2;
  uint64_t rows = 2;
  uint64_t origin_x = 0;
  uint64_t origin_y = 0;
  bool operator==(const CfaPattern&) const = default;
};

struct GainMap {
  uint64_t top = 0, left = 0, bottom = 0, right = 0, plane = 0, planes = 0, row_pitch = 0, col_pitch = 0;
  uint64_t map_points_v = 0, map_points_h = 0;
  double map_spacing_v = 0, map_spacing_h = 0, map_origin_v = 0, map_origin_h = 0;
  uint64_t map_planes = 0;
  std::vector<float> gains;
};

// A sensor's samples: tens of megabytes that every decoder writes in full (or clears where it may
// not), so they are not zeroed on one thread first.
using RawSamples = base::UninitVector<uint16_t>;

struct RawSensorImage {
  std::optional<std::array<double, 3>> analog_balance;
  std::optional<std::array<double, 3>> as_shot_neutral;
  std::optional<std::array<double, 2>> as_shot_white_xy;
  std::vector<ColourCalibration> calibrations;
  std::optional<std::array<double, 3>> camera_multipliers;
  RawSamples samples;
  BlackLevels black;
  std::vector<GainMap> gain_maps;
  std::vector<std::string> notes;
  std::optional<std::string> make;
  std::optional<std::string> model;
  std::optional<CfaPattern> cfa;
  std::optional<std::vector<uint16_t>> linearization;
  uint64_t width = 0, height = 0;
  uint64_t samples_per_pixel = 1;
  SensorRect active_area;
  SensorRect crop;
  double baseline_exposure = 0;
  std::array<float, 3> white{0, 0, 0};
  uint16_t orientation = 1;
  CameraRawKind kind = CameraRawKind::Dng;
};

// A crop tag value as a sample count: nearest integer, halves away from zero; negative and
// non-finite values 0, values past the 64-bit range saturate.
uint64_t round_crop_value(double v);

// Zero sizes are Malformed, sizes over the limits TooLarge; callers test before they allocate.
base::expected<void, CameraRawError> check_raw_limits(const RawLimits& limits, uint64_t width, uint64_t height,
                                                      uint64_t bytes_per_sample);

// The colour rule: the cell under sensor position (x, y); green where the index leaves `colours`.
uint8_t cfa_colour(const CfaPattern& pattern, uint64_t x, uint64_t y);
// Colours of (x, y), (x + 1, y), (x, y + 1), (x + 1, y + 1).
std::array<uint8_t, 4> cfa_quad(const CfaPattern& pattern, uint64_t x, uint64_t y);
// A 2x2 layout with red and blue on one diagonal and the greens on the other, repeated.
bool is_bayer(const CfaPattern& pattern);
// From CFARepeatPatternDim/CFAPattern of the raw IFD, else the EXIF CFAPattern of the listed IFDs.
std::optional<CfaPattern> read_tiff_ep_cfa(const TiffReader& reader, const TiffIfd& raw_ifd,
                                           const std::vector<TiffIfd>& ifds);
// Four levels given red, green, green, blue, placed on the positions (0,0), (1,0), (0,1), (1,1).
std::optional<std::array<float, 4>> levels_by_cfa_position(const CfaPattern& pattern,
                                                           const std::vector<double>& levels);

struct OpcodeListResult {
  std::vector<GainMap> gain_maps;  // of OpcodeList2 only
  std::vector<std::string> notes;
};
// OpcodeList1, 2 and 3 of the raw IFD: the gain maps development applies and a note for the rest.
OpcodeListResult evaluate_opcode_lists(const TiffReader& reader, const TiffIfd& raw_ifd);

// The fields every decoder but the DNG one fills alike: orientation from IFD0, no DNG colour data.
void fill_common_non_dng(RawSensorImage& image, const TiffReader& reader, const TiffIfd* ifd0);

}  // namespace qv::raw
