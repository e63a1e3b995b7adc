// Fuzzes the .3dl reader.
#include <string_view>

#include "cms/lut_file.hpp"
#include "cms_lut_check.hpp"

// Passes the bytes on as text, unfiltered; the shared check judges tables and errors alike.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv::cms;
  check_lut_invariants(parse_3dl_lut(std::string_view(reinterpret_cast<const char*>(data), size)));
  return 0;
}
