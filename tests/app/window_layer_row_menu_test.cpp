// The Layers row menu opened with a real right click on a row that is not the active layer: its items
// are judged for that row's layer, which choosing one would select first, so under a new layer the
// Background row's Merge Down is greyed and says why, a click on it runs nothing, and the open menu leaves
// the active layer and the history as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "support/xvfb_walk.hpp"

namespace qv::app::window_layer_row_menu_test {
namespace {

using nlohmann::json;
using test::after_frames, test::layer_row_named, test::middle_of;

void right_click_the_bottom_row(std::chrono::milliseconds frame_pause) {
  const std::string merge = "qv-layer-context:layer.mergeDown";
  // The menu bar's reason for Merge Down on the Background (which has no layer below it either: the
  // Background's own refusal is the first rule that answers).
  constexpr std::string_view kWhy = "not available on the Background layer";
  json outcome;
  test::walk_on_xvfb([&](test::ControlClient& c, test::WindowSession& s, const test::XKeys& x) {
    if (!s.expect(test::execute_command(c, "file.new", {{"width", 200}, {"height", 150}})["ok"] == true, "new"))
      return;
    (void)test::execute_command(c, "layer.new.layer", {{"name", "A"}});
    const json before = after_frames(s);
    const json bottom = layer_row_named(before, "Background");
    if (!s.expect(bottom.is_object(), "no Background row")) return;
    (void)x.run("mousemove " + middle_of(bottom["rect"]) + " click 3");
    const json opened = s.inspect_until_frames([&](const json& j) { return j["widgets"].contains(merge); }, 40);
    if (!s.expect(opened["widgets"].contains(merge), "the menu did not open")) return;
    (void)x.run("mousemove " + middle_of(opened["widgets"][merge]));
    const json texts = test::texts_once_drawn(c, s, kWhy);
    const json hovered = after_frames(s);
    (void)x.run("click 1");
    const json clicked = after_frames(s);
    const auto same = [&](const json& j) {
      return j["document"]["activeLayer"] == before["document"]["activeLayer"] &&
             j["document"]["history"] == before["document"]["history"] &&
             j["document"]["layers"].size() == before["document"]["layers"].size();
    };
    outcome = {std::count(texts.begin(), texts.end(), json(kWhy)), same(opened) && same(hovered), same(clicked)};
    (void)x.run("key Escape");
    (void)after_frames(s);
  }, frame_pause);
  if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
  // The reason once; nothing changed while the menu was open; the click on the greyed row ran nothing.
  EXPECT_EQ(outcome, json({1, true, true}));
}

TEST(WindowLayerRowMenu, AnotherRowsMergeDownIsGreyedForItsLayerWithItsReason) { right_click_the_bottom_row({}); }

TEST(WindowLayerRowMenu, AnotherRowsMergeDownIsGreyedForItsLayerOnASlowedWindow) {
  right_click_the_bottom_row(std::chrono::milliseconds(300));
}

}  // namespace
}  // namespace qv::app::window_layer_row_menu_test
