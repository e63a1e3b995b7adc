// Sniff, decode and develop at small limits, and look for the preview when the variant is not decoded.
#include <cstddef>
#include <cstdint>
#include <span>

#include "raw/decode.hpp"
#include "raw/develop.hpp"
#include "raw/preview.hpp"

// Bytes that fail the sniff end the run at once. The rest are decoded a single time, and that one
// sensor result is developed with both demosaic methods.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv::raw;
  const std::span<const uint8_t> bytes(data, size);
  if (!sniff_camera_raw(bytes)) return 0;
  const RawLimits limits{1 << 20, 8 << 20, 4096, 4096};
  auto sensor = decode_camera_raw(bytes, limits);
  if (!sensor) {
    // The preview's result is dropped, so this search can fail the run only by crashing.
    if (sensor.error().kind == CameraRawError::Kind::Unsupported) (void)find_embedded_preview(bytes);
    return 0;
  }
  RawDevelopOptions options;
  options.limits = limits;
  for (const DemosaicMethod m : {DemosaicMethod::Bilinear, DemosaicMethod::Ahd}) {
    options.demosaic = m;
    auto developed = develop_raw_image(*sensor, options);
    // A refused develop passes; a returned one must hold three samples per pixel, multiplied in 64
    // bits.
    if (developed && developed->pixels.size() != uint64_t{developed->width} * developed->height * 3) __builtin_trap();
  }
  return 0;
}
