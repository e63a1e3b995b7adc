// Channel combination and row blending.
#include "algo/channel_mix.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace qv::algo::channel_mix_test {
namespace {

// Checks channel combination value by value, including NaN and unequal lengths, then blends part
// of a row through a mask and an opacity.
TEST(ChannelMix, CombineAndBlendRows) {
  const std::vector<float> ch{0.5f, 0.5f, NAN, 0.2f, 0.9f}, sel{0.25f, 0.75f, 0.3f, NAN};
  EXPECT_EQ(combine_channel(ch, sel, ChannelCombine::Subtract)[0], 0.25f);
  // 0.5 - 0.75 would be -0.25, so the result stops at 0.
  EXPECT_EQ(combine_channel(ch, sel, ChannelCombine::Subtract)[1], 0.0f);
  // The larger value wins, a NaN yields to the other operand, and the fifth channel value has no
  // partner in sel, so four come back.
  EXPECT_EQ(combine_channel(ch, sel, ChannelCombine::Add), (std::vector<float>{0.5f, 0.75f, 0.3f, 0.2f}));
  EXPECT_EQ(combine_channel(ch, sel, ChannelCombine::Intersect),
            (std::vector<float>{0.25f, 0.5f, 0.3f, 0.2f}));

  const std::vector<float> s1{0, 0.5f, 1, 0.2f}, s2{1, 1, 0, 0.4f}, mask{1, 0.5f, 0, 1};
  const SampleBlend mul = [](float a, float b) { return a * b; };
  // The range 1 to 4 excludes its end, and the mask is read at the row's own index, so out[1]
  // pairs s1[2] with mask[2].
  const auto out = blend_rows(s1, s2, 1, 4, mul, 0.5f, mask);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_FLOAT_EQ(out[0], 0.5f);  // blend equals s1
  EXPECT_FLOAT_EQ(out[1], 1.0f);  // mask 0
  EXPECT_FLOAT_EQ(out[2], 0.2f + (0.08f - 0.2f) * 0.5f);
  EXPECT_FLOAT_EQ(blend_rows(s1, s2, 0, 1, mul, 1.0f, {})[0], 0.0f);
}

}  // namespace
}  // namespace qv::algo::channel_mix_test
