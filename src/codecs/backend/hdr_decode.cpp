// Radiance HDR reading: the "#?RADIANCE" signature, header lines up to the blank line, the standard
// "-Y height +X width" resolution, then flat or run-length encoded RGBE scanlines into float RGB.
// Every count and run is checked against the data and the row, so truncated or hostile files fail.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "codecs/backend/backend.hpp"
#include "codecs/image/utf8_p.hpp"

namespace qv::codecs::backend {

namespace {
constexpr ImageFormat kFmt = ImageFormat::Hdr;

// "-Y <h> +X <w>" with positive decimal numbers that fit 32 bits.
bool parse_resolution(std::string_view line, uint32_t& width, uint32_t& height) {
  auto number = [&](std::string_view& s, uint32_t& out) {
    size_t i = 0;
    uint64_t v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && v <= UINT32_MAX) v = v * 10 + uint64_t(s[i++] - '0');
    if (i == 0 || v > UINT32_MAX) return false;
    out = uint32_t(v);
    s.remove_prefix(i);
    return true;
  };
  if (line.substr(0, 3) != "-Y ") return false;
  line.remove_prefix(3);
  if (!number(line, height) || line.substr(0, 4) != " +X ") return false;
  line.remove_prefix(4);
  return number(line, width) && line.empty();
}

float channel(uint8_t v, int exponent) { return exponent == 0 ? 0.0f : std::ldexp(float(v), exponent - 136); }
}  // namespace

CodecResult<Decoded> decode_hdr(std::span<const uint8_t> data, const DecodeLimits& limits) {
  if (data.size() < 10) return base::unexpected(short_data(kFmt));
  if (std::memcmp(data.data(), "#?RADIANCE", 10) != 0)
    return base::unexpected(format_error(kFmt, "Radiance HDR signature not found"));
  size_t pos = 0;
  auto next_line = [&](std::string_view& line) {
    const auto* begin = data.data() + pos;
    const auto* nl = static_cast<const uint8_t*>(std::memchr(begin, '\n', data.size() - pos));
    if (!nl) return false;
    line = std::string_view(reinterpret_cast<const char*>(begin), size_t(nl - begin));
    pos = size_t(nl - data.data()) + 1;
    return true;
  };
  std::string_view line;
  if (!next_line(line)) return base::unexpected(short_data(kFmt));
  for (;;) {
    if (!next_line(line)) return base::unexpected(short_data(kFmt));
    if (line.empty()) break;
    if (line.substr(0, 7) == "FORMAT=" && line != "FORMAT=32-bit_rle_rgbe")
      return base::unexpected(unsupported_feature(kFmt, "pixel format " + detail::clip_for_message(line.substr(7))));
  }
  if (!next_line(line)) return base::unexpected(short_data(kFmt));
  uint32_t width = 0, height = 0;
  if (!parse_resolution(line, width, height))
    return base::unexpected(unsupported_feature(kFmt, "image orientation other than -Y +X"));
  if (width == 0 || height == 0) return base::unexpected(format_error(kFmt, "Invalid empty image"));
  if (auto ok = admit(limits, width, height, Layout::RgbF32); !ok) return base::unexpected(ok.error());
  // The least a row can take: flat RGBE, or for run-length rows the 4-byte row header and, per
  // channel, runs of at most 127. Data shorter than that for every row fails before pixels are
  // reserved.
  const uint64_t flat_row = uint64_t{width} * 4;
  const uint64_t rle_row = 4 + 4 * 2 * ((uint64_t{width} + 126) / 127);
  const uint64_t least_row = width >= 8 && width < 32768 ? std::min(flat_row, rle_row) : flat_row;
  if (least_row * height > data.size() - pos) return base::unexpected(short_data(kFmt));

  Decoded out;
  out.width = width;
  out.height = height;
  out.layout = Layout::RgbF32;
  out.pixels.reserve(size_t{width} * height * 12);  // grown a row at a time
  std::vector<uint8_t> rgbe(size_t{width} * 4);
  const size_t end = data.size();
  for (uint32_t y = 0; y < height; ++y) {
    const bool rle = width >= 8 && width < 32768 && end - pos >= 4 && data[pos] == 2 && data[pos + 1] == 2 &&
                     (uint32_t(data[pos + 2]) << 8 | data[pos + 3]) == width;
    if (!rle) {
      if (rgbe.size() > end - pos) return base::unexpected(short_data(kFmt));
      std::memcpy(rgbe.data(), data.data() + pos, rgbe.size());
      pos += rgbe.size();
    } else {
      pos += 4;
      for (uint32_t c = 0; c < 4; ++c)
        for (uint32_t x = 0; x < width;) {
          if (pos >= end) return base::unexpected(short_data(kFmt));
          uint32_t count = data[pos++];
          const bool run = count > 128;
          if (run) count -= 128;
          if (count == 0 || count > width - x) return base::unexpected(format_error(kFmt, "invalid run length in scanline"));
          if ((run ? 1 : count) > end - pos) return base::unexpected(short_data(kFmt));
          for (uint32_t i = 0; i < count; ++i) rgbe[size_t{x + i} * 4 + c] = data[pos + (run ? 0 : i)];
          pos += run ? 1 : count;
          x += count;
        }
    }
    out.pixels.resize(out.pixels.size() + size_t{width} * 12);
    auto* row = reinterpret_cast<float*>(out.pixels.data()) + size_t{y} * width * 3;
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t* p = rgbe.data() + size_t{x} * 4;
      for (int c = 0; c < 3; ++c) row[size_t{x} * 3 + c] = channel(p[c], p[3]);
    }
  }
  return out;
}

}  // namespace qv::codecs::backend
