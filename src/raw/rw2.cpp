#include "raw/rw2.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

#include "raw/bands.hpp"

namespace qv::raw {
namespace {

inline uint64_t le64_or_zero(std::span<const uint8_t> d, uint64_t pos) {
  if (!base::range_within(pos, 8, d.size())) return 0;
  uint64_t v;
  std::memcpy(&v, d.data() + pos, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

}  // namespace

base::expected<RawSensorImage, CameraRawError> decode_rw2(const TiffReader& reader, const RawLimits& limits) {
  const auto ifd0 = read_ifd(reader, reader.first_ifd_offset);
  if (!ifd0) return base::unexpected(CameraRawError::malformed("RW2 has no IFD0"));
  const auto format = tag_uint(reader, *ifd0, 45);
  if (!format || ifd0->entries.empty() || *format != 5)
    return base::unexpected(CameraRawError::unsupported(fmt::format(
        "Panasonic RW2 raw format {} (vendor-compressed) is not decoded yet", format ? std::to_string(*format) : "unknown")));
  const auto w = tag_uint(reader, *ifd0, 2);
  if (!w) return base::unexpected(CameraRawError::malformed("RW2 has no sensor width"));
  const auto h = tag_uint(reader, *ifd0, 3);
  if (!h) return base::unexpected(CameraRawError::malformed("RW2 has no sensor height"));
  const uint32_t bits = tag_uint(reader, *ifd0, 10).value_or(12);
  if (bits != 12 && bits != 14)
    return base::unexpected(CameraRawError::unsupported(fmt::format("Panasonic RW2 with {}-bit samples", bits)));
  const uint64_t p = bits == 12 ? 10 : 9;
  const uint64_t W = *w, H = *h;
  if (W % p != 0)
    return base::unexpected(
        CameraRawError::unsupported(fmt::format("Panasonic RW2 {} pixels wide (not whole {}-pixel blocks)", W, p)));
  if (auto ok = check_raw_limits(limits, W, H, 2); !ok) return base::unexpected(ok.error());
  const auto layout = tag_uint(reader, *ifd0, 9);
  if (!layout || *layout < 1 || *layout > 4)
    return base::unexpected(CameraRawError::unsupported("Panasonic RW2 without a CFA pattern"));
  static constexpr std::string_view kLayouts[] = {"RGGB", "GRBG", "GBRG", "BGGR"};
  CfaPattern cfa;
  cfa.colours.clear();
  for (const char c : kLayouts[*layout - 1]) cfa.colours.push_back(c == 'R' ? 0 : c == 'G' ? 1 : 2);
  auto offset = tag_uint(reader, *ifd0, 280);
  if (!offset) offset = tag_uint(reader, *ifd0, 273);
  if (!offset) return base::unexpected(CameraRawError::malformed("RW2 has no raw data offset"));
  const uint64_t n = reader.bytes().size();
  if (*offset > n) return base::unexpected(CameraRawError::malformed("RW2 raw data lies outside the file"));
  const uint64_t R = W / p * 16;
  const uint64_t need = R * H;  // fits: W and H passed the limits
  if (n - *offset + 16384 < need) return base::unexpected(CameraRawError::malformed("RW2 raw data is truncated"));
  const std::span<const uint8_t> data = reader.bytes().subspan(*offset);

  RawSensorImage img;
  img.kind = CameraRawKind::Rw2;
  img.width = W;
  img.height = H;
  // Every row is written in full by its band below (the width is whole blocks).
  img.samples.resize(W * H);
  const uint64_t mask = (uint64_t{1} << bits) - 1;
  for_row_bands(H, W, [&](uint64_t y) {
    uint16_t* out = img.samples.data() + y * W;
    for (uint64_t k = 0; k < W / p; ++k) {
      const uint64_t s = y * R + 16 * k, base = s - s % 16384, i = s % 16384;
      const unsigned __int128 block = static_cast<unsigned __int128>(le64_or_zero(data, base + (i ^ 8192))) << 64 |
                                      le64_or_zero(data, base + (i + 8184) % 16384);
      for (uint64_t j = 0; j < p; ++j) out[k * p + j] = static_cast<uint16_t>((block >> (j * bits)) & mask);
    }
  });
  const auto br = tag_uint(reader, *ifd0, 28), bg = tag_uint(reader, *ifd0, 29), bb = tag_uint(reader, *ifd0, 30);
  if (br && bg && bb) {
    const float level[3] = {static_cast<float>(*br), static_cast<float>(*bg), static_cast<float>(*bb)};
    img.black.levels = {level[cfa.colours[0]], level[cfa.colours[1]], level[cfa.colours[2]], level[cfa.colours[3]]};
    img.black.repeat_rows = img.black.repeat_cols = 2;
  } else {
    img.notes.push_back("RW2: black level not recorded; assumed 0");
    img.black.levels = {0.0f};
  }
  const uint32_t M = static_cast<uint32_t>(mask);
  for (size_t c = 0; c < 3; ++c) {
    const auto v = tag_uint(reader, *ifd0, static_cast<uint16_t>(14 + c));
    img.white[c] = static_cast<float>(v && *v > 0 && *v <= M ? *v : M);
  }
  const auto wr = tag_uint(reader, *ifd0, 36), wg = tag_uint(reader, *ifd0, 37), wb = tag_uint(reader, *ifd0, 38);
  if (wr && wg && wb && *wg > 0) {
    const double r = double(*wr) / *wg, b = double(*wb) / *wg;
    if (r >= 0.25 && r < 8 && b >= 0.25 && b < 8) img.camera_multipliers = std::array<double, 3>{r, 1, b};
  }
  fill_common_non_dng(img, reader, &*ifd0);
  img.active_area = img.crop = {0, 0, W, H};
  const auto top = tag_uint(reader, *ifd0, 4), left = tag_uint(reader, *ifd0, 5), bottom = tag_uint(reader, *ifd0, 6),
             right = tag_uint(reader, *ifd0, 7);
  if (top && left && bottom && right && *left < *right && *top < *bottom) {
    const uint64_t cw = std::min<uint64_t>(W, *right) > *left ? std::min<uint64_t>(W, *right) - *left : 0;
    const uint64_t ch = std::min<uint64_t>(H, *bottom) > *top ? std::min<uint64_t>(H, *bottom) - *top : 0;
    if (cw && ch) img.crop = {*left, *top, cw, ch};
  }
  img.cfa = std::move(cfa);
  img.make = tag_string(reader, *ifd0, 271);
  img.model = tag_string(reader, *ifd0, 272);
  return img;
}

}  // namespace qv::raw
