// The timeline commands: defaults and normalising, frame steps at both ends, video layers showing the
// current frame, no undo step, and the counts and rates that must not reach the document as given.
#include <gtest/gtest.h>

#include "commands/video/video_frames.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::timeline_test {
namespace {

using namespace engine;
using namespace engine::testing;
using nlohmann::json;

doc::Document plain() { return doc::new_document("V", 8, 8, raster::ColorMode::Rgb, raster::SampleType::U8); }

const json& tl(const CommandResult& r) { return result_json(r)["timeline"]; }

TEST(Timeline, CreateDefaultsAndRefusedValues) {
  struct Case {
    json params;
    uint64_t duration;
    double fps;
  };
  const Case cases[] = {
      {json::object(), 30, 30},
      {{{"duration", 0}}, 1, 30},
      {{{"duration", 2.5}}, 30, 30},
      {{{"duration", -4}}, 30, 30},
      {{{"fps", 0}}, 30, 30},
      {{{"fps", -12}}, 30, 30},
      {{{"fps", 24}}, 30, 24},
      // Past what a float holds: counted as not given rather than stored as infinity.
      {{{"fps", 1e39}}, 30, 30},
      // 2^64 - 1 frames: held to the longest timeline.
      {{{"duration", UINT64_MAX}}, kMaxVideoFrames, 30},
  };
  for (const Case& c : cases) {
    Engine e = engine_with(plain());
    auto r = run(e, "timeline.create", c.params);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(tl(r), json({{"duration", c.duration}, {"fps", c.fps}, {"current", 0}, {"workStart", 0},
                           {"workEnd", c.duration}, {"time", 0.0}}))
        << c.params;
  }
}

TEST(Timeline, FramesStepAndStopAtTheEnds) {
  Engine e = engine_with(plain());
  ASSERT_TRUE(run(e, "timeline.create"));
  const uint64_t revision = slot_of(e).revision;
  const size_t steps = slot_of(e).history.undo.size();
  auto r = run(e, "timeline.setFrame", {{"frame", 1000}});
  ASSERT_TRUE(r);
  EXPECT_EQ(tl(r)["current"], 29);
  EXPECT_NEAR(tl(r)["time"].get<double>(), 29.0 / 30.0, 1e-6);
  EXPECT_EQ(slot_of(e).revision, revision + 1);
  EXPECT_EQ(slot_of(e).history.undo.size(), steps);
  EXPECT_EQ(tl(run(e, "timeline.nextFrame"))["current"], 29);
  EXPECT_EQ(tl(run(e, "timeline.previousFrame"))["current"], 28);
  ASSERT_TRUE(run(e, "timeline.setFrame", {{"frame", 0}}));
  EXPECT_EQ(tl(run(e, "timeline.previousFrame"))["current"], 0);
  for (const json& bad : {json{{"frame", -1}}, json{{"frame", "3"}}, json::object()}) {
    auto refused = run(e, "timeline.setFrame", bad);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "invalid parameters for `timeline.setFrame`: need `frame`");
  }
  // A frame far past the end steps back from the last frame, never from the 64-bit value.
  ASSERT_TRUE(run(e, "timeline.setFrame", {{"frame", UINT64_MAX}}));
  EXPECT_EQ(tl(run(e, "timeline.previousFrame"))["current"], 28);
}

TEST(Timeline, SetPropsPullsFramesInside) {
  Engine e = engine_with(plain());
  ASSERT_TRUE(run(e, "timeline.create"));
  ASSERT_TRUE(run(e, "timeline.setFrame", {{"frame", 25}}));
  auto r = run(e, "timeline.setProps", {{"duration", 10}});
  ASSERT_TRUE(r);
  EXPECT_EQ(tl(r)["current"], 9);
  EXPECT_EQ(tl(r)["workStart"], 0);
  EXPECT_EQ(tl(r)["workEnd"], 10);
  auto w = run(e, "timeline.setProps", {{"workStart", 8}, {"workEnd", 3}, {"fps", "x"}});
  EXPECT_EQ(tl(w)["workEnd"], 9);
  EXPECT_EQ(tl(w)["fps"], 30.0);
  auto inf = run(e, "timeline.setProps", {{"fps", -1e39}});
  EXPECT_EQ(tl(inf)["fps"], 30.0);
}

TEST(Timeline, InfoAndDeleteAvailability) {
  Engine e = engine_with(plain());
  EXPECT_EQ(result_json(run(e, "timeline.info")), json({{"timeline", nullptr}}));
  auto del = run(e, "timeline.delete");
  ASSERT_FALSE(del);
  EXPECT_EQ(del.error().text(), "command `timeline.delete` is not available right now: no timeline (create one first)");
  ASSERT_TRUE(run(e, "timeline.create"));
  EXPECT_EQ(result_json(run(e, "timeline.delete")), json({{"timeline", nullptr}}));
  EXPECT_FALSE(doc_of(e).timeline);
  Engine none = commands::new_full_engine();
  auto info = run(none, "timeline.info");
  ASSERT_FALSE(info);
  EXPECT_EQ(info.error().text(), "command `timeline.info` is not available right now: no document");
}

// A job's result is made from the document as it was when the job started: a command that changes
// what the document holds (the timeline's length, rate, work area, whether there is one) waits for it,
// or the job would put the old timeline back. Stepping through frames is view state and runs.
TEST(Timeline, WhileAJobRunsOnlyTheViewOfTheTimelineChanges) {
  struct Case {
    const char* id;
    json params;
    bool with_timeline;
    bool runs;
  };
  const Case cases[] = {
      {"timeline.create", json::object(), false, false},
      {"timeline.delete", json::object(), true, false},
      {"timeline.setProps", {{"duration", 90}}, true, false},
      {"timeline.setFrame", {{"frame", 4}}, true, true},
      {"timeline.nextFrame", json::object(), true, true},
      {"timeline.previousFrame", json::object(), true, true},
      {"timeline.info", json::object(), true, true},
  };
  const auto held = [](const Engine& e) {
    std::optional<doc::Timeline> t = doc_of(e).timeline;
    if (t) t->current = 0;
    return t;
  };
  for (const Case& c : cases) {
    Engine e = engine_with(plain());
    if (c.with_timeline) {
      ASSERT_TRUE(run(e, "timeline.create", {{"duration", 30}}));
      ASSERT_TRUE(run(e, "timeline.setFrame", {{"frame", 2}}));
    }
    const CommandSpec job_spec{"edit.contentAwareFill", "Test",       {},  "{}", always_available,
                               start_waiting_job,       std::nullopt, true};
    ASSERT_TRUE(started_job(execute_spec(e, job_spec, json::object(), true)));
    const std::optional<doc::Timeline> before = held(e);
    const CommandResult r = run(e, c.id, c.params);
    EXPECT_EQ(r.has_value(), c.runs) << c.id;
    EXPECT_EQ(is_command_available(e, c.id), c.runs) << c.id;
    EXPECT_EQ(held(e), before) << c.id;
    cancel_all_jobs(e);
  }
}

TEST(Timeline, VideoLayersShowTheCurrentFrame) {
  doc::Document d = plain();
  const raster::PixelFormat fmt = doc::layer_pixel_format(d);
  auto frame_of = [&](float v) { return raster::new_surface_with_default(fmt, std::vector<float>{v, v, v, 1}); };
  doc::Layer video = doc::new_layer("Clip", blank_frame(fmt));
  video.video = doc::VideoData{{frame_of(0.1f), frame_of(0.2f), frame_of(0.3f)}, {}, 30, true};
  doc::Layer empty = doc::new_layer("Empty", frame_of(0.9f));
  empty.video = doc::VideoData{};
  doc::Layer group = doc::new_layer("Group", doc::GroupContent{});
  group.group()->children.push_back(video);
  d.layers.push_back(group);
  d.layers.push_back(empty);
  Engine e = engine_with(std::move(d));
  ASSERT_TRUE(run(e, "timeline.create"));
  ASSERT_TRUE(run(e, "timeline.setFrame", {{"frame", 7}}));
  const auto& layers = doc_of(e).layers;
  const auto& shown = std::get<raster::Surface>(layers[0].group()->children[0].content);
  EXPECT_EQ(shown.default_pixel, frame_of(0.3f).default_pixel);  // three frames: the last one past the end
  EXPECT_EQ(std::get<raster::Surface>(layers[1].content).default_pixel, frame_of(0.9f).default_pixel);
}

// The file keeps the timeline: making, resizing or removing it marks a saved document as changed, so
// closing asks; stepping frames does not. None records an undo step.
TEST(Timeline, ChangingTheTimelineMarksASavedDocumentAsChangedStepsDoNot) {
  struct Case {
    const char* id;
    json params;
    bool marks;
  };
  const Case cases[] = {
      {"timeline.create", json::object(), true},
      {"timeline.setProps", {{"fps", 24}}, true},
      {"timeline.setFrame", {{"frame", 3}}, false},
      {"timeline.nextFrame", json::object(), false},
      {"timeline.delete", json::object(), true},
  };
  Engine e = engine_with(plain());
  DocumentSlot& slot = *active_slot(e);
  for (const Case& c : cases) {
    slot.saved_revision = slot.revision;
    const size_t undo = slot.history.undo.size();
    ASSERT_TRUE(run(e, c.id, c.params)) << c.id;
    EXPECT_EQ(slot.modified(), c.marks) << c.id;
    EXPECT_EQ(slot.history.undo.size(), undo) << c.id;
  }
}

// A frame step changes what a video layer shows: the canvas must draw it again. Without video layers the
// step is view state alone and the canvas keeps its picture.
TEST(Timeline, AFrameStepRedrawsTheVideoLayersPixels) {
  for (const bool with_video : {true, false}) {
    doc::Document d = plain();
    const raster::PixelFormat fmt = doc::layer_pixel_format(d);
    auto frame_of = [&](float v) { return raster::new_surface_with_default(fmt, std::vector<float>{v, v, v, 1}); };
    if (with_video) {
      doc::Layer video = doc::new_layer("Clip", frame_of(0.1f));
      video.video = doc::VideoData{{frame_of(0.1f), frame_of(0.7f)}, {}, 30, true};
      d.layers.push_back(std::move(video));
    }
    Engine e = engine_with(std::move(d));
    ASSERT_TRUE(run(e, "timeline.create"));
    ASSERT_TRUE(run(e, "timeline.setFrame", {{"frame", 1}}));
    const std::optional<geom::Rect>& dirty = active_slot(e)->dirty_region;
    if (with_video)
      EXPECT_FALSE(dirty.has_value()) << "the canvas would keep the old frame";
    else
      EXPECT_TRUE(dirty && dirty->empty());
  }
}

TEST(FitTimeline, GrowsToFootageAndRunsTheWorkAreaToTheEnd) {
  std::optional<doc::Timeline> t = doc::Timeline{0, 10, 15, 3, 6};
  EXPECT_EQ(fit_timeline_to_frames(t, 12), 11u);
  EXPECT_EQ(*t, (doc::Timeline{30, 12, 11, 3, 12}));
  t = doc::Timeline{30, 30, 0, 0, 30};
  fit_timeline_to_frames(t, 4);
  EXPECT_EQ(t->duration, 30u);
  std::optional<doc::Timeline> none;
  EXPECT_EQ(fit_timeline_to_frames(none, 5), 0u);
  EXPECT_FALSE(none);
}

}  // namespace
}  // namespace qv::commands::timeline_test
