// The preferences as one line of JSON for the dialogs: declaration order, no white space, every member,
// escaped texts, choice words as strings, non-finite reals as null.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "prefs/prefs_read.hpp"

namespace qv::prefs::compact_json_test {
namespace {

TEST(CompactPreferences, OrderFormsAndEscapes) {
  Preferences p = default_preferences();
  p.interface.ui_scale = UiScale::Scale100;
  p.units_and_rulers.gutter = NAN;
  p.file_handling.recent_files.clear();
  p.shortcuts.clear();
  p.interface.canvas_custom_color = "a\"b\\c\nd";
  p.script_events.bindings.push_back(ScriptBinding{"open", "", "", {}});
  const std::string t = preferences_to_compact_json(p);
  EXPECT_TRUE(t.starts_with(R"({"general":{)")) << t.substr(0, 40);
  EXPECT_TRUE(t.ends_with("}}"));
  EXPECT_EQ(t.find('\n'), std::string::npos);
  const auto parsed = nlohmann::json::parse(t);
  EXPECT_EQ(parsed.size(), 27u);
  EXPECT_EQ(parsed["interface"]["uiScale"], "100");
  EXPECT_EQ(parsed["unitsAndRulers"]["gutter"], nullptr);
  EXPECT_EQ(parsed["unitsAndRulers"]["columnWidth"], 180.0);
  EXPECT_NE(t.find(R"("columnWidth":180.0)"), std::string::npos);
  EXPECT_NE(t.find(R"("recentFiles":[])"), std::string::npos);
  EXPECT_NE(t.find(R"("shortcuts":{})"), std::string::npos);
  EXPECT_NE(t.find(R"(a\"b\\c\nd)"), std::string::npos);
  // Sections in declaration order, not sorted.
  EXPECT_LT(t.find(R"("general":{)"), t.find(R"("interface":{)"));
  EXPECT_LT(t.find(R"("integrations":{)"), t.find(R"("shortcuts":{)"));
  EXPECT_LT(t.find(R"("panelLayout":)"), t.find(R"("scriptEvents":{)"));
}

}  // namespace
}  // namespace qv::prefs::compact_json_test
