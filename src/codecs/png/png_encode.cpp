// PNG writing on libpng's chunk writer. Metadata chunks are built here so their content is exactly
// ours (libpng would validate and rewrite profiles and keywords); image data comes from libpng's own
// row writer, our Adam7 interlacer, or the multi-threaded compressor for large images.
#include <libdeflate.h>
#include <png.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <thread>

#include "base/numeric.hpp"
#include "codecs/image/convert.hpp"
#include "codecs/image/orientation.hpp"
#include "codecs/image/utf8_p.hpp"
#include "codecs/png/png.hpp"

namespace qv::codecs {

namespace {
constexpr ImageFormat kFmt = ImageFormat::Png;
// encode_png compares this with the byte size of the pixels, indexed_png_in_bands with the pixel
// count, which is the same thing at one byte per index. A 1024x1024 Rgba image at 8 bits is
// exactly 4194304 bytes and so already qualifies.
constexpr size_t kParallelThreshold = 4194304;

// The name is four letters plus a closing NUL. The data is the chunk body alone, since
// png_write_chunk adds the length and the CRC.
struct RawChunk {
  png_byte name[5];
  std::vector<uint8_t> data;
};

// Everything libpng needs, prepared before the setjmp frame so that no C++ object with a
// destructor lives inside it.
struct WriteJob {
  uint32_t width = 0, height = 0;
  int bit_depth = 8, color_type = 0, interlace = PNG_INTERLACE_NONE;
  std::optional<std::pair<uint32_t, uint32_t>> phys;
  // The raw pointers in this struct (exif, palette, idat, rows) are borrowed: whoever fills the
  // job must keep their targets alive until write_with_libpng returns.
  const std::vector<uint8_t>* exif = nullptr;
  const std::vector<std::array<uint8_t, 3>>* palette = nullptr;
  // Alpha per palette index, read only when a palette is set. It may be shorter than the palette,
  // as PNG treats the entries after its end as opaque.
  std::vector<uint8_t> trns;
  std::optional<RawChunk> iccp;
  std::vector<RawChunk> text;              // tEXt entries, then iTXt entries
  // When this is set, run_libpng ignores rows, zlib_level and filters, so the stream must already
  // match the width, height, depth and interlacing of the header.
  const std::vector<uint8_t>* idat = nullptr;  // precompressed zlib stream, written as one IDAT
  const uint8_t* rows = nullptr;           // otherwise libpng compresses these rows
  size_t row_bytes = 0;
  int zlib_level = 6;
  int filters = PNG_ALL_FILTERS;
};

// The same object serves as libpng's I/O pointer and its error pointer, so the callbacks can reach
// the output and the message buffer without globals.
struct IoState {
  std::vector<uint8_t>* out;
  char message[256];
};

void on_write(png_structp png, png_bytep data, size_t len) {
  auto* io = static_cast<IoState*>(png_get_io_ptr(png));
  io->out->insert(io->out->end(), data, data + len);
}
void on_flush(png_structp) {}
// libpng requires that an error handler does not return. The message is copied first, into a plain
// array, then the jump lands in the setjmp branch of run_libpng.
void on_error(png_structp png, png_const_charp msg) {
  auto* io = static_cast<IoState*>(png_get_error_ptr(png));
  std::snprintf(io->message, sizeof io->message, "%s", msg ? msg : "libpng error");
  png_longjmp(png, 1);
}
void on_warning(png_structp, png_const_charp) {}

// Returns false with io.message set on failure.
bool run_libpng(const WriteJob& job, IoState& io, std::vector<png_bytep>& row_ptrs) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &io, on_error, on_warning);
  if (png == nullptr) {
    std::snprintf(io.message, sizeof io.message, "cannot create PNG writer");
    return false;
  }
  // A failure up to here is cleaned up by hand, because the jump target is not set yet.
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    std::snprintf(io.message, sizeof io.message, "cannot create PNG writer");
    return false;
  }
  // The first pass yields 0 and goes on; a libpng error further down comes back here with 1. By
  // then on_error has filled io.message, so only the structs need freeing. Bytes already written
  // stay in the output vector, which write_with_libpng drops on failure.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &io, on_write, on_flush);
  // libpng's default cap of one million columns is a reader's safety limit; PNG allows 2^31 - 1.
  png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
  png_set_IHDR(png, info, job.width, job.height, job.bit_depth, job.color_type, job.interlace,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (job.phys) png_set_pHYs(png, info, job.phys->first, job.phys->second, PNG_RESOLUTION_METER);
  if (job.exif && !job.exif->empty())
    png_set_eXIf_1(png, info, static_cast<png_uint_32>(job.exif->size()),
                   const_cast<png_bytep>(job.exif->data()));
  // libpng copies the palette, so the local array may end with this block. The 256 slots are
  // enough because write_indexed_png refuses a larger palette before it builds the job.
  if (job.palette) {
    png_color pal[256];
    for (size_t i = 0; i < job.palette->size(); ++i)
      pal[i] = {(*job.palette)[i][0], (*job.palette)[i][1], (*job.palette)[i][2]};
    png_set_PLTE(png, info, pal, static_cast<int>(job.palette->size()));
    if (!job.trns.empty())
      png_set_tRNS(png, info, job.trns.data(), static_cast<int>(job.trns.size()), nullptr);
  }
  // Writing the header in two steps opens a gap right after the signature and IHDR. The iCCP chunk
  // has to go there, since PNG wants it ahead of PLTE and IDAT; png_write_info then writes the
  // rest without repeating the first part.
  png_write_info_before_PLTE(png, info);
  if (job.iccp) png_write_chunk(png, job.iccp->name, job.iccp->data.data(), job.iccp->data.size());
  png_write_info(png, info);
  for (const RawChunk& c : job.text) png_write_chunk(png, c.name, c.data.data(), c.data.size());

  // A finished stream bypasses libpng's row writer, so libpng does not know that image data was
  // written. IEND is therefore written by hand too: png_write_end would raise an error for having
  // seen no IDAT.
  if (job.idat != nullptr) {
    static png_byte kIdat[5] = {'I', 'D', 'A', 'T', 0};
    static png_byte kIend[5] = {'I', 'E', 'N', 'D', 0};
    png_write_chunk(png, kIdat, job.idat->data(), job.idat->size());
    png_write_chunk(png, kIend, nullptr, 0);
  } else {
    png_set_compression_level(png, job.zlib_level);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, job.filters);
    png_write_image(png, row_ptrs.data());
    png_write_end(png, nullptr);
  }
  png_destroy_write_struct(&png, &info);
  return true;
}

// Owns the output and the row pointers, so that their destructors are outside the frame that
// longjmp may leave. A failure turns io.message into an encode error.
CodecResult<std::vector<uint8_t>> write_with_libpng(const WriteJob& job) {
  std::vector<uint8_t> out;
  // A precompressed stream is known in advance: one allocation instead of repeated growth.
  if (job.idat != nullptr) out.reserve(job.idat->size() + 4096);
  IoState io{&out, {}};
  std::vector<png_bytep> rows;
  if (job.rows != nullptr) {
    rows.resize(job.height);
    // The cast is there because libpng's row type is not const; writing reads the rows without
    // changing them.
    for (uint32_t y = 0; y < job.height; ++y) rows[y] = const_cast<png_bytep>(job.rows + size_t{y} * job.row_bytes);
  }
  if (!run_libpng(job, io, rows)) return base::unexpected(CodecError::encode_failed(kFmt, io.message));
  return out;
}

// The name must be a four-letter literal: five bytes are copied, including its NUL.
RawChunk chunk(const char* name, std::vector<uint8_t> data) {
  RawChunk c;
  std::memcpy(c.name, name, 5);
  c.data = std::move(data);
  return c;
}

// The keyword must already be Latin-1 while the text stays UTF-8. The text needs no terminator, as
// it runs to the end of the chunk.
RawChunk itxt(std::string_view key_latin1, std::string_view utf8) {
  std::vector<uint8_t> d(key_latin1.begin(), key_latin1.end());
  d.insert(d.end(), {0, 0, 0, 0, 0});  // separator, uncompressed, method, empty language, empty translation
  d.insert(d.end(), utf8.begin(), utf8.end());
  return chunk("iTXt", std::move(d));
}

// The output starts at libdeflate's worst-case size, so the data fits in one call, and is then cut
// to the length used. A result of 0 is libdeflate's sign that it did not fit.
CodecResult<std::vector<uint8_t>> zlib_stream(std::span<const uint8_t> in, int level) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(level);
  if (c == nullptr) return base::unexpected(CodecError::encode_failed(kFmt, "cannot create compressor"));
  std::vector<uint8_t> out(libdeflate_zlib_compress_bound(c, in.size()));
  const size_t n = libdeflate_zlib_compress(c, in.data(), in.size(), out.data(), out.size());
  libdeflate_free_compressor(c);
  if (n == 0) return base::unexpected(CodecError::encode_failed(kFmt, "compression failed"));
  out.resize(n);
  return out;
}

// Builds the uncompressed IDAT content for Adam7: seven reduced images one after another, each row
// led by its filter byte. An 8x8 image gives 1+1+1+2+2+4+4 = 15 rows, so 15 filter bytes plus 64
// pixels.
std::vector<uint8_t> adam7_scanlines(const uint8_t* px, uint32_t w, uint32_t h, uint32_t bpp) {
  // Each entry is first x, first y, x step, y step.
  static constexpr uint32_t kPass[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                           {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  std::vector<uint8_t> out;
  // A pass has at most h rows, so 7 * h covers the filter bytes.
  out.reserve(size_t{w} * h * bpp + 7ull * h);
  for (const auto& p : kPass) {
    // A pass without pixels must leave no bytes at all, not even filter bytes. With a width of 4,
    // the second pass starts at x = 4 and is skipped.
    if (p[0] >= w || p[1] >= h) continue;
    for (uint32_t y = p[1]; y < h; y += p[3]) {
      // Filter type 0: the pixels follow unfiltered.
      out.push_back(0);
      for (uint32_t x = p[0]; x < w; x += p[2]) {
        const uint8_t* s = px + (size_t{y} * w + x) * bpp;
        out.insert(out.end(), s, s + bpp);
      }
    }
  }
  return out;
}

int png_color_type(ImageColorType c) {
  switch (c) {
    case ImageColorType::Gray: return PNG_COLOR_TYPE_GRAY;
    case ImageColorType::GrayA: return PNG_COLOR_TYPE_GRAY_ALPHA;
    case ImageColorType::Rgb: return PNG_COLOR_TYPE_RGB;
    // Rgba lands here. Cmyk and CmykA would too, but encode_png turns them away before it calls
    // this.
    default: return PNG_COLOR_TYPE_RGB_ALPHA;
  }
}
}  // namespace

// Fills a WriteJob in stages: pixel layout, colour profile, metadata, then one of three sources
// for the image data. Interlaced images get a stream built here, large ones try the parallel
// compressor, and the rest go to libpng as rows. Vectors the job points to are declared at
// function scope so they outlive the final call.
CodecResult<std::vector<uint8_t>> encode_png(const DecodedImage& image, ImageSampleType ts, ImageColorType tc,
                                             const EncodeOptions& options) {
  DecodedImage converted;
  const DecodedImage& img = in_layout(image, tc, ts, converted);

  if (tc == ImageColorType::Cmyk || tc == ImageColorType::CmykA)
    return base::unexpected(CodecError::encode_failed(kFmt, "unsupported layout " + std::string(color_type_name(tc))));
  if (ts != ImageSampleType::U8 && ts != ImageSampleType::U16)
    return base::unexpected(CodecError::encode_failed(kFmt, "unsupported sample " + std::string(sample_type_name(ts))));

  std::vector<uint8_t> swapped;
  const uint8_t* px = img.pixels.data();
  // PNG stores 16-bit samples high byte first, so 0x1234, held as 34 12, becomes 12 34. The swap
  // is done on a copy since the image is const, and before any path is chosen because the
  // interlacer and the parallel compressor take the bytes as they are.
  if (ts == ImageSampleType::U16) {
    swapped = img.pixels;
    for (size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
    px = swapped.data();
  }

  WriteJob job;
  job.width = img.width;
  job.height = img.height;
  job.bit_depth = ts == ImageSampleType::U16 ? 16 : 8;
  job.color_type = png_color_type(tc);
  job.interlace = options.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE;

  if (options.embed_icc && img.icc_profile) {
    // An iCCP body starts with a profile name, here "_", its NUL and compression method 0. The
    // zlib data goes in from offset 3, and the resize after compress2 drops the unused part of the
    // bound.
    std::vector<uint8_t> d = {'_', 0, 0};
    const size_t bound = compressBound(img.icc_profile->size());
    d.resize(3 + bound);
    uLongf len = bound;
    if (compress2(d.data() + 3, &len, img.icc_profile->data(), img.icc_profile->size(), 9) != Z_OK)
      return base::unexpected(CodecError::encode_failed(kFmt, "cannot compress the ICC profile"));
    d.resize(3 + len);
    job.iccp = chunk("iCCP", std::move(d));
  }
  std::vector<uint8_t> exif;
  if (options.keep_metadata) {
    const ImageMetadata& m = img.metadata;
    if (m.exif) {
      exif = reset_exif_orientation(*m.exif);
      job.exif = &exif;
    }
    // The comparisons also drop NaN. PNG counts pixels per metre, so 300 dpi becomes 300 / 0.0254
    // = 11811 after rounding; decode_png multiplies by 0.0254 to get back.
    if (m.resolution && m.resolution->first > 0.0f && m.resolution->second > 0.0f) {
      auto ppm = [](float dpi) { return base::saturate_cast<uint32_t>(std::round(dpi / 0.0254f)); };
      job.phys = {{ppm(m.resolution->first), ppm(m.resolution->second)}};
    }
    std::vector<RawChunk> itxts;
    for (const auto& [key, value] : m.text) {
      auto kcp = detail::utf8_code_points(key);
      // PNG limits a keyword to 1 to 79 bytes. The size is taken in UTF-8, which is never shorter
      // than the Latin-1 form, so what passes also fits. Entries that fail are left out without
      // failing the image.
      if (!kcp || kcp->empty() || key.size() > 79) continue;
      bool key_ok = true;
      std::string key_latin1;
      for (uint32_t cp : *kcp) {
        // Printable Latin-1 only, which is what PNG allows in keywords. A larger code point is cut
        // by the cast below, but the flag then discards the whole entry.
        if (!((cp >= 0x20 && cp <= 0x7E) || (cp >= 0xA1 && cp <= 0xFF))) key_ok = false;
        key_latin1.push_back(static_cast<char>(cp));
      }
      if (!key_ok) continue;
      auto vcp = detail::utf8_code_points(value);
      if (!vcp) continue;  // not text we can represent
      bool latin1 = true;
      // One code point above 0xFF moves the entire value to iTXt. A value with U+00E9 stays in
      // tEXt as the single byte E9, while one with U+20AC goes out as UTF-8.
      for (uint32_t cp : *vcp) latin1 = latin1 && cp <= 0xFF;
      if (latin1) {
        std::vector<uint8_t> d(key_latin1.begin(), key_latin1.end());
        d.push_back(0);
        for (uint32_t cp : *vcp) d.push_back(static_cast<uint8_t>(cp));
        job.text.push_back(chunk("tEXt", std::move(d)));
      } else {
        itxts.push_back(itxt(key_latin1, value));
      }
    }
    // Held back until now so that the tEXt entries come first; the order within each group is
    // kept.
    for (auto& c : itxts) job.text.push_back(std::move(c));
    // decode_png looks for this exact keyword to tell XMP from ordinary text.
    if (m.xmp) job.text.push_back(itxt("XML:com.adobe.xmp", reset_xmp_orientation(*m.xmp)));
  }

  const uint32_t bpp = bytes_per_pixel(tc, ts);
  const size_t row_bytes = size_t{img.width} * bpp;
  static constexpr int kLevels[4] = {0, 1, 6, 9};
  // The mask keeps the index inside the four-entry table.
  const int level = kLevels[static_cast<int>(options.png_compression) & 3];

  std::vector<uint8_t> idat;
  // Here a compression failure is returned as an error; the parallel path below falls back to
  // libpng instead.
  if (options.interlace) {
    const auto lines = adam7_scanlines(px, img.width, img.height, bpp);
    auto z = zlib_stream(lines, level);
    if (!z) return base::unexpected(z.error());
    idat = std::move(*z);
    job.idat = &idat;
  } else {
    // May be 0 when the count is unknown, which also selects the single-threaded path.
    const uint32_t cpus = std::thread::hardware_concurrency();
    if (img.pixels.size() >= kParallelThreshold && options.png_compression != PngCompression::None && cpus >= 2) {
      // The two-byte zlib headers run parallel to kLevels. Their second byte carries a level hint,
      // so the tables must be changed together.
      static constexpr std::array<uint8_t, 2> kHeaders[4] = {{0x78, 0x01}, {0x78, 0x01}, {0x78, 0x9C}, {0x78, 0xDA}};
      auto z = compress_png_parallel(std::span(px, img.pixels.size()), img.width, img.height, bpp, level,
                                     kHeaders[static_cast<int>(options.png_compression) & 3], cpus);
      if (z) {
        idat = std::move(*z);
        job.idat = &idat;
      }
    }
    if (job.idat == nullptr) {
      job.rows = px;
      job.row_bytes = row_bytes;
      job.zlib_level = level;
      // Without compression, filtering would cost time and save nothing.
      job.filters = options.png_compression == PngCompression::None ? PNG_FILTER_NONE : PNG_ALL_FILTERS;
    }
  }
  return write_with_libpng(job);
}

// Says whether a picture is worth compressing in bands; 2048x2048 pixels just reaches the
// threshold.
bool indexed_png_in_bands(uint64_t pixels) {
  return pixels >= kParallelThreshold && std::thread::hardware_concurrency() >= 2;
}

namespace {

// Checks the picture, then writes it; its IDAT comes from `bands` when given (nothing from them
// falls back to libpng's own writer).
CodecResult<std::vector<uint8_t>> write_indexed_png(uint32_t width, uint32_t height, std::span<const uint8_t> indices,
                                                    std::span<const std::array<uint8_t, 3>> palette,
                                                    bool has_transparency, uint8_t transparent_index,
                                                    PngBands* bands) {
  // The product is taken in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and match an empty
  // span.
  if (width == 0 || height == 0 || indices.size() != uint64_t{width} * height)
    return base::unexpected(CodecError::invalid_image("index data does not match the size"));
  // The largest index, found on the pool: a whole picture's indices are a serial pass of many MB.
  const uint8_t largest = tbb::parallel_reduce(
      tbb::blocked_range<size_t>(0, indices.size(), size_t{1} << 18), uint8_t{0},
      [&](const tbb::blocked_range<size_t>& r, uint8_t m) {
        for (size_t i = r.begin(); i < r.end(); ++i) m = std::max(m, indices[i]);
        return m;
      },
      [](uint8_t a, uint8_t b) { return std::max(a, b); });
  // Each index needs a palette entry, so a largest index of 255 demands all 256. This runs before
  // the bands are finished, so a bad palette does not cost the remaining compression.
  const bool covered = !palette.empty() && palette.size() <= 256 && largest < palette.size();
  if (!covered) return base::unexpected(CodecError::invalid_image("palette must have 1..=256 entries covering every index"));

  const std::vector<std::array<uint8_t, 3>> pal(palette.begin(), palette.end());
  WriteJob job;
  job.width = width;
  job.height = height;
  job.color_type = PNG_COLOR_TYPE_PALETTE;
  job.palette = &pal;
  // tRNS holds alphas from index 0 upward, so the entries before the transparent one are spelled
  // out: index 3 gives 255, 255, 255, 0. An index outside the palette writes no tRNS.
  if (has_transparency && transparent_index < palette.size()) {
    job.trns.assign(size_t{transparent_index} + 1, 255);
    job.trns.back() = 0;
  }
  std::vector<uint8_t> idat;
  if (bands) {
    // The header bytes belong to level 6, which encode_indexed_png uses for the bands it creates.
    auto z = bands->finish({0x78, 0x9C});
    if (z) {
      idat = std::move(*z);
      job.idat = &idat;
    }
  }
  // Reached without bands or when finish returned nothing; an index is one byte, so a row is width
  // bytes long.
  if (job.idat == nullptr) {
    job.rows = indices.data();
    job.row_bytes = width;
    job.zlib_level = 6;
  }
  return write_with_libpng(job);
}

}  // namespace

CodecResult<std::vector<uint8_t>> encode_indexed_png(uint32_t width, uint32_t height, std::span<const uint8_t> indices,
                                                     std::span<const std::array<uint8_t, 3>> palette,
                                                     bool has_transparency, uint8_t transparent_index) {
  // A large picture is compressed in bands on the pool, as the other colour types are.
  if (indexed_png_in_bands(indices.size()) && width != 0 && height != 0 && indices.size() == uint64_t{width} * height) {
    // The size check above comes first because the bands read the indices by width and height.
    // Nothing is compressed until write_indexed_png calls finish.
    PngBands bands(indices, width, height, 1, 6, std::thread::hardware_concurrency());
    return write_indexed_png(width, height, indices, palette, has_transparency, transparent_index, &bands);
  }
  return write_indexed_png(width, height, indices, palette, has_transparency, transparent_index, nullptr);
}

// For a caller that has its own bands, some of which may already be compressed through
// compress_next. They must cover these same indices at one byte per pixel and the same size, as
// their stream goes behind a header made from these arguments.
CodecResult<std::vector<uint8_t>> encode_indexed_png(uint32_t width, uint32_t height, std::span<const uint8_t> indices,
                                                     std::span<const std::array<uint8_t, 3>> palette,
                                                     bool has_transparency, uint8_t transparent_index,
                                                     PngBands& bands) {
  return write_indexed_png(width, height, indices, palette, has_transparency, transparent_index, &bands);
}

}  // namespace qv::codecs
