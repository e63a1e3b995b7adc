/*
 * Checks adjustment_is_identity against a table that pairs an adjustment value with the answer
 * expected for it. Variants start from default settings and change one thing, so a failing row
 * points at the field the predicate overlooked or wrongly counted. Several kinds, among them
 * invert, posterize and black & white, are expected to answer false even at their defaults.
 */
#include "doc/adjustment_identity.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::doc::adjustment_identity_test {
namespace {

// Each kind at its neutral settings, then one change away from them: only the first leaves the pixels.
TEST(AdjustmentIdentity, NeutralSettingsChangeNothingAndAnyChangeDoes) {
  struct Case {
    std::string name;
    Adjustment adjustment;
    bool identity;
  };
  // The master stays neutral and just one channel's output white drops, so input 1 would come out
  // as 0.9 there. A predicate that looked at the master alone would miss it.
  Levels darker;
  darker.per_channel[1].out_white = 0.9f;
  Levels black_channel;  // a CMYK document's black channel counts too
  black_channel.black.gamma = 1.2f;
  Curves diagonal;  // a point picked on the diagonal bends nothing
  diagonal.master = {{0, 0}, {0.5f, 0.5f}, {1, 1}};
  Curves lifted;
  lifted.per_channel[0] = {{0, 0.1f}, {1, 1}};
  Curves short_range;  // outside its points a curve stays flat: not the identity
  short_range.master = {{0.2f, 0.2f}, {1, 1}};
  // Entry 3 is the one the table calls the cyans. The other ranges keep their defaults, so the
  // predicate has to look through the whole array.
  HueSaturation range_shift;
  range_shift.ranges[3].hue = 10;
  HueSaturation colorize;
  colorize.colorize = true;
  ColorBalance warm;
  warm.midtones = {0.1f, 0, 0};
  // With no tonal shift the flag has nothing to act on, so this row expects true: the flag alone
  // must not count as a change.
  ColorBalance keeps;
  keeps.preserve_luminosity = false;
  // Red takes its whole weight from the second input, green, instead of from itself. The weights
  // still add up to 1, so checking their sum would not reveal the change.
  ChannelMixer swapped;
  swapped.matrix[0] = {0, 1, 0, 0};
  SelectiveColor reds;
  reds.adjustments[0][1] = 5;
  const std::vector<Case> cases = {
      {"levels", Levels{}, true},
      {"levels, a channel darker", darker, false},
      {"levels, the black channel", black_channel, false},
      {"curves", Curves{}, true},
      {"curves, a point on the diagonal", diagonal, true},
      {"curves, red lifted", lifted, false},
      {"curves, from 0.2 on", short_range, false},
      {"brightness/contrast", BrightnessContrast{}, true},
      {"brightness/contrast, contrast", BrightnessContrast{0, 10, false}, false},
      {"exposure", Exposure{}, true},
      {"exposure, gamma", Exposure{0, 0, 1.1f}, false},
      {"vibrance", Vibrance{}, true},
      {"vibrance, saturation", Vibrance{0, 5}, false},
      {"hue/saturation", HueSaturation{}, true},
      {"hue/saturation, the cyans' hue", range_shift, false},
      {"hue/saturation, colorize", colorize, false},
      {"color balance", ColorBalance{}, true},
      {"color balance, luminosity not kept", keeps, true},
      {"color balance, warmer midtones", warm, false},
      {"channel mixer", ChannelMixer{}, true},
      {"channel mixer, red from green", swapped, false},
      {"selective color", SelectiveColor{}, true},
      {"selective color, reds", reds, false},
      {"color lookup without a table", ColorLookup{}, true},
      {"black & white", BlackWhite{}, false},
      {"photo filter", PhotoFilter{}, false},
      {"invert", Invert{}, false},
      {"posterize", Posterize{}, false},
      {"threshold", Threshold{}, false},
      {"gradient map", GradientMap{}, false},
  };
  // All rows share this one line, so the streamed name is what tells a failing row from the
  // others.
  for (const Case& c : cases) EXPECT_EQ(adjustment_is_identity(c.adjustment), c.identity) << c.name;
}

}  // namespace
}  // namespace qv::doc::adjustment_identity_test
