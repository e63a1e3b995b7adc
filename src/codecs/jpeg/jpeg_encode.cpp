// JPEG writing on libjpeg: baseline, JFIF 1.02, quality and chroma subsampling from the options,
// then the EXIF, XMP and ICC segments in that order.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/numeric.hpp"
#include "codecs/image/convert.hpp"
#include "codecs/image/orientation.hpp"
#include "codecs/jpeg/jpeg.hpp"
#include "codecs/jpeg/jpeg_lib_p.hpp"

namespace qv::codecs {

namespace {
constexpr ImageFormat kFmt = ImageFormat::Jpeg;
constexpr size_t kMaxSegmentData = 65533;

struct Segment {
  int marker;
  const uint8_t* data;
  unsigned len;
};

// Everything libjpeg needs, prepared before the setjmp frame.
struct Job {
  uint32_t width, height;
  int components;
  J_COLOR_SPACE space;
  int quality;
  bool subsample_420;
  bool density;
  uint16_t xdpi, ydpi;
  const Segment* segments;
  size_t segment_count;
  const uint8_t* icc;
  unsigned icc_len;
  const uint8_t* pixels;
};

bool compress(const Job& job, jpeg_compress_struct& cinfo, jpeg_detail::ErrorMgr& err) {
  if (setjmp(err.jump)) return false;
  cinfo.image_width = job.width;
  cinfo.image_height = job.height;
  cinfo.input_components = job.components;
  cinfo.in_color_space = job.space;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, job.quality, TRUE);
  // Defaults give 2x2 luma sampling for colour; 4:4:4 everywhere else.
  cinfo.comp_info[0].h_samp_factor = job.subsample_420 ? 2 : 1;
  cinfo.comp_info[0].v_samp_factor = job.subsample_420 ? 2 : 1;
  cinfo.write_JFIF_header = TRUE;  // also for CMYK, followed by the APP14 segment libjpeg adds
  cinfo.JFIF_major_version = 1;
  cinfo.JFIF_minor_version = 2;
  cinfo.density_unit = job.density ? 1 : 0;
  cinfo.X_density = job.density ? job.xdpi : 1;
  cinfo.Y_density = job.density ? job.ydpi : 1;
  jpeg_start_compress(&cinfo, TRUE);
  for (size_t i = 0; i < job.segment_count; ++i)
    jpeg_write_marker(&cinfo, job.segments[i].marker, job.segments[i].data, job.segments[i].len);
  if (job.icc != nullptr) jpeg_write_icc_profile(&cinfo, job.icc, job.icc_len);
  const size_t row = size_t{job.width} * job.components;
  JSAMPROW rows[16];
  while (cinfo.next_scanline < cinfo.image_height) {
    const uint32_t y = cinfo.next_scanline;
    const uint32_t k = std::min<uint32_t>(16, job.height - y);
    for (uint32_t i = 0; i < k; ++i) rows[i] = const_cast<JSAMPROW>(job.pixels + size_t{y + i} * row);
    jpeg_write_scanlines(&cinfo, rows, k);
  }
  jpeg_finish_compress(&cinfo);
  return true;
}

CodecError app_too_long(size_t len) {
  return CodecError::encode_failed(
      kFmt, "App segment exceeds maximum allowed data length of 65533: " + std::to_string(len));
}
}  // namespace

CodecResult<std::vector<uint8_t>> encode_jpeg(const DecodedImage& image, ImageSampleType ts,
                                              ImageColorType tc, const EncodeOptions& options) {
  DecodedImage converted;
  const DecodedImage& img = in_layout(image, tc, ts, converted);

  if (img.width > 65535 || img.height > 65535)
    return base::unexpected(CodecError::encode_failed(kFmt, "JPEG dimensions are limited to 65535"));
  J_COLOR_SPACE space;
  switch (tc) {
    case ImageColorType::Gray:
      space = JCS_GRAYSCALE;
      break;
    case ImageColorType::Rgb:
      space = JCS_RGB;
      break;
    case ImageColorType::Cmyk:
      space = JCS_CMYK;
      break;
    default:
      return base::unexpected(
          CodecError::encode_failed(kFmt, "unsupported layout " + std::string(color_type_name(tc))));
  }
  if (ts != ImageSampleType::U8)
    return base::unexpected(
        CodecError::encode_failed(kFmt, "unsupported sample " + std::string(sample_type_name(ts))));

  Job job{};
  job.width = img.width;
  job.height = img.height;
  job.components = static_cast<int>(channel_count(tc));
  job.space = space;
  job.quality = options.quality == 0 ? 1 : std::min<int>(options.quality, 100);
  job.subsample_420 = options.chroma_subsampling && tc == ImageColorType::Rgb;

  std::vector<uint8_t> exif_seg, xmp_seg;
  std::vector<Segment> segments;
  if (options.keep_metadata) {
    const ImageMetadata& m = img.metadata;
    if (m.resolution && m.resolution->first >= 1.0f && m.resolution->second >= 1.0f) {
      auto dpi = [](float v) { return base::saturate_cast<uint16_t>(std::round(v)); };
      job.density = true;
      job.xdpi = dpi(m.resolution->first);
      job.ydpi = dpi(m.resolution->second);
    }
    if (m.exif) {
      exif_seg = {'E', 'x', 'i', 'f', 0, 0};
      const auto reset = reset_exif_orientation(*m.exif);
      exif_seg.insert(exif_seg.end(), reset.begin(), reset.end());
      if (exif_seg.size() > kMaxSegmentData) return base::unexpected(app_too_long(exif_seg.size()));
      segments.push_back({JPEG_APP0 + 1, exif_seg.data(), static_cast<unsigned>(exif_seg.size())});
    }
    if (m.xmp) {
      xmp_seg.assign(kXmpSignature.begin(), kXmpSignature.end());
      const std::string reset = reset_xmp_orientation(*m.xmp);
      xmp_seg.insert(xmp_seg.end(), reset.begin(), reset.end());
      if (xmp_seg.size() > kMaxSegmentData) return base::unexpected(app_too_long(xmp_seg.size()));
      segments.push_back({JPEG_APP0 + 1, xmp_seg.data(), static_cast<unsigned>(xmp_seg.size())});
    }
  }
  job.segments = segments.data();
  job.segment_count = segments.size();
  if (options.embed_icc && img.icc_profile && !img.icc_profile->empty()) {
    if (img.icc_profile->size() > jpeg_detail::kMaxIccProfile)
      return base::unexpected(jpeg_detail::icc_too_long(img.icc_profile->size()));
    job.icc = img.icc_profile->data();
    job.icc_len = static_cast<unsigned>(img.icc_profile->size());
  }

  // Ink amounts are written inverted, the convention the APP14 segment announces and our reader
  // expects, so a CMYK file reads back as it was written.
  std::vector<uint8_t> inverted;
  job.pixels = img.pixels.data();
  if (tc == ImageColorType::Cmyk) {
    inverted.resize(img.pixels.size());
    for (size_t i = 0; i < inverted.size(); ++i) inverted[i] = static_cast<uint8_t>(255 - img.pixels[i]);
    job.pixels = inverted.data();
  }

  jpeg_compress_struct cinfo{};
  jpeg_detail::ErrorMgr err{};
  cinfo.err = jpeg_detail::install(err);
  jpeg_create_compress(&cinfo);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buf, &size);
  const bool ok = compress(job, cinfo, err);
  jpeg_destroy_compress(&cinfo);
  if (!ok) {
    std::free(buf);
    return base::unexpected(CodecError::encode_failed(kFmt, err.message));
  }
  std::vector<uint8_t> out(buf, buf + size);
  std::free(buf);
  return out;
}

}  // namespace qv::codecs
