// Base64 tile samples: decoding never reads or allocates past its input, and what decodes encodes back
// to text that decodes to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "paint/gray_tile.hpp"

using namespace qv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto bytes = paint::base64_decode(text);
  if (!bytes) return 0;
  if (bytes->size() > size) std::abort();
  const auto again = paint::base64_decode(paint::base64_encode(*bytes));
  if (!again || *again != *bytes) std::abort();
  return 0;
}
