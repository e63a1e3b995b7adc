// Help > System Info: its dialog, title and lines, and the About dialog's title.
#include <gtest/gtest.h>

#include "commands/catalogue.hpp"
#include "engine/engine.hpp"
#include "i18n/i18n.hpp"
#include "ui/dialogs/stack.hpp"
#include "ui/dialogs/views.hpp"
#include "ui/headless_frames.hpp"

namespace qv::ui::system_info_test {
namespace {

using nlohmann::json;

TEST(SystemInfo, OpensFromTheMenuWithTheBuildsPlatform) {
  auto s = new_app_state(engine::new_engine(commands::full_catalogue()), PlatformServices{});
  s->gpu.backend_label = "OpenGL 3.3";
  auto opened = s->hooks.activate_menu(*s, "help.systemInfo", json::object());
  ASSERT_TRUE(opened) << opened.error();
  ASSERT_EQ(s->dialogs.size(), 1u);
  EXPECT_EQ(s->dialogs[0].kind, DialogKind::About);
  EXPECT_EQ(dialog_title(s->dialogs[0]), "System Info");
  EXPECT_EQ(dialog_title(OpenDialog{1, DialogKind::About, json::object()}), "About VESKA");
  const std::vector<std::string> lines = system_info_lines(*s);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "VESKA 0.3.0 (dev build)");
#if defined(__linux__) && defined(__x86_64__)
  EXPECT_EQ(lines[1], "Platform: linux x86_64");
#endif
  EXPECT_EQ(lines[2], "GPU backend: OpenGL 3.3");
  // In another language the rows' labels are translated and their values stay as they are.
  i18n::set_language(*i18n::language_from_code("ja"));
  const std::vector<std::string> japanese = system_info_lines(*s);
  i18n::set_language(i18n::english());
  ASSERT_EQ(japanese.size(), lines.size());
  EXPECT_EQ(japanese[0], "VESKA バージョン 0.3.0 (dev build)");
  EXPECT_EQ(japanese[2], "GPU バックエンド: OpenGL 3.3");

  // Its Copy button puts exactly the lines on the clipboard, joined by line feeds.
  testing::HeadlessFrames frames(std::move(s));
  // The window's first frame only measures it: its places stand from the next one.
  frames.frame();
  frames.frame();
  const auto copy = frames.state->widget_rects.find("systemInfo.copy");
  ASSERT_NE(copy, frames.state->widget_rects.end());
  frames.click(copy->second);
  std::string joined;
  for (size_t i = 0; i < lines.size(); ++i) joined += (i ? "\n" : "") + lines[i];
  const char* clip = ImGui::GetClipboardText();
  EXPECT_EQ(clip ? std::string(clip) : std::string(), joined);
}

}  // namespace
}  // namespace qv::ui::system_info_test
