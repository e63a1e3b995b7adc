// Brush tip files: header checks, then one inflate into a buffer of exactly the announced size.
#include "paint/brush_tip.hpp"

#include <libdeflate.h>

#include <cstring>
#include <memory>

namespace qv::paint {
namespace {

// Each byte is widened to uint32_t before its shift, so a top byte of 128 or more cannot overflow
// a signed int. The caller must guarantee four readable bytes: 0, 1, 0, 0 gives 256.
uint32_t read_u32le(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

base::unexpected<std::string> refuse(std::string text) {
  return base::unexpected(std::move(text));
}

}  // namespace

base::expected<GrayTile, std::string> decode_brush_tip(std::span<const uint8_t> bytes) {
  // The length test comes first because memcmp and the fixed offsets below read up to byte 14
  // unchecked.
  if (bytes.size() < kTipHeaderBytes || std::memcmp(bytes.data(), "QVTIP1", 6) != 0)
    return refuse("not a brush tip file");
  const uint8_t depth = bytes[6];
  if (depth != 8 && depth != 16)
    return refuse("unsupported brush tip depth: " + std::to_string(depth) + " bits");
  const uint32_t width = read_u32le(bytes.data() + 7);
  const uint32_t height = read_u32le(bytes.data() + 11);
  // Widened before multiplying: 65536 x 65536 would wrap to 0 in 32 bits.
  const uint64_t samples = uint64_t{width} * height;
  // Both limits matter: 16384 x 16384 passes the side test but has four times the samples allowed,
  // while 8192 x 8192 just fits.
  if (width < 1 || height < 1 || width > kTipMaxSide || height > kTipMaxSide || samples > kTipMaxSamples)
    return refuse("brush tip size out of range: " + std::to_string(width) + " x " + std::to_string(height));

  // The header bounds the output, so a small stream cannot make the decoder allocate more than 128 MiB.
  const size_t out_bytes = static_cast<size_t>(samples) * (depth / 8);
  std::vector<uint8_t> raw(out_bytes);
  const std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)> d(
      libdeflate_alloc_decompressor(), &libdeflate_free_decompressor);
  if (!d) return refuse("out of memory decoding a brush tip");
  size_t in_used = 0, out_used = 0;
  const std::span<const uint8_t> stream = bytes.subspan(kTipHeaderBytes);
  // Because out_used is passed, a stream that inflates to too little still reports success, hence
  // the separate length comparison below. Too much output fails for lack of space.
  const libdeflate_result r = libdeflate_zlib_decompress_ex(d.get(), stream.data(), stream.size(), raw.data(),
                                                            raw.size(), &in_used, &out_used);
  if (r != LIBDEFLATE_SUCCESS || out_used != out_bytes || in_used != stream.size())
    return refuse("brush tip samples are corrupt");

  GrayTile tip{width, height, std::vector<uint16_t>(static_cast<size_t>(samples))};
  if (depth == 8) {
    // 257 spreads 8 bits over the full 16-bit range: 255 becomes 65535 and 128 becomes 32896.
    for (size_t i = 0; i < tip.data.size(); ++i) tip.data[i] = static_cast<uint16_t>(raw[i] * 257u);
  } else {
    for (size_t i = 0; i < tip.data.size(); ++i)
      tip.data[i] = static_cast<uint16_t>(raw[2 * i] | raw[2 * i + 1] << 8);
  }
  return tip;
}

// The lambda selects the template overload, which keeps results in input order.
std::vector<base::expected<GrayTile, std::string>> decode_stored_tips(std::span<const TipReadResult> reads) {
  return decode_stored_tips(reads, [](std::span<const uint8_t> b) { return decode_brush_tip(b); });
}

}  // namespace qv::paint
