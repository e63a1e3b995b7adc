// Generic-path writers. BMP, TGA (run-length encoded) and Radiance HDR come from stb_image_write,
// QOI from the reference qoi.h, GIF from giflib with its own palette quantisation, and ICO is one
// PNG image inside an icon directory (the form icon files use for 256-pixel images).
#include "codecs/image/generic_writers.hpp"

#include <gif_lib.h>
#include <stb_image_write.h>

#include <climits>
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

uint32_t kind_channels(PixelKind k) {
  switch (k) {
    case PixelKind::Gray8: return 1;
    case PixelKind::GrayA8: return 2;
    case PixelKind::Rgb8:
    case PixelKind::RgbF32: return 3;
    default: return 4;
  }
}

void append(void* ctx, void* data, int size) {
  auto* out = static_cast<Bytes*>(ctx);
  const auto* p = static_cast<const uint8_t*>(data);
  out->insert(out->end(), p, p + size);
}

WriteResult stb_write(ImageFormat f, uint32_t w, uint32_t h, PixelKind kind, std::span<const uint8_t> px) {
  if (w > INT_MAX || h > INT_MAX) return base::unexpected(std::string("image too large for the writer"));
  Bytes out;
  const int comp = static_cast<int>(kind_channels(kind));
  int ok = 0;
  if (f == ImageFormat::Bmp) ok = stbi_write_bmp_to_func(append, &out, int(w), int(h), comp, px.data());
  else if (f == ImageFormat::Tga) ok = stbi_write_tga_to_func(append, &out, int(w), int(h), comp, px.data());
  else ok = stbi_write_hdr_to_func(append, &out, int(w), int(h), comp, reinterpret_cast<const float*>(px.data()));
  if (!ok) return base::unexpected(std::string("the writer could not encode the image"));
  return out;
}

WriteResult qoi_write(uint32_t w, uint32_t h, PixelKind kind, std::span<const uint8_t> px) {
  qoi_desc desc{w, h, static_cast<unsigned char>(kind_channels(kind)), QOI_SRGB};
  int len = 0;
  void* data = qoi_encode(px.data(), &desc, &len);
  if (data == nullptr) return base::unexpected(std::string("image too large for QOI"));
  Bytes out(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + len);
  std::free(data);
  return out;
}

// An icon directory of one entry whose image is a PNG; 256 is written as 0 in the entry.
WriteResult ico_write(uint32_t w, uint32_t h, std::span<const uint8_t> rgba) {
  auto img = new_decoded_image(w, h, ImageColorType::Rgba, ImageSampleType::U8, Bytes(rgba.begin(), rgba.end()));
  if (!img) return base::unexpected(fmt_codec_error(img.error()));
  auto png = encode_png(*img, ImageSampleType::U8, ImageColorType::Rgba, EncodeOptions{});
  if (!png) return base::unexpected(fmt_codec_error(png.error()));
  Bytes out = {0, 0, 1, 0, 1, 0};
  const uint32_t size = static_cast<uint32_t>(png->size());
  out.insert(out.end(), {static_cast<uint8_t>(w & 0xFF), static_cast<uint8_t>(h & 0xFF), 0, 0, 1, 0, 32, 0});
  for (int s = 0; s < 32; s += 8) out.push_back(static_cast<uint8_t>(size >> s));
  out.insert(out.end(), {22, 0, 0, 0});
  out.insert(out.end(), png->begin(), png->end());
  return out;
}

int gif_append(GifFileType* gif, const GifByteType* data, int len) {
  append(gif->UserData, const_cast<GifByteType*>(data), len);
  return len;
}

struct GifCloser {
  void operator()(GifFileType* g) const {
    int err = 0;
    EGifCloseFile(g, &err);
  }
};
struct MapFree {
  void operator()(ColorMapObject* m) const { GifFreeMapObject(m); }
};

// One frame; pixels with alpha below one half become the transparent palette entry.
WriteResult gif_write(uint32_t w, uint32_t h, std::span<const uint8_t> rgba) {
  const size_t n = size_t{w} * h;
  Bytes r(n), g(n), b(n), index(n);
  bool any_transparent = false;
  for (size_t i = 0; i < n; ++i) {
    r[i] = rgba[4 * i];
    g[i] = rgba[4 * i + 1];
    b[i] = rgba[4 * i + 2];
    any_transparent = any_transparent || rgba[4 * i + 3] < 128;
  }
  GifColorType colors[256] = {};
  int map_size = any_transparent ? 255 : 256;
  if (GifQuantizeBuffer(w, h, &map_size, r.data(), g.data(), b.data(), index.data(), colors) == GIF_ERROR)
    return base::unexpected(std::string("palette quantisation failed"));
  const int transparent = any_transparent ? 255 : -1;
  if (any_transparent)
    for (size_t i = 0; i < n; ++i)
      if (rgba[4 * i + 3] < 128) index[i] = 255;

  Bytes out;
  int err = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(EGifOpen(&out, gif_append, &err));
  if (!gif) return base::unexpected(std::string(GifErrorString(err)));
  std::unique_ptr<ColorMapObject, MapFree> map(GifMakeMapObject(256, colors));
  if (!map) return base::unexpected(std::string("cannot allocate the palette"));
  auto fail = [&]() { return base::unexpected(std::string(GifErrorString(gif->Error))); };
  EGifSetGifVersion(gif.get(), transparent >= 0);
  if (EGifPutScreenDesc(gif.get(), int(w), int(h), 8, 0, map.get()) == GIF_ERROR) return fail();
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
  GifFileType* raw = gif.release();
  if (EGifCloseFile(raw, &err) == GIF_ERROR) return base::unexpected(std::string(GifErrorString(err)));
  return out;
}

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
  auto out = write_generic_format(format, img.width, img.height, kind_for(tc, ts), img.pixels);
  if (!out) return base::unexpected(CodecError::encode_failed(format, out.error()));
  return std::move(*out);
}

}  // namespace qv::codecs
