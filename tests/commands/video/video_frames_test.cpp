// Frame commands on the active video layer: where frames are inserted, duplicated, deleted and cleared
// relative to the current frame, the timeline fitted afterwards, one undo step each, and rasterizing.
#include <gtest/gtest.h>

#include "commands/video/video_frames.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::video_frames_test {
namespace {

using namespace engine;
using namespace engine::testing;
using nlohmann::json;

// A document whose active video layer holds frames whose red values are 0.1, 0.2, … and a timeline at
// frame `current` of `duration` frames.
Engine clip(size_t frames, uint64_t current, uint64_t duration) {
  doc::Document d = doc::new_document("V", 4, 4, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.layers.clear();
  const raster::PixelFormat fmt = doc::layer_pixel_format(d);
  doc::Layer layer = doc::new_layer("Clip", blank_frame(fmt));
  layer.video = doc::VideoData{};
  for (size_t i = 0; i < frames; ++i)
    layer.video->frames.push_back(
        raster::new_surface_with_default(fmt, std::vector<float>{0.1f * float(i + 1), 0, 0, 1}));
  // The layer shows its frame, as every command leaves it: pixels that differ from it would be paint.
  if (frames) layer.content = layer.video->frames[std::min<uint64_t>(current, frames - 1)];
  d.layers.push_back(std::move(layer));
  d.timeline = doc::Timeline{30, duration, current, 0, duration};
  Engine e = engine_with(std::move(d));
  slot_of(e).active_layer_id = doc_of(e).layers[0].id;
  return e;
}

// Each frame as its red value × 10, 0 for a blank one.
std::vector<int> frames_of(const Engine& e) {
  std::vector<int> out;
  for (const auto& f : doc_of(e).layers[0].video->frames)
    out.push_back(int(std::lround(raster::default_pixel_values(f)[0] * 10)));
  return out;
}

TEST(VideoFrames, EditsAtTheCurrentFrame) {
  struct Case {
    const char* id;
    size_t frames;
    uint64_t current;
    std::vector<int> want;
  };
  const Case cases[] = {
      {"layer.videoLayers.insertBlankFrame", 3, 0, {1, 0, 2, 3}},
      {"layer.videoLayers.insertBlankFrame", 3, 7, {1, 2, 3, 0}},
      {"layer.videoLayers.duplicateFrame", 3, 1, {1, 2, 2, 3}},
      {"layer.videoLayers.duplicateFrame", 3, 5, {1, 2, 3}},
      {"layer.videoLayers.deleteFrame", 3, 1, {1, 3}},
      {"layer.videoLayers.deleteFrame", 1, 0, {1}},
      {"layer.videoLayers.restoreFrame", 3, 2, {1, 2, 0}},
      {"layer.videoLayers.restoreAllFrames", 3, 0, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    Engine e = clip(c.frames, c.current, 10);
    const size_t steps = slot_of(e).history.undo.size();
    auto r = run(e, c.id);
    ASSERT_TRUE(r) << c.id << ": " << r.error().text();
    EXPECT_EQ(frames_of(e), c.want) << c.id << " at " << c.current;
    EXPECT_EQ(result_json(r), json({{"frames", c.want.size()}}));
    EXPECT_EQ(slot_of(e).history.undo.size(), steps + 1) << c.id;
    EXPECT_EQ(doc_of(e).timeline->work_end, doc_of(e).timeline->duration);  // the work area runs to the end
  }
}

TEST(VideoFrames, SwitchRateAndRasterize) {
  Engine e = clip(2, 0, 2);
  const bool altered = doc_of(e).layers[0].video->show_altered;
  ASSERT_TRUE(run(e, "layer.videoLayers.showAlteredVideo"));
  EXPECT_EQ(doc_of(e).layers[0].video->show_altered, !altered);
  ASSERT_TRUE(run(e, "layer.videoLayers.interpretFootage", {{"fps", 12}}));
  EXPECT_EQ(doc_of(e).layers[0].video->fps, 12.0f);
  ASSERT_TRUE(run(e, "layer.videoLayers.interpretFootage", {{"fps", 1e39}}));
  EXPECT_EQ(doc_of(e).layers[0].video->fps, 12.0f);
  EXPECT_EQ(doc_of(e).timeline->fps, 30.0f);
  auto r = run(e, "layer.rasterize.video");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(result_json(r), json({{"rasterized", true}}));
  EXPECT_FALSE(doc_of(e).layers[0].video);
  auto after = run(e, "layer.videoLayers.deleteFrame");
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().text(),
            "command `layer.videoLayers.deleteFrame` is not available right now: select a video layer");
  ASSERT_TRUE(undo(e));
  EXPECT_TRUE(doc_of(e).layers[0].video);
}

}  // namespace
}  // namespace qv::commands::video_frames_test
