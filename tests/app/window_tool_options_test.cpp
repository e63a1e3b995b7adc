// The tools' pieces of the edge bars in the window on SDL's offscreen driver, driven through the control
// port as a user would: a secondary click on the marquee slot opens its flyout and a row picks the
// tool; the Crop tool's options show the commit bar, whose cancel drops a drawn box; the tool presets
// button's Reset All Tools resets the options.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "support/control_window.hpp"
#include "support/screenshot.hpp"

namespace qv::app::window_tool_options_test {
namespace {

using nlohmann::json;
using test::call;

// How far apart two screenshots are over a rectangle of points: the mean absolute difference of the
// red, green and blue bytes.
double difference(const codecs::DecodedImage& a, const codecs::DecodedImage& b, const json& rect, double scale) {
  const size_t px = a.pixel_bytes();
  double sum = 0;
  size_t n = 0;
  for (size_t y = size_t(rect[1].get<double>() * scale); y < size_t(rect[3].get<double>() * scale); ++y)
    for (size_t x = size_t(rect[0].get<double>() * scale); x < size_t(rect[2].get<double>() * scale); ++x) {
      const size_t at = y * a.row_bytes() + x * px;
      for (size_t c = 0; c < 3; ++c) sum += std::abs(double(a.pixels[at + c]) - double(b.pixels[at + c]));
      n += 3;
    }
  return n ? sum / double(n) : 0;
}

TEST(WindowToolOptions, FlyoutCropBarAndToolPresetsAnswerClicks) {
  test::TempDir dir;
  std::map<std::string, json> seen;  // checked on the test's thread once the window has closed
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    (void)call(c, "engine.execute", {{"command", "file.new"}, {"params", {{"width", 64}, {"height", 48}}}});
    const json slot = s.widget_rect("qv-tool-slot.RectMarquee");
    if (slot.is_null()) return false;
    seen["before"] = call(c, "ui.screenshot", {{"path", "before.png"}});
    (void)call(c, "ui.click", {{"x", (slot[0].get<double>() + slot[2].get<double>()) / 2},
                               {"y", (slot[1].get<double>() + slot[3].get<double>()) / 2},
                               {"button", "secondary"}});
    seen["flyout"] = s.inspect();
    (void)s.widget_rect("qv-tool-flyout:EllipseMarquee");
    seen["open"] = call(c, "ui.screenshot", {{"path", "flyout.png"}});
    seen["flyoutShown"] = s.inspect();
    s.click_widget("qv-tool-flyout:EllipseMarquee");
    // The frame that took the choice still drew the rows; the next ones do not.
    json picked = s.inspect();
    for (int frames = 0; frames < 20 && picked["widgets"].contains("qv-tool-flyout:RectMarquee"); ++frames)
      picked = s.inspect();
    seen["picked"] = picked;

    (void)call(c, "ui.set", {{"tool", "Crop"}});
    // The snapshot of a frame drawn with the Crop tool's options, however busy the machine.
    (void)s.widget_rect("qv-crop-commit");
    seen["crop"] = s.inspect();
    // A box drawn on the canvas, then dropped by the bar's cancel button.
    seen["drawn"] = call(c, "ui.pointer", {{"events", json::array({{{"kind", "down"}, {"x", 4}, {"y", 4}},
                                                                     {{"kind", "move"}, {"x", 30}, {"y", 20}},
                                                                     {{"kind", "up"}, {"x", 30}, {"y", 20}}})}});
    s.click_widget("qv-crop-cancel");
    seen["cancelled"] = s.inspect();
    (void)call(c, "ui.pointer", {{"events", json::array({{{"kind", "down"}, {"x", 4}, {"y", 4}},
                                                         {{"kind", "move"}, {"x", 30}, {"y", 20}},
                                                         {{"kind", "up"}, {"x", 30}, {"y", 20}}})}});
    s.click_widget("qv-crop-commit");
    seen["committed"] = s.inspect();

    (void)call(c, "ui.set", {{"tool", "Move"}});
    if (s.click_widget("qv-tool-presets")) s.click_widget("qv-tool-presets:reset-all");
    seen["reset"] = s.inspect();
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;

  const json& shown = seen["flyoutShown"]["widgets"];
  ASSERT_TRUE(shown.contains("qv-tool-flyout:RectMarquee") && shown.contains("qv-tool-flyout:EllipseMarquee")) << shown;
  const json& row = shown["qv-tool-flyout:RectMarquee"];
  EXPECT_GE(row[2].get<double>() - row[0].get<double>(), 180.0) << row;
  EXPECT_DOUBLE_EQ(row[3].get<double>() - row[1].get<double>(), 26.0) << row;
  EXPECT_FALSE(shown.contains("qv-tool-flyout:Lasso")) << "one slot's tools only";
  // What the user sees: the rows drawn over what was there before.
  const codecs::DecodedImage before = test::read_screenshot(dir, "before.png");
  const codecs::DecodedImage open = test::read_screenshot(dir, "flyout.png");
  ASSERT_GT(before.width, 0u);
  ASSERT_EQ(before.width, open.width);
  const double scale = seen["flyoutShown"]["window"]["pixelsPerPoint"].get<double>();
  EXPECT_GT(difference(before, open, row, scale), 2.0);

  EXPECT_EQ(seen["picked"]["tool"], "EllipseMarquee");
  EXPECT_FALSE(seen["picked"]["widgets"].contains("qv-tool-flyout:RectMarquee")) << "a choice closes the flyout";

  const json& crop = seen["crop"]["widgets"];
  for (const char* id : {"qv-crop-delete", "qv-crop-cancel", "qv-crop-commit", "qv-tool-presets"})
    EXPECT_TRUE(crop.contains(id)) << id << " in " << crop;
  if (crop.contains("qv-crop-commit") && crop.contains("qv-crop-cancel")) {
    EXPECT_LT(crop["qv-crop-cancel"][2].get<double>(), crop["qv-crop-commit"][0].get<double>());
  }
  EXPECT_EQ(seen["cancelled"]["document"]["width"], 64) << "cancel crops nothing";
  // The box's own geometry is the Crop tool's; the commit button crops to it.
  EXPECT_LT(seen["committed"]["document"]["width"].get<int>(), 64) << seen["committed"]["status"];
  EXPECT_LT(seen["committed"]["document"]["height"].get<int>(), 48);

  EXPECT_EQ(seen["reset"]["status"], "Reset all tools");
  EXPECT_EQ(seen["reset"]["statusError"], false);
}

// The Crop tool's box answers the keys as its bar's buttons: Escape drops it, Enter crops to it.
TEST(WindowToolOptions, CropBoxTakesEnterAndEscape) {
  test::TempDir dir;
  std::map<std::string, json> seen;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    (void)call(c, "engine.execute", {{"command", "file.new"}, {"params", {{"width", 64}, {"height", 48}}}});
    (void)call(c, "ui.set", {{"tool", "Crop"}});
    (void)s.widget_rect("qv-crop-commit");
    const auto box = [&] {
      return call(c, "ui.pointer",
                  {{"events", json::array({{{"kind", "down"}, {"x", 4}, {"y", 4}},
                                           {{"kind", "move"}, {"x", 30}, {"y", 20}},
                                           {{"kind", "up"}, {"x", 30}, {"y", 20}}})}});
    };
    seen["drawn"] = box();
    (void)call(c, "ui.key", {{"key", "Escape"}});
    for (int i = 0; i < 3; ++i) seen["escaped"] = test::settled(c);
    (void)call(c, "ui.key", {{"key", "Return"}});
    for (int i = 0; i < 3; ++i) seen["nothingToCrop"] = test::settled(c);
    (void)box();
    (void)call(c, "ui.key", {{"key", "Return"}});
    seen["entered"] = s.inspect_until([](const json& j) { return j["document"]["width"] != 64; });
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  ASSERT_EQ(seen["drawn"]["ok"], true) << seen["drawn"];
  EXPECT_EQ(seen["nothingToCrop"]["document"]["width"], 64)
      << "Escape dropped the box: Enter then crops nothing";
  EXPECT_LT(seen["entered"]["document"]["width"].get<int>(), 64) << seen["entered"]["status"];
  EXPECT_LT(seen["entered"]["document"]["height"].get<int>(), 48);
}

}  // namespace
}  // namespace qv::app::window_tool_options_test
