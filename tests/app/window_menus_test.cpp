// The menus in the window on SDL's offscreen driver, driven through the control port: rows still
// waiting for their command, and Help pages without an address, are listed unavailable with the
// reason; the rows that need a value open their dialog (a form from the command's synopsis, or the
// file dialog for a path) and confirming the form runs the command; Help > About draws its view.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "support/control_window.hpp"
#include "support/screenshot.hpp"
#include "ui/dialogs/addresses.hpp"

namespace qv::app::window_menus_test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

using test::call;

constexpr std::string_view kFormRows[] = {"layer.renameLayer", "select.findLayers", "select.loadSelection",
                                          "view.newGuide", "edit.convertToProfile"};

// How many pixels differ between two screenshots of one size inside a box round (cx, cy).
size_t differing_pixels(const codecs::DecodedImage& a, const codecs::DecodedImage& b, uint32_t cx, uint32_t cy,
                        uint32_t half) {
  size_t n = 0;
  const uint32_t px = a.pixel_bytes();
  for (uint32_t y = cy - half; y < cy + half; ++y)
    for (uint32_t x = cx - half; x < cx + half; ++x) {
      const size_t at = y * a.row_bytes() + size_t{x} * px;
      n += !std::equal(a.pixels.begin() + at, a.pixels.begin() + at + 3, b.pixels.begin() + at);
    }
  return n;
}

TEST(WindowMenus, EveryRowRunsAskingRowsOpenTheirDialogsAndAboutDraws) {
  test::TempDir dir;
  std::map<std::string, json> answers;  // checked on the test's thread once the window has closed
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    answers["menus"] = call(c, "ui.menu.list");
    answers["new"] = call(c, "engine.execute", {{"command", "file.new"}, {"params", {{"width", 64}, {"height", 48}}}});
    answers["before"] = call(c, "ui.screenshot", {{"path", "before.png"}});
    answers["about"] = call(c, "ui.dialog.open", {{"kind", "about"}});
    answers["withAbout"] = call(c, "ui.screenshot", {{"path", "about.png"}});
    answers["aboutClosed"] = call(c, "ui.dialog.cancel", {{"dialog", answers["about"]["result"]["dialog"]}});
    for (std::string_view id : kFormRows)
      answers[std::string(id)] = call(c, "ui.menu.invoke", {{"command", id}});
    answers["forms"] = call(c, "ui.inspect");
    const json rename = answers["layer.renameLayer"]["result"]["dialog"];
    answers["set"] = call(c, "ui.dialog.set", {{"dialog", rename}, {"field", "name"}, {"value", "Renamed"}});
    answers["confirm"] = call(c, "ui.dialog.confirm", {{"dialog", rename}});
    answers["renamed"] = call(c, "ui.inspect");
    answers["layer.exportAs"] = call(c, "ui.menu.invoke", {{"command", "layer.exportAs"}});
    answers["quickExport"] = call(c, "ui.menu.invoke", {{"command", "file.export.quickExportAsPng"}});
    answers["quit"] = call(c, "app.quit");
    return answers["quit"]["ok"] == true;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  ASSERT_TRUE(answers.contains("quit"));

  // No row waits for its command: the proof presets, the custom ratio and Quick Export are the
  // interface's; without a document the first and the last say why they cannot run.
  std::map<std::string, json> rows;
  for (const json& row : answers["menus"]["result"]) rows[row["id"].get<std::string>()] = row;
  for (const char* id : {"view.proofSetup.workingCmyk", "view.pixelAspectRatio.custom", "file.export.quickExportAsPng"}) {
    ASSERT_TRUE(rows.contains(id)) << id;
    EXPECT_NE(rows[id].value("reason", ""), "not in this version yet") << id;
  }
  EXPECT_EQ(rows["view.pixelAspectRatio.custom"]["enabled"], true);
  // Quick Export may write beside the document's file, a path the caller did not give: the control
  // port refuses it, as it does every ambient write.
  EXPECT_EQ(answers["quickExport"]["ok"], false);
  EXPECT_NE(answers["quickExport"].value("error", "").find("ambient filesystem paths"), std::string::npos)
      << answers["quickExport"];
  EXPECT_FALSE(rows["file.new"].contains("reason"));
  EXPECT_NE(rows["edit.freeTransform"].value("reason", ""), "not in this version yet") << "the interface starts it";
  // A Help page opens where the build was given its address; else the row says there is none.
  for (const char* id : {"help.website", "help.community", "help.contact"}) {
    const bool known = ui::help_link_address(id).has_value();
    EXPECT_EQ(rows[id]["enabled"], known) << id;
    EXPECT_EQ(rows[id].value("reason", ""), known ? "" : "this build has no address for this page") << id;
  }

  // About draws its view: round the middle of the window the picture changes once it is open.
  ASSERT_EQ(answers["withAbout"]["ok"], true) << answers["withAbout"];
  const codecs::DecodedImage before = test::read_screenshot(dir, "before.png");
  const codecs::DecodedImage about = test::read_screenshot(dir, "about.png");
  ASSERT_EQ(before.width, about.width);
  ASSERT_EQ(before.height, about.height);
  ASSERT_GT(before.width, 400u);
  EXPECT_GT(differing_pixels(before, about, before.width / 2, before.height * 45 / 100, 120), 2000u);
  EXPECT_EQ(answers["aboutClosed"]["ok"], true);

  // Each form row opened its form, none ended in a missing parameter.
  std::map<std::string, json> forms;
  for (const json& d : answers["forms"]["result"]["dialogs"])
    if (d["fields"].contains("__command")) forms[d["fields"]["__command"].get<std::string>()] = d;
  for (std::string_view id : kFormRows) {
    const std::string key(id);
    EXPECT_EQ(answers[key]["ok"], true) << answers[key];
    EXPECT_TRUE(answers[key]["result"]["dialog"].is_number_unsigned()) << answers[key];
    EXPECT_TRUE(forms.contains(key)) << key;
  }
  EXPECT_EQ(forms["layer.renameLayer"]["fields"]["name"], "Background");
  EXPECT_EQ(forms["view.newGuide"]["fields"]["orientation"], "horizontal");
  // Confirming the rename form renames the layer.
  EXPECT_EQ(answers["confirm"]["ok"], true) << answers["confirm"];
  const json& layers = answers["renamed"]["result"]["document"]["layers"];
  ASSERT_FALSE(layers.empty());
  EXPECT_EQ(layers.back()["name"], "Renamed") << layers;
  // A path comes from the file dialog.
  EXPECT_EQ(answers["layer.exportAs"]["result"], (json{{"dialog", "save"}})) << answers["layer.exportAs"];
}

}  // namespace
}  // namespace qv::app::window_menus_test
