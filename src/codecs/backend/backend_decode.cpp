// The image-backend entry: routing to the six readers, the shared limit test and texts, building the
// decoded image, and the frame count of animated GIF files.
#include "codecs/backend/backend.hpp"

#include <string>

namespace qv::codecs {
namespace backend {

// The enum value is the index, so the table must keep the order in which Layout declares its
// values. A new layout needs an entry here and a case in image_layout.
uint32_t layout_bytes(Layout l) {
  static constexpr uint32_t kBytes[] = {1, 2, 3, 4, 2, 4, 6, 8, 12, 16};
  return kBytes[static_cast<int>(l)];
}

// Each side is tested on its own first, then check_decode_limits gets the bytes per pixel of the
// layout. Readers call this before they reserve pixels, so an oversized header costs no memory.
base::expected<void, CodecError> admit(const DecodeLimits& limits, uint32_t width, uint32_t height, Layout layout) {
  if (width > limits.max_width || height > limits.max_height)
    return base::unexpected(CodecError::limit_exceeded("Image size exceeds limit"));
  return check_decode_limits(limits, width, height, layout_bytes(layout));
}

CodecError format_error(ImageFormat f, std::string_view detail) {
  return CodecError::malformed(f, "Format error decoding " + std::string(short_name(f)) + ": " + std::string(detail));
}
CodecError unsupported_feature(ImageFormat f, std::string_view detail) {
  return CodecError::unsupported(f, "The decoder for " + std::string(short_name(f)) +
                                        " does not support the format features " + std::string(detail));
}
CodecError short_data(ImageFormat f) { return CodecError::malformed(f, "failed to fill whole buffer"); }

}  // namespace backend

namespace {
std::pair<ImageColorType, ImageSampleType> image_layout(backend::Layout l) {
  using L = backend::Layout;
  using C = ImageColorType;
  using S = ImageSampleType;
  switch (l) {
    case L::Gray8: return {C::Gray, S::U8};
    case L::GrayA8: return {C::GrayA, S::U8};
    case L::Rgb8: return {C::Rgb, S::U8};
    case L::Rgba8: return {C::Rgba, S::U8};
    case L::Gray16: return {C::Gray, S::U16};
    case L::GrayA16: return {C::GrayA, S::U16};
    case L::Rgb16: return {C::Rgb, S::U16};
    case L::Rgba16: return {C::Rgba, S::U16};
    case L::RgbF32: return {C::Rgb, S::F32};
    case L::RgbaF32: return {C::Rgba, S::F32};
  }
  // Reached only by a value outside the cases above. The switch has no default, so a compiler can
  // warn when a new layout lacks a case.
  return {C::Rgba, S::U8};
}
}  // namespace

CodecResult<DecodedImage> decode_with_image_backend(ImageFormat format, std::span<const uint8_t> data,
                                                    const DecodeLimits& limits) {
  // ICO leaves early because decode_ico already returns a finished DecodedImage rather than a
  // backend::Decoded.
  if (format == ImageFormat::Ico) return backend::decode_ico(data, limits);
  // Starts out as the error, so a format without a case below is reported as unsupported.
  CodecResult<backend::Decoded> d = base::unexpected(CodecError::unsupported(format, "not handled by image backend"));
  switch (format) {
    case ImageFormat::Gif: d = backend::decode_gif(data, limits); break;
    case ImageFormat::Bmp: d = backend::decode_bmp(data, limits); break;
    case ImageFormat::Tga: d = backend::decode_tga(data, limits); break;
    case ImageFormat::Qoi: d = backend::decode_qoi(data, limits); break;
    case ImageFormat::Hdr: d = backend::decode_hdr(data, limits); break;
    default: break;
  }
  if (!d) return base::unexpected(d.error());
  const auto [color, sample] = image_layout(d->layout);
  auto img = new_decoded_image(d->width, d->height, color, sample, std::move(d->pixels));
  if (!img) return img;
  img->icc_profile = std::move(d->icc_profile);
  // decode_gif stops after the first frame, so further frames are found by a separate walk over
  // the data.
  if (format == ImageFormat::Gif)
    if (auto note = gif_frame_note(data)) img->notes.push_back(*note);
  return img;
}

// Steps from block to block by their stored sizes without decompressing anything. Files with fewer
// than two frames get no note.
std::optional<ImportNote> gif_frame_note(std::span<const uint8_t> data) {
  const uint64_t len = data.size();
  if (len <= 10) return std::nullopt;
  uint64_t pos = 13;
  if (data[10] & 0x80) {
    // The low three bits n stand for 2^(n+1) entries of 3 bytes: n = 7 gives 3 << 8 = 768 bytes,
    // or 256 colours.
    pos += 3ull << ((data[10] & 7) + 1);
    if (pos >= len) return std::nullopt;
  } else if (len <= 13) {
    return std::nullopt;
  }
  // Sub-blocks up to and including the zero size byte; false when the data ends first.
  auto skip_blocks = [&](uint64_t& p) {
    while (p < len) {
      const uint8_t n = data[p];
      // The size byte counts too. p may land past the end, which the loop condition catches before
      // the next read.
      p += 1 + uint64_t{n};
      if (n == 0) return true;
    }
    return false;
  };
  uint32_t frames = 0;
  bool complete = false;
  while (pos < len) {
    const uint8_t b = data[pos];
    if (b == 0x21) {
      pos += 2;
      if (!skip_blocks(pos)) break;
    } else if (b == 0x2C) {
      // Counted before the rest of the descriptor is checked, so a frame cut short still counts.
      if (frames < UINT32_MAX) ++frames;
      if (pos + 9 >= len) break;
      const uint8_t flags = data[pos + 9];
      pos += 10;
      if (flags & 0x80) pos += 3ull << ((flags & 7) + 1);
      // Skips the LZW minimum code size byte that precedes the sub-blocks.
      pos += 1;
      if (!skip_blocks(pos)) break;
    } else {
      complete = b == 0x3B;
      break;
    }
  }
  if (frames < 2) return std::nullopt;
  // The number is given only when the walk reached the trailer byte 0x3B; otherwise more frames
  // might have followed.
  return ImportNote::first_frame_only(complete ? std::optional<uint32_t>(frames) : std::nullopt);
}

}  // namespace qv::codecs
