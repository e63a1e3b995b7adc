// A tip file: refused with a message, or a bitmap whose file written again decodes to the same bitmap
// under the same id.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "presets/store_files.hpp"

using namespace qv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto tile = presets::decode_brush_tip({data, size});
  if (!tile) {
    if (tile.error().empty()) std::abort();
    return 0;
  }
  if (!tile->valid()) std::abort();
  const auto bytes = presets::encode_tip_file(*tile);
  if (!bytes) std::abort();
  const auto again = presets::decode_brush_tip(*bytes);
  if (!again || !(*again == *tile) || presets::tip_id(*again) != presets::tip_id(*tile)) std::abort();
  return 0;
}
