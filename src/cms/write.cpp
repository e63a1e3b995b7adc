// ICC serialisation in the version 4.3 layout, with a fixed header date so equal profiles give equal
// bytes (and so equal fingerprints).
#include "cms/write.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/numeric.hpp"
#include "cms/text_util.hpp"

namespace qv::cms {
namespace {

// Growing output buffer that stores numbers big-endian, as ICC requires. The encoders fill one and
// move `v` out at the end.
class Bytes {
 public:
  std::vector<uint8_t> v;
  void u8(uint8_t x) { v.push_back(x); }
  void u16(uint16_t x) {
    v.push_back(uint8_t(x >> 8));
    v.push_back(uint8_t(x));
  }
  void u32(uint32_t x) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(x >> s));
  }
  // The cast keeps the two's complement bits, so -1.0 is stored as FF FF 00 00.
  void s15(double x) { u32(uint32_t(encode_s15f16(x))); }
  void zeros(size_t n) { v.insert(v.end(), n, 0); }
  // Rounds the length up to a multiple of 4 (18 becomes 20, 20 stays). It counts from the start of
  // this buffer, so alignment in the file holds only if the buffer itself lands on a multiple of
  // 4.
  void pad4() { v.resize((v.size() + 3) / 4 * 4, 0); }
  void append(const std::vector<uint8_t>& o) { v.insert(v.end(), o.begin(), o.end()); }
  // Overwrites four bytes that must already exist; it does not grow the buffer.
  void put_u32(size_t at, uint32_t x) {
    for (int k = 0; k < 4; ++k) v[at + k] = uint8_t(x >> (24 - 8 * k));
  }
};

using K = Stage::Kind;

bool is_kind(const Stage& s, K k) {
  return s.kind == k;
}

// lut8Type and lut16Type store a single grid size for all inputs, so a table with differing sizes
// cannot take those forms.
bool uniform_grid(const ClutTable& t) {
  if (t.inputs < 1 || t.grid_points.empty()) return false;
  return std::all_of(t.grid_points.begin(), t.grid_points.end(),
                     [&](uint64_t g) { return g == t.grid_points[0]; });
}

// Grid sizes are written as single bytes. The limit of 15 inputs also keeps them within the 16
// grid bytes of write_clut_element.
bool fits_byte_grid(const ClutTable& t) {
  return t.inputs <= 15 && t.outputs <= 15 &&
         std::all_of(t.grid_points.begin(), t.grid_points.end(),
                     [](uint64_t g) { return g >= 1 && g <= 255; });
}

bool is_3x3(const Stage& s) {
  return s.kind == K::Matrix && s.rows == 3 && s.cols == 3 && s.offsets.size() == 3;
}

// Entries needed to tabulate a curve: two describe a straight line, a formula curve gets 1024, and
// a table keeps its own size.
uint64_t natural_size(const ToneCurve& c) {
  switch (c.kind) {
    case ToneCurve::Kind::Identity:
      return 2;
    case ToneCurve::Kind::Gamma:
    case ToneCurve::Kind::Parametric:
      return 1024;
    case ToneCurve::Kind::Table:
      return c.samples.size();
  }
  return 2;
}

// One length is stored for the whole set, so the largest need wins: a 300-entry table beside a
// gamma curve gives 1024. The result is held to lut16Type's range of 2 to 4096, so a 5000-entry
// table is resampled to 4096.
uint64_t table_length(const std::vector<ToneCurve>& set) {
  uint64_t n = 2;
  if (!set.empty()) {
    n = 0;
    for (const auto& c : set) n = std::max(n, natural_size(c));
  }
  return std::clamp<uint64_t>(n, 2, 4096);
}

// A table that already has the wanted length is written from its own samples, which avoids
// resampling loss; other curves are sampled at `length` points.
void write_tables(Bytes& b, const std::vector<ToneCurve>& set, uint64_t length, bool lut16) {
  for (const auto& c : set) {
    const std::vector<float> s = (c.kind == ToneCurve::Kind::Table && c.samples.size() == length)
                                     ? c.samples
                                     : sample_tone_curve(c, length);
    for (float x : s) lut16 ? b.u16(encode_u16_sample(x)) : b.u8(encode_u8_sample(x));
  }
}

void write_clut_element(Bytes& b, const ClutTable& t) {
  for (int k = 0; k < 16; ++k) b.u8(uint64_t(k) < t.inputs ? uint8_t(t.grid_points[k]) : 0);
  // Bytes per sample: the table is written in 16 bits.
  b.u8(2);
  b.zeros(3);
  for (float x : t.samples) b.u16(encode_u16_sample(x));
  // The A curves follow directly and must start on a 4-byte boundary; an odd number of 16-bit
  // samples would break that.
  b.pad4();
}

// Nine coefficients, then three offsets, 48 bytes in all. The caller must have checked is_3x3,
// since the element carries no sizes.
void write_matrix_element(Bytes& b, const Stage& m) {
  for (double x : m.matrix) b.s15(x);
  for (double x : m.offsets) b.s15(x);
}

}  // namespace

// Rounds to the nearest 1/65536: 0.9642 becomes 63190 (0xF6D6). NaN is caught first because it has
// no integer value.
int32_t encode_s15f16(double v) {
  if (std::isnan(v)) return 0;
  return base::saturate_cast<int32_t>(std::round(v * 65536.0));
}

uint16_t encode_u16_sample(float v) {
  // Must come before the clamp, which lets NaN through to an integer cast with undefined
  // behaviour. Below, adding 0.5 and truncating rounds to nearest: 0.5 gives 32768.
  if (std::isnan(v)) return 0;
  const float x = std::clamp(v, 0.0f, 1.0f) * 65535.0f + 0.5f;
  return uint16_t(std::min<uint32_t>(uint32_t(x), 65535));
}

// The same scheme in 8 bits: 0.5 becomes 127.5 + 0.5, stored as 128, and out-of-range values are
// held to 0 or 255.
uint8_t encode_u8_sample(float v) {
  if (std::isnan(v)) return 0;
  const float x = std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f;
  return uint8_t(std::min<uint32_t>(uint32_t(x), 255));
}

std::vector<uint8_t> write_xyz_tag(const XyzValue& v) {
  Bytes b;
  b.u32(sig("XYZ "));
  b.zeros(4);
  b.s15(v.x);
  b.s15(v.y);
  b.s15(v.z);
  return std::move(b.v);
}

std::vector<uint8_t> write_curve_tag(const ToneCurve& c) {
  Bytes b;
  switch (c.kind) {
    case ToneCurve::Kind::Identity:
      b.u32(sig("curv"));
      b.zeros(4);
      // A count of zero is how curveType expresses the identity.
      b.u32(0);
      break;
    case ToneCurve::Kind::Gamma:
      b.u32(sig("para"));
      b.zeros(4);
      b.u16(0);
      b.zeros(2);
      // Parametric type 0 is a plain power. It stores the exponent as s15Fixed16 (2.2 becomes
      // 0x00023333), finer than the 8 fraction bits of a one-entry curveType.
      b.s15(c.params[0]);
      break;
    case ToneCurve::Kind::Parametric: {
      // Parameters per function type 0 to 3; type 4 takes all seven. The count is not stored, so a
      // reader derives it from the type.
      static constexpr int kCounts[4] = {1, 3, 4, 5};
      const int n = c.function_type < 4 ? kCounts[c.function_type] : 7;
      b.u32(sig("para"));
      b.zeros(4);
      b.u16(c.function_type);
      b.zeros(2);
      for (int k = 0; k < n; ++k) b.s15(c.params[k]);
      break;
    }
    case ToneCurve::Kind::Table:
      b.u32(sig("curv"));
      b.zeros(4);
      b.u32(uint32_t(c.samples.size()));
      for (float x : c.samples) b.u16(encode_u16_sample(x));
      break;
  }
  return std::move(b.v);
}

// Each curve is padded so that the next starts on a multiple of 4: a 3-sample table takes 12 + 6 =
// 18 bytes and is filled up to 20.
std::vector<uint8_t> write_curve_set(std::span<const ToneCurve> curves) {
  Bytes b;
  for (const auto& c : curves) {
    b.append(write_curve_tag(c));
    b.pad4();
  }
  return std::move(b.v);
}

// Writes one en-US record of 12 bytes. The text starts at 28, after 16 bytes of header and the
// record, and its length is in bytes, not characters: "Hi" gives length 4. A character outside the
// basic plane takes two units, so 4 bytes.
std::vector<uint8_t> write_mluc_tag(std::string_view text) {
  const auto units = encode_utf16(text);
  Bytes b;
  b.u32(sig("mluc"));
  b.zeros(4);
  b.u32(1);
  b.u32(12);
  b.u16(uint16_t(('e' << 8) | 'n'));
  b.u16(uint16_t(('U' << 8) | 'S'));
  b.u32(uint32_t(units.size() * 2));
  b.u32(28);
  for (uint16_t u : units) b.u16(u);
  return std::move(b.v);
}

// Accepts Curves, Clut, Curves with an optional 3x3 matrix in front. Every shape check precedes
// the first byte written, so a refused list leaves no partial tag.
std::optional<std::vector<uint8_t>> write_lut_tag(const LutPipeline& lut) {
  const auto& st = lut.stages;
  size_t first = 0;
  if (st.size() == 4 && is_3x3(st[0])) first = 1;
  if (st.size() != first + 3 || !is_kind(st[first], K::Curves) || !is_kind(st[first + 1], K::Clut) ||
      !is_kind(st[first + 2], K::Curves))
    return std::nullopt;
  const ClutTable& t = *st[first + 1].clut;
  // The reader takes one table per channel, so the curve sets must match the table's channels.
  if (!uniform_grid(t) || !fits_byte_grid(t) || st[first].curves.size() != t.inputs ||
      st[first + 2].curves.size() != t.outputs)
    return std::nullopt;
  const bool lut16 = lut.kind == LutPipeline::kLut16;
  if (!lut16 && lut.kind != LutPipeline::kLut8) return std::nullopt;

  Bytes b;
  b.u32(lut16 ? sig("mft2") : sig("mft1"));
  b.zeros(4);
  b.u8(uint8_t(t.inputs));
  b.u8(uint8_t(t.outputs));
  b.u8(uint8_t(t.grid_points[0]));
  b.u8(0);
  if (first == 1) {
    for (double x : st[0].matrix) b.s15(x);
  } else {
    // Without a matrix stage the field still has to be filled, so the identity is written: k = 0,
    // 4 and 8 are the diagonal.
    for (int k = 0; k < 9; ++k) b.s15(k % 4 == 0 ? 1.0 : 0.0);
  }
  // lut8Type tables have a fixed 256 entries and no length fields; only lut16Type stores the two
  // lengths.
  uint64_t in_len = 256, out_len = 256;
  if (lut16) {
    in_len = table_length(st[first].curves);
    out_len = table_length(st[first + 2].curves);
    b.u16(uint16_t(in_len));
    b.u16(uint16_t(out_len));
  }
  write_tables(b, st[first].curves, in_len, lut16);
  for (float x : t.samples) lut16 ? b.u16(encode_u16_sample(x)) : b.u8(encode_u8_sample(x));
  write_tables(b, st[first + 2].curves, out_len, lut16);
  return std::move(b.v);
}

// Brings both directions into A-to-B order and matches the stage kinds as a string, so one set of
// checks and one layout serve both. A kind other than curves, matrix or table becomes '?' and
// matches no shape.
std::optional<std::vector<uint8_t>> write_lutab_tag(const LutPipeline& lut, bool a2b) {
  const auto& st = lut.stages;
  const uint64_t i = lut.inputs, o = lut.outputs;
  if (i < 1 || i > 15 || o < 1 || o > 15) return std::nullopt;
  // Element roles in lutAtoB order: A, Clut, M, Matrix, B. A lutBtoA list is the same shape read
  // backwards ([B, Matrix, M, Clut, A]).
  std::vector<const Stage*> seq;
  for (const auto& s : st) seq.push_back(&s);
  if (!a2b) std::reverse(seq.begin(), seq.end());
  std::string kinds;
  for (const Stage* s : seq)
    kinds += s->kind == K::Curves ? 'c' : s->kind == K::Matrix ? 'm' : s->kind == K::Clut ? 't' : '?';
  // Elements the shape lacks stay null, and the code below tests `mat` and `clut` for that. M
  // comes only with a matrix and A only with a table, so those two need no test of their own.
  const Stage *A = nullptr, *B = nullptr, *M = nullptr, *mat = nullptr, *clut = nullptr;
  if (kinds == "c") {
    B = seq[0];
  } else if (kinds == "cmc") {
    M = seq[0], mat = seq[1], B = seq[2];
  } else if (kinds == "ctc") {
    A = seq[0], clut = seq[1], B = seq[2];
  } else if (kinds == "ctcmc") {
    A = seq[0], clut = seq[1], M = seq[2], mat = seq[3], B = seq[4];
  } else {
    return std::nullopt;
  }
  // Only what the reader takes back: curve counts per channel, a 3x3 matrix, a table of i inputs and
  // o outputs whose grid fits in bytes.
  const uint64_t b_count = a2b ? o : i, m_count = a2b ? o : i, a_count = a2b ? i : o;
  if (B->curves.size() != b_count) return std::nullopt;
  if (mat && (!is_3x3(*mat) || M->curves.size() != m_count)) return std::nullopt;
  if (clut && (clut->clut->inputs != i || clut->clut->outputs != o || !fits_byte_grid(*clut->clut) ||
               A->curves.size() != a_count))
    return std::nullopt;
  // Only a table can change the number of channels.
  if (!clut && i != o) return std::nullopt;

  Bytes b;
  b.u32(a2b ? sig("mAB ") : sig("mBA "));
  b.zeros(4);
  b.u8(uint8_t(i));
  b.u8(uint8_t(o));
  b.zeros(2);
  b.zeros(20);  // element offsets, filled below
  // The B curves follow the 32-byte header directly. The other offsets, at bytes 16 to 28, are set
  // as their elements are appended, and one left at zero means the element is absent.
  b.put_u32(12, 32);
  b.append(write_curve_set(B->curves));
  if (mat) {
    b.put_u32(16, uint32_t(b.v.size()));
    write_matrix_element(b, *mat);
    b.put_u32(20, uint32_t(b.v.size()));
    b.append(write_curve_set(M->curves));
  }
  if (clut) {
    b.put_u32(24, uint32_t(b.v.size()));
    write_clut_element(b, *clut->clut);
    b.put_u32(28, uint32_t(b.v.size()));
    b.append(write_curve_set(A->curves));
  }
  return std::move(b.v);
}

// Encodes the tags first, then lays out their data, and writes the header last, because the total
// size and the tag offsets depend on both. Optional fields that are unset yield no tag.
std::vector<uint8_t> write_icc_profile(const Profile& p) {
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> tags;
  tags.emplace_back(sig("desc"), write_mluc_tag(p.description));
  tags.emplace_back(sig("cprt"), write_mluc_tag(p.copyright));
  tags.emplace_back(sig("wtpt"), write_xyz_tag(p.white_point));
  if (p.black_point) tags.emplace_back(sig("bkpt"), write_xyz_tag(*p.black_point));
  if (p.chromatic_adaptation) {
    Bytes b;
    b.u32(sig("sf32"));
    b.zeros(4);
    for (double x : *p.chromatic_adaptation) b.s15(x);
    tags.emplace_back(sig("chad"), std::move(b.v));
  }
  if (p.colorant_matrix) {
    const auto& m = *p.colorant_matrix;
    const uint32_t names[3] = {sig("rXYZ"), sig("gXYZ"), sig("bXYZ")};
    // The matrix is stored by rows and each tag holds one column: green (c = 1) takes elements 1,
    // 4 and 7.
    for (int c = 0; c < 3; ++c) tags.emplace_back(names[c], write_xyz_tag({m[c], m[3 + c], m[6 + c]}));
  }
  if (p.rgb_trc) {
    const uint32_t names[3] = {sig("rTRC"), sig("gTRC"), sig("bTRC")};
    for (int c = 0; c < 3; ++c) tags.emplace_back(names[c], write_curve_tag((*p.rgb_trc)[c]));
  }
  if (p.gray_trc) tags.emplace_back(sig("kTRC"), write_curve_tag(*p.gray_trc));
  const uint32_t a2b_names[3] = {sig("A2B0"), sig("A2B1"), sig("A2B2")};
  const uint32_t b2a_names[3] = {sig("B2A0"), sig("B2A1"), sig("B2A2")};
  for (int dir = 0; dir < 2; ++dir) {
    for (int k = 0; k < 3; ++k) {
      const auto& lut = dir == 0 ? p.a2b[k] : p.b2a[k];
      if (!lut) continue;
      auto bytes = lut->kind == LutPipeline::kLutAB ? write_lutab_tag(*lut, dir == 0) : write_lut_tag(*lut);
      if (bytes) tags.emplace_back(dir == 0 ? a2b_names[k] : b2a_names[k], std::move(*bytes));
    }
  }

  const uint64_t n = tags.size();
  // 128 bytes of header, 4 of tag count and 12 per tag: nine tags put the data at 240. The sum is
  // a multiple of 4, so blocks aligned within `data` are aligned in the file too.
  const uint64_t data_start = 132 + 12 * n;
  Bytes data;
  struct Block {
    size_t pos, size;
  };
  std::vector<Block> blocks;
  std::vector<Block> entries;
  for (const auto& [signature, bytes] : tags) {
    std::optional<Block> found;
    for (const auto& blk : blocks)
      if (blk.size == bytes.size() && std::equal(bytes.begin(), bytes.end(), data.v.begin() + blk.pos)) {
        found = blk;
        break;
      }
    if (!found) {
      // The size is taken before padding, as the tag table must give the true length.
      found = Block{data.v.size(), bytes.size()};
      blocks.push_back(*found);
      data.append(bytes);
      data.pad4();
    }
    entries.push_back(*found);
  }

  Bytes out;
  const uint64_t total = data_start + data.v.size();
  out.u32(uint32_t(total));
  out.u32(0);
  out.u8(4), out.u8(0x30), out.u16(0);
  out.u32(profile_class_signature(p.device_class));
  out.u32(color_space_signature(p.color_space));
  out.u32(p.pcs_is_lab ? sig("Lab ") : sig("XYZ "));
  for (uint16_t x : {2026, 1, 1, 0, 0, 0}) out.u16(x);
  out.u32(sig("acsp"));
  out.zeros(4 + 4 + 4 + 4 + 8);
  out.u32(p.rendering_intent);
  // The PCS illuminant, D50, as s15Fixed16: 0.9642, 1.0, 0.8249.
  out.u32(0xF6D6), out.u32(0x10000), out.u32(0xD32D);
  // Creator, profile ID and reserved bytes, which bring the header to 128. A zero ID means that
  // none was computed.
  out.zeros(4 + 16 + 28);
  out.u32(uint32_t(n));
  for (size_t k = 0; k < tags.size(); ++k) {
    out.u32(tags[k].first);
    // `entries` runs parallel to `tags`; its positions count from the start of the data, so
    // data_start makes them file offsets.
    out.u32(uint32_t(data_start + entries[k].pos));
    out.u32(uint32_t(entries[k].size));
  }
  out.append(data.v);
  return std::move(out.v);
}

IccBytes load_icc_profile(const Profile& p) {
  if (p.icc_bytes) return p.icc_bytes;
  return std::make_shared<const std::vector<uint8_t>>(write_icc_profile(p));
}

Profile finish_profile(Profile p) {
  // Bytes and fingerprint carried in with `p` may describe earlier field values. With the bytes
  // left in place, load_icc_profile would go on returning them.
  p.icc_bytes.reset();
  p.fingerprint.reset();
  p.icc_bytes = std::make_shared<const std::vector<uint8_t>>(write_icc_profile(p));
  return p;
}

}  // namespace qv::cms
