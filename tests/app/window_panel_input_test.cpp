// Clicks and keys in the panels that a slow window polls in one frame, with real pointer and keys on an
// Xvfb screen (xdotool, nothing waited for between them): each lands as the same done slowly does, on a
// slow window and on a quick one.
// The Character panel's font box clicked and a name in the list it opens clicked straight after: the
// list's search field asks for the caret as the list appears, and before, it took the toolkit's active
// item as the caret landed in the very frame of the press on the name, so the name was never picked and
// the list stayed open.
// A Paragraph indent typed, then Tab and the next indent typed, all at once: before, the digit came in
// the frame where the Tab's focus landed on the next field, whose edit began without it, so the second
// indent stayed as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/xvfb_walk.hpp"

namespace qv::app::window_panel_input_test {
namespace {

using nlohmann::json;
using test::after_frames;
using test::call;
using test::middle_of;

constexpr std::chrono::milliseconds kPauses[] = {std::chrono::milliseconds(0), std::chrono::milliseconds(300)};

// A document with a type layer selected, the Character group alone in the dock on its `tab`: the type
// layer's id, or null.
json type_layer_in_panel(test::ControlClient& c, test::WindowSession& s, int tab) {
  if (!s.expect(test::execute_command(c, "file.new", {{"width", 400}, {"height", 300}})["ok"] == true, "file.new"))
    return nullptr;
  const json made = test::execute_command(c, "type.create", {{"x", 20}, {"y", 60}, {"text", "Hi"}, {"size", 12}});
  if (!s.expect(made["ok"] == true, "type.create: " + made.dump())) return nullptr;
  const json alone = {{"character", true}, {"layers", false}, {"properties", false}, {"color", false}};
  const json set = call(c, "ui.set", {{"panels", alone}, {"dockTabs", {{"character", tab}}}, {"tool", "move"}});
  if (!s.expect(set["ok"] == true, "ui.set: " + set.dump())) return nullptr;
  return made["result"]["layer"];
}

json type_info(test::ControlClient& c, const json& layer) {
  return test::execute_command(c, "type.info", {{"layer", layer}})["result"];
}
json history(test::ControlClient& c) { return test::execute_command(c, "document.inspect")["result"]["history"]; }

TEST(WindowPanelInput, ANameClickedInTheFontListStraightAfterTheClickThatOpenedItIsPicked) {
  for (const std::chrono::milliseconds pause : kPauses) {
    SCOPED_TRACE("frame pause " + std::to_string(pause.count()) + " ms");
    json slow_family, fast_family, fast_history, slow_history, still_open;
    test::walk_on_xvfb(
        [&](test::ControlClient& c, test::WindowSession& s, const test::XKeys& x) {
          const json layer = type_layer_in_panel(c, s, 0);
          if (layer.is_null()) return;
          const auto family = [&] { return type_info(c, layer)["runs"][0]["style"]["font_family"]; };
          const json box = s.widget_rect("qv-char-family");
          if (box.is_null()) return;
          // Slowly: the list opened, then its second name clicked once it shows.
          (void)x.run("mousemove " + middle_of(box) + " click 1");
          const json row = s.widget_rect("qv-font-family.1");
          if (row.is_null()) return;
          (void)x.run("mousemove " + middle_of(row) + " click 1");
          (void)after_frames(s);
          slow_family = family();
          slow_history = history(c);
          s.expect(test::execute_command(c, "edit.undo")["ok"] == true, "edit.undo");
          (void)after_frames(s);
          // At once: both clicks in one poll.
          (void)x.run("mousemove " + middle_of(box) + " click 1 mousemove " + middle_of(row) + " click 1");
          still_open = after_frames(s)["widgets"].contains("qv-font-family.1");
          fast_family = family();
          fast_history = history(c);
        },
        pause);
    if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(slow_family.is_string()) << slow_family;
    EXPECT_NE(slow_family, "Inter") << "the slow click picked nothing";
    EXPECT_EQ(fast_family, slow_family);
    EXPECT_EQ(fast_history, slow_history);
    EXPECT_EQ(still_open, false) << "the list stayed open";
  }
}

TEST(WindowPanelInput, ATabBetweenTwoParagraphFieldsTypedAtOnceLandsEachValueInItsField) {
  for (const std::chrono::milliseconds pause : kPauses) {
    SCOPED_TRACE("frame pause " + std::to_string(pause.count()) + " ms");
    json paragraph, steps;
    test::walk_on_xvfb(
        [&](test::ControlClient& c, test::WindowSession& s, const test::XKeys& x) {
          const json layer = type_layer_in_panel(c, s, 1);
          if (layer.is_null()) return;
          const json start = s.widget_rect("qv-para-start-indent");
          if (start.is_null()) return;
          (void)x.run("mousemove " + middle_of(start) + " click 1");
          (void)after_frames(s);
          (void)x.run("key ctrl+a 1 2 Tab 7 Return");
          (void)after_frames(s);
          paragraph = type_info(c, layer)["paragraphs"][0]["style"];
          steps = history(c);
        },
        pause);
    if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(paragraph.is_object()) << paragraph;
    EXPECT_EQ(paragraph["start_indent_pt"], 12.0);
    EXPECT_EQ(paragraph["end_indent_pt"], 7.0) << "the value typed after the Tab";
    EXPECT_EQ(steps, json({"Open", "New Type Layer", "Set Type Style", "Set Type Style"}));
  }
}

}  // namespace
}  // namespace qv::app::window_panel_input_test
