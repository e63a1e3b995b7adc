// Lossless JPEG streams with a bound on the frame; a decoded frame holds exactly its samples.
#include <cstddef>
#include <cstdint>
#include <span>

#include "raw/ljpeg.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto frame = qv::raw::decode_lossless_jpeg(std::span<const uint8_t>(data, size), uint64_t{1} << 22);
  if (frame && frame->samples.size() != frame->width * frame->height * frame->components) __builtin_trap();
  return 0;
}
