/*
 * Decodes a CR2 into sensor samples plus the levels, filter phase and white balance needed to
 * develop them. Headers are parsed and sizes checked before the pixel stream is decoded, then its
 * slices are laid side by side into rows. The metadata steps depend on each other: the active area
 * locates the masked border, the border gives the black level, and black and white levels bound
 * the samples used to measure the phase. Structural faults in the file end the decode, while a
 * missing or unusable maker note leads to defaults, some recorded as notes.
 */
#include "raw/cr2.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "raw/decode.hpp"
#include "raw/ljpeg.hpp"

namespace qv::raw {

// Compares each pixel with its lower right neighbour, split by column parity. On the diagonal
// where both are green the values nearly agree; on the other, red meets blue. The parity with the
// smaller difference therefore tells where green sits.
std::optional<int> measure_cr2_phase(std::span<const uint16_t> s, uint64_t W, uint64_t H, const SensorRect& a,
                                     float B, float Wt) {
  // Pairs near clipping or at black say nothing about colour. With black 1000 and white 11000 the
  // upper limit is 10800.
  const double T = B + 0.98 * (Wt - B);
  double D[2] = {0, 0}, SA[2] = {0, 0}, SB[2] = {0, 0};
  uint64_t N[2] = {0, 0};
  const uint64_t x_end = std::min(W, a.x + a.width);
  // Starting on an even sensor row and stepping by 4 keeps the row parity fixed, so the answer is
  // relative to the sensor origin, not to the area.
  for (uint64_t y = a.y + (a.y % 2); y + 1 < a.y + a.height && y + 1 < H; y += 4)
    for (uint64_t x = a.x; x + 1 < x_end && x + 1 < W; ++x) {
      const double va = s[y * W + x], vb = s[(y + 1) * W + x + 1];
      if (va > T || vb > T || va < B + 1 || vb < B + 1) continue;
      const uint64_t p = x % 2;
      D[p] += std::fabs(vb - va);
      SA[p] += va - B;
      SB[p] += vb - B;
      ++N[p];
    }
  if (N[0] < 256 || N[1] < 256) return std::nullopt;
  double d[2], r[2];
  for (int p = 0; p < 2; ++p) {
    d[p] = D[p] / static_cast<double>(N[p]);
    // Imbalance between the two ends of the pairs, as a share of their sum: near 0 for green
    // against green.
    r[p] = std::fabs(SA[p] - SB[p]) / std::max(SA[p] + SB[p], 1.0);
  }
  // Both measures must agree, and the difference must be clearly smaller, before a phase is
  // reported. Means of {40, 100} pass, since 80 > 40; {90, 100} do not.
  if (0.8 * d[1] > d[0] && r[0] < r[1]) return 1;
  if (d[1] < 0.8 * d[0] && r[1] < r[0]) return 0;
  return std::nullopt;
}

std::optional<std::array<double, 3>> cr2_camera_multipliers(const std::vector<uint32_t>& v) {
  if (v.size() < 29) return std::nullopt;
  // Each pair is a start index and the length needed to read four values from it. The first
  // position with plausible values wins, so the order matters.
  const std::array<std::pair<size_t, size_t>, 4> order{{{63, 67}, {71, 75}, {25, 29}, {34, 38}}};
  for (const auto& [k, need] : order) {
    if (v.size() < need) continue;
    const double g = (double(v[k + 1]) + double(v[k + 2])) / 2;
    // The two middle values must agree within 5% of their mean, which rejects positions that hold
    // something else. {2000, 1024, 1024, 1500} yields about {1.95, 1, 1.46}.
    if (!(g >= 256 && g < 16384) || std::fabs(double(v[k + 1]) - double(v[k + 2])) > 0.05 * g) continue;
    const double r = v[k] / g, b = v[k + 3] / g;
    if (r >= 0.25 && r < 8 && b >= 0.25 && b < 8) return std::array<double, 3>{r, 1, b};
  }
  return std::nullopt;
}

base::expected<RawSensorImage, CameraRawError> decode_cr2(const TiffReader& reader, const RawLimits& limits) {
  const std::vector<TiffIfd> chain = read_ifd_chain(reader);
  const auto ifd0 = read_ifd(reader, reader.first_ifd_offset);
  if (!ifd0) return base::unexpected(CameraRawError::malformed("CR2 has no IFD0"));
  const auto raw_at = reader.view.u32(12);
  const auto raw = read_ifd(reader, raw_at.value_or(0));
  if (!raw_at || !raw) return base::unexpected(CameraRawError::malformed("CR2 raw IFD is missing"));
  const auto offset = tag_uint(reader, *raw, 273);
  if (!offset) return base::unexpected(CameraRawError::malformed("CR2 raw data offset missing"));
  const uint64_t n = reader.bytes().size();
  if (*offset > n) return base::unexpected(CameraRawError::malformed("CR2 raw data lies outside the file"));
  uint64_t length = tag_uint(reader, *raw, 279).value_or(static_cast<uint32_t>(std::min<uint64_t>(n - *offset, UINT32_MAX)));
  // A length running past the end is cut, so a truncated file still reaches the JPEG parser.
  if (length > n - *offset) length = n - *offset;
  const auto data = reader.bytes().subspan(*offset, length);

  const auto scan = parse_ljpeg_headers(data);
  if (!scan) {
    // Depends on the word "subsampled" in the header parser's message; rewording it there would
    // lose this specific error.
    if (scan.error().kind == CameraRawError::Kind::Unsupported && scan.error().text.find("subsampled") != std::string::npos)
      return base::unexpected(CameraRawError::unsupported("Canon sRAW / mRAW"));
    return base::unexpected(scan.error());
  }
  const auto row = base::checked_mul(scan->width, scan->components);
  const auto total = row ? base::checked_mul(*row, scan->height) : std::nullopt;
  if (!total) return base::unexpected(CameraRawError::malformed("CR2 frame too large"));
  std::vector<uint64_t> widths{*row};
  // The three values are a slice count, their width, and the width of one last slice: {2, 1728,
  // 1904} gives a row of 5360. Without a usable tag the frame is one slice.
  if (const auto layout = tag_uints(reader, *raw, 50752); layout.size() == 3 && layout[0] < 64 && layout[1] != 0 && layout[2] != 0) {
    widths.assign(layout[0], layout[1]);
    widths.push_back(layout[2]);
  }
  uint64_t W = 0;
  for (const uint64_t w : widths) W += w;
  if (W == 0 || *total % W != 0) return base::unexpected(CameraRawError::malformed("CR2 slices do not match the JPEG frame"));
  const uint64_t H = *total / W;
  // Must come before the decode and the allocation below, which are sized by these numbers.
  if (auto ok = check_raw_limits(limits, W, H, 2); !ok) return base::unexpected(ok.error());
  auto frame = decode_lossless_jpeg(data, *total);
  if (!frame) return base::unexpected(frame.error());

  RawSensorImage img;
  img.kind = CameraRawKind::Cr2;
  img.width = W;
  img.height = H;
  img.samples.assign(W * H, 0);
  {
    uint64_t at = 0, x0 = 0;
    const auto& fs = frame->samples;
    // The stream holds one whole slice, top to bottom, before the next. With widths {2, 3} and two
    // rows, the first four samples fill columns 0 and 1 of both rows, and the next six fill
    // columns 2 to 4.
    for (const uint64_t w : widths) {
      for (uint64_t y = 0; y < H; ++y) {
        // Earlier passes keep `at` within the samples, so this subtraction cannot wrap.
        if (fs.size() - at < w) return base::unexpected(CameraRawError::malformed("CR2 slice data is short"));
        std::copy_n(fs.begin() + static_cast<ptrdiff_t>(at), w, img.samples.begin() + static_cast<ptrdiff_t>(y * W + x0));
        at += w;
      }
      x0 += w;
    }
  }
  // Lets go of the stream-order samples, which would otherwise sit in memory beside their copy.
  frame = LjpegFrame{};
  fill_common_non_dng(img, reader, &*ifd0);
  img.make = tag_string(reader, *ifd0, 271);
  img.model = tag_string(reader, *ifd0, 272);

  std::optional<TiffIfd> maker;
  for (const TiffIfd& ifd : chain)
    if (const auto e = find_entry(ifd, 37500)) {
      maker = read_ifd(reader, e->value_position);
      break;
    }
  bool bordered = false;
  img.active_area = {0, 0, W, H};
  if (maker)
    if (const auto b = tag_uints(reader, *maker, 0xE0); b.size() >= 9) {
      const uint64_t left = b[5], top = b[6], right = b[7], bottom = b[8];
      if (left < right && top < bottom) {
        // The recorded right and bottom edges are inclusive, hence the + 1: left 144 and right
        // 5327 make a width of 5184.
        const uint64_t r = std::min(W, right + 1), bt = std::min(H, bottom + 1);
        const SensorRect area{left, top, r > left ? r - left : 0, bt > top ? bt - top : 0};
        if (area.width && area.height) {
          img.active_area = area;
          bordered = true;
        }
      }
    }
  img.crop = img.active_area;
  const SensorRect& a = img.active_area;
  bool measured = false;
  if (bordered && a.height != 0 && a.x >= 16) {
    // Stays clear of the sensor edge and of light leaking in near the active area: with a.x = 144,
    // columns 4 to 71 are averaged.
    const uint64_t c0 = 4, c1 = a.x / 2;  // columns [c0, c1)
    if (c1 >= c0 + 2 && a.height >= 2 && a.y + a.height <= H && c1 <= W) {
      double sum[4] = {0, 0, 0, 0};
      uint64_t count[4] = {0, 0, 0, 0};
      for (uint64_t y = a.y; y < a.y + a.height; ++y)
        for (uint64_t x = c0; x < c1; ++x) {
          const size_t cell = (y % 2) * 2 + (x % 2);
          sum[cell] += img.samples[y * W + x];
          ++count[cell];
        }
      if (count[0] && count[1] && count[2] && count[3]) {
        img.black.levels.clear();
        for (int i = 0; i < 4; ++i) img.black.levels.push_back(static_cast<float>(sum[i] / static_cast<double>(count[i])));
        img.black.repeat_rows = img.black.repeat_cols = 2;
        measured = true;
      }
    }
  }
  if (!measured) {
    img.notes.push_back("no masked sensor area; black level assumed to be 0");
    img.black.levels = {0.0f};
  }
  // The averages are indexed by sensor parity, but the pattern is to start at the active area's
  // corner. With an odd a.x and even a.y, c is 1 and the levels swap within each row. The copy is
  // needed because entries trade places.
  if (img.black.levels.size() == 4 && img.black.repeat_rows == 2 && img.black.repeat_cols == 2) {
    const size_t c = 2 * (a.y % 2) + (a.x % 2);
    const std::vector<float> old = img.black.levels;
    for (size_t i = 0; i < 4; ++i) img.black.levels[i] = old[i ^ c];
  }
  const float white = estimate_white(img.samples, scan->precision);
  img.white = {white, white, white};
  float mean_black = 0;
  for (const float l : img.black.levels) mean_black += l;
  mean_black /= static_cast<float>(img.black.levels.size());
  const auto phase = measure_cr2_phase(img.samples, W, H, a, mean_black, white);
  const CfaPattern rggb{{0, 1, 1, 2}, 2, 2, 0, 0}, gbrg{{1, 2, 0, 1}, 2, 2, 0, 0};
  if (phase) {
    img.cfa = *phase == 1 ? gbrg : rggb;
  } else {
    // Fallback when the samples do not decide: the listed ids take green first, anything else the
    // noted assumption.
    const auto id = maker ? tag_uint(reader, *maker, 0x10) : std::nullopt;
    const std::array<uint32_t, 5> listed{0x80000218, 0x80000250, 0x80000270, 0x80000286, 0x80000327};
    if (id && std::find(listed.begin(), listed.end(), *id) != listed.end()) {
      img.cfa = gbrg;
    } else {
      img.notes.push_back("CR2 colour filter phase could not be measured; assumed red/green in the first row");
      img.cfa = rggb;
    }
  }
  if (maker) img.camera_multipliers = cr2_camera_multipliers(tag_uints(reader, *maker, 0x4001));
  return img;
}

}  // namespace qv::raw
