// Pixel conversion kernels and their parallel entry points.
#include "cms/convert.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/fault.hpp"
#include "cms/float_plan.hpp"

namespace qv::cms {
namespace {

// The size of the per-pixel arrays on the stack. check_run and transform_pixel assert that a
// transform's channel counts fit before the kernels fill them.
constexpr size_t kMax = kMaxPipelineChannels;

// Clamped into 0..1 with NaN at 0, so nothing undefined ever reaches a table index or an integer.
inline float unit(float x) {
  // The negated test is also true for NaN; writing x <= 0 would let NaN through to the next line.
  if (!(x > 0.0f)) return 0.0f;
  return x < 1.0f ? x : 1.0f;
}

inline uint8_t to_u8(float x) {
  // Adding 0.5 before the truncating cast rounds half up: 0.5 becomes 127.5, then 128.
  const int v = int(unit(x) * 255.0f + 0.5f);
  return uint8_t(v > 255 ? 255 : v);
}

inline uint16_t to_u16(float x) {
  const int v = int(unit(x) * 65535.0f + 0.5f);
  return uint16_t(v > 65535 ? 65535 : v);
}

inline float output_table_value(const std::vector<float>& table, float x) {
  // Table entries are spaced by the fourth root of the value, which puts many more of them near
  // black. For x = 0.0625 the root is 0.5, so t is 2047.5 and the result lies midway between
  // entries 2047 and 2048. The table must have 4096 entries.
  const float t = std::sqrt(std::sqrt(unit(x))) * 4095.0f;
  int index = int(t);
  // At x = 1, t is 4095; the cap gives cell 4094 with fraction 1, so index + 1 stays on the last
  // entry.
  if (index > 4094) index = 4094;
  return table[index] + (table[index + 1] - table[index]) * (t - float(index));
}

// Fine input table: linear between the 4097 entries; beyond 0..1 the end segments continue.
inline float fine_value(const std::vector<float>& table, float x) {
  const float e = 4096.0f * x;
  // NaN would survive the two clamps on f and make the cast to int undefined, so it takes the
  // first entry.
  if (std::isnan(e)) return table[0];
  float f = std::floor(e);
  // Only the cell is clamped, not e, so the fraction may leave 0..1 and extend the end segment.
  // For x = 1.5, e is 6144, the cell 4095 and the fraction 2049.
  if (f < 0.0f) f = 0.0f;
  if (f > 4095.0f) f = 4095.0f;
  const int index = int(f);
  return table[index] + (table[index + 1] - table[index]) * (e - f);
}

// Decides whether float conversion evaluates the pipeline itself in place of the fast path, either
// because the options ask for precision or because the transform has no faster form.
bool exact_float(const Transform& t) {
  return t.options.precise_float || std::holds_alternative<FullPipeline>(t.fast_path);
}

size_t pixel_count(size_t src_len, size_t src_stride, size_t dst_len, size_t dst_stride) {
  QV_ASSERT(src_stride > 0 && dst_stride > 0, "pixel stride of zero");
  // Counts the whole pixels that both sides can hold. A source of 10 samples at stride 4 gives 2
  // pixels and the last two samples are ignored; the shorter side sets the count.
  return std::min(src_len / src_stride, dst_len / dst_stride);
}

void check_run(const Transform& t, size_t src_stride, size_t dst_stride, size_t extra) {
  QV_ASSERT(src_stride > 0 && dst_stride > 0, "pixel stride of zero");
  // The kernels use raw pointers with no bounds checks of their own, so the strides must cover the
  // colour channels plus the extra ones to copy, and the counts must fit the stack arrays.
  QV_ASSERT(t.inputs <= kMax && t.outputs <= kMax && src_stride >= t.inputs + extra &&
                dst_stride >= t.outputs + extra,
            "pixel stride smaller than the channel count");
}

size_t extra_channels(const Transform& t, size_t src_stride, size_t dst_stride, bool copy_extra) {
  // The assertion comes before the subtractions below, which are unsigned and would wrap for a
  // stride smaller than the channel count.
  QV_ASSERT(src_stride >= t.inputs && dst_stride >= t.outputs, "pixel stride smaller than the channel count");
  // Copies as many trailing channels as both layouts have. Three channels at stride 4 into four at
  // stride 5 leave one to copy; into a packed three-channel destination they leave none.
  return copy_extra ? std::min(dst_stride - t.outputs, src_stride - t.inputs) : 0;
}

// Runs `kernel(first_pixel, count)` over the pixels: on the calling thread below the parallel
// threshold, else in 8192-pixel chunks on the pool.
template <typename F>
void chunked(size_t pixels, F&& kernel) {
  if (pixels < kConvertParallelPixels) {
    kernel(size_t(0), pixels);
    return;
  }
  // Rounds up so that a partial last chunk is counted: 20000 pixels would make 3 chunks, the last
  // of 3616. The chunks may run at the same time, so a kernel must write nothing outside the pixel
  // range it is given.
  const size_t chunks = (pixels + kConvertChunkPixels - 1) / kConvertChunkPixels;
  tbb::parallel_for(tbb::blocked_range<size_t>(0, chunks, 1), [&](const tbb::blocked_range<size_t>& r) {
    for (size_t c = r.begin(); c < r.end(); ++c) {
      const size_t first = c * kConvertChunkPixels;
      kernel(first, std::min(kConvertChunkPixels, pixels - first));
    }
  });
}

// 8-bit matrix/shaper: pixels go through in blocks, one channel plane at a time, so each step is a
// plain loop over the block (four pixels at a time with SSE2). The arithmetic per value is exactly that
// of the documented steps: the same operations in the same order, IEEE square roots, no fused
// multiply-add.
constexpr size_t kBlock = 64;

#if defined(__SSE2__)
// Output tables and 8-bit rounding of four values: clamp (NaN to 0), fourth root, table lerp, clamp,
// scale, round half up.
// Fourth root of the clamped values scaled onto the 4096-entry output tables: cell index (at most 4094)
// and fraction. NaN clamps to 0.
inline __m128i output_table_cell(__m128 v, __m128& frac) {
  const __m128 c = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f));  // max(NaN, 0) gives 0
  const __m128 t = _mm_mul_ps(_mm_sqrt_ps(_mm_sqrt_ps(c)), _mm_set1_ps(4095.0f));
  __m128i index = _mm_cvttps_epi32(t);
  // SSE2 has no minimum for signed 32-bit integers, so the cap is made from a comparison and a
  // masked choice. It keeps index + 1 within the 4096 entries, as in output_table_value.
  const __m128i cap = _mm_set1_epi32(4094);
  const __m128i over = _mm_cmpgt_epi32(index, cap);
  index = _mm_or_si128(_mm_andnot_si128(over, index), _mm_and_si128(over, cap));
  frac = _mm_sub_ps(t, _mm_cvtepi32_ps(index));
  return index;
}

// Clamp (NaN to 0), scale to 255 and round half up.
inline __m128i round_u8x4(__m128 v) {
  const __m128 c = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f));
  return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(c, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)));
}

// Output table (when given) and 8-bit rounding of four values of one channel.
inline __m128i output_u8x4(__m128 v, const float* table) {
  // A null table means that the channel has no output curve, and its value goes straight to
  // rounding.
  if (table) {
    __m128 frac;
    alignas(16) int32_t i[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(i), output_table_cell(v, frac));
    const __m128 lo = _mm_setr_ps(table[i[0]], table[i[1]], table[i[2]], table[i[3]]);
    const __m128 hi = _mm_setr_ps(table[i[0] + 1], table[i[1] + 1], table[i[2] + 1], table[i[3] + 1]);
    v = _mm_add_ps(lo, _mm_mul_ps(_mm_sub_ps(hi, lo), frac));
  }
  return round_u8x4(v);
}

// Output tables (when present) and 8-bit rounding of the 3 or 4 channels of one pixel.
inline void store_u8_pixel(const Transform& t, __m128 v, uint8_t* d, size_t outs) {
  // The four lanes are the channels of one pixel here, not four pixels of one channel, so each
  // lane reads its own table. With three outputs the fourth lane gets 0 and is not stored, which
  // leaves the destination's next byte alone.
  alignas(16) int32_t b[4];
  if (t.output_tables) {
    const auto& tables = *t.output_tables;
    __m128 frac;
    _mm_store_si128(reinterpret_cast<__m128i*>(b), output_table_cell(v, frac));
    // Built from scalars directly: a vector load of just-written scalars would stall on store forwarding.
    const float* t0 = tables[0].data() + b[0];
    const float* t1 = tables[1].data() + b[1];
    const float* t2 = tables[2].data() + b[2];
    const float* t3 = outs > 3 ? tables[3].data() + b[3] : nullptr;
    const __m128 l = _mm_setr_ps(t0[0], t1[0], t2[0], t3 ? t3[0] : 0.0f);
    const __m128 h = _mm_setr_ps(t0[1], t1[1], t2[1], t3 ? t3[1] : 0.0f);
    v = _mm_add_ps(l, _mm_mul_ps(_mm_sub_ps(h, l), frac));
  }
  _mm_store_si128(reinterpret_cast<__m128i*>(b), round_u8x4(v));
  for (size_t o = 0; o < outs; ++o) d[o] = uint8_t(b[o]);
}
#endif

void run_u8_shaper_blocks(const Transform& t, const ShaperMatrix& sm, const uint8_t* src, size_t ss,
                          uint8_t* dst, size_t ds, size_t n, size_t extra) {
  // Each block passes through three sets of planes: x holds the looked-up inputs, y the matrix
  // results and q the finished bytes. Pixels are interleaved again at the end, together with the
  // extra channels from the source.
  const size_t ins = t.inputs, outs = t.outputs;
  alignas(64) float x[kMax][kBlock];
  alignas(64) float y[kMax][kBlock];
  alignas(64) uint8_t q[kMax][kBlock];
  // Without byte tables an input byte is just divided by 255.
  const bool curves = !sm.byte_tables.empty();
  const bool matrix = sm.matrix.has_value();
  // Outputs past the matrix rows, or past the inputs when there is no matrix, have nothing to feed
  // them. Their planes in y are zeroed once here, and the block loop does not write to them, so
  // they stay zero.
  const size_t mid = matrix ? sm.rows : ins;  // channels after the matrix step
  for (size_t k = mid; k < outs; ++k) std::fill_n(y[k], kBlock, 0.0f);
  for (size_t p0 = 0; p0 < n; p0 += kBlock) {
    const size_t m = std::min(kBlock, n - p0);
    // Rounds the count up to whole vectors: 5 pixels become 8 lanes. The planes hold 64 values, a
    // multiple of 4, so the extra lanes stay inside them.
    const size_t m4 = (m + 3) & ~size_t(3);  // lanes past m compute on stale values and are not stored
    const uint8_t* s = src + p0 * ss;
    for (size_t k = 0; k < ins; ++k) {
      if (curves) {
        const float* bt = sm.byte_tables.data() + k * 256;
        for (size_t p = 0; p < m; ++p) x[k][p] = bt[s[p * ss + k]];
      } else {
        for (size_t p = 0; p < m; ++p) x[k][p] = float(s[p * ss + k]) / 255.0f;
      }
      for (size_t p = m; p < m4; ++p) x[k][p] = 0.0f;
    }
    float(*v)[kBlock] = x;
    if (matrix) {
      const float* mat = sm.matrix->data();
      for (size_t i = 0; i < sm.rows; ++i) {
#if defined(__SSE2__)
        // The sum starts with the offset and adds the columns in rising order. Float addition
        // depends on order, so the scalar branch below and the RGB kernels do the same; changing
        // one alone could shift results by a rounding step.
        const __m128 off = _mm_set1_ps(sm.offsets[i]);
        for (size_t p = 0; p < m4; p += 4) {
          __m128 acc = off;
          for (size_t j = 0; j < sm.cols; ++j)
            acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(mat[i * sm.cols + j]), _mm_load_ps(&x[j][p])));
          _mm_store_ps(&y[i][p], acc);
        }
#else
        for (size_t p = 0; p < m; ++p) {
          float acc = sm.offsets[i];
          for (size_t j = 0; j < sm.cols; ++j) acc += mat[i * sm.cols + j] * x[j][p];
          y[i][p] = acc;
        }
#endif
      }
      // From here v points to the planes of the last stage that ran, so the output loop does not
      // need to know whether there was a matrix.
      v = y;
    } else {
      for (size_t k = ins; k < outs; ++k) std::fill_n(x[k], m4, 0.0f);
    }
    for (size_t o = 0; o < outs; ++o) {
      const float* in = o < mid ? v[o] : y[o];
      const float* table = t.output_tables ? (*t.output_tables)[o].data() : nullptr;
#if defined(__SSE2__)
      for (size_t p = 0; p < m4; p += 4) {
        const __m128i r = output_u8x4(_mm_load_ps(in + p), table);
        alignas(16) int32_t b[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(b), r);
        for (int l = 0; l < 4; ++l) q[o][p + l] = uint8_t(b[l]);
      }
#else
      for (size_t p = 0; p < m; ++p)
        q[o][p] = to_u8(table ? output_table_value((*t.output_tables)[o], in[p]) : in[p]);
#endif
    }
    uint8_t* d = dst + p0 * ds;
    // The usual four-byte case, written with constant strides so that the loop stays simple; the
    // general branch gives the same bytes.
    if (outs == 3 && extra == 1 && ss == 4 && ds == 4) {
      for (size_t p = 0; p < m; ++p) {
        d[p * 4] = q[0][p], d[p * 4 + 1] = q[1][p], d[p * 4 + 2] = q[2][p], d[p * 4 + 3] = s[p * 4 + 3];
      }
    } else {
      // Bytes of a destination pixel after the outputs and the copied extras are not written and
      // keep their content.
      for (size_t p = 0; p < m; ++p) {
        for (size_t o = 0; o < outs; ++o) d[p * ds + o] = q[o][p];
        for (size_t e = 0; e < extra; ++e) d[p * ds + outs + e] = s[p * ss + ins + e];
      }
    }
  }
}

#if defined(__SSE2__)
// RGB(A) to RGB(A) with curves, a 3 x 3 matrix and output tables: four whole pixels per step, built as
// four packed words. Into RGBA the alpha byte comes from the source when extra channels are copied, else
// the destination keeps its own; into packed RGB each word gives its three low bytes.
void run_u8_rgb_to_rgb(const Transform& t, const ShaperMatrix& sm, const uint8_t* src, size_t ss,
                       uint8_t* dst, size_t ds, size_t n, bool copy_alpha) {
  // run_u8_shaper has checked what this relies on: 3 x 256 byte table entries, a 3 x 3 matrix,
  // output tables, and strides of 3 or 4.
  const float* bt = sm.byte_tables.data();
  const float* m = sm.matrix->data();
  const float* t0 = (*t.output_tables)[0].data();
  const float* t1 = (*t.output_tables)[1].data();
  const float* t2 = (*t.output_tables)[2].data();
  __m128 mm[9], off[3];
  for (int k = 0; k < 9; ++k) mm[k] = _mm_set1_ps(m[k]);
  for (int k = 0; k < 3; ++k) off[k] = _mm_set1_ps(sm.offsets[k]);
  const __m128i alpha_mask = _mm_set1_epi32(int32_t(0xFF000000u));
  size_t p = 0;
  for (; p + 4 <= n; p += 4) {
    const uint8_t* s = src + p * ss;
    __m128 x[3];
    // Channel k's table starts at k * 256, and each vector holds that channel for four
    // neighbouring pixels.
    for (int k = 0; k < 3; ++k)
      x[k] = _mm_setr_ps(bt[k * 256 + s[k]], bt[k * 256 + s[ss + k]], bt[k * 256 + s[2 * ss + k]],
                         bt[k * 256 + s[3 * ss + k]]);
    __m128i out[3];
    const float* tables[3] = {t0, t1, t2};
    for (int i = 0; i < 3; ++i) {
      __m128 acc = _mm_add_ps(off[i], _mm_mul_ps(mm[i * 3], x[0]));
      acc = _mm_add_ps(acc, _mm_mul_ps(mm[i * 3 + 1], x[1]));
      acc = _mm_add_ps(acc, _mm_mul_ps(mm[i * 3 + 2], x[2]));
      out[i] = output_u8x4(acc, tables[i]);
    }
    // One word per pixel with red in the lowest byte. Red 0x12, green 0x34 and blue 0x56 make
    // 0x00563412, which little-endian memory stores as 12 34 56 00.
    __m128i px = _mm_or_si128(out[0], _mm_or_si128(_mm_slli_epi32(out[1], 8), _mm_slli_epi32(out[2], 16)));
    uint8_t* d = dst + p * ds;
    // Packed pixels are copied three bytes at a time, so that no fourth byte falls on the next
    // pixel or past the end of the destination. Alpha copying cannot be asked for here, since
    // check_run requires a destination stride of at least 4 for it.
    if (ds == 3) {
      alignas(16) uint32_t w[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(w), px);
      for (int l = 0; l < 4; ++l) std::memcpy(d + 3 * l, &w[l], 3);  // little-endian: R, G, B first
      continue;
    }
    // The store below covers all 16 bytes, alpha included, so the alpha bytes have to be merged
    // into the words first, from the source or from what the destination already holds.
    if (copy_alpha) {
      const __m128i a = _mm_setr_epi32(s[3], s[ss + 3], s[2 * ss + 3], s[3 * ss + 3]);
      px = _mm_or_si128(px, _mm_slli_epi32(a, 24));
    } else {
      px = _mm_or_si128(px, _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d)), alpha_mask));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), px);
  }
  if (p < n) {
    // The last pixels take the general block path, which computes the same values.
    run_u8_shaper_blocks(t, sm, src + p * ss, ss, dst + p * ds, ds, n - p, copy_alpha ? 1 : 0);
  }
}
#endif

#if defined(__x86_64__)
// round_u8x4 on eight values.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i round_u8x8(__m256 v) {
  // The value stands first in the max because the instruction returns its second operand when
  // either is NaN; swapping the two would let NaN through to the integer conversion.
  const __m256 c = _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
  return _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(c, _mm256_set1_ps(255.0f)), _mm256_set1_ps(0.5f)));
}

// The output table and 8-bit rounding of output_u8x4 on eight values, with gathers for the table.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i output_u8x8(__m256 v, const float* table) {
  const __m256 c = _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
  const __m256 t = _mm256_mul_ps(_mm256_sqrt_ps(_mm256_sqrt_ps(c)), _mm256_set1_ps(4095.0f));
  // The same cap at cell 4094 as in the four-lane version, needed because the second gather reads
  // one entry further on.
  const __m256i index = _mm256_min_epi32(_mm256_cvttps_epi32(t), _mm256_set1_epi32(4094));
  const __m256 frac = _mm256_sub_ps(t, _mm256_cvtepi32_ps(index));
  const __m256 lo = _mm256_i32gather_ps(table, index, 4), hi = _mm256_i32gather_ps(table + 1, index, 4);
  return round_u8x8(_mm256_add_ps(lo, _mm256_mul_ps(_mm256_sub_ps(hi, lo), frac)));
}

// run_u8_rgb_to_rgb eight pixels at a time: the same operations per lane, gathers for every table.
[[gnu::target("avx2")]] void run_u8_rgb_to_rgb_avx2(const Transform& t, const ShaperMatrix& sm,
                                                    const uint8_t* src, size_t ss, uint8_t* dst, size_t ds,
                                                    size_t n, bool copy_alpha) {
  // Relies on the same preconditions as run_u8_rgb_to_rgb. Multiplications and additions stay
  // separate here too, since a fused multiply-add would round once where the other kernels round
  // twice.
  const float* bt = sm.byte_tables.data();
  const float* m = sm.matrix->data();
  const float* tables[3] = {(*t.output_tables)[0].data(), (*t.output_tables)[1].data(),
                            (*t.output_tables)[2].data()};
  // Three packed bytes per 32-bit lane, in each 128-bit half.
  const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1, 2, -1,
                                          3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  // The reverse of spread: drops the empty top byte of each word, leaving 12 packed bytes at the
  // bottom of each 128-bit half.
  const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5,
                                        6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m256i byte = _mm256_set1_epi32(0xFF);
  size_t p = 0;
  // Packed RGB reads 28 bytes for 24: the step stops where that would pass the end.
  for (; p + 8 <= n && (ss == 4 || (p + 8) * 3 + 4 <= n * 3); p += 8) {
    // For packed RGB the loop condition means that at least two more pixels follow these eight.
    // With 10 left, 28 bytes fit into 30 and the step runs; with 9 left they do not fit into 27,
    // and the narrower kernel takes over.
    const uint8_t* s = src + p * ss;
    __m256i px_in;
    if (ss == 4) {
      px_in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
    } else {
      // The byte shuffle works within each 128-bit half, so pixels 0 to 3 are loaded into the
      // lower half and pixels 4 to 7, from byte 12 on, into the upper. Each load brings in 16
      // bytes, of which 12 are used.
      const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
      const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 12));
      px_in = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1), spread);
    }
    __m256 x[3];
    // Shifting by 8 * k and masking isolates channel k in each lane, which then serves as the
    // index into that channel's 256 entries. The mask also removes a fourth byte above it.
    for (int k = 0; k < 3; ++k)
      x[k] = _mm256_i32gather_ps(bt + k * 256, _mm256_and_si256(_mm256_srli_epi32(px_in, 8 * k), byte), 4);
    __m256i out[3];
    for (int i = 0; i < 3; ++i) {
      __m256 acc =
          _mm256_add_ps(_mm256_set1_ps(sm.offsets[i]), _mm256_mul_ps(_mm256_set1_ps(m[i * 3]), x[0]));
      acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm256_set1_ps(m[i * 3 + 1]), x[1]));
      acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm256_set1_ps(m[i * 3 + 2]), x[2]));
      out[i] = output_u8x8(acc, tables[i]);
    }
    __m256i px =
        _mm256_or_si256(out[0], _mm256_or_si256(_mm256_slli_epi32(out[1], 8), _mm256_slli_epi32(out[2], 16)));
    uint8_t* d = dst + p * ds;
    if (ds == 3) {
      // Each half is written as 8 plus 4 bytes, so exactly 24 bytes reach the destination; storing
      // whole 16-byte halves would overrun into the bytes behind.
      const __m256i packed = _mm256_shuffle_epi8(px, pack);
      const __m128i lo = _mm256_castsi256_si128(packed), hi = _mm256_extracti128_si256(packed, 1);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(d), lo);
      const uint32_t lo_tail = uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(lo, 8)));
      std::memcpy(d + 8, &lo_tail, 4);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 12), hi);
      const uint32_t hi_tail = uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(hi, 8)));
      std::memcpy(d + 20, &hi_tail, 4);
      continue;
    }
    // As in the four-pixel version, the 32-byte store includes the alpha bytes, so they are filled
    // in before it.
    const __m256i alpha_mask = _mm256_set1_epi32(int32_t(0xFF000000u));
    if (copy_alpha)
      px = _mm256_or_si256(px, _mm256_and_si256(px_in, alpha_mask));  // ss == 4 with an extra channel
    else
      px = _mm256_or_si256(
          px, _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(d)), alpha_mask));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), px);
  }
  // Up to seven pixels, or up to nine for packed RGB, are left over. They go to the four-pixel
  // kernel, which passes its own remainder on to the block kernel.
  if (p < n) run_u8_rgb_to_rgb(t, sm, src + p * ss, ss, dst + p * ds, ds, n - p, copy_alpha);
}
#endif

void run_u8_shaper(const Transform& t, const ShaperMatrix& sm, const uint8_t* src, size_t ss, uint8_t* dst,
                   size_t ds, size_t n, size_t extra, SimdLevel level) {
#if defined(__SSE2__)
  // The RGB kernels assume this exact shape: three channels in and out, full byte tables, a 3 x 3
  // matrix and output tables. Any other shape goes to the block kernel, which handles missing
  // stages and other channel counts.
  if (t.inputs == 3 && t.outputs == 3 && (ds == 3 || ds == 4) && (ss == 3 || ss == 4) &&
      sm.byte_tables.size() == 3 * 256 && sm.matrix && sm.rows == 3 && sm.cols == 3 && t.output_tables) {
#if defined(__x86_64__)
    // The requested level is capped by what the processor offers, so asking for too much cannot
    // select instructions it lacks.
    if (std::min(level, best_simd_level()) >= SimdLevel::Avx2) {
      run_u8_rgb_to_rgb_avx2(t, sm, src, ss, dst, ds, n, extra == 1);
      return;
    }
#endif
    run_u8_rgb_to_rgb(t, sm, src, ss, dst, ds, n, extra == 1);
    return;
  }
#endif
  run_u8_shaper_blocks(t, sm, src, ss, dst, ds, n, extra);
}

// Tetrahedron of a cell by the order of its three weights, largest first; ties go to the lower axis.
struct TetraOrder {
  // Axis numbers, from the largest weight to the smallest.
  int a0, a1, a2;
};

inline TetraOrder tetra_order(const float w[3]) {
  // Makes the same choices as tetrahedral_order. Weights 0.2, 0.7, 0.2 give 1, 0, 2: axis 1 leads
  // and the tie goes to axis 0. Either order of tied axes describes the same value, but the
  // rounding can differ, so the versions have to agree on one.
  if (w[0] >= w[1]) {
    if (w[1] >= w[2]) return {0, 1, 2};
    return w[0] >= w[2] ? TetraOrder{0, 2, 1} : TetraOrder{2, 0, 1};
  }
  if (w[0] >= w[2]) return {1, 0, 2};
  return w[1] >= w[2] ? TetraOrder{1, 2, 0} : TetraOrder{2, 1, 0};
}

// The cell of one 8-bit pixel in a resampled 3- or 4-input table, from the byte index tables: the base
// offset, the strides and weights of the three tetrahedral axes, and for four inputs the first axis's
// stride and weight (0 with three inputs).
struct ByteCell {
  size_t base = 0;
  size_t s[3];
  float w[3];
  size_t step0 = 0;
  float w0 = 0;
};

template <size_t Inputs>
inline ByteCell byte_cell(const std::vector<ByteIndex>* bi, const ClutTable& clut, const uint8_t* px) {
  static_assert(Inputs == 3 || Inputs == 4);
  // The first axis of the tetrahedron: 0 for three inputs, 1 for four, where axis 0 is blended
  // linearly instead.
  constexpr size_t first = Inputs - 3;
  ByteCell c;
  if constexpr (first == 1) {
    const ByteIndex& i0 = bi[0][px[0]];
    c.base = i0.offset, c.step0 = clut.strides[0], c.w0 = i0.weight;
  }
  for (size_t k = 0; k < 3; ++k) {
    // The index table already holds the sample offset and the weight for each byte value, so
    // finding the cell takes a lookup and an addition per channel, with no float arithmetic.
    const ByteIndex& ik = bi[first + k][px[first + k]];
    c.base += ik.offset;
    c.s[k] = clut.strides[first + k];
    c.w[k] = ik.weight;
  }
  return c;
}

#if defined(__SSE2__)
// Three or four adjacent samples as one vector (the fourth lane 0 for three), never reading past them.
inline __m128 load_node(const float* p, bool four) {
  // With three outputs, a four-float load at the last node would run past the end of the samples,
  // so two floats and then one are loaded instead.
  if (four) return _mm_loadu_ps(p);
  double first_two;  // samples are only float-aligned
  std::memcpy(&first_two, p, sizeof first_two);
  return _mm_movelh_ps(_mm_castpd_ps(_mm_set_sd(first_two)), _mm_load_ss(p + 2));
}

// interp_tetrahedral_u8 for 3 or 4 outputs at once; the same operations per output.
inline __m128 tetra_x4(const float* P, size_t b, const size_t s[3], const float w[3], TetraOrder o,
                       bool four) {
  // The offsets follow interp_tetrahedral_u8: two steps along the leading axes, then the far
  // corner, which is the same for any order.
  const size_t c1 = b + s[o.a0], c2 = c1 + s[o.a1], c3 = b + s[0] + s[1] + s[2];
  const __m128 v0 = load_node(P + b, four), v1 = load_node(P + c1, four), v2 = load_node(P + c2, four),
               v3 = load_node(P + c3, four);
  __m128 r = _mm_add_ps(v0, _mm_mul_ps(_mm_sub_ps(v1, v0), _mm_set1_ps(w[o.a0])));
  r = _mm_add_ps(r, _mm_mul_ps(_mm_sub_ps(v2, v1), _mm_set1_ps(w[o.a1])));
  return _mm_add_ps(r, _mm_mul_ps(_mm_sub_ps(v3, v2), _mm_set1_ps(w[o.a2])));
}
#endif

template <size_t Inputs>
void run_u8_clut_n(const Transform& t, const ClutTable& clut, const uint8_t* src, size_t ss, uint8_t* dst,
                   size_t ds, size_t n, size_t extra) {
  const size_t ins = t.inputs, outs = t.outputs, couts = clut.outputs;
  const float* samples = clut.samples.data();
#if defined(__SSE2__)
  // The vector path needs the table's outputs to match the transform's and to fit in one register;
  // other counts take the scalar steps below.
  const bool simd = (couts == 3 || couts == 4) && outs == couts;
#endif
  alignas(16) float a[kMax], b[kMax], o[kMax];
  for (size_t p = 0; p < n; ++p) {
    const uint8_t* s = src + p * ss;
    uint8_t* d = dst + p * ds;
    const ByteCell c = byte_cell<Inputs>(t.byte_index_tables.data(), clut, s);
#if defined(__SSE2__)
    if (simd) {
      const bool four = couts == 4;
      // Both lookups of a four-input cell share the three weights, so they share the tetrahedron.
      const TetraOrder order = tetra_order(c.w);
      __m128 v = tetra_x4(samples, c.base, c.s, c.w, order, four);
      // Three-input cells keep w0 at 0 and so never take this branch. With four inputs it is
      // skipped when the pixel lies exactly on a node of the first axis.
      if (c.w0 > 0.0f) {
        const __m128 v2 = tetra_x4(samples, c.base + c.step0, c.s, c.w, order, four);
        v = _mm_add_ps(v, _mm_mul_ps(_mm_sub_ps(v2, v), _mm_set1_ps(c.w0)));
      }
      store_u8_pixel(t, v, d, outs);
      for (size_t e = 0; e < extra; ++e) d[outs + e] = s[ins + e];
      continue;
    }
#endif
    {
      // The scalar form of the same steps: one tetrahedral lookup, a second one blended in along
      // the first axis if it has weight, then output tables and rounding.
      interp_tetrahedral_u8(samples, couts, c.base, c.s, c.w, a);
      if (c.w0 > 0.0f) {
        interp_tetrahedral_u8(samples, couts, c.base + c.step0, c.s, c.w, b);
        for (size_t j = 0; j < couts; ++j) a[j] = a[j] + (b[j] - a[j]) * c.w0;
      }
    }
    apply_output_tables(t, a, o, outs);
    for (size_t j = 0; j < outs; ++j) d[j] = to_u8(o[j]);
    for (size_t e = 0; e < extra; ++e) d[outs + e] = s[ins + e];
  }
}

#if defined(__x86_64__)
// Blend of b into a where the mask is set, for integer lanes.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i pick(__m256i mask, __m256i a, __m256i b) {
  return _mm256_blendv_epi8(a, b, mask);
}

// w[0] where is0 is set, else w[1] where is1 is set, else w[2].
[[gnu::target("avx2"), gnu::always_inline]] inline __m256 pick_w(__m256i is0, __m256i is1,
                                                                 const __m256 w[3]) {
  return _mm256_blendv_ps(_mm256_blendv_ps(w[2], w[1], _mm256_castsi256_ps(is1)), w[0],
                          _mm256_castsi256_ps(is0));
}

// tetra_x4 on eight pixels: each lane's tetrahedron (tetra_order's choice, ties to the lower axis) and
// the same f32 steps per output, with the nodes gathered.
[[gnu::target("avx2"), gnu::always_inline]] inline void tetra_x8(const float* P, __m256i b,
                                                                 const __m256i s[3], const __m256 w[3],
                                                                 size_t couts, __m256* out) {
  // Each comparison yields a mask of all ones or all zeros per lane. The three of them are enough
  // to rebuild the branches of tetra_order without branching, since lanes may need different
  // tetrahedra.
  const __m256i g01 = _mm256_castps_si256(_mm256_cmp_ps(w[0], w[1], _CMP_GE_OQ));
  const __m256i g12 = _mm256_castps_si256(_mm256_cmp_ps(w[1], w[2], _CMP_GE_OQ));
  const __m256i g02 = _mm256_castps_si256(_mm256_cmp_ps(w[0], w[2], _CMP_GE_OQ));
  // Which axis comes first, second and last, per lane, as masks (the third of each is neither).
  const __m256i ones = _mm256_set1_epi32(-1);
  // Axis 0 leads if it is at least as large as both others, axis 1 if it beats axis 0 and is at
  // least as large as axis 2, and axis 2 in the remaining lanes.
  const __m256i first0 = _mm256_and_si256(g01, g02);
  const __m256i first1 = _mm256_andnot_si256(g01, g12);
  const __m256i first2 = _mm256_andnot_si256(_mm256_or_si256(first0, first1), ones);
  // Second: after 0, 1 if w1 >= w2; after 1, 0 if w0 >= w2; after 2, 0 if w0 >= w1, else 1.
  const __m256i mid0 = _mm256_or_si256(_mm256_and_si256(first1, g02), _mm256_and_si256(first2, g01));
  // Weights 0.2, 0.7, 0.5 show the scheme: first1 is set while mid0 and mid1 are both clear, so
  // the second axis is 2. Then last0 is set, which gives the order 1, 2, 0, the same as
  // tetra_order.
  const __m256i mid1 = _mm256_or_si256(_mm256_and_si256(first0, g12), _mm256_andnot_si256(g01, first2));
  const __m256i last0 = _mm256_andnot_si256(_mm256_or_si256(first0, mid0), ones);
  const __m256i last1 = _mm256_andnot_si256(_mm256_or_si256(first1, mid1), ones);
  // Nested choice: stride 0 where the first mask is set, else stride 1 where the second one is,
  // else stride 2. The weights are chosen by the same masks, so stride and weight belong to the
  // same axis.
  const __m256i s_first = pick(first0, pick(first1, s[2], s[1]), s[0]);
  const __m256i s_mid = pick(mid0, pick(mid1, s[2], s[1]), s[0]);
  const __m256 w_first = pick_w(first0, first1, w), w_mid = pick_w(mid0, mid1, w),
               w_last = pick_w(last0, last1, w);
  // Offsets are signed 32-bit lanes, which is enough because run_u8_clut comes here only for
  // tables of fewer than 2^31 samples.
  const __m256i c1 = _mm256_add_epi32(b, s_first), c2 = _mm256_add_epi32(c1, s_mid);
  const __m256i c3 = _mm256_add_epi32(b, _mm256_add_epi32(s[0], _mm256_add_epi32(s[1], s[2])));
  // The outputs of a node are adjacent, so moving the gather base by j reads output j of eight
  // different nodes.
  for (size_t j = 0; j < couts; ++j) {
    const __m256 v0 = _mm256_i32gather_ps(P + j, b, 4), v1 = _mm256_i32gather_ps(P + j, c1, 4);
    const __m256 v2 = _mm256_i32gather_ps(P + j, c2, 4), v3 = _mm256_i32gather_ps(P + j, c3, 4);
    __m256 r = _mm256_add_ps(v0, _mm256_mul_ps(_mm256_sub_ps(v1, v0), w_first));
    r = _mm256_add_ps(r, _mm256_mul_ps(_mm256_sub_ps(v2, v1), w_mid));
    out[j] = _mm256_add_ps(r, _mm256_mul_ps(_mm256_sub_ps(v3, v2), w_last));
  }
}
#endif

#if defined(__x86_64__)
// run_u8_clut_n on eight pixels a step for 3 or 4 outputs: cells from gathered byte index entries, both
// tetrahedra of a four-input cell, output tables and rounding with the same f32 steps per lane.
template <size_t Inputs>
[[gnu::target("avx2")]] void run_u8_clut_avx2(const Transform& t, const ClutTable& clut, const uint8_t* src,
                                              size_t ss, uint8_t* dst, size_t ds, size_t n, size_t extra) {
  // The gathers below read a ByteIndex as two 32-bit words, the offset first and the weight
  // second. The size is checked at compile time; the order of the two members has to stay as it
  // is.
  static_assert(sizeof(ByteIndex) == 8 && (Inputs == 3 || Inputs == 4));
  constexpr size_t first = Inputs - 3;
  const size_t ins = t.inputs, outs = t.outputs, couts = clut.outputs;
  const float* P = clut.samples.data();
  const int* bi[Inputs];
  for (size_t k = 0; k < Inputs; ++k) bi[k] = reinterpret_cast<const int*>(t.byte_index_tables[k].data());
  __m256i s[3];
  for (size_t k = 0; k < 3; ++k) s[k] = _mm256_set1_epi32(int(clut.strides[first + k]));
  // With three inputs there is no separate first axis, and this vector goes unused.
  const __m256i step0 = _mm256_set1_epi32(first ? int(clut.strides[0]) : 0);
  // Pointers stay null without output tables, and those channels are then only rounded.
  const float* tables[4] = {};
  if (t.output_tables)
    for (size_t j = 0; j < outs; ++j) tables[j] = (*t.output_tables)[j].data();
  const __m256i byte = _mm256_set1_epi32(0xFF);
  size_t p = 0;
  for (; p + 8 <= n; p += 8) {
    const uint8_t* sp = src + p * ss;
    // At stride 4, eight pixels fill one register exactly and channels come out by shifting. Other
    // strides collect each channel byte by byte, which also avoids reading beyond the pixels.
    const __m256i packed =
        ss == 4 ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sp)) : _mm256_setzero_si256();
    __m256i base = _mm256_setzero_si256();
    __m256 w[3], w0 = _mm256_setzero_ps();
    for (size_t k = 0; k < Inputs; ++k) {
      const __m256i q =
          ss == 4 ? _mm256_and_si256(_mm256_srli_epi32(packed, int(8 * k)), byte)
                  : _mm256_setr_epi32(sp[k], sp[ss + k], sp[2 * ss + k], sp[3 * ss + k], sp[4 * ss + k],
                                      sp[5 * ss + k], sp[6 * ss + k], sp[7 * ss + k]);
      const __m256i at = _mm256_slli_epi32(q, 1);  // two 32-bit words per entry
      // The per-channel offsets add up to the sample offset of the cell's lower corner, as in
      // byte_cell.
      base = _mm256_add_epi32(base, _mm256_i32gather_epi32(bi[k], at, 4));
      const __m256 weight = _mm256_i32gather_ps(reinterpret_cast<const float*>(bi[k] + 1), at, 4);
      // For four inputs channel 0 supplies the linear blend weight, and the other three move down
      // to become the tetrahedron's axes 0 to 2.
      if (k < first)
        w0 = weight;
      else
        w[k - first] = weight;
    }
    __m256 v[4];
    tetra_x8(P, base, s, w, couts, v);
    if constexpr (first == 1) {
      __m256 v2[4];
      tetra_x8(P, _mm256_add_epi32(base, step0), s, w, couts, v2);
      // The scalar kernel skips the second lookup when w0 is 0. Here it is computed for all lanes,
      // and the mask keeps v unchanged in lanes without weight, so both kernels give the same
      // value.
      const __m256 more = _mm256_cmp_ps(w0, _mm256_setzero_ps(), _CMP_GT_OQ);
      for (size_t j = 0; j < couts; ++j)
        v[j] =
            _mm256_blendv_ps(v[j], _mm256_add_ps(v[j], _mm256_mul_ps(_mm256_sub_ps(v2[j], v[j]), w0)), more);
    }
    // Channels by lanes: each row holds one output for eight pixels, and the loop below
    // interleaves them. Writing single bytes leaves the untouched channels of the destination
    // alone at any stride.
    alignas(32) int32_t q[4][8];
    for (size_t j = 0; j < outs; ++j)
      _mm256_store_si256(reinterpret_cast<__m256i*>(q[j]),
                         tables[j] ? output_u8x8(v[j], tables[j]) : round_u8x8(v[j]));
    uint8_t* d = dst + p * ds;
    for (size_t l = 0; l < 8; ++l) {
      for (size_t j = 0; j < outs; ++j) d[l * ds + j] = uint8_t(q[j][l]);
      for (size_t e = 0; e < extra; ++e) d[l * ds + outs + e] = sp[l * ss + ins + e];
    }
  }
  // The last one to seven pixels take the pixel-by-pixel version, which computes the same values.
  if (p < n) run_u8_clut_n<Inputs>(t, clut, src + p * ss, ss, dst + p * ds, ds, n - p, extra);
}
#endif

void run_u8_clut(const Transform& t, const ClutTable& clut, const uint8_t* src, size_t ss, uint8_t* dst,
                 size_t ds, size_t n, size_t extra, SimdLevel level) {
#if defined(__x86_64__)
  // The eight-lane kernel has room for four outputs and indexes samples with signed 32-bit
  // numbers; wider or larger tables use the kernel with size_t offsets.
  if (std::min(level, best_simd_level()) >= SimdLevel::Avx2 && (clut.outputs == 3 || clut.outputs == 4) &&
      t.outputs == clut.outputs && clut.samples.size() < (size_t(1) << 31)) {
    if (clut.inputs == 3)
      run_u8_clut_avx2<3>(t, clut, src, ss, dst, ds, n, extra);
    else
      run_u8_clut_avx2<4>(t, clut, src, ss, dst, ds, n, extra);
    return;
  }
#endif
  // convert_run_u8_at lets only tables of three or four inputs through, so the other branch means
  // four.
  if (clut.inputs == 3)
    run_u8_clut_n<3>(t, clut, src, ss, dst, ds, n, extra);
  else
    run_u8_clut_n<4>(t, clut, src, ss, dst, ds, n, extra);
}

}  // namespace

void interp_tetrahedral_u8(const float* P, size_t outputs, size_t b, const size_t s[3], const float w[3],
                           float* out) {
  const TetraOrder o = tetra_order(w);
  // Axes are added in order of falling weight. Weights 0.5, 0.25 and 0.125 on axes 0, 1, 2 make
  // the four corners count 0.5, 0.25, 0.125 and 0.125, which sum to 1.
  const size_t c1 = b + s[o.a0], c2 = c1 + s[o.a1], c3 = b + s[0] + s[1] + s[2];
  const float wa = w[o.a0], wb = w[o.a1], wc = w[o.a2];
  const size_t n = std::min<size_t>(outputs, 15);
  for (size_t j = 0; j < n; ++j) {
    const float v0 = P[b + j], v1 = P[c1 + j], v2 = P[c2 + j], v3 = P[c3 + j];
    out[j] = v0 + (v1 - v0) * wa + (v2 - v1) * wb + (v3 - v2) * wc;
  }
}

void apply_shaper_matrix(const ShaperMatrix& sm, const float* src, float* dst, size_t copy_count) {
  // Without a matrix the values pass through unchanged, and copy_count applies to this case alone;
  // with one, exactly sm.rows values are written.
  if (!sm.matrix) {
    std::copy_n(src, copy_count, dst);
    return;
  }
  const float* m = sm.matrix->data();
  // An output is stored while later rows still have to read the whole input, so src and dst must
  // not overlap when there is a matrix.
  for (size_t i = 0; i < sm.rows; ++i) {
    float acc = sm.offsets[i];
    for (size_t j = 0; j < sm.cols; ++j) acc += m[i * sm.cols + j] * src[j];
    dst[i] = acc;
  }
}

void apply_output_tables(const Transform& t, const float* src, float* dst, size_t count) {
  // Without tables the values are copied as they are, with no clamping; with tables each one is
  // first clamped to 0..1 by the lookup.
  if (!t.output_tables) {
    std::copy_n(src, count, dst);
    return;
  }
  for (size_t o = 0; o < count; ++o) dst[o] = output_table_value((*t.output_tables)[o], src[o]);
}

void transform_pixel(const Transform& t, std::span<const float> in, std::span<float> out) {
  // Checked for each colour, because this can be called without going through check_run. The spans
  // may be longer than the channel counts; callers here often pass arrays of kMax values.
  QV_ASSERT(t.inputs <= kMax && t.outputs <= kMax && in.size() >= t.inputs && out.size() >= t.outputs,
            "colour shorter than the transform's channel count");
  // A transform without a fast form is evaluated by its pipeline, which writes straight to the
  // caller's output and passes none of the steps below.
  if (std::holds_alternative<FullPipeline>(t.fast_path)) {
    eval_pipeline(t.pipeline, in, out);
    return;
  }
  // Both arrays start at zero, so outputs that neither the table nor the matrix fills read as 0 in
  // the output stage.
  std::array<float, kMax> a{}, b{};
  if (const auto* clut = std::get_if<ClutTable>(&t.fast_path)) {
    for (size_t k = 0; k < t.inputs; ++k) a[k] = unit(in[k]);
    clut_eval(*clut, a, b);
  } else {
    const auto& sm = std::get<ShaperMatrix>(t.fast_path);
    // Without fine tables the inputs go to the matrix unclamped, so values outside 0..1 are kept;
    // with them, fine_value extends the end segments.
    if (sm.fine_tables.empty()) {
      std::copy_n(in.begin(), t.inputs, a.begin());
    } else {
      for (size_t k = 0; k < t.inputs; ++k) a[k] = fine_value(sm.fine_tables[k], in[k]);
    }
    apply_shaper_matrix(sm, a.data(), b.data(), t.inputs);
  }
  apply_output_tables(t, b.data(), out.data(), t.outputs);
  // Table entries of extreme curves can be huge; their differences and sums may overflow.
  for (size_t j = 0; j < t.outputs; ++j) out[j] = finite_sample(out[j]);
}

void convert_run_u8(const Transform& t, std::span<const uint8_t> src, size_t ss, std::span<uint8_t> dst,
                    size_t ds, size_t extra) {
  // Uses the best vector level of the processor; convert_run_u8_at is the form for callers that
  // choose the level themselves.
  convert_run_u8_at(t, src, ss, dst, ds, extra, best_simd_level());
}

void convert_run_u8_at(const Transform& t, std::span<const uint8_t> src, size_t ss, std::span<uint8_t> dst,
                       size_t ds, size_t extra, SimdLevel level) {
  check_run(t, ss, ds, extra);
  const size_t n = pixel_count(src.size(), ss, dst.size(), ds);
  // Empty input returns before any kernel is chosen.
  if (n == 0) return;
  if (const auto* sm = std::get_if<ShaperMatrix>(&t.fast_path)) {
    run_u8_shaper(t, *sm, src.data(), ss, dst.data(), ds, n, extra, level);
    return;
  }
  const auto* clut = std::get_if<ClutTable>(&t.fast_path);
  // The table kernels need one byte index table per input, because byte_cell looks up each channel
  // without checking. A table without them, or with another input count, goes through
  // transform_pixel below.
  if (clut && (clut->inputs == 3 || clut->inputs == 4) && t.byte_index_tables.size() == clut->inputs) {
    run_u8_clut(t, *clut, src.data(), ss, dst.data(), ds, n, extra, level);
    return;
  }
  std::array<float, kMax> in{}, out{};
  for (size_t p = 0; p < n; ++p) {
    const uint8_t* s = src.data() + p * ss;
    uint8_t* d = dst.data() + p * ds;
    // transform_pixel receives the whole array, so the slots after the real channels are kept at
    // zero.
    in.fill(0.0f);
    for (size_t k = 0; k < t.inputs; ++k) in[k] = float(s[k]) / 255.0f;
    transform_pixel(t, in, out);
    for (size_t j = 0; j < t.outputs; ++j) d[j] = to_u8(out[j]);
    // Extras follow the outputs in the destination and the inputs in the source, so their position
    // can shift when the channel counts differ.
    if (extra) std::memcpy(d + t.outputs, s + t.inputs, extra);
  }
}

void convert_run_u16(const Transform& t, std::span<const uint16_t> src, size_t ss, std::span<uint16_t> dst,
                     size_t ds, size_t extra) {
  check_run(t, ss, ds, extra);
  const size_t n = pixel_count(src.size(), ss, dst.size(), ds);
  // Matrix transforms have their own 16-bit kernel. Lookup tables do not, because the byte index
  // tables cover 8-bit values only, so they go pixel by pixel.
  if (const auto* sm = std::get_if<ShaperMatrix>(&t.fast_path)) {
    run_u16_shaper(t, *sm, src.data(), ss, dst.data(), ds, n, extra, best_simd_level());
    return;
  }
  std::array<float, kMax> in{}, out{};
  for (size_t p = 0; p < n; ++p) {
    const uint16_t* s = src.data() + p * ss;
    uint16_t* d = dst.data() + p * ds;
    in.fill(0.0f);
    // Full scale is 65535, so the largest sample becomes exactly 1.
    for (size_t k = 0; k < t.inputs; ++k) in[k] = float(s[k]) / 65535.0f;
    transform_pixel(t, in, out);
    for (size_t j = 0; j < t.outputs; ++j) d[j] = to_u16(out[j]);
    for (size_t j = 0; j < extra; ++j) d[t.outputs + j] = s[t.inputs + j];
  }
}

void convert_run_f32(const Transform& t, std::span<const float> src, size_t ss, std::span<float> dst,
                     size_t ds, size_t extra) {
  check_run(t, ss, ds, extra);
  const size_t n = pixel_count(src.size(), ss, dst.size(), ds);
  const bool exact = exact_float(t);
  // The float plan stands in for the pipeline and is used only when exact evaluation is wanted. An
  // exact transform without a plan evaluates its pipeline for each pixel in the loop below.
  if (exact && t.float_plan) {
    run_float_plan(*t.float_plan, src.data(), ss, dst.data(), ds, n, extra, best_simd_level());
    return;
  }
  std::array<float, kMax> out{};
  for (size_t p = 0; p < n; ++p) {
    const float* s = src.data() + p * ss;
    float* d = dst.data() + p * ds;
    if (exact)
      eval_pipeline(t.pipeline, std::span<const float>(s, t.inputs), out);
    else
      transform_pixel(t, std::span<const float>(s, t.inputs), out);
    // Float results are stored as computed, without rounding or clamping to 0..1 at this point.
    std::copy_n(out.begin(), t.outputs, d);
    for (size_t j = 0; j < extra; ++j) d[t.outputs + j] = s[t.inputs + j];
  }
}

void convert_u8(const Transform& t, std::span<const uint8_t> src, size_t ss, std::span<uint8_t> dst,
                size_t ds, bool copy_extra) {
  // The number of extras is settled once for the whole image, so each chunk copies the same
  // channels.
  const size_t extra = extra_channels(t, ss, ds, copy_extra);
  const size_t n = pixel_count(src.size(), ss, dst.size(), ds);
  // Each chunk gets spans cut at whole pixels, first * stride onwards, so the run function counts
  // exactly its own pixels and chunks do not share any destination samples.
  chunked(n, [&](size_t first, size_t count) {
    convert_run_u8(t, src.subspan(first * ss, count * ss), ss, dst.subspan(first * ds, count * ds), ds,
                   extra);
  });
}

void convert_f32(const Transform& t, std::span<const float> src, size_t ss, std::span<float> dst, size_t ds,
                 bool copy_extra) {
  const size_t extra = extra_channels(t, ss, ds, copy_extra);
  const size_t n = pixel_count(src.size(), ss, dst.size(), ds);
  // Split in the same way as convert_u8; the choice between plan, pipeline and fast path is made
  // again inside each run and comes out the same, as the transform does not change.
  chunked(n, [&](size_t first, size_t count) {
    convert_run_f32(t, src.subspan(first * ss, count * ss), ss, dst.subspan(first * ds, count * ds), ds,
                    extra);
  });
}

namespace {

// Converts one tile whose samples are wider than a byte through aligned copies, so byte slices at any
// address work.
template <typename T, typename Run>
void convert_wide_tile(const TileBytes& pair, size_t ss, size_t ds, Run&& run) {
  // The sizes are rounded down to whole samples, so odd bytes at the end of a tile are neither
  // converted nor written.
  std::vector<T> s(pair.first.size() / sizeof(T)), d(pair.second.size() / sizeof(T));
  std::memcpy(s.data(), pair.first.data(), s.size() * sizeof(T));
  // The destination is copied in as well as out. Channels that the conversion leaves alone would
  // otherwise be overwritten with the zeros of the new vector when the tile is copied back.
  std::memcpy(d.data(), pair.second.data(), d.size() * sizeof(T));
  run(std::span<const T>(s), ss, std::span<T>(d), ds);
  std::memcpy(pair.second.data(), d.data(), d.size() * sizeof(T));
}

}  // namespace

void convert_tiles(const Transform& t, SampleType type, std::vector<TileBytes> pairs, size_t ss, size_t ds,
                   bool copy_extra) {
  const size_t extra = extra_channels(t, ss, ds, copy_extra);
  // Strides are checked once up front, so a bad layout is reported on the calling thread before
  // any tile has been changed.
  check_run(t, ss, ds, extra);
  // A grain of one tile lets the pool balance tiles of different size. Tiles are converted at the
  // same time, so their destinations must not overlap.
  tbb::parallel_for(tbb::blocked_range<size_t>(0, pairs.size(), 1), [&](const tbb::blocked_range<size_t>& r) {
    for (size_t i = r.begin(); i < r.end(); ++i) {
      const TileBytes& pair = pairs[i];
      switch (type) {
        // Bytes have no alignment needs, so these tiles are converted directly, without the copies
        // that wider samples take.
        case SampleType::U8:
          convert_run_u8(t, pair.first, ss, pair.second, ds, extra);
          break;
        case SampleType::U16:
          convert_wide_tile<uint16_t>(pair, ss, ds, [&](auto s, size_t a, auto d, size_t b) {
            convert_run_u16(t, s, a, d, b, extra);
          });
          break;
        default:
          convert_wide_tile<float>(pair, ss, ds, [&](auto s, size_t a, auto d, size_t b) {
            convert_run_f32(t, s, a, d, b, extra);
          });
          break;
      }
    }
  });
  // The list is emptied only once parallel_for has returned, when no task refers to its tiles any
  // more.
  pairs.clear();
}

void convert_f32_in_place(const Transform& t, std::span<float> pixels, size_t stride) {
  // A pixel's slot must hold the larger of the two channel counts, because the results are written
  // over the inputs. Samples after the outputs keep their old values, so with fewer outputs than
  // inputs the last inputs remain.
  QV_ASSERT(stride > 0 && stride >= std::max(t.inputs, t.outputs), "stride too small");
  const bool exact = exact_float(t);
  chunked(pixels.size() / stride, [&](size_t first, size_t count) {
    if (exact && t.float_plan) {
      float* px = pixels.data() + first * stride;
      // Source and destination are the same pointer with the same stride, so a float plan has to
      // read a pixel's inputs before it stores over them.
      run_float_plan(*t.float_plan, px, stride, px, stride, count, 0, best_simd_level());
      return;
    }
    // Results are collected in a separate array and copied back afterwards; writing straight to px
    // could replace inputs that are still to be read. The array is local to the call, so chunks on
    // different threads do not share it.
    std::array<float, kMax> out{};
    for (size_t p = first; p < first + count; ++p) {
      float* px = pixels.data() + p * stride;
      if (exact)
        eval_pipeline(t.pipeline, std::span<const float>(px, t.inputs), out);
      else
        transform_pixel(t, std::span<const float>(px, t.inputs), out);
      std::copy_n(out.begin(), t.outputs, px);
    }
  });
}

}  // namespace qv::cms
