// Black and white matte removal: the per-pixel rule on semi-transparent pixels only, the step it
// records even when nothing changes, and the layers it refuses without a step.
#include "commands/layer/matte_commands.hpp"

#include <gtest/gtest.h>

#include "engine/dispatch.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands {
namespace {

using namespace engine;
using nlohmann::json;

constexpr raster::PixelFormat kRgbaF32{raster::ColorMode::Rgb, raster::SampleType::F32, true};

// One float RGBA layer "A" whose first pixels hold `pixels` (grey value, alpha) in a row.
Engine engine_with_pixels(const std::vector<std::array<float, 2>>& pixels) {
  Engine e = commands::new_full_engine();
  doc::Document d = doc::new_document("T", 16, 4, raster::ColorMode::Rgb, raster::SampleType::F32);
  raster::Surface s = raster::new_surface(kRgbaF32);
  for (size_t i = 0; i < pixels.size(); ++i) {
    const auto [v, a] = pixels[i];
    raster::write_pixel(s, static_cast<int32_t>(i), 0, std::vector<float>{v, v, v, a});
  }
  doc::Layer layer = doc::new_layer("A", std::move(s));
  const doc::LayerId id = layer.id;
  d.layers.push_back(std::move(layer));
  add_document(e, std::move(d));
  active_slot(e)->active_layer_id = id;
  return e;
}

std::array<float, 4> pixel(const Engine& e, int32_t x) {
  std::array<float, 4> v{};
  raster::sample_pixel(std::get<raster::Surface>(active_slot(e)->document->layers.front().content), x, 0, v);
  return v;
}

TEST(RemoveMatte, DividesTheMatteOutOfSemiTransparentPixelsOnly) {
  struct Case {
    const char* id;
    std::array<float, 2> before;  // grey, alpha
    float after;                  // grey
  };
  const Case cases[] = {
      {"layer.matting.removeBlackMatte", {0.25f, 0.5f}, 0.5f},
      {"layer.matting.removeBlackMatte", {0.6f, 0.5f}, 1.0f},  // clamped, not 1.2
      {"layer.matting.removeBlackMatte", {0.3f, 1.0f}, 0.3f},
      {"layer.matting.removeBlackMatte", {0.3f, 0.0f}, 0.3f},
      {"layer.matting.removeWhiteMatte", {0.75f, 0.5f}, 0.5f},
      {"layer.matting.removeWhiteMatte", {0.2f, 0.5f}, 0.0f},  // clamped, not -0.6
      {"layer.matting.removeWhiteMatte", {0.3f, 1.0f}, 0.3f},
  };
  for (const Case& c : cases) {
    // The pixel sits beside an opaque one so the layer's content bounds are never empty.
    Engine e = engine_with_pixels({c.before, {0.1f, 1.0f}});
    CommandResult r = execute_command(e, c.id, json::object(), false);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(result_value(r), json());
    const std::array<float, 4> got = pixel(e, 0);
    EXPECT_FLOAT_EQ(got[0], c.after) << c.id << " " << c.before[0] << "," << c.before[1];
    EXPECT_EQ(got[3], c.before[1]);
    EXPECT_EQ(pixel(e, 1), (std::array<float, 4>{0.1f, 0.1f, 0.1f, 1.0f}));
  }
}

TEST(RemoveMatte, AnEmptyLayerStillRecordsOneStep) {
  Engine e = engine_with_pixels({});
  const doc::Document before = *active_slot(e)->document;
  ASSERT_TRUE(execute_command(e, "layer.matting.removeWhiteMatte", json::object(), false));
  EXPECT_EQ(active_slot(e)->history.undo.size(), 1u);
  EXPECT_EQ(active_slot(e)->history.current_label, "Remove White Matte");
  EXPECT_EQ(std::get<raster::Surface>(active_slot(e)->document->layers.front().content),
            std::get<raster::Surface>(before.layers.front().content));
}

TEST(RemoveMatte, LockedAndNonPixelLayersAreRefusedWithoutAStep) {
  struct Case {
    std::function<void(doc::Layer&)> change;
    std::string error;
  };
  const Case cases[] = {
      {[](doc::Layer& l) { l.locks.all = true; }, "Could not complete your request because the layer \"A\" is locked"},
      {[](doc::Layer& l) { l.content = doc::TextContent{}; }, "not a pixel layer"},
      {[](doc::Layer& l) { l.content = doc::GroupContent{}; }, "not a pixel layer"},
  };
  for (const Case& c : cases) {
    Engine e = engine_with_pixels({{0.25f, 0.5f}});
    doc::Document d = *active_slot(e)->document;
    c.change(d.layers.front());
    active_slot(e)->document = std::make_shared<const doc::Document>(std::move(d));
    // Straight to the handler: the menu's availability check would stop the non-pixel layers first.
    CommandResult r = remove_matte(e, "Remove Black Matte", false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.error);
    EXPECT_TRUE(active_slot(e)->history.undo.empty());
  }
  Engine none = commands::new_full_engine();
  CommandResult r = remove_matte(none, "Remove Black Matte", false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "no active layer");
}

}  // namespace
}  // namespace qv::commands
