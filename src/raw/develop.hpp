// Development of decoded sensor data into an upright 16-bit ProPhoto RGB image: scaling, white balance,
// gain maps, demosaicing, camera colour, exposure, encoding and orientation.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/expected.hpp"
#include "base/uninit_buffer.hpp"
#include "raw/colour.hpp"
#include "raw/demosaic.hpp"
#include "raw/sensor.hpp"

namespace qv::raw {

struct WhiteBalanceChoice {
  enum class Mode : uint8_t { AsShot = 0, Auto = 1, Custom = 2 };
  Mode mode = Mode::AsShot;
  std::array<double, 3> multipliers{1, 1, 1};  // Custom: red, green, blue
};

struct RawDevelopOptions {
  WhiteBalanceChoice white_balance;
  double exposure_ev = 0;
  RawLimits limits;
  bool apply_orientation = true;
  DemosaicMethod demosaic = DemosaicMethod::Ahd;
  RawOutputSpace output = RawOutputSpace::ProPhoto;  // the space the 16-bit result is encoded in
};

struct DevelopedImage {
  // width x height x 3, red, green, blue; left unfilled when sized, as every sample is then written
  base::UninitVector<uint16_t> pixels;
  std::vector<std::string> notes;
  std::optional<std::string> make, model;
  std::optional<std::string> cfa_name;
  uint64_t sensor_width = 0, sensor_height = 0;
  std::array<double, 3> white_balance_multipliers{1, 1, 1};
  double baseline_exposure = 0;
  uint16_t orientation = 1;
  CameraRawKind kind = CameraRawKind::Dng;
  uint32_t width = 0, height = 0;
};

// Working memory of development per output pixel, a bound: full-colour data takes linear RGB 12 and the
// output 6; a mosaic the plane 4 and the output 6, its linear RGB only a band at a time per thread.
inline constexpr uint64_t kDevelopBytesPerPixel = 22;

base::expected<DevelopedImage, CameraRawError> develop_raw_image(const RawSensorImage& sensor,
                                                                const RawDevelopOptions& options);
// The same, letting the sensor's samples go once a mosaic's are scaled into the working plane, so they
// are not held through demosaicing beside the plane and the result.
base::expected<DevelopedImage, CameraRawError> develop_raw_image(RawSensorImage&& sensor,
                                                                 const RawDevelopOptions& options);
float scale_sample(const RawSensorImage& sensor, uint64_t x, uint64_t y, uint64_t k);
// Row y of a mosaic (a sensor with a CFA), `count` samples from x0: each is scale_sample's value
// times mul of its cfa_colour (at most 2), clamped to 0..1.
void scale_mosaic_row(const RawSensorImage& sensor, uint64_t y, uint64_t x0, uint64_t count,
                      const std::array<float, 3>& mul, float* row);
std::array<double, 3> estimate_grey_world(const RawSensorImage& sensor);
std::optional<std::vector<float>> gain_map_row(const RawSensorImage& sensor, uint64_t y, uint64_t x0, uint64_t count,
                                               uint64_t plane);
// The table of a space's encoding for encode_linear: entry k is 65535 encode((k / 4096)^2), two more
// at 65535 past the end.
std::vector<float> build_encode_table(RawOutputSpace space = RawOutputSpace::ProPhoto);
// Encodes one linear value with the table (ProPhoto's: gamma 1.8), 0..65535.
uint16_t encode_linear(const std::vector<float>& table, float v);
// Encodes `count` pixels of linear camera RGB: output channel c is encode_linear of
// m[3c] * r + m[3c + 1] * g + m[3c + 2] * b, bit for bit, 16 pixels a step where the processor allows.
void encode_linear_row(const float* rgb, uint64_t count, const std::array<float, 9>& m,
                       const std::vector<float>& table, uint16_t* out);
struct OrientedPixels {
  base::UninitVector<uint16_t> pixels;
  uint32_t width = 0, height = 0;
};
OrientedPixels orient_pixels(base::UninitVector<uint16_t> pixels, uint32_t width, uint32_t height,
                             uint16_t orientation);
std::string cfa_quad_name(const std::array<uint8_t, 4>& block);

}  // namespace qv::raw
