// EXIF blocks of any bytes: the reader ends, stays in bounds and keeps only present facts that hold
// something (texts non-empty, the 35 mm focal above 0).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "algo/exif.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const qv::algo::ExifInfo info = qv::algo::parse_exif_info({data, size});
  for (const auto* text : {&info.make, &info.model, &info.lens_model})
    if (*text && (*text)->empty()) std::abort();
  if (info.focal_length_35mm && !(*info.focal_length_35mm > 0)) std::abort();
  return 0;
}
