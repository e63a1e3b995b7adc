// Paint on a video layer belongs to the frame it was made on: stepping away and back shows it, other frames
// keep their tiles, undo and redo reach it, a saved document keeps it, and a render draws it.
#include <gtest/gtest.h>

#include <fstream>

#include "commands/video/video_frames.hpp"
#include "doc/tree.hpp"
#include "io/open_save.hpp"
#include "raster/surface_sharing.hpp"
#include "support/engine_fixture.hpp"
#include "support/temp_dir.hpp"

namespace qv::commands::video_paint_test {
namespace {

using namespace engine;
using namespace engine::testing;
using nlohmann::json;

// A 4 × 4 document with an active blank video layer of `frames` frames, at frame 0.
Engine blank_clip(uint64_t frames) {
  doc::Document d = doc::new_document("movie", 4, 4, raster::ColorMode::Rgb, raster::SampleType::U8);
  Engine e = engine_with(std::move(d));
  EXPECT_TRUE(run(e, "timeline.create", {{"duration", frames}}));
  EXPECT_TRUE(run(e, "layer.videoLayers.newBlankVideoLayer"));
  return e;
}

const doc::Layer& clip_of(const Engine& e) {
  for (const doc::Layer& l : doc_of(e).layers)
    if (l.video) return l;
  ADD_FAILURE() << "no video layer";
  return doc_of(e).layers.front();
}

std::vector<float> origin(const raster::Surface& s) { return *raster::read_region(s, {0, 0, 1, 1}); }
float shown_alpha(const Engine& e) { return origin(std::get<raster::Surface>(clip_of(e).content))[3]; }
// Each frame's alpha at the origin: 1 where it was filled, 0 where it is still blank.
std::vector<float> frame_alphas(const Engine& e) {
  std::vector<float> out;
  for (const raster::Surface& f : clip_of(e).video->frames) out.push_back(origin(f)[3]);
  return out;
}

void fill(Engine& e, const char* contents) { ASSERT_TRUE(run(e, "edit.fill", {{"contents", contents}})); }
void show(Engine& e, uint64_t frame) { ASSERT_TRUE(run(e, "timeline.setFrame", {{"frame", frame}})); }

TEST(VideoPaint, EveryCommandThatShowsAFrameKeepsThePaintInItsFrame) {
  struct Case {
    const char* id;
    json params;
    std::vector<float> want;  // frame alphas afterwards
  };
  const Case cases[] = {
      {"timeline.nextFrame", json::object(), {1, 0, 0}},
      {"timeline.setFrame", {{"frame", 2}}, {1, 0, 0}},
      {"timeline.setProps", {{"duration", 5}}, {1, 0, 0}},  // shows frame 0 again
      {"layer.videoLayers.insertBlankFrame", json::object(), {1, 0, 0, 0}},
      {"layer.videoLayers.duplicateFrame", json::object(), {1, 1, 0, 0}},  // the copy carries the paint
      {"layer.videoLayers.interpretFootage", {{"fps", 12}}, {1, 0, 0}},
      // Restoring clears the frame, paint and all.
      {"layer.videoLayers.restoreFrame", json::object(), {0, 0, 0}},
  };
  for (const Case& c : cases) {
    Engine e = blank_clip(3);
    const std::vector<raster::Surface> before = clip_of(e).video->frames;
    fill(e, "black");
    ASSERT_TRUE(run(e, c.id, c.params)) << c.id;
    EXPECT_EQ(frame_alphas(e), c.want) << c.id;
    show(e, 1);
    EXPECT_EQ(shown_alpha(e), c.want[1]) << c.id;
    show(e, 0);
    EXPECT_EQ(shown_alpha(e), c.want[0]) << c.id;
    // The last frame was never painted: it keeps its very tiles.
    EXPECT_TRUE(raster::shares_tiles(clip_of(e).video->frames.back(), before.back())) << c.id;
  }
}

TEST(VideoPaint, UndoAndRedoAfterPaintThenStep) {
  Engine e = blank_clip(2);
  fill(e, "black");
  show(e, 1);  // a view step: no undo step of its own
  EXPECT_EQ(slot_of(e).history.current_label, "Fill");
  ASSERT_TRUE(undo(e));
  EXPECT_EQ(frame_alphas(e), (std::vector<float>{0, 0}));
  EXPECT_EQ(shown_alpha(e), 0.0f);
  ASSERT_TRUE(redo(e));
  EXPECT_EQ(frame_alphas(e), (std::vector<float>{1, 0}));
  show(e, 0);
  EXPECT_EQ(shown_alpha(e), 1.0f);
  // Rasterizing keeps what the layer shows.
  slot_of(e).active_layer_id = clip_of(e).id;
  ASSERT_TRUE(run(e, "layer.rasterize.video"));
  const doc::Layer* layer = doc::find_layer(doc_of(e), *slot_of(e).active_layer_id);
  ASSERT_TRUE(layer && !layer->video);
  EXPECT_EQ(origin(std::get<raster::Surface>(layer->content))[3], 1.0f);
}

TEST(VideoPaint, ASavedDocumentKeepsPaintedFrames) {
  Engine e = blank_clip(3);
  fill(e, "black");
  show(e, 1);
  fill(e, "white");  // still on show when saved, not yet written into its frame
  auto saved = io::save_document(doc_of(e), "movie.qvdoc");
  ASSERT_TRUE(saved) << saved.error().text();
  auto opened = io::open_document("movie.qvdoc", std::span<const uint8_t>(saved->bytes));
  ASSERT_TRUE(opened) << opened.error().text();
  Engine reopened = engine_with(std::move(opened->document));
  show(reopened, 0);
  EXPECT_EQ(origin(std::get<raster::Surface>(clip_of(reopened).content)), (std::vector<float>{0, 0, 0, 1}));
  show(reopened, 1);
  EXPECT_EQ(origin(std::get<raster::Surface>(clip_of(reopened).content)), (std::vector<float>{1, 1, 1, 1}));
  show(reopened, 2);
  EXPECT_EQ(shown_alpha(reopened), 0.0f);
}

TEST(VideoPaint, ARenderDrawsThePaintOnTheFrameOnShow) {
  test::TempDir dir;
  Engine e = blank_clip(2);
  fill(e, "white");
  ASSERT_TRUE(run(e, "file.export.renderVideo", {{"dir", dir / "out"}}));
  const std::pair<const char*, float> reds[] = {{"movie_0000.png", 1.0f}, {"movie_0001.png", 0.0f}};
  for (const auto& [name, red] : reds) {
    std::ifstream in(dir / (std::string("out/") + name).c_str(), std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    auto png = io::open_document(name, std::span<const uint8_t>(bytes));
    ASSERT_TRUE(png) << name << ": " << png.error().text();
    EXPECT_EQ(origin(std::get<raster::Surface>(png->document.layers.at(0).content))[0], red) << name;
  }
}

}  // namespace
}  // namespace qv::commands::video_paint_test
