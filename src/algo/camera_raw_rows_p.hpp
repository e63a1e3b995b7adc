// The Raw Develop stages one row at a time. Every stage after the plane filters works on each pixel
// by itself (the vignette and the grain by its place too), so the driver runs several stages over a
// row while it is in cache instead of walking the whole image once per stage; the values are those of
// the stages run one after another over the whole image. Each pass function is its row over every row.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "algo/camera_raw.hpp"

namespace qv::algo::detail {

void white_balance_row(float* row, uint64_t n, const std::array<float, 3>& gains);

class DehazeRow {
 public:
  DehazeRow(const DehazeEstimate& haze, float amount) : e_(haze), amount_(amount) {}
  void operator()(uint64_t y, float* row, uint64_t n) const;

 private:
  const DehazeEstimate& e_;
  float amount_;
};

class ToneRow {
 public:
  ToneRow(const TonePlanes& planes, const CameraRaw& settings, uint64_t width, float contrast, float two_pi)
      : pl_(planes), s_(settings), width_(width), c_(contrast), q_(two_pi) {}
  void operator()(uint64_t y, float* row, uint64_t n) const;

 private:
  const TonePlanes& pl_;
  const CameraRaw& s_;
  uint64_t width_;
  float c_, q_;
};

// The HSL bands and grading wheels that change nothing are left out once here, not tested per pixel.
class ColorRow {
 public:
  ColorRow(const CameraRaw& settings, const ColorPassInputs& inputs);
  void operator()(float* row, uint64_t n) const;

 private:
  // One pixel after another, for a block whose hues the lanes cannot wrap.
  void pixels(float* row, uint64_t n) const;
  const CameraRaw& s_;
  const ColorPassInputs& in_;
  bool vibrance_, lum_bands_ = false;
  std::array<uint8_t, 8> bands_{};
  size_t band_count_ = 0;
  std::array<uint8_t, 4> wheels_{};
  size_t wheel_count_ = 0;
};

class VignetteRow {
 public:
  VignetteRow(uint64_t width, const VignetteShape& shape, const std::string& style, float amount, float highlights);
  void operator()(uint64_t y, float* row, uint64_t n) const;

 private:
  VignetteShape v_;
  bool overlay_, colour_;
  float amount_, highlights_, inside_;
  std::vector<float> column_terms_;
};

class GrainRow {
 public:
  GrainRow(float inverse_scale, float size, uint32_t seed, float roughness, float amount);
  void operator()(uint64_t y, float* row, uint64_t n) const;

 private:
  float inv_, z_, rough_, amount_;
  uint64_t s1_, s2_;
};

// The detail stage's planes: the luma (filtered in place) and, only when the colour noise reduction
// runs, the two colour differences; without it they are taken again from the pixels, which the stage
// leaves unchanged until it writes them back.
struct DetailPlanes {
  std::vector<float> Y, Cb, Cr;
};
bool detail_runs(const CameraRaw& settings);
DetailPlanes new_detail_planes(uint64_t count, const CameraRaw& settings);
// Takes pixel `i` (at p) into the planes.
inline void detail_take(DetailPlanes& d, const float* p, uint64_t i) {
  const float r = p[0], g = p[1], b = p[2];
  d.Y[i] = 0.2126f * r + 0.7152f * g + 0.0722f * b;
  if (!d.Cb.empty()) {
    d.Cb[i] = b - d.Y[i];
    d.Cr[i] = r - d.Y[i];
  }
}
// Noise reduction and sharpening of the planes.
void detail_filter(DetailPlanes& d, uint64_t width, uint64_t height, const CameraRaw& settings);
// Writes the row of pixels whose first index is `first` back from the planes.
void detail_put_row(const DetailPlanes& d, uint64_t first, float* row, uint64_t n);

void clamp_row(float* row, uint64_t n);

}  // namespace qv::algo::detail
