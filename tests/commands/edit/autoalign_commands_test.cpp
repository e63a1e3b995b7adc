// "edit.autoAlignLayers": a layer holding a shifted copy of the reference's picture is moved back onto
// it as one undo step; the refusals leave the document as it was.
#include "commands/edit/autoalign_commands.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/dispatch.hpp"
#include "support/engine_fixture.hpp"
#include "support/photo_fixture.hpp"

namespace qv::commands::autoalign_commands_test {
namespace {

using namespace engine;
using engine::testing::result_json;
using engine::testing::run;
using nlohmann::json;

// Documents are kW x kH, while the scene is drawn kW + 20 = 340 wide. A view that starts at x = 9
// therefore still ends inside the scene, at 9 + 320 = 329.
constexpr uint32_t kW = 320, kH = 220;

// "Base" shows the scene from (0, 0); "Moved" shows it from (9, 5), so its content sits 9 px left and
// 5 px up of where it belongs. Both selected.
Engine shifted_layers(const std::vector<float>& scene) {
  doc::Document a = test::scene_document(scene, kW + 20, 0, 0, kW, kH, "A");
  doc::Document b = test::scene_document(scene, kW + 20, 9, 5, kW, kH, "B");
  a.layers[0].name = "Base";
  doc::Layer moved = std::move(b.layers[0]);
  moved.name = "Moved";
  // Both ids are copied out before the layer is moved into the document, and the document into the
  // engine. The selection set below needs them after those moves.
  const doc::LayerId base_id = a.layers[0].id, moved_id = moved.id;
  a.layers.push_back(std::move(moved));
  Engine e = testing::engine_with(std::move(a));
  e.slots[0].selected_layers = {base_id, moved_id};
  e.slots[0].active_layer_id = moved_id;
  return e;
}

// Mean absolute difference per colour channel between the layer and the scene, taken on every
// fourth pixel. The grid starts 30 px in and stops at x = 286 and y = 186, so it stays within the
// content of a layer moved by (9, 5).
double error_against_scene(const doc::Layer& l, const std::vector<float>& scene) {
  double sum = 0;
  size_t n = 0;
  for (int32_t y = 30; y < 190; y += 4)
    for (int32_t x = 30; x < 290; x += 4) {
      std::array<float, 4> px{};
      raster::sample_pixel(std::get<raster::Surface>(l.content), x, y, px);
      // The scene is row by row with three floats per pixel and a stride of kW + 20. Pixel (30,
      // 30) starts at (30 * 340 + 30) * 3 = 30690.
      for (int c = 0; c < 3; ++c) sum += std::fabs(px[c] - scene[(size_t(y) * (kW + 20) + size_t(x)) * 3 + c]);
      n += 3;
    }
  return sum / double(n);
}

TEST(AutoAlign, TheShiftedLayerMovesBackOntoTheReference) {
  const std::vector<float> scene = test::drawn_scene(kW + 20, kH, 11);
  Engine e = shifted_layers(scene);
  const raster::Surface base_before = std::get<raster::Surface>(e.slots[0].document->layers[0].content);
  // Proves that the layer starts out misplaced. Without this, the small error expected at the end
  // could be met by a command that did nothing.
  ASSERT_GT(error_against_scene(e.slots[0].document->layers[1], scene), 0.05);
  CommandResult r = run(e, "edit.autoAlignLayers", {{"projection", "reposition"}, {"interpolation", "nearest"}});
  ASSERT_TRUE(r) << r.error().text();
  const json& out = result_json(r);
  const doc::Document& d = *e.slots[0].document;
  EXPECT_EQ(out["reference"], d.layers[0].id);
  EXPECT_EQ(out["layout"], "reposition");
  EXPECT_EQ(out["failed"], json::array());
  ASSERT_EQ(out["aligned"].size(), 1u);  // the reference stays where it is
  EXPECT_EQ(out["aligned"][0]["layer"], d.layers[1].id);
  EXPECT_GT(out["aligned"][0]["matches"].get<int>(), 10);
  // Elements 2 and 5 are the x and y translation of a row-major matrix with three columns, and
  // must undo the (9, 5) offset.
  EXPECT_NEAR(out["aligned"][0]["matrix"][2].get<double>(), 9, 0.5);
  EXPECT_NEAR(out["aligned"][0]["matrix"][5].get<double>(), 5, 0.5);
  EXPECT_EQ(std::get<raster::Surface>(d.layers[0].content).tiles, base_before.tiles);  // shared, not rewritten
  EXPECT_LT(error_against_scene(d.layers[1], scene), 0.01);
  EXPECT_EQ(e.slots[0].history.current_label, "Auto-Align Layers");
  EXPECT_EQ(d.width, kW);
}

TEST(AutoAlign, RefusalsChangeNothing) {
  const std::vector<float> scene = test::drawn_scene(kW + 20, kH, 11);
  Engine e = shifted_layers(scene);
  const std::string prefix = "invalid parameters for `edit.autoAlignLayers`: ";
  // Projection names are case-sensitive: `auto` is in the accepted list, `Auto` is refused.
  CommandResult r = run(e, "edit.autoAlignLayers", {{"projection", "Auto"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(),
            prefix + "unknown projection `Auto` (auto|perspective|cylindrical|spherical|collage|reposition)");
  r = run(e, "edit.autoAlignLayers", {{"reference", 999999}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), prefix + "reference 999999 is not a selected pixel layer");
  // Leaves a single selected layer, so there is nothing to align against it.
  e.slots[0].selected_layers = {e.slots[0].document->layers[0].id};
  r = run(e, "edit.autoAlignLayers");
  ASSERT_FALSE(r);
  // Checked once after all three refusals, so an edit made by any of them would show here.
  EXPECT_EQ(e.slots[0].revision, 1u);
}

}  // namespace
}  // namespace qv::commands::autoalign_commands_test
