// TIFF reading on libtiff over the bytes in memory: camera raw files refused first, the colour type
// and sample format decided by our tables before any pixel memory is reserved, strips or tiles of the
// first image read into one buffer, then metadata and the count of further pages.
#include <libdeflate.h>
#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <tiffio.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <variant>

#include "codecs/image/convert.hpp"
#include "codecs/image/utf8_p.hpp"
#include "codecs/tiff/tiff.hpp"

namespace qv::codecs {

namespace {
constexpr ImageFormat kFmt = ImageFormat::Tiff;
constexpr uint64_t kIntermediateCap = uint64_t{1} << 30;

struct Source {
  std::span<const uint8_t> data;
  uint64_t pos = 0;
  std::string error;
  bool limit_hit = false;
};

tmsize_t src_read(thandle_t h, void* buf, tmsize_t size) {
  auto* s = static_cast<Source*>(h);
  if (size < 0 || s->pos >= s->data.size()) return 0;
  const uint64_t n = std::min<uint64_t>(uint64_t(size), s->data.size() - s->pos);
  std::memcpy(buf, s->data.data() + s->pos, n);
  s->pos += n;
  return tmsize_t(n);
}
tmsize_t src_write(thandle_t, void*, tmsize_t) {
  return -1;
}
toff_t src_seek(thandle_t h, toff_t off, int whence) {
  auto* s = static_cast<Source*>(h);
  uint64_t base = whence == SEEK_CUR ? s->pos : whence == SEEK_END ? s->data.size() : 0;
  s->pos = base + off;
  return s->pos;
}
int src_close(thandle_t) {
  return 0;
}
toff_t src_size(thandle_t h) {
  return static_cast<Source*>(h)->data.size();
}
int src_map(thandle_t h, void** base, toff_t* size) {
  auto* s = static_cast<Source*>(h);
  *base = const_cast<uint8_t*>(s->data.data());
  *size = s->data.size();
  return 1;
}
void src_unmap(thandle_t, void*, toff_t) {}

int on_error(TIFF*, void* user, const char*, const char* fmt, va_list ap) {
  auto* s = static_cast<Source*>(user);
  char buf[512];
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  if (std::strstr(buf, "limit defined in open options")) s->limit_hit = true;
  if (s->error.empty()) s->error = buf;
  return 1;
}
int on_warning(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

CodecError decoder_error(const Source& s, std::string_view fallback) {
  if (s.limit_hit) return CodecError::limit_exceeded("TIFF decoder limit");
  return CodecError::malformed(kFmt, s.error.empty() ? std::string(fallback) : s.error);
}

// Header texts for the failures a reader sees before any directory exists.
std::optional<CodecError> check_header(std::span<const uint8_t> d) {
  const auto fill = CodecError::malformed(kFmt, "failed to fill whole buffer");
  if (d.size() < 2) return fill;
  const bool le = d[0] == 'I' && d[1] == 'I', be = d[0] == 'M' && d[1] == 'M';
  if (!le && !be) return CodecError::malformed(kFmt, "format error: TIFF signature not found");
  if (d.size() < 4) return fill;
  const uint16_t version = le ? uint16_t(d[2] | d[3] << 8) : uint16_t(d[2] << 8 | d[3]);
  if (version != 42 && version != 43)
    return CodecError::malformed(kFmt, "format error: TIFF signature invalid");
  if (d.size() < (version == 42 ? 8u : 16u)) return fill;
  return std::nullopt;
}

std::string compression_name(uint32_t c) {
  switch (c) {
    case 1:
      return "None";
    case 2:
      return "Huffman";
    case 3:
      return "Fax3";
    case 4:
      return "Fax4";
    case 5:
      return "LZW";
    case 6:
      return "JPEG";
    case 7:
      return "ModernJPEG";
    case 8:
      return "Deflate";
    case 32946:
      return "OldDeflate";
    case 32773:
      return "PackBits";
    case 50000:
      return "ZSTD";
    case 50001:
      return "WebP";
    default:
      return "Unknown(" + std::to_string(c) + ")";
  }
}

std::string photometric_name(uint32_t p) {
  static constexpr const char* kNames[] = {"WhiteIsZero",      "BlackIsZero", "RGB",   "RGBPalette",
                                           "TransparencyMask", "CMYK",        "YCbCr", "",
                                           "CIELab",           "IccLab",      "ItuLab"};
  return p < 11 && p != 7 ? kNames[p] : "Unknown(" + std::to_string(p) + ")";
}

// The decoder's colour type, with its printed form for messages.
struct TiffColor {
  enum Kind { Gray, Multiband, Rgb, Rgba, Cmyk, Cmyka, YCbCr, Lab } kind;
  uint32_t bits;
  uint32_t samples;
  std::string text() const {
    static constexpr const char* kNames[] = {"Gray", "", "RGB", "RGBA", "CMYK", "CMYKA", "YCbCr", "Lab"};
    if (kind == Multiband)
      return "Multiband { bit_depth: " + std::to_string(bits) + ", num_samples: " + std::to_string(samples) +
             " }";
    return std::string(kNames[kind]) + "(" + std::to_string(bits) + ")";
  }
};

// The list printed in full up to a readable length; a longer one shows its start and its length.
std::string bits_list(uint32_t bits, uint32_t n) {
  constexpr uint32_t kShown = 8;
  std::string s = "[";
  for (uint32_t i = 0; i < std::min(n, kShown); ++i) s += (i ? ", " : "") + std::to_string(bits);
  if (n > kShown) s += ", ... " + std::to_string(n) + " in all";
  return s + "]";
}

CodecResult<TiffColor> tiff_color(uint32_t photometric, uint32_t spp, uint32_t bits, uint32_t extra,
                                  bool alpha, uint32_t sample_format) {
  const uint32_t colour = spp >= extra ? spp - extra : 0;
  auto refuse = [&] {
    return base::unexpected(CodecError::unsupported(
        kFmt, "Photometric interpretation " + photometric_name(photometric) + " with bits per sample " +
                  bits_list(bits, spp) + " is unsupported"));
  };
  switch (photometric) {
    case 0:
    case 1:
      return spp == 1 ? TiffColor{TiffColor::Gray, bits, 1} : TiffColor{TiffColor::Multiband, bits, spp};
    case 2:
      if (colour == 3) return TiffColor{alpha ? TiffColor::Rgba : TiffColor::Rgb, bits, spp};
      if (colour == 4) return TiffColor{TiffColor::Rgba, bits, spp};
      return refuse();
    case 5:
      if (colour == 4) return TiffColor{alpha ? TiffColor::Cmyka : TiffColor::Cmyk, bits, spp};
      if (colour == 5) return TiffColor{TiffColor::Cmyka, bits, spp};
      return refuse();
    case 6:
      if (colour == 3) return TiffColor{TiffColor::YCbCr, bits, spp};
      return refuse();
    case 9:
      if (colour == 3 && sample_format == 1) return TiffColor{TiffColor::Lab, bits, spp};
      return refuse();
    case 3:
    case 4:
    case 8:
    case 10:
      return refuse();
    default:
      return base::unexpected(CodecError::unsupported(kFmt, "unknown photometric interpretation"));
  }
}

std::optional<ImageColorType> image_color(const TiffColor& c) {
  switch (c.kind) {
    case TiffColor::Gray:
      return ImageColorType::Gray;
    case TiffColor::Multiband:
      if (c.samples == 2) return ImageColorType::GrayA;
      return std::nullopt;
    case TiffColor::Rgb:
      return ImageColorType::Rgb;
    case TiffColor::Rgba:
      return ImageColorType::Rgba;
    case TiffColor::Cmyk:
      return ImageColorType::Cmyk;
    case TiffColor::Cmyka:
      return ImageColorType::CmykA;
    default:
      return std::nullopt;
  }
}

struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
struct OptionsFree {
  void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

// The most one stored byte can decode to: PackBits runs are 2 bytes for 128, a 9-bit LZW code
// stands for at most 4094 bytes, DEFLATE for 1032.
uint64_t max_expansion(uint16_t compression) {
  switch (compression) {
    case 32773: return 64;
    case 5: return 3640;
    case 8:
    case 32946: return 1032;
    default: return 1;
  }
}

// Weighs strips or tiles against the file before the rows are reserved, so a header that promises
// more than the file carries fails at once. Each must be able to decode to its `need` bytes: its byte
// count, cut to what the file really holds, times the most its compression expands; together they
// must fit the file, since libtiff fills a short offset list with entries at offset 0 that would
// otherwise have every missing tile read the same bytes again.
struct StrileBudget {
  TIFF* tif;
  uint64_t file_size;
  uint16_t compression;
  uint64_t used = 0;

  bool can_fill(uint32_t index, uint64_t need) {
    const uint64_t off = TIFFGetStrileOffset(tif, index), count = TIFFGetStrileByteCount(tif, index);
    const uint64_t have = off > 0 && off < file_size ? std::min(count, file_size - off) : 0;
    const uint64_t least = (need + max_expansion(compression) - 1) / max_expansion(compression);
    used += least;
    return have >= least && used <= file_size;
  }
};

// Deflate strips without a predictor, bit reversal or byte swapping are plain zlib streams of exactly
// their rows: these are inflated on the pool straight into `out`. A strip whose stream does not fill
// its rows exactly and check out (corrupt, short, longer than its rows, outside the file) is read
// afterwards through libtiff, so every file decodes, or fails, as it does strip by strip.
bool inflate_strips(TIFF* tif, std::span<const uint8_t> file, uint32_t first_strip, uint32_t rps,
                    uint32_t strips, uint32_t height, uint64_t row_bytes, std::vector<uint8_t>& out) {
  const size_t total = size_t(row_bytes * height);
  std::vector<std::pair<uint64_t, uint64_t>> where(strips);
  for (uint32_t s = 0; s < strips; ++s)
    where[s] = {TIFFGetStrileOffset(tif, first_strip + s), TIFFGetStrileByteCount(tif, first_strip + s)};
  out.resize(total);
  using Inflater = std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)>;
  tbb::enumerable_thread_specific<Inflater> inflaters(
      [] { return Inflater(libdeflate_alloc_decompressor(), libdeflate_free_decompressor); });
  std::vector<uint8_t> left(strips, 0);
  tbb::parallel_for(uint32_t{0}, strips, [&](uint32_t s) {
    const auto [off, count] = where[s];
    const uint64_t first = uint64_t{s} * rps * row_bytes, size = std::min(rps, height - s * rps) * row_bytes;
    libdeflate_decompressor* inflater = inflaters.local().get();
    if (!inflater || off == 0 || off > file.size() || count > file.size() - off ||
        libdeflate_zlib_decompress(inflater, file.data() + off, count, out.data() + first, size, nullptr) !=
            LIBDEFLATE_SUCCESS)
      left[s] = 1;
  });
  for (uint32_t s = 0; s < strips; ++s) {
    if (!left[s]) continue;
    const uint64_t first = uint64_t{s} * rps * row_bytes, size = std::min(rps, height - s * rps) * row_bytes;
    if (TIFFReadEncodedStrip(tif, first_strip + s, out.data() + first, tmsize_t(size)) < 0) return false;
  }
  return true;
}

// Reads one sample plane of the current image into `out`, `row_bytes` per row: the whole image when
// the samples are stored together (plane 0), one sample of every pixel when they are stored apart.
// Every strip and tile of the plane is first checked to be able to fill its part; only then is `out`
// reserved, and it grows as strips or rows of tiles arrive.
bool read_plane(TIFF* tif, std::span<const uint8_t> file, uint16_t compression, bool plain_deflate,
                uint16_t plane, uint32_t width, uint32_t height, uint64_t row_bytes, uint32_t bits,
                uint64_t max_alloc, std::vector<uint8_t>& out, std::optional<CodecError>& refusal) {
  const uint64_t file_size = file.size();
  auto read_error = [&](const char* what, uint32_t index) {
    refusal = CodecError::malformed(kFmt, "Read error on " + std::string(what) + " " + std::to_string(index));
    return false;
  };
  if (TIFFIsTiled(tif)) {
    uint32_t tw = 0, th = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
    if (tw == 0 || th == 0) return false;
    const uint64_t pixel_bits = row_bytes * 8 / std::max<uint32_t>(width, 1);
    if (bits < 8 && (uint64_t{tw} * bits) % 8 != 0) {
      refusal = CodecError::unsupported(kFmt, "tile rows are not aligned to byte boundaries");
      return false;
    }
    const uint64_t tile_row = bits < 8 ? (uint64_t{tw} * bits + 7) / 8 : uint64_t{tw} * pixel_bits / 8;
    const tmsize_t tile_size = TIFFTileSize(tif);
    if (tile_size <= 0 || uint64_t(tile_size) < tile_row * th) return false;
    // A tile's sides come from the file, not from the image the limits admitted. A tile is refused
    // past the intermediate limit and must store what it promises; of a tile reaching past the image
    // only the rows inside it are decoded, so a tile far larger than a small image costs no more than
    // those rows.
    if (uint64_t(tile_size) > max_alloc) {
      refusal = CodecError::limit_exceeded("TIFF decoder limit");
      return false;
    }
    StrileBudget budget{tif, file_size, compression};
    for (uint32_t ty = 0; ty < height; ty += th)
      for (uint32_t tx = 0; tx < width; tx += tw) {
        const uint32_t index = TIFFComputeTile(tif, tx, ty, 0, plane);
        if (!budget.can_fill(index, uint64_t(tile_size))) return read_error("tile", index);
      }
    out.reserve(size_t(row_bytes * height));
    const uint64_t want = tile_row * std::min(th, height);
    std::vector<uint8_t> tile(static_cast<size_t>(want));
    for (uint32_t ty = 0; ty < height; ty += th) {
      const uint32_t rows = std::min(th, height - ty);
      out.resize(size_t((uint64_t{ty} + rows) * row_bytes));
      for (uint32_t tx = 0; tx < width; tx += tw) {
        if (TIFFReadEncodedTile(tif, TIFFComputeTile(tif, tx, ty, 0, plane), tile.data(),
                                tmsize_t(tile_row * rows)) < 0)
          return false;
        const uint64_t x0 = bits < 8 ? uint64_t{tx} * bits / 8 : uint64_t{tx} * pixel_bits / 8;
        const uint64_t n = std::min<uint64_t>(tile_row, row_bytes - x0);
        for (uint32_t r = 0; r < rows; ++r)
          std::memcpy(out.data() + (ty + r) * row_bytes + x0, tile.data() + r * tile_row, n);
      }
    }
    return true;
  }
  uint32_t rps = height;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rps);
  rps = std::clamp<uint32_t>(rps, 1, height);
  const uint32_t strips = uint32_t((uint64_t{height} + rps - 1) / rps);
  // Planes are stored one after another, each with its own run of strips.
  const uint64_t first64 = uint64_t{plane} * strips;
  if (TIFFNumberOfStrips(tif) < first64 + strips) return false;
  const uint32_t first = uint32_t(first64);
  StrileBudget budget{tif, file_size, compression};
  for (uint32_t s = 0; s < strips; ++s)
    if (!budget.can_fill(first + s, std::min(rps, height - s * rps) * row_bytes))
      return read_error("strip", first + s);
  if (plain_deflate && strips > 1)
    return inflate_strips(tif, file, first, rps, strips, height, row_bytes, out);
  out.reserve(size_t(row_bytes * height));
  for (uint32_t s = 0; s < strips; ++s) {
    const uint32_t rows = std::min(rps, height - s * rps);
    const uint64_t off = uint64_t{s} * rps * row_bytes;
    out.resize(size_t(off + rows * row_bytes));
    if (TIFFReadEncodedStrip(tif, first + s, out.data() + off, tmsize_t(rows * row_bytes)) < 0) return false;
  }
  return true;
}

std::optional<ImportNote> count_tiff_pages(TIFF* tif) {
  if (TIFFLastDirectory(tif)) return std::nullopt;
  uint32_t pages = 1;
  bool complete = false;
  for (int i = 0; i < 10000; ++i) {
    if (!TIFFReadDirectory(tif)) break;
    uint32_t subfile = 0;
    if (!TIFFGetField(tif, TIFFTAG_SUBFILETYPE, &subfile) || (subfile & 5) == 0) ++pages;
    if (TIFFLastDirectory(tif)) {
      complete = true;
      break;
    }
  }
  if (pages < 2) return std::nullopt;
  return ImportNote::first_page_only(complete ? std::optional<uint32_t>(pages) : std::nullopt);
}

ImageMetadata read_metadata(TIFF* tif) {
  ImageMetadata meta;
  uint32_t len = 0;
  void* ptr = nullptr;
  if (TIFFGetField(tif, TIFFTAG_XMLPACKET, &len, &ptr) && ptr) {
    std::string xmp(static_cast<const char*>(ptr), len);
    if (detail::valid_utf8(xmp)) {
      while (!xmp.empty() && xmp.back() == '\0') xmp.pop_back();
      meta.xmp = std::move(xmp);
    }
  }
  uint16_t unit = 2;
  if (!TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit)) unit = 2;
  float xr = 0, yr = 0;
  if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xr) && TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yr) && xr > 0 &&
      yr > 0 && std::isfinite(xr) && std::isfinite(yr)) {
    if (unit == 3)
      meta.resolution = std::pair{float(double(xr) * 2.54), float(double(yr) * 2.54)};
    else if (unit == 2)
      meta.resolution = std::pair{xr, yr};
  }
  for (const auto& row : TIFF_TEXT_TAGS) {
    const char* text = nullptr;
    if (TIFFGetField(tif, row.tag, &text) && text && *text)
      meta.text.emplace_back(std::string(row.key), text);
  }
  return meta;
}

// Straight alpha from associated alpha; colour under zero alpha stays as stored.
CodecResult<DecodedImage> unassociate(DecodedImage img) {
  auto v = samples_to_f32(img);
  const uint32_t n = img.channels();
  for (size_t p = 0; p + n <= v.size(); p += n) {
    const float a = v[p + n - 1];
    if (!(a > 0.0f) || !std::isfinite(a)) continue;
    for (uint32_t c = 0; c + 1 < n; ++c)
      v[p + c] = img.sample_type == ImageSampleType::F32 || img.sample_type == ImageSampleType::F16
                     ? v[p + c] / a
                     : std::min(1.0f, v[p + c] / a);
  }
  return decoded_image_from_f32_samples(img.width, img.height, img.color_type, img.sample_type, v);
}
}  // namespace

CodecResult<DecodedImage> decode_tiff(std::span<const uint8_t> data, const DecodeLimits& limits) {
  if (is_camera_raw_tiff(data))
    return base::unexpected(
        CodecError::unsupported(kFmt,
                                "camera raw files (such as CR2, NEF, ARW or DNG) are not "
                                "flat images, and this one is of a raw kind the camera raw "
                                "import does not recognise"));
  if (auto bad = check_header(data)) return base::unexpected(*bad);

  Source src;
  src.data = data;
  std::unique_ptr<TIFFOpenOptions, OptionsFree> opts(TIFFOpenOptionsAlloc());
  TIFFOpenOptionsSetErrorHandlerExtR(opts.get(), on_error, &src);
  TIFFOpenOptionsSetWarningHandlerExtR(opts.get(), on_warning, &src);
  TIFFOpenOptionsSetMaxSingleMemAlloc(opts.get(), tmsize_t(std::min(limits.max_alloc, kIntermediateCap)));
  std::unique_ptr<TIFF, TiffCloser> tif(TIFFClientOpenExt("memory", "r", &src, src_read, src_write, src_seek,
                                                          src_close, src_size, src_map, src_unmap,
                                                          opts.get()));
  if (!tif) return base::unexpected(decoder_error(src, "format error: image file directory not found"));
  TIFF* t = tif.get();

  uint32_t width = 0, height = 0;
  uint16_t spp = 1, bits = 1, photometric = 1, sample_format = 1, planar = 1, compression = 1, predictor = 1;
  uint16_t extra_count = 0;
  uint16_t* extra = nullptr;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
  if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric))
    return base::unexpected(
        CodecError::malformed(kFmt, "format error: required tag `PhotometricInterpretation` not found"));
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &sample_format);
  TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(t, TIFFTAG_PREDICTOR, &predictor);
  TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &extra_count, &extra);
  if (spp == 0)
    return base::unexpected(CodecError::malformed(kFmt, "format error: samples per pixel is zero"));
  const bool alpha = extra_count > 0 && extra && extra[0] != 0;
  const bool associated = extra_count > 0 && extra && extra[0] == 1;

  auto color = tiff_color(photometric, spp, bits, extra_count, alpha, sample_format);
  if (!color) return base::unexpected(color.error());
  const auto ict = image_color(*color);
  if (!ict) return base::unexpected(CodecError::unsupported(kFmt, "colour type " + color->text()));
  const uint32_t channels = channel_count(*ict);
  if (auto ok = check_decode_limits(limits, width, height, uint64_t{channels} * (bits <= 8 ? 1 : bits / 8));
      !ok)
    return base::unexpected(ok.error());
  const bool white_is_zero = photometric == 0;

  // Sample buffer kind, then what the decoder can read for this colour type.
  const bool packed = bits < 8;
  if (sample_format == 3 && bits != 16 && bits != 32 && bits != 64)
    return base::unexpected(
        CodecError::unsupported(kFmt, std::to_string(bits) + " samples per pixel is unsupported"));
  if (sample_format < 1 || sample_format > 3) {
    const std::string f = sample_format == 4 ? "Void" : "Unknown(" + std::to_string(sample_format) + ")";
    return base::unexpected(CodecError::unsupported(kFmt, "sample format [" + f + "] is unsupported"));
  }
  const bool gray_like = color->kind == TiffColor::Gray || color->kind == TiffColor::Multiband;
  if (!(bits == 8 || bits == 16 || bits == 32 || bits == 64 || (packed && gray_like && bits >= 1)))
    return base::unexpected(CodecError::unsupported(kFmt, "color type " + color->text() + " is unsupported"));
  if (predictor == 2 && (packed || sample_format > 3))
    return base::unexpected(
        CodecError::unsupported(kFmt, "horizontal predictor for " + color->text() + " is unsupported"));
  if (predictor == 3 && (packed || sample_format != 3))
    return base::unexpected(
        CodecError::unsupported(kFmt, "floating point predictor for " + color->text() + " is unsupported"));
  if (compression != 1 && compression != 5 && compression != 8 && compression != 32946 &&
      compression != 32773)
    return base::unexpected(CodecError::unsupported(
        kFmt, "compression method " + compression_name(compression) + " is unsupported"));
  if (sample_format == 2 || (sample_format == 1 && bits == 64) || (packed && color->kind != TiffColor::Gray))
    return base::unexpected(CodecError::unsupported(kFmt, "sample format for " + color->text()));

  // Samples stored together are read as one plane holding every sample a pixel stores; samples stored
  // apart are read plane by plane, only the kept channels' planes, each into its place in the pixels.
  const bool separate = planar == PLANARCONFIG_SEPARATE && spp > 1 && !packed;
  const uint32_t plane_samples = separate ? 1 : spp;
  const uint64_t sample_bytes = packed ? 0 : bits / 8;
  const uint64_t row_bytes =
      packed ? (uint64_t{width} * bits + 7) / 8 : uint64_t{width} * plane_samples * sample_bytes;
  // The sample buffer holds every sample a pixel stores, extra samples beyond the kept channels
  // included, so it is that size which has to fit the limits before it is reserved.
  if (!packed && plane_samples > channels) {
    if (auto ok = check_decode_limits(limits, width, height, uint64_t{plane_samples} * sample_bytes); !ok)
      return base::unexpected(ok.error());
  }
  std::vector<uint8_t> buf;
  std::optional<CodecError> refusal;
  // Tag queries above may have reported through the error handler without failing; the message
  // for a failed read must be the read's own.
  src.error.clear();
  uint16_t fill_order = FILLORDER_MSB2LSB;
  TIFFGetFieldDefaulted(t, TIFFTAG_FILLORDER, &fill_order);
  const bool plain_deflate = (compression == 8 || compression == 32946) && predictor == 1 &&
                             fill_order == FILLORDER_MSB2LSB && !TIFFIsByteSwapped(t) &&
                             photometric != PHOTOMETRIC_YCBCR;
  const uint64_t max_alloc = std::min(limits.max_alloc, kIntermediateCap);
  auto failed_read = [&] {
    if (refusal) return *refusal;
    return decoder_error(src, "compressed data is corrupt");
  };
  if (!separate) {
    if (!read_plane(t, data, compression, plain_deflate, 0, width, height, row_bytes, bits, max_alloc, buf,
                    refusal))
      return base::unexpected(failed_read());
    // Extra samples past the kept channels are dropped here, so the pixels hold the colour type's
    // channels only.
    if (!packed && spp > channels) {
      const size_t from = size_t(spp * sample_bytes), to = size_t(channels * sample_bytes);
      const size_t pixels = size_t(uint64_t{width} * height);
      for (size_t p = 1; p < pixels; ++p) std::memmove(buf.data() + p * to, buf.data() + p * from, to);
      buf.resize(pixels * to);
      buf.shrink_to_fit();
    }
  } else {
    std::vector<uint8_t> plane;
    const size_t pixels = size_t(uint64_t{width} * height), step = size_t(channels * sample_bytes);
    const size_t bytes = size_t(sample_bytes);
    for (uint16_t c = 0; c < channels; ++c) {
      plane.clear();
      if (!read_plane(t, data, compression, plain_deflate, c, width, height, row_bytes, bits, max_alloc,
                      plane, refusal))
        return base::unexpected(failed_read());
      if (buf.empty()) buf.resize(pixels * step);
      tbb::parallel_for(tbb::blocked_range<size_t>(0, pixels, 4096),
                        [&](const tbb::blocked_range<size_t>& r) {
                          for (size_t p = r.begin(); p < r.end(); ++p)
                            std::memcpy(buf.data() + p * step + c * bytes, plane.data() + p * bytes, bytes);
                        });
    }
  }

  // libtiff hands samples over in the machine's byte order, which is the decoded image's order here.
  static_assert(std::endian::native == std::endian::little);
  CodecResult<DecodedImage> built = base::unexpected(CodecError{});
  if (packed) {
    auto gray = expand_packed_gray(buf, width, height, bits);
    if (!gray) return base::unexpected(gray.error());
    built = new_decoded_image(width, height, ImageColorType::Gray, ImageSampleType::U8, std::move(*gray));
  } else if (bits == 8) {
    built = new_decoded_image(width, height, *ict, ImageSampleType::U8, std::move(buf));
  } else if (bits == 16 && sample_format == 1) {
    built = new_decoded_image(width, height, *ict, ImageSampleType::U16, std::move(buf));
  } else if (bits == 32 && sample_format == 1) {
    std::vector<uint16_t> narrow(buf.size() / 4);
    const auto* w = reinterpret_cast<const uint32_t*>(buf.data());
    for (size_t i = 0; i < narrow.size(); ++i) narrow[i] = uint16_t(w[i] >> 16);
    built = decoded_image_from_u16(width, height, *ict, narrow);
  } else if (bits == 16) {
    built = new_decoded_image(width, height, *ict, ImageSampleType::F16, std::move(buf));
  } else if (bits == 32) {
    built = new_decoded_image(width, height, *ict, ImageSampleType::F32, std::move(buf));
  } else {
    std::vector<float> narrow(buf.size() / 8);
    const auto* d = reinterpret_cast<const double*>(buf.data());
    for (size_t i = 0; i < narrow.size(); ++i) narrow[i] = float(d[i]);
    built = decoded_image_from_f32(width, height, *ict, narrow);
  }
  if (!built) return built;
  DecodedImage img = std::move(*built);

  if (white_is_zero && (img.color_type == ImageColorType::Gray || img.color_type == ImageColorType::GrayA)) {
    auto v = samples_to_f32(img);
    const uint32_t step = img.channels();
    for (size_t i = 0; i < v.size(); i += step) v[i] = 1.0f - v[i];
    auto inv = decoded_image_from_f32_samples(img.width, img.height, img.color_type, img.sample_type, v);
    if (!inv) return inv;
    img = std::move(*inv);
  }
  if (associated && has_alpha(img.color_type)) {
    auto straight = unassociate(std::move(img));
    if (!straight) return straight;
    img = std::move(*straight);
  }

  uint32_t icc_len = 0;
  void* icc = nullptr;
  if (TIFFGetField(t, TIFFTAG_ICCPROFILE, &icc_len, &icc) && icc) {
    const auto* p = static_cast<const uint8_t*>(icc);
    img.icc_profile = std::vector<uint8_t>(p, p + icc_len);
  }
  img.metadata = read_metadata(t);
  if (auto note = count_tiff_pages(t)) img.notes.push_back(*note);
  return img;
}

}  // namespace qv::codecs
