/*
 * Checks when two profiles count as the same for colour work, and how a gray profile is rewritten
 * as an RGB one. The helpers make profiles whose bytes differ while their colours agree, and
 * profiles that cannot be turned into a transform at all. For those last ones only identical bytes
 * can prove equivalence; the others are judged by the colours they produce. The gray test compares
 * both forms by running their device-to-PCS stages on the same levels.
 */
#include "cms/compare.hpp"

#include <gtest/gtest.h>

#include "cms/builtin.hpp"
#include "cms/pipeline_build.hpp"
#include "cms/transform.hpp"
#include "cms/write.hpp"

namespace qv::cms::compare_test {
namespace {

const Profile& builtin(BuiltinProfile id) {
  // The handle returned here is gone when the statement ends, so the reference is good only as
  // long as the library keeps its own share of the built-in.
  return *build_builtin_profile(id);
}

Profile renamed(const Profile& p, const char* name) {
  Profile copy = p;
  copy.description = name;
  // The copy still holds the bytes of the source profile. Finishing it again writes the new name
  // into them, which makes the two profiles differ in bytes but not in colour.
  return finish_profile(std::move(copy));
}

Profile rgb_gamma(double g) {
  return finish_profile(build_matrix_trc_profile("gamma", {{{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}}},
                                                 {0.9642, 1.0, 0.8249}, ToneCurve::gamma(g)));
}

// A profile of `space` that no transform can be built for, with its own bytes.
Profile unusable(IccColorSpace space, const char* name) {
  // There is no matrix, curve or lookup table in it, only a class, a space and a name; the name is
  // what makes the bytes of two such profiles differ.
  Profile p;
  p.device_class = {ProfileClass::Kind::Output};
  p.color_space = space;
  p.description = name;
  return finish_profile(std::move(p));
}

TEST(ProfilesEquivalent, Cases) {
  // sRGB with its curve as a 4096-entry table instead of the parametric curve: other bytes, same colours.
  Profile tabled = builtin(BuiltinProfile::Srgb);
  const auto samples = sample_tone_curve(srgb_tone_curve(), 4096);
  tabled.rgb_trc = std::array<ToneCurve, 3>{ToneCurve::table(samples), ToneCurve::table(samples),
                                            ToneCurve::table(samples)};
  // Without this step the profile would keep the bytes of the built-in sRGB, and the comparison
  // could succeed on those alone.
  tabled = finish_profile(std::move(tabled));
  const IccColorSpace color5{IccColorSpace::Kind::Color, 5, 0};
  const IccColorSpace unknown{IccColorSpace::Kind::Unknown, 0, sig("ABCD")};
  const Profile c5a = unusable(color5, "a"), c5b = unusable(color5, "b");
  const Profile ua = unusable(unknown, "a"), ub = unusable(unknown, "b");
  struct Case {
    const char* name;
    // References avoid copying profiles, so the named ones are declared before the table. The
    // renamed CMYK temporary lives as long as the array only because Case is an aggregate set up
    // with braces; giving Case a constructor would leave that reference dangling.
    const Profile& a;
    const Profile& b;
    bool equivalent;
  };
  const Profile srgb_copy = renamed(builtin(BuiltinProfile::Srgb), "copy");
  const Profile gray_copy = renamed(builtin(BuiltinProfile::GrayGamma22), "copy");
  const Profile g22 = rgb_gamma(2.2), g18 = rgb_gamma(1.8);
  const Case cases[] = {
      {"byte-identical Color(5)", c5a, c5a, true},
      {"different Color(5)", c5a, c5b, false},
      {"byte-identical Unknown", ua, ua, true},
      {"different Unknown", ua, ub, false},
      {"RGB and CMYK", builtin(BuiltinProfile::Srgb), builtin(BuiltinProfile::CoatedCmyk), false},
      {"sRGB renamed", builtin(BuiltinProfile::Srgb), srgb_copy, true},
      {"sRGB with a table curve", builtin(BuiltinProfile::Srgb), tabled, true},
      {"gamma 2.2 and 1.8", g22, g18, false},
      {"sRGB and P3", builtin(BuiltinProfile::Srgb), builtin(BuiltinProfile::DisplayP3), false},
      {"gray renamed", builtin(BuiltinProfile::GrayGamma22), gray_copy, true},
      {"gray 2.2 and sGray", builtin(BuiltinProfile::GrayGamma22), builtin(BuiltinProfile::SGray), false},
      {"CMYK renamed", builtin(BuiltinProfile::CoatedCmyk),
       renamed(builtin(BuiltinProfile::CoatedCmyk), "copy"), true},
  };
  for (const auto& c : cases) EXPECT_EQ(profiles_equivalent(c.a, c.b), c.equivalent) << c.name;
}

TEST(GrayProfileAsRgb, RendersGreysAlike) {
  const Profile& gray = builtin(BuiltinProfile::GrayGamma22);
  const auto rgb = gray_profile_as_rgb(gray);
  ASSERT_TRUE(rgb);
  EXPECT_EQ(rgb->description, gray.description + " (as RGB)");
  EXPECT_EQ(rgb->color_space.kind, IccColorSpace::Kind::Rgb);
  ASSERT_TRUE(rgb->rgb_trc);
  for (const auto& c : *rgb->rgb_trc) EXPECT_EQ(c, *gray.gray_trc);
  EXPECT_FALSE(rgb->gray_trc);
  // The result is handed back without serialised bytes, so it has to go through finish_profile
  // before it can be stored, as happens further down.
  EXPECT_FALSE(rgb->icc_bytes);
  // Each colorant is a third of the white point, 0.9642 / 3 = 0.3214 for X. With equal inputs the
  // three columns add up to the curve value times white, which is just what the gray profile
  // gives.
  EXPECT_EQ((*rgb->colorant_matrix)[0], 0.3214);
  EXPECT_EQ((*rgb->colorant_matrix)[8], 0.8249 / 3);
  // Equal R, G and B land where the gray level does.
  auto from_gray = device_to_pcs_stages(gray, RenderingIntent::RelativeColorimetric);
  auto from_rgb = device_to_pcs_stages(*rgb, RenderingIntent::RelativeColorimetric);
  ASSERT_TRUE(from_gray && from_rgb);
  for (float v : {0.0f, 0.2f, 0.5f, 1.0f}) {
    float a[3], b[3];
    const float g[1] = {v}, c[3] = {v, v, v};
    eval_pipeline({from_gray->stages, 1, 3}, g, a);
    // The two pipelines differ in their input count, 1 against 3, but both end in three PCS values
    // that can be compared directly.
    eval_pipeline({from_rgb->stages, 3, 3}, c, b);
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(a[j], b[j], 1e-6) << v;
  }
  // The derived profile finishes into bytes our parser reads back.
  const Profile finished = finish_profile(*rgb);
  EXPECT_TRUE(parse_icc_profile(*finished.icc_bytes));

  Profile lab_pcs = gray;
  // The derivation scales XYZ colorants, so a gray profile with a Lab PCS is refused, and so is a
  // profile that is not gray.
  lab_pcs.pcs_is_lab = true;
  EXPECT_FALSE(gray_profile_as_rgb(lab_pcs));
  EXPECT_FALSE(gray_profile_as_rgb(builtin(BuiltinProfile::Srgb)));
}

}  // namespace
}  // namespace qv::cms::compare_test
