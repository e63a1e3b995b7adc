/*
 * Turns an uncompressed ORF into a RawSensorImage. The first directory gives the size and samples,
 * and decoding stops with an error unless a Bayer colour pattern is recorded. The maker-note
 * directory then supplies black level, bit depth, white balance and crop through one shared
 * lookup; a value missing there falls back instead of failing. The pattern is moved into the image
 * only after the black levels have been ordered by it.
 */
#include "raw/orf.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "raw/decode.hpp"
#include "raw/dng.hpp"
#include "raw/ifd_samples.hpp"

namespace qv::raw {

base::expected<RawSensorImage, CameraRawError> decode_orf(const TiffReader& reader, const RawLimits& limits) {
  const std::vector<TiffIfd> chain = read_ifd_chain(reader);
  const auto ifd0 = read_ifd(reader, reader.first_ifd_offset);
  if (!ifd0) return base::unexpected(CameraRawError::malformed("ORF has no IFD0"));
  const uint64_t w = tag_uint(reader, *ifd0, 256).value_or(0), h = tag_uint(reader, *ifd0, 257).value_or(0);
  uint64_t strip_bytes = 0;
  for (const uint32_t c : tag_uints(reader, *ifd0, 279)) strip_bytes += c;
  const auto compression = tag_uint(reader, *ifd0, 259);
  const auto need = base::checked_product(w, h, 2);
  // Two bytes a sample must be present: 4000 x 3000 needs 24000000 strip bytes, so 12-bit packed
  // data of 18000000 is refused even when the compression tag is absent or 1.
  if ((compression && *compression != 1) || !need || strip_bytes < *need)
    return base::unexpected(CameraRawError::unsupported("Olympus compressed (or packed) ORF is not decoded"));
  auto data = read_ifd_samples(reader, *ifd0, limits, false);
  if (!data) return base::unexpected(data.error());
  if (data->samples_per_pixel != 1)
    return base::unexpected(CameraRawError::unsupported(fmt::format("ORF with {} samples per pixel", data->samples_per_pixel)));
  auto cfa = read_tiff_ep_cfa(reader, *ifd0, chain);
  if (!cfa) return base::unexpected(CameraRawError::unsupported("ORF: CFA pattern not recorded"));
  if (!is_bayer(*cfa)) return base::unexpected(CameraRawError::unsupported("ORF: non-Bayer CFA"));

  RawSensorImage img;
  img.kind = CameraRawKind::Orf;
  img.width = data->width;
  img.height = data->height;
  img.samples = std::move(data->samples);
  fill_common_non_dng(img, reader, &*ifd0);
  const auto sub = find_olympus_subifd(reader, chain, 0x2040);
  // Gives an empty vector when the directory is missing, so the readers below need no test of
  // their own for it.
  auto reals = [&](uint16_t tag) { return sub ? entry_reals(sub->view, sub->ifd, tag) : std::vector<double>{}; };
  if (const auto four = levels_by_cfa_position(*cfa, reals(0x0600))) {
    img.black.levels.assign(four->begin(), four->end());
    img.black.repeat_rows = img.black.repeat_cols = 2;
  } else {
    img.notes.emplace_back("ORF: black level not recorded; assumed 0");
    img.black.levels = {0.0f};
  }
  float white;
  if (const auto bits = reals(0x0611); !bits.empty() && bits[0] >= 8 && bits[0] <= 16) {
    const uint32_t b = static_cast<uint32_t>(bits[0]);
    const uint16_t M = static_cast<uint16_t>((uint32_t{1} << b) - 1);
    // With 12 bits M is 4095. One sample above it is taken to mean that values sit at the top of
    // the 16-bit word, so the whole image shifts down by 4 and 65520 becomes 4095.
    if (std::any_of(img.samples.begin(), img.samples.end(), [&](uint16_t v) { return v > M; }))
      for (uint16_t& v : img.samples) v = static_cast<uint16_t>(v >> (16 - b));
    white = M;
  } else {
    white = estimate_white(img.samples, data->bits_per_sample);
  }
  img.white = {white, white, white};
  if (const auto wb = reals(0x0100); wb.size() >= 2) {
    const auto sc = reals(0x011F);
    const double scale = !sc.empty() && sc[0] > 0 ? sc[0] : 256;
    const double r = wb[0] / scale, b = wb[1] / scale;
    if (r >= 0.25 && r < 8 && b >= 0.25 && b < 8) img.camera_multipliers = std::array<double, 3>{r, 1, b};
  }
  img.active_area = img.crop = {0, 0, img.width, img.height};
  const auto cx = reals(0x0612), cy = reals(0x0613), cw = reals(0x0614), ch = reals(0x0615);
  const auto in_range = [](const std::vector<double>& v) { return !v.empty() && v[0] >= 0 && v[0] < 1000000; };
  // The range tests precede the casts because converting a negative or NaN double to uint64_t is
  // undefined. With width 4000, x 20 and cw 3990, X is cut to 4000 and the crop is 3980 wide.
  if (in_range(cx) && in_range(cy) && in_range(cw) && in_range(ch)) {
    const uint64_t x = static_cast<uint64_t>(cx[0]), y = static_cast<uint64_t>(cy[0]);
    const uint64_t X = std::min(img.width, x + static_cast<uint64_t>(cw[0]));
    const uint64_t Y = std::min(img.height, y + static_cast<uint64_t>(ch[0]));
    if (x < X && y < Y) img.crop = {x, y, X - x, Y - y};
  }
  img.cfa = std::move(*cfa);
  img.make = first_string(reader, chain, 271);
  img.model = first_string(reader, chain, 272);
  return img;
}

}  // namespace qv::raw
