// The Matting commands: matte removal's per-pixel rule on semi-transparent pixels only, Defringe's
// width and growth of interior colour, Color Decontaminate against the layer's own alpha, the samples
// none of them may touch, the step recorded even when nothing changes, and the layers refused.
#include "commands/layer/matte_commands.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "engine/dispatch.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::matte_commands_test {
namespace {

using namespace engine;
using nlohmann::json;

constexpr raster::PixelFormat kRgbaF32{raster::ColorMode::Rgb, raster::SampleType::F32, true};

// A side x side document whose active layer "A" holds `s`, above an empty layer "B".
Engine engine_with_surface(raster::Surface s, raster::ColorMode mode = raster::ColorMode::Rgb,
                           raster::SampleType sample = raster::SampleType::F32, uint32_t side = 64) {
  doc::Document d = doc::new_document("T", side, side, mode, sample);
  d.layers.push_back(doc::new_layer("B", raster::new_surface(s.format)));
  d.layers.push_back(doc::new_layer("A", std::move(s)));
  Engine e = engine::testing::engine_with(std::move(d));
  active_slot(e)->active_layer_id = active_slot(e)->document->layers.back().id;
  return e;
}

const raster::Surface& layer_a(const Engine& e) {
  return std::get<raster::Surface>(active_slot(e)->document->layers.back().content);
}

// A float RGBA layer "A" whose first pixels of row 0 hold `pixels` (grey value, alpha).
Engine engine_with_pixels(const std::vector<std::array<float, 2>>& pixels) {
  raster::Surface s = raster::new_surface(kRgbaF32);
  for (size_t i = 0; i < pixels.size(); ++i) {
    const auto [v, a] = pixels[i];
    raster::write_pixel(s, static_cast<int32_t>(i), 0, std::vector<float>{v, v, v, a});
  }
  return engine_with_surface(std::move(s));
}

std::array<float, 4> pixel(const Engine& e, int32_t x) {
  std::array<float, 4> v{};
  raster::sample_pixel(layer_a(e), x, 0, v);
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
  EXPECT_EQ(layer_a(e), std::get<raster::Surface>(before.layers.back().content));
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
    c.change(d.layers.back());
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

std::vector<float> samples(const raster::Surface& s, const geom::Rect& r) {
  std::vector<float> v;
  EXPECT_TRUE(raster::read_region_into(s, r, v));
  return v;
}

// An opaque 60 x 60 square at (2, 2) whose grey rises by column (x / 64); column 2 is half transparent.
raster::Surface gradient_square() {
  raster::Surface s = raster::new_surface(kRgbaF32);
  for (int32_t y = 2; y < 62; ++y)
    for (int32_t x = 2; x < 62; ++x) {
      const float g = float(x) / 64.0f;
      raster::write_pixel(s, x, y, std::vector<float>{g, g, g, x == 2 ? 0.5f : 1.0f});
    }
  return s;
}

TEST(Defringe, OuterPixelsWithinTheWidthTakeTheInteriorColour) {
  struct Case {
    json params;
    int32_t width;  // the width the command must use; 0: nothing may change (no settled pixel)
  };
  const Case cases[] = {
      {json::object(), 1},        {{{"width", 0}}, 1},  {{{"width", "3"}}, 1}, {{{"width", 2.6}}, 3},
      {{{"width", 7}}, 7},        {{{"width", 500}}, 0},  // 200: the square is thinner than 400
      {{{"width", 3}, {"layer", 1}}, 3},                  // "layer" is ignored: the active layer is edited
  };
  for (const Case& c : cases) {
    Engine e = engine_with_surface(gradient_square());
    const raster::Surface before = layer_a(e);
    CommandResult r = execute_command(e, "layer.matting.defringe", c.params, false);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(result_value(r), json());
    EXPECT_EQ(active_slot(e)->history.current_label, "Defringe");
    const raster::Surface& after = layer_a(e);
    // Along the middle row, the left edge: columns 2 .. 2 + w - 1 lie within w of the transparent
    // column 1 and take column (2 + w)'s grey, grown in from the settled interior.
    for (int32_t x = 2; x < 32; ++x) {
      std::array<float, 4> got{}, was{};
      raster::sample_pixel(after, x, 32, got);
      raster::sample_pixel(before, x, 32, was);
      const bool fringe = c.width > 0 && x < 2 + c.width;
      EXPECT_FLOAT_EQ(got[0], fringe ? float(2 + c.width) / 64.0f : was[0]) << c.params.dump() << " x " << x;
      EXPECT_EQ(got[3], was[3]);  // alpha never changes, the half transparent column included
    }
    EXPECT_EQ(std::get<raster::Surface>(active_slot(e)->document->layers.front().content),
              raster::new_surface(kRgbaF32));
  }
}

TEST(Defringe, ReachesAcrossTileEdges) {
  // A block whose top edge lies 6 pixels above a tile boundary, grey rising by row: the band of
  // width 10 below the edge, on both sides of the boundary, takes row 260's grey.
  raster::Surface s = raster::new_surface(kRgbaF32);
  for (int32_t y = 250; y < 400; ++y)
    for (int32_t x = 200; x < 350; ++x) {
      const float g = float(y) / 512.0f;
      raster::write_pixel(s, x, y, std::vector<float>{g, g, g, 1.0f});
    }
  Engine e = engine_with_surface(s, raster::ColorMode::Rgb, raster::SampleType::F32, 512);
  ASSERT_TRUE(execute_command(e, "layer.matting.defringe", {{"width", 10}}, false));
  for (int32_t y = 250; y < 280; ++y) {
    std::array<float, 4> got{};
    raster::sample_pixel(layer_a(e), 275, y, got);
    EXPECT_FLOAT_EQ(got[0], float(y < 260 ? 260 : y) / 512.0f) << "row " << y;
  }
}

TEST(Defringe, LeavesLayersWithoutTransparencyAndUntouchedSamplesAsStored) {
  // Without alpha there is no transparent pixel: nothing changes, and the step is still recorded.
  raster::Surface opaque = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, false});
  for (int32_t x = 0; x < 10; ++x) raster::write_pixel(opaque, x, 5, std::vector<float>{0.2f, float(x) / 10, 0.5f});
  Engine e = engine_with_surface(opaque, raster::ColorMode::Rgb, raster::SampleType::U8);
  ASSERT_TRUE(execute_command(e, "layer.matting.defringe", {{"width", 5}}, false));
  EXPECT_EQ(layer_a(e), opaque);
  EXPECT_EQ(active_slot(e)->history.undo.size(), 1u);

  // CMYK and Lab at 16 bits: the fringe is rewritten, the interior beyond the width reads back exactly.
  for (const raster::ColorMode mode : {raster::ColorMode::Cmyk, raster::ColorMode::Lab}) {
    const raster::PixelFormat f{mode, raster::SampleType::U16, true};
    raster::Surface s = raster::new_surface(f);
    for (int32_t y = 10; y < 40; ++y)
      for (int32_t x = 10; x < 40; ++x) {
        std::vector<float> px(raster::samples_per_pixel(f), 1.0f);
        for (size_t k = 0; k + 1 < px.size(); ++k) px[k] = 0.1f + 0.01f * float((x * 7 + y * 3 + int(k)) % 13);
        raster::write_pixel(s, x, y, px);
      }
    Engine m = engine_with_surface(s, mode, raster::SampleType::U16);
    ASSERT_TRUE(execute_command(m, "layer.matting.defringe", {{"width", 2}}, false));
    EXPECT_EQ(samples(layer_a(m), {12, 12, 38, 38}), samples(s, {12, 12, 38, 38}));
    EXPECT_NE(samples(layer_a(m), {10, 10, 40, 12}), samples(s, {10, 10, 40, 12}));
  }
}

TEST(ColorDecontaminate, PullsEdgeColoursTowardTheOpaqueInterior) {
  // An opaque red block with a column of half transparent blue pixels beside it.
  raster::Surface s = raster::new_surface(kRgbaF32);
  for (int32_t y = 0; y < 20; ++y) {
    for (int32_t x = 0; x < 20; ++x) raster::write_pixel(s, x, y, std::vector<float>{1, 0, 0, 1});
    raster::write_pixel(s, 20, y, std::vector<float>{0, 0, 1, 0.5f});
  }
  struct Case {
    json params;
    float red;
  };
  const Case cases[] = {
      {json::object(), 1.0f},
      {{{"amount", 150}, {"radius", 0}}, 1.0f},  // as 100 and 1
      {{{"amount", 50}}, 0.5f},
      {{{"amount", "none"}, {"layer", 1}}, 1.0f},  // not a number: the default; "layer" ignored
      {{{"amount", -5}}, 0.0f},
  };
  for (const Case& c : cases) {
    Engine e = engine_with_surface(s);
    CommandResult r = execute_command(e, "layer.matting.colorDecontaminate", c.params, false);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(active_slot(e)->history.current_label, "Color Decontaminate");
    std::array<float, 4> edge{}, inside{};
    raster::sample_pixel(layer_a(e), 20, 7, edge);
    raster::sample_pixel(layer_a(e), 5, 7, inside);
    EXPECT_NEAR(edge[0], c.red, 1e-6f) << c.params.dump();
    EXPECT_NEAR(edge[2], 1.0f - c.red, 1e-6f);
    EXPECT_EQ(edge[3], 0.5f);
    EXPECT_EQ(inside, (std::array<float, 4>{1, 0, 0, 1}));
  }
}

TEST(Matting, LockedLayersAreRefusedWithoutAStep) {
  const std::pair<const char*, std::function<CommandResult(Engine&)>> handlers[] = {
      {"defringe", [](Engine& e) { return defringe_layer(e, json::object()); }},
      {"decontaminate", [](Engine& e) { return color_decontaminate_layer(e, json::object()); }},
  };
  for (const auto& [name, run] : handlers) {
    Engine e = engine_with_surface(gradient_square());
    doc::Document d = *active_slot(e)->document;
    d.layers.back().locks.pixels = true;
    active_slot(e)->document = std::make_shared<const doc::Document>(std::move(d));
    CommandResult r = run(e);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().text(), "Could not complete your request because the layer \"A\" is locked");
    EXPECT_TRUE(active_slot(e)->history.undo.empty());
    Engine none = commands::new_full_engine();
    CommandResult n = run(none);
    ASSERT_FALSE(n);
    EXPECT_EQ(n.error().text(), "no active layer");
  }
}

}  // namespace
}  // namespace qv::commands::matte_commands_test
