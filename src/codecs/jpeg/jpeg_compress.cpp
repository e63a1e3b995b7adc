// The libjpeg compress run shared by the format writer and the web writer.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "codecs/jpeg/jpeg.hpp"
#include "codecs/jpeg/jpeg_compress_p.hpp"
#include "codecs/jpeg/jpeg_lib_p.hpp"

namespace qv::codecs::jpeg_detail {
namespace {

// DC of all components, then the AC band of each component in its own scan.
const jpeg_scan_info kFourScans[4] = {
    {3, {0, 1, 2, 0}, 0, 0, 0, 0},
    {1, {0, 0, 0, 0}, 1, 63, 0, 0},
    {1, {1, 0, 0, 0}, 1, 63, 0, 0},
    {1, {2, 0, 0, 0}, 1, 63, 0, 0},
};

// Runs inside its own frame: libjpeg leaves through longjmp on an error, and no object with a
// destructor may live between here and the setjmp.
bool run(const CompressJob& job, jpeg_compress_struct& cinfo, ErrorMgr& err) {
  if (setjmp(err.jump)) return false;
  cinfo.image_width = job.width;
  cinfo.image_height = job.height;
  cinfo.input_components = job.components;
  cinfo.in_color_space = job.space;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, job.quality, TRUE);
  // The defaults give 2x2 luma sampling for colour; 1x1 makes it 4:4:4.
  cinfo.comp_info[0].h_samp_factor = job.subsample_420 ? 2 : 1;
  cinfo.comp_info[0].v_samp_factor = job.subsample_420 ? 2 : 1;
  if (job.progressive) {
    cinfo.scan_info = kFourScans;
    cinfo.num_scans = 4;
  }
  cinfo.optimize_coding = job.optimize ? TRUE : FALSE;
  cinfo.write_JFIF_header = TRUE;  // also for CMYK, followed by the APP14 segment libjpeg adds
  cinfo.JFIF_major_version = 1;
  cinfo.JFIF_minor_version = 2;
  cinfo.density_unit = job.density ? 1 : 0;
  cinfo.X_density = job.density ? job.density->first : 1;
  cinfo.Y_density = job.density ? job.density->second : 1;
  jpeg_start_compress(&cinfo, TRUE);
  for (const Segment& s : job.segments)
    jpeg_write_marker(&cinfo, s.marker, s.data.data(), static_cast<unsigned>(s.data.size()));
  if (!job.icc.empty()) jpeg_write_icc_profile(&cinfo, job.icc.data(), static_cast<unsigned>(job.icc.size()));
  const size_t row = size_t{job.width} * static_cast<size_t>(job.components);
  JSAMPROW rows[16];
  while (cinfo.next_scanline < cinfo.image_height) {
    const uint32_t y = cinfo.next_scanline;
    const uint32_t k = std::min<uint32_t>(16, job.height - y);
    if (job.rows_needed) job.rows_needed(y + k);
    for (uint32_t i = 0; i < k; ++i) rows[i] = const_cast<JSAMPROW>(job.pixels + size_t{y + i} * row);
    jpeg_write_scanlines(&cinfo, rows, k);
  }
  jpeg_finish_compress(&cinfo);
  return true;
}

}  // namespace

CodecResult<std::vector<uint8_t>> compress(const CompressJob& job) {
  if (job.icc.size() > kMaxIccProfile) return base::unexpected(icc_too_long(job.icc.size()));
  jpeg_compress_struct cinfo{};
  ErrorMgr err{};
  cinfo.err = install(err);
  jpeg_create_compress(&cinfo);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buf, &size);
  const bool ok = run(job, cinfo, err);
  jpeg_destroy_compress(&cinfo);
  if (!ok) {
    std::free(buf);
    return base::unexpected(CodecError::encode_failed(ImageFormat::Jpeg, err.message));
  }
  std::vector<uint8_t> out(buf, buf + size);
  std::free(buf);
  return out;
}

CodecError app_segment_too_long(size_t len) {
  return CodecError::encode_failed(
      ImageFormat::Jpeg, "App segment exceeds maximum allowed data length of 65533: " + std::to_string(len));
}

CodecResult<Segment> xmp_segment(std::span<const uint8_t> packet) {
  const size_t len = kXmpSignature.size() + packet.size();
  if (len > kMaxSegmentData) return base::unexpected(app_segment_too_long(len));
  Segment s{JPEG_APP0 + 1, {}};
  s.data.reserve(len);
  s.data.insert(s.data.end(), kXmpSignature.begin(), kXmpSignature.end());
  s.data.insert(s.data.end(), packet.begin(), packet.end());
  return s;
}

}  // namespace qv::codecs::jpeg_detail
