// Equalize and Average: the kernels on hand-made pixels, and the commands' area, weights and locks.
#include "edit/adjust/tone_spread.hpp"

#include <gtest/gtest.h>

#include <random>

#include "support/engine_fixture.hpp"

namespace qv::edit::tone_spread_test {
namespace {

using namespace engine;
using namespace engine::testing;
using nlohmann::json;

TEST(ToneKernels, EqualizeOfOneBinKeepsValuesAndSpreadsOtherwise) {
  std::vector<float> one{0.4f, 0.4f, 0.4f, 1, 0.4f, 0.4f, 0.4f, 1};
  const std::vector<float> w{1, 1};
  equalize_colors(one, w);
  EXPECT_NEAR(one[0], 102 / 255.0f, 1e-6);

  std::vector<float> two{0.2f, 0.2f, 0.2f, 1, 0.6f, 0.6f, 0.6f, 1, 0.9f, 0.9f, 0.9f, 0};
  equalize_colors(two, std::vector<float>{1, 1, 1});
  EXPECT_EQ(two[0], 0.0f);
  EXPECT_EQ(two[4], 1.0f);

  std::vector<float> clear{0.5f, 0.5f, 0.5f, 0};
  equalize_colors(clear, std::vector<float>{1});
  EXPECT_EQ(clear[0], 0.5f);
}

TEST(ToneKernels, AverageWeighsByAlphaAndWeight) {
  std::vector<float> px{1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 1};
  average_colors(px, std::vector<float>{1, 1, 0});
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(px[i * 4 + 0], 1.0f);
    EXPECT_FLOAT_EQ(px[i * 4 + 1], 0.0f);
    EXPECT_FLOAT_EQ(px[i * 4 + 3], 0.5f);
  }
}

Engine engine_half_red(bool transparency_lock) {
  doc::Document d = doc::new_document("T", 20, 10, raster::ColorMode::Rgb, raster::SampleType::U8);
  doc::Layer layer = doc::new_layer("A", raster::new_surface(rgba8()));
  EXPECT_TRUE(raster::fill_region(std::get<raster::Surface>(layer.content), {0, 0, 10, 10}, std::vector<float>{1, 0, 0, 1}));
  layer.locks.transparency = transparency_lock;
  const doc::LayerId id = layer.id;
  d.layers.push_back(std::move(layer));
  Engine e = engine_with(std::move(d));
  slot_of(e).active_layer_id = id;
  return e;
}

std::vector<float> pixel(const Engine& e, int32_t x) {
  return *raster::read_region(std::get<raster::Surface>(doc_of(e).layers.front().content), {x, 5, x + 1, 6});
}

TEST(Average, HalfTransparentAreaTakesTheMeanOrKeepsAlphaUnderTheLock) {
  Engine e = engine_half_red(false);
  ASSERT_TRUE(run(e, "filter.blur.average"));
  EXPECT_EQ(slot_of(e).history.current_label, "Average");
  for (int32_t x : {2, 15}) {
    const auto p = pixel(e, x);
    EXPECT_EQ(p[0], 1.0f);
    EXPECT_NEAR(p[3], 0.5f, 1 / 255.0);
  }
  Engine locked = engine_half_red(true);
  ASSERT_TRUE(run(locked, "filter.blur.average"));
  EXPECT_EQ(pixel(locked, 15)[3], 0.0f);
  EXPECT_EQ(pixel(locked, 2)[3], 1.0f);
}

TEST(Equalize, PixelsLockRefusesAndSelectionOutsideChangesNothing) {
  Engine e = engine_half_red(false);
  {
    doc::Document d = doc_of(e);
    d.layers.front().locks.pixels = true;
    slot_of(e).document = std::make_shared<const doc::Document>(std::move(d));
  }
  const CommandResult r = run(e, "image.adjustments.equalize");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "Could not complete your request because the layer \"A\" is locked");

  Engine outside = engine_half_red(false);
  ASSERT_TRUE(run(outside, "select.rect", {{"x", 0}, {"y", 0}, {"width", 20}, {"height", 10}}));
  {
    doc::Document d = doc_of(outside);
    d.selection = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
    ASSERT_TRUE(raster::fill_region(*d.selection, {50, 50, 60, 60}, std::vector<float>{1}));
    slot_of(outside).document = std::make_shared<const doc::Document>(std::move(d));
  }
  const raster::Surface before = std::get<raster::Surface>(doc_of(outside).layers.front().content);
  ASSERT_TRUE(run(outside, "image.adjustments.equalize"));
  EXPECT_EQ(std::get<raster::Surface>(doc_of(outside).layers.front().content), before);
  EXPECT_EQ(slot_of(outside).history.current_label, "Equalize");
}

// A canvas that ends inside tiles, with a layer that reaches past it and leaves tiles unstored: the
// whole-layer 8-bit pass must give what the general path gives under a selection of everything, and
// leave the pixels beyond the canvas alone. The narrow canvas has rows of seven pixels (a run of four
// and a remainder of three) and a transparent block of one colour that must not be counted.
TEST(ToneSpread, WholeLayerBytePassMatchesTheGeneralPath) {
  struct Shape {
    int32_t w, h, stored_w, stored_h;
  };
  const auto layer_engine = [](bool select_all, Shape sh) {
    doc::Document d = doc::new_document("T", sh.w, sh.h, raster::ColorMode::Rgb, raster::SampleType::U8);
    doc::Layer layer = doc::new_layer("A", raster::new_surface(rgba8()));
    auto& s = std::get<raster::Surface>(layer.content);
    std::vector<float> px(size_t(sh.stored_w) * size_t(sh.stored_h) * 4);
    for (size_t i = 0; i < px.size(); ++i) px[i] = float((i * 37 + i / 4 * 11 + i / 2480 * 5) % 256) / 255.0f;
    for (size_t p = 0; sh.w < 16 && p < px.size() / 4; ++p) {
      if (p < 300) {
        px[p * 4] = 10 / 255.0f, px[p * 4 + 3] = 0;  // transparent, not counted
      } else if (p % 7 >= 3) {  // the last of a run of four and the remainders: weight at both ends
        const float v = p % 7 == 3 ? 5 / 255.0f : 250 / 255.0f;
        px[p * 4] = px[p * 4 + 1] = px[p * 4 + 2] = v, px[p * 4 + 3] = 1;
      }
    }
    EXPECT_TRUE(raster::write_region(s, {0, 0, sh.stored_w, sh.stored_h}, px));
    const doc::LayerId id = layer.id;
    d.layers.push_back(std::move(layer));
    if (select_all) {
      d.selection = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
      EXPECT_TRUE(raster::fill_region(*d.selection, {0, 0, sh.w, sh.h}, std::vector<float>{1}));
    }
    Engine e = engine_with(std::move(d));
    slot_of(e).active_layer_id = id;
    return e;
  };
  // Whole tiles in the top row, tiles cut by the canvas and by the stored rows below it; then the
  // narrow canvas.
  for (const Shape sh : {Shape{600, 300, 620, 280}, Shape{7, 300, 7, 300}})
    for (const char* id : {"image.adjustments.equalize", "filter.blur.average"}) {
      Engine fast = layer_engine(false, sh), general = layer_engine(true, sh);
      const auto& original = std::get<raster::Surface>(doc_of(fast).layers.front().content);
      const geom::Rect past{sh.w, 0, sh.stored_w, sh.stored_h};
      const auto beyond = *raster::read_region_raw(original, past);
      ASSERT_TRUE(run(fast, id));
      ASSERT_TRUE(run(general, id));
      const auto& a = std::get<raster::Surface>(doc_of(fast).layers.front().content);
      const auto& b = std::get<raster::Surface>(doc_of(general).layers.front().content);
      const geom::Rect all{0, 0, sh.stored_w, sh.h};
      const auto pa = *raster::read_region_raw(a, all), pb = *raster::read_region_raw(b, all);
      int worst = 0;
      for (size_t i = 0; i < pa.size(); ++i) worst = std::max(worst, std::abs(int(pa[i]) - int(pb[i])));
      EXPECT_LE(worst, 1) << id << " on " << sh.w;
      EXPECT_EQ(*raster::read_region_raw(a, past), beyond) << id;
    }
}

// The colour byte map at every vector level: each colour byte through the table, alpha untouched, in
// place or into another buffer, over run lengths around the vector width.
TEST(ToneSpread, ColorByteMapMatchesTheTableAtEveryLevel) {
  std::mt19937 rng(3);
  std::array<uint8_t, 256> table{};
  for (auto& v : table) v = static_cast<uint8_t>(rng());
  const ColorByteMap map(table);
  for (size_t n : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{333}}) {
    std::vector<uint8_t> in(n * 4);
    for (auto& b : in) b = static_cast<uint8_t>(rng());
    std::vector<uint8_t> want = in;
    for (size_t i = 0; i < want.size(); ++i)
      if (i % 4 != 3) want[i] = table[in[i]];
    for (auto level : {raster::VectorLevel::Scalar, raster::VectorLevel::Avx2, raster::VectorLevel::Avx512}) {
      if (level > raster::best_vector_level()) continue;
      std::vector<uint8_t> out(in.size(), 0x5A), same = in;
      map_rgba8_colors(map, in.data(), out.data(), n, level);
      map_rgba8_colors(map, same.data(), same.data(), n, level);
      EXPECT_EQ(out, want) << n << " pixels";
      EXPECT_EQ(same, want) << n << " pixels in place";
    }
  }
}

}  // namespace
}  // namespace qv::edit::tone_spread_test
