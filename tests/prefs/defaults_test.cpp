// The preferences and colour settings a new engine starts with.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "prefs/color_settings.hpp"
#include "prefs/preferences.hpp"

namespace qv::prefs::defaults_test {
namespace {

using nlohmann::json;

TEST(DefaultsTest, PreferencesAndColourSettings) {
  const Preferences p = default_preferences();
  EXPECT_EQ(p.performance.memory_usage_mb, 8192u);
  EXPECT_EQ(p.performance.history_states, 50u);
  // The budget is the memory setting in bytes: 8192 * 1024 * 1024 = 8589934592.
  EXPECT_EQ(history_budget_from(p.performance), uint64_t{8589934592});
  // Stops the test if the list is empty, since the next lines index its first element.
  ASSERT_EQ(p.scratch_disks.disks.size(), 1u);
  EXPECT_EQ(p.scratch_disks.disks[0].path, "(system temp)");
  EXPECT_TRUE(p.scratch_disks.disks[0].enabled);
  EXPECT_TRUE(p.panel_layout.get().is_null());
  EXPECT_EQ(std::string(choice_word(p.raw_defaults.bit_depth)), "16");
  EXPECT_EQ(std::string(choice_word(p.interface.ui_scale)), "auto");
  EXPECT_EQ(std::string(choice_word(p.type.text_engine)), "worldReady");
  EXPECT_EQ(preference_section_keys().size(), 27u);
  for (const std::string* colour :
       {&p.interface.canvas_custom_color, &p.cursors.brush_preview_color,
        &p.transparency_and_gamut.custom_light, &p.transparency_and_gamut.custom_dark,
        &p.transparency_and_gamut.gamut_warning_color, &p.guides_grid_and_slices.guide_color,
        &p.guides_grid_and_slices.smart_guide_color, &p.guides_grid_and_slices.grid_color,
        &p.guides_grid_and_slices.slice_color}) {
    // Colours are stored as # and six lowercase hex digits. The length is asserted first so that
    // index 0 exists, and the digit search starts at 1 to skip the #. An uppercase digit fails
    // too.
    ASSERT_EQ(colour->size(), 7u);
    EXPECT_EQ((*colour)[0], '#');
    EXPECT_EQ(colour->find_first_not_of("0123456789abcdef", 1), std::string::npos) << *colour;
  }
  // A clone must share nothing with its source: after a dialog and a recent file are added to the
  // copy, both containers in p have to be empty still.
  Preferences copy = clone_preferences(p);
  copy.dialogs["x"] = base::JsonValue(json{{"a", 1}});
  copy.file_handling.recent_files.push_back("a.png");
  EXPECT_TRUE(p.dialogs.empty());
  EXPECT_TRUE(p.file_handling.recent_files.empty());

  const ColorSettings c = default_color_settings();
  EXPECT_EQ(c.working_cmyk, "coated-cmyk");
  EXPECT_EQ(c.blend_text_gamma, 1.45f);
  EXPECT_STREQ(color_policy_word(c.policy_gray), "preserve");
  const ProofSetup proof = default_proof_setup();
  EXPECT_EQ(proof.profile_id, "coated-cmyk");
  // The proof setup comes with its profile already present, not just the id that names it.
  EXPECT_TRUE(proof.profile);
  EXPECT_EQ(proof.intent, 1);
  EXPECT_TRUE(proof.black_point_compensation);
  // One check covers the three switches, so a failure here does not tell which of them was on.
  EXPECT_FALSE(proof.simulate_paper || proof.proof_colors || proof.gamut_warning);
  EXPECT_EQ(proof.gamut_warning_threshold, 4.0f);
}

}  // namespace
}  // namespace qv::prefs::defaults_test
