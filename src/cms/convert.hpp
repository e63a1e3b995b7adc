// Pixel conversion through a Transform: interleaved 8-bit, 16-bit and float buffers, lists of tile
// buffers, and single colours. Buffers of 16,384 pixels or more are converted in chunks of 8192 pixels
// on the task pool; the result does not depend on how the chunks are scheduled.
//
// A pixel is `stride` consecutive samples: the transform's input (output) channels first, then extra
// channels (alpha, spots) that can be copied across unchanged. Strides count samples, not bytes.
// Strides smaller than the channel counts are programming errors of the caller (internal faults).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "cms/simd_level.hpp"
#include "cms/transform.hpp"

namespace qv::cms {

// Sample encodings of tile buffers, in the order of the raster module's sample types.
enum class SampleType : uint8_t { U8 = 0, U16 = 1, F32 = 2 };

inline constexpr size_t kConvertChunkPixels = 8192;
inline constexpr size_t kConvertParallelPixels = 16384;

void convert_u8(const Transform& t, std::span<const uint8_t> src, size_t src_stride, std::span<uint8_t> dst,
                size_t dst_stride, bool copy_extra);
void convert_f32(const Transform& t, std::span<const float> src, size_t src_stride, std::span<float> dst,
                 size_t dst_stride, bool copy_extra);

using TileBytes = std::pair<std::span<const uint8_t>, std::span<uint8_t>>;
// Each (source, destination) pair converts independently; byte slices of any alignment work.
void convert_tiles(const Transform& t, SampleType type, std::vector<TileBytes> pairs, size_t src_stride,
                   size_t dst_stride, bool copy_extra);

// Replaces the first `outputs` samples of every whole pixel; the rest of each pixel is untouched.
void convert_f32_in_place(const Transform& t, std::span<float> pixels, size_t stride);

// Sequential kernels over min(src / src_stride, dst / dst_stride) pixels; `extra` channels are copied.
void convert_run_u8(const Transform& t, std::span<const uint8_t> src, size_t src_stride,
                    std::span<uint8_t> dst, size_t dst_stride, size_t extra);
// convert_run_u8 with the vector level capped at `level` (tests compare the levels).
void convert_run_u8_at(const Transform& t, std::span<const uint8_t> src, size_t src_stride,
                       std::span<uint8_t> dst, size_t dst_stride, size_t extra, SimdLevel level);
void convert_run_u16(const Transform& t, std::span<const uint16_t> src, size_t src_stride,
                     std::span<uint16_t> dst, size_t dst_stride, size_t extra);
void convert_run_f32(const Transform& t, std::span<const float> src, size_t src_stride, std::span<float> dst,
                     size_t dst_stride, size_t extra);

// The 16-bit kernel of a matrix/shaper fast path (`sm`, t's own) at one vector level, capped at the
// processor's best: blocks of pixels with the per-pixel steps' arithmetic, so the same bytes as
// converting each pixel through transform_pixel.
void run_u16_shaper(const Transform& t, const ShaperMatrix& sm, const uint16_t* src, size_t ss, uint16_t* dst,
                    size_t ds, size_t n, size_t extra, SimdLevel level);

// One colour of float values through the fast path: `in` holds at least `inputs` values, `out` room for
// at least `outputs`. Equal to converting a one-pixel float buffer without precise_float. Takes no lock
// and allocates nothing. Like every float conversion it writes finite values only: out-of-range values
// pass, NaN becomes 0 and infinities the largest floats (finite_sample).
void transform_pixel(const Transform& t, std::span<const float> in, std::span<float> out);

// The two steps of the matrix/shaper path after the input curves.
void apply_shaper_matrix(const ShaperMatrix& sm, const float* src, float* dst, size_t copy_count);
void apply_output_tables(const Transform& t, const float* src, float* dst, size_t count);

// Tetrahedral interpolation of `outputs` values at base offset `b` of `samples` with strides s and
// weights w (one per axis).
void interp_tetrahedral_u8(const float* samples, size_t outputs, size_t b, const size_t s[3],
                           const float w[3], float* out);

}  // namespace qv::cms
