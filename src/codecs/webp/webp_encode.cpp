// Lossless WebP writing. Pixels are widened to RGBA and encoded with every colour kept exactly (also
// under zero alpha); the container is written here so the chunks are exactly those asked for.
#include "codecs/webp/webp_encode.hpp"

#include <webp/encode.h>

#include <cstring>
#include <string>

#include "codecs/image/convert.hpp"
#include "codecs/image/orientation.hpp"

namespace qv::codecs {

namespace {
constexpr ImageFormat kFmt = ImageFormat::WebP;
constexpr uint32_t kMaxSide = 16383;  // libwebp refuses 16384

// Writes v low byte first whatever the host's byte order, as RIFF needs: 0x01020304 goes out as 04
// 03 02 01.
void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
// fourcc must point to at least four characters. The size field holds the unpadded length; the
// zero byte added after an odd payload keeps the next chunk at an even offset. A 5-byte payload
// takes 4 + 4 + 5 + 1 = 14 bytes.
void put_chunk(std::vector<uint8_t>& out, const char* fourcc, std::span<const uint8_t> payload) {
  out.insert(out.end(), fourcc, fourcc + 4);
  put32(out, uint32_t(payload.size()));
  out.insert(out.end(), payload.begin(), payload.end());
  if (payload.size() & 1) out.push_back(0);
}

// The VP8L payload of the pixels widened to RGBA, or an empty vector when libwebp refuses.
std::vector<uint8_t> vp8l_payload(const DecodedImage& img) {
  const uint32_t n = img.channels();
  const size_t count = size_t{img.width} * img.height;
  std::vector<uint8_t> rgba(count * 4);
  for (size_t p = 0; p < count; ++p) {
    const uint8_t* s = img.pixels.data() + p * n;
    uint8_t* d = rgba.data() + p * 4;
    // With one or two channels the first is grey, so it is copied into red, green and blue.
    if (n <= 2) d[0] = d[1] = d[2] = s[0];
    else std::memcpy(d, s, 3);
    // Alpha is the second channel of two or the fourth of four; other layouts become opaque.
    d[3] = n == 2 ? s[1] : n == 4 ? s[3] : 255;
  }
  WebPConfig config;
  WebPPicture pic;
  if (!WebPConfigInit(&config) || !WebPPictureInit(&pic)) return {};
  config.lossless = 1;
  config.exact = 1;
  // Makes the import below keep ARGB pixels; otherwise it would convert them to subsampled YUV and
  // lose colour before the lossless encoder ran.
  pic.use_argb = 1;
  pic.width = int(img.width);
  pic.height = int(img.height);
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  pic.writer = WebPMemoryWrite;
  pic.custom_ptr = &writer;
  std::vector<uint8_t> payload;
  // libwebp writes a whole file: 12 bytes of RIFF header, then 8 of chunk header, so the bitstream
  // starts at byte 20. The size test comes before the reads at 12 and 16, and a file that does not
  // begin with a VP8L chunk leaves the payload empty.
  if (WebPPictureImportRGBA(&pic, rgba.data(), int(img.width * 4)) && WebPEncode(&config, &pic) && writer.size >= 20 &&
      std::memcmp(writer.mem + 12, "VP8L", 4) == 0) {
    uint32_t len;
    std::memcpy(&len, writer.mem + 16, 4);
    if (len <= writer.size - 20) {
      payload.assign(writer.mem + 20, writer.mem + 20 + len);
      // The header's alpha-is-used bit (bit 28 after the signature byte) says what the layout says.
      uint32_t header;
      // Width - 1 and height - 1 take 14 bits each, which puts the alpha bit at 28. The copy
      // avoids an unaligned read.
      std::memcpy(&header, payload.data() + 1, 4);
      header = has_alpha(img.color_type) ? header | (1u << 28) : header & ~(1u << 28);
      std::memcpy(payload.data() + 1, &header, 4);
    }
  }
  // Reached on success and failure alike; payload is a copy, so it outlives the writer's buffer.
  WebPPictureFree(&pic);
  WebPMemoryWriterClear(&writer);
  return payload;
}
}  // namespace

CodecResult<std::vector<uint8_t>> encode_webp(const DecodedImage& image, ImageColorType target_color,
                                              ImageSampleType target_sample, const EncodeOptions& options) {
  if (!options.webp_lossless)
    return base::unexpected(
        CodecError::unsupported(kFmt, "lossy WebP encoding needs libwebp (C); only lossless is available"));
  // storage is declared out here because img is a reference that may lead to it, so it must live
  // as long as img is used.
  DecodedImage storage;
  const DecodedImage& img = in_layout(image, target_color, target_sample, storage);
  // vp8l_payload would take four CMYK channels for RGBA, and it reads one byte per channel, so
  // both layout checks must precede it.
  if (img.color_type == ImageColorType::Cmyk || img.color_type == ImageColorType::CmykA)
    return base::unexpected(
        CodecError::encode_failed(kFmt, "unsupported layout " + std::string(color_type_name(img.color_type))));
  if (img.sample_type != ImageSampleType::U8)
    return base::unexpected(
        CodecError::encode_failed(kFmt, "unsupported sample " + std::string(sample_type_name(img.sample_type))));

  std::optional<std::vector<uint8_t>> icc, exif;
  std::optional<std::string> xmp;
  if (options.embed_icc && img.icc_profile && !img.icc_profile->empty()) icc = *img.icc_profile;
  if (options.keep_metadata) {
    // A reset that returns nothing leaves the optional unset, so neither the chunk nor its VP8X
    // flag is written.
    if (img.metadata.exif)
      if (auto e = reset_exif_orientation(*img.metadata.exif); !e.empty()) exif = std::move(e);
    if (img.metadata.xmp)
      if (auto x = reset_xmp_orientation(*img.metadata.xmp); !x.empty()) xmp = std::move(x);
  }
  // Must run before the encoding and the VP8X header: a zero side would wrap in width - 1.
  if (img.width < 1 || img.height < 1 || img.width > kMaxSide || img.height > kMaxSide)
    return base::unexpected(CodecError::encode_failed(kFmt, "Invalid dimensions"));

  const auto vp8l = vp8l_payload(img);
  if (vp8l.empty()) return base::unexpected(CodecError::encode_failed(kFmt, "lossless encoder failed"));

  std::vector<uint8_t> body = {'W', 'E', 'B', 'P'};
  // Alpha alone does not call for the extended header, since VP8L carries its own alpha bit.
  if (icc || exif || xmp) {
    uint8_t vp8x[10] = {};
    // An ICC profile with an alpha layout gives 0x20 | 0x10 = 0x30.
    vp8x[0] = uint8_t((icc ? 0x20 : 0) | (has_alpha(img.color_type) ? 0x10 : 0) | (exif ? 0x08 : 0) | (xmp ? 0x04 : 0));
    const uint32_t w = img.width - 1, h = img.height - 1;
    // Each side is stored less one in 24 bits, low byte first: width 800 becomes 799 = 0x31F,
    // written 1F 03 00.
    for (int i = 0; i < 3; ++i) vp8x[4 + i] = uint8_t(w >> (8 * i)), vp8x[7 + i] = uint8_t(h >> (8 * i));
    put_chunk(body, "VP8X", vp8x);
    // The container fixes this order: the profile before the image data, EXIF and XMP after it.
    if (icc) put_chunk(body, "ICCP", *icc);
    put_chunk(body, "VP8L", vp8l);
    if (exif) put_chunk(body, "EXIF", *exif);
    if (xmp) put_chunk(body, "XMP ", std::span(reinterpret_cast<const uint8_t*>(xmp->data()), xmp->size()));
  } else {
    put_chunk(body, "VP8L", vp8l);
  }
  std::vector<uint8_t> out = {'R', 'I', 'F', 'F'};
  out.reserve(body.size() + 8);
  // The RIFF size counts from "WEBP" on, without the eight bytes of tag and size themselves.
  put32(out, uint32_t(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

}  // namespace qv::codecs
