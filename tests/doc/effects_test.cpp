/*
 * Exercises layer effects as plain values: their kind order, visibility, light direction,
 * comparison and copying. Equality carries much of the weight, because an imported PSD block may
 * be written back as it was just as long as the effects still match what was recorded at import.
 * The recording step has to follow the filling in of the items and the enabled switch, and copies
 * carry the record with them. Other tests check that the raw bytes are shared between copies while
 * the effect items are not.
 */
#include "doc/effects.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "doc/document.hpp"

namespace qv::doc::effects_test {
namespace {

TEST(Effects, KindOrderAndNames) {
  // The indices are positions in the variant's list of alternatives, so inserting or reordering a
  // kind shifts them and the names looked up by index.
  EXPECT_EQ(Effect{Satin{}}.index(), 8u);
  EXPECT_EQ(Effect{Bevel{}}.index(), 9u);
  EXPECT_STREQ(effect_kind_name(Effect{StrokeFx{}}.index()), "Stroke");
  EXPECT_STREQ(effect_kind_name(Effect{Bevel{}}.index()), "BevelEmboss");
}

TEST(Effects, EnabledAndVisibility) {
  Effects fx;
  DropShadow ds;
  Bevel bevel;
  bevel.enabled = false;
  bevel.highlight.enabled = true;
  bevel.shadow.enabled = true;
  // The bevel is copied into the list here, so later changes to the local variable would not reach
  // fx.
  fx.items = {bevel};
  EXPECT_FALSE(effect_enabled(fx.items[0]));  // its own switch decides, not highlight/shadow
  EXPECT_FALSE(effects_visible(fx));
  fx.items.push_back(ds);
  EXPECT_TRUE(effects_visible(fx));
  fx.enabled = false;
  EXPECT_FALSE(effects_visible(fx));
  fx.enabled = true;  // items unchanged by the master switch
  EXPECT_TRUE(effects_visible(fx));
  EXPECT_TRUE(effect_enabled(fx.items[1]));
}

TEST(Effects, LightOffsetAndGlobalLight) {
  // The offset points away from the light with y growing downwards: light from above (90) moves
  // the shadow down by 10, and light from 0 moves it left.
  EXPECT_EQ(light_offset(90, 10), (std::pair<int32_t, int32_t>{0, 10}));
  EXPECT_EQ(light_offset(0, 10), (std::pair<int32_t, int32_t>{-10, 0}));
  // 3 * cos 45° is about 2.12 on both axes, which gives 2.
  EXPECT_EQ(light_offset(135, 3), (std::pair<int32_t, int32_t>{2, 2}));
  EXPECT_EQ(light_offset(std::numeric_limits<float>::quiet_NaN(), 10), (std::pair<int32_t, int32_t>{0, 0}));
  // A distance beyond the integer range saturates at its limit; converting such a float directly
  // would be undefined behaviour.
  EXPECT_EQ(light_offset(0, 1e30f).first, std::numeric_limits<int32_t>::min());
  Shadow s;
  s.angle = 30;
  GlobalLight light{75, 40};
  EXPECT_EQ(shadow_angle(s, light), 30.0f);
  s.use_global_light = true;
  EXPECT_EQ(shadow_angle(s, light), 75.0f);
  Bevel b;
  b.angle = 10;
  b.altitude = 20;
  EXPECT_EQ(bevel_light(b, light), (std::pair<float, float>{10, 20}));
  // The switch replaces angle and altitude together, so the bevel's own 10 and 20 are both set
  // aside.
  b.use_global_light = true;
  EXPECT_EQ(bevel_light(b, light), (std::pair<float, float>{75, 40}));
}

TEST(Effects, ImportedBlockWrittenBackOnlyWhileUnchanged) {
  auto bytes = std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{1, 2, 3});
  // A decodable block and an undecodable one (empty items): both follow the same rule.
  for (bool decodable : {true, false}) {
    Effects fx;
    fx.psd_raw = bytes;
    fx.enabled = true;
    if (decodable) fx.items = {DropShadow{}, DropShadow{}};
    EXPECT_FALSE(psd_raw_unchanged(fx));  // nothing recorded yet
    // From here on the current state is the reference. Before this call the block does not count
    // as unchanged, even though nothing has been edited.
    record_psd_import(fx);
    EXPECT_TRUE(psd_raw_unchanged(fx));
    Effects copy = clone_effects(fx);
    EXPECT_EQ(copy.psd_raw, fx.psd_raw);  // shared, not copied
    EXPECT_TRUE(psd_raw_unchanged(copy));
    copy.items.push_back(ColorOverlay{});
    EXPECT_FALSE(psd_raw_unchanged(copy)) << "edited items must be encoded afresh, decodable=" << decodable;
    EXPECT_TRUE(psd_raw_unchanged(fx));
    // Assigning fx again drops the added overlay and restores the match, so the next check sees
    // nothing but the changed switch.
    copy = fx;
    copy.enabled = false;
    EXPECT_FALSE(psd_raw_unchanged(copy));
  }
}

// Whether kept bytes may be written back rests on these comparisons: exact, kept blocks by content.
TEST(Effects, ListsAndCompStatesCompareExactly) {
  DropShadow shadow;
  shadow.common.opacity = std::numeric_limits<float>::quiet_NaN();
  const std::vector<Effect> with_nan{shadow};
  // NaN is unequal to itself, so a list holding one differs even from itself. For kept bytes this
  // errs towards encoding afresh.
  EXPECT_FALSE(with_nan == with_nan);

  const auto block = std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{7, 8});
  // Equal bytes in a separate allocation, which tells comparison by content from comparison by
  // pointer.
  const auto same_bytes_copy = std::make_shared<const std::vector<uint8_t>>(*block);
  const auto other = std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{7, 9});
  // Builds a state whose sole difference between calls is the raw block, so the results below
  // depend on that member.
  const auto state = [](SharedBytes raw) {
    CompState s;
    s.layer = 3;
    s.appearance = CompAppearance{};
    s.appearance->effects.items = {DropShadow{}};
    s.appearance->effects.psd_raw = std::move(raw);
    return s;
  };
  using States = std::vector<CompState>;
  EXPECT_TRUE(States{state(block)} == States{state(block)});
  EXPECT_TRUE(States{state(block)} == States{state(same_bytes_copy)});
  EXPECT_FALSE(States{state(block)} == States{state(other)});
  // A state without a block differs from one that has it, and the comparison must cope with the
  // null pointer.
  EXPECT_FALSE(States{state(block)} == States{state(nullptr)});
  EXPECT_FALSE((States{state(block)} == States{state(block), state(block)}));  // a prefix is not equal
}

TEST(Effects, CopiesKeepOrderAndAreIndependent) {
  Effects fx;
  // Two effects of the same kind differ in distance alone, so a copy that swapped or merged them
  // would be noticed.
  DropShadow a, b;
  a.distance = 1;
  b.distance = 2;
  GradientOverlay g;
  g.gradient.stops = {{0, {}}, {1, {}}};
  fx.items = {a, b, g};
  Effects copy = clone_effects(fx);
  EXPECT_EQ(copy, fx);
  // Changes a stop deep inside the copy. The source must keep 0, which fails if the gradient's
  // stop list were shared.
  std::get<GradientOverlay>(copy.items[2]).gradient.stops[0].location = 0.5f;
  EXPECT_EQ(std::get<GradientOverlay>(fx.items[2]).gradient.stops[0].location, 0.0f);
  EXPECT_EQ(std::get<DropShadow>(copy.items[1]).distance, 2.0f);
}

}  // namespace
}  // namespace qv::doc::effects_test
