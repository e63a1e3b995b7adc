// BMP reading. Run-length encoded (4- and 8-bit) bitmaps are read here; every other kind goes to
// stb_image, whose header is read first (stbi_info) so the size is admitted before stb reserves any
// pixel memory, and whose uncompressed rows are checked to be present. Only stb's BMP loader is
// compiled in.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wcast-qual"
#pragma GCC diagnostic ignored "-Wold-style-cast"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuseless-cast"
#endif
#endif
#include <stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "codecs/backend/backend.hpp"

namespace qv::codecs::backend {

namespace {
struct StbFree {
  void operator()(void* p) const { stbi_image_free(p); }
};

CodecError stb_error(ImageFormat f) {
  const char* why = stbi_failure_reason();
  return format_error(f, why ? why : "corrupt file");
}

uint32_t le32(std::span<const uint8_t> d, size_t at) {
  return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 | uint32_t(d[at + 3]) << 24;
}

// stb reads zeros past the end of the data, headers included; the header and the uncompressed rows
// are checked to be all there. Core (12-byte) headers hold 16-bit sides and are never compressed.
bool bmp_rows_present(std::span<const uint8_t> d) {
  auto u32 = [&](size_t at) { return le32(d, at); };
  auto u16 = [&](size_t at) { return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8; };
  const uint32_t info = u32(14);
  const bool core = info == 12;
  if (d.size() < 14 + uint64_t{core ? 12u : 40u}) return false;
  const uint32_t offset = u32(10), compression = core ? 0 : u32(30);
  const int32_t width = core ? int32_t(u16(18)) : int32_t(u32(18));
  const int32_t height = core ? int32_t(u16(20)) : int32_t(u32(22));
  const uint32_t bpp = core ? u16(24) : u16(28);
  if (compression != 0 && compression != 3) return true;
  const uint64_t stride = ((uint64_t(width < 0 ? 0 : width) * bpp + 31) / 32) * 4;
  const uint64_t rows = height < 0 ? uint64_t(-int64_t(height)) : uint64_t(height);
  return offset <= d.size() && stride * rows <= d.size() - offset;
}
// stb reads the palette from right after the header and the pixels from right after the palette, and
// knows only some header sizes. Files laid out otherwise are valid and common: a gap or a palette of
// more than 256 entries before the pixels, a palette in a 16-, 24- or 32-bit file, OS/2 2.x headers
// (16 to 64 bytes), 52- and 56-byte headers whose masks sit inside them, core headers whose 3-byte
// palette stb reads four entries short. Those are rebuilt here in the one layout stb reads: the
// 108- and 124-byte headers as they are and every other as a 40-byte one (its masks right after it
// for bit fields), a palette of exactly 2^bpp 4-byte entries for indexed kinds (the file's own,
// missing ones black), then the pixels from the file's pixel offset. Gives no bytes when the file
// is read as it is, or when stb's own checks are to judge it.
CodecResult<std::vector<uint8_t>> bmp_in_stb_layout(std::span<const uint8_t> d) {
  constexpr ImageFormat kFmt = ImageFormat::Bmp;
  auto u16 = [&](uint64_t at) { return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8; };
  if (d.size() < 26 || d[0] != 'B' || d[1] != 'M') return std::vector<uint8_t>{};
  const uint64_t hsz = le32(d, 14), offset = le32(d, 10);
  if (hsz < 12 || hsz > 124 || 14 + hsz > d.size() || offset > d.size()) return std::vector<uint8_t>{};
  const bool core = hsz == 12, stb_header = hsz == 40 || hsz == 108 || hsz == 124;
  const bool os2 = !core && !stb_header && hsz != 52 && hsz != 56 && hsz <= 64;
  if (!core && !stb_header && !os2 && hsz != 52 && hsz != 56) return std::vector<uint8_t>{};
  // A field of the header, zero where a short OS/2 header leaves it out.
  auto field = [&](uint64_t at) { return at + 4 <= hsz ? le32(d, 14 + at) : 0u; };
  const uint32_t bpp = core ? u16(24) : u16(28);
  const uint32_t compression = core ? 0 : field(16);
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return std::vector<uint8_t>{};
  // OS/2 numbers its methods apart from Windows past RLE4: 3 is Huffman coding, 4 is RLE24.
  if (os2 && compression >= 3)
    return base::unexpected(format_error(kFmt, "BMP type not supported: unsupported compression"));
  const bool fields = compression == 3 && (bpp == 16 || bpp == 32);
  const uint64_t masks_after = hsz == 40 && fields ? 12 : 0;
  const uint64_t pal_at = 14 + hsz + masks_after;
  if (pal_at > offset) return std::vector<uint8_t>{};
  const uint64_t available = offset - pal_at;
  const bool indexed = bpp <= 8;
  const uint64_t full = indexed ? uint64_t{1} << bpp : 0;
  const uint64_t used = core ? 0 : field(32);
  // OS/2 2.x palettes hold 4-byte entries, but some writers store 3-byte ones as in a core header;
  // a palette area of exactly that size is read so.
  const uint64_t expected = used == 0 || used > full ? full : used;
  const uint64_t entry = core || (os2 && indexed && available == expected * 3) ? 3 : 4;
  const uint64_t from_file = std::min(expected, available / entry);
  if (indexed && from_file == 0) return std::vector<uint8_t>{};
  if (stb_header && entry == 4 && available == full * 4) return std::vector<uint8_t>{};

  std::vector<uint8_t> out;
  const bool keep_header = hsz == 108 || hsz == 124;
  const uint64_t header = keep_header ? hsz : 40 + (fields ? 12 : 0);
  const uint64_t pixels_at = 14 + header + full * 4, pixels = d.size() - offset;
  if (pixels_at + pixels > uint64_t{INT_MAX})
    return base::unexpected(CodecError::limit_exceeded("Memory limit exceeded"));
  try {
    out.assign(size_t(pixels_at + pixels), 0);
  } catch (const std::bad_alloc&) {
    return base::unexpected(CodecError::limit_exceeded("Memory limit exceeded"));
  }
  auto put32 = [&](uint64_t at, uint64_t v) {
    for (size_t i = 0; i < 4; ++i) out[size_t(at) + i] = uint8_t(v >> (8 * i));
  };
  out[0] = 'B', out[1] = 'M';
  put32(2, out.size());
  put32(10, pixels_at);
  if (keep_header) {
    std::memcpy(out.data() + 14, d.data() + 14, size_t(hsz));
  } else if (core) {
    put32(14, 40);
    put32(18, u16(18));
    put32(22, u16(20));
    put32(26, u16(22) | uint32_t{bpp} << 16);
  } else {
    // OS/2 2.x, 52- and 56-byte headers begin with the 40-byte header's fields. The masks of bit
    // fields follow the first 40 bytes, whether inside the header (52, 56) or after it (40).
    std::memcpy(out.data() + 14, d.data() + 14, size_t(std::min<uint64_t>(hsz, 40)));
    put32(14, 40);
    if (fields) std::memcpy(out.data() + 54, d.data() + 54, 12);
  }
  if (!core) put32(46, 0);  // every palette entry is present now
  for (uint64_t i = 0; i < from_file; ++i) {
    const uint8_t* c = d.data() + pal_at + i * entry;
    std::memcpy(out.data() + 14 + header + i * 4, c, 3);
  }
  std::memcpy(out.data() + pixels_at, d.data() + offset, size_t(pixels));
  return out;
}
// RLE8 (compression 1) and RLE4 (compression 2) bitmaps, whose header is BITMAPINFOHEADER or later.
// Pixels the runs never reach stay transparent; an image the runs cover completely comes back RGB.
CodecResult<Decoded> decode_bmp_rle(std::span<const uint8_t> d, const DecodeLimits& limits) {
  constexpr ImageFormat kFmt = ImageFormat::Bmp;
  const uint32_t info = le32(d, 14);
  const uint32_t offset = le32(d, 10), compression = le32(d, 30);
  const int32_t sw = int32_t(le32(d, 18)), sh = int32_t(le32(d, 22));
  const uint32_t bpp = uint32_t(d[28]) | uint32_t(d[29]) << 8;
  if ((compression == 1 && bpp != 8) || (compression == 2 && bpp != 4))
    return base::unexpected(format_error(kFmt, "bad BMP"));
  if (sw <= 0 || sh == 0 || sh == INT32_MIN) return base::unexpected(format_error(kFmt, "bad BMP"));
  const uint32_t width = uint32_t(sw), height = sh < 0 ? uint32_t(-int64_t{sh}) : uint32_t(sh);
  const bool top_down = sh < 0;
  if (auto ok = admit(limits, width, height, Layout::Rgba8); !ok) return base::unexpected(ok.error());

  // The palette sits between the info header and the pixel data.
  const uint64_t pal_at = 14 + uint64_t{info};
  if (offset > d.size() || pal_at > offset) return base::unexpected(short_data(kFmt));
  const uint32_t used = d.size() >= 50 ? le32(d, 46) : 0;
  const uint64_t entries = std::min<uint64_t>({used == 0 || used > (1u << bpp) ? 1u << bpp : used, (offset - pal_at) / 4});
  const std::span<const uint8_t> rle = d.subspan(offset);
  const uint64_t count = uint64_t{width} * height;
  if (count > (rle.size() + 1) * kMaxPixelsPerDataByte) return base::unexpected(short_data(kFmt));

  std::vector<uint8_t> px(size_t(count * 4), 0);
  uint64_t written = 0;
  uint32_t x = 0, y = 0;  // y counts stored rows, bottom first unless top-down
  auto put = [&](uint32_t index) {
    if (x < width && y < height) {
      const uint32_t row = top_down ? y : height - 1 - y;
      uint8_t* o = px.data() + (size_t{row} * width + x) * 4;
      if (index < entries) {
        const uint8_t* c = d.data() + pal_at + index * 4;
        o[0] = c[2], o[1] = c[1], o[2] = c[0];
      }
      o[3] = 255;
      ++written;
    }
    ++x;
  };
  size_t p = 0;
  while (p + 1 < rle.size() && y < height) {
    const uint8_t n = rle[p], c = rle[p + 1];
    p += 2;
    if (n > 0) {
      // A run is cut at the row's end like a real decoder's.
      for (uint32_t i = 0; i < n && x < width; ++i) put(bpp == 8 ? c : i % 2 == 0 ? c >> 4 : c & 15);
    } else if (c == 0) {
      x = 0, ++y;
    } else if (c == 1) {
      break;
    } else if (c == 2) {
      if (p + 1 >= rle.size()) break;
      x += rle[p], y += rle[p + 1];
      p += 2;
    } else {
      // Literal indices, padded to a 16-bit boundary.
      const size_t bytes = bpp == 8 ? c : (size_t{c} + 1) / 2;
      if (bytes > rle.size() - p) break;
      for (uint32_t i = 0; i < c; ++i) {
        const uint8_t b = rle[p + (bpp == 8 ? i : i / 2)];
        if (x < width) put(bpp == 8 ? b : i % 2 == 0 ? b >> 4 : b & 15);
      }
      p += bytes + (bytes & 1);
    }
  }

  Decoded out;
  out.width = width;
  out.height = height;
  out.layout = Layout::Rgba8;
  if (written == count) {
    for (uint64_t i = 0; i < count; ++i) std::memmove(px.data() + i * 3, px.data() + i * 4, 3);
    px.resize(size_t(count * 3));
    out.layout = Layout::Rgb8;
  }
  out.pixels = std::move(px);
  return out;
}
}  // namespace

CodecResult<Decoded> decode_bmp(std::span<const uint8_t> data, const DecodeLimits& limits) {
  constexpr ImageFormat kFmt = ImageFormat::Bmp;
  if (data.size() < 26) return base::unexpected(short_data(kFmt));
  if (data.size() > INT_MAX) return base::unexpected(CodecError::limit_exceeded("Memory limit exceeded"));
  auto rebuilt = bmp_in_stb_layout(data);
  if (!rebuilt) return base::unexpected(rebuilt.error());
  if (!rebuilt->empty()) data = *rebuilt;
  int w = 0, h = 0, comp = 0;
  if (data[0] == 'B' && data[1] == 'M' && data.size() >= 34 && le32(data, 14) >= 40) {
    const uint32_t compression = le32(data, 30);
    if (compression == 1 || compression == 2) return decode_bmp_rle(data, limits);
    // stb takes the field as signed and reads a "negative" method as uncompressed rows, which then
    // escape the check that the rows are present.
    if (compression != 0 && compression != 3)
      return base::unexpected(format_error(kFmt, "BMP type not supported: unsupported compression"));
  }
  if (!stbi_info_from_memory(data.data(), int(data.size()), &w, &h, &comp)) return base::unexpected(stb_error(kFmt));
  // stb's header query hands a top-down bitmap's height over negative, as stored.
  if (h == INT_MIN) return base::unexpected(format_error(kFmt, "bad BMP"));
  h = std::abs(h);
  const Layout layout = comp == 4 ? Layout::Rgba8 : Layout::Rgb8;
  if (auto ok = admit(limits, uint32_t(w), uint32_t(h), layout); !ok) return base::unexpected(ok.error());
  if (!bmp_rows_present(data)) return base::unexpected(short_data(kFmt));
  const int want = comp == 4 ? 4 : 3;
  std::unique_ptr<stbi_uc, StbFree> px(stbi_load_from_memory(data.data(), int(data.size()), &w, &h, &comp, want));
  if (!px) return base::unexpected(stb_error(kFmt));
  Decoded out;
  out.width = uint32_t(w);
  out.height = uint32_t(h);
  out.layout = layout;
  out.pixels.assign(px.get(), px.get() + size_t(w) * size_t(h) * size_t(want));
  return out;
}

}  // namespace qv::codecs::backend
