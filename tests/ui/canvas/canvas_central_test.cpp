// The central area: tab labels and what tab clicks do, the home screen's size, arranged views, and
// document windows that follow their document.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "commands/catalogue.hpp"
#include "engine/engine.hpp"
#include "ui/state/app_state.hpp"
#include "ui/canvas/view/central.hpp"
#include "ui/canvas/view/frame.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/shell/router.hpp"

namespace qv::ui::canvas_central_test {
namespace {

std::unique_ptr<AppState> editor(size_t documents) {
  auto s = new_app_state(engine::new_engine(commands::full_catalogue()), PlatformServices{});
  s->background_jobs = false;
  for (size_t i = 0; i < documents; ++i) {
    doc::Document d = doc::new_document("doc" + std::to_string(i), 64, 64, raster::ColorMode::Rgb, raster::SampleType::U8);
    d.layers.push_back(doc::new_layer("Layer 1", raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true})));
    engine::add_document(s->engine, std::move(d));
  }
  sync_document_views(*s);
  return s;
}

TEST(DocumentTabs, Labels) {
  auto s = editor(1);
  engine::DocumentSlot& slot = s->engine.slots[0];
  slot.active_layer_id = slot.document->layers[0].id;
  struct Case { float zoom; const char* text; };
  for (const Case c : {Case{0.6667f, "doc0 @ 66.7% (Layer 1, RGB/8)"}, Case{0.9996f, "doc0 @ 100% (Layer 1, RGB/8)"},
                       Case{2.0f, "doc0 @ 200% (Layer 1, RGB/8)"}, Case{0.125f, "doc0 @ 12.5% (Layer 1, RGB/8)"}}) {
    s->views[0].zoom = c.zoom;
    EXPECT_EQ(document_tab_label(*s, 0), c.text);
  }
  s->views[0].zoom = 1;
  doc::Document d = *slot.document;
  d.layers[0].name = "Background";
  d.layers[0].locks.transparency = true;
  d.layers[0].locks.position = true;  // the one Background rule wants both locks
  d.depth = raster::SampleType::U16;
  slot.document = std::make_shared<const doc::Document>(d);
  ++slot.revision;
  EXPECT_EQ(document_tab_label(*s, 0), "doc0 @ 100% (RGB/16)*");
  d.layers[0].locks.transparency = false;
  slot.document = std::make_shared<const doc::Document>(d);
  slot.saved_revision = slot.revision;
  EXPECT_EQ(document_tab_label(*s, 0), "doc0 @ 100% (Background, RGB/16)");
  s->views.clear();  // no view yet: 100 %
  EXPECT_EQ(document_tab_label(*s, 0), "doc0 @ 100% (Background, RGB/16)");
  EXPECT_EQ(opening_tab_label("scan.tif", 0.37f), "scan.tif (Opening\xe2\x80\xa6 37%)");
}

TabStripOutcome outcome(std::optional<size_t> activate, std::optional<size_t> close = std::nullopt,
                        std::optional<uint64_t> show_job = std::nullopt) {
  TabStripOutcome o;
  o.activate = activate;
  o.close = close;
  o.show_job = show_job;
  return o;
}

TEST(DocumentTabs, OutcomesActivateShowJobsAndCloseWithoutActivating) {
  auto s = editor(3);
  apply_tab_outcome(*s, outcome(0));
  EXPECT_EQ(s->engine.active_document, 0u);
  apply_tab_outcome(*s, outcome(9));  // gone meanwhile
  EXPECT_EQ(s->engine.active_document, 0u);
  apply_tab_outcome(*s, outcome(1, std::nullopt, 5));
  EXPECT_TRUE(s->canvas.showing_job);
  EXPECT_EQ(s->canvas.shown_job, 5u);
  apply_tab_outcome(*s, outcome(1));
  EXPECT_FALSE(s->canvas.showing_job);
  const uint64_t third = s->engine.slots[2].document->id;
  apply_tab_outcome(*s, outcome(std::nullopt, 0));
  ASSERT_EQ(s->engine.slots.size(), 2u) << s->ui.status_message;
  EXPECT_EQ(s->engine.slots[1].document->id, third);
  EXPECT_FALSE(s->ui.status_error);
  // A close that fails (its tab went meanwhile) says why, as an error.
  apply_tab_outcome(*s, outcome(std::nullopt, 5));
  EXPECT_EQ(s->engine.slots.size(), 2u);
  EXPECT_TRUE(s->ui.status_error);
  EXPECT_FALSE(s->ui.status_message.empty());
}

TEST(CentralArea, HomeScreenAndArrangements) {
  EXPECT_EQ(home_screen_height(5), 744.0f);
  EXPECT_EQ(home_screen_height(0), 560.0f);
  EXPECT_EQ(home_screen_height(9), home_screen_height(6));
  auto s = editor(0);
  EXPECT_TRUE(home_screen_shown(*s));
  EXPECT_TRUE(central_backdrop_shown(*s));
  s->engine.preferences.general.auto_show_home_screen = false;
  EXPECT_FALSE(home_screen_shown(*s));
  EXPECT_FALSE(tab_strip_shown(*s));
  // With nothing open and the home screen off, the dots alone fill the area; a file being opened shows
  // its progress instead, and an open document its canvas.
  EXPECT_TRUE(central_backdrop_shown(*s));
  s->open_jobs[7] = {};
  EXPECT_FALSE(central_backdrop_shown(*s));
  EXPECT_FALSE(central_backdrop_shown(*editor(1)));
  // The home screen asked for over open documents has the dots under it too.
  auto home = editor(1);
  home->canvas.home_requested = true;
  home->canvas.home_document_count = 1;
  EXPECT_TRUE(central_backdrop_shown(*home));

  EXPECT_EQ(arranged_documents(2, 6, 4), (std::vector<size_t>{2, 3, 4, 5}));
  EXPECT_EQ(arranged_documents(5, 6, 4), (std::vector<size_t>{5, 0, 1, 2}));
  EXPECT_EQ(arranged_documents(1, 2, 4), (std::vector<size_t>{1, 0}));
  auto menus = editor(2);
  auto answer = run_menu_command(*menus, "window.arrange.twoUpVertical", nlohmann::json::object());
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(menus->ui.menu_choice.arrangement, "twoUpVertical");
}

TEST(DocumentWindows, AWindowKeepsShowingItsDocumentWhenAnEarlierOneCloses) {
  auto none = editor(0);
  auto refused = run_menu_command(*none, "window.newWindowForDocument", nlohmann::json::object());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "no document");

  auto s = editor(3);
  s->engine.active_document = 2;
  s->views[2].zoom = 3;
  auto made = run_menu_command(*s, "window.newWindowForDocument", nlohmann::json::object());
  ASSERT_TRUE(made) << made.error();
  ASSERT_EQ(s->extra_windows.size(), 1u);
  const DocumentWindow w = s->extra_windows[0];
  const uint64_t first = w.id;
  EXPECT_EQ((*made)["window"], first);
  EXPECT_FLOAT_EQ(w.view.zoom, 3.0f);
  EXPECT_EQ(document_window_title(*s, w), "doc2 \xe2\x80\x94 window " + std::to_string(first));
  (void)engine::close_document(s->engine, 0);
  EXPECT_EQ(document_window_index(*s, w), 1u);  // still doc2, now at index 1
  (void)engine::close_document(s->engine, 1);
  EXPECT_EQ(document_window_index(*s, w), std::nullopt);  // not shown with another document
  // The view synchronisation drops the window whose document closed.
  sync_document_views(*s);
  EXPECT_TRUE(s->extra_windows.empty());
  ASSERT_TRUE(run_menu_command(*s, "window.newWindowForDocument", nlohmann::json::object()));
  s->extra_windows[0].open = false;
  prune_document_windows(*s);
  EXPECT_TRUE(s->extra_windows.empty());
  ASSERT_TRUE(run_menu_command(*s, "window.newWindowForDocument", nlohmann::json::object()));
  EXPECT_GT(s->extra_windows[0].id, first);  // ids are never reused
}

// On a thread the state is lent to (a control request's command thread) the views follow the documents,
// but what a closed document leaves (its windows, its canvas textures, made in the window's graphics
// context) is forgotten only by the interface thread's next sync.
TEST(DocumentWindows, ALentThreadLeavesWhatClosedDocumentsLeaveToTheInterfaceThread) {
  auto s = editor(2);
  s->engine.active_document = 1;
  ASSERT_TRUE(run_menu_command(*s, "window.newWindowForDocument", nlohmann::json::object()));
  ASSERT_EQ(s->extra_windows.size(), 1u);
  (void)engine::close_document(s->engine, 1);
  std::thread([&] {
    const LentStateScope lent;
    EXPECT_TRUE(lent_to_this_thread());
    sync_document_views(*s);
  }).join();
  EXPECT_FALSE(lent_to_this_thread());
  EXPECT_EQ(s->views.size(), 1u);
  EXPECT_EQ(s->extra_windows.size(), 1u);
  sync_document_views(*s);
  EXPECT_TRUE(s->extra_windows.empty());
}

}  // namespace
}  // namespace qv::ui::canvas_central_test
