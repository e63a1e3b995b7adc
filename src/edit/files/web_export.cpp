// Preparing an export copy and encoding it for the web.
#include "edit/files/web_export.hpp"

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <unordered_map>

#if defined(__SSE2__) && defined(__x86_64__)
#include <immintrin.h>
#endif

#include "base/memory.hpp"
#include "codecs/image/codec.hpp"
#include "codecs/image/convert.hpp"
#include "codecs/png/png.hpp"
#include "cms/profile.hpp"
#include "codecs/web/web_writers.hpp"
#include "compose/composite.hpp"
#include "raster/vector_level.hpp"
#include "edit/files/export_metadata.hpp"
#include "edit/params/param_errors.hpp"
#include "engine/copies.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"

namespace qv::edit {

using engine::CommandError;
using nlohmann::json;

namespace {

// round(clamp(v, 0, 1) × 255), halves away from zero; NaN gives 0. The product is non-negative and
// below 256, so adding one half in double precision (exact there) and truncating is that rounding,
// without the library call in the pixel loops.
uint8_t to_byte(float v) {
  // Written as a negated comparison because NaN fails it too; testing v <= 0 would let NaN through
  // to the integer cast, which is undefined for it.
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 255;
  // For example 0.5 gives 127.5, and 128.0 after the half is added, so 128.
  return static_cast<uint8_t>(double(v * 255.0f) + 0.5);
}

#if defined(__SSE2__) && defined(__x86_64__)
// to_byte on four lanes, bit for bit: v × 255 clamped to [0, 255] (NaN and non-positive values 0), then
// floor(p + 0.5) as the integer part plus one where the fraction is at least a half. For p ≥ 0 both the
// truncation and p minus it are exact, so this is the double-precision sum's truncation without it.
inline __m128i bytes_of(__m128 v) {
  const __m128 one = _mm_set1_ps(1.0f), k255 = _mm_set1_ps(255.0f);
  const __m128 inside = _mm_cmplt_ps(v, one);
  __m128 p = _mm_or_ps(_mm_and_ps(inside, _mm_mul_ps(v, k255)), _mm_andnot_ps(inside, k255));
  // NaN is not below one, so the line above gave it 255. This comparison is false for NaN and for
  // values up to zero, and the mask brings those lanes to 0.
  p = _mm_and_ps(_mm_cmpgt_ps(v, _mm_setzero_ps()), p);
  const __m128i whole = _mm_cvttps_epi32(p);
  const __m128 fraction = _mm_sub_ps(p, _mm_cvtepi32_ps(whole));
  // A true comparison is all ones, which is −1 as an integer, so subtracting it adds one: 127.5
  // has the whole part 127 and the fraction 0.5, and becomes 128.
  return _mm_sub_epi32(whole, _mm_castps_si128(_mm_cmpge_ps(fraction, _mm_set1_ps(0.5f))));
}

// The same on eight lanes.
[[gnu::target("avx2")]] inline __m256i bytes_of(__m256 v) {
  const __m256 one = _mm256_set1_ps(1.0f), k255 = _mm256_set1_ps(255.0f);
  // The ordered comparisons are false for NaN, as the SSE ones are, so NaN lanes take the same
  // route to 0 as in the four-lane version.
  const __m256 inside = _mm256_cmp_ps(v, one, _CMP_LT_OQ);
  __m256 p = _mm256_or_ps(_mm256_and_ps(inside, _mm256_mul_ps(v, k255)), _mm256_andnot_ps(inside, k255));
  p = _mm256_and_ps(_mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_GT_OQ), p);
  const __m256i whole = _mm256_cvttps_epi32(p);
  const __m256 fraction = _mm256_sub_ps(p, _mm256_cvtepi32_ps(whole));
  const __m256 up = _mm256_cmp_ps(fraction, _mm256_set1_ps(0.5f), _CMP_GE_OQ);
  return _mm256_sub_epi32(whole, _mm256_castps_si256(up));
}

// rgb_row_over_matte eight pixels at a time while the last group's 16-byte store stays inside the row;
// the pixels it did.
[[gnu::target("avx2")]] size_t rgb_row_over_matte_avx2(const float* row, uint8_t* o, size_t width,
                                                       const std::array<float, 3>& matte) {
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 mr = _mm256_set1_ps(matte[0]), mg = _mm256_set1_ps(matte[1]), mb = _mm256_set1_ps(matte[2]);
  // The transpose within each 128-bit half leaves pixels 0, 2, 4, 6 in the low half and 1, 3, 5, 7 in
  // the high one; the permute puts them back in order, and the byte shuffle drops each word's top byte.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  // An index of −1 writes a zero byte, so each half ends up as twelve bytes of colour followed by
  // four zeros.
  const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                        0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  size_t x = 0;
  // A group fills 24 bytes, but its second store begins at byte 12 and is 16 long, so it reaches
  // byte 28, which lies in the tenth pixel. Width 18 runs groups at 0 and 8 and leaves two pixels.
  // A looser bound would write into the next row, which another thread may be filling.
  for (; x + 10 <= width; x += 8) {
    const float* p = row + 4 * x;
    const __m256 m0 = _mm256_loadu_ps(p), m1 = _mm256_loadu_ps(p + 8), m2 = _mm256_loadu_ps(p + 16),
                 m3 = _mm256_loadu_ps(p + 24);
    // The four loads hold pixels 0–1, 2–3, 4–5 and 6–7. In the low halves t0 is r0 r2 g0 g2 and t1
    // is b0 b2 a0 a2; the shuffles below join the same channel of both pairs.
    const __m256 t0 = _mm256_unpacklo_ps(m0, m1), t1 = _mm256_unpackhi_ps(m0, m1);
    const __m256 t2 = _mm256_unpacklo_ps(m2, m3), t3 = _mm256_unpackhi_ps(m2, m3);
    const __m256 r = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 g = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 b = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 a = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 rest = _mm256_sub_ps(one, a);
    const __m256i br = bytes_of(_mm256_add_ps(_mm256_mul_ps(r, a), _mm256_mul_ps(mr, rest)));
    const __m256i bg = bytes_of(_mm256_add_ps(_mm256_mul_ps(g, a), _mm256_mul_ps(mg, rest)));
    const __m256i bb = bytes_of(_mm256_add_ps(_mm256_mul_ps(b, a), _mm256_mul_ps(mb, rest)));
    const __m256i words =
        _mm256_or_si256(br, _mm256_or_si256(_mm256_slli_epi32(bg, 8), _mm256_slli_epi32(bb, 16)));
    const __m256i bytes = _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(words, order), pack);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 3 * x), _mm256_castsi256_si128(bytes));
    // This covers the four zero bytes that the first store left at 12 to 15. Its own four zeros
    // fall on pixels that the next group or the narrower loops write afterwards, so the row has to
    // be filled from left to right.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 3 * x + 12), _mm256_extracti128_si256(bytes, 1));
  }
  return x;
}
#endif

// One row of `width` RGBA float pixels over the matte as 8-bit RGB: px × alpha + matte × (1 − alpha) per
// channel, each step rounded as the scalar expression rounds it, then to_byte. Pixel by pixel this
// conversion took twice the CPU of the JPEG encode it feeds (a Save for Web preview of 1 Mpx), so eight
// or four pixels go through it at a time, transposed to one channel a register.
void rgb_row_over_matte(const float* row, uint8_t* o, size_t width, const std::array<float, 3>& matte) {
  size_t x = 0;
#if defined(__SSE2__) && defined(__x86_64__)
  // Looked up once, on the first row converted. A level other than Scalar has to imply AVX2 here,
  // since running those instructions on a processor without them ends the program.
  static const bool avx2 = raster::best_vector_level() != raster::VectorLevel::Scalar;
  if (avx2) x = rgb_row_over_matte_avx2(row, o, width, matte);
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 mr = _mm_set1_ps(matte[0]), mg = _mm_set1_ps(matte[1]), mb = _mm_set1_ps(matte[2]);
  // Carries on where the wider loop stopped. Exactly 12 bytes are written for four pixels, so no
  // spare room at the end of the row is needed.
  for (; x + 4 <= width; x += 4) {
    const float* p = row + 4 * x;
    __m128 r = _mm_loadu_ps(p), g = _mm_loadu_ps(p + 4), b = _mm_loadu_ps(p + 8), a = _mm_loadu_ps(p + 12);
    _MM_TRANSPOSE4_PS(r, g, b, a);
    const __m128 rest = _mm_sub_ps(one, a);
    const __m128i br = bytes_of(_mm_add_ps(_mm_mul_ps(r, a), _mm_mul_ps(mr, rest)));
    const __m128i bg = bytes_of(_mm_add_ps(_mm_mul_ps(g, a), _mm_mul_ps(mg, rest)));
    const __m128i bb = bytes_of(_mm_add_ps(_mm_mul_ps(b, a), _mm_mul_ps(mb, rest)));
    // Each lane r | g << 8 | b << 16, then the four 24-bit pixels packed into 12 bytes in registers: bytes
    // written to the stack and read back one by one stalled the loop on the reads.
    const __m128i words = _mm_or_si128(br, _mm_or_si128(_mm_slli_epi32(bg, 8), _mm_slli_epi32(bb, 16)));
    const uint64_t q0 = uint64_t(_mm_cvtsi128_si64(words));
    const uint64_t q1 = uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(words, words)));
    // q0 has one pixel in bits 0–23 and the next in bits 32–55. Shifting by 8 brings the second
    // down to bits 24–47, so p01 is six packed bytes.
    const uint64_t p01 = (q0 & 0xffffff) | ((q0 >> 8) & 0xffffff000000);
    const uint64_t p23 = (q1 & 0xffffff) | ((q1 >> 8) & 0xffffff000000);
    // Two 48-bit halves make 96 bits: the low 16 bits of p23 fill the top of the first word, and
    // its other 32 go into the last one. On little-endian x86 copying the words out gives the
    // bytes in r, g, b order.
    const uint64_t first = p01 | (p23 << 48);
    const uint32_t last = uint32_t(p23 >> 16);
    std::memcpy(o + 3 * x, &first, 8);
    std::memcpy(o + 3 * x + 8, &last, 4);
  }
#endif
  // Takes the up to three pixels left by the four-lane loop, or the whole row where SSE2 is not
  // built in. The expression has to match the vector one, or the row's last pixels would differ
  // from their neighbours.
  for (; x < width; ++x) {
    const float* px = row + 4 * x;
    for (int c = 0; c < 3; ++c) o[3 * x + c] = to_byte(px[c] * px[3] + matte[c] * (1.0f - px[3]));
  }
}

// Runs one command to its end before returning, because the next step works on the document this
// one leaves behind. The command's result value is dropped and a failure is handed on.
base::expected<void, CommandError> run_step(engine::Engine& e, std::string_view id, json params) {
  engine::CommandResult r = engine::execute_command_and_wait(e, id, std::move(params));
  if (!r) return base::unexpected(std::move(r.error()));
  return {};
}


}  // namespace

// A percentage wins over width and height. One side alone keeps the proportions, and both together
// may stretch the image. Without a usable value the document keeps its size.
ExportSize export_size(double W, double H, const json& params) {
  const engine::CommandParams args{{}, &params};
  // Zero, negative and non-numeric values count as not given, so they fall through to the next
  // choice instead of failing.
  const auto positive = [&](const char* key) -> std::optional<double> {
    const auto v = engine::json_number(args.get(key));
    return v && *v > 0 ? v : std::nullopt;
  };
  double tw = W, th = H;
  if (const auto percent = positive("percent")) {
    tw = W * *percent / 100.0;
    th = H * *percent / 100.0;
  } else if (const auto width = positive("width")) {
    tw = *width;
    th = positive("height").value_or(H * *width / W);
  } else if (const auto height = positive("height")) {
    tw = *height * W / H;
    th = *height;
  }
  // Sides are whole pixels and at least one. A 1000 × 333 document asked for width 500 gets a
  // height of 166.5, rounded to 167.
  const double rw = std::max(1.0, std::round(tw)), rh = std::max(1.0, std::round(th));
  // For whole-numbered sides a difference below one means no change, and the caller then skips the
  // resampling.
  if (std::abs(rw - W) < 1.0 && std::abs(rh - H) < 1.0) return ExportSize{W, H, 1.0, 1.0, false};
  // The factors come from the rounded sides, so the two can differ slightly: 500 × 167 out of 1000
  // × 333 gives 0.5 and about 0.5015.
  return ExportSize{rw, rh, rw / W, rh / H, true};
}

// Applies the export's changes as ordinary commands to a clone held by a temporary engine, which
// leaves the source document as it was. The mode change comes first, then the profile conversion,
// then the resize, and the first failing step ends the preparation with its error.
base::expected<PreparedExport, CommandError> prepare_export_document(
    const doc::Document& source, const json& params, const codecs::WebExportSettings& settings,
    std::shared_ptr<const engine::Catalogue> catalogue) {
  engine::Engine scratch = engine::new_engine(std::move(catalogue));
  engine::add_document(scratch, engine::clone_document(source));
  // A catalogue may lack the two colour commands; their steps are then left out and the export
  // goes on.
  const auto has = [&](std::string_view id) {
    return engine::find_command_spec(*scratch.catalogue, id) != nullptr;
  };
  if (source.mode != raster::ColorMode::Rgb && has("image.mode.rgb"))
    if (auto r = run_step(scratch, "image.mode.rgb", json::object()); !r) return base::unexpected(r.error());
  // A document without a profile is not converted, since there is no source space to convert from.
  if (settings.convert_to_srgb && source.icc_profile && has("edit.convertToProfile"))
    if (auto r =
            run_step(scratch, "edit.convertToProfile", json{{"profile", "srgb"}, {"intent", "perceptual"}});
        !r)
      return base::unexpected(r.error());

  const ExportSize size = export_size(source.width, source.height, params);
  PreparedExport out;
  if (size.resized) {
    const engine::CommandParams args{{}, &params};
    const json* resample = args.get("resample");
    // A "resample" value that is not a string is replaced by bicubic, as a missing one is.
    json resize{{"height", size.height},
                {"resample", resample && resample->is_string() ? *resample : json("bicubic")},
                {"width", size.width}};
    if (auto r = run_step(scratch, "image.imageSize", std::move(resize)); !r)
      return base::unexpected(r.error());
    out.sx = size.sx;
    out.sy = size.sy;
  }
  // Looked up after the steps, so that the copy below holds their result.
  const engine::DocumentSlot* slot = engine::active_slot(scratch);
  if (!slot) return base::unexpected(CommandError::no_active_document());
  // Cloned because the temporary engine, and the slot with it, ends with this function.
  out.document = engine::clone_document(*slot->document);
  return out;
}

// Lets an export be refused before its pixels are allocated. The need is estimated at 40 bytes a
// pixel, so 1000 × 1000 asks for 40,000,000 bytes. An empty result means that the export may go
// ahead.
std::optional<CommandError> export_memory_refusal(double width, double height) {
  const double bytes = std::max(width, 0.0) * std::max(height, 0.0) * 40.0;
  // Converting a double beyond the range of uint64_t is undefined, so sizes close to 2^64 and NaN
  // become the largest value instead.
  const uint64_t need = bytes >= 1.8e19 || std::isnan(bytes) ? UINT64_MAX : static_cast<uint64_t>(bytes);
  if (auto short_of = base::memory_shortfall("Export", need)) return CommandError::failed(*short_of);
  return std::nullopt;
}

// Encodes one rectangle of a float RGBA image whose rows are `stride` pixels long; the right and
// bottom edges are exclusive. Colours are not premultiplied, since the matte formula multiplies
// them by alpha. Each format makes its own pixels from the shared rows, and a requested preview is
// 8-bit RGBA of the rectangle's size.
base::expected<WebEncoded, CommandError> encode_web_export(std::span<const float> rgba, size_t stride,
                                                           const geom::Rect& rect,
                                                           const codecs::WebExportSettings& settings,
                                                           std::optional<std::span<const uint8_t>> icc,
                                                           std::optional<std::span<const uint8_t>> packet,
                                                           float resolution, bool preview) {
  // Widened before subtracting, so that extreme coordinates cannot overflow; a reversed rectangle
  // comes out as zero and is refused as empty.
  const int64_t w64 = std::max<int64_t>(int64_t(rect.x1) - rect.x0, 0);
  const int64_t h64 = std::max<int64_t>(int64_t(rect.y1) - rect.y0, 0);
  if (w64 == 0 || h64 == 0) return base::unexpected(CommandError::failed("empty slice"));
  const size_t pixels_in = rgba.size() / 4;
  // Negative origins are tested first, because the size_t casts would turn them into huge numbers.
  // The buffer has to reach just the rectangle's last pixel, not the end of that row: with a
  // stride of 100, a rectangle ending at (50, 10) needs 9 × 100 + 50 = 950 pixels.
  if (rect.x0 < 0 || rect.y0 < 0 || size_t(rect.x1) > stride ||
      (size_t(rect.y1) - 1) * stride + size_t(rect.x1) > pixels_in)
    return base::unexpected(CommandError::failed("the slice lies outside the image"));
  const uint32_t width = static_cast<uint32_t>(w64), height = static_cast<uint32_t>(h64);
  const size_t n = size_t(width) * height;
  // Without a matte, see-through pixels are blended over white.
  const std::array<float, 3> matte = settings.matte.value_or(std::array<float, 3>{1, 1, 1});
  // Pixel k of the rectangle, counted row by row: with a width of 10, k = 23 is column 3 of row 2,
  // offset by the rectangle's corner.
  const auto at = [&](size_t k) {
    const size_t x = rect.x0 + k % width, y = rect.y0 + k / width;
    return rgba.data() + 4 * (y * stride + x);
  };
  const auto over_matte = [&](const float* px, int c) { return px[c] * px[3] + matte[c] * (1.0f - px[3]); };
  WebEncoded out;
  out.width = width;
  out.height = height;

  const auto row_at = [&](size_t y) { return rgba.data() + 4 * ((rect.y0 + y) * stride + size_t(rect.x0)); };
  // Rows [y0, y1) over the matte as 8-bit RGB, `width` pixels a row from `rgb`'s first row.
  const auto rgb_rows = [&](uint8_t* rgb, size_t y0, size_t y1) {
    // Each row writes its own stretch of the output, so the rows can run in any order without
    // locking.
    tbb::parallel_for(y0, y1, [&](size_t y) {
      rgb_row_over_matte(row_at(y), rgb + 3 * y * width, width, matte);
    });
  };
  const auto rgb_over_matte = [&] {
    std::vector<uint8_t> rgb(n * 3);
    rgb_rows(rgb.data(), 0, height);
    return rgb;
  };
  const auto opaque_preview = [&](std::span<const uint8_t> rgb) {
    std::vector<uint8_t> p(n * 4);
    for (size_t k = 0; k < n; ++k) {
      std::copy_n(rgb.data() + 3 * k, 3, p.data() + 4 * k);
      p[4 * k + 3] = 255;
    }
    return p;
  };

  switch (settings.format) {
    case codecs::WebFormat::Gif:
    case codecs::WebFormat::Png8: {
      // The list of pixels the palette and the mapping see, one rectangle row at a time: never kept
      // whole (a 24 Mpx rectangle would take 384 MB of floats).
      const bool clear_below_half = settings.transparency;
      // With transparency on and no matte, pixels at half alpha or more keep their own colour and
      // become fully opaque instead of being blended.
      const bool blend = !settings.transparency || settings.matte;
      const auto list_pixel = [&](const float* px, float* o) {
        // NaN alpha counts as clear here. The row counts and the sampling below apply the same
        // test; if one of them changed alone, the samples would land in the wrong slots.
        if (clear_below_half && !(px[3] >= 0.5f)) {
          o[0] = o[1] = o[2] = o[3] = 0.0f;
        } else if (blend) {
          for (int c = 0; c < 3; ++c) o[c] = over_matte(px, c);
          o[3] = 1.0f;
        } else {
          o[0] = px[0], o[1] = px[1], o[2] = px[2], o[3] = 1.0f;
        }
      };
      const auto list_row = [&](size_t y, float* o) -> const float* {
        const float* row = row_at(y);
        for (size_t x = 0; x < width; ++x) list_pixel(row + 4 * x, o + 4 * x);
        return o;
      };
      // The opaque entries of the list before each row; with transparency off every entry is opaque.
      std::vector<size_t> opaque_before(size_t(height) + 1, 0);
      tbb::parallel_for(size_t{0}, size_t(height), [&](size_t y) {
        size_t count = width;
        if (clear_below_half) {
          const float* row = row_at(y);
          count = 0;
          for (size_t x = 0; x < width; ++x) count += row[4 * x + 3] >= 0.5f;
        }
        opaque_before[y + 1] = count;
      });
      // Turns counts per row into running totals: rows with 3, 0 and 5 opaque pixels give 0, 3, 3,
      // 8. Each row then knows the number of its first opaque entry without waiting for the rows
      // above it.
      for (size_t y = 0; y < height; ++y) opaque_before[y + 1] += opaque_before[y];
      const size_t opaque = opaque_before[height];
      const bool has_transparent = opaque < n;
      // One entry is set aside for transparency: 256 colours ask for 255, and the request never
      // falls below 2. Without clear pixels the request is capped at 256.
      const uint32_t asked = has_transparent ? uint32_t(std::max<int64_t>(int64_t(settings.colors) - 1, 2))
                                             : uint32_t(std::min<uint64_t>(settings.colors, 256));
      const algo::PaletteKind kind = static_cast<algo::PaletteKind>(settings.palette);
      // Every step-th opaque entry in pixel order; the rows pick their samples on the pool.
      const size_t step =
          kind != algo::PaletteKind::Exact && opaque > (size_t{1} << 20) ? (opaque >> 20) + 1 : 1;
      std::vector<float> samples;
      if (opaque == 0) {
        // Every entry is (0, 0, 0, 0), and the palette ignores entries below half alpha: one stands for all.
        samples.assign(4, 0.0f);
      } else {
        // Rounded up, because entry 0 is a sample too: 10 entries at step 3 take numbers 0, 3, 6
        // and 9.
        samples.resize(4 * ((opaque + step - 1) / step));
        tbb::parallel_for(size_t{0}, size_t(height), [&](size_t y) {
          size_t seen = opaque_before[y];
          const float* row = row_at(y);
          for (size_t x = 0; x < width; ++x) {
            const float* px = row + 4 * x;
            if (clear_below_half && !(px[3] >= 0.5f)) continue;
            // The slot follows from the entry's number in the whole rectangle, so no two rows
            // write the same one and the samples do not depend on how the threads ran.
            if (seen % step == 0) list_pixel(px, samples.data() + 4 * (seen / step));
            ++seen;
          }
        });
      }
      auto built = algo::build_palette(samples, kind, asked);
      if (!built) return base::unexpected(CommandError::failed(std::move(built.error())));
      algo::Palette palette = std::move(*built);
      samples = {};
      if (settings.web_snap > 0) {
        // The largest distance a channel may move, in byte steps: a web_snap of 0.04 is 10.2, cut
        // to 10.
        const int threshold = static_cast<int>(std::clamp(settings.web_snap * 255.0f, 0.0f, 255.0f));
        for (algo::PaletteColor& e : palette) {
          algo::PaletteColor s{};
          bool snap = true;
          for (int c = 0; c < 3; ++c) {
            // Web colours have channels that are multiples of 51. With a threshold of 10, (60,
            // 100, 200) becomes (51, 102, 204), while (70, 100, 200) stays whole because 70 is 19
            // away. Entries that snap to the same colour are not merged.
            s[c] = static_cast<uint8_t>(std::clamp(std::lround(e[c] / 51.0) * 51, 0L, 255L));
            snap = snap && std::abs(int(s[c]) - int(e[c])) <= threshold;
          }
          if (snap) e = s;
        }
      }
      uint8_t transparent_index = 0;
      if (has_transparent) {
        // The clear entry goes last, and its index has to fit in a byte, so at most 255 colours
        // may stand before it.
        if (palette.size() > 255) palette.resize(255);
        transparent_index = static_cast<uint8_t>(palette.size());
        palette.push_back(palette.front());
      }
      const bool exact = kind == algo::PaletteKind::Exact;
      std::vector<uint8_t> indices;
      // The dither setting is cast directly to the mapper's enumeration below, which works just as
      // long as the values of the two agree.
      static_assert(uint8_t(codecs::WebDither::Noise) == uint8_t(algo::DitherKind::Noise) &&
                    uint8_t(codecs::WebDither::Pattern) == uint8_t(algo::DitherKind::Pattern));
      // A large PNG-8 with error diffusion has its file's bands compressed while the mapping is still
      // under way: a mapping worker that finds no row ready takes a band whose rows are final. A few at
      // a time, so that the mapping keeps its pace.
      std::optional<codecs::PngBands> bands;
      // Error diffusion passes each row's error on to the next, so the rectangle has to be mapped
      // in one call. Fewer than 128 rows are also mapped in one call, whatever the dither.
      if (settings.dither == codecs::WebDither::Diffusion || height < 128) {
        indices.assign(n, 0);
        std::atomic<int> compressing{0};
        // A quarter of the threads may compress at the same time, but at least one: 16 threads
        // allow 4.
        const int most = std::max(1, tbb::this_task_arena::max_concurrency() / 4);
        const algo::IdleWork compress = [&](size_t rows_done) {
          // fetch_add returns the count before this worker, so a value of `most` means that the
          // places are taken. The count is given back on both ways out; a missed decrement would
          // block later compression.
          if (compressing.fetch_add(1, std::memory_order_relaxed) >= most) {
            compressing.fetch_sub(1, std::memory_order_relaxed);
            return false;
          }
          // The optional is filled after this lambda is made. Dereferencing it holds because the
          // mapper is handed the lambda just when the bands exist.
          const bool did = bands->compress_next(static_cast<uint32_t>(rows_done));
          compressing.fetch_sub(1, std::memory_order_relaxed);
          return did;
        };
        // The index buffer already has its final size here. It must not be reallocated while the
        // mapping runs, as the bands work on the rows being written into it.
        if (settings.format == codecs::WebFormat::Png8 && settings.dither == codecs::WebDither::Diffusion &&
            codecs::indexed_png_in_bands(n))
          bands.emplace(indices, width, height, 1, 6, std::thread::hardware_concurrency());
        algo::palette_indices_into(indices, list_row, height, width, 0, palette, algo::DitherKind(settings.dither),
                                   settings.dither_amount, has_transparent, transparent_index, exact,
                                   bands ? &compress : nullptr);
      } else {
        indices.assign(n, 0);
        // A count that hides the optional of the same name, which stays empty on this branch, so a
        // PNG-8 takes the plain encoder. 200 rows make 4 bands, the last with 8 rows.
        const size_t bands = (height + 63) / 64;
        tbb::parallel_for(size_t{0}, bands, [&](size_t b) {
          const size_t y0 = b * 64, y1 = std::min<size_t>(height, y0 + 64);
          // Each band is told its first row in the rectangle as well as its height, so a dither
          // that depends on position can continue across the seams.
          const auto band = algo::palette_indices(
              [&](size_t i, float* scratch) { return list_row(y0 + i, scratch); }, y1 - y0, width, y0, palette,
              algo::DitherKind(settings.dither), settings.dither_amount, has_transparent, transparent_index, exact);
          std::copy(band.begin(), band.end(), indices.begin() + static_cast<std::ptrdiff_t>(y0 * width));
        });
      }
      if (preview) {
        out.preview.resize(n * 4);
        for (size_t k = 0; k < n; ++k) {
          // The index is held inside the palette, so a stray value shows the last entry instead of
          // reading past the end.
          const auto& c = palette[std::min<size_t>(indices[k], palette.size() - 1)];
          std::copy(c.begin(), c.end(), out.preview.begin() + static_cast<std::ptrdiff_t>(4 * k));
          out.preview[4 * k + 3] = has_transparent && indices[k] == transparent_index ? 0 : 255;
        }
      }
      auto file = settings.format == codecs::WebFormat::Png8
                      ? bands ? codecs::encode_indexed_png(width, height, indices, palette, has_transparent,
                                                           transparent_index, *bands)
                              : codecs::encode_indexed_png(width, height, indices, palette, has_transparent,
                                                           transparent_index)
                      : codecs::encode_indexed_gif(width, height, indices, palette, has_transparent,
                                                   transparent_index, settings.interlaced);
      if (!file) return base::unexpected(edit::codec_error_to_command_error(file.error()));
      out.bytes = std::move(*file);
      // The count includes the entry added for transparency.
      out.colors = palette.size();
      out.extension = settings.format == codecs::WebFormat::Png8 ? "png" : "gif";
      return out;
    }
    case codecs::WebFormat::Png24: {
      bool has_alpha = false;
      // Looks for one pixel that is not fully opaque, NaN included, and lets each range stop at
      // its first find. A fully opaque image is written as RGB even with transparency asked for.
      if (settings.transparency)
        has_alpha = tbb::parallel_reduce(
            tbb::blocked_range<size_t>(0, height), false,
            [&](const tbb::blocked_range<size_t>& r, bool found) {
              for (size_t y = r.begin(); y < r.end() && !found; ++y) {
                const float* row = row_at(y);
                for (size_t x = 0; x < width && !found; ++x) found = !(row[4 * x + 3] >= 1.0f);
              }
              return found;
            },
            std::logical_or<>());
      std::vector<uint8_t> bytes;
      if (has_alpha) {
        bytes.resize(n * 4);
        tbb::parallel_for(size_t{0}, size_t(height), [&](size_t y) {
          const float* row = row_at(y);
          uint8_t* o = bytes.data() + 4 * y * width;
          // Colour and alpha are converted as they stand; the matte has no part in a file that
          // keeps its alpha.
          for (size_t x = 0; x < 4 * size_t(width); ++x) o[x] = to_byte(row[x]);
        });
      } else {
        bytes = rgb_over_matte();
      }
      // The preview has to be taken now, since the bytes are moved into the image next.
      if (preview) out.preview = has_alpha ? bytes : opaque_preview(bytes);
      auto image = codecs::new_decoded_image(
          width, height, has_alpha ? codecs::ImageColorType::Rgba : codecs::ImageColorType::Rgb,
          codecs::ImageSampleType::U8, std::move(bytes));
      if (!image) return base::unexpected(edit::codec_error_to_command_error(image.error()));
      if (packet) image->metadata.xmp = std::string(packet->begin(), packet->end());
      image->metadata.resolution = std::pair(resolution, resolution);
      if (icc) image->icc_profile = std::vector<uint8_t>(icc->begin(), icc->end());
      codecs::EncodeOptions options;
      options.interlace = settings.interlaced;
      options.embed_icc = icc.has_value();
      options.keep_metadata = packet.has_value();
      auto file = codecs::encode_image(*image, codecs::ImageFormat::Png, options);
      if (!file) return base::unexpected(edit::codec_error_to_command_error(file.error()));
      out.bytes = std::move(*file);
      out.extension = "png";
      return out;
    }
    case codecs::WebFormat::Jpeg: {
      // The encoder runs on this thread while bands of rows are made ahead of it on the pool; when it
      // reaches a band nobody has taken yet it makes that band itself, so it never waits on a task
      // that has not started. A band is made by one thread alone: split over the pool, the encoder's
      // own band waited on pieces stolen by workers that a busy machine had descheduled.
      constexpr size_t kBand = 32;
      const size_t bands = (size_t(height) + kBand - 1) / kBand;
      // Left uninitialised, which saves clearing memory that is about to be overwritten; a row may
      // be read just after its band is marked done.
      std::unique_ptr<uint8_t[]> rgb_buffer(new uint8_t[n * 3]);
      const std::span<const uint8_t> rgb(rgb_buffer.get(), n * 3);
      std::unique_ptr<std::atomic<uint32_t>[]> band_done(new std::atomic<uint32_t>[bands]);
      for (size_t b = 0; b < bands; ++b) band_done[b].store(0, std::memory_order_relaxed);
      std::atomic<size_t> next_band{0};
      const auto make_band = [&](size_t b) {
        for (size_t y = b * kBand, end = std::min<size_t>(height, (b + 1) * kBand); y < end; ++y)
          rgb_row_over_matte(row_at(y), rgb_buffer.get() + 3 * y * width, width, matte);
        // The release store pairs with the acquire load in rows_needed: once the encoder sees the
        // 1, it also sees the band's pixels. The store has to come after the last row and before
        // the wake-up.
        band_done[b].store(1, std::memory_order_release);
        band_done[b].notify_all();
      };
      const auto make_bands = [&] {
        // The shared counter gives each band to a single thread. It may run past the number of
        // bands, which simply ends the loop.
        for (size_t b = next_band.fetch_add(1); b < bands; b = next_band.fetch_add(1)) make_band(b);
      };
      const codecs::RowsNeeded rows_needed = [&](uint32_t rows) {
        // Checks the bands that hold the first `rows` rows: 40 rows need bands 0 and 1.
        for (size_t b = 0; b * kBand < rows && b < bands; ++b) {
          while (band_done[b].load(std::memory_order_acquire) == 0) {
            // While the wanted band is in other hands, the encoder makes the next free one,
            // possibly a later band. It sleeps just when none is left to take, which means that
            // the wanted band is already being made.
            const size_t mine = next_band.fetch_add(1);
            if (mine < bands)
              make_band(mine);
            else
              band_done[b].wait(0, std::memory_order_acquire);
          }
        }
      };
      // The encoder takes about 1.7 ms a megapixel, a maker about 1 ms (it reads 16 bytes a pixel): three
      // keep ahead of it even when some start late.
      tbb::task_group ahead;
      // Leaves one thread for the encoder but keeps at least one maker. With 10 bands, 8 threads
      // give 3 makers and 2 threads give 1.
      const size_t workers = size_t(std::max(1, tbb::this_task_arena::max_concurrency() - 1));
      const size_t makers = std::min<size_t>({3, bands, workers});
      for (size_t i = 0; i < makers; ++i) ahead.run(make_bands);
      std::optional<std::span<const uint8_t>> profile;
      if (settings.embed_icc && icc) profile = icc;
      // A quality of 0 is raised to 1. The call returns with the whole file, and while it runs it
      // asks rows_needed for the rows it is about to read.
      auto file =
          codecs::encode_web_jpeg(width, height, rgb, std::max<uint8_t>(settings.quality, 1),
                                  settings.progressive, settings.optimized, profile, resolution, packet,
                                  rows_needed);
      next_band.store(bands);  // after a failure the rows left are not needed
      // The makers use this block's buffer, flags and counter by reference, so they have to finish
      // before any return, the error return included.
      ahead.wait();
      if (!file) return base::unexpected(edit::codec_error_to_command_error(file.error()));
      if (preview) {
        // The preview is the finished file decoded again, so it shows the losses of the
        // compression.
        auto decoded = codecs::decode_image_bytes(*file);
        if (decoded) {
          const codecs::DecodedImage shown =
              codecs::convert_image(*decoded, codecs::ImageColorType::Rgba, codecs::ImageSampleType::U8);
          out.preview = shown.pixels;
        }
        // If the file does not decode, or decodes to another size, the preview falls back to the
        // pixels given to the encoder.
        if (out.preview.size() != n * 4) out.preview = opaque_preview(rgb);
      }
      out.bytes = std::move(*file);
      out.extension = "jpg";
      return out;
    }
    case codecs::WebFormat::Wbmp:
    case codecs::WebFormat::Unknown: {
      std::vector<float> grey(n);
      for (size_t k = 0; k < n; ++k) {
        const float* px = at(k);
        // The weights add up to 1, so white stays at about 1 and black at 0. Transparency has been
        // blended into the matte first, as the file holds one bit a pixel.
        grey[k] = 0.299f * over_matte(px, 0) + 0.587f * over_matte(px, 1) + 0.114f * over_matte(px, 2);
      }
      // Without dither the grey values are cut at one half below.
      if (settings.dither != codecs::WebDither::None) {
        algo::BilevelMethod method;
        // Anything but Pattern, Noise included, is spread as error diffusion.
        method.kind = settings.dither == codecs::WebDither::Pattern ? algo::BilevelKind::Pattern
                                                                    : algo::BilevelKind::Diffusion;
        algo::dither_to_palette(grey, width, method);
      }
      std::vector<uint8_t> bits(n);
      // A 1 is white and a 0 is black; a grey of exactly one half turns black.
      for (size_t k = 0; k < n; ++k) bits[k] = grey[k] > 0.5f ? 1 : 0;
      if (preview) {
        out.preview.resize(n * 4);
        for (size_t k = 0; k < n; ++k) {
          const uint8_t v = bits[k] ? 255 : 0;
          out.preview[4 * k] = out.preview[4 * k + 1] = out.preview[4 * k + 2] = v;
          out.preview[4 * k + 3] = 255;
        }
      }
      auto file = codecs::encode_wbmp(width, height, bits);
      if (!file) return base::unexpected(edit::codec_error_to_command_error(file.error()));
      out.bytes = std::move(*file);
      out.colors = 2;
      out.extension = "wbmp";
      return out;
    }
  }
  // Reached when the format holds a value outside the cases above, since each case returns.
  return base::unexpected(CommandError::failed("unknown web format"));
}

// Encodes one slice of the finished composite, so several slices or settings can be tried without
// preparing the document again. The profile and packet are passed as views of this object's own
// members, which must stay unchanged during the call.
base::expected<WebEncoded, engine::CommandError> ExportImage::encode(const geom::Rect& rect,
                                                                     const codecs::WebExportSettings& settings,
                                                                     bool preview) const {
  std::optional<std::span<const uint8_t>> profile, xmp;
  if (icc) profile = *icc;
  if (packet) xmp = *packet;
  return encode_web_export(std::span<const float>(pixels.pixels.data(), pixels.pixels.size()), size_t(pixels.width()),
                           rect, settings, profile, xmp, prepared.document.resolution_dpi, preview);
}

// The canvas of the prepared copy: after a resize its size is in export pixels, not in those of
// the source document.
geom::Rect ExportImage::whole() const { return doc::canvas_rect(prepared.document); }

// Prepares the copy, checks the memory, and then composites the whole canvas once for later encode
// calls. An error of the preparation or a refusal is returned before any compositing starts.
base::expected<ExportImage, engine::CommandError> export_image(const doc::Document& source, const nlohmann::json& params,
                                                               const codecs::WebExportSettings& settings,
                                                               std::shared_ptr<const engine::Catalogue> catalogue) {
  auto prepared = prepare_export_document(source, params, settings, std::move(catalogue));
  if (!prepared) return base::unexpected(std::move(prepared.error()));
  // The check needs the size after the resize, so it follows the preparation; it precedes the
  // composite so that a refusal comes before that work.
  if (auto refused = export_memory_refusal(prepared->document.width, prepared->document.height))
    return base::unexpected(std::move(*refused));
  ExportImage out;
  out.prepared = std::move(*prepared);
  out.pixels = compose::composite_region(out.prepared.document, doc::canvas_rect(out.prepared.document));
  // The profile is that of the prepared copy, so it describes the converted colours. Without ICC
  // bytes the export carries none.
  if (const auto& profile = out.prepared.document.icc_profile; profile && profile->icc_bytes)
    out.icc = *profile->icc_bytes;
  // Built from the source document, not from the prepared copy.
  out.packet = export_metadata_packet(source, settings.metadata);
  return out;
}

}  // namespace qv::edit
