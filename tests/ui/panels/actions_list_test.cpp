// The Actions list in a bare toolkit context: the hint, the rows and their step counts, expanding a row,
// the step labels from the catalogue, the play request of a double click, and playing an action over an
// editor.
#include "ui/panels/actions/actions_list.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "commands/catalogue.hpp"
#include "doc/tree.hpp"
#include "engine/jobs.hpp"
#include "raster/surface.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/headless_frames.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/toolkit/drawn_texts.hpp"

namespace qv::ui::actions_list_test {
namespace {

using testing::BareFrames;

// Checks the Actions list in three settings: label and count functions called directly, the list
// drawn from plain values held by ListFrames, and an editor state that play_action and the button
// bar work on. The list tests draw a frame, read where that frame placed a row, and click there,
// because a row has no rectangle until it is drawn. Clicks change the selection, the folding and
// the play request, which the tests then compare. The playing tests go from recorded steps to the
// status message, with extra frames where a step starts a job. One catalogue, built on first use,
// serves every test here.
const engine::Catalogue& catalogue() {
  static const std::shared_ptr<const engine::Catalogue> c = commands::full_catalogue();
  return *c;
}

// Keeps between frames what the list reads and changes. A click writes to `selected` or to an
// action's `expanded`, and the next draw shows the result.
struct ListFrames {
  BareFrames h{ImVec2(320, 300)};
  std::vector<RecordedAction> actions;
  std::optional<size_t> selected;
  std::optional<ActionRecording> recording;
  size_t so_far = 0;
  std::optional<size_t> play;
  void draw() {
    // A play request counts for one frame only, so one left from an earlier frame must not be read
    // as new.
    play.reset();
    actions_list(actions, selected, recording, so_far, action_list_colours(theme_palette()), catalogue(), play);
  }
  // The pointer at -50, -50 lies outside the 320 by 300 area, so this frame hovers and clicks
  // nothing.
  void show() { h.frame(-50, -50, false, [&] { draw(); }); }
  // Draws once to learn where the row is, then clicks at its middle height. `x` counts from the
  // row's left edge; without it the click lands in the middle. The result is the play request
  // raised during the clicks, or nothing.
  std::optional<size_t> click(const std::string& salt, std::optional<float> x = {}, int times = 1) {
    show();
    const RectF r = BareFrames::rect(salt);
    EXPECT_GT(r.x1, r.x0) << salt << " not drawn";
    const ImVec2 at(x ? r.x0 + *x : (r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
    // draw() clears `play` each time, so a request from an earlier frame of the click is copied
    // here before the next frame drops it.
    std::optional<size_t> played;
    for (int i = 0; i < times; ++i)
      h.click(at, [&] {
        draw();
        if (play) played = play;
      });
    return played;
  }
};

TEST(ActionStepLabel, TheMenuLabelWithoutItsEllipsisOrTheIdItself) {
  EXPECT_EQ(action_step_label(catalogue(), "select.colorRange"), "Color Range");
  // An id the catalogue does not know comes back as it is, and so does an empty one, so a step
  // always has some text to show unless its id is empty.
  EXPECT_EQ(action_step_label(catalogue(), "no.such.command"), "no.such.command");
  EXPECT_EQ(action_step_label(catalogue(), ""), "");
}

TEST(ActionStepCount, TheStepsAndWhileRecordingTheCommandsSoFar) {
  RecordedAction none{"Empty", {}};
  EXPECT_EQ(action_step_count(none, false, 3), 0u);
  EXPECT_EQ(action_step_count(none, true, 3), 3u) << "three commands into a recording of an empty action";
  RecordedAction two{"Two", {{"select.all", {}}, {"select.deselect", {}}}};
  // Two stored steps and one command recorded so far give 2 + 1 = 3.
  EXPECT_EQ(action_step_count(two, true, 1), 3u);
  EXPECT_EQ(action_step_count(two, false, 1), 2u) << "another action's recording does not count here";
  // The sum stops at the largest value; a plain addition of 2 to SIZE_MAX would wrap round to 1.
  EXPECT_EQ(action_step_count(two, true, SIZE_MAX), SIZE_MAX);
}

TEST(ActionsList, WithoutActionsOnlyTheHintShows) {
  ListFrames f;
  f.show();
  EXPECT_GT(BareFrames::rect("qv-action-hint").y1, 0);
  // A row that was not drawn has an all-zero rectangle, so x1 == 0 stands for "not on screen".
  EXPECT_EQ(BareFrames::rect("qv-action-row.0").x1, 0);
}

TEST(ActionsList, ATriangleClickSelectsAndExpandsAndTheStepsFollowNextFrame) {
  ListFrames f;
  f.actions = {{"First", {{"select.all", {}}, {"no.such.command", {}}}}, {"Second", {}}};
  f.show();
  EXPECT_EQ(BareFrames::rect("qv-action-step.0.0").x1, 0);
  // Ten points from the row's left edge is on the triangle. The click must fold or unfold without
  // asking to play.
  EXPECT_FALSE(f.click("qv-action-row.0", 10.0f));
  EXPECT_EQ(f.selected, 0u);
  EXPECT_TRUE(f.actions[0].expanded);
  // The step lines take part in the layout only from the frame after the click, so one more is
  // drawn before their rectangles are read.
  f.show();
  const RectF row = BareFrames::rect("qv-action-row.0"), s0 = BareFrames::rect("qv-action-step.0.0"),
              s1 = BareFrames::rect("qv-action-step.0.1"), next = BareFrames::rect("qv-action-row.1");
  EXPECT_FLOAT_EQ(s0.y0, row.y1);
  EXPECT_FLOAT_EQ(s0.y1 - s0.y0, kActionStepHeight);
  EXPECT_FLOAT_EQ(next.y0, s1.y1) << "the next action follows the step lines";
  // A click on the name selects without folding.
  f.click("qv-action-row.1");
  EXPECT_EQ(f.selected, 1u);
  EXPECT_FALSE(f.actions[1].expanded);
  // The same spot folds the row again, even though another row was selected in between.
  f.click("qv-action-row.0", 10.0f);
  EXPECT_FALSE(f.actions[0].expanded);
}

TEST(ActionsList, ADoubleClickAsksToPlayTheAction) {
  ListFrames f;
  f.actions = {{"First", {}}, {"Second", {{"select.all", {}}}}};
  EXPECT_FALSE(f.click("qv-action-row.1"));
  // Only two clicks in a row raise the request, which carries the index of the row, here 1.
  EXPECT_EQ(f.click("qv-action-row.1", std::nullopt, 2), 1u);
  EXPECT_EQ(f.selected, 1u);
}

TEST(PlayAction, RunsTheStepsAndReportsTheOutcome) {
  auto s = testing::painted_editor(32, 32, {0, 0, 8, 8});
  // The second action starts with a step that works, so its failure shows that the run gets past
  // step one and stops at the unknown command.
  s->actions = {{"Select", {{"select.all", nlohmann::json::object()}}},
                {"Broken", {{"select.all", nlohmann::json::object()}, {"no.such.command", nlohmann::json::object()}}}};
  play_action(*s, 0);
  EXPECT_EQ(s->ui.status_message, "Played 1 step");
  EXPECT_FALSE(s->ui.status_error);
  EXPECT_TRUE(s->engine.slots[0].document->selection);
  play_action(*s, 1);
  EXPECT_TRUE(s->ui.status_error) << s->ui.status_message;
  // The message counts steps from one: index 1 in the list reads as "Step 2".
  EXPECT_TRUE(s->ui.status_message.starts_with("Step 2 (no.such.command) failed: ")) << s->ui.status_message;
  // A failed run must leave no playback behind, or later frames would go on with it.
  EXPECT_FALSE(s->action_playback);
  play_action(*s, 7);  // nothing there: nothing runs
  EXPECT_EQ(s->ui.status_message, "no such action");
}

// Image Size runs as a job: recorded through the command log and played on another document, the
// playback waits for it over the frames that follow before the filter step runs.
TEST(PlayAction, WaitsForTheJobAStepStartsThenRunsTheNextOnTheDocumentItPlaysOn) {
  auto editor = testing::painted_editor(120, 90, {0, 0, 60, 45});
  // With background jobs on, Image Size is still under way when play_action returns, which is the
  // wait this test is about.
  editor->background_jobs = true;
  testing::HeadlessFrames f(std::move(editor));
  AppState& s = *f.state;
  // Draws frames until the condition holds or 120 seconds have passed. The condition is asked once
  // more at the end, so running out of time returns false and fails the caller's assertion.
  const auto until = [&](const auto& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!done() && std::chrono::steady_clock::now() < deadline) f.frame();
    return done();
  };
  // Both are checked because a job may be waiting to start while none is running yet.
  const auto idle = [&] { return s.engine.jobs.running_jobs.empty() && !s.engine.jobs.pending_job; };
  s.actions.push_back({"Half and sharpen", {}});
  // The recording starts at the log's present length, so commands logged earlier do not become
  // steps.
  s.action_recording = ActionRecording{0, s.engine.command_log.size()};
  ASSERT_TRUE(run_ui_command(s, "image.imageSize", {{"width", 60}, {"height", 45}, {"resample", "bicubic"}}));
  ASSERT_TRUE(until(idle));
  ASSERT_TRUE(run_ui_command(s, "filter.sharpen.unsharpMask", {{"amount", 80}, {"radius", 1.0}, {"threshold", 0}}));
  ASSERT_TRUE(until(idle));
  stop_action_recording(s);
  ASSERT_EQ(s.actions[0].steps.size(), 2u);
  EXPECT_EQ(s.actions[0].steps[0].first, "image.imageSize");

  // At 200 by 100 this document has neither the size nor the proportions of the first, so ending
  // at 60 by 45 shows that the recorded sizes were applied as they stand.
  doc::Document other = doc::new_document("other", 200, 100, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface px = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  const std::array<float, 4> white = {1, 1, 1, 1};
  // A white line over the left half of row 50 gives the layer some pixels to resize and sharpen.
  for (int32_t x = 0; x < 100; ++x) raster::write_pixel(px, x, 50, white);
  other.layers.push_back(doc::new_layer("Layer 1", std::move(px)));
  // The id is read now because the document is moved into the engine below.
  const doc::LayerId layer = other.layers[0].id;
  const size_t second = engine::add_document(s.engine, std::move(other));
  s.engine.active_document = second;
  s.engine.slots[second].active_layer_id = layer;
  s.engine.slots[second].selected_layers = {layer};
  // The slot was added and made active by hand, without a command, so the views are matched to it
  // before anything plays.
  sync_document_views(s);
  // Taken after the setup, so that only what the playback does can raise it.
  const uint64_t before = s.engine.slots[second].revision;

  play_action(s, 0);
  ASSERT_TRUE(s.action_playback) << s.ui.status_message;  // waiting on Image Size's job
  ASSERT_TRUE(until([&] { return !s.action_playback; }));
  EXPECT_EQ(s.ui.status_message, "Played 2 steps");
  EXPECT_FALSE(s.ui.status_error);
  EXPECT_EQ(s.engine.slots[second].document->width, 60u);
  EXPECT_EQ(s.engine.slots[second].document->height, 45u);
  EXPECT_GT(s.engine.slots[second].revision, before);
  EXPECT_EQ(s.engine.slots[0].document->width, 60u);       // the first document was left as it was
}

TEST(ActionsButtonBar, RecordsANewActionStopsIntoItAndDeletesTheSelection) {
  auto s = testing::painted_editor(32, 32, {0, 0, 8, 8});
  s->actions = {{"A", {}}, {"B", {}}, {"C", {}}};
  BareFrames h{ImVec2(320, 60)};
  std::optional<size_t> play;
  const auto draw = [&] { actions_button_bar(*s, play); };
  // Draws first, as the button's rectangle comes from the last frame; the state may have changed
  // since the previous click.
  const auto click = [&](const char* salt) {
    h.frame(-50, -50, false, draw);
    const RectF r = BareFrames::rect(salt);
    ASSERT_GT(r.x1, r.x0) << salt;
    h.click(BareFrames::middle(r), draw);
  };
  click("qv-actions-new");
  ASSERT_EQ(s->actions.size(), 4u);
  // Three actions exist already, so the new one is named after its place, the fourth.
  EXPECT_EQ(s->actions[3].name, "Action 4");
  EXPECT_TRUE(s->actions[3].expanded);
  EXPECT_EQ(s->selected_action, 3u);
  ASSERT_TRUE(s->action_recording);
  click("qv-actions-new");  // while recording: nothing
  click("qv-actions-record");
  EXPECT_EQ(s->actions.size(), 4u);
  click("qv-actions-delete");  // while recording: nothing
  EXPECT_EQ(s->actions.size(), 4u);
  // What ran meanwhile becomes the steps, the undo left out.
  ASSERT_TRUE(run_ui_command(*s, "select.all", nlohmann::json::object()));
  ASSERT_TRUE(run_ui_command(*s, "edit.undo", nlohmann::json::object()));
  click("qv-actions-stop");
  EXPECT_FALSE(s->action_recording);
  // Two commands ran during the recording, and one step is left.
  ASSERT_EQ(s->actions[3].steps.size(), 1u);
  EXPECT_EQ(s->actions[3].steps[0].first, "select.all");
  click("qv-actions-play");
  // Stopping keeps the new action selected, so play asks for index 3 without another choice.
  EXPECT_EQ(play, 3u);
  click("qv-actions-delete");
  EXPECT_EQ(s->actions.size(), 3u);
  // Deleting clears the selection instead of passing it to a neighbour, which the clicks below
  // rely on.
  EXPECT_FALSE(s->selected_action);
  // With nothing selected, play asks for nothing and delete removes nothing.
  play.reset();
  click("qv-actions-play");
  click("qv-actions-delete");
  EXPECT_FALSE(play);
  EXPECT_EQ(s->actions.size(), 3u);
}

// A button with nothing to act on says why under the pointer; with something to act on it says only
// what it does.
TEST(ActionsButtonBar, AnUnavailableButtonSaysWhy) {
  // One button in one state: whether an action is selected, whether a recording runs, and the
  // reason expected under the pointer.
  struct Case {
    const char* what;
    bool chosen, recording;
    const char* salt;
    const char* why;  // empty: the button is live
  };
  const Case cases[] = {
      {"stop with nothing running", true, false, "qv-actions-stop", "nothing is playing or recording"},
      {"stop while recording", true, true, "qv-actions-stop", ""},
      {"play with no action chosen", false, false, "qv-actions-play", "choose an action in the list first"},
      {"play an action chosen", true, false, "qv-actions-play", ""},
      {"delete with no action chosen", false, false, "qv-actions-delete", "choose an action in the list first"},
      {"delete while recording", true, true, "qv-actions-delete", "stop the recording first"},
      {"new while recording", true, true, "qv-actions-new", "stop the recording first"},
      {"new", false, false, "qv-actions-new", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own editor and frames, so no selection, recording or hover carries over.
    auto s = testing::painted_editor(32, 32, {0, 0, 8, 8});
    s->actions = {{"A", {}}};
    if (c.chosen) s->selected_action = 0;
    if (c.recording) s->action_recording = ActionRecording{0, s->engine.command_log.size()};
    BareFrames h{ImVec2(320, 60)};
    std::optional<size_t> play;
    const auto draw = [&] { actions_button_bar(*s, play); };
    h.frame(-50, -50, false, draw);
    const ImVec2 at = BareFrames::middle(BareFrames::rect(c.salt));
    // The first frame placed the button, this one rests the pointer on it, and the next is the one
    // whose texts are recorded, with the tip up.
    h.frame(at, false, draw);
    record_drawn_texts(true);
    h.frame(at, false, draw);
    const std::vector<std::string> texts = last_frame_texts();
    record_drawn_texts(false);
    // A reason sits on a line of its own, so a text with a line break is the sign of one. Where a
    // reason is expected the text must also end with it; for a live button any text with a line
    // break counts, and none may appear.
    const bool reason_shown = std::any_of(texts.begin(), texts.end(), [&](const std::string& t) {
      return t.find('\n') != std::string::npos && (!*c.why || t.ends_with(c.why));
    });
    EXPECT_EQ(reason_shown, *c.why != 0) << ::testing::PrintToString(texts);
  }
}

}  // namespace
}  // namespace qv::ui::actions_list_test
