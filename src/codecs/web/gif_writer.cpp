// GIF and WBMP writers for prepared pixels, field by field, with our own LZW compressor.
#include <algorithm>
#include <cstring>

#include "codecs/image/lzw_table.hpp"
#include "codecs/web/web_writers.hpp"

namespace qv::codecs {

namespace {

// Packs codes into bytes from the low bit up. After each put fewer than 8 bits stay pending, so a
// 12-bit code always fits the accumulator. Putting 4 and then 5 at width 3 leaves 4 + (5 << 3) =
// 44 waiting in six bits; flush writes such a remainder padded with zeros.
struct LsbWriter {
  std::vector<uint8_t>& out;
  uint32_t acc = 0;
  int bits = 0;
  void put(uint32_t code, int width) {
    acc |= code << bits;
    bits += width;
    while (bits >= 8) {
      out.push_back(uint8_t(acc));
      acc >>= 8;
      bits -= 8;
    }
  }
  void flush() {
    if (bits > 0) out.push_back(uint8_t(acc));
    acc = 0, bits = 0;
  }
};

void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}

// Smallest n in 1..8 with entries <= 2^n.
uint32_t table_exponent(size_t entries) {
  // 5 entries give 3 and a single entry gives 1. The loop stops at 8, so callers must limit
  // palettes to 256.
  uint32_t n = 1;
  while (n < 8 && (size_t{1} << n) < entries) ++n;
  return n;
}

// The file stores only the exponent, so a full 2^n entries must follow: a palette of 5 is padded
// with black to 8 entries, 24 bytes.
void put_colour_table(std::vector<uint8_t>& out, std::span<const RgbTriple> palette, uint32_t n) {
  for (size_t i = 0; i < (size_t{1} << n); ++i) {
    const RgbTriple c = i < palette.size() ? palette[i] : RgbTriple{0, 0, 0};
    out.insert(out.end(), c.begin(), c.end());
  }
}

// Minimum code size, the stream in sub-blocks of up to 255 bytes, the terminator.
void put_image_data(std::vector<uint8_t>& out, std::span<const uint8_t> indices, uint32_t n) {
  // GIF allows no code size below 2, even for a two-colour image. The encoder gets the same value
  // as the byte written here, or a decoder would misread the stream.
  const uint8_t m = uint8_t(std::max<uint32_t>(n, 2));
  out.push_back(m);
  const auto stream = gif_lzw_encode(indices, m);
  for (size_t at = 0; at < stream.size(); at += 255) {
    const size_t len = std::min<size_t>(255, stream.size() - at);
    out.push_back(uint8_t(len));
    out.insert(out.end(), stream.begin() + ptrdiff_t(at), stream.begin() + ptrdiff_t(at + len));
  }
  out.push_back(0);
}

bool indices_below(std::span<const uint8_t> indices, size_t limit) {
  return std::all_of(indices.begin(), indices.end(), [&](uint8_t i) { return i < limit; });
}

void put_header(std::vector<uint8_t>& out, uint32_t width, uint32_t height, uint8_t packed, uint8_t background) {
  out.insert(out.end(), {'G', 'I', 'F', '8', '9', 'a'});
  put16(out, width);
  put16(out, height);
  out.push_back(packed);
  out.push_back(background);
  out.push_back(0);
}
}  // namespace

// Greedy LZW: prefix is the code of the longest run matched so far. When prefix plus the next
// index is not in the table, prefix is written, the pair gets the next free code, and matching
// restarts at that index. Indices must be below 2^m. For 1, 1, 1, 1 with m = 2 the codes are 4
// (clear), 1, 6, 1, 5 (end).
std::vector<uint8_t> gif_lzw_encode(std::span<const uint8_t> indices, uint8_t min_code_size) {
  const uint32_t m = std::clamp<uint32_t>(min_code_size, 2, 8);
  const uint32_t clear = 1u << m, end = clear + 1;
  std::vector<uint8_t> out;
  out.reserve(indices.size() / 2 + 16);
  LsbWriter w{out};
  int width = int(m) + 1;
  uint32_t next = clear + 2;
  w.put(clear, width);
  if (indices.empty()) {
    w.put(end, width);
    w.flush();
    return out;
  }
  // Each thread reuses its own table across calls, so entries from the previous image must be
  // cleared before use.
  static thread_local LzwTable table;
  table.reset();
  uint32_t prefix = indices[0];
  for (size_t i = 1; i < indices.size(); ++i) {
    const uint8_t b = indices[i];
    const uint32_t key = prefix << 8 | b;
    if (const int code = table.find(key); code >= 0) {
      prefix = uint32_t(code);
      continue;
    }
    w.put(prefix, width);
    // A decoder learns each entry one code later than the encoder. The width therefore grows after
    // the write and before the add, when the code about to be assigned, 8 for instance, no longer
    // fits the present 3 bits.
    if (next >= (1u << width) && width < 12) ++width;
    if (next < 4096) {
      table.add(key, uint16_t(next++));
    } else {
      // Codes stop at 12 bits, so a full table is dropped. The clear code still goes out at the
      // old width; only then do both sides start afresh.
      w.put(clear, width);
      table.reset();
      next = clear + 2;
      width = int(m) + 1;
    }
    prefix = b;
  }
  w.put(prefix, width);
  // The decoder adds an entry for the last prefix as well, so the end code must use the width it
  // will then expect.
  if (next >= (1u << width) && width < 12) ++width;
  w.put(end, width);
  w.flush();
  return out;
}

CodecResult<std::vector<uint8_t>> encode_indexed_gif(uint32_t width, uint32_t height, std::span<const uint8_t> indices,
                                                     std::span<const RgbTriple> palette, bool transparent,
                                                     uint8_t transparent_index, bool interlaced) {
  // Both sides go into 16-bit fields. The product is taken in 64 bits because it can exceed 32.
  if (width < 1 || width > 65535 || height < 1 || height > 65535 || indices.size() != uint64_t{width} * height)
    return base::unexpected(CodecError::invalid_image("GIF size must be 1..=65535 and match the index data"));
  if (palette.empty() || palette.size() > 256 || !indices_below(indices, palette.size()))
    return base::unexpected(CodecError::invalid_image("palette must have 1..=256 entries covering every index"));
  const uint32_t n = table_exponent(palette.size());
  std::vector<uint8_t> out;
  // The top bit announces a global colour table, and n - 1 fills both the colour resolution and
  // table size fields: 16 colours give 0x80 + 48 + 3 = 0xB3.
  put_header(out, width, height, uint8_t(0x80 + (n - 1) * 16 + (n - 1)), transparent ? transparent_index : 0);
  put_colour_table(out, palette, n);
  if (transparent) out.insert(out.end(), {0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, transparent_index, 0x00});
  out.push_back(0x2C);
  put16(out, 0);
  put16(out, 0);
  put16(out, width);
  put16(out, height);
  out.push_back(interlaced ? 0x40 : 0);
  if (!interlaced) {
    put_image_data(out, indices, n);
  } else {
    std::vector<uint8_t> rows;
    rows.reserve(indices.size());
    // Interlacing stores rows in four passes; a height of 8 gives 0, 4, 2, 6, 1, 3, 5, 7. The rows
    // are reordered before compression because the LZW stream runs on across them.
    static constexpr uint32_t kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
      for (uint32_t y = kStart[pass]; y < height; y += kStep[pass])
        rows.insert(rows.end(), indices.begin() + ptrdiff_t(size_t{y} * width),
                    indices.begin() + ptrdiff_t(size_t{y + 1} * width));
    put_image_data(out, rows, n);
  }
  out.push_back(0x3B);
  return out;
}

// Each frame covers the full canvas and brings its own colour table. Frames are checked as they
// are reached, and one bad frame fails the whole call with no partial output.
CodecResult<std::vector<uint8_t>> encode_animated_gif(uint32_t width, uint32_t height, std::span<const GifFrame> frames,
                                                      bool looping) {
  if (width < 1 || width > 65535 || height < 1 || height > 65535)
    return base::unexpected(CodecError::invalid_image("GIF size must be 1..=65535"));
  if (frames.empty()) return base::unexpected(CodecError::invalid_image("an animated GIF needs at least one frame"));
  std::vector<uint8_t> out;
  // The top bit is clear: no global table follows, so each frame must write a local one.
  put_header(out, width, height, 0x70, 0);
  if (looping) {
    // The looping extension; its zero count means repeat without end.
    out.insert(out.end(), {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 0x03, 0x01, 0x00,
                           0x00, 0x00});
  }
  for (const GifFrame& f : frames) {
    if (f.palette.empty() || f.palette.size() > 256 || f.indices.size() != uint64_t{width} * height ||
        !indices_below(f.indices, f.palette.size()))
      return base::unexpected(
          CodecError::invalid_image("every frame's palette must have 1..=256 entries covering its indices"));
    const uint32_t n = table_exponent(f.palette.size());
    out.insert(out.end(), {0x21, 0xF9, 0x04, uint8_t(f.transparent ? 1 : 0)});
    // GIF counts this delay in hundredths of a second.
    put16(out, f.delay);
    out.push_back(f.transparent ? f.transparent_index : 0);
    out.push_back(0);
    out.push_back(0x2C);
    put16(out, 0);
    put16(out, 0);
    put16(out, width);
    put16(out, height);
    out.push_back(uint8_t(0x80 + (n - 1)));
    put_colour_table(out, f.palette, n);
    put_image_data(out, f.indices, n);
  }
  out.push_back(0x3B);
  return out;
}

// Writes one bit per pixel, high bit first, with each row padded to a whole byte. A non-zero pixel
// sets its bit.
CodecResult<std::vector<uint8_t>> encode_wbmp(uint32_t width, uint32_t height, std::span<const uint8_t> pixels) {
  if (width == 0 || height == 0 || pixels.size() != uint64_t{width} * height)
    return base::unexpected(CodecError::invalid_image("WBMP size must match the pixel data"));
  std::vector<uint8_t> out = {0, 0};
  auto put_mbi = [&](uint32_t v) {
    // Five groups of 7 bits hold any 32-bit value. They are collected low first and written high
    // first, with 0x80 on all but the last: 300 becomes 0x82, 0x2C.
    uint8_t groups[5];
    int n = 0;
    do {
      groups[n++] = uint8_t(v & 0x7F);
      v >>= 7;
    } while (v);
    while (n-- > 0) out.push_back(uint8_t(groups[n] | (n > 0 ? 0x80 : 0)));
  };
  put_mbi(width);
  put_mbi(height);
  const size_t row = (size_t{width} + 7) / 8;
  out.reserve(out.size() + row * height);
  for (uint32_t y = 0; y < height; ++y) {
    const size_t start = out.size();
    // New bytes start at zero, so only set pixels need a write: x = 10 sets 0x20 in the row's
    // second byte.
    out.resize(start + row, 0);
    for (uint32_t x = 0; x < width; ++x)
      if (pixels[size_t{y} * width + x]) out[start + x / 8] |= uint8_t(0x80 >> (x % 8));
  }
  return out;
}

}  // namespace qv::codecs
