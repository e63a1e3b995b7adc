#include "io/flat.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

#include <fmt/format.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "base/memory.hpp"
#include "base/messages.hpp"
#include "cms/builtin.hpp"
#include "cms/convert.hpp"
#include "cms/transform.hpp"
#include "codecs/format/catalogue.hpp"
#include "codecs/image/convert.hpp"
#include "codecs/image/export_notes.hpp"
#include "codecs/jpeg/jpeg.hpp"
#include "codecs/png/png.hpp"
#include "compose/bounds.hpp"
#include "compose/composite.hpp"
#include "compose/pattern.hpp"
#include "doc/duotone.hpp"
#include "doc/tree.hpp"
#include "io/save_pixels.hpp"
#include "raster/pixel_format.hpp"
#include "raster/vector_level.hpp"

namespace qv::io {
namespace {

using codecs::DecodedImage;
using codecs::ImageColorType;
using codecs::ImageSampleType;

// Rows per band of the conversions: a band is converted as floats on its own task, so 32 rows keep a
// band's float copy small (under a MiB for common widths) and give the pool many more pieces than it
// has threads, so a thread held up by other work delays only its own few bands.
constexpr uint32_t kBandRows = 32;

// The composite is rendered 8,388,608 pixels' worth of rows at a time, rounded up to whole tile rows.
uint32_t composite_band_rows(uint32_t width) {
  constexpr uint64_t kBandPixels = uint64_t{1} << 23;
  if (width > kBandPixels) return 256;
  const uint64_t rows = kBandPixels / std::max<uint64_t>(width, 1);
  return static_cast<uint32_t>(std::min<uint64_t>((rows + 255) / 256 * 256, UINT32_MAX / 2));
}

void decode_f32(const uint8_t* in, ImageSampleType type, size_t count, float* out) {
  switch (type) {
    case ImageSampleType::U8:
      for (size_t i = 0; i < count; ++i) out[i] = static_cast<float>(in[i]) / 255.0f;
      break;
    case ImageSampleType::U16:
      for (size_t i = 0; i < count; ++i)
        out[i] = static_cast<float>(uint16_t(in[2 * i] | (in[2 * i + 1] << 8))) / 65535.0f;
      break;
    case ImageSampleType::F16:
      for (size_t i = 0; i < count; ++i) out[i] = codecs::half_to_float(uint16_t(in[2 * i] | (in[2 * i + 1] << 8)));
      break;
    case ImageSampleType::F32:
      std::memcpy(out, in, count * 4);
      break;
  }
}

// Runs `convert(first_row, rows)` over bands of kBandRows rows on the task pool.
template <typename F>
void for_each_band(uint32_t height, F&& convert) {
  const uint32_t bands = (height + kBandRows - 1) / kBandRows;
  tbb::parallel_for(uint32_t{0}, bands, [&](uint32_t band) {
    const uint32_t y0 = band * kBandRows;
    convert(y0, std::min(kBandRows, height - y0));
  });
}

ImageColorType without_alpha(ImageColorType c) {
  switch (c) {
    case ImageColorType::GrayA: return ImageColorType::Gray;
    case ImageColorType::Rgba: return ImageColorType::Rgb;
    case ImageColorType::CmykA: return ImageColorType::Cmyk;
    default: return c;
  }
}

base::expected<DecodedImage, OpenSaveError> finish_picture(uint32_t width, uint32_t height, ImageColorType color,
                                                           ImageSampleType sample, std::vector<uint8_t> bytes) {
  auto image = codecs::new_decoded_image(width, height, color, sample, std::move(bytes));
  if (!image) return base::unexpected(OpenSaveError::from_codec(std::move(image.error())));
  return std::move(*image);
}

void carry_metadata(const DecodedImage& from, DecodedImage& to) {
  to.metadata = codecs::clone_image_metadata(from.metadata);
  to.notes = from.notes;
}

std::optional<cms::Profile> picture_profile(const DecodedImage& image, cms::IccColorSpace::Kind space) {
  if (!image.icc_profile) return std::nullopt;
  auto parsed = cms::parse_icc_profile(*image.icc_profile);
  if (!parsed || parsed->color_space.kind != space) return std::nullopt;
  return std::move(*parsed);
}

// Transforms of the export by source and target profile and flags, kept for the process: building one
// from a table-based CMYK profile costs far more than converting a picture through it.
base::expected<cms::TransformRef, cms::IccError> cached_transform(const cms::Profile& source,
                                                                  const cms::Profile& target, uint32_t word) {
  struct Entry {
    uint64_t source, target;
    uint32_t word;
    cms::TransformRef transform;
  };
  static std::mutex mutex;
  static std::vector<Entry> entries;
  const uint64_t a = cms::profile_fingerprint(source), b = cms::profile_fingerprint(target);
  {
    const std::lock_guard lock(mutex);
    for (const Entry& e : entries)
      if (e.source == a && e.target == b && e.word == word) return e.transform;
  }
  auto made = cms::create_transform(source, target, cms::TransformOptions::from_word(word));
  if (!made) return made;
  const std::lock_guard lock(mutex);
  constexpr size_t kKept = 8;
  if (entries.size() == kKept) entries.erase(entries.begin());
  entries.push_back({a, b, word, *made});
  return made;
}

std::vector<uint8_t> builtin_icc(cms::BuiltinProfile id) {
  const cms::SharedProfile profile = cms::build_builtin_profile(id);
  return profile && profile->icc_bytes ? *profile->icc_bytes : std::vector<uint8_t>{};
}

// ---------------------------------------------------------------- composite to picture

raster::ColorMode export_mode(raster::ColorMode mode) {
  using raster::ColorMode;
  switch (mode) {
    case ColorMode::Bitmap:
    case ColorMode::Grayscale:
    case ColorMode::Duotone: return ColorMode::Grayscale;
    case ColorMode::Cmyk: return ColorMode::Cmyk;
    case ColorMode::Lab: return ColorMode::Lab;
    default: return ColorMode::Rgb;
  }
}

ImageSampleType picture_sample(raster::SampleType s) {
  switch (s) {
    case raster::SampleType::U16: return ImageSampleType::U16;
    case raster::SampleType::F32: return ImageSampleType::F32;
    default: return ImageSampleType::U8;
  }
}

// 8-bit pixels of N colour samples with an alpha byte, and without. For three samples on a
// little-endian machine each pixel moves as one 32-bit word (the alpha byte set, or the word written
// over the next pixel's first byte, which that pixel then writes); the last pixel goes byte by byte so
// that nothing outside the range is read or written. Returns the AND of the alpha bytes dropped (0xFF
// when every pixel is opaque).
#if defined(__x86_64__)
bool runs_avx2() {
  static const bool avx2 = raster::best_vector_level() >= raster::VectorLevel::Avx2;
  return avx2;
}

// Eight three-sample pixels a step: one shuffle packs each 16-byte half's four pixels into 12 bytes.
// Each half's store runs 4 bytes past its pixels; the next store covers them, and the loop stops two
// pixels early so the last one stays inside the range for the byte-wise tail to overwrite. ANDs the
// words read into `all` (their top bytes are the alpha bytes). Returns the pixels done.
[[gnu::target("avx2")]] size_t drop_alpha3_avx2(const uint8_t* in, uint8_t* out, size_t pixels, uint32_t& all) {
  const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                        0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  __m256i acc = _mm256_set1_epi8(-1);
  size_t p = 0;
  for (; p + 10 <= pixels; p += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 4 * p));
    acc = _mm256_and_si256(acc, v);
    const __m256i packed = _mm256_shuffle_epi8(v, pack);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * p), _mm256_castsi256_si128(packed));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * p + 12), _mm256_extracti128_si256(packed, 1));
  }
  alignas(32) uint32_t words[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(words), acc);
  for (const uint32_t w : words) all &= w;
  return p;
}

// Eight three-sample pixels a step into four-sample ones with an opaque alpha byte; each half reads 4
// bytes past its pixels, so the loop stops two pixels early to stay inside the range.
[[gnu::target("avx2")]] size_t add_opaque_alpha3_avx2(const uint8_t* in, uint8_t* out, size_t pixels) {
  const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                          0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m256i opaque = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
  size_t p = 0;
  for (; p + 10 <= pixels; p += 8) {
    const __m256i v = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(in + 3 * p + 12),
                                          reinterpret_cast<const __m128i*>(in + 3 * p));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * p),
                        _mm256_or_si256(_mm256_shuffle_epi8(v, spread), opaque));
  }
  return p;
}

// Eight four-byte pixels a step copied as they are, the words ANDed into `all`. Returns the pixels done.
[[gnu::target("avx2")]] size_t copy_rgba_avx2(const uint8_t* in, uint8_t* out, size_t pixels, uint32_t& all) {
  __m256i acc = _mm256_set1_epi8(-1);
  size_t p = 0;
  for (; p + 8 <= pixels; p += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 4 * p));
    acc = _mm256_and_si256(acc, v);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * p), v);
  }
  alignas(32) uint32_t words[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(words), acc);
  for (const uint32_t w : words) all &= w;
  return p;
}
#endif

// Four-byte pixels (three colour samples and alpha) copied as they are; returns the AND of their alpha
// bytes, so that the copy is also the transparency check.
uint8_t copy_rgba(const uint8_t* in, uint8_t* out, size_t pixels) {
  size_t p = 0;
  uint32_t all = 0xFFFFFFFFu;
#if defined(__x86_64__)
  if (runs_avx2()) p = copy_rgba_avx2(in, out, pixels, all);
#endif
  // The words were ANDed as loaded, so their fourth byte in memory order is the alpha bytes' AND.
  uint8_t anded[4];
  std::memcpy(anded, &all, 4);
  uint8_t alpha = anded[3];
  std::memcpy(out + 4 * p, in + 4 * p, 4 * (pixels - p));
  for (; p < pixels; ++p) alpha &= in[4 * p + 3];
  return alpha;
}

template <size_t N>
uint8_t drop_alpha(const uint8_t* in, uint8_t* out, size_t pixels) {
  size_t p = 0;
  uint32_t all = 0xFFFFFFFFu;
#if defined(__x86_64__)
  if constexpr (N == 3)
    if (runs_avx2()) p = drop_alpha3_avx2(in, out, pixels, all);
#endif
  if constexpr (N == 3 && std::endian::native == std::endian::little)
    for (; p + 1 < pixels; ++p) {
      uint32_t v;
      std::memcpy(&v, in + 4 * p, 4);
      std::memcpy(out + 3 * p, &v, 4);
      all &= v;
    }
  uint8_t alpha = static_cast<uint8_t>(all >> 24);
  for (; p < pixels; ++p) {
    for (size_t c = 0; c < N; ++c) out[p * N + c] = in[p * (N + 1) + c];
    alpha &= in[p * (N + 1) + N];
  }
  return alpha;
}

// Rows ya..yb (inside tile row r) of tile column c of an 8-bit surface of N colour samples and alpha
// over `canvas` (whose corner is the origin), alpha dropped (kept with `Keep`, for three colour
// samples), into rows `stride` bytes apart from `out` (the row ya, column 0). Returns the AND of the
// alpha bytes (0xFF when every pixel is opaque).
template <size_t N, bool Keep = false>
uint8_t cell_rows_to_picture(const raster::Surface& surface, const geom::Rect& canvas, int32_t c, int32_t r,
                             int64_t ya, int64_t yb, uint8_t* out, size_t stride) {
  static_assert(!Keep || N == 3);
  constexpr int64_t T = raster::kTileSize;
  constexpr size_t kOut = Keep ? N + 1 : N;
  const int64_t x0 = int64_t{c} * T, x1 = std::min<int64_t>(x0 + T, canvas.x1), y0 = int64_t{r} * T;
  const size_t count = static_cast<size_t>(x1 - x0);
  const auto it = surface.tiles.find(raster::TileKey{c, r});
  uint8_t alpha = 0xFF;
  for (int64_t y = ya; y < yb; ++y) {
    uint8_t* dst = out + static_cast<size_t>(y - ya) * stride + static_cast<size_t>(x0) * kOut;
    if (it == surface.tiles.end()) {
      const uint8_t* fill = surface.default_pixel.data();
      for (size_t p = 0; p < count; ++p) std::memcpy(dst + p * kOut, fill, kOut);
      alpha &= fill[N];
    } else {
      const uint8_t* row = it->second->data() + static_cast<size_t>(y - y0) * T * (N + 1);
      alpha &= Keep ? copy_rgba(row, dst, count) : drop_alpha<N>(row, dst, count);
    }
  }
  return alpha;
}

// The colour bytes of an 8-bit surface of N colour samples and alpha over `canvas` (whose corner is the
// origin) straight from its tiles into `out`, alpha dropped on the way and checked there: one pass
// instead of a transparency scan, a copy of the region and a pass dropping alpha. False as soon as a
// pixel is below opaque (the bytes are then incomplete). Tile rows run on the pool.
template <size_t N>
bool opaque_u8_from_tiles(const raster::Surface& surface, const geom::Rect& canvas, uint8_t* out) {
  constexpr int64_t T = raster::kTileSize;
  const size_t stride = static_cast<size_t>(canvas.x1) * N;
  std::atomic<bool> clear{false};
  tbb::parallel_for(int32_t{0}, static_cast<int32_t>((canvas.y1 - 1) / T + 1), [&](int32_t r) {
    const int64_t y0 = int64_t{r} * T, y1 = std::min<int64_t>(y0 + T, canvas.y1);
    for (int32_t c = 0; int64_t{c} * T < canvas.x1 && !clear.load(std::memory_order_relaxed); ++c)
      if (cell_rows_to_picture<N>(surface, canvas, c, r, y0, y1, out + static_cast<size_t>(y0) * stride,
                                  stride) != 0xFF)
        clear.store(true, std::memory_order_relaxed);
  });
  return !clear.load();
}

// Rows first..first+count-1 of the same into `out`, on this thread, for an encoder that takes them a
// strip at a time, with `Keep` alpha bytes and all (four bytes a pixel). False when a pixel there is
// below opaque.
template <size_t N, bool Keep = false>
bool opaque_u8_rows_from_tiles(const raster::Surface& surface, const geom::Rect& canvas, uint32_t first,
                               uint32_t count, uint8_t* out) {
  constexpr int64_t T = raster::kTileSize;
  const size_t stride = static_cast<size_t>(canvas.x1) * (Keep ? N + 1 : N);
  uint8_t alpha = 0xFF;
  for (int64_t ya = first, end = int64_t{first} + count; ya < end;) {
    const auto r = static_cast<int32_t>(ya / T);
    const int64_t yb = std::min<int64_t>(end, (int64_t{r} + 1) * T);
    for (int32_t c = 0; int64_t{c} * T < canvas.x1; ++c)
      alpha &= cell_rows_to_picture<N, Keep>(surface, canvas, c, r, ya, yb,
                                             out + static_cast<size_t>(ya - first) * stride, stride);
    ya = yb;
  }
  return alpha == 0xFF;
}

template <size_t N>
void add_opaque_alpha(const uint8_t* in, uint8_t* out, size_t pixels) {
  size_t p = 0;
#if defined(__x86_64__)
  if constexpr (N == 3)
    if (runs_avx2()) p = add_opaque_alpha3_avx2(in, out, pixels);
#endif
  if constexpr (N == 3 && std::endian::native == std::endian::little)
    for (; p + 1 < pixels; ++p) {
      uint32_t v;
      std::memcpy(&v, in + 3 * p, 4);
      v |= 0xFF000000u;
      std::memcpy(out + 4 * p, &v, 4);
    }
  for (; p < pixels; ++p) {
    for (size_t c = 0; c < N; ++c) out[p * (N + 1) + c] = in[p * N + c];
    out[p * (N + 1) + N] = 0xFF;
  }
}

// The one raster layer whose samples already are the picture, when nothing about it needs compositing.
// With or without alpha: an opened opaque picture is stored without one, and it must save as itself.
const raster::Surface* plain_single_surface(const doc::Document& document, raster::ColorMode mode) {
  if (document.layers.size() != 1 || mode == raster::ColorMode::Lab) return nullptr;
  return compose::plain_layer_surface(document.layers.front(), document);
}

base::expected<DecodedImage, OpenSaveError> surface_picture(const doc::Document& document,
                                                            const raster::Surface& surface,
                                                            raster::ColorMode mode) {
  const uint32_t w = document.width, h = document.height;
  const geom::Rect canvas = doc::canvas_rect(document);
  static constexpr ImageColorType kWith[] = {ImageColorType::GrayA, ImageColorType::Rgba, ImageColorType::CmykA};
  const int k = mode == raster::ColorMode::Grayscale ? 0 : mode == raster::ColorMode::Cmyk ? 2 : 1;
  const uint32_t colours = raster::channel_count(mode);
  // Opaque 8-bit pictures (photographs) in one pass; a first tile with transparency sends most
  // transparent ones straight to the general path below.
  const bool has_alpha = surface.format.alpha;
  if (has_alpha && document.depth == raster::SampleType::U8 && (colours == 3 || colours == 1) && !canvas.empty() &&
      !cell_has_transparency(surface, canvas, 0, 0)) {
    auto out = reserve_picture(w, h, colours, 1);
    if (!out) return base::unexpected(std::move(out.error()));
    if (colours == 3 ? opaque_u8_from_tiles<3>(surface, canvas, out->data())
                     : opaque_u8_from_tiles<1>(surface, canvas, out->data()))
      return finish_picture(w, h, without_alpha(kWith[k]), ImageSampleType::U8, std::move(*out));
  }
  bool opaque = true;
  if (has_alpha && !canvas.empty()) {
    const int32_t rows = (canvas.y1 - 1) / raster::kTileSize, cols = (canvas.x1 - 1) / raster::kTileSize;
    std::atomic<bool> clear{false};
    tbb::parallel_for(int32_t{0}, rows + 1, [&](int32_t r) {
      for (int32_t c = 0; c <= cols && !clear.load(std::memory_order_relaxed); ++c)
        if (cell_has_transparency(surface, canvas, r, c)) clear.store(true, std::memory_order_relaxed);
    });
    opaque = !clear.load();
  }
  const uint32_t bps = raster::bytes_per_sample(document.depth);
  const uint32_t out_channels = colours + (opaque ? 0 : 1);
  auto out = reserve_picture(w, h, out_channels, bps);
  if (!out) return base::unexpected(std::move(out.error()));
  const uint64_t src_row = uint64_t{colours + (has_alpha ? 1u : 0u)} * w * bps;
  // Bands of 8 MiB of stored samples: each is held beside the whole picture while it is copied, and
  // the pool still has tens of thousands of pixels a thread in one.
  const uint64_t rows_per_band = std::max<uint64_t>(src_row ? (uint64_t{8} << 20) / src_row : 1, 1);
  const uint64_t out_row = uint64_t{out_channels} * w * bps;
  const uint32_t bands = h ? static_cast<uint32_t>((h + rows_per_band - 1) / rows_per_band) : 0;
  const size_t colour_bytes = size_t{colours} * bps, pixel_bytes = colour_bytes + bps;
  // `pixels` pixels' colour bytes from `src` (alpha after them) into `dst`.
  auto drop_alpha_bytes = [&](const uint8_t* src, uint8_t* dst, size_t pixels) {
    if (colour_bytes == 3)
      drop_alpha<3>(src, dst, pixels);
    else if (colour_bytes == 1)
      drop_alpha<1>(src, dst, pixels);
    else
      for (size_t p = 0; p < pixels; ++p)
        std::memcpy(dst + p * colour_bytes, src + p * pixel_bytes, colour_bytes);
  };
  if (opaque && has_alpha && !canvas.empty()) {
    // Opaque: every tile's rows straight into the picture on the pool, alpha dropped, with no band
    // copy of the stored samples between (which one thread had zeroed and copied).
    constexpr int64_t T = raster::kTileSize;
    tbb::parallel_for(int32_t{0}, static_cast<int32_t>((canvas.y1 - 1) / T + 1), [&](int32_t r) {
      const int64_t y0 = int64_t{r} * T, y1 = std::min<int64_t>(y0 + T, canvas.y1);
      for (int32_t c = 0; int64_t{c} * T < canvas.x1; ++c) {
        const int64_t x0 = int64_t{c} * T, count = std::min<int64_t>(x0 + T, canvas.x1) - x0;
        const auto it = surface.tiles.find(raster::TileKey{c, r});
        for (int64_t y = y0; y < y1; ++y) {
          uint8_t* dst =
              out->data() + static_cast<size_t>(y) * out_row + static_cast<size_t>(x0) * colour_bytes;
          if (it == surface.tiles.end())
            for (int64_t p = 0; p < count; ++p)
              std::memcpy(dst + static_cast<size_t>(p) * colour_bytes, surface.default_pixel.data(),
                          colour_bytes);
          else
            drop_alpha_bytes(it->second->data() + static_cast<size_t>(y - y0) * T * pixel_bytes, dst,
                             static_cast<size_t>(count));
        }
      }
    });
    return finish_picture(w, h, without_alpha(kWith[k]), picture_sample(document.depth), std::move(*out));
  }
  std::optional<OpenSaveError> failure;
  for (uint32_t band = 0; band < bands && !failure; ++band) {
    const uint32_t y0 = static_cast<uint32_t>(band * rows_per_band);
    const uint32_t y1 = static_cast<uint32_t>(std::min<uint64_t>(y0 + rows_per_band, h));
    auto raw = raster::read_region_raw(surface, {0, static_cast<int32_t>(y0), canvas.x1, static_cast<int32_t>(y1)});
    if (!raw) return base::unexpected(OpenSaveError::unsupported(raw.error().message));
    // Stored as the picture takes them (with their alpha, or without any).
    std::memcpy(out->data() + y0 * out_row, raw->data(), raw->size());
  }
  const ImageColorType layout = opaque ? without_alpha(kWith[k]) : kWith[k];
  return finish_picture(w, h, layout, picture_sample(document.depth), std::move(*out));
}

base::expected<DecodedImage, OpenSaveError> composite_picture(const doc::Document& document,
                                                              raster::ColorMode mode) {
  const uint32_t w = document.width, h = document.height;
  const bool grey = mode == raster::ColorMode::Grayscale;
  const uint32_t channels = grey ? 2 : 4;
  const ImageSampleType sample = picture_sample(document.depth);
  const SampleCode code = sample == ImageSampleType::U8    ? SampleCode::U8
                          : sample == ImageSampleType::U16 ? SampleCode::U16
                                                           : SampleCode::F32;
  const uint32_t bps = codecs::bytes_per_sample(sample);
  auto out = reserve_picture(w, h, channels, bps);
  if (!out) return base::unexpected(std::move(out.error()));
  const compose::PatternCache patterns = compose::new_pattern_cache(document.patterns);
  const compose::CompositeContext ctx = compose::new_composite_context(document, &patterns);
  const uint32_t band_rows = composite_band_rows(w);
  const uint64_t row_bytes = uint64_t{w} * channels * bps;
  bool opaque = true;
  for (uint32_t y0 = 0; y0 < h && w > 0; y0 += std::min(band_rows, h - y0)) {
    const uint32_t y1 = std::min<uint32_t>(y0 + band_rows, h);
    const geom::Rect rect{0, static_cast<int32_t>(y0), static_cast<int32_t>(w), static_cast<int32_t>(y1)};
    const compose::RgbaBuffer band = compose::composite_with_context(document, rect, compose::kCompositeTileEdge, ctx);
    const std::span<const float> rgba(band.pixels.data(), band.pixels.size());
    const size_t pixels = rgba.size() / 4;
    for (size_t p = 0; p < pixels && opaque; ++p) opaque = rgba[p * 4 + 3] >= 1.0f;
    uint8_t* dst = out->data() + y0 * row_bytes;
    const size_t pixel_bytes = size_t{channels} * bps;
    // Conversion ranges on the pool; each writes its own slice of the band's output.
    constexpr size_t kRange = 65536;
    tbb::parallel_for(size_t{0}, (pixels + kRange - 1) / kRange, [&](size_t r) {
      const size_t start = r * kRange, end = std::min(pixels, start + kRange);
      const std::vector<uint8_t> bytes = encode_interleaved_pixels(start, end, code, grey, rgba);
      std::memcpy(dst + start * pixel_bytes, bytes.data(), bytes.size());
    });
  }
  ImageColorType layout = grey ? ImageColorType::GrayA : ImageColorType::Rgba;
  if (opaque) {
    // Compact in place: every pixel moves to a lower or equal offset.
    const size_t in_px = size_t{channels} * bps, out_px = in_px - bps;
    const size_t pixels = size_t{w} * h;
    for (size_t p = 0; p < pixels; ++p) std::memmove(out->data() + p * out_px, out->data() + p * in_px, out_px);
    out->resize(pixels * out_px);
    out->shrink_to_fit();
    layout = without_alpha(layout);
  }
  return finish_picture(w, h, layout, sample, std::move(*out));
}

// The profile bytes, EXIF, XMP and resolution a document's picture carries into its file.
void add_document_data(const doc::Document& document, std::optional<std::vector<uint8_t>> icc,
                       DecodedImage& picture) {
  picture.icc_profile = std::move(icc);
  if (document.metadata.exif) picture.metadata.exif = *document.metadata.exif;
  picture.metadata.xmp = document.metadata.xmp;
  picture.metadata.resolution = std::pair{document.resolution_dpi, document.resolution_dpi};
}

// Opaque 8-bit grey or RGB single layers into JPEG (photographs through Image Processor or Save As):
// the encoder takes its rows from the tiles a strip at a time, alpha dropped on the way, so no whole
// picture is made between the tiles and the file. The file, the notes and the errors are those of
// the general path. Nothing when this path does not apply, or when a pixel below opaque turns up on
// the way (the general path then does what transparency needs).
std::optional<base::expected<FlatExportOutput, OpenSaveError>> export_opaque_jpeg(
    const doc::Document& document, const codecs::EncodeOptions& options) {
  constexpr codecs::ImageFormat kJpeg = codecs::ImageFormat::Jpeg;
  const raster::ColorMode mode = export_mode(document.mode);
  if (document.depth != raster::SampleType::U8 ||
      (mode != raster::ColorMode::Rgb && mode != raster::ColorMode::Grayscale) ||
      !codecs::format_capabilities(kJpeg).icc)
    return std::nullopt;
  const raster::Surface* surface = plain_single_surface(document, mode);
  const geom::Rect canvas = doc::canvas_rect(document);
  // No transparency scan first: the rows' copies check every alpha byte as they go, and a scan of even
  // one tile reads it cold a second time. Those copies read pixels with alpha; others take the general path.
  if (!surface || !surface->format.alpha || canvas.empty()) return std::nullopt;
  const bool grey = mode == raster::ColorMode::Grayscale;
  DecodedImage shell;
  shell.width = document.width;
  shell.height = document.height;
  shell.color_type = grey ? ImageColorType::Gray : ImageColorType::Rgb;
  shell.sample_type = ImageSampleType::U8;
  std::optional<std::vector<uint8_t>> icc;
  if (document.icc_profile && document.icc_profile->icc_bytes) icc = *document.icc_profile->icc_bytes;
  add_document_data(document, std::move(icc), shell);
  FlatExportOutput out;
  for (const codecs::ExportNote& warning : codecs::plan_export_notes(shell, kJpeg, options)) {
    if (warning.blocking())
      return base::unexpected(OpenSaveError::unsupported(codecs::fmt_export_note(warning)));
    out.notes.push_back(codecs::fmt_export_note(warning));
  }
  // RGB rows go to the encoder with their alpha bytes, copied from the tiles as stored.
  bool clear = false;
  auto bytes = codecs::encode_jpeg_rows(
      shell, options,
      [&](uint32_t first, uint32_t count, uint8_t* rows) {
        clear = grey ? !opaque_u8_rows_from_tiles<1>(*surface, canvas, first, count, rows)
                     : !opaque_u8_rows_from_tiles<3, true>(*surface, canvas, first, count, rows);
        return !clear;
      },
      codecs::RgbRows::WithAlpha);
  if (clear) return std::nullopt;
  if (!bytes) return base::unexpected(OpenSaveError::from_codec(std::move(bytes.error())));
  out.bytes = std::move(*bytes);
  return out;
}

// Whether every pixel of the surface over `canvas` is opaque (a surface without alpha always is), its
// tiles read on the pool.
bool opaque_over_canvas(const raster::Surface& surface, const geom::Rect& canvas) {
  if (!surface.format.alpha) return true;
  const uint32_t bps = raster::bytes_per_sample(surface.format.sample);
  const size_t pixel = surface.default_pixel.size(), colour = pixel - bps;
  const auto opaque_alpha = [&](const uint8_t* a) {
    return bps == 1 ? a[0] == 0xFF : bps == 2 ? (a[0] == 0xFF && a[1] == 0xFF) : [&] {
      float v;
      std::memcpy(&v, a, 4);
      return v >= 1.0f;
    }();
  };
  constexpr int64_t T = raster::kTileSize;
  const int32_t across = static_cast<int32_t>((canvas.x1 - 1) / T + 1), down = static_cast<int32_t>((canvas.y1 - 1) / T + 1);
  std::atomic<bool> clear{false};
  tbb::parallel_for(int32_t{0}, across * down, [&](int32_t k) {
    if (clear.load(std::memory_order_relaxed)) return;
    const int32_t c = k % across, r = k / across;
    const auto it = surface.tiles.find(raster::TileKey{c, r});
    if (it == surface.tiles.end()) {
      if (!opaque_alpha(surface.default_pixel.data() + colour)) clear = true;
      return;
    }
    const int64_t w = std::min<int64_t>(T, canvas.x1 - int64_t{c} * T), h = std::min<int64_t>(T, canvas.y1 - int64_t{r} * T);
    const uint8_t* bytes = it->second->data();
    for (int64_t y = 0; y < h; ++y)
      for (int64_t x = 0; x < w; ++x)
        if (!opaque_alpha(bytes + static_cast<size_t>(y * T + x) * pixel + colour)) {
          clear = true;
          return;
        }
  });
  return !clear.load();
}

// Rows first..first+count-1 of an opaque surface of 8- or 16-bit samples over `canvas` into `out`,
// alpha dropped: the picture's rows as the general path's picture holds them.
void opaque_rows_from_tiles(const raster::Surface& surface, const geom::Rect& canvas, uint32_t first, uint32_t count,
                            uint8_t* out) {
  constexpr int64_t T = raster::kTileSize;
  const size_t pixel = surface.default_pixel.size();
  const size_t colour = surface.format.alpha ? pixel - raster::bytes_per_sample(surface.format.sample) : pixel;
  const size_t stride = static_cast<size_t>(canvas.x1) * colour;
  for (int64_t y = first, end = int64_t{first} + count; y < end; ++y) {
    const auto r = static_cast<int32_t>(y / T);
    uint8_t* row = out + static_cast<size_t>(y - first) * stride;
    for (int32_t c = 0; int64_t{c} * T < canvas.x1; ++c) {
      const int64_t x0 = int64_t{c} * T, n = std::min<int64_t>(T, canvas.x1 - x0);
      uint8_t* dst = row + static_cast<size_t>(x0) * colour;
      const auto it = surface.tiles.find(raster::TileKey{c, r});
      const uint8_t* src = it == surface.tiles.end() ? nullptr : it->second->data() + static_cast<size_t>(y - int64_t{r} * T) * T * pixel;
      if (src && colour == pixel) {
        std::memcpy(dst, src, static_cast<size_t>(n) * pixel);
        continue;
      }
      for (int64_t p = 0; p < n; ++p)
        std::memcpy(dst + static_cast<size_t>(p) * colour, src ? src + static_cast<size_t>(p) * pixel : surface.default_pixel.data(),
                    colour);
    }
  }
}

// Opaque 8- and 16-bit grey or RGB single layers (a developed camera raw file, a photograph) into a
// TIFF that goes into the file as its strips are made, their rows taken from the tiles: neither the
// picture nor the compressed file is held whole beside the document. The file, the notes and the
// errors are those of the general path. Nothing when this path does not apply (nothing is written
// then).
std::optional<base::expected<Notes, OpenSaveError>> export_opaque_tiff(const doc::Document& document,
                                                                       const codecs::EncodeOptions& options,
                                                                       const codecs::PiecesWriter& write,
                                                                       const codecs::WrittenPatcher& patch) {
  constexpr codecs::ImageFormat kTiff = codecs::ImageFormat::Tiff;
  // RGB and grey documents only: a duotone, bitmap or indexed one has conversions of its own.
  const raster::ColorMode mode = document.mode;
  if ((document.depth != raster::SampleType::U8 && document.depth != raster::SampleType::U16) ||
      (mode != raster::ColorMode::Rgb && mode != raster::ColorMode::Grayscale))
    return std::nullopt;
  const raster::Surface* surface = plain_single_surface(document, mode);
  const geom::Rect canvas = doc::canvas_rect(document);
  if (!surface || canvas.empty() || !opaque_over_canvas(*surface, canvas)) return std::nullopt;
  DecodedImage shell;
  shell.width = document.width;
  shell.height = document.height;
  shell.color_type = mode == raster::ColorMode::Grayscale ? ImageColorType::Gray : ImageColorType::Rgb;
  shell.sample_type = picture_sample(document.depth);
  std::optional<std::vector<uint8_t>> icc;
  if (document.icc_profile && document.icc_profile->icc_bytes) icc = *document.icc_profile->icc_bytes;
  add_document_data(document, std::move(icc), shell);
  Notes notes;
  for (const codecs::ExportNote& warning : codecs::plan_export_notes(shell, kTiff, options)) {
    if (warning.blocking()) return base::unexpected(OpenSaveError::unsupported(codecs::fmt_export_note(warning)));
    notes.push_back(codecs::fmt_export_note(warning));
  }
  auto written = codecs::encode_tiff_rows_to(
      shell, options,
      [&](uint32_t first, uint32_t count, uint8_t* rows) {
        opaque_rows_from_tiles(*surface, canvas, first, count, rows);
        return true;
      },
      write, patch);
  if (!written) return base::unexpected(OpenSaveError::from_codec(std::move(written.error())));
  return notes;
}

// ---------------------------------------------------------------- flat export paths

base::expected<FlatExportOutput, OpenSaveError> export_palette_png(const doc::Document& document) {
  const doc::ColorTable& table = *document.color_table;
  const uint32_t w = document.width, h = document.height;
  auto indices = reserve_picture(w, h, 1, 1);
  if (!indices) return base::unexpected(std::move(indices.error()));
  if (w > 0 && h > 0) {
    const compose::PatternCache patterns = compose::new_pattern_cache(document.patterns);
    const compose::CompositeContext ctx = compose::new_composite_context(document, &patterns);
    const uint32_t band_rows = composite_band_rows(w);
    for (uint32_t y0 = 0; y0 < h; y0 += std::min(band_rows, h - y0)) {
      const uint32_t y1 = std::min<uint32_t>(y0 + band_rows, h);
      const compose::RgbaBuffer band = compose::composite_with_context(
          document, {0, static_cast<int32_t>(y0), static_cast<int32_t>(w), static_cast<int32_t>(y1)},
          compose::kCompositeTileEdge, ctx);
      const float* rgba = band.pixels.data();
      uint8_t* dst = indices->data() + size_t{y0} * w;
      const size_t pixels = size_t{w} * (y1 - y0);
      tbb::parallel_for(size_t{0}, pixels, [&](size_t p) {
        const float* px = rgba + p * 4;
        if (table.transparent && px[3] < 0.5f) {
          dst[p] = *table.transparent;
          return;
        }
        float best = std::numeric_limits<float>::max();
        uint8_t index = 0;
        for (size_t i = 0; i < table.colors.size(); ++i) {
          const float dr = px[0] - table.colors[i][0] / 255.0f, dg = px[1] - table.colors[i][1] / 255.0f,
                      db = px[2] - table.colors[i][2] / 255.0f;
          const float d = dr * dr + dg * dg + db * db;
          if (d < best) {
            best = d;
            index = static_cast<uint8_t>(i);
          }
        }
        dst[p] = index;
      });
    }
  }
  auto bytes = codecs::encode_indexed_png(w, h, *indices, table.colors, table.transparent.has_value(),
                                          table.transparent.value_or(0));
  if (!bytes) return base::unexpected(OpenSaveError::from_codec(std::move(bytes.error())));
  return FlatExportOutput{std::move(*bytes),
                          {fmt::format("written as an 8-bit palette PNG ({} colours)", table.colors.size())}};
}

base::expected<FlatExportOutput, OpenSaveError> export_duotone(const doc::Document& document,
                                                               codecs::ImageFormat format,
                                                               const codecs::EncodeOptions& options) {
  doc::Document copy = document;
  doc::Layer layer = doc::new_layer("Duotone", doc::duotone_gradient_map(*document.duotone));
  layer.blend = color::BlendMode::Normal;
  copy.layers.push_back(std::move(layer));
  copy.mode = raster::ColorMode::Rgb;
  copy.icc_profile.reset();
  copy.duotone.reset();
  auto out = export_flat(copy, format, options);
  if (!out) return out;
  std::erase_if(out->notes, [](const std::string& note) { return !note_lacks_flattened(note); });
  out->notes.push_back(fmt::format("Duotone ({} inks) written as RGB", document.duotone->inks.size()));
  return out;
}

}  // namespace

OpenSaveError unsupported_image_too_large() { return OpenSaveError::unsupported("image too large"); }

OpenSaveError not_enough_memory(uint64_t bytes) {
  return OpenSaveError::unsupported(
      base::compose(base::msg::kNotEnoughMemoryForImage, {{"size", std::to_string(bytes >> 20)}}));
}

base::expected<uint64_t, OpenSaveError> picture_bytes(uint64_t width, uint64_t height, uint64_t channels,
                                                      uint64_t bytes_per_sample) {
  uint64_t pixels = 0, bytes = 0;
  if (__builtin_mul_overflow(width, height, &pixels) || __builtin_mul_overflow(pixels, channels, &bytes) ||
      __builtin_mul_overflow(bytes, bytes_per_sample, &bytes) || pixels > kMaxPlanePixels)
    return base::unexpected(unsupported_image_too_large());
  if (bytes > kMaxDocumentBufferBytes || bytes > SIZE_MAX) return base::unexpected(not_enough_memory(bytes));
  return bytes;
}

base::expected<std::vector<uint8_t>, OpenSaveError> reserve_picture(uint64_t width, uint64_t height,
                                                                    uint64_t channels,
                                                                    uint64_t bytes_per_sample) {
  const auto size = picture_bytes(width, height, channels, bytes_per_sample);
  if (!size) return base::unexpected(std::move(size.error()));
  const uint64_t bytes = *size;
  try {
    // A 24-megapixel picture is tens of MiB: faulted in on the pool (huge pages where allowed) before the
    // zero fill, else the one allocating thread's page faults cost more than the parallel conversion.
    std::vector<uint8_t> picture;
    base::prefault_plane(picture, static_cast<size_t>(bytes));
    picture.resize(static_cast<size_t>(bytes));
    return picture;
  } catch (const std::bad_alloc&) {
    return base::unexpected(not_enough_memory(bytes));
  } catch (const std::length_error&) {
    return base::unexpected(not_enough_memory(bytes));
  }
}

base::expected<DecodedImage, OpenSaveError> build_flat_image(const doc::Document& document, Notes& notes) {
  const raster::ColorMode mode = export_mode(document.mode);
  base::expected<DecodedImage, OpenSaveError> picture = base::unexpected(OpenSaveError{});
  std::optional<std::vector<uint8_t>> icc;
  if (document.icc_profile && document.icc_profile->icc_bytes) icc = *document.icc_profile->icc_bytes;
  if (const raster::Surface* surface = plain_single_surface(document, mode)) {
    picture = surface_picture(document, *surface, mode);
  } else {
    notes.push_back(fmt::format("{} layer(s) flattened; layers, masks and blend modes are not kept",
                                doc::collect_layer_paths(document).size()));
    if (mode == raster::ColorMode::Cmyk || mode == raster::ColorMode::Lab) {
      notes.push_back(fmt::format("{}: composite written as sRGB RGB (colour-managed conversion)", raster::color_mode_name(mode)));
      icc = builtin_icc(cms::BuiltinProfile::Srgb);
    }
    picture = composite_picture(document, mode);
  }
  if (!picture) return picture;
  add_document_data(document, std::move(icc), *picture);
  return picture;
}

base::expected<DecodedImage, OpenSaveError> flatten_alpha_over_white(const DecodedImage& image) {
  const ImageColorType layout = without_alpha(image.color_type);
  const uint32_t in_ch = codecs::channel_count(image.color_type), out_ch = codecs::channel_count(layout);
  const uint32_t bps = codecs::bytes_per_sample(image.sample_type);
  auto out = reserve_picture(image.width, image.height, out_ch, bps);
  if (!out) return base::unexpected(std::move(out.error()));
  const float white = layout == ImageColorType::Cmyk ? 0.0f : 1.0f;
  const size_t in_row = image.row_bytes(), out_row = size_t{image.width} * out_ch * bps;
  if (layout != image.color_type && in_ch == out_ch + 1) {
    for_each_band(image.height, [&](uint32_t y0, uint32_t rows) {
      const size_t pixels = size_t{image.width} * rows;
      std::vector<float> in(pixels * in_ch), res(pixels * out_ch);
      decode_f32(image.pixels.data() + y0 * in_row, image.sample_type, in.size(), in.data());
      for (size_t p = 0; p < pixels; ++p) {
        const float a = std::clamp(in[p * in_ch + out_ch], 0.0f, 1.0f);
        for (uint32_t c = 0; c < out_ch; ++c) res[p * out_ch + c] = in[p * in_ch + c] * a + (1.0f - a) * white;
      }
      const std::vector<uint8_t> bytes = codecs::samples_from_f32(res, image.sample_type);
      std::memcpy(out->data() + y0 * out_row, bytes.data(), bytes.size());
    });
  } else {
    std::memcpy(out->data(), image.pixels.data(), std::min(out->size(), image.pixels.size()));
  }
  auto result = finish_picture(image.width, image.height, layout, image.sample_type, std::move(*out));
  if (!result) return result;
  result->icc_profile = image.icc_profile;
  carry_metadata(image, *result);
  return result;
}

base::expected<DecodedImage, OpenSaveError> convert_cmyk_to_srgb(const DecodedImage& image) {
  const bool alpha = image.color_type == ImageColorType::CmykA;
  const std::optional<cms::Profile> own = picture_profile(image, cms::IccColorSpace::Kind::Cmyk);
  const cms::SharedProfile coated = cms::build_builtin_profile(cms::BuiltinProfile::CoatedCmyk);
  const cms::SharedProfile srgb = cms::build_builtin_profile(cms::BuiltinProfile::Srgb);
  auto transform = cached_transform(own ? *own : *coated, *srgb, 0x10101);
  if (!transform) return base::unexpected(OpenSaveError::unsupported(transform.error().display()));
  const ImageSampleType sample = image.sample_type == ImageSampleType::F16 ? ImageSampleType::F32 : image.sample_type;
  const uint32_t in_ch = alpha ? 5 : 4, out_ch = alpha ? 4 : 3;
  const uint32_t bps = codecs::bytes_per_sample(sample);
  auto out = reserve_picture(image.width, image.height, out_ch, bps);
  if (!out) return base::unexpected(std::move(out.error()));
  const size_t in_row = image.row_bytes(), out_row = size_t{image.width} * out_ch * bps;
  const cms::Transform& t = **transform;
  for_each_band(image.height, [&](uint32_t y0, uint32_t rows) {
    const size_t pixels = size_t{image.width} * rows;
    if (sample == ImageSampleType::U8) {
      // 8-bit in and out: the transform's own 8-bit entry, no float copy of the band.
      cms::convert_u8(t, {image.pixels.data() + y0 * in_row, pixels * in_ch}, in_ch,
                      {out->data() + y0 * out_row, pixels * out_ch}, out_ch, true);
      return;
    }
    std::vector<float> in(pixels * in_ch), res(pixels * out_ch);
    decode_f32(image.pixels.data() + y0 * in_row, image.sample_type, in.size(), in.data());
    cms::convert_f32(t, in, in_ch, res, out_ch, true);
    const std::vector<uint8_t> bytes = codecs::samples_from_f32(res, sample);
    std::memcpy(out->data() + y0 * out_row, bytes.data(), bytes.size());
  });
  auto result = finish_picture(image.width, image.height, alpha ? ImageColorType::Rgba : ImageColorType::Rgb, sample,
                               std::move(*out));
  if (!result) return result;
  result->icc_profile = builtin_icc(cms::BuiltinProfile::Srgb);
  carry_metadata(image, *result);
  return result;
}

base::expected<std::optional<DecodedImage>, OpenSaveError> convert_rgb_to_profile(
    const DecodedImage& image, const cms::Profile& target, uint8_t intent, bool black_point_compensation,
    ImageSampleType output) {
  if (image.color_type != ImageColorType::Rgb && image.color_type != ImageColorType::Rgba) return std::nullopt;
  const std::optional<cms::Profile> own = picture_profile(image, cms::IccColorSpace::Kind::Rgb);
  const cms::SharedProfile srgb = cms::build_builtin_profile(cms::BuiltinProfile::Srgb);
  const cms::Profile& source = own ? *own : *srgb;
  if (cms::profile_fingerprint(source) == cms::profile_fingerprint(target)) return std::nullopt;
  const uint32_t word = (black_point_compensation ? 1u : 0u) | 0x100u | (uint32_t{intent} << 16);
  auto transform = cached_transform(source, target, word);
  if (!transform) return base::unexpected(OpenSaveError::unsupported(transform.error().display()));
  const uint32_t ch = codecs::channel_count(image.color_type);
  const uint32_t bps = codecs::bytes_per_sample(output);
  auto out = reserve_picture(image.width, image.height, ch, bps);
  if (!out) return base::unexpected(std::move(out.error()));
  const size_t in_row = image.row_bytes(), out_row = size_t{image.width} * ch * bps;
  const cms::Transform& t = **transform;
  for_each_band(image.height, [&](uint32_t y0, uint32_t rows) {
    std::vector<float> px(size_t{image.width} * rows * ch);
    decode_f32(image.pixels.data() + y0 * in_row, image.sample_type, px.size(), px.data());
    cms::convert_f32_in_place(t, px, ch);
    const std::vector<uint8_t> bytes = codecs::samples_from_f32(px, output);
    std::memcpy(out->data() + y0 * out_row, bytes.data(), bytes.size());
  });
  auto result = finish_picture(image.width, image.height, image.color_type, output, std::move(*out));
  if (!result) return base::unexpected(std::move(result.error()));
  carry_metadata(image, *result);
  return std::optional<DecodedImage>(std::move(*result));
}

namespace {

// A flat export before its encoding: the picture in the layout the format takes with the notes of the
// conversions, or the file already made where the format has its own route (duotone, palette PNG, an
// opaque JPEG written by bands).
struct FlatPicture {
  std::optional<DecodedImage> image;
  FlatExportOutput out;
};

base::expected<FlatPicture, OpenSaveError> flat_picture(const doc::Document& document,
                                                        codecs::ImageFormat format,
                                                        const codecs::EncodeOptions& options) {
  auto made =
      [](base::expected<FlatExportOutput, OpenSaveError> file) -> base::expected<FlatPicture, OpenSaveError> {
    if (!file) return base::unexpected(std::move(file.error()));
    return FlatPicture{std::nullopt, std::move(*file)};
  };
  if (document.mode == raster::ColorMode::Duotone && document.duotone)
    return made(export_duotone(document, format, options));
  if (document.mode == raster::ColorMode::Indexed && format == codecs::ImageFormat::Png && document.color_table &&
      !document.color_table->colors.empty() && document.color_table->colors.size() <= 256)
    return made(export_palette_png(document));
  if (format == codecs::ImageFormat::Jpeg)
    if (auto streamed = export_opaque_jpeg(document, options)) return made(std::move(*streamed));

  FlatExportOutput out;
  auto image = build_flat_image(document, out.notes);
  if (!image) return base::unexpected(std::move(image.error()));
  const codecs::FormatCapabilities& caps = codecs::format_capabilities(format);
  const std::string_view name = codecs::short_name(format);
  if (codecs::has_alpha(image->color_type) && !caps.alpha) {
    auto flat = flatten_alpha_over_white(*image);
    if (!flat) return base::unexpected(std::move(flat.error()));
    image = std::move(flat);
    out.notes.push_back(fmt::format("transparency composited over white for {}", name));
  }
  const bool cmyk = image->color_type == ImageColorType::Cmyk || image->color_type == ImageColorType::CmykA;
  const bool takes_cmyk = std::ranges::any_of(caps.color_types, [](ImageColorType c) {
    return c == ImageColorType::Cmyk || c == ImageColorType::CmykA;
  });
  if (cmyk && !takes_cmyk) {
    auto rgb = convert_cmyk_to_srgb(*image);
    if (!rgb) return base::unexpected(std::move(rgb.error()));
    image = std::move(rgb);
    out.notes.push_back(fmt::format("CMYK converted to sRGB for {} through the document's colour profile", name));
  }
  if (format == codecs::ImageFormat::OpenExr || format == codecs::ImageFormat::Hdr) {
    auto linear = convert_rgb_to_profile(*image, *cms::build_builtin_profile(cms::BuiltinProfile::LinearSrgb), 1,
                                         false, ImageSampleType::F32);
    if (!linear) return base::unexpected(std::move(linear.error()));
    if (*linear) image = std::move(**linear);
  } else if (!caps.icc) {
    auto srgb = convert_rgb_to_profile(*image, *cms::build_builtin_profile(cms::BuiltinProfile::Srgb), 0, true,
                                       image->sample_type);
    if (!srgb) return base::unexpected(std::move(srgb.error()));
    if (*srgb) {
      image = std::move(**srgb);
      out.notes.push_back(fmt::format("colours converted to sRGB; {} can't embed the document's colour profile", name));
    }
  }
  for (const codecs::ExportNote& warning : codecs::plan_export_notes(*image, format, options)) {
    if (warning.blocking()) return base::unexpected(OpenSaveError::unsupported(codecs::fmt_export_note(warning)));
    out.notes.push_back(codecs::fmt_export_note(warning));
  }
  return FlatPicture{std::move(*image), std::move(out)};
}

}  // namespace

base::expected<FlatExportOutput, OpenSaveError> export_flat(const doc::Document& document,
                                                            codecs::ImageFormat format,
                                                            const codecs::EncodeOptions& options) {
  auto picture = flat_picture(document, format, options);
  if (!picture) return base::unexpected(std::move(picture.error()));
  if (!picture->image) return std::move(picture->out);
  auto bytes = codecs::encode_image(*picture->image, format, options);
  if (!bytes) return base::unexpected(OpenSaveError::from_codec(std::move(bytes.error())));
  picture->out.bytes = std::move(*bytes);
  return std::move(picture->out);
}

base::expected<Notes, OpenSaveError> export_flat_to(const doc::Document& document, codecs::ImageFormat format,
                                                    const codecs::EncodeOptions& options,
                                                    const codecs::PiecesWriter& write,
                                                    const codecs::WrittenPatcher& patch) {
  if (format == codecs::ImageFormat::Tiff && patch)
    if (auto streamed = export_opaque_tiff(document, options, write, patch)) return std::move(*streamed);
  auto picture = flat_picture(document, format, options);
  if (!picture) return base::unexpected(std::move(picture.error()));
  if (!picture->image) {
    const std::span<const uint8_t> whole[] = {picture->out.bytes};
    if (!write(whole))
      return base::unexpected(OpenSaveError::from_codec(
          codecs::CodecError::encode_failed(format, "the file could not be written")));
    return std::move(picture->out.notes);
  }
  if (auto written = codecs::encode_image_to(*picture->image, format, options, write); !written)
    return base::unexpected(OpenSaveError::from_codec(std::move(written.error())));
  return std::move(picture->out.notes);
}

namespace {

// The document an imported picture becomes, before its pixels: its mode and depth from the picture's
// layout and sample type, the one surface, and the layout and sample type the surface stores.
struct ImportStart {
  doc::Document document;
  raster::Surface surface;
  ImageColorType layout = ImageColorType::Rgba;
  ImageSampleType target = ImageSampleType::U8;
};

ImportStart start_import(std::string name, const DecodedImage& image, Notes& notes) {
  for (const codecs::ImportNote& note : image.notes) notes.push_back(codecs::fmt_import_note(note));
  raster::SampleType depth = raster::SampleType::U8;
  ImageSampleType target = ImageSampleType::U8;
  switch (image.sample_type) {
    case ImageSampleType::U8: break;
    case ImageSampleType::U16: depth = raster::SampleType::U16, target = ImageSampleType::U16; break;
    case ImageSampleType::F16:
      notes.emplace_back("16-bit float samples are stored as 32-bit float");
      [[fallthrough]];
    case ImageSampleType::F32: depth = raster::SampleType::F32, target = ImageSampleType::F32; break;
  }
  raster::ColorMode mode = raster::ColorMode::Rgb;
  ImageColorType layout = ImageColorType::Rgba;
  switch (image.color_type) {
    case ImageColorType::Gray:
    case ImageColorType::GrayA: mode = raster::ColorMode::Grayscale, layout = ImageColorType::GrayA; break;
    case ImageColorType::Cmyk:
    case ImageColorType::CmykA: mode = raster::ColorMode::Cmyk, layout = ImageColorType::CmykA; break;
    default: break;
  }
  doc::Document document = doc::new_document(std::move(name), image.width, image.height, mode, depth);
  raster::Surface surface = raster::new_surface(raster::PixelFormat{mode, depth, true});
  return {std::move(document), std::move(surface), layout, target};
}

// The layer, its locks, the profile and the metadata of the picture (`image` needs no pixels here).
ImportedDocument finish_import(ImportStart start, const DecodedImage& image, Notes notes) {
  ImportedDocument out;
  out.notes = std::move(notes);
  doc::Document& document = start.document;
  raster::drop_default_tiles(start.surface);
  doc::Layer layer = doc::new_layer("Background", std::move(start.surface));
  if (!codecs::has_alpha(image.color_type)) layer.locks.transparency = layer.locks.position = true;
  document.layers.push_back(std::move(layer));
  if (image.icc_profile) {
    auto profile = cms::parse_icc_profile(*image.icc_profile);
    if (profile)
      document.icc_profile = std::make_shared<const cms::Profile>(std::move(*profile));
    else
      out.notes.push_back("the embedded colour profile can't be read and was not kept: " +
                          profile.error().display());
  }
  if (image.metadata.exif)
    document.metadata.exif = std::make_shared<const std::vector<uint8_t>>(*image.metadata.exif);
  document.metadata.xmp = image.metadata.xmp;
  if (image.metadata.resolution) document.resolution_dpi = image.metadata.resolution->first;
  if (!image.metadata.text.empty())
    out.notes.push_back(
        fmt::format("{} text metadata entries are not kept in the document", image.metadata.text.size()));
  out.document = std::move(document);
  return out;
}

// Rows of an 8-bit picture without alpha (N colour samples) at `rows`, `width` pixels each, into the tile
// at `bytes` covering columns x0..x1 from tile row `ty` (relative to the tile) on, an opaque alpha byte
// added to each pixel.
template <size_t N>
void rows_into_tile(const uint8_t* rows, uint32_t width, uint32_t count, uint32_t x0, uint32_t x1,
                    uint32_t ty, uint8_t* bytes) {
  constexpr size_t T = raster::kTileSize;
  for (uint32_t i = 0; i < count; ++i)
    add_opaque_alpha<N>(rows + (size_t{i} * width + x0) * N, bytes + (size_t{ty + i} * T) * (N + 1), x1 - x0);
}

// The same for 16-bit samples (two bytes each, in the picture's order, which the tiles share): an
// opaque alpha of 0xFFFF added to each pixel.
template <size_t N>
void rows_into_tile16(const uint8_t* rows, uint32_t width, uint32_t count, uint32_t x0, uint32_t x1,
                      uint32_t ty, uint8_t* bytes) {
  constexpr size_t T = raster::kTileSize;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* in = rows + (size_t{i} * width + x0) * N * 2;
    uint8_t* out = bytes + size_t{ty + i} * T * (N + 1) * 2;
    for (uint32_t p = 0; p < x1 - x0; ++p) {
      std::memcpy(out + size_t{p} * (N + 1) * 2, in + size_t{p} * N * 2, N * 2);
      out[size_t{p} * (N + 1) * 2 + N * 2] = out[size_t{p} * (N + 1) * 2 + N * 2 + 1] = 0xFF;
    }
  }
}

// The tiles of an opaque 8-bit import made a tile row at a time from rows handed over in order, each
// tile row put into the surface once its last row is in. Rows of colour samples alone get an opaque
// alpha byte added; rows that already carry it (`with_alpha`, RGB only) are copied as they are.
class OpaqueTileRows {
 public:
  OpaqueTileRows(raster::Surface& surface, uint32_t width, uint32_t height, size_t channels, bool with_alpha)
      : surface_(surface), width_(width), height_(height), channels_(channels), with_alpha_(with_alpha) {}

  void add(uint32_t first, uint32_t count, const uint8_t* rows) {
    constexpr uint32_t T = raster::kTileSize;
    const uint32_t cols = (width_ - 1) / T + 1;
    const size_t in_pixel = with_alpha_ ? channels_ + 1 : channels_;
    for (uint32_t y = first, end = first + count; y < end;) {
      const uint32_t r = y / T, y0 = r * T, y1 = std::min(y0 + T, height_), n = std::min(end, y1) - y;
      if (tiles_.empty())
        for (uint32_t c = 0; c < cols; ++c) {
          tiles_.push_back(raster::new_tile_for_overwrite(surface_, std::min(T, width_ - c * T), y1 - y0));
          bytes_.push_back(raster::unshare_tile(tiles_.back()).data());
        }
      const uint8_t* in = rows + size_t{y - first} * width_ * in_pixel;
      for (uint32_t c = 0; c < cols; ++c) {
        const uint32_t x0 = c * T, x1 = std::min(x0 + T, width_);
        if (with_alpha_) {
          for (uint32_t i = 0; i < n; ++i)
            std::memcpy(bytes_[c] + size_t{y - y0 + i} * T * 4, in + (size_t{i} * width_ + x0) * 4,
                        size_t{x1 - x0} * 4);
        } else if (channels_ == 3) {
          rows_into_tile<3>(in, width_, n, x0, x1, y - y0, bytes_[c]);
        } else {
          rows_into_tile<1>(in, width_, n, x0, x1, y - y0, bytes_[c]);
        }
      }
      y += n;
      if (y == y1) {
        for (uint32_t c = 0; c < cols; ++c)
          raster::insert_tile(surface_, raster::TileKey{static_cast<int32_t>(c), static_cast<int32_t>(r)},
                              std::move(tiles_[c]));
        tiles_.clear();
        bytes_.clear();
      }
    }
  }

 private:
  raster::Surface& surface_;
  uint32_t width_, height_;
  size_t channels_;
  bool with_alpha_;
  std::vector<raster::SharedTile> tiles_;  // the tile row being filled, left to right
  std::vector<uint8_t*> bytes_;            // their bytes, each tile made writable once
};

}  // namespace

base::expected<ImportedDocument, OpenSaveError> import_flat_image(std::string name,
                                                                  const DecodedImage& image) {
  return import_flat_pixels(std::move(name), image, image.pixels, {});
}

base::expected<ImportedDocument, OpenSaveError> import_flat_pixels(std::string name,
                                                                   const DecodedImage& image,
                                                                   std::span<const uint8_t> pixels,
                                                                   const RowsConsumed& consumed) {
  if (pixels.size() / std::max<size_t>(image.row_bytes(), 1) < image.height)
    return base::unexpected(OpenSaveError::unsupported("the picture's bytes are fewer than its rows"));
  Notes notes;
  ImportStart start = start_import(std::move(name), image, notes);
  raster::Surface& surface = start.surface;
  const ImageColorType layout = start.layout;
  const ImageSampleType target = start.target;
  const geom::Rect canvas = doc::canvas_rect(start.document);
  const bool wide = image.sample_type == ImageSampleType::U16;
  const bool opaque_bytes = (image.sample_type == ImageSampleType::U8 || wide) &&
                            image.sample_type == target &&
                            ((image.color_type == ImageColorType::Rgb && layout == ImageColorType::Rgba) ||
                             (image.color_type == ImageColorType::Gray && layout == ImageColorType::GrayA));
  if (image.color_type == layout && image.sample_type == target) {
    if (auto written = raster::write_region_raw(surface, canvas, pixels); !written)
      return base::unexpected(OpenSaveError::unsupported(written.error().message));
  } else if (opaque_bytes && image.width > 0 && image.height > 0) {
    // 8- and 16-bit samples without alpha (most photographs, developed camera raw files): every tile
    // made on the pool straight from the picture's rows, an opaque alpha added to each pixel, with no
    // band copy between them. The tiles go into the map in its own order (column by column, each top
    // to bottom).
    constexpr uint32_t T = raster::kTileSize;
    const size_t in_channels = codecs::channel_count(image.color_type);
    const uint32_t cols = (image.width - 1) / T + 1, rows = (image.height - 1) / T + 1;
    std::vector<raster::SharedTile> made(size_t{cols} * rows);
    auto make = [&](size_t k) {
      const uint32_t x0 = static_cast<uint32_t>(k / rows) * T, y0 = static_cast<uint32_t>(k % rows) * T;
      const uint32_t x1 = std::min(x0 + T, image.width), y1 = std::min(y0 + T, image.height);
      // Every pixel of the picture's part of the tile is written below, so only the rest (edge tiles)
      // is filled first.
      raster::SharedTile tile = raster::new_tile_for_overwrite(surface, x1 - x0, y1 - y0);
      uint8_t* bytes = raster::unshare_tile(tile).data();
      const uint8_t* in = pixels.data() + size_t{y0} * image.width * in_channels * (wide ? 2 : 1);
      if (wide && in_channels == 3)
        rows_into_tile16<3>(in, image.width, y1 - y0, x0, x1, 0, bytes);
      else if (wide)
        rows_into_tile16<1>(in, image.width, y1 - y0, x0, x1, 0, bytes);
      else if (in_channels == 3)
        rows_into_tile<3>(in, image.width, y1 - y0, x0, x1, 0, bytes);
      else
        rows_into_tile<1>(in, image.width, y1 - y0, x0, x1, 0, bytes);
      made[k] = std::move(tile);
    };
    if (consumed) {
      // A row of tiles at a time, so the picture's rows above it can be let go as the tiles take them.
      for (uint32_t r = 0; r < rows; ++r) {
        tbb::parallel_for(uint32_t{0}, cols, [&](uint32_t c) { make(size_t{c} * rows + r); });
        consumed(std::min(image.height, (r + 1) * T));
      }
    } else {
      tbb::parallel_for(size_t{0}, made.size(), make);
    }
    for (size_t k = 0; k < made.size(); ++k)
      raster::insert_tile(surface, raster::TileKey{static_cast<int32_t>(k / rows), static_cast<int32_t>(k % rows)},
                          std::move(made[k]));
  } else {
    // Converted 32 MiB of picture bytes at a time, so a large picture is never held twice converted.
    const size_t row_bytes = std::max<size_t>(pixels.size() / std::max<uint32_t>(image.height, 1), 1);
    const size_t rows_per_chunk = std::max<size_t>((size_t{32} << 20) / row_bytes, 1);
    for (size_t y0 = 0, offset = 0; offset < pixels.size(); y0 += rows_per_chunk) {
      const size_t bytes = std::min(rows_per_chunk * row_bytes, pixels.size() - offset);
      const auto rows = static_cast<uint32_t>(bytes / row_bytes);
      auto chunk = codecs::new_decoded_image(
          image.width, rows, image.color_type, image.sample_type,
          std::vector<uint8_t>(pixels.begin() + static_cast<ptrdiff_t>(offset),
                               pixels.begin() + static_cast<ptrdiff_t>(offset + bytes)));
      if (!chunk) return base::unexpected(OpenSaveError::from_codec(std::move(chunk.error())));
      const DecodedImage converted = codecs::convert_image(*chunk, layout, target);
      const geom::Rect rect{0, static_cast<int32_t>(y0), canvas.x1, static_cast<int32_t>(y0 + rows)};
      if (auto written = raster::write_region_raw(surface, rect, converted.pixels); !written)
        return base::unexpected(OpenSaveError::unsupported(written.error().message));
      offset += bytes;
    }
  }
  return finish_import(std::move(start), image, std::move(notes));
}

std::optional<base::expected<ImportedDocument, OpenSaveError>> import_jpeg(std::string name,
                                                                           std::span<const uint8_t> bytes) {
  std::optional<ImportStart> start;
  std::optional<OpaqueTileRows> tile_rows;
  Notes notes;
  codecs::JpegRowSink sink;
  // RGB rows come with the tiles' opaque alpha bytes already in them, so they are copied, not spread.
  sink.rgb = codecs::RgbRows::WithAlpha;
  sink.begin = [&](const DecodedImage& shell) {
    start.emplace(start_import(std::move(name), shell, notes));
    tile_rows.emplace(start->surface, shell.width, shell.height, codecs::channel_count(shell.color_type),
                      shell.color_type == ImageColorType::Rgb);
    return true;
  };
  sink.rows = [&](uint32_t first, uint32_t count, const uint8_t* rows) {
    tile_rows->add(first, count, rows);
    return true;
  };
  auto decoded = codecs::decode_jpeg_rows(bytes, codecs::DecodeLimits{}, sink);
  if (!decoded) return std::nullopt;
  if (!*decoded) return base::unexpected(OpenSaveError::from_codec(std::move(decoded->error())));
  tile_rows.reset();
  return finish_import(std::move(*start), **decoded, std::move(notes));
}

}  // namespace qv::io
