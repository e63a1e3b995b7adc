// JPEG for save for web: quality, progressive (four scans) or sequential with optional optimised
// tables, chroma sampling by quality, JFIF density, then the XMP and ICC segments.
#include <algorithm>
#include <cmath>
#include <string>

#include "codecs/jpeg/jpeg_compress_p.hpp"
#include "codecs/web/web_writers.hpp"

namespace qv::codecs {

// Checks the input, fills one CompressJob and hands it to jpeg_detail::compress, whose result it
// returns unchanged. The early error returns come before that call.
CodecResult<std::vector<uint8_t>> encode_web_jpeg(uint32_t width, uint32_t height,
                                                  std::span<const uint8_t> rgb, uint8_t quality,
                                                  bool progressive, bool optimized,
                                                  std::optional<std::span<const uint8_t>> icc_profile,
                                                  std::optional<float> resolution,
                                                  std::optional<std::span<const uint8_t>> xmp,
                                                  const RowsNeeded& rows_needed) {
  // The JPEG frame header stores each side in 16 bits, so a larger size cannot be written.
  if (width > 65535 || height > 65535)
    return base::unexpected(
        CodecError::encode_failed(ImageFormat::Jpeg, "JPEG dimensions are limited to 65535"));
  // The uint64_t makes the whole product 64-bit: 65535 x 65535 x 3 is 12884508675, which would
  // wrap in 32 bits and let a short buffer match.
  if (rgb.size() != uint64_t{width} * height * 3)
    return base::unexpected(CodecError::invalid_image("RGB data does not match the size"));

  jpeg_detail::CompressJob job;
  job.width = width;
  job.height = height;
  job.components = 3;
  job.space = JCS_RGB;
  job.pixels = rgb.data();
  job.rows_needed = rows_needed;
  job.quality = std::clamp<int>(quality, 1, 100);
  job.progressive = progressive;
  // Progressive output turns optimised tables on whatever `optimized` says; sequential output
  // needs both the flag and quality 90 or more, so 89 with the flag set gives false.
  job.optimize = progressive || (optimized && quality >= 90);
  job.subsample_420 = quality < 90;
  // A resolution below 1 or NaN fails this test and leaves the job's density as it was; 71.6
  // becomes 72.
  if (resolution && *resolution >= 1.0f) {
    const auto dpi = uint16_t(std::min<double>(std::round(double(*resolution)), 65535.0));
    job.density = {dpi, dpi};
  }
  // Declared outside the `if` so that the segments are still alive when compress reads the job.
  std::vector<jpeg_detail::Segment> segments;
  if (xmp) {
    auto segment = jpeg_detail::xmp_segment(*xmp);
    if (!segment) return base::unexpected(std::move(segment.error()));
    segments.push_back(std::move(*segment));
  }
  job.segments = segments;
  if (icc_profile) job.icc = *icc_profile;
  return jpeg_detail::compress(job);
}

}  // namespace qv::codecs
