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

// A stand-in for the desktop's clipboard tool in `dir`: `copy` runs for a copy (the image on its
// input), `paste` for a paste (the image on its output).
void write_xclip(const test::TempDir& dir, const std::string& copy, const std::string& paste) {
  const std::string tool = dir / "xclip";
  std::ofstream(tool) << "#!/bin/sh\nfor a in \"$@\"; do last=$a; done\ncase $last in\n-i) " << copy
                      << " ;;\n-o) " << paste << " ;;\nesac\n";
  ::chmod(tool.c_str(), 0755);
}

// An X session whose programs are the stand-ins in `dir`.
EnvLookup x_session_with_tools_in(const test::TempDir& dir) {
  return [path = dir.path.string()](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "DISPLAY") return ":99";
    if (std::string_view(name) == "PATH") return path;
    return std::nullopt;
  };
}

bool new_document(test::ControlClient& c, test::WindowSession& s) {
  return s.expect(test::execute_command(c, "file.new", {{"width", 40}, {"height", 30}})["ok"] == true,
                  "file.new");
}

// The inspection once `holds` is true of it: a paste waits on the desktop's tool (and on the copy
// before it), which a loaded machine may take seconds over, so the bound is in frames, and generous.
template <class Pred>
json inspect_until_answered(test::WindowSession& s, Pred holds) {
  json j = s.inspect();
  for (int frames = 0; frames < 6000 && !holds(j); ++frames) j = s.inspect();
  return j;
}

TEST(WindowClipboard, CopyWithAServingToolKeepsTheWindowDrawingAndPasteReadsTheDesktop) {
  test::TempDir dir;
  const std::string clip = dir / "clip.png", desktop = dir / "desktop.png", pid_file = dir / "server.pid";
  write_xclip(dir, "cat > '" + clip + "'; echo $$ > '" + pid_file + "'; exec sleep 600",
              "cat '" + desktop + "'");
  const EnvLookup env = x_session_with_tools_in(dir);
  std::vector<std::string> faults;
  json copied, after_copy, before_copy, pasted, pixel;
  std::string server;
  WindowAppResult r = test::run_controlled_window(
      dir,
      [&](test::ControlClient& c) {
        test::WindowSession s{c, {}};
        if (!new_document(c, s)) return false;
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
        pasted = inspect_until_answered(s, [](const json& j) { return j["document"]["layers"].size() == 2; });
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

// The paste tool answers only when the test lets it (and, later, never): Ctrl+V answers at once, the
// window draws on with "Pasting…" on its status line, and the image is pasted as one step once it
// comes; a tool that never answers ends in a timeout on the status line with the document unchanged.
TEST(WindowClipboard, PasteWaitsForASlowToolWithoutHoldingTheWindow) {
  test::TempDir dir;
  const std::string desktop = dir / "desktop.png", gate = dir / "gate", never = dir / "never";
  write_xclip(dir, "cat > /dev/null",
              "[ -e '" + never + "' ] && exec sleep 600\nwhile [ ! -e '" + gate +
                  "' ]; do sleep 0.02; done\ncat '" + desktop + "'");
  (void)test::write_picture(desktop, 6, 4, {0, 0, 1, 1});
  const EnvLookup env = x_session_with_tools_in(dir);
  std::vector<std::string> faults;
  json asked, waiting, drawn_on, pasted, undone, timed_out;
  WindowAppResult r = test::run_controlled_window(
      dir,
      [&](test::ControlClient& c) {
        test::WindowSession s{c, {}};
        if (!new_document(c, s)) return false;
        asked = call(c, "ui.key", {{"key", "v"}, {"ctrl", true}});
        waiting = s.inspect();
        drawn_on = test::settled(c);
        std::ofstream(gate) << "open\n";
        const auto layers_are = [](size_t n) {
          return [n](const json& j) { return j["document"]["layers"].size() == n; };
        };
        pasted = inspect_until_answered(s, layers_are(2));
        (void)test::execute_command(c, "edit.undo");
        undone = s.inspect_until(layers_are(1));
        std::ofstream(never) << "never\n";
        (void)call(c, "ui.key", {{"key", "v"}, {"ctrl", true}});
        timed_out = inspect_until_answered(s, [](const json& j) { return j["status"] != "Pasting\u2026"; });
        faults = std::move(s.faults);
        return false;
      },
      env);
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  EXPECT_EQ(asked["ok"], true) << asked;
  // The tool has not answered yet: the key was answered and the frames go on meanwhile.
  EXPECT_EQ(waiting["status"], "Pasting\u2026") << waiting["status"];
  EXPECT_EQ(waiting["document"]["layers"].size(), 1u);
  ASSERT_TRUE(drawn_on["frame"].is_number_unsigned()) << drawn_on;
  EXPECT_GT(drawn_on["frame"].get<uint64_t>(), waiting["frame"].get<uint64_t>());
  EXPECT_EQ(drawn_on["status"], "Pasting\u2026");
  EXPECT_EQ(drawn_on["document"]["layers"].size(), 1u);
  ASSERT_EQ(pasted["document"]["layers"].size(), 2u) << pasted["status"];
  const json& bounds = pasted["document"]["layers"][0]["bounds"];
  EXPECT_EQ(bounds[2].get<int>() - bounds[0].get<int>(), 6) << bounds;
  EXPECT_NE(pasted["status"], "Pasting\u2026");
  EXPECT_EQ(undone["document"]["layers"].size(), 1u) << "the paste is one undo step";
  EXPECT_EQ(timed_out["status"], "The clipboard did not answer in time: nothing was pasted");
  EXPECT_EQ(timed_out["statusError"], true);
  EXPECT_EQ(timed_out["document"]["layers"].size(), 1u);
}

}  // namespace
}  // namespace qv::app::window_clipboard_test
