// Float text of the files whose bytes are fixed (the manifest, preferences, preset stores): the
// shortest digits that read back to the same value of the float's own width, laid out positionally
// within a width-specific exponent window ("100.0", "0.001") and in exponent form outside it
// ("1e+13", "1.5e-7"). The digits are the shortest round-trip digits std::to_chars gives too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qv::base {

// Shortest round-trip decimal digits of a finite, non-zero magnitude: value = 0.d1d2...dn × 10^(exponent+1),
// i.e. d1 stands at the 10^exponent place.
struct ShortestDigits {
  char digits[24];
  uint8_t count = 0;
  int16_t exponent = 0;
  bool negative = false;
};
ShortestDigits shortest_digits(float v);
ShortestDigits shortest_digits(double v);

// Enough room for any text the two writers below produce.
inline constexpr size_t kFloatTextMax = 32;

// Writes the text of a finite value into `out` (at least kFloatTextMax bytes) and returns the end.
// Zero is "0.0" or "-0.0"; f32 is positional for exponents -6..12, f64 for -5..15. A non-finite value
// has no text: the result is "null", and writers that must stay readable refuse it before calling.
char* write_float_text(char* out, float v);
char* write_float_text(char* out, double v);

void append_float_text(std::string& out, float v);
void append_float_text(std::string& out, double v);

}  // namespace qv::base
