// Video layers: footage loaded from a folder in byte order of the names and its errors, blank layers and
// their timeline, layers from files, replaced and reloaded footage, frames turned into layers.
#include "commands/video/video_layers.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "io/open_save.hpp"
#include "support/engine_fixture.hpp"
#include "support/temp_dir.hpp"

namespace qv::commands::video_layers_test {
namespace {

using namespace engine;
using namespace engine::testing;
using nlohmann::json;
namespace fs = std::filesystem;

// A w × h picture whose red sample is `red`, written with our own PNG encoder.
void write_png(const std::string& path, uint32_t w, uint32_t h, float red) {
  doc::Document d = doc::new_document("p", w, h, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface s = raster::new_surface(doc::layer_pixel_format(d));
  EXPECT_TRUE(raster::fill_region(s, doc::canvas_rect(d), std::array<float, 4>{red, 0, 0, 1}));
  // The new document's own layers go first, so the saved picture shows the filled surface and
  // nothing else.
  d.layers.clear();
  d.layers.push_back(doc::new_layer("Layer 1", std::move(s)));
  auto saved = io::save_document(d, path);
  ASSERT_TRUE(saved);
  // save_document hands back the encoded bytes instead of touching the disk. The stream is a
  // temporary, so the file is flushed and closed when this statement ends, before a loader opens
  // it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(saved->bytes.data()), std::streamsize(saved->bytes.size()));
}

float red_at_origin(const raster::Surface& s) { return (*raster::read_region(s, {0, 0, 1, 1}))[0]; }

// Larger than the 4 × 4 pictures the tests write, so footage never has the size of the canvas.
doc::Document plain() { return doc::new_document("V", 10, 10, raster::ColorMode::Rgb, raster::SampleType::U8); }

TEST(LoadVideoFrames, FolderOrderAndErrors) {
  test::TempDir dir;
  // Each name has its own red value, so the order can be read back from the pixels. In byte order
  // "A" (0x41) comes before "a" (0x61), and "a10" before "a2" because "1" sorts below "2";
  // counting order would swap those two.
  const std::pair<const char*, float> files[] = {{"b.png", 0.8f}, {"A.png", 0.2f}, {"a10.png", 0.4f}, {"a2.png", 0.6f}};
  for (const auto& [name, red] : files) write_png(dir / name, 4, 4, red);
  // Neither of these may count as a picture: one has another extension, the other is an extension
  // with no name before it. Their content cannot be decoded, so taking either would break the load
  // or the count of 4.
  std::ofstream(dir / "notes.txt") << "x";
  std::ofstream(dir / ".png") << "x";
  auto frames = load_video_frames(dir.path.string(), doc::layer_pixel_format(plain()));
  ASSERT_TRUE(frames) << frames.error().text();
  ASSERT_EQ(frames->size(), 4u);
  const float order[] = {0.2f, 0.4f, 0.6f, 0.8f};  // A, a10, a2, b
  // The tolerance leaves room for 8-bit rounding (steps of 1/255, about 0.004) and stays far below
  // the 0.2 between neighbouring files.
  for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(red_at_origin((*frames)[i]), order[i], 0.01f) << i;

  test::TempDir empty;
  // The folder does hold a file, but not of a kind the loader takes, so the answer is that of a
  // folder without images.
  std::ofstream(empty / "clip.avif") << "x";
  auto none = load_video_frames(empty.path.string(), doc::layer_pixel_format(plain()));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "no images in `" + empty.path.string() + "`");
  auto missing = load_video_frames(dir / "gone.png", doc::layer_pixel_format(plain()));
  ASSERT_FALSE(missing);
  // Only the start is compared; the reason after it is left open.
  EXPECT_TRUE(missing.error().text().starts_with("read `" + (dir / "gone.png") + "`: ")) << missing.error().text();
  fs::create_directory(dir.path / "x.png");  // a folder with an image's name fails when its turn comes
  // "x.png" sorts after the four good pictures, so they come first, and still the whole load
  // fails: no shorter list of frames is returned.
  auto folder = load_video_frames(dir.path.string(), doc::layer_pixel_format(plain()));
  ASSERT_FALSE(folder);
  EXPECT_TRUE(folder.error().text().starts_with("read `" + (dir / "x.png") + "`: ")) << folder.error().text();
  std::ofstream(empty / "a.png") << "not a picture";
  auto broken = load_video_frames(empty / "a.png", doc::layer_pixel_format(plain()));
  ASSERT_FALSE(broken);
  // This file can be read but not decoded, so the message starts with the path, without the "read"
  // of the two failures above.
  EXPECT_TRUE(broken.error().text().starts_with("`" + (empty / "a.png") + "`: ")) << broken.error().text();
}

TEST(VideoLayers, BlankLayerMakesATimelineAndKeepsItAfter) {
  Engine e = engine_with(plain());
  auto r = run(e, "layer.videoLayers.newBlankVideoLayer");
  ASSERT_TRUE(r) << r.error().text();
  const doc::Layer* layer = doc::find_layer(doc_of(e), result_json(r)["layer"]);
  ASSERT_TRUE(layer && layer->video);
  EXPECT_TRUE(layer->name.starts_with("Video Layer")) << layer->name;
  EXPECT_EQ(layer->video->frames.size(), 1u);
  // With no timeline to follow, the command makes one: 30 fps, one frame long, at frame 0, work
  // area 0 to 1.
  EXPECT_EQ(doc_of(e).timeline, (doc::Timeline{30, 1, 0, 0, 1}));
  EXPECT_EQ(slot_of(e).history.current_label, "New Blank Video Layer");
  // The layer lives in this snapshot only: what later commands compare with is copied out first.
  const std::string first_name = layer->name;
  ASSERT_TRUE(run(e, "timeline.setProps", {{"duration", 5}}));
  auto second = run(e, "layer.videoLayers.newBlankVideoLayer");
  ASSERT_TRUE(second) << second.error().text();
  const doc::Layer* two = doc::find_layer(doc_of(e), result_json(second)["layer"]);
  ASSERT_TRUE(two && two->video);
  EXPECT_NE(two->name, first_name);
  // A blank layer gets one frame for each frame of the timeline, here the 5 set above.
  EXPECT_EQ(two->video->frames.size(), 5u);
}

TEST(VideoLayers, LongTimelineBlankLayerIsAskedForFirst) {
  Engine e = engine_with(plain());
  // Creating succeeds because the length is held to kMaxVideoFrames; it is the blank layer, with a
  // frame for each of those, that is refused.
  ASSERT_TRUE(run(e, "timeline.create", {{"duration", UINT64_MAX}}));
  const size_t layers = doc_of(e).layers.size();
  auto r = run(e, "layer.videoLayers.newBlankVideoLayer");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find("New Blank Video Layer needs about"), std::string::npos) << r.error().text();
  EXPECT_EQ(doc_of(e).layers.size(), layers);
}

TEST(VideoLayers, FromFileReplaceReloadAndFramesToLayers) {
  test::TempDir dir;
  fs::create_directory(dir.path / "shot");
  for (int i = 0; i < 3; ++i) write_png(dir / ("shot/f" + std::to_string(i) + ".png").c_str(), 4, 4, 0.1f * float(i + 1));
  Engine e = engine_with(plain());
  auto made = run(e, "layer.videoLayers.newVideoLayerFromFile", {{"path", dir / "shot"}, {"fps", 24}});
  ASSERT_TRUE(made) << made.error().text();
  EXPECT_EQ(result_json(made)["frames"], 3);
  const doc::LayerId id = result_json(made)["layer"];
  EXPECT_TRUE(doc::find_layer(doc_of(e), id)->name.starts_with("shot")) << doc::find_layer(doc_of(e), id)->name;
  // The rate given with the footage becomes the new timeline's rate, and its three files set the
  // length and the end of the work area.
  EXPECT_EQ(doc_of(e).timeline, (doc::Timeline{24, 3, 0, 0, 3}));

  // Reloading reads the whole folder again, not one frame: the added file makes 4 frames, and the
  // timeline grows from 3 to 4 to hold them.
  write_png(dir / "shot/f3.png", 4, 4, 0.9f);
  auto reloaded = run(e, "layer.videoLayers.reloadFrame");
  ASSERT_TRUE(reloaded) << reloaded.error().text();
  EXPECT_EQ(result_json(reloaded)["frames"], 4);
  EXPECT_EQ(doc_of(e).timeline->duration, 4u);

  // The new blank layer becomes the active one, and reloading acts on the active layer, which has
  // no path to read from.
  ASSERT_TRUE(run(e, "layer.videoLayers.newBlankVideoLayer"));
  auto blank = run(e, "layer.videoLayers.reloadFrame");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().text(),
            "invalid parameters for `layer.videoLayers.reloadFrame`: this layer has no file source to reload");
  // The same blank layer does accept footage, and a path to a single file gives a single frame.
  auto replaced = run(e, "layer.videoLayers.replaceFootage", {{"path", dir / "shot/f0.png"}});
  ASSERT_TRUE(replaced) << replaced.error().text();
  EXPECT_EQ(result_json(replaced)["frames"], 1);

  auto no_path = run(e, "file.import.videoFramesToLayers", json::object());
  ASSERT_FALSE(no_path);
  EXPECT_EQ(no_path.error().text(), "invalid parameters for `file.import.videoFramesToLayers`: need `path`");
  const size_t before = doc_of(e).layers.size();
  auto layers = run(e, "file.import.videoFramesToLayers", {{"path", dir / "shot"}});
  ASSERT_TRUE(layers) << layers.error().text();
  // Four, since f3.png joined the folder earlier in this test.
  EXPECT_EQ(result_json(layers)["layers"], 4);
  ASSERT_EQ(doc_of(e).layers.size(), before + 4);
  // Names count from 1 and the layers are appended in file order, so the last file ends at the
  // back of the list and is left active.
  EXPECT_EQ(doc_of(e).layers.back().name, "Frame 4");
  EXPECT_EQ(slot_of(e).active_layer_id, doc_of(e).layers.back().id);
}

}  // namespace
}  // namespace qv::commands::video_layers_test
