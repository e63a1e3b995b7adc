// JPEG writing on libjpeg: baseline, JFIF 1.02, quality and chroma subsampling from the options,
// then the EXIF, XMP and ICC segments in that order.
#include <algorithm>
#include <cmath>
#include <string>

#include "base/numeric.hpp"
#include "codecs/format/catalogue.hpp"
#include "codecs/image/convert.hpp"
#include "codecs/image/orientation.hpp"
#include "codecs/jpeg/jpeg.hpp"
#include "codecs/jpeg/jpeg_compress_p.hpp"

namespace qv::codecs {

namespace {
constexpr ImageFormat kFmt = ImageFormat::Jpeg;
}  // namespace

namespace {

// Everything but the pixels: the checks, the colour space, the sampling and the segments (kept in
// `segments`, which the job points at).
CodecResult<jpeg_detail::CompressJob> compress_job(const DecodedImage& img, ImageSampleType ts,
                                                   ImageColorType tc, const EncodeOptions& options,
                                                   std::vector<jpeg_detail::Segment>& segments) {
  // Only the upper limit is tested here. A side of zero passes, so encode_jpeg_rows refuses that
  // itself before it calls.
  if (img.width > 65535 || img.height > 65535)
    return base::unexpected(CodecError::encode_failed(kFmt, "JPEG dimensions are limited to 65535"));
  J_COLOR_SPACE space;
  // Every case that goes on sets `space`, and channel_count(tc) must agree with it: 1 for grey, 3
  // for RGB, 4 for CMYK.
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

  jpeg_detail::CompressJob job;
  job.width = img.width;
  job.height = img.height;
  job.components = static_cast<int>(channel_count(tc));
  job.space = space;
  // Quality is brought into 1 to 100: 0 becomes 1 and 120 becomes 100.
  job.quality = options.quality == 0 ? 1 : std::min<int>(options.quality, 100);
  // Halving the chroma is offered for RGB only; grey and CMYK keep full sampling whatever the
  // option says.
  job.subsample_420 = options.chroma_subsampling && tc == ImageColorType::Rgb;

  if (options.keep_metadata) {
    const ImageMetadata& m = img.metadata;
    // Both axes must reach 1, since a value such as 0.4 would round to a density of 0. A NaN fails
    // the comparison too, and the job then keeps its default density.
    if (m.resolution && m.resolution->first >= 1.0f && m.resolution->second >= 1.0f) {
      auto dpi = [](float v) { return base::saturate_cast<uint16_t>(std::round(v)); };
      job.density = {dpi(m.resolution->first), dpi(m.resolution->second)};
    }
    if (m.exif) {
      // The six bytes "Exif", 0, 0 open the payload and tell readers what the APP1 segment holds.
      // They count towards the segment limit, so the size is tested after the data has been
      // appended.
      jpeg_detail::Segment exif{JPEG_APP0 + 1, {'E', 'x', 'i', 'f', 0, 0}};
      const auto reset = reset_exif_orientation(*m.exif);
      exif.data.insert(exif.data.end(), reset.begin(), reset.end());
      if (exif.data.size() > jpeg_detail::kMaxSegmentData)
        return base::unexpected(jpeg_detail::app_segment_too_long(exif.data.size()));
      segments.push_back(std::move(exif));
    }
    if (m.xmp) {
      // The reset text needs a name of its own: the span passed to xmp_segment views its buffer,
      // which has to outlive the call.
      const std::string reset = reset_xmp_orientation(*m.xmp);
      auto xmp = jpeg_detail::xmp_segment({reinterpret_cast<const uint8_t*>(reset.data()), reset.size()});
      if (!xmp) return base::unexpected(std::move(xmp.error()));
      segments.push_back(std::move(*xmp));
    }
  }
  // Assigned after the last push_back, because the job refers to the vector's elements and a later
  // insertion could move them.
  job.segments = segments;
  // The profile depends on embed_icc alone, so it is still written when keep_metadata is off.
  if (options.embed_icc && img.icc_profile) job.icc = *img.icc_profile;
  return job;
}

}  // namespace

CodecResult<std::vector<uint8_t>> encode_jpeg(const DecodedImage& image, ImageSampleType ts,
                                              ImageColorType tc, const EncodeOptions& options) {
  // Declared at function scope because `img` may refer to it, and the pixels are read up to the
  // final compress call.
  DecodedImage converted;
  const DecodedImage& img = in_layout(image, tc, ts, converted);
  std::vector<jpeg_detail::Segment> segments;
  auto job = compress_job(img, ts, tc, options, segments);
  if (!job) return base::unexpected(std::move(job.error()));

  // Ink amounts are written inverted, the convention the APP14 segment announces and our reader
  // expects, so a CMYK file reads back as it was written.
  std::vector<uint8_t> inverted;
  job->pixels = img.pixels.data();
  // Only the job's pixel pointer changes; the caller's image stays as it was. An ink value of 200
  // is written as 55, and `inverted` lives outside this block so that compress can still read it.
  if (tc == ImageColorType::Cmyk) {
    inverted.resize(img.pixels.size());
    for (size_t i = 0; i < inverted.size(); ++i) inverted[i] = static_cast<uint8_t>(255 - img.pixels[i]);
    job->pixels = inverted.data();
  }
  return jpeg_detail::compress(*job);
}

// Takes size, layout, metadata and profile from `shell` and the pixels from `fill`, so no layout
// conversion takes place. CMYK is refused because the inversion done in encode_jpeg has no
// counterpart here.
CodecResult<std::vector<uint8_t>> encode_jpeg_rows(const DecodedImage& shell, const EncodeOptions& options,
                                                   const RowFill& fill, RgbRows rgb) {
  if (shell.sample_type != ImageSampleType::U8 ||
      (shell.color_type != ImageColorType::Gray && shell.color_type != ImageColorType::Rgb))
    return base::unexpected(
        CodecError::encode_failed(kFmt, "rows supplied by the caller must be 8-bit grey or RGB, not " +
                                            std::string(color_type_name(shell.color_type)) + " " +
                                            std::string(sample_type_name(shell.sample_type))));
  if (shell.width == 0 || shell.height == 0)
    return base::unexpected(CodecError::invalid_image("cannot encode an empty image"));
  // The same refusal as encode_image's for sides libjpeg does not write.
  if (const auto max = format_size_maximum(kFmt); max && (shell.width > *max || shell.height > *max)) {
    const std::string m = std::to_string(*max);
    return base::unexpected(CodecError::encode_failed(kFmt, "dimensions exceed " + m + "x" + m));
  }
  std::vector<jpeg_detail::Segment> segments;
  auto job = compress_job(shell, shell.sample_type, shell.color_type, options, segments);
  if (!job) return base::unexpected(std::move(job.error()));
  job->fill_rows = fill;
  // Grey rows ignore the flag. The override follows compress_job, whose subsampling choice was
  // made for plain RGB and still holds.
  if (rgb == RgbRows::WithAlpha && shell.color_type == ImageColorType::Rgb) {
    // The library's RGB conversion reading every fourth byte past: the same samples, the same file.
    job->components = 4;
    job->space = JCS_EXT_RGBX;
  }
  return jpeg_detail::compress(*job);
}

// Wraps the IPTC data in a Photoshop resource, puts that into one APP13 segment and inserts it
// behind the leading application segments. The other bytes of the JPEG are copied unchanged.
CodecResult<std::vector<uint8_t>> jpeg_with_iptc(std::span<const uint8_t> jpeg,
                                                 std::span<const uint8_t> iptc) {
  std::vector<uint8_t> payload(kPhotoshopSignature.begin(), kPhotoshopSignature.end());
  const uint8_t head[] = {'8', 'B', 'I', 'M', 0x04, 0x04, 0, 0};  // resource 0x0404, empty name padded
  payload.insert(payload.end(), std::begin(head), std::end(head));
  const uint64_t n = iptc.size();
  // Tested before the data is copied; the payload is measured again below, once the signature,
  // resource header and padding have been added.
  if (n > jpeg_detail::kMaxSegmentData) return base::unexpected(jpeg_detail::app_segment_too_long(n));
  // The resource length is four bytes, high byte first: 300 gives 00 00 01 2C. It states the
  // unpadded size, though odd data is followed by one zero byte.
  for (const int shift : {24, 16, 8, 0}) payload.push_back(static_cast<uint8_t>(n >> shift));
  payload.insert(payload.end(), iptc.begin(), iptc.end());
  if (n & 1) payload.push_back(0);
  if (payload.size() > jpeg_detail::kMaxSegmentData)
    return base::unexpected(jpeg_detail::app_segment_too_long(payload.size()));
  if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8)
    return base::unexpected(CodecError::encode_failed(kFmt, "not a JPEG file"));
  // After SOI and the application segments that follow it (JFIF, EXIF, XMP, ICC).
  size_t at = 2;
  // Four readable bytes are required for each step, two for the marker and two for the length. The
  // walk ends at the first marker outside APP0 to APP15.
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] >= 0xE0 && jpeg[at + 1] <= 0xEF) {
    // The length counts its own two bytes but not the marker, hence the step of 2 + len: a JFIF
    // segment of length 16 moves `at` from 2 to 20.
    const size_t len = (size_t{jpeg[at + 2]} << 8) | jpeg[at + 3];
    // A length below 2 or one running past the end stops the walk, and the new segment goes in
    // after the last complete one.
    if (len < 2 || !base::range_within(at + 2, len, jpeg.size())) break;
    at += 2 + len;
  }
  // The two length bytes count themselves: a payload of 300 bytes is stored as 302, or 01 2E.
  const size_t segment = payload.size() + 2;
  std::vector<uint8_t> out;
  out.reserve(jpeg.size() + segment + 2);
  out.insert(out.end(), jpeg.begin(), jpeg.begin() + ptrdiff_t(at));
  out.insert(out.end(), {0xFF, 0xED, static_cast<uint8_t>(segment >> 8), static_cast<uint8_t>(segment)});
  out.insert(out.end(), payload.begin(), payload.end());
  out.insert(out.end(), jpeg.begin() + ptrdiff_t(at), jpeg.end());
  return out;
}

}  // namespace qv::codecs
