// The home screen's recent files in headless frames: at most six rows of 380 × 30 points under the
// header, the block's height following them, and a file that cannot be opened leaving a notice and the
// list as it was.
#include <gtest/gtest.h>

#include "commands/catalogue.hpp"
#include "ui/canvas/view/central.hpp"
#include "ui/headless_frames.hpp"

namespace qv::ui::home_screen_test {
namespace {

std::unique_ptr<AppState> editor_with_recent(size_t n) {
  auto s = new_app_state(commands::new_full_engine(), PlatformServices{});
  s->background_jobs = false;
  for (size_t i = 0; i < n; ++i)
    s->engine.preferences.file_handling.recent_files.push_back("/nonexistent/folder/" + std::string(i == 0 ? 300 : 8, 'a' + char(i)) + ".png");
  return s;
}

TEST(HomeScreen, RecentRowsAndBlockHeight) {
  EXPECT_EQ(home_screen_height(0), 560);
  EXPECT_EQ(home_screen_height(1), 624);
  EXPECT_EQ(home_screen_height(10), 774);

  testing::HeadlessFrames empty(editor_with_recent(0));
  empty.frame();
  EXPECT_TRUE(empty.state->widget_rects.contains("home.new"));
  EXPECT_FALSE(empty.state->widget_rects.contains("home.recentHeader"));
  EXPECT_FALSE(empty.state->widget_rects.contains("home.recent.0"));

  testing::HeadlessFrames ten(editor_with_recent(10));
  ten.frame();
  const auto& rects = ten.state->widget_rects;
  ASSERT_TRUE(rects.contains("home.recentHeader"));
  for (int i = 0; i < 6; ++i) {
    const std::string id = "home.recent." + std::to_string(i);
    ASSERT_TRUE(rects.contains(id)) << id;
    EXPECT_FLOAT_EQ(rects.at(id).right - rects.at(id).left, 380) << id;
    EXPECT_FLOAT_EQ(rects.at(id).bottom - rects.at(id).top, 30) << id;
  }
  EXPECT_FALSE(rects.contains("home.recent.6"));
  // The rows are centred on the same axis as the buttons.
  const CanvasRect row = rects.at("home.recent.0"), create = rects.at("home.new"), open = rects.at("home.open");
  EXPECT_NEAR((row.left + row.right) / 2, (create.left + open.right) / 2, 1.0);
}

TEST(HomeScreen, AFileThatCannotOpenLeavesANoticeAndTheList) {
  testing::HeadlessFrames h(editor_with_recent(2));
  h.frame();
  const std::vector<std::string> before = h.state->ui.recent_files;
  h.click(h.state->widget_rects.at("home.recent.1"));
  ASSERT_FALSE(h.state->ui.notices.empty());
  EXPECT_TRUE(h.state->ui.notices.back().title.starts_with("Couldn't open bbbbbbbb.png: "))
      << h.state->ui.notices.back().title;
  EXPECT_EQ(h.state->ui.recent_files, before);
  EXPECT_TRUE(h.state->engine.slots.empty());
}

}  // namespace
}  // namespace qv::ui::home_screen_test
