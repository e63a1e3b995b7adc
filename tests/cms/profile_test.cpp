/*
 * Covers reading ICC profiles from bytes and writing them back. The parser tests build small
 * profiles with IccFixture, often patch header or tag table fields by byte offset, and check
 * either the exact error or which fields were dropped. The writer tests check byte layout, shared
 * tag data and what survives a write followed by a read. Offsets used throughout: the tag count is
 * at 128, the table starts at 132, and each 12-byte entry holds signature, offset and size.
 */
#include "cms/profile.hpp"

#include <gtest/gtest.h>

#include "cms/builtin.hpp"
#include "cms/write.hpp"
#include "icc_fixture.hpp"

namespace qv::cms::profile_test {
namespace {

using namespace qv::cms::testing;

// The element offsets end at byte 32, where the B curves start; the four zero offsets mean that
// the other elements are absent. B curves lie on the connection side, so there are o of them for
// mAB and i for mBA.
std::vector<uint8_t> lut_ab(const char* type, uint8_t i, uint8_t o) {
  // [B] only; with i != o the reader refuses it, so callers keep i = o or use lut8 below.
  auto v = chars(type);
  put_u32(v, 0);
  v.insert(v.end(), {i, o, 0, 0});
  put_u32(v, 32);
  for (int k = 0; k < 4; ++k) put_u32(v, 0);
  for (int k = 0; k < (type[1] == 'A' ? o : i); ++k) {
    auto c = curv_tag({});
    v.insert(v.end(), c.begin(), c.end());
  }
  return v;
}

// Builds the 48-byte header with an identity matrix, then 256 bytes per input table, the grid and
// 256 bytes per output table, all filled with one constant. With two grid points per input, 4
// inputs and 3 outputs give a grid of 3 * 16 = 48 bytes. Channel counts are free, so mismatches
// can be made.
std::vector<uint8_t> lut8(uint8_t i, uint8_t o) {
  auto v = chars("mft1");
  put_u32(v, 0);
  v.insert(v.end(), {i, o, 2, 0});
  for (int k = 0; k < 9; ++k) put_s15(v, k % 4 == 0 ? 1.0 : 0.0);
  uint64_t clut = o;
  for (int k = 0; k < i; ++k) clut *= 2;
  v.resize(v.size() + 256 * i + clut + 256 * o, 0x40);
  return v;
}

IccError parse_error(const std::vector<uint8_t>& bytes) {
  auto p = parse_icc_profile(bytes);
  EXPECT_FALSE(p);
  // If parsing succeeds by mistake there is no error to read, so an empty one is returned after
  // the failure is recorded.
  return p ? IccError{} : p.error();
}

TEST(ProfileParser, HeaderErrors) {
  // The header and tag count take 128 + 4 = 132 bytes: one byte fewer is truncated, while 132 zero
  // bytes get as far as the signature check.
  EXPECT_EQ(parse_error(std::vector<uint8_t>(131, 0)), IccError::truncated());
  EXPECT_EQ(parse_error(std::vector<uint8_t>(132, 0)), IccError::not_icc());
  auto many = IccFixture{}.bytes();
  set_u32(many, 128, 1025);
  // The table itself is absent here, so the limit on the count has to be tested before the table's
  // length, or the error would be truncated.
  EXPECT_EQ(parse_error(many), IccError::invalid("1025 tags"));
  // 1024 entries fit when the table is there (all pointing at one XYZ tag).
  IccFixture f;
  for (int k = 0; k < 1024; ++k) f.tag("zzzz", xyz_tag(0, 0, 0));
  EXPECT_TRUE(parse_icc_profile(f.bytes()));
  auto cut_table = IccFixture{}.tag("wtpt", xyz_tag(0.9, 1, 0.8)).bytes();
  set_u32(cut_table, 128, 3);
  // Room for two whole entries and 10 of the 12 bytes of the third.
  cut_table.resize(132 + 24 + 10);
  // The declared size is brought into line, so the only fault left is the cut table.
  set_u32(cut_table, 0, uint32_t(cut_table.size()));
  EXPECT_EQ(parse_error(cut_table), IccError::truncated());
}

TEST(ProfileParser, DeclaredSizeLimitsWhatIsRead) {
  // A tag at offset 190 of size 20, declared size 200, 300 bytes given.
  std::vector<uint8_t> v = IccFixture{}.bytes();
  set_u32(v, 128, 1);
  v.resize(300, 0);
  const auto tag = xyz_tag(0.5, 0.5, 0.5);
  std::copy(tag.begin(), tag.end(), v.begin() + 190);
  v[132] = 'w', v[133] = 't', v[134] = 'p', v[135] = 't';
  set_u32(v, 136, 190);
  set_u32(v, 140, 20);
  // The tag ends at 190 + 20 = 210, past the declared 200 though well inside the 300 bytes given.
  set_u32(v, 0, 200);
  EXPECT_EQ(parse_error(v), IccError::truncated());
  // A declared size of zero, one smaller than the 132-byte minimum or one larger than the data is
  // not used as a limit; the real length is. The stored copy keeps all 300 bytes.
  for (uint32_t declared : {0u, 100u, 5000u}) {
    set_u32(v, 0, declared);
    auto p = parse_icc_profile(v);
    ASSERT_TRUE(p) << declared;
    EXPECT_EQ(p->white_point, (XyzValue{0.5, 0.5, 0.5}));
    EXPECT_EQ(p->icc_bytes->size(), 300u);
  }
  // Offsets that would wrap a 32-bit sum are out of range, not wrapped.
  set_u32(v, 0, 300);
  // In 32 bits, 0xFFFFFFF0 + 20 wraps to 4, which would look like a range inside the profile.
  set_u32(v, 136, 0xFFFFFFF0u);
  EXPECT_EQ(parse_error(v), IccError::truncated());
}

TEST(ProfileParser, IntentUsesLowBitsOnly) {
  // This is no two-bit mask: 0xFF & 3 would be 3, but 0 is wanted. The upper half of the field is
  // dropped first, so 0x00010002 gives 2, and whatever is then above 3 becomes 0.
  const std::pair<uint32_t, uint8_t> cases[] = {{4, 0}, {0xFF, 0}, {0x00010002, 2}, {3, 3}};
  for (auto [field, want] : cases) {
    IccFixture f;
    f.intent = field;
    auto p = parse_icc_profile(f.bytes());
    ASSERT_TRUE(p);
    EXPECT_EQ(p->rendering_intent, want) << field;
  }
}

TEST(ProfileParser, OptionalAndRequiredTags) {
  auto p = parse_icc_profile(IccFixture{}
                                 .tag("wtpt", xyz_tag(0.9642, 1.0, 0.8249))
                                 .tag("wtpt", xyz_tag(0.5, 0.5, 0.5))
                                 .tag("bkpt", xyz_tag(0, 0, 0, "sf32"))
                                 .tag("rXYZ", xyz_tag(0.4, 0.2, 0.0))
                                 .tag("gXYZ", xyz_tag(0.4, 0.7, 0.1))
                                 .tag("rTRC", curv_tag({}))
                                 .tag("bTRC", curv_tag({}))
                                 .tag("chad", xyz_tag(1, 1, 1))
                                 .bytes());
  ASSERT_TRUE(p);
  EXPECT_NEAR(p->white_point.x, 0.9642, 1e-4);  // the first wtpt
  // Optional tags of the wrong type, here bkpt and chad, are left unset without an error. The
  // colorants lack blue and the curves lack green, and an incomplete triple is dropped whole.
  EXPECT_FALSE(p->black_point);
  EXPECT_FALSE(p->colorant_matrix);
  EXPECT_FALSE(p->rgb_trc);
  EXPECT_FALSE(p->chromatic_adaptation);
  EXPECT_EQ(p->description, "");
  EXPECT_EQ(p->copyright, "");

  auto chad40 = chars("sf32");
  // Nine numbers of four bytes after the 8-byte tag header need 44 bytes; 40 hold only eight, so
  // the matrix is left unset.
  chad40.resize(40, 0);
  EXPECT_FALSE(parse_icc_profile(IccFixture{}.tag("chad", chad40).bytes())->chromatic_adaptation);

  // Unlike bkpt above, a white point of the wrong type fails the whole parse.
  EXPECT_EQ(parse_error(IccFixture{}.tag("wtpt", xyz_tag(1, 1, 1, "sf32")).bytes()),
            IccError::invalid("tag wtpt is not XYZType"));
  // A broken rTRC fails the parse even though the incomplete triple would be dropped.
  EXPECT_EQ(parse_error(IccFixture{}.tag("rTRC", chars("sf32xxxx")).bytes()),
            IccError::unsupported("curve type sf32"));
  // A desc whose range leaves the profile is an error; one of an unread type is empty text.
  auto bad_desc = IccFixture{}.tag("desc", chars("text hello")).bytes();
  // Byte 140 is the size field of the first table entry.
  set_u32(bad_desc, 140, 4000);
  EXPECT_EQ(parse_error(bad_desc), IccError::truncated());
  EXPECT_EQ(parse_icc_profile(IccFixture{}.tag("desc", chars("XYZ abcdefgh")).bytes())->description, "");
}

TEST(ProfileParser, UnusableWhitePointBecomesD50) {
  // A zero white and one with a negative Y are both replaced, so later code can divide by the
  // white.
  for (auto w : {xyz_tag(0, 0, 0), xyz_tag(0.9, -1, 0.8)}) {
    auto p = parse_icc_profile(IccFixture{}.tag("wtpt", w).bytes());
    ASSERT_TRUE(p);
    EXPECT_EQ(p->white_point, kD50);
  }
}

TEST(ProfileParser, ChannelAgreement) {
  IccFixture cmyk;
  cmyk.space = "CMYK";
  cmyk.pcs = "Lab ";
  // Each case works on a copy of the base fixture, so tags do not pile up from one case to the
  // next. AToB needs the profile's channel count as its inputs, and CMYK has 4, not 3.
  EXPECT_EQ(parse_error(IccFixture(cmyk).tag("A2B0", lut_ab("mAB ", 3, 3)).bytes()),
            IccError::invalid("AToB tag has 3\u21923 channels for a Cmyk profile"));
  // A2B0 fine, A2B1 wrong: the A2B1 fault is the one reported.
  EXPECT_EQ(parse_error(IccFixture(cmyk).tag("A2B0", lut8(4, 3)).tag("A2B1", lut8(4, 2)).bytes()),
            IccError::invalid("AToB tag has 4\u21922 channels for a Cmyk profile"));
  // For BToA the device side is the output, so 3 inputs are right here and the 3 outputs are the
  // fault.
  EXPECT_EQ(parse_error(IccFixture(cmyk).tag("B2A2", lut8(3, 3)).bytes()),
            IccError::invalid("BToA tag has 3\u21923 channels for a Cmyk profile"));
  IccFixture six;
  six.space = "6CLR";
  EXPECT_EQ(parse_error(IccFixture(six).tag("A2B0", lut8(5, 3)).bytes()),
            IccError::invalid("AToB tag has 5\u21923 channels for a Color(6) profile"));
  IccFixture unknown;
  unknown.space = "zzzz";
  auto p = parse_icc_profile(IccFixture(unknown).tag("A2B0", lut8(5, 3)).bytes());
  ASSERT_TRUE(p);
  EXPECT_EQ(p->color_space.kind, IccColorSpace::Kind::Unknown);
  // An unknown colour space gives no channel count to compare with, so the table is accepted with
  // the 5 inputs it states.
  EXPECT_EQ(p->a2b[0]->inputs, 5u);
}

// A profile with every field the writer knows.
Profile rich_profile() {
  Profile p;
  p.device_class = {ProfileClass::Kind::Output, 0};
  // Ten channels here fix the device side of both tables below: the inputs of A2B0 and the outputs
  // of B2A1.
  p.color_space = {IccColorSpace::Kind::Color, 10, 0};
  p.pcs_is_lab = true;
  p.rendering_intent = 3;
  p.white_point = {0.9, 1.0, 0.7};
  p.black_point = XyzValue{0.01, 0.02, 0.03};
  p.chromatic_adaptation = Matrix3{1.1, 0.1, -0.1, 0, 1, 0, 0.25, 0, 0.75};
  p.colorant_matrix = Matrix3{0.4, 0.3, 0.2, 0.2, 0.7, 0.1, 0.01, 0.1, 0.7};
  p.rgb_trc = std::array<ToneCurve, 3>{ToneCurve::gamma(2.2), ToneCurve::table({0, 0.25f, 1}),
                                       ToneCurve::parametric(4, {2.4, 0.9, 0.1, 0.07, 0.04, 0.01, 0.02})};
  p.gray_trc = ToneCurve::identity();
  // The last character lies beyond U+FFFF, so in UTF-16 it takes a surrogate pair and tests that
  // path both ways.
  p.description = "Profil \u00e9t\u00e9 \U0001F308";
  p.copyright = "none";
  // A2B0: lutAtoB with every element; B2A1: lut16.
  LutPipeline ab;
  ab.inputs = 10;
  ab.outputs = 3;
  std::vector<uint64_t> grid(10, 2);
  // Two points on each of ten axes make 2^10 = 1024 nodes, with three outputs each.
  std::vector<float> samples(1024 * 3);
  // A cycle of seven levels shares no factor with the three outputs or the power-of-two grid, so
  // samples that are shifted or reordered show up in the comparison.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = float(i % 7) / 6.0f;
  // The stages follow the element order of lutAtoB: A curves, grid, M curves, matrix, B curves.
  // The writer places them by this order.
  ab.stages.push_back(Stage::make_curves(std::vector<ToneCurve>(10, ToneCurve::gamma(1.5))));
  ab.stages.push_back(Stage::make_clut(new_clut(grid, 3, samples)));
  ab.stages.push_back(Stage::make_curves(std::vector<ToneCurve>(3, ToneCurve::identity())));
  ab.stages.push_back(Stage::make_matrix(3, 3, {1, 0.5, 0, 0, 1, 0, 0, 0, 2}, {0.25, 0, -0.5}));
  ab.stages.push_back(Stage::make_curves(std::vector<ToneCurve>(3, ToneCurve::gamma(0.5))));
  p.a2b[0] = ab;
  LutPipeline l16;
  l16.kind = LutPipeline::kLut16;
  l16.inputs = 3;
  l16.outputs = 10;
  // A lut16 puts its matrix first, ahead of the input tables, the grid and the output tables. It
  // needs three inputs, as a B2A table from Lab has.
  l16.stages.push_back(Stage::make_matrix(3, 3, {1.5, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}));
  l16.stages.push_back(Stage::make_curves(std::vector<ToneCurve>(3, ToneCurve::table({0, 0.5f, 1}))));
  l16.stages.push_back(Stage::make_clut(new_clut({2, 2, 2}, 10, std::vector<float>(80, 0.5f))));
  l16.stages.push_back(Stage::make_curves(std::vector<ToneCurve>(10, ToneCurve::identity())));
  p.b2a[1] = l16;
  return p;
}

TEST(IccWriter, RoundTripThroughTheParser) {
  const Profile p = rich_profile();
  const auto bytes = write_icc_profile(p);
  auto q = parse_icc_profile(bytes);
  ASSERT_TRUE(q) << q.error().display();
  EXPECT_EQ(q->version_major, 4);
  EXPECT_EQ(q->version_minor, 0x30);
  EXPECT_EQ(q->device_class, p.device_class);
  EXPECT_EQ(q->color_space, p.color_space);
  EXPECT_TRUE(q->pcs_is_lab);
  EXPECT_EQ(q->rendering_intent, 3);
  // Numbers are stored in steps of 1/65536, so rounding can move a value by up to about 0.0000076,
  // just inside the tolerance.
  EXPECT_NEAR(q->white_point.z, 0.7, 1e-5);
  EXPECT_NEAR(q->black_point->y, 0.02, 1e-5);
  for (int k = 0; k < 9; ++k) {
    EXPECT_NEAR((*q->chromatic_adaptation)[k], (*p.chromatic_adaptation)[k], 1e-5);
    EXPECT_NEAR((*q->colorant_matrix)[k], (*p.colorant_matrix)[k], 1e-5);
  }
  EXPECT_EQ((*q->rgb_trc)[0].kind, ToneCurve::Kind::Gamma);
  // Table samples are stored in 16 bits: 0.25 * 65535 = 16383.75, which rounds to 16384.
  EXPECT_EQ((*q->rgb_trc)[1].samples, (std::vector<float>{0, 16384 / 65535.0f, 1}));
  EXPECT_EQ((*q->rgb_trc)[2].function_type, 4);
  EXPECT_NEAR((*q->rgb_trc)[2].params[6], 0.02, 1e-5);
  EXPECT_EQ(q->gray_trc, ToneCurve::identity());
  EXPECT_EQ(q->description, p.description);
  EXPECT_EQ(q->copyright, "none");

  ASSERT_TRUE(q->a2b[0]);
  EXPECT_EQ(q->a2b[0]->stages.size(), 5u);
  // -0.5 is a whole number of 1/65536 steps, so it comes back exactly and can be compared for
  // equality.
  EXPECT_EQ(q->a2b[0]->stages[3].offsets[2], -0.5);
  const auto& written = p.a2b[0]->stages[1].clut->samples;
  const auto& read = q->a2b[0]->stages[1].clut->samples;
  ASSERT_EQ(read.size(), written.size());
  // Half a 16-bit step is the largest error that rounding can cause. The assert stops at the first
  // bad sample instead of reporting thousands.
  for (size_t i = 0; i < read.size(); ++i) ASSERT_NEAR(read[i], written[i], 0.5f / 65535) << i;
  ASSERT_TRUE(q->b2a[1]);
  EXPECT_EQ(q->b2a[1]->kind, LutPipeline::kLut16);
  EXPECT_EQ(q->b2a[1]->stages[0].kind, Stage::Kind::Matrix);
  EXPECT_EQ(q->b2a[1]->stages[1].curves[0].samples.size(), 3u);  // written at its own length
  // The lut16 form holds only tables, so an identity curve comes back as the two-entry table 0, 1.
  EXPECT_EQ(q->b2a[1]->stages[3].curves[0].samples.size(), 2u);
  // Writing the parsed profile again gives the same bytes.
  Profile again = *q;
  // Dropping the stored bytes makes the second write depend on the parsed fields alone. Those are
  // already rounded to the file's precision, so rounding them again changes nothing.
  again.icc_bytes.reset();
  EXPECT_EQ(write_icc_profile(again), bytes);
}

uint32_t be32_at(const std::vector<uint8_t>& v, size_t at) {
  // Each byte is widened before the shift; a byte of 0x80 or more shifted left by 24 as a signed
  // int would run into the sign bit.
  return (uint32_t(v[at]) << 24) | (uint32_t(v[at + 1]) << 16) | (uint32_t(v[at + 2]) << 8) | v[at + 3];
}

TEST(IccWriter, LayoutAndSharing) {
  Profile minimal;
  minimal.color_space = {IccColorSpace::Kind::Color, 10, 0};
  minimal.device_class = {ProfileClass::Kind::Unknown, sig("qqqq")};
  minimal.rendering_intent = 3;
  minimal.description = "abc";
  const auto b = write_icc_profile(minimal);
  // Even a nearly empty profile gets three tags. Their data starts at 132 + 3 * 12 = 168, cprt at
  // 168 + 36 = 204, and the last, 20-byte tag at 232, which makes 252 bytes in all.
  EXPECT_EQ(be32_at(b, 128), 3u);
  EXPECT_EQ(be32_at(b, 132 + 8), 34u);                  // desc: 28 + 2 * 3
  EXPECT_EQ(be32_at(b, 132 + 12 + 4), 132u + 36 + 36);  // cprt after desc padded to 36
  EXPECT_EQ(be32_at(b, 132 + 12 + 8), 28u);             // empty copyright
  EXPECT_EQ(b.size(), 132u + 36 + 36 + 28 + 20);
  EXPECT_EQ(be32_at(b, 0), b.size());
  // An unknown class keeps its raw signature and is written out unchanged.
  EXPECT_EQ(be32_at(b, 12), sig("qqqq"));
  // The channel count is one hexadecimal digit, so 10 becomes A.
  EXPECT_EQ(be32_at(b, 16), sig("ACLR"));
  EXPECT_EQ(be32_at(b, 64), 3u);
  EXPECT_EQ(be32_at(b, 8), 0x04300000u);
  // The illuminant's X: 0xF6D6 / 65536 = 0.9642, the D50 value.
  EXPECT_EQ(be32_at(b, 68), 0xF6D6u);

  Profile rgb = minimal;
  rgb.rgb_trc = std::array<ToneCurve, 3>{ToneCurve::gamma(2.2), ToneCurve::gamma(2.2), ToneCurve::gamma(2.2)};
  const auto r = write_icc_profile(rgb);
  EXPECT_EQ(be32_at(r, 128), 6u);
  // The three curve entries follow the three entries that any profile gets.
  const size_t r_at = 132 + 12 * 3;
  for (int k = 1; k < 3; ++k) {
    // Equal curves are stored once and all three entries point at the same 16 bytes.
    EXPECT_EQ(be32_at(r, r_at + 12 * k + 4), be32_at(r, r_at + 4));
    EXPECT_EQ(be32_at(r, r_at + 12 * k + 8), 16u);
  }
  // 2.2 * 65536 = 144179.2, stored as 144179, which is 0x23333.
  EXPECT_EQ(be32_at(r, be32_at(r, r_at + 4) + 12), 0x23333u);  // Gamma 2.2 as para type 0
}

TEST(IccWriter, LutShapes) {
  LutPipeline l16;
  l16.kind = LutPipeline::kLut16;
  l16.inputs = l16.outputs = 2;
  // One entry more than the 4096 a lut16 table may have, so the writer has to resample it.
  std::vector<float> fine(4097);
  for (size_t i = 0; i < fine.size(); ++i) fine[i] = float(i) / 4096.0f;
  l16.stages = {Stage::make_curves({ToneCurve::identity(), ToneCurve::table(fine)}),
                Stage::make_clut(new_clut({3, 3}, 2, std::vector<float>(18, 0.5f))),
                Stage::make_curves({ToneCurve::identity(), ToneCurve::identity()})};
  auto t16 = write_lut_tag(l16);
  ASSERT_TRUE(t16);
  // The entry count is shared by all curves of a stage, so the identity curve is also written with
  // 4096 entries. The output stage has only identities and needs just 2.
  EXPECT_EQ(((*t16)[48] << 8) | (*t16)[49], 4096);
  EXPECT_EQ(((*t16)[50] << 8) | (*t16)[51], 2);
  EXPECT_EQ(t16->size(), 52u + 2 * (2 * 4096 + 18 + 2 * 2));
  LutPipeline l8 = l16;
  l8.kind = LutPipeline::kLut8;
  // The lut8 form has no entry counts: its header ends at 48 and each table has 256 one-byte
  // entries, whatever the length of the source curve.
  EXPECT_EQ(write_lut_tag(l8)->size(), 48u + 2 * 256 + 18 + 2 * 256);
  LutPipeline uneven = l16;
  // The tag has a single grid size for all inputs, so a 3 by 2 grid cannot be expressed.
  uneven.stages[1] = Stage::make_clut(new_clut({3, 2}, 2, std::vector<float>(12)));
  EXPECT_FALSE(write_lut_tag(uneven));

  LutPipeline ab;
  ab.inputs = ab.outputs = 3;
  ab.stages = {Stage::make_curves(std::vector<ToneCurve>(3)),
               Stage::make_clut(new_clut({2, 2, 2}, 3, std::vector<float>(24)))};
  EXPECT_FALSE(write_lutab_tag(ab, true));  // [A, Clut] has no B curves
  // A lone curve stage counts as the B curves, the one element that must be present.
  ab.stages.resize(1);
  const auto only_b = write_lutab_tag(ab, true);
  ASSERT_TRUE(only_b);
  // A 32-byte header and three identity curves of 12 bytes each.
  EXPECT_EQ(only_b->size(), 68u);
  EXPECT_EQ(be32_at(*only_b, 12), 32u);
  // The offsets of the other four elements; zero marks an element as absent.
  for (size_t at : {16, 20, 24, 28}) EXPECT_EQ(be32_at(*only_b, at), 0u);

  // A pipeline the writer cannot encode is left out; the other tags remain.
  Profile p;
  // A clamp has no counterpart among the tag's elements.
  p.a2b[0] = LutPipeline{{Stage::make(Stage::Kind::Clamp)}, 3, 3, LutPipeline::kLutAB};
  auto q = parse_icc_profile(write_icc_profile(p));
  ASSERT_TRUE(q);
  EXPECT_FALSE(q->a2b[0]);
}

TEST(IccWriter, LoadAndFinishShareBytes) {
  Profile p = rich_profile();
  const auto first = load_icc_profile(p);
  // The profile holds no stored bytes yet, so two loads give equal content in separate buffers.
  EXPECT_NE(first, load_icc_profile(p));  // serialised again each time
  EXPECT_EQ(*first, *load_icc_profile(p));
  const Profile finished = finish_profile(std::move(p));
  // Once finished, the profile carries its own bytes, and loading returns that same buffer instead
  // of writing again.
  EXPECT_EQ(load_icc_profile(finished), finished.icc_bytes);
  EXPECT_EQ(*finished.icc_bytes, *first);
  const Profile copy = finished;
  // Copies share the buffer rather than duplicate it. A copy whose fields are then edited needs
  // icc_bytes reset, as the round-trip test does, before its bytes can match its fields.
  EXPECT_EQ(copy.icc_bytes, finished.icc_bytes);
}

}  // namespace
}  // namespace qv::cms::profile_test

namespace qv::cms::profile_test {
namespace {

using namespace qv::cms::testing;

// Inputs the fuzzers found; each once broke a write-then-read expectation.
TEST(IccWriterRegression, LutBtoAElementUnderAnA2BSignatureIsLeftOut) {
  // A full lutBtoA element ([B, Matrix, M, Clut, A]) stored as A2B0 reads by its own type, but has no
  // lutAtoB shape: the writer leaves it out and everything else still reads back.
  LutPipeline b2a;
  b2a.inputs = b2a.outputs = 3;
  // In lutBtoA order the B curves come first and the A curves last, the reverse of lutAtoB.
  b2a.stages = {Stage::make_curves(std::vector<ToneCurve>(3)),
                Stage::make_matrix(3, 3, {1, 0.5, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}),
                Stage::make_curves(std::vector<ToneCurve>(3, ToneCurve::gamma(2.0))),
                Stage::make_clut(new_clut({2, 2, 2}, 3, std::vector<float>(24, 0.5f))),
                Stage::make_curves(std::vector<ToneCurve>(3))};
  IccFixture f;
  // Lab has three channels, so the 3 to 3 table passes the channel check and the test reaches the
  // writer.
  f.space = "Lab ";
  auto p = parse_icc_profile(
      f.tag("A2B0", *write_lutab_tag(b2a, false)).tag("desc", write_mluc_tag("kept")).bytes());
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->a2b[0]);
  EXPECT_EQ(p->a2b[0]->stages.size(), 5u);
  // The first pass wrote the tag with false; asking for the lutAtoB form of the same five stages
  // has to be refused.
  EXPECT_FALSE(write_lutab_tag(*p->a2b[0], true));
  // Without the stored bytes the next write has to come from the fields.
  p->icc_bytes.reset();
  auto q = parse_icc_profile(write_icc_profile(*p));
  ASSERT_TRUE(q);
  EXPECT_FALSE(q->a2b[0]);
  EXPECT_EQ(q->description, "kept");
}

TEST(IccWriterRegression, TextWithEmbeddedNulShortensOnTheWayBack) {
  // Trailing U+0000 goes before white space is trimmed, so "a\0 " reads as "a\0", and that as "a".
  auto tag = chars("mluc");
  put_u32(tag, 0);
  // One record of 12 bytes follows: language and country, then a text length of 6 bytes for three
  // UTF-16 units, then the text's offset, 16 + 12 = 28.
  put_u32(tag, 1);
  put_u32(tag, 12);
  tag.insert(tag.end(), {'e', 'n', 'U', 'S'});
  put_u32(tag, 6);
  put_u32(tag, 28);
  for (uint16_t u : {uint16_t('a'), uint16_t(0), uint16_t(' ')}) put_u16(tag, u);
  // The length is given because a plain C string would end at the embedded NUL.
  EXPECT_EQ(read_text_tag(tag), std::string("a\0", 2));
  // With the space gone the NUL is now last, so the second read removes it as well.
  EXPECT_EQ(read_text_tag(write_mluc_tag(std::string("a\0", 2))), "a");
}

}  // namespace
}  // namespace qv::cms::profile_test
