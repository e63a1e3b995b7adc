// The ICO reader (directory, PNG and bitmap entries) through the decode entry.
#include "codecs_formats.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return qv::codecs::fuzz::decode_and_rewrite(qv::codecs::ImageFormat::Ico, data, size);
}
