// ICO reading: the best entry of the icon directory (most bits per pixel, then largest area; the last
// entry unless an earlier one is strictly better), decoded from its PNG data or from its DIB with the
// AND mask giving transparency.
#include <cstring>

#include "codecs/backend/backend.hpp"
#include "codecs/png/png.hpp"

namespace qv::codecs::backend {

namespace {
constexpr ImageFormat kFmt = ImageFormat::Ico;
// Neither reader checks bounds; callers make sure the bytes exist.
uint32_t le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t le32(const uint8_t* p) { return le16(p) | le16(p + 2) << 16; }

// A DIB as stored in an icon: the height counts the colour rows and the mask rows.
CodecResult<Decoded> decode_dib(std::span<const uint8_t> d, const DecodeLimits& limits) {
  // The fields read below all lie within the first 40 bytes.
  if (d.size() < 40) return base::unexpected(short_data(kFmt));
  const uint32_t header = le32(d.data());
  const int32_t w = int32_t(le32(d.data() + 4)), h2 = int32_t(le32(d.data() + 8));
  const uint32_t bpp = le16(d.data() + 14), compression = le32(d.data() + 16);
  uint32_t colours = le32(d.data() + 32);
  if (header < 40 || header > d.size()) return base::unexpected(format_error(kFmt, "invalid bitmap header"));
  // A 32 by 32 icon stores a height of 64, so an odd height can't be split into colour and mask
  // rows.
  if (w <= 0 || h2 <= 0 || h2 % 2 != 0) return base::unexpected(format_error(kFmt, "invalid bitmap dimensions"));
  if (compression != 0 && !(compression == 3 && bpp == 32))
    return base::unexpected(unsupported_feature(kFmt, "compressed icon bitmaps"));
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32)
    return base::unexpected(unsupported_feature(kFmt, std::to_string(bpp) + " bits per pixel in icon bitmaps"));
  const uint32_t width = uint32_t(w), height = uint32_t(h2 / 2);
  if (auto ok = admit(limits, width, height, Layout::Rgba8); !ok) return base::unexpected(ok.error());
  // Zero means a full palette, and a larger count is cut to what the index bits can address.
  if (bpp <= 8 && (colours == 0 || colours > (1u << bpp))) colours = 1u << bpp;
  if (bpp > 8) colours = 0;
  // With a 40-byte header the three bit-field masks follow it as 12 extra bytes; longer headers
  // hold them inside.
  uint64_t pos = header + (compression == 3 && header == 40 ? 12 : 0);
  const uint64_t palette = pos;
  pos += uint64_t{colours} * 4;
  // Rows are padded to 32 bits: 17 pixels at 4 bits are 68 bits, so 3 words or 12 bytes. The mask
  // row, at 1 bit per pixel, takes 4 bytes.
  const uint64_t stride = ((uint64_t{width} * bpp + 31) / 32) * 4;
  const uint64_t mask_stride = ((uint64_t{width} + 31) / 32) * 4;
  const uint64_t mask = pos + stride * height;
  // pos is compared first because the unsigned subtraction would wrap if it lay past the end.
  if (pos > d.size() || stride * height > d.size() - pos) return base::unexpected(short_data(kFmt));
  // A missing or cut mask is no error; the alpha taken from the colour rows then stands.
  const bool has_mask = mask <= d.size() && mask_stride * height <= d.size() - mask;

  Decoded out;
  out.width = width;
  out.height = height;
  out.layout = Layout::Rgba8;
  out.pixels.resize(size_t{width} * height * 4);
  bool any_alpha = false;
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = d.data() + pos + (height - 1 - y) * stride;  // rows stored bottom-up
    uint8_t* o = out.pixels.data() + size_t{y} * width * 4;
    for (uint32_t x = 0; x < width; ++x, o += 4) {
      if (bpp >= 24) {
        const uint8_t* s = row + size_t{x} * (bpp / 8);
        // Colours are stored blue first, so red and blue change places.
        o[0] = s[2], o[1] = s[1], o[2] = s[0], o[3] = bpp == 32 ? s[3] : 255;
        any_alpha |= bpp == 32 && s[3] != 0;
      } else {
        const uint64_t bit = uint64_t{x} * bpp;
        // The leftmost pixel sits in the highest bits. At 4 bits, x = 3 starts at bit 12: byte 1,
        // shift 0, the low half.
        const uint32_t idx = (row[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
        // A palette may be shorter than the index range; without this test the lookup would read
        // pixel data as colours.
        if (idx >= colours) return base::unexpected(format_error(kFmt, "palette index out of range"));
        const uint8_t* c = d.data() + palette + idx * 4;
        o[0] = c[2], o[1] = c[1], o[2] = c[0], o[3] = 255;
      }
    }
  }
  // 32-bit entries carry alpha unless every alpha byte is zero; the rest use the AND mask.
  if (has_mask && !(bpp == 32 && any_alpha))
    for (uint32_t y = 0; y < height; ++y) {
      const uint8_t* row = d.data() + mask + (height - 1 - y) * mask_stride;
      for (uint32_t x = 0; x < width; ++x)
        out.pixels[(size_t{y} * width + x) * 4 + 3] = (row[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
    }
  return out;
}
}  // namespace

CodecResult<DecodedImage> decode_ico(std::span<const uint8_t> data, const DecodeLimits& limits) {
  if (data.size() < 6) return base::unexpected(short_data(kFmt));
  const uint32_t type = le16(data.data() + 2), count = le16(data.data() + 4);
  if (le16(data.data()) != 0 || (type != 1 && type != 2))
    return base::unexpected(format_error(kFmt, "invalid icon directory"));
  if (count == 0) return base::unexpected(format_error(kFmt, "icon directory has no entries"));
  // The directory has a 6-byte header and 16 bytes per entry; checking them all here lets entry()
  // go unchecked.
  if (uint64_t{count} * 16 > data.size() - 6) return base::unexpected(short_data(kFmt));
  auto entry = [&](uint32_t i) { return data.data() + 6 + 16 * i; };
  // Pairs compare bit depth first, then area, so a 32-bit 16 by 16 entry beats an 8-bit 256 by 256
  // one. A side stored as 0 means 256, since one byte can't hold it.
  auto score = [&](uint32_t i) {
    const uint8_t* e = entry(i);
    const uint64_t w = e[0] ? e[0] : 256, h = e[1] ? e[1] : 256;
    return std::pair<uint32_t, uint64_t>(le16(e + 6), w * h);
  };
  uint32_t best = count - 1;
  // Runs from count - 2 down to 0, and not at all for a single entry. The strict comparison keeps
  // the later entry on a tie.
  for (uint32_t i = count - 1; i-- > 0;)
    if (score(i) > score(best)) best = i;
  const uint64_t size = le32(entry(best) + 8), offset = le32(entry(best) + 12);
  if (offset > data.size() || size > data.size() - offset) return base::unexpected(short_data(kFmt));
  const auto payload = data.subspan(size_t(offset), size_t(size));

  static constexpr uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // The payload's signature decides between PNG and DIB, not the directory.
  if (payload.size() >= 8 && std::memcmp(payload.data(), kPng, 8) == 0) {
    auto img = decode_png(payload, limits);
    // Errors about the PNG data are relabelled as ICO, the format the caller asked for; limit
    // errors pass through unchanged.
    if (!img && img.error().kind != CodecErrorKind::LimitExceeded) {
      CodecError e = img.error();
      e.format = kFmt;
      return base::unexpected(e);
    }
    if (img) img->notes.clear();
    return img;
  }
  auto dib = decode_dib(payload, limits);
  if (!dib) return base::unexpected(dib.error());
  // decode_dib produces Rgba8 for each bit depth, so the colour and sample types are fixed here.
  return new_decoded_image(dib->width, dib->height, ImageColorType::Rgba, ImageSampleType::U8, std::move(dib->pixels));
}

}  // namespace qv::codecs::backend
