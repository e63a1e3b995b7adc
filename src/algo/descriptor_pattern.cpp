/*
 * Fills a table of 1024 Gaussian values from a fixed-seed SplitMix64 stream by the Box-Muller
 * transform.
 */
#include "algo/descriptor_pattern.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace qv::algo {

std::span<const float, 1024> descriptor_pattern() {
  // A function-local static: concurrent first callers wait for the one fill.
  static const std::array<float, 1024> kPattern = [] {
    // The seed and the order of draws (u1, then u2) fix every value; changing either gives a
    // different pattern.
    std::array<float, 1024> values{};
    uint64_t state = 0xB21EF00;
    const auto draw = [&state] {
      state += 0x9E3779B97F4A7C15ull;
      uint64_t z = state;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      z ^= z >> 31;
      return static_cast<double>(z >> 11) * 0x1.0p-53;
    };
    // Flooring u1 at 1e-12 keeps the logarithm finite; g can then reach about 7.4, or 46 after
    // scaling by 6.2, hence the clamp to 13.
    constexpr double kTwoPi = 6.283185307179586;
    for (float& v : values) {
      const double u1 = draw(), u2 = draw();
      const double g = std::sqrt(-2.0 * std::log(std::max(u1, 1e-12))) * std::cos(kTwoPi * u2);
      v = static_cast<float>(std::clamp(g * 31.0 / 5.0, -13.0, 13.0));
    }
    return values;
  }();
  return kPattern;
}

}  // namespace qv::algo
