// The Image Processor form in the window on SDL's offscreen driver, its folders named as a control
// client names them (beneath its roots): OK over an output folder that holds a result already asks
// before anything is written (the file named), Replace runs it, and the next run of the program opens
// the form with this run's folders and format.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "support/control_window.hpp"
#include "support/image_files.hpp"

namespace qv::app::window_replace_forms_test {
namespace {

using nlohmann::json;
using test::call;
namespace fs = std::filesystem;

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(WindowReplaceForms, ImageProcessorAsksBeforeReplacingAndKeepsItsFieldsForTheNextRun) {
  test::TempDir dir;
  const fs::path in = dir.path / "files" / "in", out = dir.path / "files" / "out";
  fs::create_directories(in);
  fs::create_directories(out);
  (void)test::write_picture((in / "photo.png").string(), 16, 12, {1, 0.5f, 0, 1});
  std::ofstream(out / "photo.png") << "old";
  std::map<std::string, json> seen;
  std::string while_asked;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    seen["menu"] = call(c, "ui.menu.invoke", {{"command", "file.scripts.imageProcessor"}});
    const json form = s.open_dialog();
    if (form.is_null()) return false;
    const std::string ok = "dialog." + form["id"].dump() + ".ok";
    (void)call(c, "ui.dialog.set", {{"dialog", form["id"]}, {"field", "input"}, {"value", "in"}});
    (void)call(c, "ui.dialog.set", {{"dialog", form["id"]}, {"field", "output"}, {"value", "out"}});
    (void)call(c, "ui.dialog.set", {{"dialog", form["id"]}, {"field", "format"}, {"value", "png"}});
    s.click_widget(ok);
    seen["asking"] = s.inspect_until([](const json& j) {
      return j["dialogs"].size() == 1 && j["dialogs"][0]["fields"].contains("__replace");
    });
    while_asked = read_text(out / "photo.png");
    (void)s.screenshot("asking.png");
    s.click_widget(ok);
    seen["ran"] = s.inspect_until(
        [&](const json& j) { return j["dialogs"].empty() && read_text(out / "photo.png") != "old"; },
        std::chrono::seconds(120));
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_EQ(seen["menu"]["ok"], true) << seen["menu"];
  const json& asking = seen["asking"];
  ASSERT_EQ(asking["dialogs"].size(), 1u) << asking["dialogs"];
  // Named as the client names it, beneath the roots.
  EXPECT_EQ(asking["dialogs"][0]["fields"]["__replace"], json::array({"out/photo.png"}));
  EXPECT_EQ(while_asked, "old") << "nothing is written while the form asks";
  EXPECT_TRUE(seen["ran"]["dialogs"].empty()) << seen["ran"]["dialogs"] << seen["ran"]["status"];
  EXPECT_NE(read_text(out / "photo.png"), "old") << seen["ran"]["status"];
  EXPECT_EQ(read_text(out / "photo.png").substr(1, 3), "PNG");

  // The next run of the program proposes this run's folders and format.
  json reopened;
  r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    (void)call(c, "ui.menu.invoke", {{"command", "file.scripts.imageProcessor"}});
    reopened = s.open_dialog();
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  ASSERT_TRUE(reopened.is_object()) << reopened;
  EXPECT_EQ(reopened["fields"]["input"], "in");
  EXPECT_EQ(reopened["fields"]["output"], "out");
  EXPECT_EQ(reopened["fields"]["format"], "png");
}

// An OK the command refuses keeps the dialog open with the reason in a line above its buttons (not
// only on the status line), changes nothing, and a changed field takes the line away, its listed
// rectangle with it.
TEST(WindowReplaceForms, ARefusedOkShowsItsReasonInsideTheDialogUntilAFieldChanges) {
  test::TempDir dir;
  std::map<std::string, json> seen;
  std::string error_widget;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    (void)call(c, "engine.execute", {{"command", "file.new"}, {"params", {{"width", 40}, {"height", 30}}}});
    (void)call(c, "ui.menu.invoke", {{"command", "file.scripts.imageProcessor"}});
    const json form = s.open_dialog();
    if (form.is_null()) return false;
    const std::string id = form["id"].dump();
    error_widget = "dialog." + id + ".error";
    (void)call(c, "ui.dialog.set", {{"dialog", form["id"]}, {"field", "input"}, {"value", "nowhere"}});
    (void)call(c, "ui.dialog.set", {{"dialog", form["id"]}, {"field", "output"}, {"value", "out"}});
    s.click_widget("dialog." + id + ".ok");
    seen["refused"] = s.inspect_until([&](const json& j) { return j["widgets"].contains(error_widget); });
    (void)call(c, "ui.dialog.set", {{"dialog", form["id"]}, {"field", "input"}, {"value", "in"}});
    seen["changed"] = s.inspect_until([&](const json& j) { return !j["dialogs"][0]["fields"].contains("__error"); });
    // The frames after the line went: its place is no longer listed for a client to find.
    (void)test::settled(c);
    seen["gone"] = test::settled(c);
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  const json& refused = seen["refused"];
  ASSERT_EQ(refused["dialogs"].size(), 1u) << refused["dialogs"];
  EXPECT_TRUE(refused["widgets"].contains(error_widget)) << refused["widgets"];
  const std::string reason = refused["dialogs"][0]["fields"].value("__error", "");
  EXPECT_NE(reason.find("nowhere"), std::string::npos) << reason;
  EXPECT_EQ(refused["document"]["canUndo"], false) << "a refused OK changes nothing";
  EXPECT_FALSE(fs::exists(dir.path / "files" / "out"));
  ASSERT_EQ(seen["changed"]["dialogs"].size(), 1u);
  EXPECT_FALSE(seen["changed"]["dialogs"][0]["fields"].contains("__error"));
  ASSERT_EQ(seen["gone"]["dialogs"].size(), 1u);
  EXPECT_FALSE(seen["gone"]["widgets"].contains(error_widget))
      << "the line is gone but its rectangle is listed: " << seen["gone"]["widgets"][error_widget];
}

}  // namespace
}  // namespace qv::app::window_replace_forms_test
