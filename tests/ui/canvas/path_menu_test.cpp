// The canvas's path menu drawn by the window's passes without a renderer: entries whose commands are
// not registered, or that have no path to act on, are greyed and run nothing; a chosen entry's failure
// is the status line's error.
#include <gtest/gtest.h>
#include <imgui.h>

#include "engine/catalogue.hpp"
#include "engine/engine.hpp"
#include "ui/canvas/view/frame.hpp"
#include "ui/canvas/view/menus.hpp"
#include "ui/headless_frames.hpp"

namespace qv::ui::path_menu_test {
namespace {

using nlohmann::json;

TEST(PathMenu, UnregisteredEntriesRunNothingAndAFailureIsShown) {
  engine::CommandSpec remove;
  remove.id = "path.delete";
  remove.label = "Delete Path";
  remove.available = [](const engine::Engine&) -> engine::Availability { return std::nullopt; };
  remove.run = [](engine::Engine&, const json& p) -> engine::CommandResult {
    return engine::command_error(engine::CommandError::failed("no path named " + p.value("name", std::string("?"))));
  };
  auto s = new_app_state(engine::new_engine(engine::make_catalogue({remove})), PlatformServices{});
  s->background_jobs = false;
  doc::Document d = doc::new_document("t", 64, 64, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.paths.push_back(doc::NamedPath{"Outline", {}, std::nullopt});  // the path the entries act on
  engine::add_document(s->engine, std::move(d));
  sync_document_views(*s);
  s->selected_path = PathKey::saved("Outline");
  testing::HeadlessFrames f(std::move(s), 800, 600);
  AppState& st = *f.state;
  path_context_menu(st, {200, 200});
  f.frame();
  f.frame();
  ASSERT_TRUE(st.widget_rects.contains("qv-path-menu.select")) << "the menu is drawn";
  ASSERT_TRUE(st.widget_rects.contains("qv-path-menu.delete"));
  const size_t log = st.engine.command_log.size();
  f.click(st.widget_rects.at("qv-path-menu.select"));
  EXPECT_TRUE(st.canvas.menus.path_menu_at) << "a greyed entry is no choice";
  EXPECT_EQ(st.engine.command_log.size(), log);
  EXPECT_FALSE(st.ui.status_error);
  f.click(st.widget_rects.at("qv-path-menu.delete"));
  EXPECT_FALSE(st.canvas.menus.path_menu_at);
  EXPECT_EQ(st.ui.status_message, "no path named Outline");
  EXPECT_TRUE(st.ui.status_error);

  // Without the path they would act on, even a registered entry is greyed and runs nothing.
  st.selected_path = PathKey::saved("Gone");
  st.ui.status_error = false;
  path_context_menu(st, {200, 200});
  f.frame();
  f.frame();
  const size_t logged = st.engine.command_log.size();
  f.click(st.widget_rects.at("qv-path-menu.delete"));
  EXPECT_TRUE(st.canvas.menus.path_menu_at) << "an entry with no path to act on is no choice";
  EXPECT_EQ(st.engine.command_log.size(), logged);
  EXPECT_FALSE(st.ui.status_error);
}

}  // namespace
}  // namespace qv::ui::path_menu_test
