// The History Brush's source chosen in the History panel with the real pointer on an Xvfb screen: two
// overlapping Brush strokes, a click in the first stroke's row's source column, then a History Brush
// stroke over both gives back the first stroke's colour (the oldest state, the default, is white).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <string>

#include "support/xvfb_walk.hpp"

namespace qv::app::window_history_brush_source_test {
namespace {

using nlohmann::json;
using test::call;

std::string at(const std::array<double, 2>& p) {
  return test::words_at(p[0], p[1]);
}

// A drag along the document's row `y` from x 20 to 180, pressed, moved in steps and let go.
std::string drag_along(const test::WindowSession::CanvasPoints& p, double y) {
  // The button goes down at x 20 and eight moves follow, x 40, 60 and so on to 180, so the drag
  // passes over x 100, where walk() samples the pixel. The short sleeps spread the moves out in
  // time; on a window with 200 ms frames several of them still fall within one frame.
  std::string out = "mousemove " + at(p.at(20, y)) + " mousedown 1 sleep 0.05";
  for (double x = 40; x <= 180; x += 20) out += " mousemove " + at(p.at(x, y)) + " sleep 0.03";
  return out + " mouseup 1 sleep 0.1";
}

// What walk() saw, judged afterwards by expect_restored(). The first three are the same pixel
// after each of the three strokes. A walk that stops early leaves the later fields null and
// caption false.
struct Seen {
  json first, second, restored, rows, history;
  bool caption = false;
};

Seen walk(std::chrono::milliseconds frame_pause) {
  Seen seen;
  test::walk_on_xvfb(
      [&](test::ControlClient& c, test::WindowSession& s, const test::XKeys& x) {
        // The sample sits on the centre line of the strokes, which run along y 60 with a brush of
        // size 30, well inside their edges.
        const auto pixel = [&] {
          return test::execute_command(c, "document.pixel", {{"x", 100}, {"y", 60}})["result"];
        };
        const auto revision = [&] { return test::settled(c)["document"]["revision"]; };
        // `before` is read before the drag starts, so a differing revision shows that the document
        // changed since. Callers stop on false, because each later sample relies on the stroke
        // having landed.
        const auto stroke = [&](const test::WindowSession::CanvasPoints& p, const json& before) {
          if (!s.expect(x.run(drag_along(p, 60)), "xdotool stroke")) return false;
          const json j = s.inspect_until([&](const json& i) { return i["document"]["revision"] != before; },
                                         std::chrono::seconds(20));
          return s.expect(j["document"]["revision"] != before, "the stroke landed");
        };
        if (!s.expect(test::execute_command(c, "file.new", {{"width", 200}, {"height", 120}})["ok"] == true,
                      "file.new"))
          return;
        s.expect(
            call(c, "ui.set",
                 {{"panels", {{"history", true}, {"layers", false}, {"properties", false}}}})["ok"] == true,
            "History shown");
        (void)test::execute_command(c, "tools.setBrush", {{"brush", {{"size", 30}, {"hardness", 100}}}});
        s.expect(call(c, "ui.set", {{"tool", "Brush"}})["ok"] == true, "Brush");
        // Taken once the panels are set, since all three strokes reuse this mapping from document
        // to screen; a step that shifts the canvas would have to come before it.
        const std::optional<test::WindowSession::CanvasPoints> points = s.canvas_points();
        if (!points) return;

        (void)test::execute_command(c, "tools.setColors", {{"foreground", "#ff0000"}});
        if (!stroke(*points, revision())) return;
        seen.first = pixel();
        (void)test::execute_command(c, "tools.setColors", {{"foreground", "#0000ff"}});
        if (!stroke(*points, revision())) return;
        seen.second = pixel();

        // Row 1 is the first stroke's state: its source column makes it the brush's source, moving nothing.
        const json column = s.widget_rect("qv-history-source.1");
        if (!s.expect(!column.is_null(), "no source column on row 1")) return;
        if (!s.expect(x.run("mousemove " + test::middle_of(column) + " sleep 0.05 click 1"), "xdotool click"))
          return;
        const json chosen = s.inspect_until(
            [](const json& i) {
              return i["historyRows"].size() == 3 && i["historyRows"][1]["source"] == true;
            },
            std::chrono::seconds(10));
        seen.rows = chosen["historyRows"];
        s.expect(call(c, "ui.set", {{"tool", "HistoryBrush"}})["ok"] == true, "History Brush");
        const json texts = test::texts_once_drawn(c, s, "Paints from: Brush Tool");
        seen.caption = std::find(texts.begin(), texts.end(), json("Paints from: Brush Tool")) != texts.end();

        // The foreground is still blue here, so red under this stroke can only come from the
        // chosen state; the default source would give white.
        if (!stroke(*points, revision())) return;
        seen.restored = pixel();
        // Read after settling, so the list includes the last stroke. Choosing the source must not
        // have added an entry of its own.
        seen.history = test::settled(c)["document"]["history"];
      },
      frame_pause);
  return seen;
}

void expect_restored(const Seen& seen) {
  // Channels run from 0 to 1. White fails on its green and blue, blue on its red, and a null or
  // short result counts as not red.
  const auto red = [](const json& p) {
    return p.is_array() && p.size() >= 3 && p[0].get<double>() > 0.9 && p[1].get<double>() < 0.1 &&
           p[2].get<double>() < 0.1;
  };
  ASSERT_TRUE(red(seen.first)) << seen.first;
  ASSERT_FALSE(red(seen.second)) << "the second stroke covers the first: " << seen.second;
  ASSERT_EQ(seen.rows.size(), 3u) << seen.rows;
  // Exactly one row may be the source: row 1 has it and row 0, the default, has lost it.
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(seen.rows[i]["source"], i == 1) << seen.rows;
  // A click taken as an ordinary row click would have selected row 1 instead of leaving the newest
  // state current.
  EXPECT_EQ(seen.rows[2]["selected"], true) << "the click moved no state: " << seen.rows;
  EXPECT_TRUE(seen.caption) << "the options bar names the state";
  EXPECT_TRUE(red(seen.restored)) << "the first stroke's pixels: " << seen.restored;
  EXPECT_EQ(seen.history, json::array({"Open", "Brush Tool", "Brush Tool", "History Brush"}));
}

TEST(WindowHistoryBrushSource, TheChosenStatesPixelsComeBack) {
  const Seen seen = walk({});
  // A skip or fatal failure inside walk() only returns from the function that raised it, so the
  // test checks here before judging fields that may be null.
  if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
  expect_restored(seen);
}

TEST(WindowHistoryBrushSource, OnASlowWindowTheSourceClickIsNotARowClick) {
  // Each frame outlasts the 50 ms between the pointer's move and its click, so both can reach the
  // window in one frame.
  const Seen seen = walk(std::chrono::milliseconds(200));
  if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
  expect_restored(seen);
}

}  // namespace
}  // namespace qv::app::window_history_brush_source_test
