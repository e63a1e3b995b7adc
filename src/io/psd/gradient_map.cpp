#include "io/psd/gradient_map.hpp"

#include <algorithm>
#include <cmath>

#include "psd/stream.hpp"

namespace qv::io {

namespace {

// Rounded half away from zero after clamping; NaN, which a clamp passes through, counts as 0.
uint32_t scaled(float v, uint32_t scale) {
  if (std::isnan(v)) return 0;
  return uint32_t(std::lround(double(std::clamp(v, 0.0f, 1.0f)) * scale));
}

}  // namespace

std::vector<uint8_t> build_gradient_map_block(std::span<const doc::GradientMapStop> stops, bool reverse,
                                              bool dither) {
  psd::PsdWriter w;
  w.write_u16(1);
  w.write_u8(reverse ? 1 : 0);
  w.write_u8(dither ? 1 : 0);
  const auto name = psd::encode_utf16_nul("Custom");
  w.write_u32(uint32_t(name.size()));
  for (const uint16_t u : name) w.write_u16(u);
  const size_t count = std::min<size_t>(stops.size(), 65535);
  w.write_u16(uint16_t(count));
  for (const auto& stop : stops.first(count)) {
    w.write_u32(scaled(stop.location, 4096));
    w.write_u32(50);
    w.write_u16(0);
    for (const float c : stop.color) w.write_u16(uint16_t(scaled(c, 65535)));
    w.write_u16(0);
    w.write_u16(0);
  }
  w.write_u16(2);
  for (const uint32_t location : {0u, 4096u}) {
    w.write_u32(location);
    w.write_u32(50);
    w.write_u16(255);
  }
  w.write_u16(2);       // expansion count
  w.write_u16(0);       // interpolation
  w.write_u16(32);      // length
  w.write_u16(0);       // mode
  w.write_u32(0);       // random seed
  w.write_u16(0);       // showing transparency
  w.write_u16(0);       // using vector colour
  w.write_u32(2048);    // roughness
  w.write_u16(3);       // colour model
  for (int i = 0; i < 4; ++i) w.write_u16(0);
  for (int i = 0; i < 4; ++i) w.write_u16(32768);
  w.write_u16(0);
  return std::move(w.bytes());
}

}  // namespace qv::io
