// The Bmp reader through the decode entry; what decodes must rewrite and read back.
#include "codecs_formats.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return qv::codecs::fuzz::decode_and_rewrite(qv::codecs::ImageFormat::Bmp, data, size);
}
