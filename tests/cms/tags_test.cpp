/*
 * Checks how the tag readers turn raw ICC tag bytes into curves, lookup-table pipelines, text and
 * XYZ values. Small builders write each tag byte by byte in memory, and the tests pass the result
 * to the matching reader, then compare either the decoded value or the exact error. Malformed tags
 * are mostly well-formed ones with one thing changed, such as a dropped byte, an overwritten count
 * or a shifted offset. The expected errors therefore also pin down which check a reader makes
 * first.
 */
#include "cms/tags.hpp"

#include <gtest/gtest.h>

#include "icc_fixture.hpp"

namespace qv::cms::tags_test {
namespace {

using namespace qv::cms::testing;
using namespace std::literals;
using K = Stage::Kind;

// The header takes 12 bytes and each parameter 4, so five parameters give 32 bytes. `cut` drops
// bytes from the end and must not exceed the tag's size.
std::vector<uint8_t> para(uint16_t type, std::vector<double> params, size_t cut = 0) {
  auto v = chars("para");
  put_u32(v, 0);
  put_u16(v, type);
  put_u16(v, 0);
  for (double p : params) put_s15(v, p);
  v.resize(v.size() - cut);
  return v;
}

std::vector<uint8_t> mft(bool lut16, uint8_t i, uint8_t o, uint8_t g, double m00 = 1.0, uint16_t n = 2,
                         uint16_t m = 2, bool header_only = false) {
  auto v = chars(lut16 ? "mft2" : "mft1");
  put_u32(v, 0);
  v.insert(v.end(), {i, o, g, 0});
  // Entries 0, 4 and 8 are the diagonal of the 3x3 matrix, so it is the identity unless `m00`
  // differs from 1.
  for (int k = 0; k < 9; ++k) put_s15(v, k == 0 ? m00 : (k % 4 == 0 ? 1.0 : 0.0));
  if (lut16) put_u16(v, n), put_u16(v, m);
  // Only the 16-bit form stores its table lengths; the 8-bit form always has 256 entries per
  // channel.
  const uint64_t in_n = lut16 ? n : 256, out_n = lut16 ? m : 256;
  // The grid holds o * g^i samples: 3 inputs, 3 outputs and 2 grid points give 3 * 2^3 = 24. With
  // 4 inputs and 255 points the count passes 12 billion, hence the 64-bit type and the
  // `header_only` switch, which leaves the grid and output tables unallocated.
  uint64_t clut = o;
  for (int k = 0; k < i; ++k) clut *= g;
  const uint64_t samples = header_only ? i * in_n : i * in_n + clut + o * out_n;
  v.resize(v.size() + samples * (lut16 ? 2 : 1), 0x80);
  return v;
}

// lutAtoB/lutBtoA with the given element offsets and raw element bytes appended after the header.
std::vector<uint8_t> mab(const char* type, uint8_t i, uint8_t o, std::array<uint32_t, 5> offsets,
                         const std::vector<uint8_t>& elements) {
  auto v = chars(type);
  put_u32(v, 0);
  v.insert(v.end(), {i, o, 0, 0});
  // The five offsets are, in order, B curves, matrix, M curves, CLUT and A curves; 0 means the
  // element is absent. They end the header at byte 32, so the first appended element has offset
  // 32.
  for (uint32_t off : offsets) put_u32(v, off);
  v.insert(v.end(), elements.begin(), elements.end());
  return v;
}

// An empty curve is 12 bytes, already a multiple of four, so the curves need no padding between
// them. Three take 36 bytes, which puts whatever follows them in a `mab` tag at offset 32 + 36 =
// 68.
std::vector<uint8_t> identity_curves(int n) {
  std::vector<uint8_t> v;
  for (int k = 0; k < n; ++k) {
    auto c = curv_tag({});
    v.insert(v.end(), c.begin(), c.end());
  }
  return v;
}

TEST(CurveReader, CurvAndParaVariants) {
  auto id = read_curve_data(curv_tag({}));
  ASSERT_TRUE(id);
  EXPECT_EQ(id->first, ToneCurve::identity());
  EXPECT_EQ(id->second, 12u);
  // A single entry is a gamma in 1/256 steps: 0x0233 is 563, and 563 / 256 = 2.19921875. The
  // second member of the result is the number of bytes used, here 12 + 2.
  auto g = read_curve_data(curv_tag({0x0233}));
  ASSERT_TRUE(g);
  EXPECT_EQ(g->first, ToneCurve::gamma(2.19921875));
  EXPECT_EQ(g->second, 14u);
  auto t = read_curve_data(curv_tag({0, 65535}));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->first, ToneCurve::table({0.0f, 1.0f}));

  auto p0 = read_curve_data(para(0, {2.5}));
  ASSERT_TRUE(p0);
  EXPECT_EQ(p0->first, ToneCurve::gamma(2.5));
  auto p3 = read_curve_data(para(3, {2.5, 0.5, 0.25, 0.125, 0.0625}));
  ASSERT_TRUE(p3);
  // Parameters that the function type does not store are filled with zeros up to seven.
  EXPECT_EQ(p3->first, ToneCurve::parametric(3, {2.5, 0.5, 0.25, 0.125, 0.0625, 0, 0}));
  EXPECT_EQ(p3->second, 32u);
}

TEST(CurveReader, Errors) {
  auto too_long = curv_tag({});
  // Byte 8 holds the entry count. No entries follow it, so getting the length error rather than
  // the truncation error shows that the limit is tested before the data size.
  set_u32(too_long, 8, 0x100001);
  const std::pair<std::vector<uint8_t>, IccError> cases[] = {
      {para(3, {2.4, 0.5, 0.25, 0.125}), IccError::truncated()},  // 28 bytes
      {para(5, {1, 1, 1, 1, 1, 1, 1}), IccError::unsupported("parametric curve type 5")},
      {too_long, IccError::invalid("curve too long")},
      {curv_tag({1, 2, 3}), IccError::truncated()},  // resized below
      {chars("sf32\0\0\0\0"sv), IccError::unsupported("curve type sf32")},
      {chars("cur"), IccError::truncated()},
  };
  for (size_t k = 0; k < std::size(cases); ++k) {
    auto bytes = cases[k].first;
    if (k == 3) bytes.pop_back();
    auto r = read_curve_data(bytes);
    ASSERT_FALSE(r) << k;
    EXPECT_EQ(r.error(), cases[k].second) << k;
  }
}

TEST(CurveReader, CurveSetAlignsToFourBytes) {
  // The 32 leading bytes are filler. The first curve ends at 32 + 14 = 46, so the second must be
  // found at 48, after two padding bytes.
  std::vector<uint8_t> tag(32, 0);
  auto gamma = curv_tag({0x0100});  // 14 bytes
  tag.insert(tag.end(), gamma.begin(), gamma.end());
  tag.resize(48, 0);
  auto id = curv_tag({});
  tag.insert(tag.end(), id.begin(), id.end());
  auto set = read_curve_set(tag, 32, 2);
  ASSERT_TRUE(set);
  EXPECT_EQ((*set)[0], ToneCurve::gamma(1.0));
  EXPECT_EQ((*set)[1], ToneCurve::identity());
  // A third curve would start at byte 60, exactly the end of the tag, and its absence fails the
  // whole set.
  auto past = read_curve_set(tag, 32, 3);
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error(), IccError::truncated());
}

TEST(LutReader, Lut8And16Structure) {
  auto bad_size = read_lut_data(mft(true, 3, 3, 2, 1.0, 1, 2), LutDirection::DeviceToPcs);
  EXPECT_EQ(bad_size.error(), IccError::invalid("bad lut16 table size"));
  auto bad_dims = read_lut_data(mft(true, 16, 3, 2), LutDirection::DeviceToPcs);
  EXPECT_EQ(bad_dims.error(), IccError::invalid("bad lut dimensions"));

  auto plain = read_lut_data(mft(false, 3, 3, 2), LutDirection::PcsToDevice);
  ASSERT_TRUE(plain);
  ASSERT_EQ(plain->stages.size(), 3u);
  EXPECT_EQ(plain->stages[0].kind, K::Curves);
  EXPECT_EQ(plain->stages[1].kind, K::Clut);
  EXPECT_EQ(plain->kind, LutPipeline::kLut8);
  EXPECT_EQ(plain->stages[0].curves[0].samples.size(), 256u);

  // A matrix other than the identity becomes an extra first stage, but only in the PCS-to-device
  // direction. The same bytes read as device-to-PCS give three stages again.
  auto with_matrix = read_lut_data(mft(false, 3, 3, 2, 1.5), LutDirection::PcsToDevice);
  ASSERT_TRUE(with_matrix);
  ASSERT_EQ(with_matrix->stages.size(), 4u);
  EXPECT_EQ(with_matrix->stages[0].kind, K::Matrix);
  EXPECT_EQ(with_matrix->stages[0].matrix[0], 1.5);
  auto a2b = read_lut_data(mft(false, 3, 3, 2, 1.5), LutDirection::DeviceToPcs);
  ASSERT_TRUE(a2b);
  EXPECT_EQ(a2b->stages.size(), 3u);

  auto huge = mft(false, 4, 3, 255, 1.0, 2, 2, true);  // input tables only: the size check comes first
  EXPECT_EQ(read_lut_data(huge, LutDirection::DeviceToPcs).error(), IccError::invalid("CLUT too large"));
  auto big = read_lut_data(mft(false, 4, 3, 17), LutDirection::DeviceToPcs);
  ASSERT_TRUE(big);
  // 3 * 17^4 = 250563 samples.
  EXPECT_EQ(big->stages[1].clut->samples.size(), 250563u);

  auto cut = mft(true, 3, 3, 2);
  cut.pop_back();
  EXPECT_EQ(read_lut_data(cut, LutDirection::DeviceToPcs).error(), IccError::truncated());
  EXPECT_EQ(read_lut_data(chars("ncl2\0\0\0\0"sv), LutDirection::DeviceToPcs).error(),
            IccError::unsupported("LUT type ncl2"));
}

TEST(LutReader, LutAtoBStructureRules) {
  auto only_b =
      read_lut_data(mab("mAB ", 3, 3, {32, 0, 0, 0, 0}, identity_curves(3)), LutDirection::DeviceToPcs);
  ASSERT_TRUE(only_b);
  ASSERT_EQ(only_b->stages.size(), 1u);
  EXPECT_EQ(only_b->kind, LutPipeline::kLutAB);

  struct Case {
    std::vector<uint8_t> tag;
    IccError want;
  };
  // A CLUT element starts with 16 bytes of grid sizes, then the precision byte at index 16 and
  // three padding bytes.
  std::vector<uint8_t> clut_p3(20, 0);
  clut_p3[0] = clut_p3[1] = clut_p3[2] = 2;
  clut_p3[16] = 3;
  auto clut_elems = identity_curves(3);
  clut_elems.insert(clut_elems.end(), clut_p3.begin(), clut_p3.end());
  std::vector<uint8_t> matrix_elems = identity_curves(3);
  // The matrix element is 12 numbers of 4 bytes each, placed at offset 68.
  matrix_elems.resize(matrix_elems.size() + 48, 0);
  const Case cases[] = {
      {mab("mAB ", 3, 4, {32, 0, 0, 0, 0}, identity_curves(4)),
       IccError::invalid("lutAtoB without CLUT changes channel count")},
      {mab("mAB ", 3, 3, {0, 0, 0, 0, 0}, {}), IccError::invalid("lutAtoB without B curves")},
      {mab("mAB ", 3, 3, {32, 0, 0, 68, 0}, clut_elems),
       IccError::invalid("lutAtoB with CLUT but no A curves")},
      {mab("mBA ", 3, 3, {32, 0, 0, 68, 0}, clut_elems),
       IccError::invalid("lutBtoA with CLUT but no A curves")},
      {mab("mBA ", 3, 3, {0, 0, 0, 0, 0}, {}), IccError::invalid("lutBtoA without B curves")},
      {mab("mBA ", 3, 1, {32, 0, 0, 0, 0}, identity_curves(3)),
       IccError::invalid("lutBtoA without CLUT changes channel count")},
      {mab("mAB ", 3, 3, {32, 0, 0, 68, 32}, clut_elems), IccError::invalid("CLUT precision 3")},
      // A matrix without M curves reads the "curves" from the tag's first byte.
      {mab("mAB ", 3, 3, {32, 68, 0, 0, 0}, matrix_elems), IccError::unsupported("curve type mAB ")},
      {mab("mBA ", 3, 3, {32, 68, 0, 0, 0}, matrix_elems), IccError::unsupported("curve type mBA ")},
      {mab("mAB ", 0, 3, {32, 0, 0, 0, 0}, {}), IccError::invalid("bad lutAB dimensions")},
      {mab("mAB ", 3, 3, {32, 0, 0, 0, 0}, {}), IccError::truncated()},
  };
  for (size_t k = 0; k < std::size(cases); ++k) {
    // The direction stays device-to-PCS even for the "mBA " cases, whose errors still name
    // lutBtoA: the tag's own signature selects the rules.
    auto r = read_lut_data(cases[k].tag, LutDirection::DeviceToPcs);
    ASSERT_FALSE(r) << k;
    EXPECT_EQ(r.error(), cases[k].want) << k << ": " << r.error().display();
  }
  // Offsets near 2^32 must not wrap into the tag.
  auto wrap = mab("mAB ", 3, 3, {32, 0xFFFFFFF0u, 32, 0, 0}, identity_curves(3));
  // In 32 bits, 0xFFFFFFF0 + 48 would wrap to 32, which lies inside this 68-byte tag and would
  // pass a bounds check.
  EXPECT_EQ(read_lut_data(wrap, LutDirection::DeviceToPcs).error(), IccError::truncated());
  std::vector<uint8_t> zero_grid(20, 0);
  auto zg = identity_curves(3);
  zg.insert(zg.end(), zero_grid.begin(), zero_grid.end());
  // A curves and B curves share offset 32, so one set of curve bytes serves both. The precision
  // byte is zero as well, yet the grid error is the one expected.
  EXPECT_EQ(read_lut_data(mab("mAB ", 3, 3, {32, 0, 0, 68, 32}, zg), LutDirection::DeviceToPcs).error(),
            IccError::invalid("zero grid points"));
}

std::vector<uint8_t> mluc(std::vector<std::pair<std::string, std::string>> records) {
  auto v = chars("mluc");
  put_u32(v, 0);
  put_u32(v, uint32_t(records.size()));
  put_u32(v, 12);
  // Text starts after the 16-byte header and 12 bytes per record. With two records that is 40, so
  // "Farbe" (10 bytes) sits at 40 and "Colour" at 50.
  uint32_t text_at = 16 + 12 * uint32_t(records.size());
  std::vector<uint8_t> texts;
  for (const auto& [locale, text] : records) {
    v.insert(v.end(), locale.begin(), locale.end());
    put_u32(v, uint32_t(text.size() * 2));
    put_u32(v, text_at + uint32_t(texts.size()));
    for (char c : text) put_u16(texts, uint8_t(c));
  }
  v.insert(v.end(), texts.begin(), texts.end());
  v.resize(std::max<size_t>(v.size(), 28), 0);
  return v;
}

TEST(TextReader, TagTypes) {
  // The enUS record wins although it comes second; without one, as in the next check, another
  // locale's text is used.
  EXPECT_EQ(read_text_tag(mluc({{"deDE", "Farbe"}, {"enUS", "Colour"}})), "Colour");
  EXPECT_EQ(read_text_tag(mluc({{"frFR", " Couleur "}})), "Couleur");
  EXPECT_EQ(read_text_tag(mluc({})), "");
  // Unicode white space (no-break space, ideographic space) is trimmed too; inner spaces stay.
  auto wide = mluc({{"enUS", "xx"}});
  const size_t text_at = 28;
  wide.resize(text_at);
  for (int u : {0x00A0, int('a'), int(' '), int('b'), 0x3000}) put_u16(wide, uint16_t(u));
  // Byte 20 is the first record's text length, raised from 4 to 10 bytes for the five UTF-16 units
  // just written.
  set_u32(wide, 20, 10);
  EXPECT_EQ(read_text_tag(wide), "a b");
  auto text = chars("text\0\0\0\0  sRGB"sv);
  text.push_back(0), text.push_back(0);
  EXPECT_EQ(read_text_tag(text), "sRGB");
  auto desc = chars("desc\0\0\0\0"sv);
  put_u32(desc, 5);
  auto body = chars("Hello");
  desc.insert(desc.end(), body.begin(), body.end());
  EXPECT_EQ(read_text_tag(desc), "Hello");
  desc.pop_back();  // the ASCII count now runs past the tag
  EXPECT_EQ(read_text_tag(desc), "");
  EXPECT_EQ(read_text_tag(chars("XYZ \0\0\0\0"sv)), "");
  // The literal is split because "\xffb" would be read as one hex escape. The byte 0xFF is not
  // valid UTF-8 and must come back as U+FFFD, encoded EF BF BD.
  auto bad = chars(
      "text\0\0\0\0a\xff"sv
      "b");
  EXPECT_EQ(read_text_tag(bad),
            "a\xEF\xBF\xBD"
            "b");
}

TEST(XyzReader, TypeAndSize) {
  auto ok = read_xyz_data(xyz_tag(0.5, 1.0, -0.25), sig("wtpt"));
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, (XyzValue{0.5, 1.0, -0.25}));
  EXPECT_EQ(read_xyz_data(xyz_tag(0.5, 1, 1, "sf32"), sig("wtpt")).error(),
            IccError::invalid("tag wtpt is not XYZType"));
  // A tag that is one byte short gives the same error as a wrong type, not the truncation error,
  // and the message names the signature passed in.
  auto short_tag = xyz_tag(0.5, 1, 1);
  short_tag.pop_back();
  EXPECT_EQ(read_xyz_data(short_tag, sig("rXYZ")).error(), IccError::invalid("tag rXYZ is not XYZType"));
}

}  // namespace
}  // namespace qv::cms::tags_test
