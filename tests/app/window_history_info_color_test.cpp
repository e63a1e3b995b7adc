// The History, Info and Color panels in the real window on SDL's offscreen driver, driven over the
// control port as a user would: a click on the third row above the current state undoes three steps,
// the pointer over the canvas's first pixel reads that pixel, and the Color sliders typed to hue 200°
// and brightness 0 give black that keeps its hue.
#include <gtest/gtest.h>

#include "support/control_window.hpp"
#include "support/screenshot.hpp"

namespace qv::app::window_history_info_color_test {
namespace {

using nlohmann::json;
using test::call;

// The brightest pixel along a row of points.
double brightest(const codecs::DecodedImage& image, double x0, double x1, double y, double scale) {
  double best = -1;
  for (double x = x0; x < x1; x += 0.5)
    best = std::max(best, test::screenshot_brightness(image, x, y, scale));
  return best;
}

json execute(test::ControlClient& c, const std::string& command, json params = json::object()) {
  return call(c, "engine.execute", {{"command", command}, {"params", std::move(params)}});
}

TEST(WindowHistoryInfoColor, ThePanelsDoTheirJobsInTheWindow) {
  test::TempDir dir;
  json before, undone, info, black_info, outside, typed, black, later;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    if (!s.expect(execute(c, "file.new", {{"width", 64}, {"height", 48}})["ok"] == true, "file.new"))
      return false;
    for (int i = 0; i < 3; ++i) s.expect(execute(c, "layer.new.layer")["ok"] == true, "layer.new.layer");
    // History and Info alone in the dock, so that every row has room.
    const json history_info = {
        {"history", true}, {"navigator", true}, {"layers", false}, {"properties", false}, {"color", false}};
    s.expect(call(c, "ui.set", {{"panels", history_info}, {"dockTabs", {{"navigator", 2}}}})["ok"] == true,
             "ui.set panels");
    // Four states: the current one is row 3, so row 0 is three above it.
    s.widget_rect("qv-history-row.3");
    before = s.inspect();
    s.click_widget("qv-history-row.0");
    // The rows are listed as drawn, which is a frame after the undos of the click ran.
    undone = s.inspect_until(
        [](const json& j) { return !j["historyRows"].empty() && j["historyRows"][0]["selected"] == true; });
    (void)call(c, "ui.move", {{"x", 1}, {"y", 1}});  // off the rows: no hover fill in the picture
    (void)s.inspect();
    (void)call(c, "ui.screenshot", {{"path", "history.png"}});

    // The screen point of document position (0.9, 0.9).
    if (const auto points = s.canvas_points()) {
      const auto [x, y] = points->at(0.9, 0.9);
      (void)call(c, "ui.move", {{"x", x}, {"y", y}});
      // A later frame reads the sample; under load that can be more than the next.
      info =
          s.inspect_until([](const json& j) { return j.contains("info") && j["info"]["sample"].is_array(); });
      // Black under the pointer reads K 100%; off the document the pointer's readouts are dashes.
      s.expect(execute(c, "edit.fill", {{"color", "#000000"}})["ok"] == true, "edit.fill");
      // The same pixel is read again for the new revision once the edits pause, which can be more
      // frames than the default wait draws on a quick machine.
      black_info = s.inspect_until(
          [](const json& j) { return j.contains("info") && j["info"]["readouts"]["k"] == "100%"; },
          std::chrono::seconds(30));
      (void)call(c, "ui.move", {{"x", 1}, {"y", 1}});
      outside =
          s.inspect_until([](const json& j) { return j.contains("info") && j["info"]["pixel"].is_null(); });
    }

    // The sliders are the second Color tab of the other themes; each typed value is one entry.
    const json color_alone = {{"history", false}, {"navigator", false}, {"color", true}};
    s.expect(
        call(c, "ui.set",
             {{"theme", "studioLight"}, {"panels", color_alone}, {"dockTabs", {{"color", 1}}}})["ok"] == true,
        "ui.set theme");
    const auto type_into = [&](const std::string& field, const std::string& text) {
      if (!s.click_widget(field, 2)) return;
      (void)call(c, "ui.type", {{"text", text}});
      (void)call(c, "ui.key", {{"key", "Enter"}});
      (void)s.inspect();
    };
    s.expect(execute(c, "tools.setColors", {{"foreground", "#3366cc"}})["ok"] == true, "tools.setColors");
    type_into("qv-color-hue-slider-field", "200");
    typed = s.inspect();
    type_into("qv-color-brightness-field", "0");
    black = s.inspect();
    // Back to full brightness: the colour comes back with the hue of 200°, not a grey.
    type_into("qv-color-brightness-field", "100");
    later = s.inspect();
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;

  ASSERT_TRUE(before["document"].is_object()) << before;
  const size_t layers = before["document"]["layers"].size();
  ASSERT_EQ(layers, undone["document"]["layers"].size() + 3) << undone["document"];
  EXPECT_EQ(undone["document"]["canRedo"], true);
  EXPECT_TRUE(undone["widgets"].contains("qv-history-row.3")) << "the undone states stay as redo rows";
  EXPECT_EQ(undone["statusError"], false) << undone["status"];
  // The rows as the control port lists them: the same four states, the current one moved to the first.
  const auto marks = [](const json& snap) {
    std::string out;
    for (const json& r : snap["historyRows"])
      out += r["selected"] == true ? 'C' : r["redo"] == true ? 'R' : 'P';
    return out;
  };
  EXPECT_EQ(marks(before), "PPPC") << before["historyRows"];
  EXPECT_EQ(marks(undone), "CRRR") << undone["historyRows"];
  ASSERT_EQ(before["historyRows"].size(), 4u);
  for (size_t i = 0; i < 4; ++i)
    EXPECT_EQ(before["historyRows"][i]["name"], undone["historyRows"][i]["name"]) << i;
  EXPECT_NE(before["historyRows"][0]["name"], before["historyRows"][3]["name"]);
  // The current row (now the first) is filled and its label inked; the redo rows' labels are faint.
  const codecs::DecodedImage shot = test::read_screenshot(dir, "history.png");
  ASSERT_GT(shot.width, 0u);
  const double scale = undone["window"]["pixelsPerPoint"].get<double>();
  const json& row0 = undone["widgets"]["qv-history-row.0"];
  const json& row2 = undone["widgets"]["qv-history-row.2"];
  const auto mid = [](const json& r) { return (r[1].get<double>() + r[3].get<double>()) / 2; };
  const double left = row0[0].get<double>();
  EXPECT_GT(test::screenshot_brightness(shot, left + 10, mid(row0), scale),
            test::screenshot_brightness(shot, left + 10, mid(row2), scale) + 8);
  const double current_label = brightest(shot, left + 58, left + 110, mid(row0), scale);
  const double redo_label = brightest(shot, left + 58, left + 110, mid(row2), scale);
  EXPECT_GT(current_label, 150.0);
  EXPECT_GT(redo_label, test::screenshot_brightness(shot, left + 10, mid(row2), scale) + 20)
      << "the redo label is drawn";
  EXPECT_LT(redo_label, current_label - 40) << "and faint";

  EXPECT_EQ(info["info"]["pixel"], json::array({0, 0})) << info["info"];
  ASSERT_TRUE(info["info"]["sample"].is_array()) << info["info"];
  EXPECT_EQ(info["info"]["document"], "Doc: 64 \u00d7 48 px");
  EXPECT_TRUE(info["widgets"].contains("qv-info-doc"));
  for (const char* id : {"qv-info-c", "qv-info-k", "qv-info-x", "qv-info-h"})
    EXPECT_TRUE(info["widgets"].contains(id)) << id;
  const json& ink = black_info["info"]["readouts"];
  EXPECT_EQ(ink["r"], "0") << black_info["info"];
  EXPECT_EQ(ink["c"], "0%");
  EXPECT_EQ(ink["k"], "100%");
  EXPECT_EQ(ink["x"], "0");
  for (const char* key : {"r", "g", "b", "c", "m", "ink-y", "k", "x", "y"})
    EXPECT_EQ(outside["info"]["readouts"][key], "\u2014") << key << " " << outside["info"];

  ASSERT_TRUE(typed["session"]["foreground"].is_array()) << typed["session"];
  const json& fg = black["session"]["foreground"];
  ASSERT_TRUE(fg.is_array()) << black["session"];
  EXPECT_EQ(fg, json::array({0.0, 0.0, 0.0, 1.0})) << fg;
  EXPECT_NE(typed["session"]["foreground"], fg) << "the hue alone changed the colour";
  const json& back = later["session"]["foreground"];
  ASSERT_TRUE(back.is_array()) << later["session"];
  const double red = back[0].get<double>(), green = back[1].get<double>(), blue = back[2].get<double>();
  EXPECT_EQ(blue, 1.0) << back;
  EXPECT_LT(red, green) << back;  // 200°: between cyan and blue
  EXPECT_LT(green, blue) << back;
}

}  // namespace
}  // namespace qv::app::window_history_info_color_test
