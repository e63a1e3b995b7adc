// The window's own Open and Save dialogs on an Xvfb screen, driven by real keys (xdotool) as a user
// does (the control port's own keys may not name files): the name field takes Ctrl+A, typed names and
// Enter; a typed path is a path, its folder checked first. Skipped only where Xvfb or xdotool is missing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>

#include "codecs/png/png.hpp"
#include "support/control_window.hpp"
#include "support/xvfb_server.hpp"

namespace qv::app::window_file_dialog_test {
namespace {

using nlohmann::json;
using test::call;
namespace fs = std::filesystem;

void write_png(const fs::path& file, uint32_t w, uint32_t h) {
  codecs::DecodedImage image;
  image.width = w;
  image.height = h;
  image.color_type = codecs::ImageColorType::Rgba;
  image.sample_type = codecs::ImageSampleType::U8;
  image.pixels.assign(size_t{w} * h * 4, 200);
  auto bytes = codecs::encode_png(image, codecs::ImageSampleType::U8, codecs::ImageColorType::Rgba, {});
  ASSERT_TRUE(bytes.has_value());
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
}

// Real key presses on `display` (test::XKeys), held over drawn frames as a hand does.
struct XKeys : test::XKeys {
  // A drawn frame with nothing injected: the port's own pointer moves would make a frame that also
  // holds a real key an automation frame, whose file commands the port's policy judges.
  static json drawn(test::ControlClient& c) { return call(c, "ui.inspect")["result"]; }
  // A chord held down over a few drawn frames and then let go, as a hand does: a press and release
  // that both fell between two frames of a slow (sanitized, loaded) build would reach the toolkit as
  // no press at all, and what follows must not arrive in the frame the chord is handled in.
  bool key(test::ControlClient& c, const char* name, bool ctrl = false, bool shift = false) const {
    std::string chord = std::string(ctrl ? "ctrl+" : "") + (shift ? "shift+" : "") + name;
    const bool sent = run("keydown " + chord);
    for (int i = 0; i < 3; ++i) (void)XKeys::drawn(c);
    const bool released = run("keyup " + chord);
    for (int i = 0; i < 3; ++i) (void)XKeys::drawn(c);
    return sent && released;
  }
  void type(test::ControlClient& c, const std::string& text) const {
    (void)run("type --delay 20 '" + text + "'");
    for (int i = 0; i < 4; ++i) (void)XKeys::drawn(c);
  }
};

bool dialog_open(const json& s) {
  return s["widgets"].contains("qv-window.fileBrowser");
}

// The window on an Xvfb screen of its own, b.png (40 × 30) in the folder its roots are at; no `x`
// where Xvfb or xdotool is missing.
class WindowFileDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::optional<fs::path> xvfb = test::find_program("Xvfb"), xdotool = test::find_program("xdotool");
    if (!xvfb || !xdotool) return;
    server.emplace(*xvfb, 1280, 800);
    ASSERT_TRUE(server->display()) << server->error();
    x = XKeys{{*xdotool, *server->display()}};
    fs::create_directories(files);
    write_png(files / "b.png", 40, 30);
  }
  WindowAppResult run_window(const std::function<bool(test::ControlClient&)>& drive) {
    return test::run_controlled_window(dir, drive, test::no_env(), {}, server->display());
  }
  std::optional<test::XvfbServer> server;
  std::optional<XKeys> x;
  test::TempDir dir;
  const fs::path files = dir.path / "files";
};

// Ctrl+O, a typed absolute path and Enter open the file, and the next Ctrl+O starts in its folder;
// Ctrl+Shift+S, Ctrl+A, a new name and Enter save it beside the original; a name in a folder that does not exist is refused in the dialog,
// naming the folder, and nothing is written.
TEST_F(WindowFileDialog, KeysSelectTypeAndConfirmAndATypedPathNeedsItsFolder) {
  if (!x) GTEST_SKIP() << "Xvfb or xdotool is not installed";
  std::map<std::string, json> seen;
  WindowAppResult r =
      run_window([&](test::ControlClient& c) {
        test::WindowSession w{c, {}};
        const auto type = [&](const std::string& text) { x->type(c, text); };
        if (!w.expect(x->key(c, "o", true), "Ctrl+O")) return false;
        seen["open"] = w.inspect_until(dialog_open);
        // Return confirms what the name field holds once every typed key has reached it: the keys come
        // over several frames each, however long a loaded machine takes to draw them, and the field takes
        // keys from the frame after it shows.
        // The snapshot names a file beneath the roots as the client does, relative to them.
        const auto typed_name = [&](const std::string& text) {
          const std::string root = files.string() + "/";
          const std::string shown = text.starts_with(root) ? text.substr(root.size()) : text;
          (void)w.inspect_until_frames(
              [&](const json& s) { return s["fileDialog"].is_object() && s["fileDialog"]["name"] == shown; },
              8 * static_cast<int>(text.size()) + 100);
        };
        type((files / "b.png").string());
        typed_name((files / "b.png").string());
        (void)x->key(c, "Return");
        // The open and the saves below run beside the frames: they are waited for, not counted in frames.
        seen["opened"] =
            w.inspect_until([](const json& s) { return s["documentTabs"].size() == 1; }, std::chrono::seconds(60));

        // The same file again: its tab comes forward, no second one opens.
        if (!w.expect(x->key(c, "o", true), "Ctrl+O again")) return false;
        seen["openAgain"] = w.inspect_until(dialog_open);
        type((files / "b.png").string());
        typed_name((files / "b.png").string());
        (void)x->key(c, "Return");
        seen["reopened"] = w.inspect_until([&](const json& s) { return !dialog_open(s); });
        for (int i = 0; i < 3; ++i) seen["reopened"] = XKeys::drawn(c);

        (void)x->key(c, "s", true, true);
        seen["save"] = w.inspect_until(dialog_open);
        // The format list: Escape closes the open list alone; a pick changes the name's extension.
        if (w.click_widget("qv-file-browser-filter")) {
          seen["list"] =
              w.inspect_until([](const json& s) { return s["widgets"].contains("qv-choice.filter.3"); });
          (void)x->key(c, "Escape");
          seen["listClosed"] =
              w.inspect_until([](const json& s) { return !s["widgets"].contains("qv-choice.filter.3"); });
          if (w.click_widget("qv-file-browser-filter") && w.click_widget("qv-choice.filter.3"))
            seen["jpeg"] = w.inspect_until(
                [](const json& s) { return s["fileDialog"].is_object() && s["fileDialog"]["filter"] == 3; });
        }
        if (!w.click_widget("qv-file-browser-name")) return false;
        (void)x->key(c, "a", true);
        type("w.qvdoc");
        typed_name("w.qvdoc");
        seen["typed"] = w.inspect();
        (void)x->key(c, "Return");
        seen["saved"] =
            w.inspect_until([&](const json& s) { return !dialog_open(s) && fs::exists(files / "w.qvdoc"); },
                            std::chrono::seconds(60));

        (void)x->key(c, "s", true, true);
        seen["again"] = w.inspect_until(dialog_open);
        (void)x->key(c, "a", true);
        type("sub/x.png");
        typed_name("sub/x.png");
        (void)x->key(c, "Return");
        seen["refused"] = w.inspect_until([](const json& s) {
          return s["fileDialog"].is_object() && s["fileDialog"]["error"].is_string() &&
                 !s["fileDialog"]["error"].get<std::string>().empty();
        });
        (void)x->key(c, "Escape");
        seen["cancelled"] = w.inspect_until([&](const json& s) { return !dialog_open(s); });
        return false;
      });
  ASSERT_EQ(r.status, 0) << r.error;
  EXPECT_TRUE(seen["open"]["widgets"].contains("qv-window.fileBrowser")) << "Ctrl+O shows the Open dialog";
  ASSERT_EQ(seen["opened"]["documentTabs"].size(), 1u)
      << seen["opened"]["status"] << " " << seen["opened"]["fileDialog"].dump() << " jobs " << seen["opened"]["jobs"];
  EXPECT_EQ(seen["opened"]["documentTabs"][0]["title"], "b.png");
  EXPECT_EQ(seen["reopened"]["documentTabs"].size(), 1u) << "the open file's tab came forward";
  // The second Open starts in the folder of the file opened last, not in the home folder: the roots' folder,
  // which the snapshot names ".".
  EXPECT_EQ(seen["openAgain"]["fileDialog"]["folder"], ".") << seen["openAgain"]["fileDialog"];
  EXPECT_EQ(seen["save"]["fileDialog"]["folder"], ".");
  EXPECT_EQ(seen["save"]["fileDialog"]["filters"],
            (json{"PNG", "Dorarezoz", "VESKA", "JPEG", "TIFF", "Targa", "OpenEXR"}))
      << "the writable formats, the document's own first";
  EXPECT_EQ(seen["save"]["fileDialog"]["name"], "b.png");
  EXPECT_TRUE(seen["list"]["widgets"].contains("qv-choice.filter.3")) << "the list opened";
  EXPECT_TRUE(seen["listClosed"]["fileDialog"].is_object()) << "Escape in the list left the dialog open";
  EXPECT_EQ(seen["jpeg"]["fileDialog"]["name"], "b.jpg") << "the extension follows the format";
  EXPECT_EQ(seen["typed"]["fileDialog"]["name"], "w.qvdoc") << "Ctrl+A selected the suggested name";
  EXPECT_TRUE(fs::is_regular_file(files / "w.qvdoc"));
  EXPECT_EQ(seen["saved"]["documentTabs"][0]["title"], "w.qvdoc");
  EXPECT_EQ(seen["saved"]["title"], "w.qvdoc") << "the title bar takes the new name";
  const json& refused = seen["refused"];
  ASSERT_TRUE(refused["fileDialog"].is_object()) << "the dialog stays open";
  const std::string error =
      refused["fileDialog"]["error"].is_string() ? refused["fileDialog"]["error"] : json("");
  EXPECT_NE(error.find("The folder sub does not exist"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(files / "sub")) << "no folder made";
  EXPECT_FALSE(seen["cancelled"]["widgets"].contains("qv-window.fileBrowser"));
}

// Every Save dialog of a session opens with its suggested name selected, so typing replaces it (the
// toolkit reused the first dialog's edit state for the second, caret at the end); a name of blanks is
// refused in the dialog and writes nothing.
TEST_F(WindowFileDialog, EveryOpeningSelectsTheNameAndABlankNameIsRefused) {
  if (!x) GTEST_SKIP() << "Xvfb or xdotool is not installed";
  std::map<std::string, json> seen;
  WindowAppResult r = run_window([&](test::ControlClient& c) {
    test::WindowSession w{c, {}};
    const auto type = [&](const std::string& text) { x->type(c, text); };
    const auto typed_name = [&](const std::string& text) {
      return w.inspect_until_frames(
          [&](const json& s) { return s["fileDialog"].is_object() && s["fileDialog"]["name"] == text; },
          8 * static_cast<int>(text.size()) + 100);
    };
    if (!w.expect(x->key(c, "o", true), "Ctrl+O")) return false;
    (void)w.inspect_until(dialog_open);
    type((files / "b.png").string());
    (void)typed_name((files / "b.png").string());
    (void)x->key(c, "Return");
    if (!w.expect(w.inspect_until([](const json& s) { return s["documentTabs"].size() == 1; },
                                  std::chrono::seconds(60))["documentTabs"]
                          .size() == 1,
                  "b.png opened"))
      return false;
    // The first Save dialog, left with Escape; then the second, typed into at once.
    (void)x->key(c, "s", true, true);
    (void)w.inspect_until(dialog_open);
    (void)x->key(c, "Escape");
    (void)w.inspect_until([&](const json& s) { return !dialog_open(s); });
    for (int round = 0; round < 2; ++round) {
      (void)x->key(c, "s", true, true);
      (void)w.inspect_until(dialog_open);
      for (int i = 0; i < 3; ++i) (void)XKeys::drawn(c);
      const std::string name = round == 0 ? "second.png" : "third.png";
      type(name);
      seen["typed" + std::to_string(round)] = typed_name(name);
      (void)x->key(c, "Return");
      seen["saved" + std::to_string(round)] =
          w.inspect_until([&](const json& s) { return !dialog_open(s) && fs::exists(files / name); },
                          std::chrono::seconds(60));
    }
    (void)x->key(c, "s", true, true);
    (void)w.inspect_until(dialog_open);
    for (int i = 0; i < 3; ++i) (void)XKeys::drawn(c);
    type("   ");
    (void)typed_name("   ");
    (void)x->key(c, "Return");
    seen["blank"] = w.inspect_until([](const json& s) {
      return s["fileDialog"].is_object() && s["fileDialog"]["error"].is_string() &&
             !s["fileDialog"]["error"].get<std::string>().empty();
    });
    (void)x->key(c, "Escape");
    (void)w.inspect_until([&](const json& s) { return !dialog_open(s); });
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  EXPECT_EQ(seen["typed0"]["fileDialog"]["name"], "second.png") << "the second dialog's name was selected";
  EXPECT_EQ(seen["typed1"]["fileDialog"]["name"], "third.png") << "the third dialog's name was selected";
  EXPECT_TRUE(fs::is_regular_file(files / "second.png"));
  EXPECT_TRUE(fs::is_regular_file(files / "third.png"));
  EXPECT_FALSE(fs::exists(files / "second.pngthird.png"));
  ASSERT_TRUE(seen["blank"]["fileDialog"].is_object()) << "a blank name leaves the dialog open";
  EXPECT_EQ(seen["blank"]["fileDialog"]["error"], "Type a file name");
  for (const auto& e : fs::directory_iterator(files))
    EXPECT_NE(e.path().stem().string().find_first_not_of(' '), std::string::npos)
        << "a blank name was written: " << e.path();
}

// Layer › Quick Export as PNG (Ctrl+Shift+') and Layer › Export As (Ctrl+Alt+Shift+') on a layer named
// "Red", by real keys: the browser suggests "Red.png" (the chord's own `"` replaced the name before, and
// Return then failed) and Export As opens its dialog titled for the layer. File › Export As with a name
// typed without its extension where exp3.png is asks "Replace “exp3.png”?" and writes that file once
// answered (before, it asked nothing and wrote over exp3.png).
TEST_F(WindowFileDialog, TheLayerChordsSuggestTheLayersNameAndABareExportNameIsAskedAbout) {
  if (!x) GTEST_SKIP() << "Xvfb or xdotool is not installed";
  std::ofstream(files / "exp3.png") << "old";
  std::map<std::string, json> seen;
  WindowAppResult r = run_window([&](test::ControlClient& c) {
    test::WindowSession w{c, {}};
    // The browsers of the new document start in the folder of the last file, beneath the roots: a client
    // reads nothing of what a browser elsewhere holds, the name in its field included.
    for (const json& step :
         {json{{"command", "prefs.set"},
               {"params", {{"path", "fileHandling.recentFiles"}, {"value", {(files / "b.png").string()}}}}},
          json{{"command", "file.new"}, {"params", {{"width", 200}, {"height", 100}}}},
          json{{"command", "layer.new.layer"}, {"params", {{"name", "Red"}}}},
          json{{"command", "edit.fill"}, {"params", {{"color", "#ff0000"}}}}})
      if (!w.expect(call(c, "engine.execute", step)["ok"] == true, step.dump())) return false;
    const auto chord = [&](const std::string& keys) {
      (void)x->run("keydown " + keys);
      for (int i = 0; i < 3; ++i) (void)XKeys::drawn(c);
      (void)x->run("keyup " + keys);
      for (int i = 0; i < 3; ++i) (void)XKeys::drawn(c);
    };
    // The browser's name once it has the caret, its first frames of keys all handed on.
    const auto browser = [&] {
      (void)w.inspect_until(dialog_open);
      for (int i = 0; i < 8; ++i) (void)XKeys::drawn(c);
      return w.inspect();
    };
    // Struck as a quick hand does, let go before the browser's field takes the keys: its `"` would
    // reach the field with Ctrl already up.
    (void)x->run("key ctrl+shift+apostrophe");
    seen["quick"] = browser();
    (void)x->key(c, "Escape");
    (void)w.inspect_until([&](const json& s) { return !dialog_open(s); });

    chord("ctrl+alt+shift+apostrophe");
    seen["layerDialog"] = w.inspect_until([](const json& s) { return !s["dialogs"].empty(); });
    (void)x->key(c, "Return");
    seen["layerBrowser"] = browser();
    (void)x->key(c, "Escape");
    (void)w.inspect_until([&](const json& s) { return !dialog_open(s); });

    chord("ctrl+alt+shift+w");
    (void)w.inspect_until([](const json& s) { return !s["dialogs"].empty(); });
    for (int i = 0; i < 3; ++i) (void)XKeys::drawn(c);
    (void)x->key(c, "Return");
    (void)browser();
    (void)x->key(c, "a", true);
    const std::string typed = (files / "exp3").string();
    x->type(c, typed);
    // Named beneath the roots as the client names it.
    (void)w.inspect_until_frames(
        [&](const json& s) { return s["fileDialog"].is_object() && s["fileDialog"]["name"] == "exp3"; },
        8 * static_cast<int>(typed.size()) + 100);
    (void)x->key(c, "Return");
    seen["asked"] = w.inspect_until(
        [](const json& s) { return s["fileDialog"].is_object() && s["fileDialog"]["replace"].is_string(); });
    for (int i = 0; i < 3; ++i) (void)XKeys::drawn(c);
    (void)x->key(c, "Return");
    seen["written"] =
        w.inspect_until([&](const json& s) { return !dialog_open(s); }, std::chrono::seconds(60));
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  ASSERT_TRUE(seen["quick"]["fileDialog"].is_object()) << "Ctrl+Shift+' asked for a file";
  EXPECT_EQ(seen["quick"]["fileDialog"]["name"], "Red.png");
  ASSERT_FALSE(seen["layerDialog"]["dialogs"].empty());
  EXPECT_EQ(seen["layerDialog"]["dialogs"][0]["title"], "Export As: Red");
  ASSERT_TRUE(seen["layerBrowser"]["fileDialog"].is_object());
  EXPECT_EQ(seen["layerBrowser"]["fileDialog"]["name"], "Red.png");
  ASSERT_TRUE(seen["asked"]["fileDialog"].is_object()) << "the existing file was asked about";
  EXPECT_EQ(seen["asked"]["fileDialog"]["replace"], "exp3.png");
  std::ifstream written(files / "exp3.png", std::ios::binary);
  std::string head(4, '\0');
  written.read(head.data(), 4);
  EXPECT_EQ(head, "\x89PNG") << "the PNG was written over exp3.png once the question was answered";
  EXPECT_FALSE(fs::exists(files / "exp3")) << "nothing under the bare name";
}

}  // namespace
}  // namespace qv::app::window_file_dialog_test
