// A smart object's filter rows in the window on SDL's offscreen driver, driven through the control port
// as a user would: the rows show under the layer, a double-click opens the filter's dialog with its
// stored radius, and OK updates the stored parameters instead of filtering the layer again.
#include <gtest/gtest.h>

#include <map>

#include "support/control_window.hpp"

namespace qv::app::window_smart_filters_test {
namespace {

using nlohmann::json;
using test::call;

TEST(WindowSmartFilters, ADoubleClickedFilterRowEditsTheStoredParameters) {
  test::TempDir dir;
  std::map<std::string, json> seen;  // checked on the test's thread once the window has closed
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    const auto run = [&](const char* command, json params) {
      return call(c, "engine.execute", {{"command", command}, {"params", std::move(params)}});
    };
    (void)run("file.new", {{"width", 64}, {"height", 48}});
    seen["layer"] = run("layer.new.layer", json::object());
    seen["fill"] = run("edit.fill", {{"contents", "foreground"}});
    seen["convert"] = run("layer.smartObjects.convertToSmartObject", json::object());
    seen["blur"] = run("filter.blur.gaussianBlur", {{"radius", 2}});
    const json before = s.inspect();
    seen["before"] = before;
    const json layer = before["document"]["activeLayer"];
    if (!s.expect(layer.is_number(), "no active layer: " + before["document"].dump())) return false;
    const std::string row = "qv-smart-filter." + std::to_string(layer.get<uint64_t>()) + ".0";
    if (!s.click_widget(row, 2)) return false;
    const json opened = s.inspect_until([](const json& j) { return !j["dialogs"].empty(); });
    seen["opened"] = opened;
    if (opened["dialogs"].empty()) return false;
    const json id = opened["dialogs"][0]["id"];
    (void)call(c, "ui.dialog.set", {{"dialog", id}, {"field", "radius"}, {"value", 6}});
    seen["confirm"] = call(c, "ui.dialog.confirm", {{"dialog", id}});
    seen["after"] = s.inspect_until([](const json& j) { return j["dialogs"].empty(); });
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  for (const char* step : {"layer", "fill", "convert", "blur"}) ASSERT_EQ(seen[step]["ok"], true) << step << seen[step];

  const json& dialogs = seen["opened"]["dialogs"];
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0]["fields"]["__command"], "filter.blur.gaussianBlur");
  EXPECT_EQ(dialogs[0]["fields"]["radius"], 2) << "the stored radius";
  EXPECT_FALSE(dialogs[0]["fields"].contains("__preview"));

  EXPECT_EQ(seen["after"]["perf"]["timings"]["lastCommand"], "layer.smartFilter.setParams") << seen["after"]["status"];
  EXPECT_EQ(seen["after"]["statusError"], false) << seen["after"]["status"];
  // One step, not the filter run again on the layer.
  EXPECT_EQ(seen["after"]["document"]["revision"].get<uint64_t>(), seen["before"]["document"]["revision"].get<uint64_t>() + 1);
}

}  // namespace
}  // namespace qv::app::window_smart_filters_test
