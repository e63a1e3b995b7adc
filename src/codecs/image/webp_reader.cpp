// WebP reading. The container is parsed by libwebp's demuxer; pixels come from its still decoder; an
// animation's first frame is decoded alone and placed on the canvas.
#include "codecs/image/webp_reader.hpp"

#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>
#include <string>

#include "base/numeric.hpp"

namespace qv::codecs {

namespace {
// Decodes a WebP file in memory to 8-bit RGB or RGBA pixels and collects its colour profile, EXIF
// and XMP. The demuxer supplies the flags, canvas size, first frame and metadata chunks, and
// WebPGetFeatures the size and alpha of the image data. The size is checked against the limits
// before the canvas is allocated; a still is then decoded straight into it, an animation's first
// frame through a buffer of its own. The demuxer refers to the caller's bytes without copying
// them, so `data` must stay valid throughout.
constexpr ImageFormat kFmt = ImageFormat::WebP;

std::string status_text(VP8StatusCode s) {
  switch (s) {
    case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
    case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "bitstream error";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported feature";
    case VP8_STATUS_SUSPENDED: return "decoding suspended";
    case VP8_STATUS_USER_ABORT: return "decoding aborted";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "not enough data";
    default: return "decoding failed";
  }
}

struct DemuxDeleter {
  void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};
}  // namespace

CodecResult<DecodedImage> decode_webp(std::span<const uint8_t> data, const DecodeLimits& limits) {
  WebPData wd{data.data(), data.size()};
  std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemux(&wd));
  if (!demux) return base::unexpected(malformed_error(kFmt, "invalid WebP container"));
  WebPBitstreamFeatures features{};
  if (VP8StatusCode s = WebPGetFeatures(data.data(), data.size(), &features); s != VP8_STATUS_OK)
    return base::unexpected(malformed_error(kFmt, status_text(s)));

  const uint32_t flags = WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS);
  const uint32_t frames = WebPDemuxGetI(demux.get(), WEBP_FF_FRAME_COUNT);
  const bool animated = (flags & ANIMATION_FLAG) != 0;
  // An animation frame may be smaller than the canvas, so an animation takes the canvas size; a
  // still takes the size its decoder will write.
  const uint32_t w = animated ? WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH) : static_cast<uint32_t>(features.width);
  const uint32_t h = animated ? WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT) : static_cast<uint32_t>(features.height);
  // Either source is enough to choose four channels. If a still's data then has no alpha, the RGBA
  // decoder fills in 255.
  const bool alpha = features.has_alpha != 0 || (flags & ALPHA_FLAG) != 0;
  const uint32_t ch = alpha ? 4 : 3;
  if (auto ok = check_decode_limits(limits, w, h, ch); !ok) return base::unexpected(ok.error());
  const auto bytes = base::checked_product(w, h, ch);
  // The SIZE_MAX test matters where size_t is narrower than the product. A 1000x500 canvas with
  // alpha needs 2,000,000 bytes.
  if (!bytes || *bytes > SIZE_MAX) return base::unexpected(malformed_error(kFmt, "image too large"));
  // Zero-filled, so whatever the first animation frame does not cover stays transparent black, or
  // plain black without alpha.
  std::vector<uint8_t> px(*bytes);

  if (animated) {
    // The first frame is composed here on the one canvas we return: it is a key frame, so it lands
    // unblended on a transparent black canvas. libwebp's animation decoder would hold two canvases
    // of its own besides ours.
    WebPIterator it;
    // Frames are numbered from 1; 0 would mean the last one.
    if (!WebPDemuxGetFrame(demux.get(), 1, &it))
      return base::unexpected(malformed_error(kFmt, "cannot decode the first animation frame"));
    const uint32_t fx = uint32_t(it.x_offset), fy = uint32_t(it.y_offset);
    const uint32_t fw = uint32_t(it.width), fh = uint32_t(it.height);
    // The fragment points into `data` and not into the iterator, so it outlives the release below,
    // and the error returns after that need no clean-up.
    const WebPData fragment = it.fragment;
    WebPDemuxReleaseIterator(&it);
    // Written with subtractions so that no sum can wrap; fx > w is tested before w - fx is formed.
    // On a canvas 100 wide, a frame 20 wide at 90 is refused because 20 > 10.
    if (fw == 0 || fh == 0 || fx > w || fw > w - fx || fy > h || fh > h - fy)
      return base::unexpected(malformed_error(kFmt, "cannot decode the first animation frame"));
    // The frame is decoded with four channels even when the canvas has three.
    std::vector<uint8_t> frame(size_t{fw} * fh * 4);
    if (!WebPDecodeRGBAInto(fragment.bytes, fragment.size, frame.data(), frame.size(), int(fw * 4)))
      return base::unexpected(malformed_error(kFmt, "cannot decode the first animation frame"));
    for (uint32_t y = 0; y < fh; ++y) {
      const uint8_t* in = frame.data() + size_t{y} * fw * 4;
      // The frame's row y goes to canvas row fy + y, starting at column fx. With w 100, fx 10, fy
      // 5 and four channels, row 0 starts at byte (500 + 10) * 4 = 2040.
      uint8_t* out = px.data() + (size_t{fy + y} * w + fx) * ch;
      if (alpha) {
        std::memcpy(out, in, size_t{fw} * 4);
      } else {
        // The canvas has no alpha here, so the fourth byte of each pixel is dropped.
        for (uint32_t x = 0; x < fw; ++x) std::memcpy(out + size_t{x} * 3, in + size_t{x} * 4, 3);
      }
    }
  } else {
    const int stride = static_cast<int>(w * ch);
    const uint8_t* r = alpha ? WebPDecodeRGBAInto(data.data(), data.size(), px.data(), px.size(), stride)
                             : WebPDecodeRGBInto(data.data(), data.size(), px.data(), px.size(), stride);
    if (r == nullptr) return base::unexpected(malformed_error(kFmt, "cannot decode the image data"));
  }

  auto img = new_decoded_image(w, h, alpha ? ImageColorType::Rgba : ImageColorType::Rgb, ImageSampleType::U8,
                               std::move(px));
  if (!img) return img;
  // Copies the first chunk of the given name, so the result does not depend on `data`. A chunk
  // above max_alloc is left out like a missing one and the decode goes on.
  auto chunk = [&](const char* fourcc) -> std::optional<std::vector<uint8_t>> {
    WebPChunkIterator it;
    if (!WebPDemuxGetChunk(demux.get(), fourcc, 1, &it)) return std::nullopt;
    std::optional<std::vector<uint8_t>> out;
    if (it.chunk.size <= limits.max_alloc) out = std::vector<uint8_t>(it.chunk.bytes, it.chunk.bytes + it.chunk.size);
    WebPDemuxReleaseChunkIterator(&it);
    return out;
  };
  img->icc_profile = chunk("ICCP");
  img->metadata.exif = chunk("EXIF");
  // Chunk names have four characters, so the space in "XMP " is part of the name.
  if (auto xmp = chunk("XMP ")) img->metadata.xmp = std::string(xmp->begin(), xmp->end());
  // An animation of a single frame loses nothing, so it gets no note.
  if (animated && frames >= 2) img->notes.push_back(ImportNote::first_frame_only(frames));
  return img;
}

}  // namespace qv::codecs
