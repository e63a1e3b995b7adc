// The Browse… buttons of the Package and Paths to EPS forms in the window on SDL's offscreen driver,
// pressed with the control port's clicks: the folder one opens the browser in its folder mode and the
// file one a Save browser; what is chosen fills the field as the client names it (beneath its roots),
// and OK writes there.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "support/control_window.hpp"

namespace qv::app::window_form_browse_test {
namespace {

using nlohmann::json;
using test::call;
namespace fs = std::filesystem;

// True once the browser is up in `mode` and its confirm button is drawn, so the clicks that follow
// have a widget to hit. The is_object test stands first because a null fileDialog has no mode to
// look up.
bool browser_in(const json& j, const char* mode) {
  return j["fileDialog"].is_object() && j["fileDialog"]["mode"] == mode &&
         j["widgets"].contains("qv-file-browser-confirm");
}

// The browser has closed and the form's field holds `value` (the choice is carried out after the frame
// that closes the browser).
bool filled(const json& j, const char* key, const char* value) {
  // The size test guards the index: with no dialog, or a second one on top, this is false and the
  // wait goes on. `value` is the path relative to the client's root, such as "pack" for the folder
  // files/pack.
  return !j["fileDialog"].is_object() && j["dialogs"].size() == 1 && j["dialogs"][0]["fields"][key] == value;
}

// Both forms are driven in one window session on one document, first Package, then Paths to EPS.
// Each step leaves a snapshot in `seen`, judged only after the window has ended.
TEST(WindowFormBrowse, BrowseFillsTheFieldAndOkWritesThere) {
  test::TempDir dir;
  const fs::path files = dir.path / "files";
  // The extra braces around the subpath make "subpaths" an array of one object, since the JSON
  // library reads a list of pairs led by strings as an object. The knots are the corners of a 26 ×
  // 17 rectangle, inside the 40 × 30 document.
  const json square{{"subpaths", {{{"closed", true}, {"knots", {{4, 3}, {30, 3}, {30, 20}, {4, 20}}}}}}};
  // gtest's ASSERT macros return without a value, so they cannot stand in a callback that returns
  // bool; it fills these instead. A step never reached leaves a null, whose size is 0.
  std::map<std::string, json> seen;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    // Made before its path is typed, and walked at the end: recursive_directory_iterator throws on
    // a folder that is not there.
    fs::create_directories(files / "pack");
    seen["new"] = test::execute_command(c, "file.new", {{"width", 40}, {"height", 30}});
    seen["path"] = test::execute_command(c, "path.set", {{"name", "Outline"}, {"path", square}});

    (void)call(c, "ui.menu.invoke", {{"command", "file.package"}});
    json form = s.open_dialog();
    if (form.is_null()) return false;
    seen["package"] = s.inspect();
    if (!s.click_widget("qv-form-browse.dir")) return false;
    seen["folderBrowser"] = s.inspect_until([](const json& j) { return browser_in(j, "folder"); });
    if (!s.click_widget("qv-file-browser-name")) return false;
    (void)call(c, "ui.type", {{"text", (files / "pack").string()}});
    seen["typed"] = s.inspect_until_frames(
        [&](const json& j) { return j["fileDialog"].is_object() && j["fileDialog"]["name"] == (files / "pack").string(); },
        400);
    if (!s.click_widget("qv-file-browser-confirm")) return false;
    seen["filled"] = s.inspect_until([](const json& j) { return filled(j, "dir", "pack"); });
    // The id was read when the form opened and still names it after the browser has come and gone.
    // A numeric id dumps as bare digits, so 7 would give "dialog.7.ok".
    s.click_widget("dialog." + form["id"].dump() + ".ok");
    seen["packaged"] = s.inspect_until([](const json& j) { return j["dialogs"].empty(); }, std::chrono::seconds(120));

    (void)call(c, "ui.menu.invoke", {{"command", "file.export.pathsToEps"}});
    form = s.open_dialog();
    if (form.is_null()) return false;
    if (!s.click_widget("qv-form-browse.path")) return false;
    seen["saveBrowser"] = s.inspect_until([](const json& j) { return browser_in(j, "save"); });
    if (!s.click_widget("qv-file-browser-name")) return false;
    (void)call(c, "ui.key", {{"key", "a"}, {"ctrl", true}});
    // Ctrl+A has to be handled before the text is sent, or the path would join the name already in
    // the field instead of replacing it.
    for (int i = 0; i < 5; ++i) (void)test::settled(c);
    (void)call(c, "ui.type", {{"text", (files / "outline.eps").string()}});
    (void)s.inspect_until_frames(
        [&](const json& j) { return j["fileDialog"].is_object() && j["fileDialog"]["name"] == (files / "outline.eps").string(); },
        400);
    if (!s.click_widget("qv-file-browser-confirm")) return false;
    seen["epsFilled"] = s.inspect_until([](const json& j) { return filled(j, "path", "outline.eps"); });
    (void)s.screenshot("eps-form.png");
    s.click_widget("dialog." + form["id"].dump() + ".ok");
    // The closed form alone does not show that the file is there, so the wait asks for both.
    seen["exported"] = s.inspect_until([&](const json& j) { return j["dialogs"].empty() && fs::exists(files / "outline.eps"); },
                                       std::chrono::seconds(120));
    // The session ends with this callback, so its faults are moved out to be reported below.
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_EQ(seen["new"]["ok"], true) << seen["new"];
  ASSERT_EQ(seen["path"]["ok"], true) << seen["path"];
  EXPECT_TRUE(seen["package"]["widgets"].contains("qv-form-browse.dir")) << seen["package"]["widgets"];
  EXPECT_EQ(seen["folderBrowser"]["fileDialog"]["mode"], "folder") << seen["folderBrowser"]["fileDialog"];
  // Fatal, because the next line indexes the first dialog.
  ASSERT_EQ(seen["filled"]["dialogs"].size(), 1u) << seen["filled"]["status"];
  EXPECT_EQ(seen["filled"]["dialogs"][0]["fields"]["dir"], "pack") << "named beneath the client's write root";
  EXPECT_TRUE(seen["packaged"]["dialogs"].empty()) << seen["packaged"]["dialogs"];
  // One .qvdoc at any depth is enough; neither the name nor the layout of the package is pinned
  // down here.
  bool packaged = false;
  for (const auto& e : fs::recursive_directory_iterator(files / "pack"))
    packaged = packaged || e.path().extension() == ".qvdoc";
  EXPECT_TRUE(packaged) << "the package is written beneath the chosen folder";

  EXPECT_EQ(seen["saveBrowser"]["fileDialog"]["mode"], "save") << seen["saveBrowser"]["fileDialog"];
  ASSERT_EQ(seen["epsFilled"]["dialogs"].size(), 1u) << seen["epsFilled"]["status"];
  EXPECT_EQ(seen["epsFilled"]["dialogs"][0]["fields"]["path"], "outline.eps");
  EXPECT_TRUE(seen["exported"]["dialogs"].empty()) << seen["exported"]["dialogs"] << seen["exported"]["status"];
  // A file that is missing reads as an empty string, so the check below fails with a message
  // instead of stopping the test.
  std::ifstream eps(files / "outline.eps", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(eps)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(text.starts_with("%!PS")) << text.substr(0, 40);
}

// The client's write root named through a link, and the file chosen in the Save browser by a path with
// ".." in it: the browser asks before replacing the file, and the form's OK runs on that one yes,
// though the run names the file by its resolved path. The file is unchanged until the Replace.
TEST(WindowFormBrowse, AReplaceAnsweredInTheBrowserIsNotAskedAgainByTheForm) {
  test::TempDir dir;
  const fs::path files = dir.path / "files", root = dir.path / "root";
  // "sub" has to exist for "sub/.." to resolve on disk; nothing is written in it.
  fs::create_directories(files / "sub");
  fs::create_directory_symlink(files, root);
  std::ofstream(files / "outline.eps") << "old";
  const json square{{"subpaths", {{{"closed", true}, {"knots", {{4, 3}, {30, 3}, {30, 20}, {4, 20}}}}}}};
  // Reads the file afresh at each call, so the same lambda shows its bytes at the question, after
  // the Replace and at the end.
  const auto eps = [&] {
    std::ifstream in(files / "outline.eps", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  std::map<std::string, json> seen;
  std::map<std::string, std::string> bytes;
  std::vector<std::string> faults;
  const auto drive = [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    seen["new"] = test::execute_command(c, "file.new", {{"width", 40}, {"height", 30}});
    seen["path"] = test::execute_command(c, "path.set", {{"name", "Outline"}, {"path", square}});
    (void)call(c, "ui.menu.invoke", {{"command", "file.export.pathsToEps"}});
    const json form = s.open_dialog();
    if (form.is_null() || !s.click_widget("qv-form-browse.path")) return false;
    (void)s.inspect_until([](const json& j) { return browser_in(j, "save"); });
    if (!s.click_widget("qv-file-browser-name")) return false;
    (void)call(c, "ui.key", {{"key", "a"}, {"ctrl", true}});
    for (int i = 0; i < 5; ++i) (void)test::settled(c);
    // Joining paths does not normalise them, so the ".." stays in the typed text. One file then
    // goes by three spellings: this one through the link, "outline.eps" in the form, and the
    // resolved path under `files`.
    const std::string typed = (root / "sub" / ".." / "outline.eps").string();
    (void)call(c, "ui.type", {{"text", typed}});
    (void)s.inspect_until_frames(
        [&](const json& j) { return j["fileDialog"].is_object() && j["fileDialog"]["name"] == typed; }, 400);
    if (!s.click_widget("qv-file-browser-confirm")) return false;
    seen["asked"] = s.inspect_until([](const json& j) { return j["widgets"].contains("qv-prompt-confirm"); });
    // Read while the question is still up, before the Replace is clicked.
    bytes["asked"] = eps();
    if (!s.click_widget("qv-prompt-confirm")) return false;
    seen["filled"] = s.inspect_until([](const json& j) { return filled(j, "path", "outline.eps"); });
    // Replace only hands the choice to the form; the bytes must still be "old" until OK.
    bytes["filled"] = eps();
    s.click_widget("dialog." + form["id"].dump() + ".ok");
    // Done, or asking again: the form's question then names the files its run would replace.
    const json answered = seen["filled"]["dialogs"][0]["fields"].value("__replace", json());
    seen["ok"] = s.inspect_until(
        [&](const json& j) {
          // Either outcome ends the wait, so a form that asks again is caught with its question in
          // the snapshot rather than after the full minute. A form without "__replace" gives null,
          // so a question appearing where there was none counts as a change.
          return (j["dialogs"].empty() && eps() != "old") ||
                 (j["dialogs"].size() == 1 && j["dialogs"][0]["fields"].value("__replace", json()) != answered);
        },
        std::chrono::seconds(60));
    faults = std::move(s.faults);
    return false;
  };
  WindowAppResult r = test::run_controlled_window(dir, drive, test::no_env(), [&](app::WindowAppOptions& o) {
    // Both roots are given as the link, not the folder behind it, so the client's spelling of the
    // file differs from its resolved path.
    o.control->workspace = automation::configure_automation_workspace(root.string(), root.string()).value();
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_EQ(seen["new"]["ok"], true) << seen["new"];
  ASSERT_EQ(seen["path"]["ok"], true) << seen["path"];
  EXPECT_TRUE(seen["asked"]["widgets"].contains("qv-prompt-confirm")) << "the browser did not ask before replacing";
  EXPECT_EQ(bytes["asked"], "old") << "the file was written before the answer";
  EXPECT_EQ(bytes["filled"], "old") << "the file was written before the form's OK";
  // Fatal: if the form asked again, its run has not finished and the bytes below would say nothing
  // more.
  ASSERT_TRUE(seen["ok"]["dialogs"].empty()) << "the form asked about the same file again: " << seen["ok"]["dialogs"];
  EXPECT_TRUE(eps().starts_with("%!PS")) << eps().substr(0, 40);
}

}  // namespace
}  // namespace qv::app::window_form_browse_test
