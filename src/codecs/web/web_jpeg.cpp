// JPEG for save for web: quality, progressive (four scans) or sequential with optional optimised
// tables, chroma sampling by quality, JFIF density, then the XMP and ICC segments.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "codecs/jpeg/jpeg.hpp"
#include "codecs/jpeg/jpeg_lib_p.hpp"
#include "codecs/web/web_writers.hpp"

namespace qv::codecs {

namespace {
constexpr ImageFormat kFmt = ImageFormat::Jpeg;
constexpr size_t kMaxSegment = 65533;

struct WebJob {
  uint32_t width, height;
  const uint8_t* rgb;
  int quality;
  bool progressive, optimize, full_chroma;
  std::optional<uint16_t> density;
  const std::vector<uint8_t>* xmp_segment;
  const uint8_t* icc;
  unsigned icc_len;
};

// DC of all components, then the AC band of each component in its own scan.
const jpeg_scan_info kFourScans[4] = {
    {3, {0, 1, 2, 0}, 0, 0, 0, 0},
    {1, {0, 0, 0, 0}, 1, 63, 0, 0},
    {1, {1, 0, 0, 0}, 1, 63, 0, 0},
    {1, {2, 0, 0, 0}, 1, 63, 0, 0},
};

bool run(const WebJob& job, jpeg_compress_struct& cinfo, jpeg_detail::ErrorMgr& err) {
  if (setjmp(err.jump)) return false;
  cinfo.image_width = job.width;
  cinfo.image_height = job.height;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, job.quality, TRUE);
  cinfo.comp_info[0].h_samp_factor = job.full_chroma ? 1 : 2;
  cinfo.comp_info[0].v_samp_factor = job.full_chroma ? 1 : 2;
  if (job.progressive) {
    cinfo.scan_info = kFourScans;
    cinfo.num_scans = 4;
  }
  cinfo.optimize_coding = job.optimize ? TRUE : FALSE;
  if (job.density) {
    cinfo.density_unit = 1;
    cinfo.X_density = *job.density;
    cinfo.Y_density = *job.density;
  }
  jpeg_start_compress(&cinfo, TRUE);
  if (job.xmp_segment)
    jpeg_write_marker(&cinfo, JPEG_APP0 + 1, job.xmp_segment->data(), unsigned(job.xmp_segment->size()));
  if (job.icc) jpeg_write_icc_profile(&cinfo, job.icc, job.icc_len);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(job.rgb + size_t{cinfo.next_scanline} * job.width * 3);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  return true;
}
}  // namespace

CodecResult<std::vector<uint8_t>> encode_web_jpeg(uint32_t width, uint32_t height,
                                                  std::span<const uint8_t> rgb, uint8_t quality,
                                                  bool progressive, bool optimized,
                                                  std::optional<std::span<const uint8_t>> icc_profile,
                                                  std::optional<float> resolution,
                                                  std::optional<std::span<const uint8_t>> xmp) {
  if (width > 65535 || height > 65535)
    return base::unexpected(CodecError::encode_failed(kFmt, "JPEG dimensions are limited to 65535"));
  if (rgb.size() != uint64_t{width} * height * 3)
    return base::unexpected(CodecError::invalid_image("RGB data does not match the size"));

  WebJob job{};
  job.width = width;
  job.height = height;
  job.rgb = rgb.data();
  job.quality = std::clamp<int>(quality, 1, 100);
  job.progressive = progressive;
  job.optimize = progressive || (optimized && quality >= 90);
  job.full_chroma = quality >= 90;
  if (resolution && *resolution >= 1.0f)
    job.density = uint16_t(std::min<double>(std::round(double(*resolution)), 65535.0));
  std::vector<uint8_t> xmp_segment;
  if (xmp) {
    const size_t payload = kXmpSignature.size() + xmp->size();
    if (payload > kMaxSegment)
      return base::unexpected(CodecError::encode_failed(
          kFmt, "App segment exceeds maximum allowed data length of 65533: " + std::to_string(payload)));
    xmp_segment.resize(payload);
    for (size_t i = 0; i < payload; ++i)
      xmp_segment[i] =
          i < kXmpSignature.size() ? uint8_t(kXmpSignature[i]) : (*xmp)[i - kXmpSignature.size()];
    job.xmp_segment = &xmp_segment;
  }
  if (icc_profile) {
    if (icc_profile->size() > jpeg_detail::kMaxIccProfile)
      return base::unexpected(jpeg_detail::icc_too_long(icc_profile->size()));
    job.icc = icc_profile->data();
    job.icc_len = unsigned(icc_profile->size());
  }

  jpeg_compress_struct cinfo{};
  jpeg_detail::ErrorMgr err;
  cinfo.err = jpeg_detail::install(err);
  jpeg_create_compress(&cinfo);
  unsigned char* mem = nullptr;
  unsigned long mem_len = 0;
  jpeg_mem_dest(&cinfo, &mem, &mem_len);
  const bool ok = run(job, cinfo, err);
  jpeg_destroy_compress(&cinfo);
  if (!ok) {
    std::free(mem);
    return base::unexpected(CodecError::encode_failed(kFmt, err.message));
  }
  std::vector<uint8_t> out(mem, mem + mem_len);
  std::free(mem);
  return out;
}

}  // namespace qv::codecs
