// TGA reading: uncompressed and run-length encoded colour-mapped, true-colour and grey images, the
// accepted depth and alpha combinations, delivered top row first and left to right. Footers and
// extension areas are never read.
#include <algorithm>
#include <cstring>
#include <string>

#include "codecs/backend/backend.hpp"

namespace qv::codecs::backend {

namespace {
constexpr ImageFormat kFmt = ImageFormat::Tga;

uint8_t five_bit(uint32_t v) { return uint8_t((v * 255 + 15) / 31); }

// One colour from 2, 3 or 4 stored bytes (blue, green, red, alpha order) by its bit depth.
void put_colour(const uint8_t* s, uint32_t depth, uint8_t* d, bool with_alpha) {
  if (depth == 15 || depth == 16) {
    const uint32_t w = uint32_t(s[0]) | uint32_t(s[1]) << 8;
    d[0] = five_bit((w >> 10) & 0x1F);
    d[1] = five_bit((w >> 5) & 0x1F);
    d[2] = five_bit(w & 0x1F);
    if (with_alpha) d[3] = 255;
    return;
  }
  d[0] = s[2];
  d[1] = s[1];
  d[2] = s[0];
  if (with_alpha) d[3] = depth == 32 ? s[3] : 255;
}
}  // namespace

CodecResult<Decoded> decode_tga(std::span<const uint8_t> data, const DecodeLimits& limits) {
  if (data.size() < 18) return base::unexpected(short_data(kFmt));
  const uint8_t id_len = data[0], cmap_type = data[1], type = data[2];
  const uint32_t cmap_first = uint32_t(data[3]) | uint32_t(data[4]) << 8;
  const uint32_t cmap_len = uint32_t(data[5]) | uint32_t(data[6]) << 8;
  const uint32_t entry_size = data[7];
  const uint32_t width = uint32_t(data[12]) | uint32_t(data[13]) << 8;
  const uint32_t height = uint32_t(data[14]) | uint32_t(data[15]) << 8;
  const uint32_t depth = data[16], desc = data[17];

  const bool mapped = type == 1 || type == 9;
  const bool colour = mapped || type == 2 || type == 10;
  const bool rle = type == 9 || type == 10 || type == 11;
  if (width == 0 || height == 0) return base::unexpected(format_error(kFmt, "Invalid empty image"));
  if (mapped && cmap_type != 1)
    return base::unexpected(format_error(kFmt, "Color map type must be 1 for color mapped images"));
  if (mapped && depth != 8 && depth != 16)
    return base::unexpected(format_error(kFmt, "Color map must use 1 or 2 byte indexes"));
  if (mapped && depth > entry_size)
    return base::unexpected(unsupported_feature(kFmt, "Indices larger than pixel values"));
  const uint32_t a = desc & 0x0F, t = mapped ? entry_size : depth;
  if (a > t) return base::unexpected(format_error(kFmt, "More alpha bits than pixel bits"));
  const uint32_t o = t - a;
  std::optional<Layout> layout;
  if (a == 0 && o == 8 && !colour) layout = Layout::Gray8;
  else if (a == 0 && (o == 15 || o == 16) && colour) layout = Layout::Rgb8;
  else if (a == 0 && o == 24 && colour) layout = Layout::Rgb8;
  else if (a == 0 && o == 32 && colour) layout = Layout::Rgba8;
  else if (a == 1 && o == 15 && colour) layout = Layout::Rgb8;
  else if (a == 8 && o == 0 && !colour) layout = Layout::Gray8;
  else if (a == 8 && o == 8 && !colour) layout = Layout::GrayA8;
  else if (a == 8 && o == 24 && colour) layout = Layout::Rgba8;
  if (!layout)
    return base::unexpected(CodecError::unsupported(
        kFmt, "The encoder or decoder for Tga does not support the color type `Unknown(" + std::to_string(depth) + ")`"));
  if (cmap_type == 1 && entry_size != 15 && entry_size != 16 && entry_size != 24 && entry_size != 32)
    return base::unexpected(unsupported_feature(kFmt, "Unsupported color map entry size"));

  uint64_t pos = 18 + uint64_t{id_len};
  if (pos > data.size()) return base::unexpected(short_data(kFmt));
  std::span<const uint8_t> cmap;
  const uint32_t entry_bytes = (entry_size + 7) / 8;
  if (cmap_type == 1) {
    const uint64_t n = uint64_t{cmap_len} * entry_bytes;
    if (n > data.size() - pos) return base::unexpected(short_data(kFmt));
    if (mapped) cmap = data.subspan(size_t(pos), size_t(n));
    pos += n;
  }
  if (auto ok = admit(limits, width, height, *layout); !ok) return base::unexpected(ok.error());

  // What the data can hold is checked before any pixel memory is reserved: a raw image needs every
  // stored byte, and a run-length packet stands for at most 128 pixels, so a file far shorter than
  // its header claims fails here instead of after reserving the whole image.
  const uint32_t px_bytes = (depth + 7) / 8;
  const uint64_t count = uint64_t{width} * height;
  const uint64_t left = data.size() - pos;
  if (!rle && count * px_bytes > left) return base::unexpected(short_data(kFmt));
  if (rle && (count + 127) / 128 * (1 + px_bytes) > left) return base::unexpected(short_data(kFmt));

  Decoded out;
  out.width = width;
  out.height = height;
  out.layout = *layout;
  const uint32_t ob = layout_bytes(*layout);
  // Pixels go out in stored order, converted as they arrive; the buffer grows with them.
  out.pixels.reserve(size_t(count * ob));
  auto put = [&](const uint8_t* s, uint8_t* d) -> bool {
    if (mapped) {
      const uint32_t index = depth == 8 ? s[0] : uint32_t(s[0]) | uint32_t(s[1]) << 8;
      if (index < cmap_first || index - cmap_first >= cmap.size() / entry_bytes) return false;
      put_colour(cmap.data() + (index - cmap_first) * entry_bytes, entry_size, d, ob == 4);
    } else if (colour) {
      put_colour(s, depth, d, ob == 4);
    } else {
      std::memcpy(d, s, ob);  // grey, grey+alpha, or alpha standing in for grey
    }
    return true;
  };
  auto grow = [&](uint64_t pixels) {
    const size_t at = out.pixels.size();
    out.pixels.resize(at + size_t(pixels * ob));
    return out.pixels.data() + at;
  };
  const auto bad_index = [] { return base::unexpected(format_error(kFmt, "Invalid color map index")); };
  if (!rle) {
    for (uint32_t y = 0; y < height; ++y) {
      uint8_t* d = grow(width);
      for (uint32_t x = 0; x < width; ++x, pos += px_bytes, d += ob)
        if (!put(data.data() + pos, d)) return bad_index();
    }
  } else {
    // Run-length packets, cut at the last pixel and free to cross rows.
    uint64_t done = 0;
    while (done < count) {
      if (pos >= data.size()) return base::unexpected(short_data(kFmt));
      const uint8_t h = data[pos++];
      const uint64_t n = std::min<uint64_t>((h & 0x7F) + 1, count - done);
      if (h & 0x80) {
        if (px_bytes > data.size() - pos) return base::unexpected(short_data(kFmt));
        uint8_t* d = grow(n);
        if (!put(data.data() + pos, d)) return bad_index();
        for (uint64_t i = 1; i < n; ++i) std::memcpy(d + i * ob, d, ob);
        pos += px_bytes;
        // A packet longer than what is left still ends here.
      } else {
        const uint64_t stored = ((h & 0x7F) + 1) * uint64_t{px_bytes};
        if (stored > data.size() - pos) return base::unexpected(short_data(kFmt));
        uint8_t* d = grow(n);
        for (uint64_t i = 0; i < n; ++i)
          if (!put(data.data() + pos + i * px_bytes, d + i * ob)) return bad_index();
        pos += stored;
      }
      done += n;
    }
  }

  // Orientation in place: bottom-up rows reversed, right-to-left pixels reversed.
  const size_t row = size_t{width} * ob;
  uint8_t* px = out.pixels.data();
  if (!(desc & 0x20))
    for (uint32_t y = 0; y < height / 2; ++y)
      std::swap_ranges(px + y * row, px + (y + 1) * row, px + (height - 1 - y) * row);
  if (desc & 0x10)
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width / 2; ++x)
        std::swap_ranges(px + y * row + x * ob, px + y * row + (x + 1) * ob, px + y * row + (width - 1 - x) * ob);
  return out;
}

}  // namespace qv::codecs::backend
