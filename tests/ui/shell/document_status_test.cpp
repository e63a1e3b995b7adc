// The status line per document: each open document keeps its own last message while another is shown,
// a finished command chosen from a menu says what it did (on the document it did it to, or the one it
// made), and a job's message goes to the job's own document.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/catalogue.hpp"
#include "support/photo_fixture.hpp"
#include "support/wait.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui::document_status_test {
namespace {

using nlohmann::json;

struct Editor {
  std::unique_ptr<AppState> s = new_app_state(engine::new_engine(commands::full_catalogue()), PlatformServices{});
  Editor() {
    s->background_jobs = false;
    for (const char* name : {"A", "B"}) {
      const std::vector<float> scene = test::drawn_scene(64, 48, 2);
      engine::add_document(s->engine, test::scene_document(scene, 64, 0, 0, 64, 48, name));
    }
    show(0);
  }
  // The document at `index` shown, as a tab click makes it, and a frame's settling of the line.
  void show(size_t index) {
    s->engine.active_document = index;
    frame();
  }
  void frame() { follow_active_document_status(*s); }
  const std::string& line() const { return s->ui.status_message; }
};

TEST(DocumentStatus, EachDocumentKeepsItsOwnLine) {
  Editor e;
  ASSERT_TRUE(run_ui_command(*e.s, "image.adjustments.desaturate", json::object()));
  e.frame();
  EXPECT_EQ(e.line(), "Desaturate done");
  e.show(1);
  EXPECT_EQ(e.line(), "");  // B has said nothing
  ASSERT_TRUE(run_ui_command(*e.s, "select.all", json::object()));
  EXPECT_EQ(e.line(), "Select All done");
  e.show(0);
  EXPECT_EQ(e.line(), "Desaturate done");
  e.show(1);
  EXPECT_EQ(e.line(), "Select All done");
  // A gesture's command (in no menu) and a command that changes nothing leave the line as it was.
  ASSERT_TRUE(run_ui_command(*e.s, "select.rect", {{"x", 1}, {"y", 1}, {"width", 4}, {"height", 4}}));
  ASSERT_TRUE(run_ui_command(*e.s, "document.inspect", json::object()));
  EXPECT_EQ(e.line(), "Select All done");
  // Said of a document not shown: kept for it.
  set_document_status(*e.s, e.s->engine.slots[0].document->id, "Exported a.png");
  EXPECT_EQ(e.line(), "Select All done");
  e.show(0);
  EXPECT_EQ(e.line(), "Exported a.png");
  // A closed document's line goes with it.
  ASSERT_TRUE(run_ui_command(*e.s, "file.close", json::object()));
  e.frame();
  EXPECT_EQ(e.line(), "Select All done");
  EXPECT_TRUE(e.s->ui.document_status.empty());
}

// A message said together with a change of document (an open) speaks of the new one; a merge makes a
// document and says so on its line. The documents shown before keep theirs.
TEST(DocumentStatus, ALineSaidWithTheChangeStaysWithTheNewDocument) {
  Editor e;
  e.s->ui.status_message = "Opened earlier.png";
  e.frame();
  e.s->engine.active_document = 1;
  e.s->ui.status_message = "Opened later.png";
  e.frame();
  EXPECT_EQ(e.line(), "Opened later.png");
  ASSERT_TRUE(run_ui_command(*e.s, "file.automate.mergeToHdrPro",
                             {{"useOpenDocuments", true}, {"exposures", {0, 2}}, {"align", false}}));
  ASSERT_EQ(e.s->engine.slots.size(), 3u);
  e.frame();
  EXPECT_EQ(e.line(), "Merge to HDR Pro done: Untitled_HDR3");
  e.show(0);
  EXPECT_EQ(e.line(), "Opened earlier.png");
  e.show(1);
  EXPECT_EQ(e.line(), "Opened later.png");
}

// A job's end speaks of the job's document, also when another one is shown by then.
TEST(DocumentStatus, AJobsMessageGoesToItsOwnDocument) {
  Editor e;
  e.s->background_jobs = true;
  const UiCommandOutcome started = run_ui_command(*e.s, "filter.blur.gaussianBlur", {{"radius", 2}});
  ASSERT_TRUE(started) << started.error();
  ASSERT_TRUE((*started).contains("pending")) << *started;
  EXPECT_EQ(e.line(), "");
  e.show(1);
  ASSERT_TRUE(test::wait_until([&] { return e.s->engine.jobs.running_jobs.empty() && !e.s->engine.jobs.pending_job; },
                               [&] {
                                 FrameRequests r;
                                 logic_pass(*e.s, FrameInput{}, r);
                                 e.frame();
                               }));
  EXPECT_EQ(e.line(), "");
  e.show(0);
  EXPECT_EQ(e.line(), "Gaussian Blur done");
}

}  // namespace
}  // namespace qv::ui::document_status_test
