// The Color Range dialog's control groups from its parameters: tonal ranges ignore "localized", a
// "select" that is no string counts as sampled colours, a colour family turns every group off.
#include "ui/dialogs/color_range/mode_flags.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace qv::ui::color_range_flags_test {
namespace {

using nlohmann::json;

TEST(ColorRangeModeFlags, EachChoiceTurnsOnItsGroups) {
  struct Case {
    json params;
    ColorRangeModeFlags flags;
  };
  const Case cases[] = {
      {json::object(), {true, true, false, false}},
      {{{"select", "midtones"}, {"localized", true}}, {true, false, false, true}},
      {{{"select", "shadows"}}, {true, false, false, true}},
      {{{"select", "highlights"}}, {true, false, false, true}},
      {{{"localized", true}}, {true, true, true, false}},
      {{{"select", "sampledColors"}, {"localized", true}}, {true, true, true, false}},
      {{{"select", "sampledColors"}, {"localized", 1}}, {true, true, false, false}},  // only a boolean counts
      {{{"select", 5}, {"localized", false}}, {true, true, false, false}},
      {{{"select", "reds"}, {"localized", true}}, {false, false, false, false}},
      {{{"select", "outOfGamut"}}, {false, false, false, false}},
      {{{"select", "Midtones"}}, {false, false, false, false}},  // the names are exact
  };
  for (const Case& c : cases) {
    const ColorRangeModeFlags f = color_range_mode_flags(&c.params);
    EXPECT_EQ(f, c.flags) << c.params << " gave " << f.sampled_or_tonal << f.sampled << f.localized << f.tonal;
  }
  EXPECT_EQ(color_range_mode_flags(nullptr), (ColorRangeModeFlags{true, true, false, false}));
}

}  // namespace
}  // namespace qv::ui::color_range_flags_test
