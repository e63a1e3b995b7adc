#include "algo/photo_util.hpp"

#include <cmath>
#include <cstdint>

#include "base/numeric.hpp"

namespace qv::algo {
namespace {

float hash_unit(uint32_t k) {
  k ^= k >> 16;
  k *= 0x7FEB352Du;
  k ^= k >> 15;
  k *= 0x846CA68Bu;
  return static_cast<float>((k >> 8) ^ (k >> 24)) * 0x1p-24f;
}

float smooth(float u) { return u * u * (3.0f - 2.0f * u); }

float nan_min(float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : (b < a ? b : a); }

}  // namespace

float mosaic_tile_distance(float a, float x, float y) {
  const float fx = x / a * 0.7f, fy = y / a * 0.7f;
  const int32_t ix = base::saturate_cast<int32_t>(std::floor(fx)), iy = base::saturate_cast<int32_t>(std::floor(fy));
  const float sx = smooth(fx - static_cast<float>(ix)), sy = smooth(fy - static_cast<float>(iy));
  const uint32_t ux = static_cast<uint32_t>(ix), uy = static_cast<uint32_t>(iy);
  const uint32_t hx0 = ux * 0x8DA6B343u, hx1 = (ux + 1) * 0x8DA6B343u;
  const uint32_t hy0 = uy * 0xD8163841u, hy1 = (uy + 1) * 0xD8163841u;
  auto noise = [&](uint32_t t) {
    const float h00 = hash_unit(hx0 ^ hy0 ^ t), h10 = hash_unit(hx1 ^ hy0 ^ t);
    const float h01 = hash_unit(hx0 ^ hy1 ^ t), h11 = hash_unit(hx1 ^ hy1 ^ t);
    const float top = h00 + (h10 - h00) * sx, bottom = h01 + (h11 - h01) * sx;
    return top + (bottom - top) * sy;
  };
  const float xd = x + a * (noise(0x95E414B5u) - 0.5f) * 0.3f;
  const float yd = y + a * (noise(0x341B8E6Eu) - 0.5f) * 0.3f;
  float rx = std::fmod(xd, a), ry = std::fmod(yd, a);
  if (rx < 0) rx += std::fabs(a);
  if (ry < 0) ry += std::fabs(a);
  return nan_min(nan_min(rx, a - rx), nan_min(ry, a - ry));
}

}  // namespace qv::algo
