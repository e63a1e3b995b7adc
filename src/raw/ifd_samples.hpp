// The image data of one TIFF IFD (strips or tiles, uncompressed or lossless JPEG) as one row-major
// buffer of 16-bit samples, decoded segment by segment on the task pool.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/expected.hpp"
#include "raw/sensor.hpp"
#include "raw/tiff.hpp"

namespace qv::raw {

struct RawSegment {
  uint64_t x = 0, y = 0;
  uint64_t width = 0, height = 0;  // edge tiles reach beyond the image
  uint32_t offset = 0, byte_count = 0;
};

struct IfdSamples {
  RawSamples samples;  // width x height x samples_per_pixel, zero where no segment wrote
  uint64_t width = 0, height = 0, samples_per_pixel = 1;
  uint32_t bits_per_sample = 1;
};

struct SegmentContext {
  std::span<const uint8_t> file;
  uint64_t image_width = 0, image_height = 0, samples_per_pixel = 1;
  uint32_t bits = 16;
  uint32_t compression = 1;
  bool little_endian = true;
  bool unfold = false;
  uint64_t max_frame_bytes = 0;  // the most one lossless JPEG frame of a segment may take
};

base::expected<std::vector<RawSegment>, CameraRawError> plan_ifd_segments(const TiffReader& reader, const TiffIfd& ifd,
                                                                           uint64_t width, uint64_t height);
// Decodes one segment and writes the part of it that lies inside the image into `out` (the whole
// image's samples). Writes nothing else.
base::expected<void, CameraRawError> decode_segment(const RawSegment& segment, const SegmentContext& ctx,
                                                    std::span<uint16_t> out);
// `unfold` turns four-component lossless JPEG tiles of twice the frame's size into 2x2 blocks.
base::expected<IfdSamples, CameraRawError> read_ifd_samples(const TiffReader& reader, const TiffIfd& ifd,
                                                            const RawLimits& limits, bool unfold);

// Rows per task for raw decoding and development: 1 above 65,536 columns, else 65,536 / width, at most 256.
uint64_t raw_rows_per_band(uint64_t width);
// Whether the processor runs the AVX-512 row kernels of unpacking and demosaicing (the foundation, the
// byte and word instructions and the narrower vectors): the release build targets any x86-64, so they
// are chosen at run time.
bool raw_rows_avx512();
// gcc 12's AVX-512 intrinsics pass an undefined vector as the unused merge source, which its
// uninitialised-value analysis reports once they are inlined into a kernel: these bracket the kernels.
#if defined(__GNUC__) && !defined(__clang__)
#define QV_RAW_AVX512_BEGIN                                                                  \
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wuninitialized\"") \
      _Pragma("GCC diagnostic ignored \"-Wmaybe-uninitialized\"")
#define QV_RAW_AVX512_END _Pragma("GCC diagnostic pop")
#else
#define QV_RAW_AVX512_BEGIN
#define QV_RAW_AVX512_END
#endif

}  // namespace qv::raw
