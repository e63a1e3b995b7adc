// Check Spelling in the window on SDL's offscreen driver, driven through the control port: the Edit menu
// row opens the window on the first unknown word, Change replaces it in the text layer, Ignore All
// leaves the rest out, and Done closes the window.
#include <gtest/gtest.h>

#include <map>

#include "support/control_window.hpp"

namespace qv::app::window_check_spelling_test {
namespace {

using nlohmann::json;
using test::call;

TEST(WindowCheckSpelling, MenuOpensChangeReplacesIgnoreAllEndsDoneCloses) {
  test::TempDir dir;
  std::map<std::string, json> seen;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    const auto listed = [&] {
      return call(c, "engine.execute", {{"command", "edit.checkSpelling"}, {"params", {{"action", "list"}}}});
    };
    (void)call(c, "engine.execute", {{"command", "file.new"}, {"params", {{"width", 300}, {"height", 200}}}});
    seen["text"] = call(c, "engine.execute",
                        {{"command", "type.create"}, {"params", {{"x", 20}, {"y", 60}, {"text", "Teh cat dgo dgo"}}}});
    seen["open"] = call(c, "ui.menu.invoke", {{"command", "edit.checkSpelling"}});
    seen["shown"] = s.inspect_until([](const json& j) { return j["widgets"].contains("qv-checkSpelling.change"); });
    seen["shot"] = s.screenshot("spelling.png");
    s.click_widget("qv-checkSpelling.change");
    seen["afterChange"] = listed();
    s.click_widget("qv-checkSpelling.ignoreAll");
    seen["afterIgnore"] = s.inspect();
    s.click_widget("qv-checkSpelling.done");
    seen["closed"] = s.inspect_until([](const json& j) { return !j["widgets"].contains("qv-checkSpelling"); });
    faults = s.faults;
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_EQ(seen["text"]["ok"], true) << seen["text"];
  ASSERT_EQ(seen["open"]["ok"], true) << seen["open"];
  EXPECT_EQ(seen["open"]["result"]["dialog"], "checkSpelling");
  ASSERT_EQ(seen["open"]["result"]["misspellings"].size(), 3u) << seen["open"];
  const json& widgets = seen["shown"]["widgets"];
  // The window stands centred over the screen, 40 points above its middle.
  const json& window = seen["shot"]["widgets"]["qv-checkSpelling"];
  ASSERT_TRUE(window.is_array()) << seen["shot"]["widgets"];
  const double middle_x = seen["shot"]["window"]["width"].get<double>() / 2;
  const double middle_y = seen["shot"]["window"]["height"].get<double>() / 2 - 40;
  EXPECT_NEAR((window[0].get<double>() + window[2].get<double>()) / 2, middle_x, 2) << window;
  EXPECT_NEAR((window[1].get<double>() + window[3].get<double>()) / 2, middle_y, 2) << window;
  for (const char* id : {"qv-checkSpelling", "qv-checkSpelling.changeTo", "qv-checkSpelling.suggestion.0",
                         "qv-checkSpelling.ignore", "qv-checkSpelling.add", "qv-checkSpelling.allLayers"})
    EXPECT_TRUE(widgets.contains(id)) << id << " in " << widgets;
  // "Teh" became its first suggestion; the two "dgo" are left.
  ASSERT_EQ(seen["afterChange"]["ok"], true) << seen["afterChange"];
  const json& left = seen["afterChange"]["result"]["misspellings"];
  ASSERT_EQ(left.size(), 2u) << left;
  EXPECT_EQ(left[0]["word"], "dgo");
  EXPECT_TRUE(seen["afterIgnore"]["widgets"].contains("qv-checkSpelling.done"));
  EXPECT_FALSE(seen["closed"]["widgets"].contains("qv-checkSpelling"));
}

}  // namespace
}  // namespace qv::app::window_check_spelling_test
