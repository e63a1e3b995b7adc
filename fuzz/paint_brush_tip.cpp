// Brush tip files come from the preset folder, which other programs and damaged disks can write: the
// decoder must refuse anything malformed with a message and never read or allocate past what the
// header may announce.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "paint/brush_tip.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto tip = qv::paint::decode_brush_tip(std::span<const uint8_t>(data, size));
  if (!tip) {
    if (tip.error().empty()) std::abort();  // every refusal says why
    return 0;
  }
  if (tip->width < 1 || tip->width > 16384 || tip->height < 1 || tip->height > 16384) std::abort();
  if (tip->data.size() != size_t{tip->width} * tip->height) std::abort();
  return 0;
}
