// The status line in the real window on SDL's offscreen driver, driven over the control port as a user
// would: a tool's hint stays while its tool is active and goes when another tool is chosen (by the
// toolbar's record or by its letter key), and a finished command that writes a file says so in place of
// what the line said before ("Opened …"): Save for Web and Print to a PDF file.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/control_window.hpp"
#include "support/image_files.hpp"

namespace qv::app::window_status_line_test {
namespace {

using nlohmann::json;
using test::call;

std::string status_of(const json& j) {
  return j.value("status", std::string());
}

TEST(WindowStatusLine, ToolHintsGoWithTheirToolAndFinishedExportsReportThemselves) {
  test::TempDir dir;
  test::write_picture((dir.path / "files" / "banner.qvdoc").string(), 240, 120, {0.2f, 0.5f, 0.8f, 1});
  std::map<std::string, std::string> seen;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    (void)call(c, "app.open", {{"path", "banner.qvdoc"}});
    seen["opened"] = status_of(s.inspect_until(
        [](const json& j) { return j.value("status", "").starts_with("Opened"); }, std::chrono::seconds(20)));
    const auto until_status = [&](const std::function<bool(const std::string&)>& holds) {
      return status_of(s.inspect_until([&](const json& j) { return holds(status_of(j)); }));
    };
    const std::optional<test::WindowSession::CanvasPoints> points = s.canvas_points();
    if (!points) return false;
    const auto click = [&](double x, double y) {
      const auto p = points->at(x, y);
      (void)call(c, "ui.click", {{"x", p[0]}, {"y", p[1]}});
    };
    // A click of the Crop tool draws no box: its hint, gone once the Ruler is chosen.
    s.expect(call(c, "ui.set", {{"tool", "Crop"}})["ok"] == true, "Crop");
    click(120, 60);
    seen["crop"] = until_status([](const std::string& t) { return t == "Drag to draw the crop box"; });
    s.expect(call(c, "ui.set", {{"tool", "Ruler"}})["ok"] == true, "Ruler");
    seen["ruler"] = until_status([](const std::string& t) { return t != "Drag to draw the crop box"; });
    // The Magnetic Lasso's outline hint, gone once the Pen is chosen with its letter key.
    s.expect(call(c, "ui.set", {{"tool", "MagneticLasso"}})["ok"] == true, "Magnetic Lasso");
    click(60, 40);
    seen["lasso"] = until_status([](const std::string& t) { return t.starts_with("Magnetic Lasso:"); });
    (void)call(c, "ui.key", {{"key", "Escape"}});
    (void)call(c, "ui.key", {{"key", "p"}});
    const json pen = s.inspect_until([](const json& j) { return j["tool"] == "Pen"; });
    seen["penTool"] = pen["tool"].get<std::string>();
    seen["pen"] = until_status([](const std::string& t) { return !t.starts_with("Magnetic Lasso:"); });
    // A hint another message replaced is not the tool's any more: it stays when the tool changes.
    s.expect(call(c, "ui.set", {{"tool", "Crop"}})["ok"] == true, "Crop again");
    click(120, 60);
    (void)until_status([](const std::string& t) { return t == "Drag to draw the crop box"; });

    // Save for Web to a file: the line says what was written.
    const json web = call(c, "ui.menu.invoke", {{"command", "file.export.saveForWebLegacy"}});
    const json web_dialog = s.open_dialog();
    if (!web_dialog.is_null()) {
      (void)call(c, "ui.dialog.set", {{"dialog", web_dialog["id"]}, {"field", "format"}, {"value", "png24"}});
      (void)call(c, "ui.dialog.set", {{"dialog", web_dialog["id"]}, {"field", "path"}, {"value", "web.png"}});
      const json confirmed = call(c, "ui.dialog.confirm", {{"dialog", web_dialog["id"]}});
      s.expect(confirmed["ok"] == true, "Save for Web: " + confirmed.dump() + " " + web.dump());
    }
    seen["web"] = until_status([](const std::string& t) { return t.starts_with("Exported"); });
    // Print into a PDF file.
    (void)call(c, "ui.menu.invoke", {{"command", "file.print"}});
    const json print_dialog = s.open_dialog();
    if (!print_dialog.is_null()) {
      (void)call(c, "ui.dialog.set",
                 {{"dialog", print_dialog["id"]}, {"field", "output"}, {"value", "print.pdf"}});
      const json confirmed = call(c, "ui.dialog.confirm", {{"dialog", print_dialog["id"]}});
      s.expect(confirmed["ok"] == true, "Print: " + confirmed.dump());
    }
    seen["print"] = until_status([](const std::string& t) { return t.starts_with("Printed"); });
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  EXPECT_EQ(seen["opened"], "Opened banner.qvdoc");
  EXPECT_EQ(seen["crop"], "Drag to draw the crop box");
  EXPECT_EQ(seen["ruler"], "");
  EXPECT_TRUE(seen["lasso"].starts_with("Magnetic Lasso:")) << seen["lasso"];
  EXPECT_EQ(seen["penTool"], "Pen");
  EXPECT_FALSE(seen["pen"].starts_with("Magnetic Lasso:")) << seen["pen"];
  EXPECT_EQ(seen["web"], "Exported web.png");
  EXPECT_EQ(seen["print"], "Printed print.pdf to PDF");
  EXPECT_TRUE(std::filesystem::exists(dir.path / "files" / "web.png"));
  EXPECT_TRUE(std::filesystem::exists(dir.path / "files" / "print.pdf"));
}

}  // namespace
}  // namespace qv::app::window_status_line_test
