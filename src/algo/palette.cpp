// Palettes from colour ramps.
#include "algo/palette.hpp"

#include <algorithm>
#include <cmath>

namespace qv::algo {

// Samples the ramp once per index and turns each colour into bytes; an empty or reversed range
// gives an empty palette.
std::vector<std::array<uint8_t, 3>> palette_from_ramp(const RampFunction& f, uint32_t a, uint32_t b) {
  std::vector<std::array<uint8_t, 3>> out;
  if (b <= a) return out;
  out.reserve(b - a);
  for (uint32_t i = a; i < b; ++i) {
    const std::array<float, 3> c = f(static_cast<float>(i) / 255.0f);
    std::array<uint8_t, 3> e{};
    for (int k = 0; k < 3; ++k) {
      float v = std::clamp(c[k], 0.0f, 1.0f);
      // NaN passes through clamp, and converting it to a byte would be undefined.
      if (std::isnan(v)) v = 0.0f;
      e[k] = static_cast<uint8_t>(std::clamp(std::round(v * 255.0f), 0.0f, 255.0f));
    }
    out.push_back(e);
  }
  return out;
}

}  // namespace qv::algo
