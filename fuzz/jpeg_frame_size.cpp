// The frame-size reader of embedded previews, and the preview search over the same bytes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "raw/preview.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  if (const auto s = qv::raw::jpeg_frame_size(bytes); s && (s->first == 0 || s->second == 0)) __builtin_trap();
  if (const auto p = qv::raw::find_embedded_preview(bytes);
      p && (p->bytes.data() < data || p->bytes.data() + p->bytes.size() > data + size))
    __builtin_trap();
  return 0;
}
