// Merged image to RGBA: one decode, one conversion per plane, one pass that interleaves.
#include "psd/pixels.hpp"

#include <fmt/format.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <bit>
#include <cmath>

namespace qv::psd {

// Turns the merged image into interleaved RGBA. merged_to_rgba8 decodes all channels at once, has
// merged_alpha_plane cut out and narrow each needed plane through plane_to_u8, then runs
// planes_to_rgba8 over row ranges in parallel. The count returned here steers that path: 0 refuses
// the mode, the planes below it are colour, and the plane at that index is the alpha candidate.
uint32_t merged_colour_planes(PsdColorModeKind kind) {
  switch (kind) {
    case PsdColorModeKind::Rgb:
      return 3;
    case PsdColorModeKind::Cmyk:
      return 4;
    case PsdColorModeKind::Bitmap:
    case PsdColorModeKind::Grayscale:
    case PsdColorModeKind::Indexed:
    case PsdColorModeKind::Duotone:
      return 1;
    default:
      return 0;
  }
}

namespace {

// NaN is caught first because clamp would let it through and converting it to an integer is
// undefined. Infinities clamp to 0 or 255, and 0.5 gives 127.5, which rounds to 128.
uint8_t float_to_u8(float f) {
  if (std::isnan(f)) return 0;
  const float v = std::round(std::clamp(f, 0.0f, 1.0f) * 255.0f);
  return uint8_t(std::clamp(v, 0.0f, 255.0f));
}

}  // namespace

// The pixel count comes from out alone and plane access is not bounds-checked, so colour must hold
// the planes that merged_colour_planes gives for the mode.
void planes_to_rgba8(PsdColorModeKind kind, std::span<const uint8_t> palette,
                     std::span<const std::span<const uint8_t>> colour, std::span<const uint8_t> alpha,
                     std::span<uint8_t> out) {
  // The palette is planar, 256 reds, then 256 greens, then 256 blues: index 3 reads bytes 3, 259
  // and 515. Entries beyond a short palette read as 0.
  auto entry = [&](uint64_t at) -> uint8_t { return at < palette.size() ? palette[at] : 0; };
  const uint64_t count = out.size() / 4;
  for (uint64_t i = 0; i < count; ++i) {
    uint8_t* px = out.data() + 4 * i;
    switch (kind) {
      case PsdColorModeKind::Indexed: {
        const uint64_t index = colour[0][i];
        px[0] = entry(index);
        px[1] = entry(256 + index);
        px[2] = entry(512 + index);
        break;
      }
      case PsdColorModeKind::Rgb:
        px[0] = colour[0][i];
        px[1] = colour[1][i];
        px[2] = colour[2][i];
        break;
      case PsdColorModeKind::Cmyk: {
        const uint32_t k = colour[3][i];
        // Samples count as light rather than ink, so 255 in both colour and black gives 255.
        // Adding 127 rounds the division: 200 with black 128 is 25727 / 255 = 100.
        for (int c = 0; c < 3; ++c) px[c] = uint8_t((colour[c][i] * k + 127) / 255);
        break;
      }
      default:
        px[0] = px[1] = px[2] = colour[0][i];
        break;
    }
    px[3] = alpha.empty() ? 255 : alpha[i];
  }
}

std::vector<uint8_t> unpack_bits(std::span<const uint8_t> bytes, uint32_t width, uint32_t height) {
  std::vector<uint8_t> out(uint64_t(width) * height);
  // Rows round up to whole bytes: width 10 takes 2 bytes, and pixel 9 is bit 6 of the second. Bits
  // past the end of the input read as 0.
  const uint64_t row = uint64_t(width) / 8 + (width % 8 != 0);
  for (uint64_t j = 0; j < height; ++j)
    for (uint64_t k = 0; k < width; ++k) {
      const uint64_t at = row * j + k / 8;
      out[j * width + k] = at < bytes.size() ? (bytes[at] >> (7 - k % 8)) & 1 : 0;
    }
  return out;
}

PsdResult<std::vector<uint8_t>> plane_to_u8(std::span<const uint8_t> plane, uint16_t depth, uint32_t width,
                                            uint32_t height) {
  switch (depth) {
    case 1: {
      auto bits = unpack_bits(plane, width, height);
      // A set bit is black, so the values are inverted; bits missing from the input come out
      // white.
      for (auto& b : bits) b = b ? 0 : 255;
      return bits;
    }
    case 8:
      return std::vector<uint8_t>(plane.begin(), plane.end());
    case 16: {
      // The output length follows the plane, not width and height; a trailing odd byte is ignored.
      std::vector<uint8_t> out(plane.size() / 2);
      for (size_t i = 0; i < out.size(); ++i) {
        const uint32_t v = uint32_t(plane[2 * i]) << 8 | plane[2 * i + 1];
        // Big-endian samples are scaled with rounding, so 32768 becomes 128 and 65535 becomes 255.
        // The largest intermediate, 16744192, fits in 32 bits.
        out[i] = uint8_t((v * 255 + 32767) / 65535);
      }
      return out;
    }
    case 32: {
      std::vector<uint8_t> out(plane.size() / 4);
      for (size_t i = 0; i < out.size(); ++i) {
        // The bytes are assembled big-endian and reinterpreted as a float: 3F 80 00 00 is 1.0 and
        // becomes 255.
        const uint32_t bits = uint32_t(plane[4 * i]) << 24 | uint32_t(plane[4 * i + 1]) << 16 |
                              uint32_t(plane[4 * i + 2]) << 8 | plane[4 * i + 3];
        out[i] = float_to_u8(std::bit_cast<float>(bits));
      }
      return out;
    }
    default:
      return fail(PsdError::unsupported(fmt::format("depth {}", depth)));
  }
}

// Serves colour planes as well as alpha. Planes lie one after another, so plane index starts at
// index times the plane size; the check must precede subspan, whose behaviour is undefined out of
// range.
PsdResult<std::vector<uint8_t>> merged_alpha_plane(std::span<const uint8_t> decoded, uint64_t index,
                                                   const ChannelLayout& layout) {
  const uint64_t plane = row_bytes_of(layout) * layout.height;
  if (index >= layout.planes || decoded.size() < plane * (index + 1))
    return fail(PsdError::invalid("fewer channels than the color mode requires"));
  return plane_to_u8(decoded.subspan(plane * index, plane), layout.depth, uint32_t(layout.width),
                     uint32_t(layout.height));
}

PsdResult<Rgba8Image> merged_to_rgba8(const PsdFile& file) {
  const PsdHeader& h = file.header;
  const uint32_t planes = merged_colour_planes(h.color_mode.kind);
  if (planes == 0) return fail(PsdError::unsupported("rgba8 for color mode " + h.color_mode.debug_text()));
  if (h.channels < planes) return fail(PsdError::invalid("fewer channels than the color mode requires"));
  const uint64_t pixels = uint64_t(h.width) * h.height;
  // Tested before decoding, and it keeps the later pixels * 4 within 4 GiB.
  if (pixels > kMaxRgbaPixels) return fail(PsdError::limit("merged image exceeds 1073741824 pixels"));
  const ChannelLayout layout{h.channels, h.width, h.height, h.depth, h.is_psb};
  auto decoded = decode_channel_data(file.merged.compression, file.merged.data.span(), layout);
  if (!decoded) return fail(decoded.error());
  std::vector<std::vector<uint8_t>> colour(planes);
  for (uint32_t p = 0; p < planes; ++p) {
    auto plane = merged_alpha_plane(*decoded, p, layout);
    if (!plane) return fail(plane.error());
    colour[p] = std::move(*plane);
  }
  std::vector<uint8_t> alpha;
  // An extra channel counts as alpha when there is no layer info, or when the layer info says so
  // through its negative layer count. Otherwise it is ignored and the image is opaque.
  const bool layers_say_alpha = !file.layer_info || file.layer_info->merged_alpha;
  if (h.channels > planes && layers_say_alpha) {
    auto plane = merged_alpha_plane(*decoded, planes, layout);
    if (!plane) return fail(plane.error());
    alpha = std::move(*plane);
  }
  // The decoded planes are released before the RGBA buffer is allocated, to lower peak memory;
  // clear alone would keep the capacity.
  decoded->clear();
  decoded->shrink_to_fit();

  Rgba8Image out{std::vector<uint8_t>(pixels * 4), h.width, h.height};
  tbb::parallel_for(tbb::blocked_range<uint64_t>(0, h.height), [&](const tbb::blocked_range<uint64_t>& rows) {
    // Each task reads the shared planes and writes only its own rows. At width 100, rows 10 to 20
    // start at sample 1000, span 1000 samples and write from byte 4000.
    const uint64_t first = rows.begin() * h.width, count = (rows.end() - rows.begin()) * h.width;
    std::array<std::span<const uint8_t>, 4> views;
    for (uint32_t p = 0; p < planes; ++p)
      views[p] = std::span<const uint8_t>(colour[p]).subspan(first, count);
    const auto a =
        alpha.empty() ? std::span<const uint8_t>() : std::span<const uint8_t>(alpha).subspan(first, count);
    planes_to_rgba8(h.color_mode.kind, file.color_mode_data.span(), std::span(views).first(planes), a,
                    std::span<uint8_t>(out.pixels).subspan(4 * first, 4 * count));
  });
  return out;
}

}  // namespace qv::psd
