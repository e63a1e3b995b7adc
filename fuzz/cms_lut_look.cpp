// Fuzzes the .look reader and the content sniffing that sends '<' texts to it.
#include <string_view>

#include "cms/lut_file.hpp"
#include "cms_lut_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv::cms;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_lut_invariants(parse_look_lut(text));
  check_lut_invariants(load_lut_file("lut.cube", text));
  return 0;
}
