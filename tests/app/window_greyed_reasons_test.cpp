// A menu bar row greyed by the window's own rules says which rule it was, under the real pointer and in
// `ui.menu.list`: View › Fit Artboard on Screen over a document without artboards says so, where it said
// only that it was not available in the current state. On a slowed window too, where the pointer's move
// onto the row and the frames it rests for pile up in one poll.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "support/xvfb_walk.hpp"

namespace qv::app::window_greyed_reasons_test {
namespace {

using nlohmann::json;
using test::after_frames, test::middle_of;

constexpr const char* kRow = "view.fitArtboardOnScreen";
constexpr const char* kWhy = "the document has no artboards";

// The row's index among the open level's rows, when the last frame drew that level with it.
std::optional<size_t> row_in_levels(const json& j) {
  for (const json& level : j["menuLevels"]) {
    const json& rows = level["rows"];
    const auto it = std::find(rows.begin(), rows.end(), json(kRow));
    if (it != rows.end()) return static_cast<size_t>(it - rows.begin());
  }
  return std::nullopt;
}

// How many times the tooltip said why once the pointer rested on the row, and the row's `ui.menu.list` entry.
json hover_greyed_row(std::chrono::milliseconds frame_pause) {
  json outcome;
  test::walk_on_xvfb([&](test::ControlClient& c, test::WindowSession& s, const test::XKeys& x) {
    if (!s.expect(test::execute_command(c, "file.new", {{"width", 200}, {"height", 150}})["ok"] == true, "new"))
      return;
    const json before = after_frames(s);
    json view;
    for (const json& title : before["menuBar"])
      if (title["label"] == "View") view = title;
    if (!s.expect(view.is_object(), "no View title in " + before["menuBar"].dump())) return;
    (void)x.run("mousemove " + middle_of(view["rect"]) + " click 1");
    const json opened = s.inspect_until_frames([](const json& j) { return row_in_levels(j).has_value(); }, 40);
    const std::optional<size_t> index = row_in_levels(opened);
    if (!s.expect(index.has_value(), "the View menu did not open")) return;
    json rect;
    for (const json& level : opened["menuLevels"])
      if (*index < level["rows"].size() && level["rows"][*index] == kRow) rect = level["rowRects"][*index];
    if (!s.expect(rect.is_array() && rect[0].is_number(), "no place for the row")) return;
    (void)x.run("mousemove " + middle_of(rect));
    const json texts = test::texts_once_drawn(c, s, kWhy);
    json listed;
    const json list = test::call(c, "ui.menu.list");
    if (!s.expect(list["ok"] == true, "ui.menu.list: " + list.dump().substr(0, 300))) return;
    for (const json& row : list["result"])
      if (row["id"] == kRow) listed = {row["enabled"], row.value("reason", "")};
    outcome = {std::count(texts.begin(), texts.end(), json(kWhy)), listed};
    (void)x.run_in_place("key Escape");
  }, frame_pause);
  return outcome;
}

const json kExpected = {1, {false, kWhy}};

TEST(WindowGreyedReasons, AMenuBarRowGreyedByTheWindowSaysWhichRule) {
  const json outcome = hover_greyed_row({});
  if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
  EXPECT_EQ(outcome, kExpected);
}

TEST(WindowGreyedReasons, AMenuBarRowGreyedByTheWindowSaysWhichRuleOnASlowedWindow) {
  const json outcome = hover_greyed_row(std::chrono::milliseconds(300));
  if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
  EXPECT_EQ(outcome, kExpected);
}

}  // namespace
}  // namespace qv::app::window_greyed_reasons_test
