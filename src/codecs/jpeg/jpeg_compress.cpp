// The libjpeg compress run shared by the format writer and the web writer.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include <jpeglib.h>
// jerror.h needs jpeglib.h before it.
#include <jerror.h>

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

// The file goes straight into a vector that doubles whenever libjpeg fills it. libjpeg's own memory
// destination hands its buffer back only when the encode finishes, so after a failure past the first
// few KiB the caller would free a buffer it had already replaced; here the vector owns the bytes
// whatever happens.
struct VectorDestination {
  jpeg_destination_mgr pub;
  std::vector<uint8_t>* bytes;
};

VectorDestination& destination_of(j_compress_ptr cinfo) {
  return *reinterpret_cast<VectorDestination*>(cinfo->dest);
}

void init_destination(j_compress_ptr cinfo) {
  VectorDestination& d = destination_of(cinfo);
  d.pub.next_output_byte = d.bytes->data();
  d.pub.free_in_buffer = d.bytes->size();
}

// Called with the whole vector written. Nothing with a destructor is alive when it leaves through the
// error handler.
boolean empty_output_buffer(j_compress_ptr cinfo) {
  VectorDestination& d = destination_of(cinfo);
  const size_t used = d.bytes->size();
  bool grown = false;
  try {
    d.bytes->resize(used * 2);
    grown = true;
  } catch (const std::exception&) {
  }
  if (!grown) {
    cinfo->err->msg_code = JERR_OUT_OF_MEMORY;
    cinfo->err->msg_parm.i[0] = 0;
    cinfo->err->error_exit(reinterpret_cast<j_common_ptr>(cinfo));
  }
  d.pub.next_output_byte = d.bytes->data() + used;
  d.pub.free_in_buffer = d.bytes->size() - used;
  return TRUE;
}

void term_destination(j_compress_ptr cinfo) {
  VectorDestination& d = destination_of(cinfo);
  d.bytes->resize(d.bytes->size() - d.pub.free_in_buffer);
}

// Runs inside its own frame: libjpeg leaves through longjmp on an error, and no object with a
// destructor may live between here and the setjmp.
bool run(const CompressJob& job, jpeg_compress_struct& cinfo, ErrorMgr& err, uint8_t* strip) {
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
    if (job.fill_rows) {
      if (!job.fill_rows(y, k, strip)) {
        std::snprintf(err.message, sizeof err.message, "the picture's rows were not supplied");
        return false;
      }
      for (uint32_t i = 0; i < k; ++i) rows[i] = strip + size_t{i} * row;
    } else {
      for (uint32_t i = 0; i < k; ++i) rows[i] = const_cast<JSAMPROW>(job.pixels + size_t{y + i} * row);
    }
    jpeg_write_scanlines(&cinfo, rows, k);
  }
  jpeg_finish_compress(&cinfo);
  return true;
}

}  // namespace

CodecResult<std::vector<uint8_t>> compress(const CompressJob& job) {
  if (job.icc.size() > kMaxIccProfile) return base::unexpected(icc_too_long(job.icc.size()));
  // The strip of rows a caller's fill writes into: 16 rows, what one call of the loop hands over.
  std::unique_ptr<uint8_t[]> strip;
  if (job.fill_rows) strip.reset(new uint8_t[16 * size_t{job.width} * static_cast<size_t>(job.components)]);
  std::vector<uint8_t> out(size_t{1} << 16);
  VectorDestination dest{{}, &out};
  dest.pub.init_destination = init_destination;
  dest.pub.empty_output_buffer = empty_output_buffer;
  dest.pub.term_destination = term_destination;
  jpeg_compress_struct cinfo{};
  ErrorMgr err{};
  cinfo.err = install(err);
  jpeg_create_compress(&cinfo);
  cinfo.dest = &dest.pub;
  const bool ok = run(job, cinfo, err, strip.get());
  jpeg_destroy_compress(&cinfo);
  if (!ok) return base::unexpected(CodecError::encode_failed(ImageFormat::Jpeg, err.message));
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
