// Layer exports: the one-layer document (hidden layers too, cropped to visible pixels, outside its
// groups), the written file, the resize by scale, the path rules, and the source left as it was.
#include "commands/layer/layer_export.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/jobs.hpp"
#include "io/open_save.hpp"
#include "support/engine_fixture.hpp"
#include "support/temp_dir.hpp"

namespace qv::commands::layer_export_test {
namespace {

using namespace engine;
using nlohmann::json;

constexpr raster::PixelFormat kRgba8{raster::ColorMode::Rgb, raster::SampleType::U8, true};

// A 64 x 64 document with a group at half opacity holding a hidden layer "A": an opaque orange block
// over x 10..40, y 5..15; an empty layer "E" beside the group. "A" is active.
Engine export_engine(raster::ColorMode mode = raster::ColorMode::Rgb) {
  doc::Document d = doc::new_document("T", 64, 64, mode, raster::SampleType::U8);
  raster::Surface s = raster::new_surface(kRgba8);
  std::vector<float> block(30 * 10 * 4);
  for (size_t i = 0; i < block.size(); i += 4) block[i] = 1.0f, block[i + 1] = 0.5f, block[i + 2] = 0.0f, block[i + 3] = 1.0f;
  EXPECT_TRUE(raster::write_region(s, {10, 5, 40, 15}, block));
  doc::Layer a = doc::new_layer("A", std::move(s));
  a.visible = false;
  doc::Layer group = doc::new_layer("G", doc::GroupContent{});
  group.opacity = 0.5f;
  std::get<doc::GroupContent>(group.content).children.push_back(std::move(a));
  d.layers.push_back(std::move(group));
  d.layers.push_back(doc::new_layer("E", raster::new_surface(kRgba8)));
  Engine e = engine::testing::engine_with(std::move(d));
  const auto& doc = *active_slot(e)->document;
  active_slot(e)->active_layer_id = std::get<doc::GroupContent>(doc.layers.front().content).children.front().id;
  return e;
}

std::vector<uint8_t> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(LayerExport, WritesTheLayerAloneCroppedToItsPixels) {
  test::TempDir dir;
  Engine e = export_engine();
  const auto before = active_slot(e)->document;
  const std::string path = dir / "a.PNG";
  CommandResult r = execute_command(e, "layer.quickExportAsPng", {{"path", path}}, false);
  ASSERT_TRUE(r) << r.error().text();
  const json& v = result_value(r);
  EXPECT_EQ(v["path"], path);
  EXPECT_EQ(v["width"], 30);
  EXPECT_EQ(v["height"], 10);
  const std::vector<uint8_t> bytes = file_bytes(path);
  EXPECT_EQ(v["bytes"], bytes.size());
  auto opened = io::open_document("a.png", bytes);
  ASSERT_TRUE(opened);
  std::array<float, 4> px{};
  raster::sample_pixel(std::get<raster::Surface>(opened->document.layers.front().content), 3, 3, px);
  // Hidden in the source and inside a half-opaque group: written visible and at full opacity.
  EXPECT_EQ(px, (std::array<float, 4>{1.0f, 128.0f / 255.0f, 0.0f, 1.0f}));
  EXPECT_EQ(active_slot(e)->document, before);
  EXPECT_TRUE(active_slot(e)->history.undo.empty());
}

TEST(LayerExport, ScalesThroughImageSize) {
  struct Case {
    json scale;
    int width, height;
  };
  const Case cases[] = {{50, 15, 5}, {0.1, 1, 1}, {"50", 30, 10}, {100.0005, 30, 10}, {200, 60, 20}};
  for (const Case& c : cases) {
    test::TempDir dir;
    Engine e = export_engine();
    CommandResult r = execute_command(e, "layer.exportAs", {{"path", dir / "a.png"}, {"scale", c.scale}}, false);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(result_value(r)["width"], c.width) << c.scale.dump();
    EXPECT_EQ(result_value(r)["height"], c.height) << c.scale.dump();
  }
}

TEST(LayerExport, ChoosesTheFormatByExtensionAndRefusesBadPaths) {
  test::TempDir dir;
  Engine e = export_engine();
  const std::string jpeg = dir / "a.jpg";
  ASSERT_TRUE(execute_command(e, "layer.exportAs", {{"path", jpeg}}, false));
  const std::vector<uint8_t> bytes = file_bytes(jpeg);
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0xD8);

  struct Case {
    const char* id;
    json params;
    std::string error;
  };
  const Case cases[] = {
      {"layer.quickExportAsPng", {{"path", jpeg}}, "Quick Export as PNG writes .png files"},
      {"layer.quickExportAsPng", {{"path", "png"}}, "Quick Export as PNG writes .png files"},
      {"layer.exportAs", json::object(), "missing `path` (UIs ask for one)"},
      {"layer.exportAs", {{"path", 3}}, "missing `path` (UIs ask for one)"},
  };
  for (const Case& c : cases) {
    CommandResult r = export_layer(e, c.params, c.id, std::string_view(c.id) == "layer.quickExportAsPng");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), CommandError::invalid_params(c.id, c.error));
  }
  // The parameters are judged before the layer is made into a document; with a path, an empty layer
  // says so.
  const doc::LayerId empty = active_slot(e)->document->layers.back().id;
  CommandResult r = export_layer(e, {{"layer", empty}}, "layer.exportAs", false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), CommandError::invalid_params("layer.exportAs", "missing `path` (UIs ask for one)"));
  r = export_layer(e, {{"layer", empty}, {"path", dir / "e.png"}}, "layer.exportAs", false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "the layer is empty");
}

// A request without a usable path is refused before any pixel of the layer is read, so a layer of the
// largest size is refused as quickly as a small one.
TEST(LayerExport, ARequestWithoutAPathIsRefusedBeforeTheLayerIsRead) {
  Engine e = commands::new_full_engine();
  ASSERT_TRUE(engine::testing::run(e, "file.new", {{"width", 300000}, {"height", 300000}}));
  for (const char* id : {"layer.quickExportAsPng", "layer.exportAs"}) {
    SCOPED_TRACE(id);
    CommandResult r = engine::testing::run(e, id, json::object(), true);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), CommandError::invalid_params(id, "missing `path` (UIs ask for one)"));
    EXPECT_TRUE(running_job_snapshots(e).empty());
  }
}

// When background work is allowed an export is a job: the reply names it at once, the file it writes is
// the one the export at once writes, the document keeps its history, and a job cancelled before it writes
// leaves no file.
TEST(LayerExport, ExportsRunAsJobsThatWriteWhatAnExportAtOnceWrites) {
  for (const char* id : {"layer.quickExportAsPng", "layer.exportAs"}) {
    SCOPED_TRACE(id);
    test::TempDir dir;
    const std::string want_path = dir / "at-once.png", got_path = dir / "job.png", cancelled_path = dir / "no.png";
    Engine at_once = export_engine();
    ASSERT_TRUE(execute_command(at_once, id, {{"path", want_path}, {"scale", 50}}, false));

    Engine e = export_engine();
    const auto before = active_slot(e)->document;
    CommandResult started = execute_command(e, id, {{"path", got_path}, {"scale", 50}}, true);
    ASSERT_TRUE(started) << started.error().text();
    const StartedJob* job = started_job(started);
    ASSERT_NE(job, nullptr) << "ran in the foreground";
    CommandResult done = wait_for_command_job(e, job->id);
    ASSERT_TRUE(done) << done.error().text();
    EXPECT_EQ(file_bytes(got_path), file_bytes(want_path));
    EXPECT_FALSE(file_bytes(got_path).empty());
    EXPECT_EQ(active_slot(e)->document, before);
    EXPECT_TRUE(active_slot(e)->history.undo.empty());

    CommandResult stopped = engine::testing::run_and_cancel(e, id, {{"path", cancelled_path}});
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().kind, CommandError::Kind::Cancelled) << stopped.error().text();
    EXPECT_FALSE(std::filesystem::exists(cancelled_path));
    EXPECT_EQ(active_slot(e)->document, before);
  }
}

TEST(LayerExport, ALayerAcrossTileRowsKeepsEveryRowInPlace) {
  // Rows 250..520 of a tall canvas, each row's red its distance from the top of the block.
  doc::Document d = doc::new_document("T", 40, 600, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface s = raster::new_surface(kRgba8);
  for (int32_t y = 250; y < 520; ++y)
    for (int32_t x = 3; x < 13; ++x)
      raster::write_pixel(s, x, y, std::vector<float>{float((y - 250) % 256) / 255.0f, 0.0f, 0.0f, 1.0f});
  d.layers.push_back(doc::new_layer("A", std::move(s)));
  auto alone = layer_to_document(d, d.layers.front().id);
  ASSERT_TRUE(alone);
  EXPECT_EQ(alone->width, 10u);
  EXPECT_EQ(alone->height, 270u);
  for (const int32_t y : {0, 5, 6, 7, 200, 255, 256, 269}) {
    std::array<float, 4> px{};
    raster::sample_pixel(std::get<raster::Surface>(alone->layers.front().content), 4, y, px);
    EXPECT_EQ(px, (std::array<float, 4>{float(y % 256) / 255.0f, 0.0f, 0.0f, 1.0f})) << "row " << y;
  }
}

TEST(LayerExport, IndexedDocumentsGiveRgbLayers) {
  Engine e = export_engine(raster::ColorMode::Indexed);
  auto alone = layer_to_document(*active_slot(e)->document, *active_slot(e)->active_layer_id);
  ASSERT_TRUE(alone);
  EXPECT_EQ(alone->mode, raster::ColorMode::Indexed);
  EXPECT_EQ(std::get<raster::Surface>(alone->layers.front().content).format,
            (raster::PixelFormat{raster::ColorMode::Rgb, raster::SampleType::U8, true}));
  EXPECT_EQ(alone->name, "A");
}

}  // namespace
}  // namespace qv::commands::layer_export_test
