// The image clipboard through a stand-in for the desktop's tool: a script named xclip that keeps what
// it is given and gives it back.
#include "app/clipboard.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "support/temp_dir.hpp"

namespace qv::app::clipboard_test {
namespace {

EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(Clipboard, ImagesRoundTripThroughTheDesktopTool) {
  test::TempDir dir;
  const std::string tool = dir / "xclip";
  std::ofstream(tool) << "#!/bin/sh\n"
                         "for a in \"$@\"; do last=$a; done\n"
                         "case $last in -i) cat > '" << (dir / "clip.png") << "' ;; -o) cat '" << (dir / "clip.png")
                      << "' ;; esac\n";
  ::chmod(tool.c_str(), 0755);
  ClipboardCell cell(env_of({{"DISPLAY", ":99"}, {"PATH", dir.path.string()}}));
  const std::vector<uint8_t> rgba = {255, 0, 0, 255, 0, 255, 0, 128};
  EXPECT_EQ(cell.set_image(2, 1, rgba), std::nullopt);
  auto back = cell.get_image();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 2u);
  EXPECT_EQ(back->height, 1u);
  EXPECT_EQ(back->rgba, rgba);
  // A buffer that does not match its size is not put on the clipboard.
  EXPECT_TRUE(cell.set_image(2, 2, rgba)->starts_with("The image or the text"));
}

TEST(Clipboard, AbsentWithoutADesktopToolAndFailuresAreTexts) {
  test::TempDir dir;
  ClipboardCell none(env_of({{"PATH", dir.path.string()}}));  // no display at all
  EXPECT_EQ(none.set_image(1, 1, std::vector<uint8_t>(4, 0)),
            "The selected clipboard is not supported with the current system configuration.");
  EXPECT_FALSE(none.get_image());
  const std::string tool = dir / "xclip";
  std::ofstream(tool) << "#!/bin/sh\ncat > /dev/null\nexit 3\n";
  ::chmod(tool.c_str(), 0755);
  ClipboardCell failing(env_of({{"DISPLAY", ":99"}, {"PATH", dir.path.string()}}));
  EXPECT_TRUE(failing.set_image(1, 1, std::vector<uint8_t>(4, 0))->starts_with("Unknown error while interacting"));
  EXPECT_FALSE(failing.get_image());
}

}  // namespace
}  // namespace qv::app::clipboard_test
