// Single-rule list and row routines of the commands.
#include "engine/value_helpers.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace qv::engine {
namespace {

using nlohmann::json;

TEST(ValueHelpers, ParameterListsFollowTheirRules) {
  // Each entry is 2 to the power of its value: 1 gives 2 and -1 gives 0.5. The text "x" counts as
  // 0 and so gives 1.
  EXPECT_EQ(exposure_factors(json::parse(R"([0, 1, -1, "x", 0.5])")),
            (std::vector<double>{1, 2, 0.5, 1, std::exp2(0.5)}));
  // This is the base-2 logarithm of value over base: 1/4 gives -2 and 8/4 gives 1.
  EXPECT_EQ(relative_ev(std::vector<double>{4, 1, 8}, 4), (std::vector<double>{0, -2, 1}));
  EXPECT_EQ(numbers_from_json(json::parse(R"([1, "2", null, -3.5])")), (std::vector<double>{1, 0, 0, -3.5}));
  // Entries are clamped to -999..999, and null reads as 0. The 25 is an upper limit on the length:
  // three entries stay three, with no padding.
  EXPECT_EQ(kernel_from_json(json::parse("[5000, -5000, null]"), 25), (std::vector<float>{999, -999, 0}));
  EXPECT_EQ(kernel_from_json(json::parse("[1, 2, 3, 1e300]"), 2), (std::vector<float>{1, 2}));
  // 1e300 is beyond the range of float, yet it must arrive as 999 and not as infinity.
  EXPECT_EQ(kernel_from_json(json::parse("[1e300]"), 1), (std::vector<float>{999}));
  const auto k = identity_kernel();
  // Index 12 is the centre of a 5 x 5 kernel: 2 x 5 + 2.
  EXPECT_EQ(k[12], 1.0f);
  EXPECT_EQ(std::count(k.begin(), k.end(), 0.0f), 24);
  // Each byte is multiplied by 257, so 128 becomes 32896 and 255 reaches exactly 65535.
  EXPECT_EQ(widen_8_to_16(std::vector<uint8_t>{0, 128, 255}), (std::vector<uint16_t>{0, 32896, 65535}));
}

TEST(ValueHelpers, PaletteFromRampRoundsHalfAwayAndClamps) {
  const auto grey = palette_from_ramp(
      [](float t) {
        return std::array<float, 3>{t, 2 * t - 0.5f, 1.5f};
      },
      0, 256);
  ASSERT_EQ(grey.size(), 256u);
  EXPECT_EQ(grey[0], (std::array<uint8_t, 3>{0, 0, 255}));
  EXPECT_EQ(grey[255], (std::array<uint8_t, 3>{255, 255, 255}));
  EXPECT_EQ(grey[128][0], 128);
  // 0.5 x 255 = 127.5 rounds away from zero.
  const auto half = palette_from_ramp([](float) { return std::array<float, 3>{0.5f, NAN, -1}; }, 3, 4);
  // The range 3 to 4 is half-open and holds one entry. NaN becomes 0, as does the negative value.
  EXPECT_EQ(half, (std::vector<std::array<uint8_t, 3>>{{128, 0, 0}}));
  EXPECT_TRUE(palette_from_ramp([](float) { return std::array<float, 3>{}; }, 5, 5).empty());
}

TEST(ValueHelpers, CombineAndBlendRows) {
  // The lists differ in length, and the result has the shorter one's four entries. Add takes the
  // larger value, Intersect the smaller, and where one side is NaN both take the other. Subtract
  // stops at 0: 0.5 - 0.75 gives 0.
  const std::vector<float> ch{0.5f, 0.5f, NAN, 0.2f, 0.9f}, sel{0.25f, 0.75f, 0.3f, NAN};
  EXPECT_EQ(combine_channel(ch, sel, ChannelCombine::Subtract)[0], 0.25f);
  EXPECT_EQ(combine_channel(ch, sel, ChannelCombine::Subtract)[1], 0.0f);
  EXPECT_EQ(combine_channel(ch, sel, ChannelCombine::Add), (std::vector<float>{0.5f, 0.75f, 0.3f, 0.2f}));
  EXPECT_EQ(combine_channel(ch, sel, ChannelCombine::Intersect),
            (std::vector<float>{0.25f, 0.5f, 0.3f, 0.2f}));

  const std::vector<float> s1{0, 0.5f, 1, 0.2f}, s2{1, 1, 0, 0.4f}, mask{1, 0.5f, 0, 1};
  const SampleBlend mul = [](float a, float b) { return a * b; };
  // Covers indices 1 to 3, so out[0] belongs to index 1. Each result moves from s1 towards the
  // blend by opacity times mask.
  const auto out = blend_rows(s1, s2, 1, 4, mul, 0.5f, mask);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_FLOAT_EQ(out[0], 0.5f);  // blend equals s1
  EXPECT_FLOAT_EQ(out[1], 1.0f);  // mask 0
  EXPECT_FLOAT_EQ(out[2], 0.2f + (0.08f - 0.2f) * 0.5f);
  EXPECT_FLOAT_EQ(blend_rows(s1, s2, 0, 1, mul, 1.0f, {})[0], 0.0f);
}

struct Preset {
  std::string name;
  bool builtin = false;
};

TEST(ValueHelpers, ExportablePresetsIncludeBuiltinsOnlyOnTrue) {
  const std::vector<Preset> all{{"a", true}, {"b", false}, {"c", true}};
  EXPECT_EQ(exportable_presets<Preset>(all, json::parse(R"({"includeBuiltins": true})")).size(), 3u);
  // Only the JSON value true counts, not 1 or "true". Parameters that are null behave like an
  // empty object.
  for (const char* p : {"{}", R"({"includeBuiltins": 1})", R"({"includeBuiltins": "true"})", "null"}) {
    const auto out = exportable_presets<Preset>(all, json::parse(p));
    ASSERT_EQ(out.size(), 1u) << p;
    EXPECT_EQ(out[0].name, "b");
  }
}

}  // namespace
}  // namespace qv::engine
