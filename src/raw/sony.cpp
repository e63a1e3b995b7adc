#include "raw/sony.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "raw/bands.hpp"

namespace qv::raw {

bool is_sony_compressed(const TiffReader& reader, const TiffIfd& raw) {
  if (tag_uint(reader, raw, 259) != 32767u) return false;
  if (const auto type = tag_uint(reader, raw, 0x7000)) return *type == 2;
  const uint64_t w = tag_uint(reader, raw, 256).value_or(0), h = tag_uint(reader, raw, 257).value_or(0);
  uint64_t s = 0;
  for (const uint32_t c : tag_uints(reader, raw, 279)) s += c;
  return s != 0 && s == w * h;
}

std::optional<std::vector<uint16_t>> sony_tone_table(const std::vector<uint32_t>& c) {
  if (c.size() != 4 || !(c[0] <= c[1] && c[1] <= c[2] && c[2] <= c[3] && c[3] <= 16384)) return std::nullopt;
  std::vector<uint16_t> t(2048);
  for (uint32_t i = 0; i < 2048; ++i) {
    const uint64_t x = 8 * uint64_t{i};
    uint64_t y;
    const uint64_t y1 = c[0] + 2 * uint64_t{c[1] - c[0]}, y2 = y1 + 4 * uint64_t{c[2] - c[1]}, y3 = y2 + 8 * uint64_t{c[3] - c[2]};
    if (x <= c[0]) y = x;
    else if (x <= c[1]) y = c[0] + 2 * (x - c[0]);
    else if (x <= c[2]) y = y1 + 4 * (x - c[1]);
    else if (x <= c[3]) y = y2 + 8 * (x - c[2]);
    else y = y3 + 16 * (x - c[3]);
    t[i] = static_cast<uint16_t>(std::min<uint64_t>(y / 4, 16383));
  }
  return t;
}

std::array<uint16_t, 16> decode_sony_block(const uint8_t* b, const std::vector<uint16_t>& table) {
  unsigned __int128 v = 0;
  for (int i = 15; i >= 0; --i) v = v << 8 | b[i];
  const uint32_t mx = static_cast<uint32_t>(v & 0x7FF), mn = static_cast<uint32_t>((v >> 11) & 0x7FF);
  const uint32_t imax = static_cast<uint32_t>((v >> 22) & 15), imin = static_cast<uint32_t>((v >> 26) & 15);
  const uint32_t d = mx >= mn ? mx - mn : 0;
  uint32_t s = 0;
  while (d >= (128u << s)) ++s;
  std::array<uint16_t, 16> out{};
  uint32_t p = 30;
  for (uint32_t i = 0; i < 16; ++i) {
    uint32_t px;
    if (i == imax) {
      px = mx;
    } else if (i == imin || p + 7 > 128) {
      px = mn;
    } else {
      px = std::min<uint32_t>(mn + (static_cast<uint32_t>((v >> p) & 0x7F) << s), 2047);
      p += 7;
    }
    out[i] = table[px];
  }
  return out;
}

base::expected<IfdSamples, CameraRawError> decode_sony_compressed(const TiffReader& reader, const TiffIfd& raw,
                                                                  const RawLimits& limits) {
  const auto w = tag_uint(reader, raw, 256);
  if (!w) return base::unexpected(CameraRawError::malformed("raw image has no width"));
  const auto h = tag_uint(reader, raw, 257);
  if (!h) return base::unexpected(CameraRawError::malformed("raw image has no height"));
  if (*w % 32 != 0)
    return base::unexpected(
        CameraRawError::unsupported(fmt::format("Sony compressed ARW {} pixels wide (not a multiple of 32)", *w)));
  const auto table = sony_tone_table(tag_uints(reader, raw, 0x7010));
  if (!table) return base::unexpected(CameraRawError::unsupported("Sony compressed ARW without a usable tone curve (0x7010)"));
  const uint64_t W = *w, H = *h;
  if (auto ok = check_raw_limits(limits, W, H, 2); !ok) return base::unexpected(ok.error());
  auto strips = plan_ifd_segments(reader, raw, W, H);
  if (!strips) return base::unexpected(strips.error());
  std::vector<uint64_t> rows;
  rows.reserve(H);
  const uint64_t n = reader.bytes().size();
  for (const RawSegment& st : *strips) {
    const uint64_t count = st.y < H ? std::min(H - st.y, st.height) : 0;
    for (uint64_t r = 0; r < count; ++r) {
      if (rows.size() > H) break;
      const auto rel = base::checked_mul(r, W);
      const auto at = rel ? base::checked_add(st.offset, *rel) : std::nullopt;
      if (!at) return base::unexpected(CameraRawError::malformed("raw strip offset overflows"));
      if (st.byte_count < W * (r + 1))
        return base::unexpected(CameraRawError::malformed("compressed ARW strip is shorter than its rows"));
      if (!base::range_within(*at, W, n))
        return base::unexpected(CameraRawError::malformed("compressed ARW data lies outside the file"));
      rows.push_back(*at);
    }
  }
  if (rows.size() != H) return base::unexpected(CameraRawError::malformed("compressed ARW strips do not cover the image"));
  IfdSamples out;
  out.width = W;
  out.height = H;
  out.samples_per_pixel = 1;
  out.bits_per_sample = 14;
  out.samples.assign(W * H, 0);
  const uint8_t* file = reader.bytes().data();
  for_row_bands(H, W, [&](uint64_t y) {
    const uint8_t* row = file + rows[y];
    uint16_t* o = out.samples.data() + y * W;
    for (uint64_t k = 0; k < W / 32; ++k) {
      const auto a = decode_sony_block(row + 32 * k, *table), b = decode_sony_block(row + 32 * k + 16, *table);
      for (size_t i = 0; i < 16; ++i) {
        o[32 * k + 2 * i] = a[i];
        o[32 * k + 2 * i + 1] = b[i];
      }
    }
  });
  return out;
}

}  // namespace qv::raw
