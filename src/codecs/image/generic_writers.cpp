// Generic-path writers. BMP, TGA (run-length encoded) and Radiance HDR come from stb_image_write,
// QOI from the reference qoi.h, GIF from giflib with its own palette quantisation, and ICO is one
// PNG image inside an icon directory (the form icon files use for 256-pixel images).
#include "codecs/image/generic_writers.hpp"

#include <gif_lib.h>
#include <stb_image_write.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#define QOI_IMPLEMENTATION
#define QOI_NO_STDIO
#include <qoi.h>

#include "codecs/image/codec.hpp"
#include "codecs/image/convert.hpp"
#include "codecs/png/png.hpp"

namespace qv::codecs {

namespace {
using Bytes = std::vector<uint8_t>;
using WriteResult = base::expected<Bytes, std::string>;

// Turns a decoded image into the bytes of a GIF, BMP, TGA, ICO, QOI or Radiance HDR file in
// memory. encode_generic brings the image to the target colour and sample layout, derives the
// pixel kind from the same pair, and write_generic_format picks the writer by format. The stb and
// QOI writers take their channel count from the kind, while the ICO and GIF writers ignore it and
// read four bytes per pixel. A writer reports failure as a plain string, which encode_generic
// wraps in a CodecError.
uint32_t kind_channels(PixelKind k) {
  switch (k) {
    case PixelKind::Gray8: return 1;
    case PixelKind::GrayA8: return 2;
    case PixelKind::Rgb8:
    case PixelKind::RgbF32: return 3;
    default: return 4;
  }
}

// Sink for both stb_image_write and, through gif_append, giflib: `ctx` is the output vector. An
// encoder may call it many times for one file, so each piece goes at the end.
void append(void* ctx, void* data, int size) {
  auto* out = static_cast<Bytes*>(ctx);
  const auto* p = static_cast<const uint8_t*>(data);
  out->insert(out->end(), p, p + size);
}

WriteResult stb_write(ImageFormat f, uint32_t w, uint32_t h, PixelKind kind, std::span<const uint8_t> px) {
  // The stb functions take int dimensions; a larger value would turn negative in the casts below.
  if (w > INT_MAX || h > INT_MAX) return base::unexpected(std::string("image too large for the writer"));
  Bytes out;
  const int comp = static_cast<int>(kind_channels(kind));
  int ok = 0;
  if (f == ImageFormat::Bmp) ok = stbi_write_bmp_to_func(append, &out, int(w), int(h), comp, px.data());
  else if (f == ImageFormat::Tga) ok = stbi_write_tga_to_func(append, &out, int(w), int(h), comp, px.data());
  else {
    // The RGBE writer wraps negative values to bright ones and zeroes a pixel holding infinity.
    std::span<const float> f(reinterpret_cast<const float*>(px.data()), px.size() / 4);
    // Declared outside the if because `f` may be pointed at it and is still read by the write call
    // after the block. It stays empty when no sample needs clamping.
    std::vector<float> clamped;
    if (hdr_needs_clamping(f)) {
      clamped.reserve(f.size());
      // NaN is tested first because std::min(NaN, kMaxRgbe) would return the NaN. So -0.5 and NaN
      // become 0, +infinity becomes kMaxRgbe and 2.0 is kept.
      for (float v : f) clamped.push_back(std::isnan(v) || v < 0.0f ? 0.0f : std::min(v, kMaxRgbe));
      f = clamped;
    }
    ok = stbi_write_hdr_to_func(append, &out, int(w), int(h), comp, f.data());
  }
  if (!ok) return base::unexpected(std::string("the writer could not encode the image"));
  return out;
}

// qoi_encode accepts three or four channels, so the kind has to be Rgb8 or Rgba8.
WriteResult qoi_write(uint32_t w, uint32_t h, PixelKind kind, std::span<const uint8_t> px) {
  qoi_desc desc{w, h, static_cast<unsigned char>(kind_channels(kind)), QOI_SRGB};
  int len = 0;
  void* data = qoi_encode(px.data(), &desc, &len);
  if (data == nullptr) return base::unexpected(std::string("image too large for QOI"));
  // The encoder returns a malloc'd buffer that belongs to the caller, hence the copy into a vector
  // followed by free.
  Bytes out(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + len);
  std::free(data);
  return out;
}

// An icon directory of one entry whose image is a PNG; 256 is written as 0 in the entry.
WriteResult ico_write(uint32_t w, uint32_t h, std::span<const uint8_t> rgba) {
  // encode_png takes a DecodedImage, so the pixels are copied into a temporary one. They must be
  // RGBA8, w * h * 4 bytes.
  auto img = new_decoded_image(w, h, ImageColorType::Rgba, ImageSampleType::U8, Bytes(rgba.begin(), rgba.end()));
  if (!img) return base::unexpected(fmt_codec_error(img.error()));
  auto png = encode_png(*img, ImageSampleType::U8, ImageColorType::Rgba, EncodeOptions{});
  if (!png) return base::unexpected(fmt_codec_error(png.error()));
  // The six-byte directory header in little-endian 16-bit fields: reserved 0, type 1 for an icon,
  // one entry.
  Bytes out = {0, 0, 1, 0, 1, 0};
  const uint32_t size = static_cast<uint32_t>(png->size());
  // Each side has one byte, so sides must be 1 to 256: 48 is stored as 48, and 256 & 0xFF gives 0.
  // After them come no palette, a reserved byte, one plane and 32 bits per pixel.
  out.insert(out.end(), {static_cast<uint8_t>(w & 0xFF), static_cast<uint8_t>(h & 0xFF), 0, 0, 1, 0, 32, 0});
  // The PNG's length, low byte first: 1000 (0x3E8) is written as E8 03 00 00.
  for (int s = 0; s < 32; s += 8) out.push_back(static_cast<uint8_t>(size >> s));
  // Offset of the PNG from the start of the file: 6 header bytes plus one 16-byte entry make 22.
  out.insert(out.end(), {22, 0, 0, 0});
  out.insert(out.end(), png->begin(), png->end());
  return out;
}

// giflib's output callback. UserData is the vector given to EGifOpen, and returning anything but
// `len` would count as a write error.
int gif_append(GifFileType* gif, const GifByteType* data, int len) {
  append(gif->UserData, const_cast<GifByteType*>(data), len);
  return len;
}

// Closes the GIF on the early error returns. The close error is dropped because the caller is
// already getting the first failure.
struct GifCloser {
  void operator()(GifFileType* g) const {
    int err = 0;
    EGifCloseFile(g, &err);
  }
};
struct MapFree {
  void operator()(ColorMapObject* m) const { GifFreeMapObject(m); }
};

// One frame; pixels with alpha below one half become the transparent palette entry. The exact
// colours are written when they fit; otherwise giflib quantises them.
WriteResult gif_write(uint32_t w, uint32_t h, std::span<const uint8_t> rgba) {
  const size_t n = size_t{w} * h;
  // Zeroed so that entries no colour fills, including the transparent one at 255, are black.
  GifColorType colors[256] = {};
  Bytes index;
  bool any_transparent = false;
  if (auto exact = exact_gif_palette(rgba)) {
    for (size_t i = 0; i < exact->colours.size(); ++i)
      colors[i] = {exact->colours[i][0], exact->colours[i][1], exact->colours[i][2]};
    index = std::move(exact->indices);
    any_transparent = exact->transparent;
  } else {
    // GifQuantizeBuffer wants separate red, green and blue planes, so the interleaved pixels are
    // split.
    Bytes r(n), g(n), b(n);
    index.resize(n);
    for (size_t i = 0; i < n; ++i) {
      r[i] = rgba[4 * i];
      g[i] = rgba[4 * i + 1];
      b[i] = rgba[4 * i + 2];
      any_transparent = any_transparent || rgba[4 * i + 3] < 128;
    }
    // With transparent pixels the quantiser gets only 255 entries, so it hands out 0 to 254 and
    // leaves 255 free.
    int map_size = any_transparent ? 255 : 256;
    if (GifQuantizeBuffer(w, h, &map_size, r.data(), g.data(), b.data(), index.data(), colors) == GIF_ERROR)
      return base::unexpected(std::string("palette quantisation failed"));
    // Has to follow the quantisation, which gave these pixels a visible colour's index too. Alpha
    // 127 becomes 255, alpha 128 stays opaque.
    if (any_transparent)
      for (size_t i = 0; i < n; ++i)
        if (rgba[4 * i + 3] < 128) index[i] = 255;
  }
  const int transparent = any_transparent ? 255 : -1;

  // Must be declared before `gif`: closing the handle on an error return still writes the trailer
  // into this vector.
  Bytes out;
  int err = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(EGifOpen(&out, gif_append, &err));
  if (!gif) return base::unexpected(std::string(GifErrorString(err)));
  // GifMakeMapObject accepts only power-of-two sizes, so all 256 entries are passed however few
  // are used. EGifPutScreenDesc copies the map, so this one stays ours to free.
  std::unique_ptr<ColorMapObject, MapFree> map(GifMakeMapObject(256, colors));
  if (!map) return base::unexpected(std::string("cannot allocate the palette"));
  auto fail = [&]() { return base::unexpected(std::string(GifErrorString(gif->Error))); };
  // The graphics control extension used for transparency needs GIF89a. The version is written
  // along with the screen descriptor, so it must be set before that call.
  EGifSetGifVersion(gif.get(), transparent >= 0);
  if (EGifPutScreenDesc(gif.get(), int(w), int(h), 8, 0, map.get()) == GIF_ERROR) return fail();
  // The extension applies to the image that follows it, so it goes out before the image
  // descriptor.
  if (transparent >= 0) {
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
    gcb.TransparentColor = transparent;
    GifByteType ext[4];
    const size_t len = EGifGCBToExtension(&gcb, ext);
    if (EGifPutExtension(gif.get(), GRAPHICS_EXT_FUNC_CODE, int(len), ext) == GIF_ERROR) return fail();
  }
  if (EGifPutImageDesc(gif.get(), 0, 0, int(w), int(h), false, nullptr) == GIF_ERROR) return fail();
  for (uint32_t y = 0; y < h; ++y)
    if (EGifPutLine(gif.get(), index.data() + size_t{y} * w, int(w)) == GIF_ERROR) return fail();
  // The last close is done by hand because it writes the trailer and its failure must be reported.
  // Releasing first keeps GifCloser from closing the handle again.
  GifFileType* raw = gif.release();
  if (EGifCloseFile(raw, &err) == GIF_ERROR) return base::unexpected(std::string(GifErrorString(err)));
  return out;
}

// Expects U8 or F32 samples, and float only as Rgb or Rgba: any other float colour type is
// labelled RgbF32.
PixelKind kind_for(ImageColorType c, ImageSampleType s) {
  if (s == ImageSampleType::F32) return c == ImageColorType::Rgba ? PixelKind::RgbaF32 : PixelKind::RgbF32;
  switch (c) {
    case ImageColorType::Gray: return PixelKind::Gray8;
    case ImageColorType::GrayA: return PixelKind::GrayA8;
    case ImageColorType::Rgb: return PixelKind::Rgb8;
    default: return PixelKind::Rgba8;
  }
}
}  // namespace

std::optional<ExactPalette> exact_gif_palette(std::span<const uint8_t> rgba) {
  const size_t n = rgba.size() / 4;
  ExactPalette p;
  p.indices.resize(n);
  // Transparency has to be known for the whole image before the first colour is stored, since it
  // decides how many entries there is room for.
  for (size_t i = 0; i < n && !p.transparent; ++i) p.transparent = rgba[4 * i + 3] < 128;
  const size_t room = p.transparent ? 255 : 256;
  // Open addressing over the packed colour; the table is never more than a quarter full.
  constexpr uint32_t kSlots = 1024, kEmpty = UINT32_MAX;
  // A packed colour is at most 0xFFFFFF, so kEmpty cannot be mistaken for one. With 256 of 1024
  // slots used at most, a probe always reaches an empty slot.
  std::array<uint32_t, kSlots> key;
  std::array<uint8_t, kSlots> slot_index{};
  key.fill(kEmpty);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* px = rgba.data() + 4 * i;
    // The colour under a transparent pixel is ignored and takes no palette entry.
    if (px[3] < 128) {
      p.indices[i] = 255;
      continue;
    }
    const uint32_t c = uint32_t(px[0]) << 16 | uint32_t(px[1]) << 8 | px[2];
    // The shift keeps the top 10 bits of the product, a slot from 0 to 1023: colour 1 lands in
    // slot 632.
    uint32_t s = (c * 2654435761u) >> 22;
    while (key[s] != kEmpty && key[s] != c) s = (s + 1) % kSlots;
    if (key[s] == kEmpty) {
      // Checked only for a new colour, so exactly `room` colours still fit and the next distinct
      // one gives up.
      if (p.colours.size() == room) return std::nullopt;
      key[s] = c;
      slot_index[s] = uint8_t(p.colours.size());
      p.colours.push_back({px[0], px[1], px[2]});
    }
    p.indices[i] = slot_index[s];
  }
  return p;
}

// NaN fails every comparison, so !(v >= 0) catches it together with the negatives; the second test
// catches infinity.
bool hdr_needs_clamping(std::span<const float> samples) {
  for (float v : samples)
    if (!(v >= 0.0f) || v > kMaxRgbe) return true;
  return false;
}

base::expected<std::vector<uint8_t>, std::string> write_generic_format(ImageFormat format, uint32_t w, uint32_t h,
                                                                       PixelKind kind,
                                                                       std::span<const uint8_t> px) {
  switch (format) {
    case ImageFormat::Bmp:
    case ImageFormat::Tga:
    case ImageFormat::Hdr: return stb_write(format, w, h, kind, px);
    case ImageFormat::Qoi: return qoi_write(w, h, kind, px);
    case ImageFormat::Ico: return ico_write(w, h, px);
    case ImageFormat::Gif: return gif_write(w, h, px);
    default: return base::unexpected(std::string("no generic writer for this format"));
  }
}

CodecResult<std::vector<uint8_t>> encode_generic(const DecodedImage& image, ImageFormat format, ImageSampleType ts,
                                                 ImageColorType tc) {
  DecodedImage converted;
  const DecodedImage& img = in_layout(image, tc, ts, converted);
  // The kind comes from the target pair and not from `image`, because the pixels are in the target
  // layout by now.
  auto out = write_generic_format(format, img.width, img.height, kind_for(tc, ts), img.pixels);
  if (!out) return base::unexpected(CodecError::encode_failed(format, out.error()));
  return std::move(*out);
}

}  // namespace qv::codecs
