// The Timeline window drawn by the shell's passes frame by frame: what it shows for each state of the
// active document, the commands its controls send, and playback, which moves the frame as a view step.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <limits>

#include "commands/catalogue.hpp"
#include "engine/commit.hpp"
#include "engine/params.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/headless_frames.hpp"
#include "ui/panels/timeline/timeline.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui::timeline_test {
namespace {

using nlohmann::json;
using testing::HeadlessFrames;

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

CanvasRect noted(const std::string& salt) {
  const auto& rects = noted_widget_rects();
  const auto it = rects.find(salt);
  if (it == rects.end()) return {};
  return {it->second.x0, it->second.y0, it->second.x1, it->second.y1};
}
bool shown(const std::string& salt) { return noted_widget_rects().contains(salt); }

// A window that sizes itself to its body is laid out on its first frame and shown from the second.
void settle(HeadlessFrames& h) {
  h.frame();
  h.frame();
}

engine::Availability needs_timeline(const engine::Engine& e) {
  const engine::DocumentSlot* s = engine::active_slot(e);
  if (!s) return "no active document";
  if (!s->document->timeline) return "no timeline (create one first)";
  return std::nullopt;
}

// The last index a frame command may reach.
uint64_t last_index(const doc::Timeline& t) { return std::max<uint64_t>(t.duration, 1) - 1; }

// The timeline commands as the window expects the engine to run them: the frame moves are view steps.
engine::CommandResult set_frame(engine::Engine& e, const json& p) {
  if (!p.contains("frame") || !p["frame"].is_number_unsigned()) return engine::command_error(engine::CommandError::invalid_params("timeline.setFrame", "need `frame`"));
  const uint64_t frame = p["frame"].get<uint64_t>();
  return engine::commit_view_edit(e, [&](doc::Document& d) -> engine::EditOutcome {
    d.timeline->current = std::min(frame, last_index(*d.timeline));
    return engine::edit_result("Set Frame");
  });
}
engine::CommandResult step(engine::Engine& e, int by) {
  return engine::commit_view_edit(e, [&](doc::Document& d) -> engine::EditOutcome {
    doc::Timeline& t = *d.timeline;
    t.current = by > 0 ? std::min(t.current + 1, last_index(t)) : (t.current == 0 ? 0 : t.current - 1);
    return engine::edit_result("Step");
  });
}
engine::CommandResult create(engine::Engine& e, const json& p) {
  return engine::commit_edit(e, [&](doc::Document& d) -> engine::EditOutcome {
    doc::Timeline t;
    t.duration = std::max<uint64_t>(p.value("duration", uint64_t{30}), 1);
    t.fps = p.value("fps", 30.0f);
    t.work_end = t.duration;
    d.timeline = t;
    return engine::edit_result("Create Timeline");
  });
}

std::shared_ptr<const engine::Catalogue> with_timeline_commands() {
  std::vector<engine::CommandSpec> specs = commands::full_catalogue()->commands;
  const auto add = [&](std::string id, engine::AvailableFn available, engine::RunFn run) {
    engine::CommandSpec s;
    s.id = std::move(id);
    s.available = available;
    s.run = run;
    s.changes_document = true;
    specs.push_back(std::move(s));
  };
  add("timeline.setFrame", needs_timeline, set_frame);
  add("timeline.nextFrame", needs_timeline, [](engine::Engine& e, const json&) { return step(e, 1); });
  add("timeline.previousFrame", needs_timeline, [](engine::Engine& e, const json&) { return step(e, -1); });
  add("timeline.create", engine::require_document, create);
  add("timeline.delete", engine::require_document, [](engine::Engine& e, const json&) {
    return engine::commit_edit(e, [](doc::Document& d) -> engine::EditOutcome {
      d.timeline.reset();
      return engine::edit_result("Delete Timeline");
    });
  });
  return engine::make_catalogue(std::move(specs));
}

doc::Timeline timeline(uint64_t duration, uint64_t current = 0, float fps = 30) {
  doc::Timeline t;
  t.duration = duration;
  t.current = current;
  t.fps = fps;
  t.work_end = duration;
  return t;
}

// An editor whose document has the given timeline, the Timeline window shown; the engine runs the
// timeline commands unless `registered` is false (the full catalogue alone, which lacks them today).
// The full catalogue less its timeline rows: what the window shows while those commands are missing.
std::shared_ptr<const engine::Catalogue> without_timeline_commands() {
  std::vector<engine::CommandSpec> specs;
  for (const engine::CommandSpec& s : commands::full_catalogue()->commands)
    if (!s.id.starts_with("timeline.")) specs.push_back(s);
  return engine::make_catalogue(std::move(specs));
}

std::unique_ptr<AppState> editor(std::optional<doc::Timeline> t, bool registered = true) {
  auto s = testing::painted_editor(32, 32, {0, 0, 4, 4});
  s->engine.catalogue = registered ? with_timeline_commands() : without_timeline_commands();
  auto& slot = s->engine.slots[0];
  doc::Document d = *slot.document;
  d.timeline = t;
  slot.document = std::make_shared<const doc::Document>(std::move(d));
  s->ui.timeline_visible = true;
  return s;
}

const doc::Timeline& current(const AppState& s) { return *engine::active_slot(s.engine)->document->timeline; }

TEST(TimelineLabels, FrameTimeRateAndPlaybackArithmetic) {
  struct Case {
    TimelineView view;
    const char* frame;
    const char* time;
    uint64_t next;
  };
  const float nan = std::nanf("");
  const Case cases[] = {
      {{30, 15, 0, 30, 30}, "Frame 16 / 30", "0.50s", 16},
      {{30, 29, 0, 30, 30}, "Frame 30 / 30", "0.97s", 0},  // the last frame loops back
      {{1, 0, 0, 1, 30}, "Frame 1 / 1", "0.00s", 0},
      {{0, 0, 0, 0, 30}, "Frame 1 / 0", "0.00s", 0},          // no frames: asks for frame 0
      {{10, 3, 0, 10, 0.5f}, "Frame 4 / 10", "6.00s", 4},     // divides by the rate itself
      {{10, 3, 0, 10, 0}, "Frame 4 / 10", "3000.00s", 4},     // a rate of 0 divides by 0.001
      {{10, 3, 0, 10, -5}, "Frame 4 / 10", "3000.00s", 4},
      {{10, 3, 0, 10, nan}, "Frame 4 / 10", "3000.00s", 4},   // no number: as 0.001
      {{kMax, kMax - 1, 0, kMax, 30}, "Frame 18446744073709551615 / 18446744073709551615", nullptr, 0},
      {{kMax, kMax, 0, kMax, 30}, "Frame 18446744073709551616 / 18446744073709551615", nullptr, 1},
      {{7, kMax, 0, 7, 30}, "Frame 18446744073709551616 / 7", nullptr, 2},  // 2^64 mod 7
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame);
    EXPECT_EQ(timeline_frame_label(c.view), c.frame);
    if (c.time) {
      EXPECT_EQ(timeline_time_label(c.view), c.time);
    }
    EXPECT_EQ(timeline_next_frame(c.view), c.next);
  }
  EXPECT_EQ(timeline_rate_label(30), "30 fps");
  EXPECT_EQ(timeline_rate_label(29.97f), "29.97 fps");
  EXPECT_EQ(timeline_rate_label(0.5f), "0.5 fps");
  // At most a second between steps, whatever the rate says.
  EXPECT_DOUBLE_EQ(timeline_step_interval(0.5f), 1.0);
  EXPECT_DOUBLE_EQ(timeline_step_interval(0), 1.0);
  EXPECT_DOUBLE_EQ(timeline_step_interval(nan), 1.0);
  EXPECT_DOUBLE_EQ(timeline_step_interval(25), 1.0 / 25);
  EXPECT_EQ(timeline_step_interval(std::numeric_limits<float>::infinity()), 0.0);
  // The toolkit's 64-bit slider takes half the type's range.
  EXPECT_EQ(timeline_slider_max(30), 29u);
  EXPECT_EQ(timeline_slider_max(0), 0u);
  EXPECT_EQ(timeline_slider_max(kMax), kMax / 2);
}

TEST(TimelineWindow, ShowsWhatTheActiveDocumentHolds) {
  {  // No document: the header, the separator and the hint, nothing else.
    auto s = new_app_state(engine::new_engine(with_timeline_commands()), PlatformServices{});
    s->ui.timeline_visible = true;
    HeadlessFrames h(std::move(s));
    settle(h);
    EXPECT_TRUE(shown("qv-timeline-close"));
    EXPECT_TRUE(h.state->widget_rects.contains("qv-window.timeline"));
    for (const char* w : {"qv-timeline-play", "qv-timeline-create", "qv-timeline-playhead", "qv-timeline-delete"})
      EXPECT_FALSE(shown(w)) << w;
  }
  {  // No timeline: the create prompt, whose button makes one of 30 frames at 30 fps.
    HeadlessFrames h(editor(std::nullopt));
    settle(h);
    EXPECT_FALSE(shown("qv-timeline-play"));
    h.click(noted("qv-timeline-create"));
    h.frame();
    ASSERT_TRUE(engine::active_slot(h.state->engine)->document->timeline);
    EXPECT_EQ(current(*h.state).duration, 30u);
    EXPECT_EQ(current(*h.state).fps, 30.0f);
    EXPECT_TRUE(shown("qv-timeline-play"));
    EXPECT_TRUE(shown("qv-timeline-playhead"));
    // Delete takes it away again and the prompt comes back.
    h.click(noted("qv-timeline-delete"));
    h.frame();
    EXPECT_FALSE(engine::active_slot(h.state->engine)->document->timeline);
    EXPECT_TRUE(shown("qv-timeline-create"));
  }
  {  // One frame: the row without the playhead slider.
    HeadlessFrames h(editor(timeline(1)));
    settle(h);
    EXPECT_TRUE(shown("qv-timeline-next"));
    EXPECT_FALSE(shown("qv-timeline-playhead"));
  }
  {  // Frames the toolkit's slider could not hold, a rate of no number: drawn, nothing breaks.
    HeadlessFrames h(editor(timeline(kMax, kMax, std::nanf(""))));
    for (int i = 0; i < 3; ++i) h.frame();
    EXPECT_TRUE(shown("qv-timeline-playhead"));
  }
}

TEST(TimelineWindow, StepButtonsMoveTheFrameAndUnregisteredCommandsAreGreyed) {
  HeadlessFrames h(editor(timeline(10, 4)));
  settle(h);
  h.click(noted("qv-timeline-next"));
  EXPECT_EQ(current(*h.state).current, 5u);
  h.click(noted("qv-timeline-previous"));
  h.click(noted("qv-timeline-previous"));
  EXPECT_EQ(current(*h.state).current, 3u);
  EXPECT_FALSE(h.state->ui.status_error) << h.state->ui.status_message;

  // Without the commands in the catalogue the controls are shown but do nothing.
  HeadlessFrames bare(editor(timeline(10, 4), false));
  settle(bare);
  const engine::DocumentPtr before = engine::active_slot(bare.state->engine)->document;
  for (const char* w : {"qv-timeline-next", "qv-timeline-previous", "qv-timeline-play", "qv-timeline-delete"}) {
    ASSERT_TRUE(shown(w)) << w;
    bare.click(noted(w));
  }
  EXPECT_EQ(engine::active_slot(bare.state->engine)->document, before);
  EXPECT_FALSE(bare.state->ui.timeline_playing);
}

// Playback steps at the rate (one frame every other display frame at 30 fps and 60 frames a second),
// loops at the end, and neither fills the history nor marks the saved document as changed.
TEST(TimelinePlayback, StepsAsViewStepsAndLoops) {
  HeadlessFrames h(editor(timeline(4, 2)));
  engine::DocumentSlot& slot = *engine::active_slot(h.state->engine);
  slot.saved_revision = slot.revision;
  const size_t steps = slot.history.undo.size();
  settle(h);
  h.click(noted("qv-timeline-play"));
  ASSERT_TRUE(h.state->ui.timeline_playing);
  // Each step one frame on, never two in one display frame and never sooner than the rate allows.
  std::vector<uint64_t> seen{current(*h.state).current};
  int frames_since = 0, closest = 100;
  for (int i = 0; i < 60 && seen.size() < 8; ++i) {
    h.frame();
    ++frames_since;
    if (seen.back() != current(*h.state).current) {
      seen.push_back(current(*h.state).current);
      if (seen.size() > 2) closest = std::min(closest, frames_since);
      frames_since = 0;
    }
  }
  EXPECT_EQ(seen, (std::vector<uint64_t>{2, 3, 0, 1, 2, 3, 0, 1}));
  EXPECT_GE(closest, 2);
  EXPECT_EQ(slot.history.undo.size(), steps);
  EXPECT_FALSE(slot.modified());
  EXPECT_TRUE(shown("qv-timeline-play"));  // the same button, now Pause

  // Pause stops the stepping.
  h.click(noted("qv-timeline-play"));
  EXPECT_FALSE(h.state->ui.timeline_playing);
  const uint64_t paused = current(*h.state).current;
  for (int i = 0; i < 6; ++i) h.frame();
  EXPECT_EQ(current(*h.state).current, paused);
}

TEST(TimelinePlayback, HidingSuspendsClosingStopsLosingTheTimelineStops) {
  HeadlessFrames h(editor(timeline(100, 0, 1)));  // a step a second
  settle(h);
  h.click(noted("qv-timeline-play"));
  ASSERT_TRUE(h.state->ui.timeline_playing);
  // Hidden through the menu: no steps, playback stays on; shown again, one step at once, then the rate.
  h.state->ui.timeline_visible = false;
  for (int i = 0; i < 120; ++i) h.frame();
  EXPECT_EQ(current(*h.state).current, 0u);
  EXPECT_TRUE(h.state->ui.timeline_playing);
  h.state->ui.timeline_visible = true;
  h.frame();
  EXPECT_EQ(current(*h.state).current, 1u);
  h.frame();
  EXPECT_EQ(current(*h.state).current, 1u);

  // The header's close button hides the window and stops playback; shown again, it shows Play.
  h.click(noted("qv-timeline-close"));
  EXPECT_FALSE(h.state->ui.timeline_visible);
  EXPECT_FALSE(h.state->ui.timeline_playing);

  // Another document without a timeline becomes active during playback: playback stops, the prompt shows.
  h.state->ui.timeline_visible = true;
  h.frame();
  h.click(noted("qv-timeline-play"));
  ASSERT_TRUE(h.state->ui.timeline_playing);
  engine::add_document(h.state->engine, doc::new_document("other", 8, 8, raster::ColorMode::Rgb, raster::SampleType::U8));
  sync_document_views(*h.state);
  h.frame();
  h.frame();
  EXPECT_FALSE(h.state->ui.timeline_playing);
  EXPECT_TRUE(shown("qv-timeline-create"));
}

}  // namespace
}  // namespace qv::ui::timeline_test
