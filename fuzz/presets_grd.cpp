// Gradient files over any bytes: the reader and the conversion to presets. Stops stay within 0..1 and
// converted colours are finite RGB in 0..1.
#include <cmath>
#include <cstdlib>
#include <span>

#include "presets/grd_import.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv;
  auto gradients = presets::read_grd_file(std::span<const uint8_t>(data, size));
  if (!gradients) return 0;
  if (gradients->empty() || gradients->size() > presets::kMaxGrdGradients) abort();
  for (const auto& g : *gradients) {
    if (g.color_stops.size() > presets::kMaxGrdStops || g.opacity_stops.size() > presets::kMaxGrdStops)
      abort();
    for (const auto& s : g.color_stops)
      if (!(s.location >= 0 && s.location <= 1 && s.midpoint >= 0 && s.midpoint <= 1)) abort();
    for (const auto& s : g.opacity_stops)
      if (!(s.opacity >= 0 && s.opacity <= 1 && s.location >= 0 && s.location <= 1)) abort();
  }
  auto converted = presets::gradient_presets_from_grd(*gradients);
  if (!converted) return 0;
  for (const auto& p : converted->presets)
    for (const auto& s : p.stops)
      for (float v : s.rgb)
        if (!(v >= 0 && v <= 1)) abort();
  return 0;
}
