// The Layers row menu opened with a real right click on a row that is not the active layer: its items
// are judged for that row's layer, which choosing one would select first, so under a new layer the
// Background row's Merge Down is greyed and says why. A real click on a greyed row (after resting on it,
// or with the move onto it, which a slowed window takes in one poll) runs nothing and leaves the menu open,
// its tooltip still saying why, as the menu bar's greyed rows do; the open menu leaves the active layer and
// the history as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "support/xvfb_walk.hpp"

namespace qv::app::window_layer_row_menu_test {
namespace {

using nlohmann::json;
using test::after_frames, test::layer_row_named, test::middle_of;

struct GreyedRow {
  const char* layer;    // the row right-clicked
  const char* command;  // its greyed item
  const char* why;      // the item's tooltip: the menu bar's reason for it
};

// For each row: the tooltip's count before the click and after it, whether the document was left as it
// was while the menu was open and after each click, and whether the menu was still open after each.
json click_greyed_rows(std::chrono::milliseconds frame_pause) {
  constexpr GreyedRow kRows[] = {
      {"Background", "layer.mergeDown", "not available on the Background layer"},
      {"A", "layer.layerStyle.pasteLayerStyle", "no layer style has been copied"},
  };
  json outcome = json::array();
  test::walk_on_xvfb([&](test::ControlClient& c, test::WindowSession& s, const test::XKeys& x) {
    if (!s.expect(test::execute_command(c, "file.new", {{"width", 200}, {"height", 150}})["ok"] == true, "new"))
      return;
    (void)test::execute_command(c, "layer.new.layer", {{"name", "A"}});
    const json before = after_frames(s);
    const auto same = [&](const json& j) {
      return j["document"]["activeLayer"] == before["document"]["activeLayer"] &&
             j["document"]["history"] == before["document"]["history"] &&
             j["document"]["layers"].size() == before["document"]["layers"].size();
    };
    for (const GreyedRow& r : kRows) {
      const std::string item = std::string("qv-layer-context:") + r.command;
      const json row = layer_row_named(before, r.layer);
      if (!s.expect(row.is_object(), std::string("no row ") + r.layer)) return;
      const auto open_menu = [&] {
        (void)x.run("mousemove " + middle_of(row["rect"]) + " click 3");
        return s.inspect_until_frames([&](const json& j) { return j["widgets"].contains(item); }, 40);
      };
      const json opened = open_menu();
      if (!s.expect(opened["widgets"].contains(item), std::string("the menu did not open for ") + r.layer)) return;
      const std::string at = middle_of(opened["widgets"][item]);
      // Rested on, then clicked where the pointer is.
      (void)x.run("mousemove " + at);
      const json shown = test::texts_once_drawn(c, s, r.why);
      (void)x.run_in_place("click 1");
      const json clicked = after_frames(s);
      const bool stayed = clicked["widgets"].contains(item);
      // The tooltip is waited for only over a menu still open: a closed one never shows it.
      const json still = stayed ? test::texts_once_drawn(c, s, r.why) : json::array();
      if (!stayed) (void)open_menu();
      // Moved off the row, then back onto it and clicked at once.
      (void)x.run_in_place("mousemove " + at + " mousemove_relative 0 40");
      (void)after_frames(s);
      (void)x.run_in_place("mousemove " + at + " click 1");
      const json quick = after_frames(s);
      outcome.push_back({r.layer, std::count(shown.begin(), shown.end(), json(r.why)),
                         std::count(still.begin(), still.end(), json(r.why)),
                         same(opened) && same(clicked) && same(quick), stayed, quick["widgets"].contains(item)});
      (void)x.run_in_place("key Escape");
      (void)s.inspect_until_frames([&](const json& j) { return !j["widgets"].contains(item); }, 40);
    }
  }, frame_pause);
  return outcome;
}

const json kExpected = {{"Background", 1, 1, true, true, true}, {"A", 1, 1, true, true, true}};

TEST(WindowLayerRowMenu, AClickOnAGreyedRowRunsNothingAndLeavesTheMenuOpen) {
  const json outcome = click_greyed_rows({});
  if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
  EXPECT_EQ(outcome, kExpected);
}

TEST(WindowLayerRowMenu, AClickOnAGreyedRowRunsNothingAndLeavesTheMenuOpenOnASlowedWindow) {
  const json outcome = click_greyed_rows(std::chrono::milliseconds(300));
  if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
  EXPECT_EQ(outcome, kExpected);
}

}  // namespace
}  // namespace qv::app::window_layer_row_menu_test
