// Demosaicing of a 2x2 Bayer plane into linear RGB: bilinear, gradient-corrected linear (MHC) and
// adaptive homogeneity-directed (AHD) interpolation.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "base/uninit_buffer.hpp"
#include "raw/sensor.hpp"

namespace qv::raw {

enum class DemosaicMethod : uint8_t { Bilinear = 0, Mhc = 1, Ahd = 2 };

// "bilinear", "mhc", "ahd".
std::string_view demosaic_method_name(DemosaicMethod method);

// The crop's samples with a mirrored border of 6 on every side: crop (x, y) at (x + 6, y + 6).
struct CfaPlane {
  uint64_t width = 0, height = 0, stride = 0;
  base::UninitVector<float> samples;
  float* row(uint64_t plane_y) { return samples.data() + plane_y * stride; }
  const float* row(uint64_t plane_y) const { return samples.data() + plane_y * stride; }
};

inline constexpr uint64_t kCfaBorder = 6;

CfaPlane new_cfa_plane(uint64_t width, uint64_t height);
void mirror_cfa_border(CfaPlane& plane);
// Linear RGB, width x height x 3, each value in 0..1. `block` is the 2x2 colour block at the crop origin.
base::UninitVector<float> demosaic(const CfaPlane& plane, DemosaicMethod method, const std::array<uint8_t, 4>& block,
                            const Mat3& camera_to_xyz);
// The same rows handed over band by band as each is made, on the pool's threads: rows [y0, y0 + n),
// width x 3 floats a row, valid during the call. The values are demosaic's, bit for bit; development
// encodes each band at once, so the whole image is never held as floats.
using DemosaicBandSink = std::function<void(uint64_t y0, uint64_t n, const float* rgb)>;
void demosaic_bands(const CfaPlane& plane, DemosaicMethod method, const std::array<uint8_t, 4>& block,
                    const Mat3& camera_to_xyz, const DemosaicBandSink& sink);

}  // namespace qv::raw
