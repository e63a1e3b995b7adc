// Layer mask commands: Apply, From Transparency, Hide Selection and Mask All Objects, with the colour
// samples of every mode and depth left exactly as stored.
#include "commands/layer/mask_commands.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "doc/tree.hpp"
#include "raster/pixel_format.hpp"
#include "raster/surface.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::mask_commands_test {
namespace {

using namespace engine;
using engine::testing::doc_of;
using engine::testing::engine_with;
using engine::testing::run;
using engine::testing::slot_of;
using nlohmann::json;

constexpr geom::Rect kArea{10, 10, 20, 20};

// A 64 x 64 document of `mode` and `depth` with one layer holding pixels of `values` over kArea.
doc::Document document_of(raster::ColorMode mode, raster::SampleType depth, std::vector<float> values) {
  doc::Document d = doc::new_document("M", 64, 64, mode, depth);
  raster::Surface s = raster::new_surface(doc::layer_format_for(mode, depth));
  std::vector<float> px;
  for (uint64_t i = 0; i < kArea.area(); ++i) px.insert(px.end(), values.begin(), values.end());
  EXPECT_TRUE(raster::write_region(s, kArea, px));
  d.layers.push_back(doc::new_layer("L", std::move(s)));
  return d;
}

const doc::Layer& the_layer(const Engine& e) {
  return doc_of(e).layers.back();
}

std::vector<uint8_t> stored(const raster::Surface& s) {
  return *raster::read_region_raw(s, kArea);
}

std::vector<float> pixel(const raster::Surface& s, int32_t x, int32_t y) {
  std::vector<float> out(raster::samples_per_pixel(s.format));
  raster::sample_pixel(s, x, y, out);
  return out;
}

void set_mask(Engine& e, doc::Mask mask) {
  doc::Document d = doc_of(e);
  d.layers.back().mask = std::move(mask);
  slot_of(e).document = std::make_shared<doc::Document>(std::move(d));
}

doc::Mask mask_of(float value, float density = 1.0f, bool enabled = true) {
  doc::Mask m = doc::new_white_mask();
  const std::vector<float> v(static_cast<size_t>(kArea.area()), value);
  EXPECT_TRUE(raster::write_region(m.surface, kArea, v));
  m.density = density;
  m.enabled = enabled;
  return m;
}

TEST(ApplyLayerMaskTest, ScalesOnlyTheAlpha) {
  struct Case {
    raster::ColorMode mode;
    raster::SampleType depth;
    std::vector<float> colour;  // alpha 1 appended
    doc::Mask mask;
    float alpha;
  };
  const Case cases[] = {
      {raster::ColorMode::Rgb, raster::SampleType::U8, {0.2f, 0.4f, 0.6f}, mask_of(0.0f, 0.5f), 0.5f},
      {raster::ColorMode::Rgb, raster::SampleType::U8, {0.2f, 0.4f, 0.6f}, mask_of(0.0f, 1.0f, false), 1.0f},
      // Colours the display conversion would not give back byte for byte.
      {raster::ColorMode::Cmyk, raster::SampleType::U16, {0.9f, 0.05f, 0.3f, 0.71f}, mask_of(0.25f), 0.25f},
      {raster::ColorMode::Lab, raster::SampleType::U16, {0.33f, 0.91f, 0.07f}, mask_of(0.5f), 0.5f},
      {raster::ColorMode::Rgb, raster::SampleType::F32, {1.7f, -0.2f, 0.5f}, mask_of(0.5f), 0.5f},
  };
  for (const Case& c : cases) {
    std::vector<float> values = c.colour;
    values.push_back(1.0f);
    Engine e = engine_with(document_of(c.mode, c.depth, values));
    set_mask(e, c.mask);
    const std::vector<uint8_t> before = stored(std::get<raster::Surface>(the_layer(e).content));
    ASSERT_TRUE(run(e, "layer.layerMask.apply"));
    const auto& s = std::get<raster::Surface>(the_layer(e).content);
    EXPECT_FALSE(the_layer(e).mask);
    EXPECT_NEAR(pixel(s, 15, 15).back(), c.alpha, 0.5f / 255.0f + 1e-6f);  // masks hold 8-bit values
    // Every colour sample keeps its stored bytes.
    const std::vector<uint8_t> after = stored(s);
    const size_t bpp = raster::bytes_per_pixel(s.format), bps = raster::bytes_per_sample(s.format.sample);
    for (size_t at = 0; at < after.size(); at += bpp)
      ASSERT_TRUE(std::equal(after.begin() + at, after.begin() + at + bpp - bps, before.begin() + at))
          << static_cast<int>(c.mode) << " byte " << at;
    EXPECT_EQ(slot_of(e).history.current_label, "Apply Layer Mask");
  }
}

// Every pair of 8-bit alpha and mask values, against the rounding of the normalised product.
TEST(ApplyLayerMaskTest, EightBitProductsRoundAsTheFloatFormula) {
  for (const float density : {1.0f, 0.3f}) {
    raster::Surface s = raster::new_surface(doc::layer_format_for(raster::ColorMode::Rgb, raster::SampleType::U8));
    doc::Mask m = doc::new_white_mask();
    m.density = density;
    std::vector<float> px, levels;
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) {
        px.insert(px.end(), {0.5f, 0.5f, 0.5f, float(x) / 255.0f});
        levels.push_back(float(y) / 255.0f);
      }
    ASSERT_TRUE(raster::write_region(s, {300, 40, 556, 296}, px));  // across four tiles
    ASSERT_TRUE(raster::write_region(m.surface, {300, 40, 556, 296}, levels));
    ASSERT_FALSE(multiply_alpha_by_mask(s, m, {300, 40, 556, 296}, "Apply Layer Mask"));
    const std::vector<uint8_t> out = *raster::read_region_raw(s, {300, 40, 556, 296});
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) {
        const float level = 1.0f - (1.0f - raster::decode_u8(uint8_t(y))) * density;
        const uint8_t want = raster::encode_u8(raster::decode_u8(uint8_t(x)) * level);
        ASSERT_EQ(out[size_t(y * 256 + x) * 4 + 3], want) << "alpha " << x << " mask " << y << " density " << density;
      }
  }
}

// A layer of 4 x 2 tiles whose mask reveals some tiles whole, hides some whole and mixes in others, some
// of them sharing one stored tile: every pixel gets the alpha the per-pixel product gives (colours kept
// wherever anything shows), tiles the mask reveals stay the very tiles they were, tiles it hides become
// the transparent default, and keys that share a pair of layer and mask tiles share one result.
TEST(ApplyLayerMaskTest, WholeTilesAreSharedOrClearedAndMixedOnesComputedOnce) {
  constexpr int32_t T = raster::kTileSize;
  struct Case {
    raster::SampleType depth;
    float density;
    const char* mask_default;  // "white" reveals where no mask tile is stored
  };
  const Case cases[] = {{raster::SampleType::U8, 1.0f, "white"},
                        {raster::SampleType::U8, 0.6f, "white"},
                        {raster::SampleType::U16, 1.0f, "black"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.depth)) + " density " + std::to_string(c.density));
    const raster::PixelFormat format = doc::layer_format_for(raster::ColorMode::Rgb, c.depth);
    // Layer tiles: a gradient tile stored under (0,0), (1,0), (2,0) and (1,1); distinct tiles elsewhere;
    // the last tile of the second row left out, and the content ending inside the fourth column.
    raster::Surface layer = raster::new_surface(format);
    const auto gradient = [](int32_t seed, int32_t w, int32_t h) {
      std::vector<float> px;
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
          px.insert(px.end(), {float((x + seed) % 97) / 96.0f, float(y % 31) / 30.0f, 0.25f,
                               float((x * 3 + y + seed) % 256) / 255.0f});
      return px;
    };
    ASSERT_TRUE(raster::write_region(layer, {0, 0, T, T}, gradient(0, T, T)));
    const raster::SharedTile shared = layer.tiles.at({0, 0});
    raster::insert_tile(layer, {1, 0}, shared);
    raster::insert_tile(layer, {2, 0}, shared);
    ASSERT_TRUE(raster::write_region(layer, {3 * T, 0, 3 * T + 100, T}, gradient(5, 100, T)));
    for (int32_t tx : {0, 2})
      ASSERT_TRUE(raster::write_region(layer, {tx * T, T, tx * T + T, 2 * T}, gradient(11 * tx + 1, T, T)));
    raster::insert_tile(layer, {1, 1}, shared);

    // Mask tiles: (0,0) reveals whole (stored though it may equal the default, as a brush that painted
    // back leaves it), (1,0) and (0,1) hide whole, (2,0) and (1,1) share one mixed tile; (3,0) and (2,1)
    // are not stored (the mask's default).
    doc::Mask mask =
        std::string_view(c.mask_default) == "white" ? doc::new_white_mask() : doc::new_hide_all_mask();
    mask.density = c.density;
    std::vector<float> mixed;
    for (int32_t y = 0; y < T; ++y)
      for (int32_t x = 0; x < T; ++x) mixed.push_back(float((x + 2 * y) % 256) / 255.0f);
    ASSERT_TRUE(raster::write_region(mask.surface, {0, 0, T, T}, std::vector<float>(size_t(T) * T, 1.0f)));
    ASSERT_TRUE(
        raster::write_region(mask.surface, {T, 0, 2 * T, T}, std::vector<float>(size_t(T) * T, 0.0f)));
    ASSERT_TRUE(
        raster::write_region(mask.surface, {0, T, T, 2 * T}, std::vector<float>(size_t(T) * T, 0.0f)));
    ASSERT_TRUE(raster::write_region(mask.surface, {2 * T, 0, 3 * T, T}, mixed));
    raster::insert_tile(mask.surface, {1, 1}, mask.surface.tiles.at({2, 0}));

    const geom::Rect all{0, 0, 4 * T, 2 * T};
    const raster::Surface before = layer;
    ASSERT_FALSE(
        multiply_alpha_by_mask(layer, mask, raster::surface_content_bounds(layer), "Apply Layer Mask"));

    const std::vector<uint8_t> was = *raster::read_region_raw(before, all);
    const std::vector<uint8_t> now = *raster::read_region_raw(layer, all);
    std::vector<float> levels;
    doc::read_mask_region(mask, all, levels);
    const size_t bpp = raster::bytes_per_pixel(format), bps = raster::bytes_per_sample(format.sample);
    const raster::PixelFormat one_alpha{raster::ColorMode::Grayscale, format.sample, false};
    for (size_t j = 0; j < levels.size(); ++j) {
      const float a = raster::decode_sample({was.data() + j * bpp + bpp - bps, bps}, format.sample, 0);
      std::vector<uint8_t> want(bps);
      std::vector<float> product{levels[j] >= 1.0f ? a : a * levels[j]};
      raster::encode_samples(one_alpha, product, want);
      ASSERT_TRUE(std::equal(want.begin(), want.end(), now.begin() + j * bpp + bpp - bps)) << "pixel " << j;
      const bool shows = std::any_of(want.begin(), want.end(), [](uint8_t b) { return b != 0; });
      if (shows) {
        ASSERT_TRUE(
            std::equal(was.begin() + j * bpp, was.begin() + j * bpp + bpp - bps, now.begin() + j * bpp))
            << "colour of pixel " << j;
      }
    }
    // The revealed tiles are the ones they were; the hidden ones (at full density) are gone; the two keys
    // holding the same pair of layer and mask tiles hold one result.
    EXPECT_EQ(raster::tile_id(layer.tiles.at({0, 0})), raster::tile_id(shared));
    EXPECT_NE(raster::tile_id(layer.tiles.at({2, 0})), raster::tile_id(shared));
    EXPECT_EQ(raster::tile_id(layer.tiles.at({2, 0})), raster::tile_id(layer.tiles.at({1, 1})));
    const bool hides = !(c.density < 1.0f);
    EXPECT_NE(layer.tiles.contains({1, 0}), hides);
    EXPECT_NE(layer.tiles.contains({0, 1}), hides);
    if (std::string_view(c.mask_default) == "white") {
      EXPECT_EQ(raster::tile_id(layer.tiles.at({2, 1})), raster::tile_id(before.tiles.at({2, 1})));
      EXPECT_EQ(raster::tile_id(layer.tiles.at({3, 0})), raster::tile_id(before.tiles.at({3, 0})));
    } else {
      EXPECT_FALSE(layer.tiles.contains({2, 1}));
      EXPECT_FALSE(layer.tiles.contains({3, 0}));
    }
  }
}

TEST(ApplyLayerMaskTest, EmptyLayersLocksAndMissingMasks) {
  doc::Document d = doc::new_document("M", 64, 64, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.layers.push_back(doc::new_layer("Empty", raster::new_surface(doc::layer_format_for(d.mode, d.depth))));
  Engine e = engine_with(std::move(d));
  EXPECT_EQ(run(e, "layer.layerMask.apply").error().text(),
            "command `layer.layerMask.apply` is not available right now: the layer has no layer mask");
  set_mask(e, mask_of(0.0f));
  ASSERT_TRUE(run(e, "layer.layerMask.apply"));
  EXPECT_FALSE(the_layer(e).mask);
  EXPECT_EQ(slot_of(e).history.undo.size(), 1u);

  set_mask(e, mask_of(0.0f));
  doc::Document locked = doc_of(e);
  locked.layers.back().locks.pixels = true;
  slot_of(e).document = std::make_shared<doc::Document>(std::move(locked));
  EXPECT_EQ(run(e, "layer.layerMask.apply").error().text(),
            "Could not complete your request because the layer \"Empty\" is locked");
  EXPECT_TRUE(the_layer(e).mask);
}

TEST(MaskFromTransparencyTest, AlphaMovesIntoTheMask) {
  Engine e = engine_with(document_of(raster::ColorMode::Lab, raster::SampleType::U16, {0.3f, 0.8f, 0.1f, 0.5f}));
  const std::vector<float> colour_before = pixel(std::get<raster::Surface>(the_layer(e).content), 12, 12);
  ASSERT_TRUE(run(e, "layer.layerMask.fromTransparency"));
  const doc::Layer& l = the_layer(e);
  ASSERT_TRUE(l.mask);
  const auto mask_bytes = *raster::read_region_raw(l.mask->surface, {12, 12, 13, 13});
  EXPECT_EQ(mask_bytes, std::vector<uint8_t>{128});
  EXPECT_EQ(pixel(l.mask->surface, 40, 40), std::vector<float>{0.0f});  // hides outside the content
  const std::vector<float> after = pixel(std::get<raster::Surface>(l.content), 12, 12);
  EXPECT_EQ(std::vector<float>(after.begin(), after.end() - 1),
            std::vector<float>(colour_before.begin(), colour_before.end() - 1));
  EXPECT_EQ(after.back(), 1.0f);
}

TEST(HideSelectionMaskTest, InvertsTheSelectionAndPromotesTheBackground) {
  doc::Document d = document_of(raster::ColorMode::Rgb, raster::SampleType::U8, {0.5f, 0.5f, 0.5f, 1.0f});
  d.layers.back().name = "Background";
  d.layers.back().locks.transparency = d.layers.back().locks.position = true;
  raster::Surface sel = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
  const std::vector<float> all(64 * 64, 1.0f);
  ASSERT_TRUE(raster::write_region(sel, {0, 0, 64, 64}, all));
  d.selection = std::move(sel);
  Engine e = engine_with(std::move(d));
  ASSERT_TRUE(run(e, "layer.layerMask.hideSelection"));
  const doc::Layer& l = the_layer(e);
  EXPECT_EQ(l.name, "Layer 0");
  EXPECT_FALSE(l.locks.transparency || l.locks.position);
  EXPECT_EQ(pixel(l.mask->surface, 30, 30), std::vector<float>{0.0f});
  EXPECT_EQ(pixel(l.mask->surface, 100, 30), std::vector<float>{1.0f});  // beyond the canvas: revealed
  EXPECT_FALSE(doc_of(e).selection);
  EXPECT_EQ(slot_of(e).history.current_label, "Add Layer Mask");
  EXPECT_EQ(run(e, "layer.layerMask.hideSelection").error().text(),
            "command `layer.layerMask.hideSelection` is not available right now: no selection");
}

// A 200 x 150 document: a red disc of radius 40 at (100, 75) on flat grey in one pixel layer, or flat
// grey only; an empty adjustment layer above it.
doc::Document disc_document(bool disc) {
  doc::Document d = doc::new_document("O", 200, 150, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface s = raster::new_surface(doc::layer_pixel_format(d));
  std::vector<float> px(200 * 150 * 4);
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 200; ++x) {
      float* p = &px[size_t(y * 200 + x) * 4];
      const bool in = disc && std::hypot(x + 0.5 - 100, y + 0.5 - 75) < 40;
      p[0] = in ? 0.85f : 0.5f, p[1] = in ? 0.2f : 0.5f, p[2] = in ? 0.15f : 0.5f, p[3] = 1;
    }
  EXPECT_TRUE(raster::write_region(s, {0, 0, 200, 150}, px));
  d.layers.push_back(doc::new_layer("Picture", std::move(s)));
  d.layers.push_back(doc::new_layer("Levels", doc::Adjustment{}));
  return d;
}

TEST(MaskAllObjectsTest, RevealsTheObjectFoundInTheLayerOrTheComposite) {
  // The pixel layer itself, then the empty adjustment layer, which looks at the composite.
  for (size_t target : {size_t{0}, size_t{1}}) {
    Engine e = engine_with(disc_document(true));
    const doc::LayerId id = doc_of(e).layers[target].id;
    slot_of(e).active_layer_id = id;
    auto r = run(e, "layer.maskAllObjects");
    ASSERT_TRUE(r) << r.error().text();
    const json bounds = engine::testing::result_json(r)["bounds"];
    ASSERT_EQ(bounds.size(), 4u);
    // About the disc's box (60, 35)-(140, 115).
    EXPECT_NEAR(bounds[0].get<double>(), 60, 4) << target;
    EXPECT_NEAR(bounds[1].get<double>(), 35, 4) << target;
    EXPECT_NEAR(bounds[2].get<double>(), 80, 8) << target;
    EXPECT_NEAR(bounds[3].get<double>(), 80, 8) << target;
    const doc::Layer& l = doc_of(e).layers[target];
    ASSERT_TRUE(l.mask);
    EXPECT_EQ(pixel(l.mask->surface, 100, 75), std::vector<float>{1.0f});
    EXPECT_EQ(pixel(l.mask->surface, 5, 5), std::vector<float>{0.0f});
    EXPECT_EQ(pixel(l.mask->surface, 190, 140), std::vector<float>{0.0f});
    EXPECT_EQ(l.mask->density, 1.0f);
    EXPECT_TRUE(l.mask->enabled && l.mask->linked);
    EXPECT_EQ(slot_of(e).history.current_label, "Mask All Objects");
    EXPECT_EQ(slot_of(e).history.undo.size(), 1u);
  }
}

TEST(MaskAllObjectsTest, NothingFoundOrNoLayerChangesNothing) {
  Engine e = engine_with(disc_document(false));
  slot_of(e).active_layer_id = doc_of(e).layers[0].id;
  const uint64_t revision = slot_of(e).revision;
  EXPECT_EQ(run(e, "layer.maskAllObjects").error().text(), "no objects were found");
  EXPECT_NE(run(e, "layer.maskAllObjects", {{"layer", 424242}}).error().text().find("no such layer"), std::string::npos);
  EXPECT_FALSE(doc_of(e).layers[0].mask);
  EXPECT_EQ(slot_of(e).revision, revision);
  EXPECT_TRUE(slot_of(e).history.undo.empty());
  slot_of(e).active_layer_id.reset();
  EXPECT_NE(run(e, "layer.maskAllObjects").error().text().find("no active layer"), std::string::npos);
}

}  // namespace
}  // namespace qv::commands::mask_commands_test
