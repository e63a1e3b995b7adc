// White balance and camera colour calibration after the DNG colour model: neutrals, interpolated
// calibration sets, the camera-to-XYZ(D50) matrix, and the fixed sRGB and ProPhoto matrices. All f64.
#pragma once

#include <array>
#include <optional>
#include <utility>

#include "raw/sensor.hpp"

namespace qv::raw {

using Vec3 = std::array<double, 3>;

struct InterpolatedCalibration {
  bool has_forward_matrix = false;
  Mat3 forward_matrix = kIdentity3;
  Mat3 xyz_to_camera = kIdentity3;
  Mat3 reference_to_camera = kIdentity3;
};

struct Primaries {
  std::array<std::pair<double, double>, 3> xy;
};

std::optional<Vec3> normalize_neutral(const Vec3& v);
std::optional<Vec3> neutral_from_white_xy(const RawSensorImage& sensor, double x, double y);
std::pair<double, double> neutral_to_white_xy(const RawSensorImage& sensor, const Vec3& neutral);
double mccamy_cct(double x, double y);
std::optional<InterpolatedCalibration> interpolate_calibration(const RawSensorImage& sensor, double temperature);
std::optional<Mat3> camera_to_xyz(const RawSensorImage& sensor, const Vec3& neutral);
Mat3 primaries_to_xyz(const Primaries& primaries, double white_x, double white_y);
Mat3 srgb_to_xyz_d50();
Mat3 xyz_d50_to_prophoto();

// The RGB spaces a development encodes into: ProPhoto (ROMM primaries, D50, gamma 1.8), sRGB, opRGB
// (the 1998 primaries, gamma 563/256) and Display P3 (the sRGB curve), each as its built-in profile
// defines it.
enum class RawOutputSpace : uint8_t { ProPhoto = 0, Srgb = 1, OpRgb = 2, DisplayP3 = 3 };
// XYZ (D50) to the space's linear RGB; the D65 spaces through Bradford adaptation, as ICC profiles
// adapt their primaries to D50.
Mat3 xyz_d50_to_output(RawOutputSpace space);
// The space's encoding of a linear value in 0..1.
double encode_output(RawOutputSpace space, double linear);
Mat3 bradford_adaptation(const Vec3& source_white, const Vec3& destination_white);
std::optional<Mat3> mat3_invert(const Mat3& m);
Mat3 mat3_mul(const Mat3& a, const Mat3& b);
Vec3 mat3_apply(const Mat3& m, const Vec3& v);

}  // namespace qv::raw
