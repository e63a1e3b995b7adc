// Name lookups over preset lists: first match in list order, exact bytes except brush names.
#include "presets/preset_lookup.hpp"

#include <gtest/gtest.h>

#include <array>

namespace qv::presets::preset_lookup_test {
namespace {

TEST(PresetLookup, FirstExactMatchInListOrder) {
  // The two groups named "Mine" differ in their items, so the index shows which one was found.
  const std::vector<PatternGroup> groups{{"Basics", {}}, {"Mine", {"a"}}, {"Mine", {"b"}}};
  EXPECT_EQ(preset_group_index(groups, "Mine"), 1u);  // the first of two with the name
  EXPECT_EQ(preset_group_index(groups, "mine"), std::nullopt);
  EXPECT_EQ(preset_group_index(groups, "Mine "), std::nullopt);
  // An empty list has no match, even for an empty name.
  EXPECT_EQ(preset_group_index(std::vector<PatternGroup>{}, ""), std::nullopt);

  const std::vector<std::string> names{"x", "Y", "Y"};
  EXPECT_EQ(find_string_position(names, "Y"), 1u);
  EXPECT_EQ(find_string_position(names, "y"), std::nullopt);

  const std::vector<CustomShape> shapes{{"Star", {}}, {"Heart", {}}};
  // The result points into the caller's vector, so it is good only while that vector lives and is
  // not reallocated.
  EXPECT_EQ(find_custom_shape(shapes, "Heart"), &shapes[1]);
  EXPECT_EQ(find_custom_shape(shapes, "heart"), nullptr);

  // A local type with a C string name shows that the lookup is not tied to the preset records.
  struct Entry {
    const char* name;
    int data;
  };
  constexpr std::array<Entry, 2> table{{{"Warming Filter (85)", 1}, {"Cooling Filter (80)", 2}}};
  EXPECT_EQ(find_named_entry(std::span<const Entry>(table), "Cooling Filter (80)")->data, 2);
  EXPECT_EQ(find_named_entry(std::span<const Entry>(table), "cooling filter (80)"), nullptr);

  const std::vector<StyleGroup> styles{{"G", {}}, {"H", {StylePreset{"S", {}, {}, {}}, StylePreset{"T", {}, {}, {}}}}};
  // The pair is group index, then item index. The empty group "G" yields nothing but still counts,
  // so "T" is at {1, 1}.
  EXPECT_EQ(find_preset(styles, "T"), (std::pair<size_t, size_t>{1, 1}));
  EXPECT_EQ(find_preset(styles, "t"), std::nullopt);
}

TEST(PresetLookup, BrushNamesFoldAsciiLettersOnly) {
  std::vector<paint::BrushPreset> presets(3);
  presets[0].name = "Hard Round";
  presets[1].name = "Soft Round";
  presets[2].name = "\xC3\x89toile";  // É
  EXPECT_EQ(find_brush_preset_position(presets, "SOFT round"), 1u);
  // The two letters differ in their second byte, 89 against A9. Folding only A to Z leaves both
  // bytes alone, so they stay different.
  EXPECT_EQ(find_brush_preset_position(presets, "\xC3\xA9toile"), std::nullopt);  // é: not folded
  EXPECT_EQ(find_brush_preset_position({}, "x"), std::nullopt);
}

}  // namespace
}  // namespace qv::presets::preset_lookup_test
