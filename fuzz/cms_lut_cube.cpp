// Fuzzes the .cube reader, and the writer's promise that what it writes reads back to the same table.
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cms/lut_file.hpp"
#include "cms_lut_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv::cms;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto lut = parse_cube_lut(text);
  check_lut_invariants(lut);
  // Round trips of the 33-point tables that every 1D file becomes would take most of the fuzzing time;
  // the writer's number formatting is tested value by value elsewhere.
  if (!lut || lut->size > 8) return 0;
  const auto back = parse_cube_lut(write_cube_lut(*lut));
  check_lut_invariants(back);
  if (!back || back->size != lut->size) std::abort();
  // The writer keeps the title on its line and inside its quotes: only quotes change (a read title holds
  // no control characters).
  std::string title = lut->title;
  for (char& c : title) c = c == '"' ? '\'' : c;
  if (back->title != title) std::abort();
  for (size_t i = 0; i < lut->data.size(); ++i) {
    // Six decimals, plus the rounding of the value read back to a float.
    const double v = lut->data[i];
    if (std::fabs(double(back->data[i]) - v) > 5e-7 + std::fabs(v) * 1.2e-7) std::abort();
  }
  return 0;
}
