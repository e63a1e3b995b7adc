// Copy and paste in the window on SDL's offscreen driver with a stand-in for the desktop's clipboard
// tool that, as the real one does, stays to serve the clipboard after it took the image: Ctrl+C is
// answered and the window goes on drawing while the tool runs, and a paste brings in what another
// program put on the clipboard.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "codecs/image/codec.hpp"
#include "support/control_window.hpp"
#include "support/image_files.hpp"

namespace qv::app::window_clipboard_test {
namespace {

using nlohmann::json;
using test::call;

TEST(WindowClipboard, CopyWithAServingToolKeepsTheWindowDrawingAndPasteReadsTheDesktop) {
  test::TempDir dir;
  const std::string clip = dir / "clip.png", desktop = dir / "desktop.png", pid_file = dir / "server.pid";
  const std::string tool = dir / "xclip";
  std::ofstream(tool) << "#!/bin/sh\nfor a in \"$@\"; do last=$a; done\ncase $last in\n"
                         "-i) cat > '"
                      << clip << "'; echo $$ > '" << pid_file
                      << "'; exec sleep 600 ;;\n"
                         "-o) cat '"
                      << desktop << "' ;;\nesac\n";
  ::chmod(tool.c_str(), 0755);
  const EnvLookup env = [&](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "DISPLAY") return ":99";
    if (std::string_view(name) == "PATH") return dir.path.string();
    return std::nullopt;
  };
  std::vector<std::string> faults;
  json copied, after_copy, before_copy, pasted, pixel;
  std::string server;
  WindowAppResult r = test::run_controlled_window(
      dir,
      [&](test::ControlClient& c) {
        test::WindowSession s{c, {}};
        if (!s.expect(test::execute_command(c, "file.new", {{"width", 40}, {"height", 30}})["ok"] == true,
                      "file.new"))
          return false;
        (void)test::execute_command(c, "select.all");
        before_copy = s.inspect();
        copied = call(c, "ui.key", {{"key", "c"}, {"ctrl", true}});
        // The window draws on while the tool serves the clipboard.
        after_copy = test::settled(c);
        // The tool took the image: it says so once it read all of it, and it is still running.
        for (int i = 0; i < 6000 && (server.empty() || server.back() != '\n'); ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
          server = test::read_text(pid_file);
        }
        // Another program puts a red image on the clipboard; the paste brings it in.
        (void)test::write_picture(desktop, 6, 4, {1, 0, 0, 1});
        (void)test::execute_command(c, "select.deselect");
        s.expect(call(c, "ui.key", {{"key", "v"}, {"ctrl", true}})["ok"] == true, "Ctrl+V");
        pasted = s.inspect_until([](const json& j) { return j["document"]["layers"].size() == 2; });
        const json& layer = pasted["document"]["layers"][0];
        if (!s.expect(layer["bounds"].is_array() && layer["bounds"].size() == 4,
                      "no pasted layer: " + pasted.dump()))
          return false;
        pixel = test::execute_command(
            c, "document.pixel",
            {{"x", layer["bounds"][0].get<int>() + 1}, {"y", layer["bounds"][1].get<int>() + 1}})["result"];
        faults = std::move(s.faults);
        return false;
      },
      env);
  if (!server.empty() && server.back() == '\n') ::kill(std::stoi(server), SIGKILL);
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  EXPECT_EQ(copied["ok"], true) << copied;
  ASSERT_TRUE(after_copy["frame"].is_number_unsigned()) << after_copy;
  EXPECT_GT(after_copy["frame"].get<uint64_t>(), before_copy["frame"].get<uint64_t>());
  EXPECT_EQ(after_copy["statusError"], false) << after_copy["status"];
  ASSERT_FALSE(server.empty()) << "the tool never took the image";
  const std::string png = test::read_text(clip);
  auto image = codecs::decode_image_bytes(std::vector<uint8_t>(png.begin(), png.end()));
  ASSERT_TRUE(image) << "the tool got no PNG";
  EXPECT_EQ(image->width, 40u);
  EXPECT_EQ(image->height, 30u);
  ASSERT_EQ(pasted["document"]["layers"].size(), 2u) << pasted["status"];
  const json& bounds = pasted["document"]["layers"][0]["bounds"];
  EXPECT_EQ(bounds[2].get<int>() - bounds[0].get<int>(), 6) << bounds;
  EXPECT_EQ(bounds[3].get<int>() - bounds[1].get<int>(), 4) << bounds;
  ASSERT_TRUE(pixel.is_array() && pixel.size() == 4) << pixel;
  EXPECT_GT(pixel[0].get<double>(), 0.9) << pixel;
  EXPECT_LT(pixel[1].get<double>(), 0.1) << pixel;
}

}  // namespace
}  // namespace qv::app::window_clipboard_test
