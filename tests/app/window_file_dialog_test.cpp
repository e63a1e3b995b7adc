// The window's own Open and Save dialogs on an Xvfb screen, driven by real keys (xdotool) as a user
// does (the control port's own keys may not name files): the name field takes Ctrl+A, typed names and
// Enter; a typed path is a path, its folder checked first. Skipped only where Xvfb or xdotool is missing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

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

// Real key presses on `display`, sent to the window under the pointer (no window manager runs there).
struct XKeys {
  std::filesystem::path xdotool;
  std::string display;
  bool run(const std::string& args) const {
    const std::string command =
        "DISPLAY=" + display + " '" + xdotool.string() + "' mousemove 200 300 " + args;
    return std::system(command.c_str()) == 0;
  }
};

// Ctrl+O, a typed absolute path and Enter open the file, and the next Ctrl+O starts in its folder;
// Ctrl+Shift+S, Ctrl+A, a new name and Enter
// save it beside the original; a name in a folder that does not exist is refused in the dialog,
// naming the folder, and nothing is written.
TEST(WindowFileDialog, KeysSelectTypeAndConfirmAndATypedPathNeedsItsFolder) {
  const std::optional<fs::path> xvfb = test::find_program("Xvfb"), xdotool = test::find_program("xdotool");
  if (!xvfb || !xdotool) GTEST_SKIP() << "Xvfb or xdotool is not installed";
  const test::XvfbServer server(*xvfb, 1280, 800);
  ASSERT_TRUE(server.display()) << server.error();
  const XKeys x{*xdotool, *server.display()};
  // A chord held down over a few drawn frames and then let go, as a hand does: a press and release
  // that both fell between two frames of a slow (sanitized, loaded) build would reach the toolkit as
  // no press at all, and what follows must not arrive in the frame the chord is handled in.
  // A drawn frame with nothing injected: the port's own pointer moves would make a frame that also
  // holds a real key an automation frame, whose file commands the port's policy judges.
  const auto drawn = [](test::ControlClient& c) { return call(c, "ui.inspect")["result"]; };
  const auto key = [&](test::ControlClient& c, const char* name, bool ctrl = false, bool shift = false) {
    std::string chord = std::string(ctrl ? "ctrl+" : "") + (shift ? "shift+" : "") + name;
    const bool sent = x.run("keydown " + chord);
    for (int i = 0; i < 3; ++i) (void)drawn(c);
    const bool released = x.run("keyup " + chord);
    for (int i = 0; i < 3; ++i) (void)drawn(c);
    return sent && released;
  };
  test::TempDir dir;
  const fs::path files = dir.path / "files";
  fs::create_directories(files);
  write_png(files / "b.png", 40, 30);
  std::map<std::string, json> seen;
  WindowAppResult r = test::run_controlled_window(
      dir,
      [&](test::ControlClient& c) {
        test::WindowSession w{c, {}};
        const auto dialog_open = [](const json& s) { return s["widgets"].contains("qv-window.fileBrowser"); };
        const auto type = [&](const std::string& text) {
          (void)x.run("type --delay 20 '" + text + "'");
          for (int i = 0; i < 4; ++i) (void)drawn(c);
        };
        if (!w.expect(key(c, "o", true), "Ctrl+O")) return false;
        seen["open"] = w.inspect_until(dialog_open);
        // Return confirms what the name field holds once every typed key has reached it: the keys come
        // over several frames each, however long a loaded machine takes to draw them, and the field takes
        // keys from the frame after it shows.
        const auto typed_name = [&](const std::string& text) {
          (void)w.inspect_until_frames(
              [&](const json& s) { return s["fileDialog"].is_object() && s["fileDialog"]["name"] == text; },
              8 * static_cast<int>(text.size()) + 100);
        };
        type((files / "b.png").string());
        typed_name((files / "b.png").string());
        (void)key(c, "Return");
        // The open and the saves below run beside the frames: they are waited for, not counted in frames.
        seen["opened"] =
            w.inspect_until([](const json& s) { return s["documentTabs"].size() == 1; }, std::chrono::seconds(60));

        // The same file again: its tab comes forward, no second one opens.
        if (!w.expect(key(c, "o", true), "Ctrl+O again")) return false;
        seen["openAgain"] = w.inspect_until(dialog_open);
        type((files / "b.png").string());
        typed_name((files / "b.png").string());
        (void)key(c, "Return");
        seen["reopened"] = w.inspect_until([&](const json& s) { return !dialog_open(s); });
        for (int i = 0; i < 3; ++i) seen["reopened"] = drawn(c);

        (void)key(c, "s", true, true);
        seen["save"] = w.inspect_until(dialog_open);
        // The format list: Escape closes the open list alone; a pick changes the name's extension.
        if (w.click_widget("qv-file-browser-filter")) {
          seen["list"] =
              w.inspect_until([](const json& s) { return s["widgets"].contains("qv-choice.filter.3"); });
          (void)key(c, "Escape");
          seen["listClosed"] =
              w.inspect_until([](const json& s) { return !s["widgets"].contains("qv-choice.filter.3"); });
          if (w.click_widget("qv-file-browser-filter") && w.click_widget("qv-choice.filter.3"))
            seen["jpeg"] = w.inspect_until(
                [](const json& s) { return s["fileDialog"].is_object() && s["fileDialog"]["filter"] == 3; });
        }
        if (!w.click_widget("qv-file-browser-name")) return false;
        (void)key(c, "a", true);
        type("w.qvdoc");
        typed_name("w.qvdoc");
        seen["typed"] = w.inspect();
        (void)key(c, "Return");
        seen["saved"] =
            w.inspect_until([&](const json& s) { return !dialog_open(s) && fs::exists(files / "w.qvdoc"); },
                            std::chrono::seconds(60));

        (void)key(c, "s", true, true);
        seen["again"] = w.inspect_until(dialog_open);
        (void)key(c, "a", true);
        type("sub/x.png");
        typed_name("sub/x.png");
        (void)key(c, "Return");
        seen["refused"] = w.inspect_until([](const json& s) {
          return s["fileDialog"].is_object() && s["fileDialog"]["error"].is_string() &&
                 !s["fileDialog"]["error"].get<std::string>().empty();
        });
        (void)key(c, "Escape");
        seen["cancelled"] = w.inspect_until([&](const json& s) { return !dialog_open(s); });
        return false;
      },
      test::no_env(), {}, server.display());
  ASSERT_EQ(r.status, 0) << r.error;
  EXPECT_TRUE(seen["open"]["widgets"].contains("qv-window.fileBrowser")) << "Ctrl+O shows the Open dialog";
  ASSERT_EQ(seen["opened"]["documentTabs"].size(), 1u)
      << seen["opened"]["status"] << " " << seen["opened"]["fileDialog"].dump() << " jobs " << seen["opened"]["jobs"];
  EXPECT_EQ(seen["opened"]["documentTabs"][0]["title"], "b.png");
  EXPECT_EQ(seen["reopened"]["documentTabs"].size(), 1u) << "the open file's tab came forward";
  // The second Open starts in the folder of the file opened last, not in the home folder.
  EXPECT_EQ(seen["openAgain"]["fileDialog"]["folder"], files.string()) << seen["openAgain"]["fileDialog"];
  EXPECT_EQ(seen["save"]["fileDialog"]["folder"], files.string());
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
  EXPECT_NE(error.find((files / "sub").string()), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(files / "sub")) << "no folder made";
  EXPECT_FALSE(seen["cancelled"]["widgets"].contains("qv-window.fileBrowser"));
}

}  // namespace
}  // namespace qv::app::window_file_dialog_test
