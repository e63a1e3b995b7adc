// The installed plug-ins in the window's Filter › Plug-ins menu, on SDL's offscreen driver through the
// control port: the submenu shows a row per plug-in above Install Plug-in; choosing the one without
// parameters runs it, choosing the one with parameters opens its dialog, whose OK runs it.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "plugin/test_modules.hpp"
#include "support/control_window.hpp"
#include "support/screenshot.hpp"

namespace qv::app::window_plugin_menu_test {
namespace {

using nlohmann::json;
using test::call;
constexpr auto highlighted = test::highlighted_menu_row;

TEST(WindowPluginMenu, RowsShowAndChoosingThemRunsOrAsks) {
  const plugin::test::RegisteredTestPlugin blur("blur", "test.blur"), invert("invert", "test.invert");
  ASSERT_TRUE(blur.loaded && invert.loaded);
  test::TempDir dir;
  json submenu, after_blur, dialog, after_ok;
  uint64_t revision_before = 0;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    if (!s.expect(call(c, "engine.execute", {{"command", "file.new"}, {"params", {{"width", 64}, {"height", 48}}}})["ok"] ==
                      true,
                  "new document"))
      return false;
    const auto press = [&](const char* key) {
      s.expect(call(c, "ui.key", {{"key", key}})["ok"] == true, std::string("key ") + key);
      (void)s.inspect();
      return s.inspect();
    };
    // Filter opened by a click on its title, then Down to each submenu row and Right into it until
    // the one holding Install Plug-in: the keys stand on its first row.
    const auto open_plugins = [&]() -> json {
      json j = s.inspect();
      for (const json& t : j["menuBar"])
        if (t["label"] == "Filter") {
          const json& rc = t["rect"];
          (void)call(c, "ui.click", {{"x", (rc[0].get<double>() + rc[2].get<double>()) / 2},
                                     {"y", (rc[1].get<double>() + rc[3].get<double>()) / 2}});
        }
      j = s.inspect_until([](const json& k) { return k.contains("menuLevels") && !k["menuLevels"].empty(); });
      for (size_t i = 0; i < 60; ++i) {
        j = press("Down");
        if (!highlighted(j, 0).is_null()) continue;
        j = press("Right");
        if (j["menuLevels"].size() > 1 && j["menuLevels"][1]["rows"].dump().find("plugin.install") != std::string::npos)
          return j;
        (void)press("Left");
      }
      s.expect(false, "no submenu of Filter holds plugin.install");
      return json();
    };

    submenu = open_plugins();
    if (submenu.is_null()) return false;
    s.expect(call(c, "ui.screenshot", {{"path", "plugins.png"}, {"focus", false}})["ok"] == true, "screenshot");
    revision_before = s.inspect()["document"]["revision"].get<uint64_t>();
    // The first row is Blur, which declares no parameters: Return runs it.
    s.expect(highlighted(submenu, 1) == "plugin.filter.test.blur", "highlight " + highlighted(submenu, 1).dump());
    (void)press("Return");
    after_blur = s.inspect_until([&](const json& k) {
      return k["document"].is_object() && k["document"]["revision"].get<uint64_t>() > revision_before;
    });

    // Invert declares one: Down to it, Return opens its dialog, OK runs it.
    json j = open_plugins();
    if (j.is_null()) return false;
    for (size_t i = 0; i < 5 && highlighted(j, 1) != "plugin.filter.test.invert"; ++i) j = press("Down");
    (void)press("Return");
    dialog = s.open_dialog();
    if (dialog.is_null()) return false;
    const uint64_t before_ok = s.inspect()["document"]["revision"].get<uint64_t>();
    s.click_widget("dialog." + dialog["id"].dump() + ".ok");
    after_ok = s.inspect_until([&](const json& k) {
      return k["dialogs"].empty() && k["document"]["revision"].get<uint64_t>() > before_ok;
    });
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_TRUE(submenu.is_object());

  // The submenu's rows: the plug-ins in id order, then Install Plug-in (separators are not listed).
  const json& level = submenu["menuLevels"][1];
  ASSERT_GE(level["rows"].size(), 3u) << level;
  EXPECT_EQ(level["rows"][0], "plugin.filter.test.blur");
  EXPECT_EQ(level["rows"][1], "plugin.filter.test.invert");
  EXPECT_EQ(level["rows"][2], "plugin.install");
  // The level is drawn: its labels make many colours inside its place.
  {
    const codecs::DecodedImage shot = test::read_screenshot(dir, "plugins.png");
    ASSERT_GT(shot.width, 0u);
    const double ppp = submenu["window"]["pixelsPerPoint"].get<double>();
    const json& rc = level["rect"];
    std::set<uint32_t> colours;
    for (auto y = static_cast<uint32_t>(rc[1].get<double>() * ppp); y < static_cast<uint32_t>(rc[3].get<double>() * ppp) &&
                                                                     y < shot.height;
         ++y)
      for (auto x = static_cast<uint32_t>(rc[0].get<double>() * ppp);
           x < static_cast<uint32_t>(rc[2].get<double>() * ppp) && x < shot.width; ++x) {
        const uint8_t* p = shot.pixels.data() + y * shot.row_bytes() + size_t{x} * shot.pixel_bytes();
        colours.insert(uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]);
      }
    EXPECT_GT(colours.size(), 8u) << "the Plug-ins level shows its rows";
  }

  // Blur ran at once: a new revision of the document.
  ASSERT_TRUE(after_blur["document"].is_object()) << after_blur;
  EXPECT_GT(after_blur["document"]["revision"].get<uint64_t>(), revision_before);
  EXPECT_TRUE(after_blur["document"]["canUndo"].get<bool>());
  // Invert asked first, in the dialog of "plugin.run" titled with its name and holding its id.
  ASSERT_TRUE(dialog.is_object());
  EXPECT_EQ(dialog["fields"]["__command"], "plugin.run") << dialog;
  EXPECT_EQ(dialog["fields"]["__label"], "Invert");
  EXPECT_EQ(dialog["fields"]["id"], "test.invert");
  EXPECT_EQ(dialog["fields"]["amount"], 1.0);
  EXPECT_EQ(dialog["fields"]["__preview"], true);
  // OK ran it and closed the dialog.
  EXPECT_TRUE(after_ok["dialogs"].empty()) << after_ok["dialogs"];
  EXPECT_GT(after_ok["document"]["revision"].get<uint64_t>(), after_blur["document"]["revision"].get<uint64_t>());
}

}  // namespace
}  // namespace qv::app::window_plugin_menu_test
