// The panorama merge through the dispatcher: two shifted crops of one drawn scene come back as one
// document of the scene's size whose composite shows the scene, inline and as a background job; the
// parameter errors leave nothing behind.
#include "commands/photo/rizovuzeda.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "compose/preview.hpp"
#include "edit/layers/panorama_steps.hpp"
#include "io/open_save.hpp"
#include "support/engine_fixture.hpp"
#include "support/image_files.hpp"
#include "support/photo_fixture.hpp"
#include "support/temp_dir.hpp"

namespace qv::commands::rizovuzeda_test {
namespace {

using namespace engine;
using engine::testing::result_json;
using engine::testing::run;
using nlohmann::json;

constexpr uint32_t kSceneW = 560, kSceneH = 300;

// The scene's left 340 columns and its right 340 (120 in common), open as two documents.
Engine engine_with_crops(const std::vector<float>& scene) {
  Engine e = new_full_engine();
  add_document(e, test::scene_document(scene, kSceneW, 0, 0, 340, kSceneH, "left.png"));
  add_document(e, test::scene_document(scene, kSceneW, 220, 0, 340, kSceneH, "right.png"));
  return e;
}

// The mean absolute difference between the merged document's composite and the scene over the
// columns [x0, x1) of the middle rows, on 0..1.
double composite_error(const doc::Document& d, const std::vector<float>& scene, int32_t x0, int32_t x1) {
  const raster::Surface flat =
      compose::composite_to_surface(d, {raster::ColorMode::Rgb, raster::SampleType::F32, true});
  double sum = 0;
  size_t n = 0;
  for (int32_t y = 40; y < 260; y += 3)
    for (int32_t x = x0; x < x1; x += 3) {
      std::array<float, 4> px{};
      raster::sample_pixel(flat, x, y, px);
      for (int c = 0; c < 3; ++c) sum += std::fabs(px[c] - scene[(size_t(y) * kSceneW + size_t(x)) * 3 + c]);
      n += 3;
    }
  return sum / double(n);
}

TEST(Rizovuzeda, TwoShiftedCropsMergeIntoTheScene) {
  const std::vector<float> scene = test::drawn_scene(kSceneW, kSceneH);
  Engine e = engine_with_crops(scene);
  CommandResult r = run(e, "file.automate.rizovuzeda",
                        {{"useOpenDocuments", true}, {"layout", "reposition"}, {"contentAwareFill", true}});
  ASSERT_TRUE(r) << r.error().text();
  const json& out = result_json(r);
  ASSERT_EQ(e.slots.size(), 3u);
  EXPECT_EQ(out["document"], 2);
  EXPECT_EQ(*e.active_document, 2u);
  EXPECT_EQ(out["layout"], "reposition");
  EXPECT_EQ(out["placed"], json({"left.png", "right.png"}));
  EXPECT_EQ(out["failed"], json::array());
  EXPECT_EQ(out["layers"], 3);
  EXPECT_EQ(out["photometric"]["gains"].size(), 2u);
  const doc::Document& d = *e.slots[2].document;
  EXPECT_EQ(d.name, "Untitled_Panorama3");
  EXPECT_NEAR(d.width, kSceneW, 2);
  EXPECT_NEAR(d.height, kSceneH, 2);
  // One masked layer per source, in source order, then the edge fill on top.
  ASSERT_EQ(d.layers.size(), 3u);
  EXPECT_EQ(d.layers[0].name, "left.png");
  EXPECT_EQ(d.layers[1].name, "right.png");
  EXPECT_TRUE(d.layers[0].mask && d.layers[1].mask);
  EXPECT_EQ(d.layers[2].name, "Content-Aware Fill");
  EXPECT_FALSE(d.layers[2].mask);
  // The seam lies somewhere in the common part; on both sides of it the picture is the scene.
  EXPECT_LT(composite_error(d, scene, 10, 200), 0.02);
  EXPECT_LT(composite_error(d, scene, 230, 330), 0.04);
  EXPECT_LT(composite_error(d, scene, 360, 550), 0.02);
  // The sources are untouched.
  EXPECT_EQ(e.slots[0].revision, 1u);
  EXPECT_EQ(e.slots[1].revision, 1u);
}

TEST(Rizovuzeda, VignetteRemovalFindsNoneWhereThereIsNone) {
  const std::vector<float> scene = test::drawn_scene(kSceneW, kSceneH);
  Engine e = engine_with_crops(scene);
  CommandResult r = run(e, "file.automate.rizovuzeda",
                        {{"useOpenDocuments", true}, {"layout", "reposition"}, {"vignetteRemoval", true}});
  ASSERT_TRUE(r) << r.error().text();
  const json& v = result_json(r)["photometric"]["vignette"];
  EXPECT_LT(std::fabs(v[0].get<double>()), 0.05) << v.dump();
  EXPECT_LT(composite_error(*e.slots.back().document, scene, 10, 200), 0.02);
}

TEST(Rizovuzeda, VignettedCropsRegisterAndTheFallOffIsRemoved) {
  // Both crops darkened towards their corners by e^(-0.3 r^2), as a lens does. The drawn scene's flat
  // patches get a faint grain: on perfectly flat patches the descriptors' comparisons would read the
  // fall-off's direction instead of the scene, which no photograph shows.
  std::vector<float> scene = test::drawn_scene(kSceneW, kSceneH);
  uint64_t state = 5;
  for (float& v : scene) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    v = std::clamp(v + (static_cast<float>((state >> 40) % 1000) / 1000.0f - 0.5f) * 0.02f, 0.0f, 1.0f);
  }
  Engine e = new_full_engine();
  for (const auto& [x0, name] : {std::pair{0, "left.png"}, std::pair{220, "right.png"}})
    add_document(e, test::scene_document(scene, kSceneW, x0, 0, 340, kSceneH, name, 1.0f,
                                         raster::SampleType::U8, -0.3f));
  CommandResult r = run(e, "file.automate.rizovuzeda",
                        {{"useOpenDocuments", true}, {"layout", "reposition"}, {"vignetteRemoval", true}});
  ASSERT_TRUE(r) << r.error().text();
  const json& v = result_json(r)["photometric"]["vignette"];
  EXPECT_NEAR(v[0].get<double>() + v[1].get<double>(), -0.3, 0.08) << v.dump();
  // Corrected, the corners show the scene as brightly as the middle does.
  EXPECT_LT(composite_error(*e.slots.back().document, scene, 10, 60), 0.03);
  EXPECT_LT(composite_error(*e.slots.back().document, scene, 500, 550), 0.03);
}

TEST(Rizovuzeda, FilesWithoutBlendBecomeUnmaskedLayers) {
  const std::vector<float> scene = test::drawn_scene(kSceneW, kSceneH);
  test::TempDir dir;
  for (const auto& [name, x] : {std::pair{"a.png", 0}, std::pair{"b.png", 220}}) {
    auto saved =
        io::save_document(test::scene_document(scene, kSceneW, x, 0, 340, kSceneH, name), dir / name);
    ASSERT_TRUE(saved);
    test::write_bytes(dir / name, saved->bytes);
  }
  Engine e = new_full_engine();
  // A folder lists its pictures sorted; without blending the fill is not made either.
  CommandResult r =
      run(e, "file.automate.rizovuzeda",
          {{"paths", dir.path.string()}, {"layout", 7}, {"blend", false}, {"contentAwareFill", true}});
  ASSERT_TRUE(r) << r.error().text();
  const doc::Document& d = *e.slots.at(0).document;
  EXPECT_EQ(d.name, "Untitled_Panorama1");
  ASSERT_EQ(d.layers.size(), 2u);
  EXPECT_EQ(d.layers[0].name, "a.png");
  EXPECT_FALSE(d.layers[0].mask);
  EXPECT_FALSE(d.layers[1].mask);
  EXPECT_EQ(result_json(r)["photometric"], json::object());
  // The automatic layout fits a full homography, whose sub-pixel wobble the hard-edged scene shows.
  EXPECT_LT(composite_error(d, scene, 360, 550), 0.05);
}

TEST(Rizovuzeda, AsABackgroundJobTheDocumentArrivesWhenApplied) {
  const std::vector<float> scene = test::drawn_scene(kSceneW, kSceneH);
  Engine e = engine_with_crops(scene);
  CommandResult r = run(e, "file.automate.rizovuzeda", {{"useOpenDocuments", true}}, true);
  ASSERT_TRUE(r) << r.error().text();
  const StartedJob* job = std::get_if<StartedJob>(&r.value());
  ASSERT_TRUE(job);
  EXPECT_EQ(e.slots.size(), 2u);
  CommandResult done = wait_for_command_job(e, job->id);
  ASSERT_TRUE(done) << done.error().text();
  ASSERT_EQ(e.slots.size(), 3u);
  EXPECT_EQ(std::get<json>(done.value())["document"], 2);
  EXPECT_EQ(e.slots[2].document->name, "Untitled_Panorama3");
}

TEST(Rizovuzeda, CancelledRunsEndWithoutADocument) {
  const std::vector<float> scene = test::drawn_scene(kSceneW, kSceneH);
  Engine e = engine_with_crops(scene);
  // The pipeline looks at the flag after aligning, before each warp and after blending.
  RizovuzedaRequest request;
  auto sources = load_merge_sources(e.slots, {{"useOpenDocuments", true}}, "file.automate.rizovuzeda");
  ASSERT_TRUE(sources);
  request.sources = std::move(*sources);
  JobProgress progress;
  progress.cancel();
  auto direct = run_rizovuzeda_pipeline(request, progress);
  ASSERT_FALSE(direct);
  EXPECT_EQ(direct.error().text(), "cancelled");

  CommandResult r = run(e, "file.automate.rizovuzeda", {{"useOpenDocuments", true}}, true);
  ASSERT_TRUE(r) << r.error().text();
  const uint64_t id = std::get<StartedJob>(r.value()).id;
  ASSERT_TRUE(run(e, "jobs.cancel", {{"job", id}}));
  CommandResult done = wait_for_command_job(e, id);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().kind, CommandError::Kind::Cancelled);
  EXPECT_EQ(e.slots.size(), 2u);
}

TEST(Rizovuzeda, BadParametersAddNothing) {
  const std::vector<float> scene = test::drawn_scene(kSceneW, kSceneH);
  Engine e = new_full_engine();
  add_document(e, test::scene_document(scene, kSceneW, 0, 0, 200, 100, "only"));
  const struct {
    json params;
    const char* message;
  } cases[] = {
      {{{"useOpenDocuments", true}, {"layout", "Auto"}},
       "invalid parameters for `file.automate.rizovuzeda`: unknown layout `Auto` "
       "(auto|perspective|cylindrical|spherical|collage|reposition)"},
      {{{"useOpenDocuments", true}},
       "invalid parameters for `file.automate.rizovuzeda`: Rizovuzeda needs two or more images"},
      {{{"useOpenDocuments", false}, {"paths", json::array({1, 2})}},
       "invalid parameters for `file.automate.rizovuzeda`: pass \"paths\" (files or a folder) or "
       "\"useOpenDocuments\": true"},
      {{{"useOpenDocuments", "true"}, {"paths", json::array({1, 2})}},
       "invalid parameters for `file.automate.rizovuzeda`: `useOpenDocuments` must be true or false"},
  };
  for (const auto& c : cases) {
    CommandResult r = run(e, "file.automate.rizovuzeda", c.params);
    ASSERT_FALSE(r) << c.params.dump();
    EXPECT_EQ(r.error().text(), c.message);
  }
  // Two pictures that share nothing cannot be placed.
  add_document(e, test::scene_document(test::drawn_scene(200, 100, 99), 200, 0, 0, 200, 100, "other"));
  CommandResult r = run(e, "file.automate.rizovuzeda", {{"useOpenDocuments", true}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "Rizovuzeda couldn't find enough matching detail between the images");
  EXPECT_EQ(e.slots.size(), 2u);
}

TEST(Rizovuzeda, FocalLengthComesFromTheRequestElseTheUpperExifMedian) {
  RizovuzedaRequest request;
  for (double mm : {24.0, 50.0}) {
    MergeSource s;
    s.exif.focal_length_35mm = mm;
    request.sources.sources.push_back(std::move(s));
  }
  EXPECT_EQ(rizovuzeda_focal(request), 50.0);
  request.sources.sources.push_back(MergeSource{});
  EXPECT_EQ(rizovuzeda_focal(request), 50.0);
  request.focal_length = 35.0;
  EXPECT_EQ(rizovuzeda_focal(request), 35.0);
  request.focal_length.reset();
  request.sources.sources.clear();
  EXPECT_EQ(rizovuzeda_focal(request), std::nullopt);
}

}  // namespace
}  // namespace qv::commands::rizovuzeda_test
namespace qv::commands::rizovuzeda_test {
namespace {

// Two crops of one scene merged in either order: the same size, and along the seam (every row of
// the common columns) no pixel of the composite differs from the scene by more than 2 levels, so the
// blend leaves no dark line where the seam meets an image's edge. That holds for every layout that
// keeps the scene's plane; the cylindrical and spherical ones project it onto a curved surface, so
// they are held to giving the same size in either order.
TEST(Rizovuzeda, EitherOrderGivesTheSceneWithoutASeamLine) {
  constexpr uint32_t kW = 640, kH = 320;
  const std::vector<float> scene = test::drawn_scene(kW, kH);
  struct Layout {
    const char* name;
    bool planar;
  };
  for (const Layout layout :
       {Layout{"reposition", true}, Layout{"auto", true}, Layout{"perspective", true},
        Layout{"collage", true}, Layout{"cylindrical", false}, Layout{"spherical", false}}) {
    std::optional<std::pair<uint32_t, uint32_t>> size;
    for (const bool right_first : {false, true}) {
      SCOPED_TRACE(std::string(layout.name) + (right_first ? " [right, left]" : " [left, right]"));
      Engine e = new_full_engine();
      const auto left = test::scene_document(scene, kW, 0, 0, 400, kH, "left.png");
      const auto right = test::scene_document(scene, kW, 240, 0, 400, kH, "right.png");
      add_document(e, right_first ? right : left);
      add_document(e, right_first ? left : right);
      CommandResult r =
          run(e, "file.automate.rizovuzeda", {{"useOpenDocuments", true}, {"layout", layout.name}});
      ASSERT_TRUE(r) << r.error().text();
      const doc::Document& d = *e.slots[2].document;
      if (!size) size = {d.width, d.height};
      EXPECT_EQ(std::pair(d.width, d.height), *size);
      if (!layout.planar) continue;
      EXPECT_EQ(d.width, kW);
      EXPECT_EQ(d.height, kH);
      const raster::Surface flat =
          compose::composite_to_surface(d, {raster::ColorMode::Rgb, raster::SampleType::U8, true});
      int worst = 0;
      int32_t worst_x = 0, worst_y = 0;
      for (int32_t y = 0; y < int32_t(kH); ++y)
        for (int32_t x = 220; x < 420; ++x) {
          std::array<float, 4> px{};
          raster::sample_pixel(flat, x, y, px);
          for (int c = 0; c < 3; ++c) {
            const int want = int(std::lround(scene[(size_t(y) * kW + size_t(x)) * 3 + c] * 255));
            const int got = int(std::lround(px[c] * 255));
            if (std::abs(got - want) > worst) worst = std::abs(got - want), worst_x = x, worst_y = y;
          }
        }
      EXPECT_LE(worst, 2) << "at " << worst_x << ", " << worst_y;
    }
  }
}

// The inspection reports each merged layer's bounds as [x, y, width, height] of the pixels it holds:
// the right crop starts at 220 and runs 340 columns, to the scene's right edge.
TEST(Rizovuzeda, InspectionBoundsAreTheLayersPixels) {
  const std::vector<float> scene = test::drawn_scene(kSceneW, kSceneH);
  Engine e = engine_with_crops(scene);
  ASSERT_TRUE(run(e, "file.automate.rizovuzeda", {{"useOpenDocuments", true}, {"layout", "reposition"}}));
  const doc::Document& d = *e.slots[2].document;
  CommandResult inspected = run(e, "document.inspect", json::object());
  ASSERT_TRUE(inspected) << inspected.error().text();
  const json& layers = result_json(inspected)["layers"];  // topmost first
  ASSERT_EQ(layers.size(), d.layers.size());
  for (size_t i = 0; i < d.layers.size(); ++i) {
    const auto& surface = std::get<raster::Surface>(d.layers[i].content);
    const geom::Rect b = raster::surface_content_bounds(surface);
    EXPECT_EQ(layers[d.layers.size() - 1 - i]["bounds"], json({b.x0, b.y0, b.width(), b.height()}))
        << d.layers[i].name;
  }
  const json& right = layers[0];
  ASSERT_EQ(right["name"], "right.png");
  EXPECT_NEAR(right["bounds"][0].get<double>(), 220, 2);
  EXPECT_NEAR(right["bounds"][0].get<double>() + right["bounds"][2].get<double>(), kSceneW, 2);
}

}  // namespace
}  // namespace qv::commands::rizovuzeda_test
