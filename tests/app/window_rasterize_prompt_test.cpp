// The rasterize prompt in the real window on SDL's offscreen driver: a brush press on a type layer opens
// the prompt (its warning row drawn in its window) instead of painting, and its OK turns the layer into
// pixels and paints the press; Cancel leaves the type layer as it was.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/control_window.hpp"
#include "support/screenshot.hpp"

namespace qv::app::window_rasterize_prompt_test {
namespace {

using nlohmann::json;
using test::call;
using test::execute_command;

// The kind the document's inspection gives the top layer ("Type", "Pixel", …).
json top_kind(test::ControlClient& c) {
  const json d = execute_command(c, "document.inspect")["result"];
  return d.is_object() && d["layers"].is_array() && !d["layers"].empty() ? d["layers"][0]["kind"] : json();
}

json brush_press(test::ControlClient& c, double x, double y) {
  return call(c, "ui.pointer", {{"tool", "Brush"},
                                {"events", json::array({{{"kind", "down"}, {"x", x}, {"y", y}},
                                                        {{"kind", "up"}, {"x", x}, {"y", y}}})}});
}

TEST(WindowRasterizePrompt, ABrushOnTypeAsksAndOkPaintsThePixelsCancelKeepsTheType) {
  test::TempDir dir;
  std::map<std::string, json> seen;
  std::vector<std::string> faults;
  double scale = 1;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    scale = s.inspect()["window"]["pixelsPerPoint"].get<double>();
    seen["new"] = execute_command(c, "file.new", {{"width", 200}, {"height", 120}});
    seen["type"] = execute_command(c, "type.create", {{"text", "Hi"}, {"x", 20}, {"y", 80}, {"size", 48}});
    seen["kindBefore"] = top_kind(c);
    seen["revBefore"] = test::settled(c)["document"]["revision"];
    (void)s.screenshot("before.png");

    // Cancel first: nothing changes.
    (void)brush_press(c, 150, 30);
    json j = s.inspect_until([](const json& i) {
      return i["dialogs"].size() == 1 && i["widgets"].contains("qv-rasterize-message") &&
             i["widgets"].contains("dialog." + i["dialogs"][0]["id"].dump() + ".ok");
    });
    if (!s.expect(j["dialogs"].size() == 1, "no prompt: " + j["dialogs"].dump())) return false;
    seen["prompt"] = j["dialogs"][0];
    seen["message"] = j["widgets"]["qv-rasterize-message"];
    seen["frame"] = j["widgets"]["dialog." + j["dialogs"][0]["id"].dump()];
    seen["revAsked"] = j["document"]["revision"];
    (void)s.screenshot("asked.png");
    s.click_widget("dialog." + j["dialogs"][0]["id"].dump() + ".cancel");
    j = s.inspect_until([](const json& i) { return i["dialogs"].empty(); });
    seen["kindCancelled"] = top_kind(c);
    seen["revCancelled"] = j["document"]["revision"];

    // Asked again, and OK.
    (void)brush_press(c, 150, 30);
    j = s.inspect_until([](const json& i) {
      return i["dialogs"].size() == 1 && i["widgets"].contains("dialog." + i["dialogs"][0]["id"].dump() + ".ok");
    });
    if (!s.expect(j["dialogs"].size() == 1, "no second prompt")) return false;
    s.click_widget("dialog." + j["dialogs"][0]["id"].dump() + ".ok");
    j = s.inspect_until([](const json& i) { return i["dialogs"].empty(); });
    seen["after"] = j;
    seen["kindAfter"] = top_kind(c);
    seen["pixel"] = execute_command(c, "document.pixel", {{"x", 150}, {"y", 30}})["result"];
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_EQ(seen["new"]["ok"], true) << seen["new"];
  ASSERT_EQ(seen["type"]["ok"], true) << seen["type"];
  EXPECT_EQ(seen["kindBefore"], "Type");
  EXPECT_EQ(seen["prompt"]["fields"]["__rasterize"], "type") << seen["prompt"];
  EXPECT_EQ(seen["prompt"]["title"], "VESKA");
  EXPECT_EQ(seen["revAsked"], seen["revBefore"]) << "the press painted before the answer";

  // The warning row sits inside the prompt's window, and the window drew something there.
  const json& m = seen["message"];
  const json& f = seen["frame"];
  ASSERT_TRUE(m.is_array() && f.is_array()) << m << f;
  EXPECT_GE(m[0].get<double>(), f[0].get<double>());
  EXPECT_LE(m[2].get<double>(), f[2].get<double>());
  // The warning row drew itself: pixels inside its rectangle changed from the picture before the press.
  const auto before = test::read_screenshot(dir, "before.png"), asked = test::read_screenshot(dir, "asked.png");
  ASSERT_EQ(before.width, asked.width);
  size_t changed = 0;
  for (double y = m[1].get<double>() + 1; y < m[3].get<double>() - 1; y += 2)
    for (double x = m[0].get<double>() + 1; x < m[2].get<double>() - 1; x += 2) {
      const double d = test::screenshot_brightness(before, x, y, scale) - test::screenshot_brightness(asked, x, y, scale);
      if (d > 8 || d < -8) ++changed;
    }
  EXPECT_GT(changed, 10u);

  EXPECT_EQ(seen["kindCancelled"], "Type");
  EXPECT_EQ(seen["revCancelled"], seen["revBefore"]);
  EXPECT_EQ(seen["kindAfter"], "Pixel");
  EXPECT_GT(seen["after"]["document"]["revision"].get<int64_t>(), seen["revBefore"].get<int64_t>() + 1)
      << "rasterized and painted";
  ASSERT_TRUE(seen["pixel"].is_object() || seen["pixel"].is_array()) << seen["pixel"];
}

}  // namespace
}  // namespace qv::app::window_rasterize_prompt_test
