// Stored preset entries: the compact elements of a group file, read back, and the split by group.
#include "paint/brush_preset.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "base/pretty_json_writer.hpp"
#include "paint/brush_settings_json.hpp"

namespace qv::paint::brush_preset_test {
namespace {

// The writer adds elements only, so the brackets are supplied here and no presets give "[]". A
// failure while writing surfaces as the error of finish().
base::expected<std::string, std::string> group_text(std::span<const StoredPreset> presets) {
  auto w = base::PrettyJsonWriter::compact();
  w.begin_array();
  write_stored_presets_json(w, presets);
  w.end_array();
  return std::move(w).finish();
}

TEST(StoredPresets, ElementsAreCompactAndReadBack) {
  EXPECT_EQ(group_text({}).value(), "[]");
  // The name holds a quote, a backslash and a line break, the characters that need escaping in
  // JSON.
  StoredPreset a{"Soft \"Q\"\\\n", {}, {}};
  a.brush.size = 45;
  // The three optional ids are tip, dual tip and texture, in that order; an id that is not set is
  // left out of the text instead of being written as null.
  StoredPreset b{"Textured", {}, {std::nullopt, std::nullopt, "tex-1"}};
  StoredPreset c{"All", {}, {"t", "d", "x"}};
  const std::vector<StoredPreset> presets{a, b, c};
  const std::string text = group_text(presets).value();
  const std::string brush = brush_settings_to_json_text(a.brush).value();
  // rfind with position 0 tests that the text starts with this string.
  EXPECT_EQ(text.rfind(R"([{"name":"Soft \"Q\"\\\n","brush":)" + brush + R"(,"tips":{}},{"name":"Textured",)", 0), 0u)
      << text;
  EXPECT_NE(text.find(R"("tips":{"texture":"tex-1"}})"), std::string::npos);
  EXPECT_NE(text.find(R"("tips":{"tip":"t","dualTip":"d","texture":"x"}}])"), std::string::npos);
  const auto parsed = nlohmann::json::parse(text);
  ASSERT_EQ(parsed.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    // dump() writes members in key order, so "brush" precedes "name" here: the reader must not
    // depend on the order the writer uses.
    auto back = json_parse_stored_preset(parsed[i].dump());
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, presets[i]);
  }
  EXPECT_EQ(json_parse_stored_preset(R"({"name": "x"})").error().message, "missing field `brush`");
  EXPECT_EQ(json_parse_stored_preset(R"({"name": "x", "brush": {}, "tips": {"tip": 3}})").error().message,
            "invalid type: integer `3`, expected a string");
}

// One bad number must not replace a readable group file by one that is not.
TEST(StoredPresets, NonFiniteBrushRefusesTheWholeText) {
  StoredPreset p{"Bad", {}, {}};
  p.brush.opacity = std::numeric_limits<float>::infinity();
  // The good preset comes first, so the failure arrives after output has already begun, and still
  // no partial text is returned.
  const std::vector<StoredPreset> presets{StoredPreset{"Good", {}, {}}, p};
  auto text = group_text(presets);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), "cannot save: `opacity` is not a finite number");
}

TEST(StoredPresets, SplitByGroupKeepsOrderAndMatchesBytes) {
  std::vector<BrushPreset> all{{"a", "Dry", {}, false}, {"b", "dry", {}, false}, {"c", "Dry", {}, true}, {"d", "Wet", {}, false}};
  // Groups match by exact bytes, so "dry" stays in the rest. Both halves keep the list's order,
  // and a built-in preset is split like the others.
  auto [dry, rest] = split_presets_by_group(all, "Dry");
  ASSERT_EQ(dry.size(), 2u);
  EXPECT_EQ(dry[0].name, "a");
  EXPECT_EQ(dry[1].name, "c");
  ASSERT_EQ(rest.size(), 2u);
  EXPECT_EQ(rest[0].name, "b");
  EXPECT_EQ(rest[1].name, "d");
  // A group that matches nothing gives an empty first half and leaves the full list in the second.
  auto [none, everything] = split_presets_by_group(all, "DRY");
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(everything.size(), 4u);
}

}  // namespace
}  // namespace qv::paint::brush_preset_test
