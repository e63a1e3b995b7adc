// QOI reading: the header checks in a fixed order, the limits, then the op stream into RGB or RGBA.
#include <cstring>

#include "codecs/backend/backend.hpp"

namespace qv::codecs::backend {

namespace {
constexpr ImageFormat kFmt = ImageFormat::Qoi;
constexpr uint64_t kMaxPixels = 400000000;
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
}  // namespace

CodecResult<Decoded> decode_qoi(std::span<const uint8_t> data, const DecodeLimits& limits) {
  if (data.size() < 14) return base::unexpected(short_data(kFmt));
  const uint32_t width = be32(data.data() + 4), height = be32(data.data() + 8);
  const uint8_t channels = data[12], colorspace = data[13];
  if (channels != 3 && channels != 4)
    return base::unexpected(format_error(kFmt, "invalid number of channels: " + std::to_string(channels)));
  if (colorspace > 1) return base::unexpected(format_error(kFmt, "invalid colorspace: " + std::to_string(colorspace)));
  if (std::memcmp(data.data(), "qoif", 4) != 0) return base::unexpected(format_error(kFmt, "invalid magic"));
  const uint64_t count = uint64_t{width} * height;
  if (count == 0 || count > kMaxPixels)
    return base::unexpected(format_error(kFmt, "invalid image dimensions " + std::to_string(width) + "x" +
                                                   std::to_string(height)));
  const Layout layout = channels == 4 ? Layout::Rgba8 : Layout::Rgb8;
  if (auto ok = admit(limits, width, height, layout); !ok) return base::unexpected(ok.error());
  // Every op is at least one byte and a run op stands for at most 62 pixels: a stream shorter than
  // that floor cannot fill the image, and fails before the pixels are reserved.
  if ((count + 61) / 62 > data.size() - 14) return base::unexpected(short_data(kFmt));

  Decoded out;
  out.width = width;
  out.height = height;
  out.layout = layout;
  // Reserved, then grown a row at a time as the ops fill it.
  out.pixels.reserve(size_t(count * channels));
  uint8_t index[64][4] = {};
  uint8_t px[4] = {0, 0, 0, 255};
  size_t pos = 14;
  const size_t end = data.size();
  auto need = [&](size_t n) { return n <= end - pos; };
  uint32_t run = 0;
  const size_t row_bytes = size_t{width} * channels;
  uint8_t* row = nullptr;
  uint32_t x = width;
  for (uint64_t i = 0; i < count; ++i, ++x) {
    if (x == width) {
      out.pixels.resize(out.pixels.size() + row_bytes);
      row = out.pixels.data() + out.pixels.size() - row_bytes;
      x = 0;
    }
    if (run > 0) {
      --run;
    } else {
      if (!need(1)) return base::unexpected(short_data(kFmt));
      const uint8_t b = data[pos++];
      if (b == 0xFE) {
        if (!need(3)) return base::unexpected(short_data(kFmt));
        std::memcpy(px, data.data() + pos, 3);
        pos += 3;
      } else if (b == 0xFF) {
        if (!need(4)) return base::unexpected(short_data(kFmt));
        std::memcpy(px, data.data() + pos, 4);
        pos += 4;
      } else if ((b & 0xC0) == 0x00) {
        std::memcpy(px, index[b], 4);
      } else if ((b & 0xC0) == 0x40) {
        px[0] = uint8_t(px[0] + ((b >> 4) & 3) - 2);
        px[1] = uint8_t(px[1] + ((b >> 2) & 3) - 2);
        px[2] = uint8_t(px[2] + (b & 3) - 2);
      } else if ((b & 0xC0) == 0x80) {
        if (!need(1)) return base::unexpected(short_data(kFmt));
        const uint8_t b2 = data[pos++];
        const int dg = (b & 0x3F) - 32;
        px[0] = uint8_t(px[0] + dg - 8 + ((b2 >> 4) & 0x0F));
        px[1] = uint8_t(px[1] + dg);
        px[2] = uint8_t(px[2] + dg - 8 + (b2 & 0x0F));
      } else {
        run = b & 0x3F;  // this pixel plus `run` more
      }
      std::memcpy(index[(px[0] * 3 + px[1] * 5 + px[2] * 7 + px[3] * 11) % 64], px, 4);
    }
    std::memcpy(row + size_t{x} * channels, px, channels);
  }
  return out;
}

}  // namespace qv::codecs::backend
