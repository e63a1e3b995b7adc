// The four channel decoders over any bytes, with the layout taken from the first bytes; what decodes
// encodes again with the same method and decodes back to the same bytes.
#include <cstdlib>
#include <span>

#include "psd/compression.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv::psd;
  if (size < 6) return 0;
  const uint16_t depths[] = {1, 8, 16, 32};
  ChannelLayout layout;
  layout.planes = 1 + (data[0] & 3);
  layout.width = data[1] | (uint64_t(data[2] & 0x0F) << 8);
  layout.height = data[3];
  layout.depth = depths[data[4] & 3];
  layout.wide_counts = data[4] & 4;
  const Compression method = Compression::from_code(data[5] & 3);
  const std::span<const uint8_t> payload(data + 6, size - 6);
  auto raw = decode_channel_data(method, payload, layout);
  if (!raw) return 0;
  auto encoded = encode_channel_data(method, *raw, layout);
  if (!encoded) {
    // Only rows that PackBits cannot code within 2-byte counts may refuse.
    if (method.kind != CompressionKind::Rle) abort();
    return 0;
  }
  auto back = decode_channel_data(method, *encoded, layout);
  if (!back || *back != *raw) abort();
  return 0;
}
