// "edit.autoBlendLayers": masks replace the old ones as one undo step, the blended layer and its name,
// and the refusals that change nothing.
#include "commands/edit/autoblend_commands.hpp"

#include <gtest/gtest.h>

#include "engine/dispatch.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::autoblend_commands_test {
namespace {

using namespace engine;
using nlohmann::json;

// Two overlapping opaque layers, "L" over (0..40) and "R" over (24..64) of a 64 x 32 canvas, both
// selected; "L" carries an old mask.
Engine engine_with_two_layers(raster::SampleType second = raster::SampleType::U8) {
  Engine e = commands::new_full_engine();
  doc::Document d = doc::new_document("B", 64, 32, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface l = raster::new_surface(testing::rgba8());
  EXPECT_TRUE(raster::fill_region(l, {0, 0, 40, 32}, std::vector<float>{0.2f, 0.2f, 0.2f, 1}));
  raster::Surface r = raster::new_surface({raster::ColorMode::Rgb, second, true});
  EXPECT_TRUE(raster::fill_region(r, {24, 0, 64, 32}, std::vector<float>{0.4f, 0.4f, 0.4f, 1}));
  doc::Layer a = doc::new_layer("L", std::move(l));
  a.mask = doc::new_hide_all_mask();
  doc::Layer b = doc::new_layer("R", std::move(r));
  const doc::LayerId ia = a.id, ib = b.id;
  d.layers.push_back(std::move(a));
  d.layers.push_back(std::move(b));
  add_document(e, std::move(d));
  DocumentSlot& s = *active_slot(e);
  s.active_layer_id = ib;
  s.selected_layers = {ia, ib};
  return e;
}

uint8_t mask_at(const doc::Layer& l, int32_t x, int32_t y) {
  return (*raster::read_region_raw(l.mask->surface, {x, y, x + 1, y + 1}))[0];
}

TEST(AutoBlend, PanoramaMasksSplitTheOverlapAlongOneSeam) {
  Engine e = engine_with_two_layers();
  const DocumentPtr before = active_slot(e)->document;
  CommandResult r = execute_command(e, "edit.autoBlendLayers", json::object(), false);
  ASSERT_TRUE(r) << r.error().text();
  const doc::Document& d = *active_slot(e)->document;
  ASSERT_EQ(d.layers.size(), 3u);
  const doc::Layer& blended = d.layers[2];
  EXPECT_EQ(result_value(r),
            (json{{"method", "panorama"}, {"layers", {d.layers[0].id, d.layers[1].id}}, {"blended", blended.id}}));
  EXPECT_EQ(blended.name, "Blended");
  EXPECT_EQ(active_slot(e)->active_layer_id, blended.id);
  // Each pixel belongs to one layer: the left one alone on 0..24, the right one alone on 40..64, and one
  // seam somewhere in the overlap between them.
  int32_t seam = -1;
  for (int32_t x = 0; x < 64; ++x) {
    EXPECT_EQ(mask_at(d.layers[0], x, 5) + mask_at(d.layers[1], x, 5), 255) << x;
    if (seam < 0 && mask_at(d.layers[1], x, 5) == 255) seam = x;
  }
  EXPECT_GE(seam, 24);
  EXPECT_LE(seam, 40);
  for (int32_t x = seam; x < 64; ++x) EXPECT_EQ(mask_at(d.layers[1], x, 5), 255) << x;
  // The bands carry each side's own tone (the layers are not exposure-matched) away from the seam.
  std::array<float, 4> px{};
  raster::sample_pixel(std::get<raster::Surface>(blended.content), 60, 5, px);
  EXPECT_NEAR(px[0], 0.4f, 2.0f / 255);
  raster::sample_pixel(std::get<raster::Surface>(blended.content), 2, 5, px);
  EXPECT_NEAR(px[0], 0.2f, 2.0f / 255);
  ASSERT_TRUE(execute_command(e, "edit.undo", json::object(), false));
  EXPECT_EQ(active_slot(e)->document, before);
}

TEST(AutoBlend, WithoutSeamlessTonesOnlyTheMasksChange) {
  Engine e = engine_with_two_layers();
  const doc::LayerId active = *active_slot(e)->active_layer_id;
  doc::Document d = *active_slot(e)->document;
  d.layers.push_back(doc::new_layer("Blended", raster::new_surface(testing::rgba8())));
  active_slot(e)->document = std::make_shared<const doc::Document>(std::move(d));
  CommandResult r = execute_command(e, "edit.autoBlendLayers", {{"method", "stack"}, {"seamlessTones", false}}, false);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(result_value(r)["blended"], nullptr);
  EXPECT_EQ(active_slot(e)->document->layers.size(), 3u);
  EXPECT_EQ(active_slot(e)->active_layer_id, active);
  // The old hide-all mask is gone: the left layer shows where only it covers.
  EXPECT_EQ(mask_at(active_slot(e)->document->layers[0], 2, 2), 255);
  EXPECT_EQ(mask_at(active_slot(e)->document->layers[0], 60, 2), 0);
  CommandResult r2 = execute_command(e, "edit.autoBlendLayers", {{"method", 3}}, false);
  ASSERT_TRUE(r2);
  // Directly above the last blended layer, under the existing one, under the same name.
  const doc::Layer& made = active_slot(e)->document->layers[2];
  EXPECT_EQ(made.name, "Blended");
  EXPECT_EQ(made.id, result_value(r2)["blended"].get<doc::LayerId>());
  EXPECT_EQ(active_slot(e)->document->layers[3].name, "Blended");
}

TEST(AutoBlend, RefusalsChangeNothing) {
  struct Case {
    json params;
    std::function<void(Engine&)> setup;
    std::string error;
  };
  const Case cases[] = {
      {{{"method", "stacks"}}, {}, "`method` must be panorama|stack"},
      {json::object(), [](Engine& e) { active_slot(e)->selected_layers.clear(); }, "select two or more pixel layers"},
      {json::object(),
       [](Engine& e) {
         doc::Document d = *active_slot(e)->document;
         for (doc::Layer& l : d.layers) raster::insert_tile(std::get<raster::Surface>(l.content), {40, 40},
                                                            raster::new_filled_tile(std::get<raster::Surface>(l.content), std::vector<float>{1, 1, 1, 1}));
         for (doc::Layer& l : d.layers) std::get<raster::Surface>(l.content).tiles.erase({0, 0});
         active_slot(e)->document = std::make_shared<const doc::Document>(std::move(d));
       },
       "the selected layers are empty"},
  };
  for (const Case& c : cases) {
    Engine e = engine_with_two_layers();
    if (c.setup) c.setup(e);
    const DocumentPtr before = active_slot(e)->document;
    CommandResult r = run_auto_blend_layers(e, c.params);
    ASSERT_FALSE(r) << c.error;
    EXPECT_NE(r.error().text().find(c.error), std::string::npos) << r.error().text();
    EXPECT_EQ(active_slot(e)->document, before);
  }
  Engine mixed = engine_with_two_layers(raster::SampleType::U16);
  CommandResult r = execute_command(mixed, "edit.autoBlendLayers", json::object(), false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "the layers have different pixel formats");
}

}  // namespace
}  // namespace qv::commands::autoblend_commands_test
