/*
 * Turns the tags and samples of a DNG into one RawSensorImage, and finds Olympus maker-note
 * directories for callers that need the preview they point to. evaluate_dng_tags picks the raw IFD
 * first, since the samples, geometry, mosaic and levels come from it, while colour, exposure and
 * camera names come from IFD0. The active area is settled before the CFA origin, crop and black
 * deltas, which are measured from it. Tags that decide how samples are laid out end in an error
 * when unusable; most others fall back to a default. The Olympus lookup hands back a view and a
 * base together, because maker-note offsets may count from the note instead of the file.
 */
#include "raw/dng.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <compare>
#include <cmath>
#include <cstring>
#include <limits>

#include "raw/colour.hpp"
#include "raw/ifd_samples.hpp"

namespace qv::raw {
namespace {

// Maps an EXIF light source code to kelvin, so 21 (D65) gives 6504. A missing code, or one with no
// temperature here such as 255 (other), gives the fallback.
double illuminant_temperature(std::optional<uint32_t> code, double fallback) {
  if (!code) return fallback;
  switch (*code) {
    case 1: case 4: case 9: return 5500;
    case 2: return 4200;
    case 3: return 2850;
    case 10: return 6500;
    case 11: return 7500;
    case 12: return 6430;
    case 13: return 5000;
    case 14: return 4150;
    case 15: return 3525;
    case 16: return 2925;
    case 17: return 2856;
    case 18: return 4874;
    case 19: return 6774;
    case 20: return 5503;
    case 21: return 6504;
    case 22: return 7504;
    case 23: return 5003;
    case 24: return 3200;
    default: return fallback;
  }
}

// Stops at the largest uint64_t instead of wrapping, so a huge crop offset lands past the image
// and is clamped, not brought back inside it.
uint64_t sat_add(uint64_t a, uint64_t b) { return base::checked_add(a, b).value_or(std::numeric_limits<uint64_t>::max()); }

// A matrix that is present but singular counts as absent.
bool usable(const std::optional<Mat3>& m) { return m && mat3_invert(*m); }

}  // namespace

// Takes exactly nine values in file order; any other count gives nullopt, never a partly filled
// matrix.
std::optional<Mat3> read_dng_matrix(const TiffReader& reader, const TiffIfd& ifd, uint16_t tag) {
  const std::vector<double> v = entry_reals(reader, ifd, tag);
  if (v.size() != 9) return std::nullopt;
  Mat3 m;
  std::copy(v.begin(), v.end(), m.begin());
  return m;
}

base::expected<RawSensorImage, CameraRawError> evaluate_dng_tags(const TiffReader& reader, const RawLimits& limits) {
  const std::vector<TiffIfd> ifds = read_ifd_chain(reader);
  const auto ifd0 = read_ifd(reader, reader.first_ifd_offset);
  if (!ifd0) return base::unexpected(CameraRawError::malformed("DNG has no IFD0"));
  const TiffIfd* raw = nullptr;
  uint64_t best = 0;
  for (const TiffIfd& ifd : ifds) {
    if (ifd.entries.empty()) continue;
    // A non-zero subfile type marks previews and other secondary images. An IFD without the tag
    // still qualifies as a main image.
    if (const auto sub = tag_uint(reader, ifd, 254); sub && *sub != 0) continue;
    const auto p = tag_uint(reader, ifd, 262);
    // 32803 is CFA mosaic data and 34892 is LinearRaw, already demosaiced.
    if (!p || (*p != 32803 && *p != 34892)) continue;
    const uint64_t size = uint64_t{tag_uint(reader, ifd, 256).value_or(0)} * tag_uint(reader, ifd, 257).value_or(0);
    // The largest pixel count wins, and on a tie the later IFD.
    if (!raw || size >= best) {
      raw = &ifd;
      best = size;
    }
  }
  if (!raw) return base::unexpected(CameraRawError::malformed("DNG has no raw image"));
  const bool cfa_data = tag_uint(reader, *raw, 262) == 32803u;
  auto data = read_ifd_samples(reader, *raw, limits, false);
  if (!data) return base::unexpected(data.error());
  if (cfa_data && data->samples_per_pixel != 1)
    return base::unexpected(
        CameraRawError::unsupported(fmt::format("CFA data with {} samples per pixel", data->samples_per_pixel)));
  if (!cfa_data && data->samples_per_pixel != 3)
    return base::unexpected(
        CameraRawError::unsupported(fmt::format("LinearRaw data with {} samples per pixel", data->samples_per_pixel)));
  RawSensorImage img;
  img.kind = CameraRawKind::Dng;
  img.width = data->width;
  img.height = data->height;
  img.samples_per_pixel = data->samples_per_pixel;
  img.samples = std::move(data->samples);
  const uint32_t bits = data->bits_per_sample;

  img.active_area = {0, 0, img.width, img.height};
  // The tag's order is top, left, bottom, right. On a 4000x3000 image, {10, 20, 3010, 4020}
  // becomes x 20, y 10, width 3980, height 2990, the far edges being cut to the image.
  if (const auto a = tag_uints(reader, *raw, 50829); a.size() == 4 && a[0] < a[2] && a[1] < a[3]) {
    const uint64_t top = a[0], left = a[1], bottom = a[2], right = a[3];
    const uint64_t r = std::min<uint64_t>(img.width, right), b = std::min<uint64_t>(img.height, bottom);
    // A rectangle that starts beyond the image gets a zero side here instead of an unsigned wrap,
    // and is then rejected.
    img.active_area = {left, top, r > left ? r - left : 0, b > top ? b - top : 0};
  }
  if (img.active_area.width == 0 || img.active_area.height == 0)
    return base::unexpected(CameraRawError::malformed("empty active area"));

  if (cfa_data) {
    // Rows come before columns, and 2x2 is assumed without the tag. The cells have no default:
    // their count must equal rows * cols, so a missing pattern is an error.
    const std::vector<uint32_t> dim = tag_uints(reader, *raw, 33421);
    const uint64_t rows = dim.size() == 2 ? dim[0] : 2, cols = dim.size() == 2 ? dim[1] : 2;
    const std::vector<uint32_t> cells = tag_uints(reader, *raw, 33422);
    if (rows < 1 || rows > 16 || cols < 1 || cols > 16 || cells.size() != rows * cols)
      return base::unexpected(CameraRawError::malformed("bad CFA pattern"));
    // An absent list means red, green, blue, the order that cell values 0, 1 and 2 index.
    const std::vector<uint32_t> planes = tag_uints(reader, *raw, 50710);
    if (!planes.empty() && planes != std::vector<uint32_t>{0, 1, 2})
      return base::unexpected(CameraRawError::unsupported(
          fmt::format("CFA plane colours [{}] (only red, green, blue)", fmt::join(planes, ", "))));
    if (const auto layout = tag_uint(reader, *raw, 50711); layout && *layout != 1)
      return base::unexpected(CameraRawError::unsupported("non-rectangular CFA layout"));
    if (std::any_of(cells.begin(), cells.end(), [](uint32_t c) { return c > 2; }))
      return base::unexpected(CameraRawError::unsupported("CFA colours other than red, green and blue"));
    CfaPattern p;
    p.colours.assign(cells.begin(), cells.end());
    p.cols = cols;
    p.rows = rows;
    // The pattern's first cell sits on the active area's corner, not the sensor's. With an odd
    // left or top margin, counting from the sensor corner would swap colours.
    p.origin_x = img.active_area.x;
    p.origin_y = img.active_area.y;
    if (!is_bayer(p))
      return base::unexpected(CameraRawError::unsupported(fmt::format("{}x{} non-Bayer CFA (e.g. X-Trans)", rows, cols)));
    img.cfa = std::move(p);
  }

  const SensorRect& act = img.active_area;
  img.crop = act;
  // Crop origin is relative to the active area. With the area at x 20, width 3980, an origin of 12
  // and size of 3960 give x0 = 32 and x1 = 3992, inside the area's end at 4000.
  const std::vector<double> origin = entry_reals(reader, *raw, 50719), size = entry_reals(reader, *raw, 50720);
  if (origin.size() == 2 && size.size() == 2) {
    const uint64_t x0 = sat_add(act.x, round_crop_value(origin[0])), y0 = sat_add(act.y, round_crop_value(origin[1]));
    const uint64_t x1 = sat_add(x0, round_crop_value(size[0])), y1 = sat_add(y0, round_crop_value(size[1]));
    const uint64_t ix0 = std::max(x0, act.x), iy0 = std::max(y0, act.y);
    const uint64_t ix1 = std::min(x1, act.x + act.width), iy1 = std::min(y1, act.y + act.height);
    // A crop that misses the active area is ignored, leaving the whole area set above.
    if (ix1 > ix0 && iy1 > iy0) img.crop = {ix0, iy0, ix1 - ix0, iy1 - iy0};
  }
  if (const auto scale = entry_reals(reader, *raw, 50718); scale.size() == 2 && std::fabs(scale[0] - scale[1]) > 1e-6)
    img.notes.push_back("non-square pixels (DefaultScale) are not resampled");

  OpcodeListResult ops = evaluate_opcode_lists(reader, *raw);
  img.gain_maps = std::move(ops.gain_maps);
  for (auto& n : ops.notes) img.notes.push_back(std::move(n));

  // The full range of the stored bits, 16383 for 14. A linearization table replaces it with its
  // largest output, as levels apply to values after the table.
  double default_white = static_cast<double>((uint64_t{1} << bits) - 1);
  if (const auto lin = tag_uints(reader, *raw, 50712); !lin.empty() && lin.size() <= 65536) {
    std::vector<uint16_t> table(lin.size());
    for (size_t i = 0; i < lin.size(); ++i) table[i] = static_cast<uint16_t>(std::min<uint32_t>(lin[i], 65535));
    default_white = *std::max_element(table.begin(), table.end());
    img.linearization = std::move(table);
  }
  const std::vector<double> white = entry_reals(reader, *raw, 50717);
  for (size_t i = 0; i < 3; ++i) {
    float w = 0;
    // One white level serves all three channels, and channels missing from a longer list take the
    // first. Zero, negative or NaN levels fail the w > 0 test and get the default.
    if (!white.empty()) w = static_cast<float>(i < white.size() ? white[i] : white[0]);
    img.white[i] = w > 0 ? w : static_cast<float>(default_white);
  }

  uint64_t rr = 1, rc = 1;
  if (const auto d = tag_uints(reader, *raw, 50713); d.size() == 2 && d[0] >= 1 && d[0] <= 16 && d[1] >= 1 && d[1] <= 16) {
    rr = d[0];
    rc = d[1];
  }
  const std::vector<double> black = entry_reals(reader, *raw, 50714);
  // The list needs one level per repeat cell and sample: a 2x2 repeat on a mosaic needs 4. On any
  // other count, the first level, or 0 if there is none, covers the whole image.
  if (black.size() == rr * rc * img.samples_per_pixel) {
    img.black.levels.assign(black.begin(), black.end());
    img.black.repeat_rows = rr;
    img.black.repeat_cols = rc;
  } else {
    img.black.levels = {black.empty() ? 0.0f : static_cast<float>(black[0])};
    img.black.repeat_rows = img.black.repeat_cols = 1;
  }
  // One delta per active column, and below per active row; a list of another length is dropped, as
  // it could not be lined up.
  if (const auto dh = entry_reals(reader, *raw, 50715); dh.size() == act.width) img.black.delta_h.assign(dh.begin(), dh.end());
  if (const auto dv = entry_reals(reader, *raw, 50716); dv.size() == act.height) img.black.delta_v.assign(dv.begin(), dv.end());

  struct SetTags { uint16_t cm, cc, fm, ill; double fallback; };
  // The two calibration sets, with Standard A (2856) and D65 (6504) as temperatures when the
  // illuminant is missing or unknown. A set without a usable colour matrix is skipped, so zero to
  // two calibrations result.
  for (const SetTags t : {SetTags{50721, 50723, 50964, 50778, 2856}, SetTags{50722, 50724, 50965, 50779, 6504}}) {
    const auto cm = read_dng_matrix(reader, *ifd0, t.cm);
    if (!usable(cm)) continue;
    ColourCalibration c;
    c.colour_matrix = *cm;
    c.temperature = illuminant_temperature(tag_uint(reader, *ifd0, t.ill), t.fallback);
    if (const auto fm = read_dng_matrix(reader, *ifd0, t.fm); usable(fm)) {
      c.has_forward_matrix = true;
      c.forward_matrix = *fm;
    }
    if (const auto cc = read_dng_matrix(reader, *ifd0, t.cc); usable(cc)) c.camera_calibration = *cc;
    img.calibrations.push_back(c);
  }
  // Puts the warmer illuminant, the lower temperature, first whichever set it came from; equal
  // temperatures keep file order.
  std::stable_sort(img.calibrations.begin(), img.calibrations.end(), [](const ColourCalibration& a, const ColourCalibration& b) {
    return std::strong_order(a.temperature, b.temperature) < 0;
  });
  // Forward matrices are kept for both sets or neither, so a pair never has one side missing.
  if (img.calibrations.size() == 2 && img.calibrations[0].has_forward_matrix != img.calibrations[1].has_forward_matrix)
    img.calibrations[0].has_forward_matrix = img.calibrations[1].has_forward_matrix = false;

  // Zero is excluded because turning xy into XYZ divides by y.
  if (const auto xy = entry_reals(reader, *ifd0, 50729); xy.size() == 2 && xy[0] > 0 && xy[0] < 1 && xy[1] > 0 && xy[1] < 1)
    img.as_shot_white_xy = std::array<double, 2>{xy[0], xy[1]};
  // All three values must be positive, or the tag counts as absent. Written as a negated test so
  // that NaN is refused too.
  auto three_positive = [&](uint16_t tag) -> std::optional<std::array<double, 3>> {
    const auto v = entry_reals(reader, *ifd0, tag);
    if (v.size() != 3 || !(v[0] > 0 && v[1] > 0 && v[2] > 0)) return std::nullopt;
    return std::array<double, 3>{v[0], v[1], v[2]};
  };
  img.analog_balance = three_positive(50727);
  img.as_shot_neutral = three_positive(50728);
  if (img.calibrations.empty()) img.notes.push_back("the DNG has no colour matrix; colours are approximate");

  const auto be = entry_reals(reader, *ifd0, 50730), beo = entry_reals(reader, *ifd0, 51109);
  // The baseline and its offset add up in stops: 0.5 and -0.25 give 0.25. A non-finite sum becomes
  // 0, and ten stops either way caps the gain at a factor of 1024.
  const double exposure = (be.empty() ? 0.0 : be[0]) + (beo.empty() ? 0.0 : beo[0]);
  img.baseline_exposure = std::isfinite(exposure) ? std::clamp(exposure, -10.0, 10.0) : 0.0;

  img.model = tag_string(reader, *ifd0, 50708);
  if (!img.model) img.model = tag_string(reader, *ifd0, 272);
  img.make = tag_string(reader, *ifd0, 271);
  if (const auto o = tag_uint(reader, *ifd0, 274); o && *o >= 1 && *o <= 8) img.orientation = static_cast<uint16_t>(*o);
  return img;
}

// Finds the directory that `tag` points to inside the first maker note among `ifds`. Offsets in
// the result must be read through out.view, and out.base added to turn them into file positions.
std::optional<OlympusSubIfd> find_olympus_subifd(const TiffReader& reader, const std::vector<TiffIfd>& ifds,
                                                 uint16_t tag) {
  std::optional<TiffEntry> note;
  for (const TiffIfd& ifd : ifds)
    if ((note = find_entry(ifd, 37500))) break;
  if (!note) return std::nullopt;
  const uint64_t at = note->value_position;
  // Covers the longer header: 8 bytes of name, the byte order at 8 and 9, and the directory at 12.
  if (!reader.view.holds(at, 12)) return std::nullopt;
  const auto file = reader.bytes();
  const auto begins = [&](const char* text, size_t n) { return std::memcmp(file.data() + at, text, n) == 0; };
  OlympusSubIfd out;
  uint64_t ifd_offset;
  // This form has its own byte order and counts offsets from the note's start, hence a view that
  // begins there. The older form below shares the file's order and offsets, so its base is 0.
  if (begins("OLYMPUS\0", 8)) {
    bool little;
    if (file[at + 8] == 'I' && file[at + 9] == 'I') little = true;
    else if (file[at + 8] == 'M' && file[at + 9] == 'M') little = false;
    else return std::nullopt;
    out.view = TiffReader{ByteView{file.subspan(at), little}, 0};
    out.base = at;
    ifd_offset = 12;
  } else if (begins("OLYMP\0", 6)) {
    out.view = reader;
    out.base = 0;
    ifd_offset = at + 8;
  } else {
    return std::nullopt;
  }
  const auto maker = read_ifd(out.view, ifd_offset);
  if (!maker) return std::nullopt;
  const auto e = find_entry(*maker, tag);
  if (!e) return std::nullopt;
  uint64_t sub_at = e->value_position;
  // Types 4 (LONG) and 13 (IFD) hold an offset to the directory. With other types the entry's own
  // data is the directory, so its value position is used.
  if (e->type == 4 || e->type == 13) {
    const auto v = entry_uint(out.view, *e, 0);
    if (!v) return std::nullopt;
    sub_at = *v;
  }
  auto sub = read_ifd(out.view, sub_at);
  if (!sub) return std::nullopt;
  out.ifd = std::move(*sub);
  return out;
}

// Gives the preview's file position and length. A start of 5000 in a note at 1200 becomes 6200; a
// sum that overflows gives nullopt.
std::optional<std::pair<uint64_t, uint64_t>> find_orf_preview(const TiffReader& reader) {
  const auto sub = find_olympus_subifd(reader, read_ifd_chain(reader), 0x2020);
  if (!sub) return std::nullopt;
  const auto start = tag_uint(sub->view, sub->ifd, 0x0101), length = tag_uint(sub->view, sub->ifd, 0x0102);
  if (!start || !length) return std::nullopt;
  const auto abs = base::checked_add(*start, sub->base);
  if (!abs) return std::nullopt;
  return std::pair<uint64_t, uint64_t>{*abs, *length};
}

}  // namespace qv::raw
