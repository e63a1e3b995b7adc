// The Crop tool's stored ratio from any text: its two numbers are always within the fields' range
// (0 … 99999, never a NaN), and a ratio written back from them reads as those numbers to the tenth.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "ui/tools/options_bar.hpp"

using namespace qv::ui;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto [a, b] = crop_ratio_numbers(text);
  for (float v : {a, b})
    if (!(v >= 0 && v <= 99999)) __builtin_trap();
  // What the swap and the fields store: either nothing, or a ratio of two numbers above 0.
  for (const auto& [w, h] : {std::pair{a, b}, std::pair{b, a}}) {
    const auto written = crop_ratio_text(w, h);
    if (!written) continue;
    const auto [ra, rb] = crop_ratio_numbers(*written);
    if (!(ra > 0 && rb > 0)) __builtin_trap();
    // To the tenth as the writer rounds: in double, from the float the field holds.
    const auto tenth = [](float v) { return static_cast<float>(std::round(static_cast<double>(v) * 10.0) / 10.0); };
    if (std::fabs(ra - tenth(w)) > 1e-3f * std::max(1.0f, w)) __builtin_trap();
    if (std::fabs(rb - tenth(h)) > 1e-3f * std::max(1.0f, h)) __builtin_trap();
    if (crop_ratio_text(ra, rb) != written) __builtin_trap();
  }
  (void)ratio_number_text(static_cast<double>(size) / 7.0 - 3.0);
  return 0;
}
