// The display transforms built by colour management: the defaults between the built-in profiles,
// the pair for a document's CMYK profile, and which of them the CMYK conversions use.
#include <gtest/gtest.h>

#include <atomic>

#include "base/fault.hpp"
#include "cms/builtin.hpp"
#include "cms/convert.hpp"
#include "cms/write.hpp"
#include "color/cms_link_p.hpp"
#include "color/color.hpp"
#include "color/display_transform.hpp"

namespace qv::color::display_transform_cms_test {
namespace {

IccBytesRef bytes_of(const cms::Profile& p) {
  return std::make_shared<const IccBytes>(*cms::load_icc_profile(p));
}

// A press profile other than the built-in one: the coated tables under another description.
const cms::Profile& other_cmyk() {
  static const cms::Profile p = [] {
    cms::Profile copy = *cms::build_builtin_profile(cms::BuiltinProfile::CoatedCmyk);
    copy.description = "Other press";
    return cms::finish_profile(std::move(copy));
  }();
  return p;
}

float distance(const Rgb& a, const Rgb& b) {
  return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

TEST(DisplayTransformCms, DocumentProfilesThatGiveNoPair) {
  std::atomic<int> builds{0};
  DisplayTransformCache cache([&](const IccBytes& icc) {
    ++builds;
    return cms_link::build_display_transform(icc);
  });
  // An RGB profile: no pair, and the second lookup answers from the cache without parsing again.
  const auto rgb = bytes_of(*cms::build_builtin_profile(cms::BuiltinProfile::Srgb));
  EXPECT_EQ(cache.get(rgb), nullptr);
  EXPECT_EQ(cache.get(rgb), nullptr);
  EXPECT_EQ(builds.load(), 1);
  // The built-in coated profile's own bytes: the defaults serve it.
  EXPECT_EQ(cache.get(bytes_of(*cms::build_builtin_profile(cms::BuiltinProfile::CoatedCmyk))), nullptr);
  // Bytes that are no profile at all.
  EXPECT_EQ(cache.get(std::make_shared<const IccBytes>(IccBytes{1, 2, 3})), nullptr);
  EXPECT_EQ(builds.load(), 3);
}

TEST(DisplayTransformCms, DistinctCmykProfileGetsItsPair) {
  const auto icc = bytes_of(other_cmyk());
  const auto pair = get_display_transform(icc);
  ASSERT_NE(pair, nullptr);
  ASSERT_NE(pair->to_display, nullptr);
  ASSERT_NE(pair->from_display, nullptr);
  EXPECT_EQ(pair->fingerprint, cms::profile_fingerprint(other_cmyk()));
  EXPECT_NE(pair->fingerprint,
            cms::profile_fingerprint(*cms::build_builtin_profile(cms::BuiltinProfile::CoatedCmyk)));
  EXPECT_EQ(get_display_transform(icc), pair);
  EXPECT_EQ(pair->to_display->inputs, 4u);
  EXPECT_EQ(pair->to_display->outputs, 3u);
  EXPECT_EQ(pair->from_display->outputs, 4u);
}

TEST(DisplayTransformCms, ConversionsUseThePairThenTheDefaultsThenTheFormulas) {
  set_display_transform(nullptr);
  const Cmyk cyan{1, 0, 0, 0};
  // An empty slot converts through the default press profile: a printed cyan is no pure (0, 1, 1).
  ASSERT_NE(cms_link::default_cmyk_to_rgb(), nullptr);
  ASSERT_NE(cms_link::default_rgb_to_cmyk(), nullptr);
  const Rgb by_default = cmyk_to_rgb(cyan);
  Rgb expected{};
  cms::transform_pixel(*cms_link::default_cmyk_to_rgb(), cyan, expected);
  EXPECT_EQ(by_default, expected);
  EXPECT_GT(distance(by_default, cmyk_to_rgb_formula(cyan)), 0.1f);
  // Paper white stays white and a full four-colour black stays dark.
  EXPECT_GT(cmyk_to_rgb({0, 0, 0, 0})[1], 0.99f);
  EXPECT_LT(cmyk_to_rgb({1, 1, 1, 1})[1], 0.15f);
  // RGB inputs are clamped before the transform: out-of-range white reads as white.
  EXPECT_EQ(rgb_to_cmyk({1.5f, 1.2f, 1.0f}), rgb_to_cmyk({1, 1, 1}));
  const Cmyk white_ink = rgb_to_cmyk({1, 1, 1});
  for (float v : white_ink) EXPECT_EQ(v, 0.0f);

  // A pair in the slot wins over the defaults; its own transforms answer.
  const auto pair = get_display_transform(bytes_of(other_cmyk()));
  ASSERT_NE(pair, nullptr);
  {
    DisplayTransformScope scope(pair);
    Rgb via_pair{};
    cms::transform_pixel(*pair->to_display, cyan, via_pair);
    EXPECT_EQ(cmyk_to_rgb(cyan), via_pair);
    Cmyk back{};
    const Rgb grey{0.5f, 0.5f, 0.5f};
    cms::transform_pixel(*pair->from_display, grey, back);
    EXPECT_EQ(rgb_to_cmyk(grey), back);
    // The test switch still forces the formulas.
    ForceColorFormulas formulas;
    EXPECT_EQ(cmyk_to_rgb(cyan), cmyk_to_rgb_formula(cyan));
  }
  EXPECT_EQ(cmyk_to_rgb(cyan), by_default);
}

TEST(DisplayTransformCms, ColourTransformsFaultOnShortLists) {
  const cms::Transform& t = *cms_link::default_cmyk_to_rgb();
  const float three[3] = {0, 0, 0};
  float out[3];
  EXPECT_THROW(cms_link::apply(t, three, out), base::InternalFault);
}

}  // namespace
}  // namespace qv::color::display_transform_cms_test
