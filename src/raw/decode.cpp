/*
 * Entry point for camera raw bytes: the kind is sniffed, formats without a decoder are refused by
 * name, and the rest are opened as TIFF and handed to the decoder for that kind. Nef, Arw, Pef and
 * TIFF/EP files share decode_tiff_ep_raw, which picks the largest colour filter image, reads its
 * samples, then fills in levels, white balance and crop from tags, falling back where they are
 * absent. The white level fallback, estimate_white, works on samples alone.
 */
#include "raw/decode.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "raw/cr2.hpp"
#include "raw/dng.hpp"
#include "raw/ifd_samples.hpp"
#include "raw/orf.hpp"
#include "raw/rw2.hpp"
#include "raw/sony.hpp"

namespace qv::raw {
namespace {

// The embedded TIFF structure of a Nikon maker note: its reader and first IFD.
std::optional<std::pair<TiffReader, TiffIfd>> nikon_maker_note(const TiffReader& reader, const std::vector<TiffIfd>& ifds) {
  // The first IFD with a maker note decides; if that note is not a readable Nikon one, later IFDs
  // are not tried.
  for (const TiffIfd& ifd : ifds) {
    const auto e = find_entry(ifd, 37500);
    if (!e) continue;
    const auto len = base::checked_mul(e->count, tiff_type_size(e->type));
    const auto data = len ? reader.view.slice(e->value_position, *len) : std::nullopt;
    // The size test has to come before memcmp, which would otherwise read past a short note. The
    // six bytes include the terminating zero.
    if (!data || data->size() < 6 || std::memcmp(data->data(), "Nikon\0", 6) != 0) return std::nullopt;
    if (data->size() < 10) return std::nullopt;
    // The inner TIFF begins after a 10-byte prefix and its offsets count from there, so its
    // entries must be read through the returned reader, not the file's.
    const auto inner = open_tiff(data->subspan(10));
    if (!inner) return std::nullopt;
    auto first = read_ifd(*inner, inner->first_ifd_offset);
    if (!first) return std::nullopt;
    return std::pair<TiffReader, TiffIfd>{*inner, std::move(*first)};
  }
  return std::nullopt;
}

}  // namespace

float estimate_white(std::span<const uint16_t> samples, uint32_t bits) {
  const uint64_t n = samples.size();
  // Large images are sampled: 24 million samples give a step of 12, so 2 million are looked at.
  // Images below 4 million are read in full.
  const uint64_t step = std::max<uint64_t>(n / 2000000, 1);
  uint16_t m = 0;
  for (uint64_t i = 0; i < n; i += step) m = std::max(m, samples[i]);
  if (m != 0) {
    uint64_t near = 0;
    // Counts samples within m / 256 of the maximum. For m = 16383 that margin is 63, so 16320 and
    // up count.
    for (uint64_t i = 0; i < n; i += step) near += uint32_t{samples[i]} + m / 256 >= m;
    // A real clipping level collects many samples, a lone hot pixel does not. At least 1 in 2000
    // must be near the maximum, 1000 out of 2 million; the white is then set slightly below it,
    // about 16301 for 16383, so that clipped pixels with a little noise still reach it.
    if (near * 2000 >= (n + step - 1) / step) return 0.995f * m;
  }
  // No plateau, no samples or all zeros: use the full range of the bit depth, such as 16383 for 14
  // bits. The cap at 16 bounds the shift.
  return static_cast<float>((uint32_t{1} << std::min<uint32_t>(bits, 16)) - 1);
}

base::expected<RawSensorImage, CameraRawError> decode_tiff_ep_raw(const TiffReader& reader, const RawLimits& limits,
                                                                  CameraRawKind kind) {
  const std::string name(kind_display_name(kind));
  const std::vector<TiffIfd> ifds = read_ifd_chain(reader);
  // Points into `ifds`, which must not change while this is in use.
  const TiffIfd* raw = nullptr;
  uint64_t best = 0;
  for (const TiffIfd& ifd : ifds) {
    if (tag_uint(reader, ifd, 262) != 32803u) continue;
    const uint64_t size = uint64_t{tag_uint(reader, ifd, 256).value_or(0)} * tag_uint(reader, ifd, 257).value_or(0);
    // On equal sizes the later IFD wins. The !raw test documents that a first candidate is taken
    // even when its size reads as 0.
    if (!raw || size >= best) {
      raw = &ifd;
      best = size;
    }
  }
  if (!raw) {
    if (is_sony_raw(reader, ifds)) return base::unexpected(CameraRawError::unsupported("Sony reduced-size (M / S) lossless ARW"));
    return base::unexpected(CameraRawError::unsupported(fmt::format("{}: no CFA image found", name)));
  }
  // Both readers give the same result type, so the steps below need not know which one ran.
  auto data = kind == CameraRawKind::Arw && is_sony_compressed(reader, *raw) ? decode_sony_compressed(reader, *raw, limits)
                                                                             : read_ifd_samples(reader, *raw, limits, true);
  if (!data) return base::unexpected(data.error());
  if (data->samples_per_pixel != 1)
    return base::unexpected(CameraRawError::unsupported(fmt::format("CFA data with {} samples per pixel", data->samples_per_pixel)));
  auto cfa = read_tiff_ep_cfa(reader, *raw, ifds);
  if (!cfa) return base::unexpected(CameraRawError::unsupported(fmt::format("{}: CFA pattern not recorded", name)));
  if (!is_bayer(*cfa))
    return base::unexpected(CameraRawError::unsupported(fmt::format("{}x{} non-Bayer CFA", cfa->rows, cfa->cols)));

  RawSensorImage img;
  img.kind = kind;
  img.width = data->width;
  img.height = data->height;
  // Moves the samples out of `data`; its bit depth is still read further down, which is fine since
  // only the vector was moved.
  img.samples = std::move(data->samples);
  const auto ifd0 = read_ifd(reader, reader.first_ifd_offset);
  fill_common_non_dng(img, reader, ifd0 ? &*ifd0 : nullptr);
  const auto maker = kind == CameraRawKind::Nef ? nikon_maker_note(reader, ifds) : std::nullopt;

  // A recorded black level tag wins, and its first value serves the whole image. Otherwise four
  // levels come from the maker note or tag 0x7310 and are matched to filter positions, which is
  // why the pattern must be known by now and is moved into the image only at the end.
  if (const auto black = entry_reals(reader, *raw, 50714); !black.empty()) {
    img.black.levels = {static_cast<float>(black[0])};
  } else {
    const std::vector<double> levels = maker ? entry_reals(maker->first, maker->second, 61) : entry_reals(reader, *raw, 0x7310);
    if (const auto four = levels_by_cfa_position(*cfa, levels)) {
      img.black.levels.assign(four->begin(), four->end());
      img.black.repeat_rows = img.black.repeat_cols = 2;
    } else {
      img.notes.push_back(fmt::format("{}: black level not recorded in a documented tag; assumed 0", name));
      img.black.levels = {0.0f};
    }
  }
  const auto white = entry_reals(reader, *raw, 50717);
  // A recorded white of 0 or less is treated as missing.
  const float w = !white.empty() && white[0] > 0 ? static_cast<float>(white[0])
                                                 : estimate_white(img.samples, std::min<uint32_t>(data->bits_per_sample, 16));
  img.white = {w, w, w};

  // Left at 0 these fail the range test below, so an image without usable white balance data gets
  // no multipliers.
  double r = 0, b = 0;
  if (!maker) {
    if (const auto wb = entry_reals(reader, *raw, 0x7313); wb.size() == 4 && wb[1] + wb[2] > 0) {
      // The outer values are red and blue and the middle two green; dividing by the mean green
      // makes green 1. {2000, 1024, 1024, 1500} gives r of about 1.95 and b of about 1.46.
      r = 2 * wb[0] / (wb[1] + wb[2]);
      b = 2 * wb[3] / (wb[1] + wb[2]);
    }
  } else if (const auto wb = entry_reals(maker->first, maker->second, 12); wb.size() >= 2) {
    // These two are used as they are, as ratios to green.
    r = wb[0];
    b = wb[1];
  }
  if (r >= 0.25 && r < 8 && b >= 0.25 && b < 8) img.camera_multipliers = std::array<double, 3>{r, 1, b};

  img.active_area = {0, 0, img.width, img.height};
  img.crop = img.active_area;
  const auto origin = entry_reals(reader, *raw, 50719), size = entry_reals(reader, *raw, 50720);
  if (origin.size() == 2 && size.size() == 2) {
    const uint64_t x = round_crop_value(origin[0]), y = round_crop_value(origin[1]);
    // A sum that overflows becomes the largest value and is then cut to the image edge, so a huge
    // size cannot wrap round to a small crop. If nothing remains inside the image, the full frame
    // stays.
    const uint64_t xe = base::checked_add(x, round_crop_value(size[0])).value_or(UINT64_MAX);
    const uint64_t ye = base::checked_add(y, round_crop_value(size[1])).value_or(UINT64_MAX);
    const uint64_t X = std::min(img.width, xe), Y = std::min(img.height, ye);
    if (x < X && y < Y) img.crop = {x, y, X - x, Y - y};
  }
  img.cfa = std::move(*cfa);
  img.make = first_string(reader, ifds, 271);
  img.model = first_string(reader, ifds, 272);
  return img;
}

base::expected<RawSensorImage, CameraRawError> decode_camera_raw(std::span<const uint8_t> bytes, const RawLimits& limits) {
  const auto kind = sniff_camera_raw(bytes);
  if (!kind) return base::unexpected(CameraRawError::not_raw());
  // These two kinds must be refused before open_tiff, or they could end in the vaguer "not raw"
  // error.
  if (*kind == CameraRawKind::Cr3)
    return base::unexpected(CameraRawError::unsupported("Canon CR3 (ISO BMFF / CRX) is not decoded yet"));
  if (*kind == CameraRawKind::Raf) return base::unexpected(CameraRawError::unsupported("Fujifilm RAF is not decoded yet"));
  const auto reader = open_tiff(bytes);
  if (!reader) return base::unexpected(CameraRawError::not_raw());
  switch (*kind) {
    case CameraRawKind::Dng: return evaluate_dng_tags(*reader, limits);
    case CameraRawKind::Cr2: return decode_cr2(*reader, limits);
    case CameraRawKind::Rw2: return decode_rw2(*reader, limits);
    case CameraRawKind::Orf: return decode_orf(*reader, limits);
    case CameraRawKind::Nef: case CameraRawKind::Arw: case CameraRawKind::Pef: case CameraRawKind::TiffEpRaw:
      return decode_tiff_ep_raw(*reader, limits, *kind);
    // Already returned above; listed so the switch names these kinds too.
    case CameraRawKind::Cr3: case CameraRawKind::Raf: break;
  }
  return base::unexpected(CameraRawError::not_raw());
}

}  // namespace qv::raw
