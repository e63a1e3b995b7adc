// ICC tag readers. Sizes, counts and offsets are checked in 64 bits before anything is read or
// allocated.
#include "cms/tags.hpp"

#include <algorithm>
#include <cmath>

#include "base/numeric.hpp"
#include "base/text.hpp"
#include "cms/text_util.hpp"

namespace qv::cms {
namespace {

using base::range_within;

// The result carries only an error and no value type, so readers that return different types can
// share these helpers.
base::unexpected<IccError> truncated() {
  return base::unexpected(IccError::truncated());
}
base::unexpected<IccError> invalid(std::string m) {
  return base::unexpected(IccError::invalid(std::move(m)));
}
base::unexpected<IccError> unsupported(std::string m) {
  return base::unexpected(IccError::unsupported(std::move(m)));
}

// Full scale is 65535, not 65536, so 0xFFFF becomes exactly 1.0 and 0xFF00 becomes about 0.9961.
float u16_sample(uint16_t v) {
  return float(v) / 65535.0f;
}
float u8_sample(uint8_t v) {
  return float(v) / 255.0f;
}

// `count` samples of `width` bytes from `off`, or Truncated.
base::expected<std::vector<float>, IccError> read_samples(std::span<const uint8_t> tag, uint64_t off,
                                                          uint64_t count, int width) {
  // The byte count is multiplied with an overflow check and compared with the tag before the
  // vector is created, so a huge declared count ends here and not in an allocation.
  auto bytes = base::checked_mul(count, uint64_t(width));
  if (!bytes || !range_within(off, *bytes, tag.size())) return truncated();
  std::vector<float> out(count);
  const uint8_t* p = tag.data() + off;
  // Callers pass a width of 1 or 2; a value other than 2 would be read as single bytes.
  if (width == 2)
    for (uint64_t i = 0; i < count; ++i) out[i] = u16_sample(be16(p + 2 * i));
  else
    for (uint64_t i = 0; i < count; ++i) out[i] = u8_sample(p[i]);
  return out;
}

// lut8Type / lut16Type input or output tables: `channels` tables of `entries` samples each.
base::expected<std::vector<ToneCurve>, IccError> read_lut_tables(std::span<const uint8_t> tag, uint64_t& off,
                                                                 uint64_t channels, uint64_t entries,
                                                                 int width) {
  std::vector<ToneCurve> curves;
  for (uint64_t c = 0; c < channels; ++c) {
    auto s = read_samples(tag, off, entries, width);
    if (!s) return base::unexpected(s.error());
    // The cursor belongs to the caller and moves only after a table was read in full. On success
    // it stands on the first byte after the last table, where the next part of the tag begins.
    off += entries * uint64_t(width);
    curves.push_back(ToneCurve::table(std::move(*s)));
  }
  return curves;
}

// g^inputs * outputs, or nothing when it overflows or exceeds the cap.
std::optional<uint64_t> clut_size(std::span<const uint64_t> grid, uint64_t outputs) {
  // For 4 inputs of 11 points and 3 outputs the product runs 3, 33, 363, 3993, 43923. Callers have
  // already rejected zero grid points, so it cannot shrink again and stopping at the first value
  // above the cap is final.
  uint64_t n = outputs;
  for (uint64_t g : grid) {
    auto next = base::checked_mul(n, g);
    if (!next || *next > kMaxClutValues) return std::nullopt;
    n = *next;
  }
  return n;
}

// Reads a lut8 or lut16 tag front to back with one cursor: fixed header and matrix, input tables,
// CLUT, output tables. No part has a stored offset, so each position follows from the sizes before
// it.
base::expected<LutPipeline, IccError> read_mft(std::span<const uint8_t> tag, bool lut16, LutDirection dir) {
  // Only the three dimension bytes are needed at first. A short tag with bad dimensions is
  // therefore reported as invalid, and one with good dimensions as truncated by the next size
  // check.
  if (tag.size() < 11) return truncated();
  const uint64_t i = tag[8], o = tag[9], g = tag[10];
  if (i < 1 || i > 15 || o < 1 || o > 15 || g < 1) return invalid("bad lut dimensions");
  if (tag.size() < 48) return truncated();
  std::vector<double> m(9);
  for (int k = 0; k < 9; ++k) m[k] = s15f16(tag.data() + 12 + 4 * k);
  // A lut8 tag has 256 entries in each table and its tables start at byte 48. A lut16 tag stores
  // its two entry counts there, which moves the tables to byte 52.
  uint64_t n = 256, mo = 256, off = 48;
  const int width = lut16 ? 2 : 1;
  if (lut16) {
    if (tag.size() < 52) return truncated();
    n = be16(tag.data() + 48);
    mo = be16(tag.data() + 50);
    if (n < 2 || n > 4096 || mo < 2 || mo > 4096) return invalid("bad lut16 table size");
    off = 52;
  }
  // With lut16, i = 4, n = 256, g = 11 and o = 3, the input tables take 2048 bytes and end at
  // 2100; the CLUT takes 87846 bytes, so the output tables start at 89946.
  auto in_curves = read_lut_tables(tag, off, i, n, width);
  if (!in_curves) return base::unexpected(in_curves.error());
  std::vector<uint64_t> grid(i, g);
  const auto total = clut_size(grid, o);
  if (!total) return invalid("CLUT too large");
  auto samples = read_samples(tag, off, *total, width);
  if (!samples) return base::unexpected(samples.error());
  off += *total * uint64_t(width);
  auto out_curves = read_lut_tables(tag, off, o, mo, width);
  if (!out_curves) return base::unexpected(out_curves.error());

  LutPipeline p;
  p.inputs = i;
  p.outputs = o;
  p.kind = lut16 ? LutPipeline::kLut16 : LutPipeline::kLut8;
  // The matrix is used only from PCS to device with three inputs; in the other direction its
  // values are read but add no stage.
  if (dir == LutDirection::PcsToDevice && i == 3) {
    bool identity = true;
    // Elements 0, 4 and 8 are the diagonal. One s15f16 step is about 0.000015, well above the
    // tolerance, so only an exact identity is dropped.
    for (int k = 0; k < 9; ++k)
      if (!(std::abs(m[k] - ((k % 4 == 0) ? 1.0 : 0.0)) < 1e-6)) identity = false;
    if (!identity) p.stages.push_back(Stage::make_matrix(3, 3, std::move(m), {0, 0, 0}));
  }
  // Stages are appended in the order the data passes through them, after the matrix if there is
  // one.
  p.stages.push_back(Stage::make_curves(std::move(*in_curves)));
  p.stages.push_back(Stage::make_clut(new_clut(std::move(grid), o, std::move(*samples))));
  p.stages.push_back(Stage::make_curves(std::move(*out_curves)));
  return p;
}

// The block is 48 bytes: nine matrix elements, then three offsets starting at byte 36.
base::expected<Stage, IccError> read_lutab_matrix(std::span<const uint8_t> tag, uint64_t off) {
  if (!range_within(off, 48, tag.size())) return truncated();
  std::vector<double> m(9), o(3);
  for (int k = 0; k < 9; ++k) m[k] = s15f16(tag.data() + off + 4 * k);
  for (int k = 0; k < 3; ++k) o[k] = s15f16(tag.data() + off + 36 + 4 * k);
  return Stage::make_matrix(3, 3, std::move(m), std::move(o));
}

// The block at q holds a 16-byte grid field, the precision at byte 16 and the samples from byte
// 20. Unlike lut8 and lut16, each input has its own grid size.
base::expected<Stage, IccError> read_lutab_clut(std::span<const uint8_t> tag, uint64_t q, uint64_t i,
                                                uint64_t o) {
  std::vector<uint64_t> grid(i);
  for (uint64_t k = 0; k < i; ++k) {
    // Checked byte by byte, so a zero among the bytes present is reported before a truncation
    // further on.
    if (!range_within(q, k + 1, tag.size())) return truncated();
    grid[k] = tag[q + k];
    if (grid[k] == 0) return invalid("zero grid points");
  }
  if (!range_within(q, 17, tag.size())) return truncated();
  const uint8_t precision = tag[q + 16];
  const auto total = clut_size(grid, o);
  if (!total) return invalid("CLUT too large");
  if (precision != 1 && precision != 2) return invalid("CLUT precision " + std::to_string(precision));
  // The precision is also the sample width in bytes, which is why other values are refused first.
  // This read does its own range check, as the one above covers only 17 bytes.
  auto samples = read_samples(tag, q + 20, *total, precision);
  if (!samples) return base::unexpected(samples.error());
  return Stage::make_clut(new_clut(std::move(grid), o, std::move(*samples)));
}

// Reads both lutAtoB and lutBtoA tags. Their elements are found by offset, so file order does not
// matter; the order of the calls below sets the order of the stages.
base::expected<LutPipeline, IccError> read_mab(std::span<const uint8_t> tag, bool a2b) {
  if (tag.size() < 10) return truncated();
  const uint64_t i = tag[8], o = tag[9];
  if (i < 1 || i > 15 || o < 1 || o > 15) return invalid("bad lutAB dimensions");
  if (tag.size() < 32) return truncated();
  // Offsets count from the start of the tag, and zero means that the element is absent.
  const uint64_t b_off = be32(tag.data() + 12), m_off = be32(tag.data() + 16), mc_off = be32(tag.data() + 20),
                 c_off = be32(tag.data() + 24), a_off = be32(tag.data() + 28);
  LutPipeline p;
  p.inputs = i;
  p.outputs = o;
  p.kind = LutPipeline::kLutAB;
  // Each step appends its stage or gives the error that ends the read.
  auto curves = [&](uint64_t off, uint64_t n) -> std::optional<IccError> {
    auto c = read_curve_set(tag, off, n);
    if (!c) return c.error();
    p.stages.push_back(Stage::make_curves(std::move(*c)));
    return std::nullopt;
  };
  auto push = [&](base::expected<Stage, IccError> s) -> std::optional<IccError> {
    if (!s) return s.error();
    p.stages.push_back(std::move(*s));
    return std::nullopt;
  };
  // The sense is inverted here: a filled optional is a failure, so each test below is true when
  // the step went wrong.
  std::optional<IccError> e;
  if (a2b) {
    // Device to PCS runs A curves, CLUT, M curves, matrix, B curves. A curves have one curve per
    // input; everything after the CLUT works on the output channels.
    if (c_off != 0) {
      if (a_off == 0) return invalid("lutAtoB with CLUT but no A curves");
      if ((e = curves(a_off, i))) return base::unexpected(*e);
      if ((e = push(read_lutab_clut(tag, c_off, i, o)))) return base::unexpected(*e);
    } else if (i != o) {
      // The CLUT is the only element that can change the channel count, so without one both counts
      // must agree.
      return invalid("lutAtoB without CLUT changes channel count");
    }
    if (m_off != 0) {
      // A zero offset is not tested here: it would point at the tag's own signature, which
      // read_curve_data refuses as a curve type.
      if ((e = curves(mc_off, o))) return base::unexpected(*e);
      if ((e = push(read_lutab_matrix(tag, m_off)))) return base::unexpected(*e);
    }
    if (b_off == 0) return invalid("lutAtoB without B curves");
    if ((e = curves(b_off, o))) return base::unexpected(*e);
  } else {
    // The mirror image of the branch above: B curves, matrix, M curves, CLUT, A curves. Now the A
    // curves follow the CLUT and are counted by outputs.
    if (b_off == 0) return invalid("lutBtoA without B curves");
    if ((e = curves(b_off, i))) return base::unexpected(*e);
    if (m_off != 0) {
      if ((e = push(read_lutab_matrix(tag, m_off)))) return base::unexpected(*e);
      if ((e = curves(mc_off, i))) return base::unexpected(*e);
    }
    if (c_off != 0) {
      if (a_off == 0) return invalid("lutBtoA with CLUT but no A curves");
      if ((e = push(read_lutab_clut(tag, c_off, i, o)))) return base::unexpected(*e);
      if ((e = curves(a_off, o))) return base::unexpected(*e);
    } else if (i != o) {
      return invalid("lutBtoA without CLUT changes channel count");
    }
  }
  return p;
}

}  // namespace

// Absence is not an error: it gives a success holding an empty optional, which callers must tell
// apart from a failure.
base::expected<std::optional<std::span<const uint8_t>>, IccError> find_tag(std::span<const TagEntry> tags,
                                                                           std::span<const uint8_t> data,
                                                                           uint32_t signature) {
  for (const auto& t : tags) {
    if (t.signature != signature) continue;
    // With duplicate signatures the first entry decides, even if its range is bad; later ones are
    // not tried.
    if (!range_within(t.offset, t.size, data.size())) return truncated();
    return data.subspan(t.offset, t.size);
  }
  return std::optional<std::span<const uint8_t>>{};
}

namespace {

// Looks a tag up and reads it with `read`: nothing when absent, else the value or the first error.
template <typename T, typename Read>
base::expected<std::optional<T>, IccError> read_present(std::span<const TagEntry> tags,
                                                        std::span<const uint8_t> data, uint32_t signature,
                                                        Read&& read) {
  auto tag = find_tag(tags, data, signature);
  if (!tag) return base::unexpected(tag.error());
  if (!*tag) return std::optional<T>{};
  // The first dereference unwraps the expected, the second the optional; both were tested above.
  base::expected<T, IccError> v = read(**tag);
  if (!v) return base::unexpected(std::move(v).error());
  return std::optional<T>(std::move(*v));
}

}  // namespace

// The values start at byte 8, after the type signature and four bytes that are not examined. A tag
// that is too short gives the same invalid error as a wrong type.
base::expected<XyzValue, IccError> read_xyz_data(std::span<const uint8_t> tag, uint32_t signature) {
  if (tag.size() < 20 || be32(tag.data()) != sig("XYZ "))
    return invalid("tag " + signature_text(signature) + " is not XYZType");
  return XyzValue{s15f16(tag.data() + 8), s15f16(tag.data() + 12), s15f16(tag.data() + 16)};
}

base::expected<std::optional<XyzValue>, IccError> read_xyz_tag(std::span<const TagEntry> tags,
                                                               std::span<const uint8_t> data,
                                                               uint32_t signature) {
  return read_present<XyzValue>(tags, data, signature, [&](auto t) { return read_xyz_data(t, signature); });
}

// The returned size lets read_curve_set find the next curve, so it must match the bytes consumed
// in every branch.
base::expected<std::pair<ToneCurve, uint64_t>, IccError> read_curve_data(std::span<const uint8_t> b) {
  const uint64_t n = b.size();
  if (n < 4) return truncated();
  const uint32_t type = be32(b.data());
  if (type == sig("curv")) {
    if (n < 12) return truncated();
    const uint64_t c = be32(b.data() + 8);
    // The entry count selects the form: none means identity, one means a gamma, more mean a
    // sampled table.
    if (c == 0) return std::pair{ToneCurve::identity(), uint64_t{12}};
    if (c == 1) {
      if (n < 14) return truncated();
      // The single entry is a gamma with 8 fraction bits: 0x0233 is 563, and 563 / 256 is about
      // 2.199.
      return std::pair{ToneCurve::gamma(double(be16(b.data() + 12)) / 256.0), uint64_t{14}};
    }
    if (c > kMaxCurveEntries) return invalid("curve too long");
    auto s = read_samples(b, 12, c, 2);
    if (!s) return base::unexpected(s.error());
    return std::pair{ToneCurve::table(std::move(*s)), 12 + 2 * c};
  }
  if (type == sig("para")) {
    if (n < 10) return truncated();
    const uint16_t t = be16(b.data() + 8);
    if (t > 4) return unsupported("parametric curve type " + std::to_string(t));
    // Parameters stored for each function type; type 3 has 5, so it occupies 12 + 20 = 32 bytes.
    static constexpr int kCounts[5] = {1, 3, 4, 5, 7};
    const uint64_t occupied = 12 + 4 * uint64_t(kCounts[t]);
    if (n < occupied) return truncated();
    // Parameters that the type does not store stay zero.
    std::array<double, 7> p{};
    for (int k = 0; k < kCounts[t]; ++k) p[k] = s15f16(b.data() + 12 + 4 * k);
    if (t == 0) return std::pair{ToneCurve::gamma(p[0]), occupied};
    return std::pair{ToneCurve::parametric(t, p), occupied};
  }
  return unsupported("curve type " + signature_text(type));
}

base::expected<std::optional<ToneCurve>, IccError> read_curve_tag(std::span<const TagEntry> tags,
                                                                  std::span<const uint8_t> data,
                                                                  uint32_t signature) {
  return read_present<ToneCurve>(tags, data, signature, [](auto t) -> base::expected<ToneCurve, IccError> {
    auto c = read_curve_data(t);
    if (!c) return base::unexpected(c.error());
    // A curve in its own tag has no successor, so the occupied size is dropped.
    return std::move(c->first);
  });
}

base::expected<std::vector<ToneCurve>, IccError> read_curve_set(std::span<const uint8_t> tag, uint64_t off,
                                                                uint64_t count) {
  std::vector<ToneCurve> out;
  for (uint64_t k = 0; k < count; ++k) {
    // Needed before subspan, whose offset must not lie past the end of the span.
    if (off >= tag.size()) return truncated();
    auto c = read_curve_data(tag.subspan(off));
    if (!c) return base::unexpected(c.error());
    out.push_back(std::move(c->first));
    // Rounds up to the next multiple of 4: a one-entry curve of 14 bytes moves the offset by 16,
    // an identity of 12 bytes by 12.
    off += (c->second + 3) / 4 * 4;  // both are below 2^32 + 2^22, no wrap
  }
  return out;
}

// The direction matters only to the two mft types; for the others the type signature itself fixes
// the stage order.
base::expected<LutPipeline, IccError> read_lut_data(std::span<const uint8_t> tag, LutDirection dir) {
  if (tag.size() < 4) return truncated();
  const uint32_t type = be32(tag.data());
  if (type == sig("mft1")) return read_mft(tag, false, dir);
  if (type == sig("mft2")) return read_mft(tag, true, dir);
  if (type == sig("mAB ")) return read_mab(tag, true);
  if (type == sig("mBA ")) return read_mab(tag, false);
  return unsupported("LUT type " + signature_text(type));
}

base::expected<std::optional<LutPipeline>, IccError> read_lut_tag(std::span<const TagEntry> tags,
                                                                  std::span<const uint8_t> data,
                                                                  uint32_t signature,
                                                                  LutDirection direction) {
  return read_present<LutPipeline>(tags, data, signature,
                                   [&](auto t) { return read_lut_data(t, direction); });
}

std::string read_ascii_text(std::span<const uint8_t> bytes) {
  // Without a zero byte the whole span is taken.
  const auto end = std::find(bytes.begin(), bytes.end(), uint8_t{0});
  const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), size_t(end - bytes.begin()));
  return std::string(base::trim_unicode_space(base::utf8_lossy(raw)));
}

std::string read_text_tag(std::span<const uint8_t> tag) {
  const uint64_t s = tag.size();
  if (s < 4) return {};
  const uint32_t type = be32(tag.data());
  if (type == sig("desc")) {
    // A desc tag too short for its length field is given length 0, so the field is not read.
    const uint64_t a = s < 12 ? 0 : be32(tag.data() + 8);
    if (range_within(12, a, s)) return read_ascii_text(tag.subspan(12, a));
    return {};
  }
  if (type == sig("mluc")) {
    // 28 bytes are the 16-byte header and one 12-byte record.
    if (s < 28) return {};
    const uint64_t r = be32(tag.data() + 8), z = be32(tag.data() + 12);
    if (r == 0) return {};
    std::optional<uint64_t> chosen;
    // The first record is the fallback and the first one whose language is "en" wins. The limit of
    // 256 bounds the loop whatever count is declared, also when the record size z is zero and each
    // step sees the same record.
    for (uint64_t k = 0; k < std::min<uint64_t>(r, 256); ++k) {
      const uint64_t at = 16 + k * z;  // k < 256 and z < 2^32: no wrap
      if (!range_within(at, 12, s)) break;
      if (!chosen) chosen = at;
      if (tag[at] == 'e' && tag[at + 1] == 'n') {
        chosen = at;
        break;
      }
    }
    if (!chosen) return {};
    const uint64_t len = be32(tag.data() + *chosen + 4), off = be32(tag.data() + *chosen + 8);
    if (!range_within(off, len, s)) return {};
    // The length is in bytes, so an odd last byte is ignored.
    std::vector<uint16_t> units(len / 2);
    for (uint64_t k = 0; k < units.size(); ++k) units[k] = be16(tag.data() + off + 2 * k);
    while (!units.empty() && units.back() == 0) units.pop_back();
    return std::string(base::trim_unicode_space(decode_utf16_lossy(units)));
  }
  // Text starts after 8 bytes; a shorter tag gives an empty span.
  if (type == sig("text")) return read_ascii_text(tag.subspan(8 <= s ? 8 : s));
  return {};
}

}  // namespace qv::cms
