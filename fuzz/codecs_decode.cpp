// The decoding entry over any bytes: detection, the reader of the detected format, the limit
// re-check and orientation; then the export planner and a PNG write of whatever decoded.
#include <cstdlib>
#include <string>

#include "codecs/format/catalogue.hpp"
#include "codecs/image/codec.hpp"
#include "codecs/image/export_notes.hpp"
#include "codecs/image/orientation.hpp"
#include "codecs_fuzz_limits.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv::codecs;
  const std::span<const uint8_t> bytes(data, size);
  (void)exif_orientation(bytes);
  (void)reset_exif_orientation(bytes);
  (void)reset_xmp_orientation(std::string(reinterpret_cast<const char*>(data), size));
  const auto format = detect_format_from_bytes(bytes);
  if (!format) return 0;
  auto img = decode_image(*format, bytes, fuzz::decode_limits());
  if (!img) return 0;
  if (img->pixels.size() != uint64_t{img->width} * img->height * img->pixel_bytes()) std::abort();
  (void)plan_export_notes(*img, ImageFormat::Jpeg, EncodeOptions{});
  auto png = encode_image(*img, ImageFormat::Png, EncodeOptions{});
  if (!png) std::abort();
  return 0;
}
