/*
 * Checks the built-in profiles three ways: sRGB against exact fixed-point numbers, ten profile ids
 * by parsing their own serialised bytes back, and lookup by loosely written names. Built-ins come
 * back as shared handles, so several checks compare handles to show that separate requests, even
 * from two threads, give one object. The fingerprint test then ties a profile's identity to its
 * bytes: the hash is worked out on request, stored in the profile and carried along by copies.
 */
#include "cms/builtin.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "base/hash.hpp"
#include "cms/write.hpp"

namespace qv::cms::builtin_test {
namespace {

TEST(Builtins, SrgbMatrixAndAdaptation) {
  const auto p = build_builtin_profile(BuiltinProfile::Srgb);
  ASSERT_TRUE(p->chromatic_adaptation);
  // Scaling by 65536 turns a 16.16 fixed-point value into a whole number, so exact equality here
  // also shows that the matrix was already rounded to what the file format can hold.
  const int want_chad[9] = {68674, 1502, -3291, 1939, 64912, -1119, -606, 988, 49262};
  for (int k = 0; k < 9; ++k) EXPECT_EQ((*p->chromatic_adaptation)[k] * 65536, want_chad[k]) << k;
  const auto& m = *p->colorant_matrix;
  const double want[9] = {0.436035, 0.385117, 0.143051, 0.222488, 0.716904,
                          0.060608, 0.013916, 0.097061, 0.713928};
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(m[k], want[k], 5e-7) << k;
  // Each row must add up to the white point exactly, not just closely: 63190 / 65536 is
  // 0.964202880859375, the X checked below. Rounding the nine entries independently could miss a
  // sum by one unit and tint white.
  const double sums[3] = {63190, 65536, 54061};
  for (int r = 0; r < 3; ++r) EXPECT_EQ((m[r * 3] + m[r * 3 + 1] + m[r * 3 + 2]) * 65536, sums[r]);
  EXPECT_EQ(p->description, "sRGB IEC61966-2.1");
  EXPECT_EQ(p->white_point, (XyzValue{0.964202880859375, 1.0, 0.8249053955078125}));
}

TEST(Builtins, EveryBuiltinParsesBackFromItsBytes) {
  // The ids are cast straight from 0 to 9, so this bound has to follow the list of built-ins when
  // it changes.
  for (uint8_t id = 0; id < 10; ++id) {
    const auto p = build_builtin_profile(BuiltinProfile(id));
    ASSERT_TRUE(p->icc_bytes) << int(id);
    auto q = parse_icc_profile(*p->icc_bytes);
    ASSERT_TRUE(q) << int(id) << ": " << q.error().display();
    EXPECT_EQ(q->description, p->description);
    EXPECT_EQ(q->color_space, p->color_space);
    EXPECT_EQ(q->colorant_matrix, p->colorant_matrix) << int(id);  // already 16.16, so exact
    EXPECT_EQ(q->rgb_trc.has_value(), p->rgb_trc.has_value());
    EXPECT_EQ(q->gray_trc.has_value(), p->gray_trc.has_value());
  }
  const auto prophoto = build_builtin_profile(BuiltinProfile::ProPhoto);
  EXPECT_FALSE(prophoto->chromatic_adaptation);
  // The middle row holds the Y shares of the three colorants, so full red, green and blue together
  // have a luminance of exactly 1.
  EXPECT_EQ(
      (*prophoto->colorant_matrix)[3] + (*prophoto->colorant_matrix)[4] + (*prophoto->colorant_matrix)[5],
      1.0);
  const auto lab = build_builtin_profile(BuiltinProfile::LabD50);
  EXPECT_EQ(lab->a2b[0]->stages.size(), 1u);
  // Its A2B0 and B2A0 tags are 68 bytes each and not shared (their signatures differ).
  auto q = parse_icc_profile(*lab->icc_bytes);
  ASSERT_TRUE(q);
  EXPECT_EQ(q->a2b[0]->stages[0].curves.size(), 3u);
  // The 128-byte ICC header and the 4-byte tag count make 132, and each of the five tag table
  // entries takes 12. The + 2 pads 174 bytes up to 176, a multiple of four, and the whole sum is
  // 600.
  EXPECT_EQ(lab->icc_bytes->size(), 132u + 12 * 5 + 2 * 68 + 3 * 0 + (28 + 2 * 24) + (28 + 2 * 73 + 2) + 20);
}

TEST(Builtins, NameResolution) {
  // Case, spaces, hyphens and underscores make no difference to a match, while an unknown or empty
  // name gives no profile instead of a default.
  const std::pair<const char*, std::optional<BuiltinProfile>> cases[] = {
      {"Display P3", BuiltinProfile::DisplayP3},
      {"display-p3", BuiltinProfile::DisplayP3},
      {"DISPLAY_P3", BuiltinProfile::DisplayP3},
      {"P 3", BuiltinProfile::DisplayP3},
      {"opRGB (1998)", BuiltinProfile::OpRgb},
      {"oprgb (1998)-compatible (veska)", BuiltinProfile::OpRgb},
      {"sRGB IEC61966-2.1", BuiltinProfile::Srgb},
      {"coated-cmyk", BuiltinProfile::CoatedCmyk},
      {"Rec. 709", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(builtin_from_name(name), want) << name;
  EXPECT_EQ(builtin_profile("srgb"), build_builtin_profile(BuiltinProfile::Srgb));
  EXPECT_EQ(builtin_profile("no such profile"), nullptr);
  EXPECT_EQ(shared_default_profile({IccColorSpace::Kind::Gray, 0, 0}),
            build_builtin_profile(BuiltinProfile::SGray));
  EXPECT_EQ(shared_default_profile({IccColorSpace::Kind::Hsv, 0, 0}), nullptr);
}

TEST(Builtins, ConcurrentFirstRequestsShareOneProfile) {
  // Both threads write these plain variables, so they may only be read after the two joins.
  SharedProfile a, b;
  std::thread t1([&] { a = build_builtin_profile(BuiltinProfile::GrayGamma22); });
  std::thread t2([&] { b = build_builtin_profile(BuiltinProfile::GrayGamma22); });
  t1.join();
  t2.join();
  EXPECT_EQ(a, b);
  EXPECT_NE(a, nullptr);
}

TEST(Fingerprint, FollowsTheBytes) {
  const auto srgb = build_builtin_profile(BuiltinProfile::Srgb);
  const auto bytes = *srgb->icc_bytes;
  auto a = parse_icc_profile(bytes), b = parse_icc_profile(bytes);
  ASSERT_TRUE(a && b);
  // Parsing leaves the fingerprint empty; the first call to profile_fingerprint fills it in, even
  // though the profile is only being read.
  EXPECT_FALSE(a->fingerprint.get());
  const uint64_t fa = profile_fingerprint(*a);
  EXPECT_EQ(a->fingerprint.get(), fa);
  EXPECT_EQ(fa, profile_fingerprint(*b));
  EXPECT_EQ(fa, profile_fingerprint(*srgb));
  // The value is SipHash-1-3 of the length (u64 LE) then the bytes.
  std::vector<uint8_t> stream(8);
  // Lowest byte first: a size of 600, which is 0x258, starts the stream with 0x58, 0x02 and then
  // six zero bytes.
  for (int k = 0; k < 8; ++k) stream[k] = uint8_t(uint64_t(bytes.size()) >> (8 * k));
  stream.insert(stream.end(), bytes.begin(), bytes.end());
  EXPECT_EQ(fa, base::siphash13(stream));
  auto changed = bytes;
  changed[100] ^= 1;  // reserved header byte: still parses
  auto c = parse_icc_profile(changed);
  ASSERT_TRUE(c);
  EXPECT_NE(profile_fingerprint(*c), fa);
  // A copy carries a computed fingerprint.
  const Profile copy = *a;
  EXPECT_EQ(copy.fingerprint.get(), fa);
  // An unfinished profile is hashed over its serialisation.
  Profile built;
  built.description = "x";
  EXPECT_EQ(profile_fingerprint(built), profile_fingerprint(finish_profile(Profile(built))));
}

}  // namespace
}  // namespace qv::cms::builtin_test
