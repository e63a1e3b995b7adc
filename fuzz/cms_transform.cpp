// Fuzzes transform creation and pixel conversion between a parsed profile and sRGB, both ways: a
// transform is made or refused with a clean message, and converted floats are finite. Apart from the
// parser target because resampling a lookup table costs far more than parsing.
#include "cms_icc_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv::cms;
  const auto p = parse_icc_profile({data, size});
  if (p) fuzzing::convert_with_srgb(*p);
  return 0;
}
