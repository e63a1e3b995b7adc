// The parameter dialogs in the window on SDL's offscreen driver: a menu row or a shortcut of a command
// with parameters opens its dialog and changes nothing; the dialog is drawn with its OK and Cancel;
// Cancel runs nothing; a field set over the port shows on the canvas before OK, and OK is one step
// with the fields as parameters.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "doc/document.hpp"
#include "io/open_save.hpp"
#include "raster/surface.hpp"
#include "support/control_window.hpp"
#include "support/image_files.hpp"
#include "support/screenshot.hpp"

namespace qv::app::window_command_dialogs_test {
namespace {

using nlohmann::json;
using test::call;
using test::settled;
namespace fs = std::filesystem;

// Black on the left fifth, white on the rest: a blur shows at the edge, left of where a dialog opens.
doc::Document edge_document() { return test::edge_picture(400, 300, 80); }

TEST(WindowCommandDialogs, MenuAndShortcutOpenOkAndCancel) {
  test::TempDir dir;
  fs::create_directories(dir.path / "files");
  {
    auto saved = io::save_document(edge_document(), "edge.qvdoc");
    ASSERT_TRUE(saved);
    std::ofstream(dir.path / "files" / "edge.qvdoc", std::ios::binary)
        .write(reinterpret_cast<const char*>(saved->bytes.data()), static_cast<std::streamsize>(saved->bytes.size()));
  }
  std::map<std::string, json> seen;
  std::optional<test::WindowSession::CanvasPoints> points;
  double scale = 1;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    seen["open"] = call(c, "app.open", {{"path", "edge.qvdoc"}});
    (void)settled(c);
    points = s.canvas_points();
    if (!points) return false;

    // Levels from the menu: a dialog, nothing applied; Cancel leaves the document as it was.
    seen["levels"] = call(c, "ui.menu.invoke", {{"command", "image.adjustments.levels"}});
    const json levels = seen["levels"]["result"]["dialog"];
    if (!s.expect(levels.is_number_unsigned(), "levels: " + seen["levels"].dump())) return false;
    seen["levelsOpen"] = s.inspect_until([&](const json& j) { return j["widgets"].contains("dialog." + levels.dump() + ".ok"); });
    s.click_widget("dialog." + levels.dump() + ".cancel");
    seen["cancelled"] = s.inspect_until([](const json& j) { return j["dialogs"].empty(); });

    // Ctrl+L opens it too.
    (void)call(c, "ui.key", {{"key", "l"}, {"modifiers", {{"ctrl", true}}}});
    seen["shortcut"] = s.inspect_until([](const json& j) { return !j["dialogs"].empty(); });
    if (!seen["shortcut"]["dialogs"].empty())
      (void)call(c, "ui.dialog.cancel", {{"dialog", seen["shortcut"]["dialogs"][0]["id"]}});

    // Gaussian Blur: its rows, a radius set over the port previews on the canvas, OK applies it.
    seen["blur"] = call(c, "ui.menu.invoke", {{"command", "filter.blur.gaussianBlur"}});
    const json blur = seen["blur"]["result"]["dialog"];
    if (!s.expect(blur.is_number_unsigned(), "blur: " + seen["blur"].dump())) return false;
    (void)call(c, "ui.dialog.set", {{"dialog", blur}, {"field", "radius"}, {"value", 30}});
    seen["blurOpen"] = s.inspect_until([&](const json& j) { return j["widgets"].contains("dialog." + blur.dump() + ".ok"); });
    scale = seen["blurOpen"]["window"]["pixelsPerPoint"].get<double>();
    (void)s.screenshot("preview.png");
    s.click_widget("dialog." + blur.dump() + ".ok");
    // The blur may run as a job: the step shows once it is done.
    seen["applied"] = s.inspect_until([](const json& j) { return j["dialogs"].empty() && j["document"]["canUndo"] == true; });
    (void)s.screenshot("applied.png");
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_EQ(seen["open"]["ok"], true) << seen["open"];

  const json& opened = seen["levelsOpen"];
  ASSERT_EQ(opened["dialogs"].size(), 1u) << opened["dialogs"];
  EXPECT_EQ(opened["dialogs"][0]["fields"]["__adjust"], "levels");
  EXPECT_EQ(opened["document"]["canUndo"], false) << "opening changes nothing";
  EXPECT_TRUE(seen["cancelled"]["dialogs"].empty());
  EXPECT_EQ(seen["cancelled"]["document"]["canUndo"], false) << "Cancel runs nothing";
  ASSERT_EQ(seen["shortcut"]["dialogs"].size(), 1u);
  EXPECT_EQ(seen["shortcut"]["dialogs"][0]["fields"]["__command"], "image.adjustments.levels");

  EXPECT_EQ(seen["blurOpen"]["dialogs"][0]["fields"]["radius"], 30);
  EXPECT_EQ(seen["blurOpen"]["document"]["canUndo"], false);
  EXPECT_TRUE(seen["applied"]["dialogs"].empty());
  EXPECT_EQ(seen["applied"]["document"]["canUndo"], true) << "OK is a step";
  EXPECT_EQ(seen["applied"]["statusError"], false) << seen["applied"]["status"];

  // Just inside the white half: grey once blurred, in the preview as after OK.
  ASSERT_TRUE(points);
  const auto at = points->at(83, 150);
  const json& box = seen["blurOpen"]["widgets"]["dialog." + seen["blur"]["result"]["dialog"].dump()];
  ASSERT_TRUE(box.is_array()) << seen["blurOpen"]["widgets"];
  ASSERT_LT(at[0], box[0].get<double>()) << "the probe lies left of the dialog";
  const auto preview = test::screenshot_pixel(dir.path / "files" / "preview.png", at[0], at[1], scale);
  const auto applied = test::screenshot_pixel(dir.path / "files" / "applied.png", at[0], at[1], scale);
  ASSERT_TRUE(preview && applied);
  EXPECT_LT((*applied)[1], 235) << "the blur darkens the white beside the edge";
  EXPECT_NEAR((*preview)[1], (*applied)[1], 3) << "the preview shows what OK applies";
}

}  // namespace
}  // namespace qv::app::window_command_dialogs_test
