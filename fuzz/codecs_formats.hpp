// Shared body of the per-format fuzz targets: decode with the fuzz limits through the decode entry, and
// whatever decodes must encode to the same format and decode again without failing.
#pragma once

#include <cstdlib>

#include "codecs/format/catalogue.hpp"
#include "codecs/image/codec.hpp"
#include "codecs_fuzz_limits.hpp"

namespace qv::codecs::fuzz {

inline int decode_and_rewrite(ImageFormat format, const uint8_t* data, size_t size, bool rewrite = true) {
  auto img = decode_image(format, {data, size}, decode_limits());
  if (!img) return 0;
  if (img->pixels.size() != img->row_bytes() * img->height) std::abort();
  if (!rewrite) return 0;
  // Readers accept sizes some writers cannot store (an icon wider than 256).
  if (auto max = format_size_maximum(format); max && (img->width > *max || img->height > *max)) return 0;
  auto file = encode_image(*img, format, EncodeOptions{});
  if (!file) std::abort();
  auto back = decode_image(format, *file, decode_limits());
  if (!back) std::abort();
  return 0;
}

}  // namespace qv::codecs::fuzz
