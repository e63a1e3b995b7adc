// The image clipboard through stand-ins for the desktop's tool: scripts named xclip that keep what
// they are given and give it back, fail, stay to serve the clipboard, or never take the image.
#include "app/clipboard.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/image_files.hpp"
#include "support/limited_child.hpp"
#include "support/temp_dir.hpp"

namespace qv::app::clipboard_test {
namespace {

// Generous beside any hand-over: the waits end on their condition, never on the limit, unless the
// behaviour under test is broken.
constexpr int64_t kPatience = 60000;

EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

EnvLookup x_session(const test::TempDir& dir) {
  return env_of({{"DISPLAY", ":99"}, {"PATH", dir.path.string()}});
}

// An xclip stand-in: `copy` runs for "-i", `paste` for "-o".
void write_tool(const test::TempDir& dir, const std::string& copy, const std::string& paste) {
  const std::string tool = dir / "xclip";
  std::ofstream(tool) << "#!/bin/sh\nfor a in \"$@\"; do last=$a; done\ncase $last in\n-i) " << copy
                      << " ;;\n-o) " << paste << " ;;\nesac\n";
  ::chmod(tool.c_str(), 0755);
}

// The process id a stand-in wrote once it had read the whole image; 0 when it never does.
int wait_for_server(const std::string& pid_file) {
  for (int64_t waited = 0; waited < kPatience; waited += 10) {
    const std::string pid = test::read_text(pid_file);
    if (!pid.empty() && pid.back() == '\n') return std::stoi(pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 0;
}

// Ends the stand-in that a script left running, and forgets its id.
void end_server(const std::string& pid_file) {
  if (const int pid = wait_for_server(pid_file)) ::kill(pid, SIGKILL);
  std::filesystem::remove(pid_file);
}

constexpr const char* kLargePictureVariable = "QV_TEST_LARGE_CLIPBOARD_PICTURE";
constexpr uint64_t kLargePictureLimit = uint64_t{512} << 20;

// A picture another program copied can be larger than the memory this process has left: the paste
// answers why it pasted nothing, and its thread (whose allocation failure nothing above would catch)
// ends as usual. A 10000 x 10000 picture needs 700 MB as it is decoded and made RGBA, more than a
// process limited to 512 MiB has.
TEST(Clipboard, APictureLargerThanTheMemoryLeftIsRefusedWithItsReason) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space limit cannot hold the sanitizer's shadow memory";
#endif
  test::TempDir dir;
  const std::string clip = test::write_picture(dir / "clip.png", 10000, 10000);
  write_tool(dir, "cat > /dev/null", "cat '" + clip + "'");
  test::run_in_limited_child(kLargePictureLimit, kLargePictureVariable, "ClipboardLimitChild.*",
                             dir.path.string());
}

TEST(ClipboardLimitChild, APictureLargerThanTheMemoryLeft) {
  const char* folder = ::getenv(kLargePictureVariable);
  if (!folder) GTEST_SKIP() << "runs as the child of APictureLargerThanTheMemoryLeftIsRefusedWithItsReason";
  ClipboardCell cell(env_of({{"DISPLAY", ":99"}, {"PATH", folder}}));
  auto pasted = cell.get_image();
  ASSERT_FALSE(pasted);
  EXPECT_EQ(pasted.error(), kClipboardImageTooLarge);
}

TEST(Clipboard, ImagesRoundTripThroughTheDesktopTool) {
  test::TempDir dir;
  const std::string clip = dir / "clip.png";
  write_tool(dir, "cat > '" + clip + "'", "cat '" + clip + "'");
  ClipboardCell cell(x_session(dir));
  const std::vector<uint8_t> rgba = {255, 0, 0, 255, 0, 255, 0, 128};
  EXPECT_EQ(cell.set_image(2, 1, rgba), std::nullopt);
  // The paste waits for the copy before it.
  auto back = cell.get_image();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 2u);
  EXPECT_EQ(back->height, 1u);
  EXPECT_EQ(back->rgba, rgba);
  EXPECT_EQ(cell.take_failure(), std::nullopt);
  // A buffer that does not match its size is not put on the clipboard.
  EXPECT_TRUE(cell.set_image(2, 2, rgba)->starts_with("The image or the text"));
}

TEST(Clipboard, AbsentWithoutADesktopToolAndFailuresAreTexts) {
  test::TempDir dir;
  ClipboardCell none(env_of({{"PATH", dir.path.string()}}));  // no display at all
  EXPECT_EQ(none.set_image(1, 1, std::vector<uint8_t>(4, 0)),
            "The selected clipboard is not supported with the current system configuration.");
  auto absent = none.get_image();
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error(), "") << "no tool: the clipboard holds no image";
  write_tool(dir, "cat > /dev/null; exit 3", "exit 3");
  ClipboardCell failing(x_session(dir));
  EXPECT_EQ(failing.set_image(1, 1, std::vector<uint8_t>(4, 0)), std::nullopt);
  ASSERT_TRUE(failing.wait_idle(kPatience));
  const std::optional<std::string> failure = failing.take_failure();
  ASSERT_TRUE(failure);
  EXPECT_TRUE(failure->starts_with("Unknown error while interacting")) << *failure;
  EXPECT_NE(failure->find("status 3"), std::string::npos) << *failure;
  EXPECT_EQ(failing.take_failure(), std::nullopt) << "a failure is told once";
  // A paste tool that ends with a failure found no image on the clipboard.
  auto empty = failing.get_image();
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "");
}

// A desktop tool that stays to serve the clipboard after it took the image, in the foreground or (as
// the real tool does) in a background process holding the descriptors it was given: the copy is handed
// over without waiting for it to end, and the next copy and a paste still work.
TEST(Clipboard, ACopyToolThatStaysToServeDoesNotHoldTheCaller) {
  struct Case {
    const char* name;
    const char* stay;  // run after the image was read; writes the serving process's id to $1
  };
  const Case cases[] = {
      {"foreground", "echo $$ > \"$pidfile\"; exec sleep 600"},
      {"background", "sleep 600 & echo $! > \"$pidfile\"; exit 0"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    test::TempDir dir;
    const std::string clip = dir / "clip.png", pid_file = dir / "server.pid";
    write_tool(dir, "pidfile='" + pid_file + "'; cat > '" + clip + "'; " + k.stay, "cat '" + clip + "'");
    ClipboardLimits limits;
    limits.exit_wait_ms = 50;  // how long before a running tool counts as serving; any value holds
    ClipboardCell cell(x_session(dir), limits);
    const std::vector<uint8_t> rgba = {1, 2, 3, 255};
    EXPECT_EQ(cell.set_image(1, 1, rgba), std::nullopt);
    ASSERT_TRUE(cell.wait_idle(kPatience)) << "the hand-over never ended";
    EXPECT_EQ(cell.take_failure(), std::nullopt);
    ASSERT_NE(wait_for_server(pid_file), 0) << "the tool never took the image";
    auto back = cell.get_image();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->rgba, rgba);
    end_server(pid_file);
    // The next copy replaces it while the first server may still be reaped.
    const std::vector<uint8_t> next = {9, 8, 7, 255};
    EXPECT_EQ(cell.set_image(1, 1, next), std::nullopt);
    ASSERT_TRUE(cell.wait_idle(kPatience));
    ASSERT_NE(wait_for_server(pid_file), 0);
    back = cell.get_image();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->rgba, next);
    end_server(pid_file);
  }
}

// A copy tool that never reads, and a paste tool that never answers, are stopped after their limits
// and said to have failed; nothing waits on them for ever.
TEST(Clipboard, ToolsThatNeverTakeOrGiveAreStopped) {
  test::TempDir dir;
  const std::string copy_pid = dir / "copy.pid", paste_pid = dir / "paste.pid";
  write_tool(dir, "echo $$ > '" + copy_pid + "'; exec sleep 600",
             "echo $$ > '" + paste_pid + "'; exec sleep 600");
  ClipboardLimits limits;
  limits.stall_ms = 100;
  limits.paste_ms = 100;
  ClipboardCell cell(x_session(dir), limits);
  // Noise, so that its PNG is far larger than a pipe holds.
  const uint32_t side = 512;
  std::vector<uint8_t> rgba(size_t{4} * side * side);
  uint32_t x = 12345;
  for (uint8_t& b : rgba) b = uint8_t((x = x * 1103515245u + 12345u) >> 24);
  EXPECT_EQ(cell.set_image(side, side, rgba), std::nullopt);
  ASSERT_TRUE(cell.wait_idle(kPatience));
  const std::optional<std::string> failure = cell.take_failure();
  ASSERT_TRUE(failure);
  EXPECT_NE(failure->find("did not take the image"), std::string::npos) << *failure;
  // A paste tool that never answers is not an empty clipboard: the paste says it timed out.
  auto missed = cell.get_image();
  ASSERT_FALSE(missed);
  EXPECT_EQ(missed.error(), kClipboardPasteTimedOut);
  // The stand-ins that got as far as saying who they were were ended by the cell.
  for (const std::string& f : {copy_pid, paste_pid}) {
    const std::string pid = test::read_text(f);
    if (!pid.empty() && pid.back() == '\n') {
      EXPECT_NE(::kill(std::stoi(pid), 0), 0) << f << " still runs";
    }
  }
}

}  // namespace
}  // namespace qv::app::clipboard_test
