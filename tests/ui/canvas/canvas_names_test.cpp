// Tools found by loose names, the palette's fuzzy ranking and what choosing an entry does.
#include <gtest/gtest.h>

#include "engine/engine.hpp"
#include "ui/state/app_state.hpp"
#include "ui/canvas/gestures/names.hpp"

namespace qv::ui::canvas_names_test {
namespace {

// Matching takes the whole name and ignores case and separators, so "paintbrush" finds nothing
// although it contains "brush".
TEST(ToolNames, LooseSpellingsFindTheirTool) {
  struct Case { const char* text; std::optional<Tool> tool; };
  // The trailing "Tool" is not simply dropped: "ellipse" gives the marquee while "Ellipse Tool"
  // gives the shape. An empty text finds no tool.
  for (const Case c : {Case{"brush", Tool::Brush}, Case{"Rect", Tool::RectMarquee}, Case{"rect-marquee", Tool::RectMarquee},
                       Case{"Rectangular Marquee Tool", Tool::RectMarquee}, Case{"horizontal_type_tool", Tool::Type},
                       Case{"slice select", Tool::SliceSelect}, Case{"ellipse", Tool::EllipseMarquee},
                       Case{"Ellipse Tool", Tool::EllipseShape}, Case{"paintbrush", std::nullopt}, Case{"", std::nullopt}})
    EXPECT_EQ(normalize_search_key(c.text), c.tool) << c.text;
  EXPECT_EQ(tool_label(Tool::SliceSelect), "Slice Select Tool");
  EXPECT_EQ(tool_name(Tool::Brush), "Brush");
}

TEST(ToolNames, SameLetterToolsInTableOrder) {
  using T = std::vector<Tool>;
  // The tool asked about is part of its own group, at its place in the table.
  EXPECT_EQ(same_letter_tools(Tool::MagneticLasso, all_tools()), (T{Tool::Lasso, Tool::PolygonLasso, Tool::MagneticLasso}));
  EXPECT_EQ(same_letter_tools(Tool::MagicWand, all_tools()), (T{Tool::MagicWand, Tool::QuickSelection, Tool::ObjectSelection}));
  EXPECT_EQ(same_letter_tools(Tool::Slice, all_tools()), (T{Tool::Crop, Tool::Slice, Tool::SliceSelect}));
  const Tool some[] = {Tool::SliceSelect, Tool::Move, Tool::Crop};
  // Only tools in the given sequence come back: Move has another letter, and Slice itself is
  // missing because the sequence lacks it.
  EXPECT_EQ(same_letter_tools(Tool::Slice, some), (T{Tool::SliceSelect, Tool::Crop})) << "the sequence's own order";
  EXPECT_EQ(all_tools().size(), kToolCount);
}

TEST(ToolNames, FuzzyScores) {
  struct Case { const char* q; const char* c; std::optional<int32_t> score; };
  // Case holds bare pointers, so this string has to outlive the loop that uses its c_str().
  const std::string forty = "a" + std::string(39, 'x');
  // No match is nullopt, which differs from a score of 0: an empty query matches anything with 0.
  // Adjacent letters at the start ("la", 14) beat the same count with a gap ("ly", 7), and a long
  // candidate still keeps a score of 1. The last case matches é against "Été".
  for (const Case c : {Case{"ly", "Layer", 7}, Case{"la", "Layer", 14}, Case{"LA", "layer", 14}, Case{"ne", "new layer", 13},
                       Case{"xl", "Layer", std::nullopt}, Case{"", "", 0}, Case{"", "Layer", 0}, Case{"a", "", std::nullopt},
                       Case{"a", forty.c_str(), 1}, Case{"\xc3\xa9", "\xc3\x89t\xc3\xa9", 6}})
    EXPECT_EQ(fuzzy_score(c.q, c.c), c.score) << c.q << " / " << c.c;
}

TEST(ToolNames, PaletteChoices) {
  auto s = new_app_state(engine::new_engine(), PlatformServices{});
  // Starting from another tool makes the switch to Brush visible.
  s->ui.active_tool = static_cast<uint8_t>(Tool::Move);
  run_palette_choice(*s, "tool:Brush");
  EXPECT_EQ(s->ui.active_tool, static_cast<uint8_t>(Tool::Brush));
  // An unknown tool name leaves the current tool alone.
  run_palette_choice(*s, "tool:nothing");
  EXPECT_EQ(s->ui.active_tool, static_cast<uint8_t>(Tool::Brush));
  // Switching tools is interface state, so nothing reaches the engine's command log.
  EXPECT_TRUE(s->engine.command_log.empty());
  // Without the "tool:" prefix the choice is run as a command, and its failure must reach the
  // status line.
  run_palette_choice(*s, "no.such.command");
  EXPECT_TRUE(s->ui.status_error);
  EXPECT_FALSE(s->ui.status_message.empty());
}

}  // namespace
}  // namespace qv::ui::canvas_names_test

#include "ui/toolkit/smoothing_field.hpp"

namespace qv::ui::canvas_names_test {
namespace {

TEST(SmoothingField, PercentBothWays) {
  EXPECT_EQ(smoothing_display_percent(0.1f), 10.0f);
  // 12.5 rounds up to a whole percent.
  EXPECT_EQ(smoothing_display_percent(0.125f), 13.0f);
  EXPECT_EQ(smoothing_from_percent(150), 1.0f);
  EXPECT_EQ(smoothing_from_percent(-5), 0.0f);
  // NaN needs its own handling, since it compares false with both limits and would pass through an
  // ordinary clamp.
  EXPECT_EQ(smoothing_from_percent(NAN), 0.0f);
  EXPECT_FLOAT_EQ(smoothing_from_percent(37), 0.37f);
}

}  // namespace
}  // namespace qv::ui::canvas_names_test

namespace qv::ui::canvas_names_test {
namespace {

TEST(LayerRename, OnlyARealChangeRenames) {
  EXPECT_FALSE(layer_rename_command("Layer 1", "  Layer 1 ", 7));
  // A name that is blank after trimming counts as no rename, so a layer can't lose its name this
  // way.
  EXPECT_FALSE(layer_rename_command("Layer 1", " \xe3\x80\x80 ", 7));  // ideographic space only
  // Trimming covers Unicode spaces too: here a tab in front and a no-break space (U+00A0) behind.
  const auto c = layer_rename_command("Layer 1", "\tSky\xc2\xa0", 7);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->first, "layer.setProps");
  EXPECT_EQ(c->second["layer"], 7u);
  EXPECT_EQ(c->second["name"], "Sky");
}

}  // namespace
}  // namespace qv::ui::canvas_names_test
