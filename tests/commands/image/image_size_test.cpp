// Image Size, Canvas Size, Crop, Trim and the bit depths through the dispatcher: replies, what each
// does to the document's parts, one undo step each, and refusals that leave the document as it was.
#include "commands/image/image_size.hpp"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "compose/composite.hpp"
#include "doc/effects.hpp"
#include "edit/documents/new_document.hpp"
#include "engine/catalogue.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "engine/history.hpp"
#include "support/doc_fixture.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::image_size_test {
namespace {

using namespace engine;
using nlohmann::json;
using raster::ColorMode;
using raster::SampleType;
using testing::engine_with;
using testing::run;

// Runs the size, crop, trim and depth commands on small synthetic documents and on canvases up to
// 300000 pixels a side, then reads back the reply, the pixels, the tile sharing and the history
// labels. The helpers build one-layer documents and read their pixels; most tests walk a table of
// cases and start a fresh engine for each, so that a case can't lean on the one before. A command
// puts another document in the slot, so a reference into the current one must not be kept across a
// command: copy the surface, or hold the document pointer, as the undo and refusal checks do.
const raster::Surface& pixels(const Engine& e, size_t layer = 0) {
  return std::get<raster::Surface>(e.slots[0].document->layers[layer].content);
}

// How many different tiles the surface's keys hold.
size_t distinct_tiles(const raster::Surface& s) {
  // Compares tile addresses, not contents: two equal tiles stored separately count as two. That
  // makes the result a measure of sharing, which the large-canvas tests put a ceiling on.
  std::set<const raster::Tile*> distinct;
  for (const auto& [key, tile] : s.tiles) distinct.insert(tile.get());
  return distinct.size();
}

// The array starts at zero and takes four samples, so this is for surfaces with three colour
// samples and alpha, as the RGB layers here have.
std::array<float, 4> rgba_at(const raster::Surface& s, int32_t x, int32_t y) {
  std::array<float, 4> v{};
  raster::sample_pixel(s, x, y, v);
  return v;
}

// A layer holding `colour` over `rect`, transparent elsewhere.
doc::Layer block_layer(std::string name, const geom::Rect& rect, std::array<float, 4> colour) {
  raster::Surface s = raster::new_surface(doc::testing::rgba8());
  EXPECT_TRUE(raster::fill_region(s, rect, colour));
  return doc::new_layer(std::move(name), std::move(s));
}

// A document whose one layer has a red pixel at (x, y) over transparency.
doc::Document dot_document(uint32_t w, uint32_t h, int32_t x, int32_t y) {
  doc::Document d = doc::new_document("D", w, h, ColorMode::Rgb, SampleType::U8);
  // Rectangles are half open, so {x, y, x + 1, y + 1} covers exactly one pixel.
  d.layers.push_back(block_layer("A", {x, y, x + 1, y + 1}, {1, 0, 0, 1}));
  return d;
}

TEST(ImageSizeTest, TargetSizesAndResolution) {
  struct Case {
    json params;
    uint32_t width, height;
  };
  // The document is 1000 x 600. A side given alone sets the other in proportion (500 * 600 / 1000
  // = 300), two sides are taken as they are, and none keeps the size. Sides are rounded (499.5 to
  // 500) and held within 1 to 300000, so 0, -20 and 1e9 are adjusted rather than refused.
  const Case cases[] = {
      {{{"width", 500}}, 500, 300},
      {{{"height", 300}}, 500, 300},
      {{{"width", 0}}, 1, 1},
      {{{"width", -20}, {"height", 10}}, 1, 10},
      {{{"width", 499.5}, {"height", "12"}}, 500, 300},  // a string counts as absent
      {{{"width", 1e9}, {"height", 5}}, 300000, 5},
      {json::object(), 1000, 600},
  };
  for (const Case& c : cases) {
    Engine e = engine_with(doc::new_document("D", 1000, 600, ColorMode::Rgb, SampleType::U8));
    json params = c.params;
    // Without resampling no pixels are made, so even the 300000-wide target costs nothing here.
    params["resample"] = "none";
    auto r = run(e, "image.imageSize", params);
    ASSERT_TRUE(r) << c.params << r.error().text();
    // The reply gives the size worked out from the parameters, although the document itself stays
    // 1000 pixels wide.
    EXPECT_EQ(result_value(r), (json{{"width", c.width}, {"height", c.height}})) << c.params;
    // "none" changes only the resolution, and still leaves a step.
    EXPECT_EQ(e.slots[0].document->width, 1000u);
    EXPECT_EQ(history_labels(e.slots[0].history), (std::vector<std::string>{"Open", "Image Size"}));
  }
  // Resolution is held within 1 to 10000: 0 is stored as 1 and 25000 as 10000. Given alone it
  // leaves the pixel size as it was.
  for (const auto& [given, stored] :
       std::vector<std::pair<double, float>>{{0, 1}, {25000, 10000}, {150, 150}}) {
    Engine e = engine_with(doc::new_document("D", 100, 100, ColorMode::Rgb, SampleType::U8));
    ASSERT_TRUE(run(e, "image.imageSize", {{"resolution", given}}));
    EXPECT_EQ(e.slots[0].document->resolution_dpi, stored);
    EXPECT_EQ(e.slots[0].document->width, 100u);
  }
}

TEST(ImageSizeTest, PercentIsOfTheDocumentItRunsOnAndOtherUnitsAreRefused) {
  struct Case {
    const char* id;
    json params;
    uint32_t width, height;
  };
  // Percentages are taken of the matching side of the 1000 x 600 document: 25% of 600 is 150, and
  // 200% is 1200. With "relative" the percentage is the change, so -10 takes 100 off the width and
  // 0 leaves the height. Image Size given a width alone derives the height, so 50 px gives 50 *
  // 600 / 1000 = 30.
  const Case cases[] = {
      {"image.imageSize", {{"width", 50}, {"height", 25}, {"unit", "percent"}}, 500, 150},
      {"image.imageSize", {{"width", 150}, {"unit", "percent"}}, 1500, 900},  // proportions kept
      {"image.imageSize", {{"width", 50}, {"unit", "px"}}, 50, 30},
      {"image.canvasSize", {{"width", 50}, {"height", 200}, {"unit", "percent"}}, 500, 1200},
      {"image.canvasSize", {{"width", -10}, {"height", 0}, {"relative", true}, {"unit", "percent"}}, 900, 600},
  };
  for (const Case& c : cases) {
    Engine e = engine_with(doc::new_document("D", 1000, 600, ColorMode::Rgb, SampleType::U8));
    auto r = run(e, c.id, c.params);
    ASSERT_TRUE(r) << c.params << r.error().text();
    EXPECT_EQ(e.slots[0].document->width, c.width) << c.params;
    EXPECT_EQ(e.slots[0].document->height, c.height) << c.params;
  }
  // An unknown unit is an error, not a fallback to pixels: 5 "cm" read as pixels would shrink the
  // document to almost nothing.
  for (const char* id : {"image.imageSize", "image.canvasSize"}) {
    Engine e = engine_with(doc::new_document("D", 1000, 600, ColorMode::Rgb, SampleType::U8));
    auto r = run(e, id, {{"width", 5}, {"unit", "cm"}});
    ASSERT_FALSE(r) << id;
    EXPECT_EQ(r.error().message, "\"unit\" must be \"px\" or \"percent\"") << id;
    EXPECT_EQ(e.slots[0].document->width, 1000u) << id;
  }
}

// The width doubles and the height stays, so the horizontal factor is 2 and the vertical 1.
// Unequal factors show which parts follow one axis and which follow a mean of both.
TEST(ImageSizeTest, ScalesEveryPartAndUndoesInOneStep) {
  doc::Document d = doc::new_document("D", 200, 100, ColorMode::Rgb, SampleType::U8);
  doc::Layer layer = block_layer("A", {0, 0, 100, 100}, {1, 1, 1, 1});
  // A hard-edged mask: resampled bilinearly even when the layer goes by nearest neighbour.
  layer.mask = doc::new_white_mask();
  const float black = 0;
  // Black over x < 50 puts the mask's edge at x = 100 after scaling, which is where it is sampled
  // below.
  ASSERT_TRUE(raster::fill_region(layer.mask->surface, {0, 0, 50, 100}, std::span<const float>(&black, 1)));
  doc::DropShadow shadow;
  shadow.distance = 10;
  shadow.size = 8;
  shadow.spread = 20;
  layer.effects.items.push_back(shadow);
  layer.effects.psd_raw = std::make_shared<const std::vector<uint8_t>>(4, 1);
  d.layers.push_back(std::move(layer));
  d.guides.vertical = {100};
  d.selection = raster::new_surface({ColorMode::Grayscale, SampleType::U8, false});
  const float one = 1;
  ASSERT_TRUE(raster::fill_region(*d.selection, {10, 10, 20, 20}, std::span<const float>(&one, 1)));
  Engine e = engine_with(std::move(d));
  const DocumentPtr before = e.slots[0].document;

  auto r = run(e, "image.imageSize", {{"width", 400}, {"height", 100}, {"resample", "nearest"}});
  ASSERT_TRUE(r) << r.error().text();
  const doc::Document& now = *e.slots[0].document;
  EXPECT_EQ(now.width, 400u);
  // The block's right edge goes from 100 to exactly 200. Nearest neighbour adds no
  // half-transparent column, so pixel 199 is still full white.
  EXPECT_EQ(raster::surface_content_bounds(pixels(e)), (geom::Rect{0, 0, 200, 100}));
  EXPECT_EQ(rgba_at(pixels(e), 199, 50)[0], 1.0f);
  // Effects by the mean factor (2 + 1) / 2; the kept file bytes no longer describe them.
  const auto& fx = std::get<doc::DropShadow>(now.layers[0].effects.items[0]);
  // With the mean factor 1.5 the distance goes from 10 to 15 and the size from 8 to 12, while the
  // spread keeps its 20 because it isn't a length.
  EXPECT_EQ(fx.distance, 15.0f);
  EXPECT_EQ(fx.size, 12.0f);
  EXPECT_EQ(fx.spread, 20.0f);
  EXPECT_FALSE(now.layers[0].effects.psd_raw);
  float m[1];
  // Pixel 100 has its centre at 100.5 / 2 = 50.25 in the source, between the black pixel centred
  // at 49.5 and the white one at 50.5. Bilinear sampling therefore gives a value strictly between
  // 0 and 1; nearest neighbour would give 0 or 1 and fail the next two checks.
  raster::sample_pixel(now.layers[0].mask->surface, 100, 50, m);
  EXPECT_GT(m[0], 0.0f);
  EXPECT_LT(m[0], 1.0f);
  // Bilinear: the doubled square gains a soft column on each side.
  EXPECT_EQ(raster::surface_content_bounds(*now.selection), (geom::Rect{19, 10, 41, 20}));
  // Vertical guides follow the horizontal factor alone: 100 * 2 = 200.
  EXPECT_EQ(now.guides.vertical, std::vector<float>{200});

  ASSERT_TRUE(run(e, "edit.undo"));
  EXPECT_EQ(e.slots[0].document, before);
}

TEST(ImageSizeTest, ATargetThatCannotFitIsRefusedAndChangesNothing) {
  // A layer of distinct pixels cannot share tiles: the largest target needs hundreds of GB.
  doc::Document d = doc::new_document("D", 300, 300, ColorMode::Rgb, SampleType::U8);
  raster::Surface s = raster::new_surface(doc::testing::rgba8());
  std::vector<float> v(300 * 300 * 4);
  // A row has 1200 samples and 1200 % 251 is 196, so each row starts at another point of the cycle
  // and the tiles come out different from one another.
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(i % 251) / 251.0f;
  ASSERT_TRUE(raster::write_region(s, {0, 0, 300, 300}, v));
  d.layers.push_back(doc::new_layer("A", std::move(s)));
  Engine e = engine_with(std::move(d));
  const DocumentPtr before = e.slots[0].document;
  // At four bytes a pixel, 300000 x 300000 distinct pixels take about 360 GB, so the estimate
  // refuses the job before any resampling begins.
  auto r = run(e, "image.imageSize", {{"width", 300000}, {"height", 300000}});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("Image Size needs about"), std::string::npos) << r.error().message;
  EXPECT_EQ(e.slots[0].document, before);
  // The same document and an empty undo list together show that the refusal left no trace, not
  // even a step that changes nothing.
  EXPECT_TRUE(e.slots[0].history.undo.empty());

  // A plain background doubles to the largest canvas in a few tiles, but the sharpening that follows
  // an enlargement with "preserveDetails" may rewrite every tile: refused before it starts.
  Engine big = commands::new_full_engine();
  ASSERT_TRUE(run(big, "file.new", {{"width", 150000}, {"height", 150000}}));
  const DocumentPtr plain = big.slots[0].document;
  // Only the width is given, so the height follows to 300000 as well. The estimate has to allow
  // for the sharpening pass and can't rely on the tiles the plain enlargement would share.
  auto sharpened = run(big, "image.imageSize", {{"width", 300000}, {"resample", "preserveDetails"}});
  ASSERT_FALSE(sharpened);
  EXPECT_NE(sharpened.error().message.find("Image Size needs about"), std::string::npos);
  EXPECT_EQ(big.slots[0].document, plain);
}

// Every positioned record moves with the canvas and comes back when the change is reversed: a grown
// canvas and the crop back to the old one, and a scale by 2 and by 1/2.
TEST(ImageSizeTest, GeometryFollowsAndComesBack) {
  struct Case {
    const char* id;
    json there;
    const char* back_id;
    json back;
  };
  // Anchored at the bottom right, growth from 300 to 500 wide and to 260 high moves the content by
  // (200, 60), and the crop starts at exactly that point with the old size. It keeps the pixels
  // outside, as cutting them could lose part of what has to come back.
  const Case cases[] = {
      {"image.canvasSize",
       {{"width", 500}, {"height", 260}, {"anchor", "bottomRight"}},
       "image.crop",
       {{"x", 200}, {"y", 60}, {"width", 300}, {"height", 200}, {"deleteCroppedPixels", false}}},
      {"image.imageSize", {{"width", 600}}, "image.imageSize", {{"width", 300}}},
  };
  for (const Case& c : cases) {
    Engine e = engine_with(doc::testing::document_with_geometry());
    const std::string start = doc::testing::geometry_text(*e.slots[0].document);
    ASSERT_TRUE(run(e, c.id, c.there));
    const std::string moved = doc::testing::geometry_text(*e.slots[0].document);
    // The two texts are walked side by side, one record a line, so the comparison depends on the
    // command keeping the records and their order.
    std::istringstream a(start), b(moved);
    for (std::string before, after; std::getline(a, before) && std::getline(b, after);) {
      // Fill angles and gradient offsets (fractions of their box) stay under a move and a uniform scale.
      if (before.starts_with("Pattern:") || before.starts_with("Gradient:")) continue;
      // A line that reads the same before and after marks a record that stayed behind when the
      // canvas moved.
      EXPECT_NE(before, after) << c.id;
    }
    ASSERT_TRUE(run(e, c.back_id, c.back));
    // The whole text is compared here, including the Pattern and Gradient lines skipped above, so
    // those must come back too.
    EXPECT_EQ(doc::testing::geometry_text(*e.slots[0].document), start) << c.id;
    EXPECT_EQ(e.slots[0].document->width, 300u);
  }
}

TEST(ImageSizeTest, LargestCanvasResamplesToAFewSharedTiles) {
  Engine e = commands::new_full_engine();
  ASSERT_TRUE(run(e, "file.new", {{"width", 300000}, {"height", 300000}}));
  // The height follows to 200000. Resampled key by key this would make over 600000 tiles, so it is
  // practical only if equal inputs are worked out once and their result shared.
  auto r = run(e, "image.imageSize", {{"width", 200000}});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(result_value(r), (json{{"width", 200000}, {"height", 200000}}));
  EXPECT_LE(distinct_tiles(pixels(e)), 32u);  // the inside, and each edge and corner shape once
  EXPECT_EQ(rgba_at(pixels(e), 199999, 199999), (std::array<float, 4>{1, 1, 1, 1}));
  // The canvas ends inside a tile: 200000 / 256 is 781.25. Pixel 200000 lies in that last tile but
  // past the edge, so it must stay transparent and not be filled along with the rest.
  EXPECT_EQ(rgba_at(pixels(e), 200000, 5)[3], 0.0f);
}

TEST(CanvasSizeTest, OffsetsByAnchorAndRelativeSizes) {
  struct Case {
    uint32_t w0, h0;
    json params;
    json reply;
  };
  // The offset is how far the old content moves. The default anchor is the centre, so 100 to 200
  // gives 50, and an odd difference of 1 gives 1, not 0. The far anchor takes the whole difference
  // (40 - 100 = -60) and the near one none. In the last row 500 - 1000 is raised to the smallest
  // side, 1.
  const Case cases[] = {
      {100, 100, {{"width", 200}}, {{"width", 200}, {"height", 100}, {"offset", {50, 0}}}},
      {100,
       100,
       {{"width", 200}, {"anchor", "topLeft"}},
       {{"width", 200}, {"height", 100}, {"offset", {0, 0}}}},
      {100,
       100,
       {{"width", 200}, {"anchor", "right"}},
       {{"width", 200}, {"height", 100}, {"offset", {100, 0}}}},
      {100, 100, {{"width", 101}}, {{"width", 101}, {"height", 100}, {"offset", {1, 0}}}},
      {200,
       200,
       {{"width", 100}, {"height", 100}},
       {{"width", 100}, {"height", 100}, {"offset", {-50, -50}}}},
      {100,
       100,
       {{"width", 40}, {"height", 40}, {"anchor", "bottomRight"}},
       {{"width", 40}, {"height", 40}, {"offset", {-60, -60}}}},
      {100, 100, {{"relative", true}, {"width", 20}}, {{"width", 120}, {"height", 100}, {"offset", {10, 0}}}},
      {500,
       100,
       {{"relative", true}, {"width", -1000}, {"anchor", "left"}},
       {{"width", 1}, {"height", 100}, {"offset", {0, 0}}}},
  };
  for (const Case& c : cases) {
    Engine e = engine_with(dot_document(c.w0, c.h0, 70, 70));
    auto r = run(e, "image.canvasSize", c.params);
    ASSERT_TRUE(r) << c.params << r.error().text();
    EXPECT_EQ(result_value(r), c.reply) << c.params;
    // The expected position is taken from the reply, which ties the reported offset to what
    // happened to the pixels. In the last row the canvas is 1 pixel wide, yet the dot is still
    // held at x = 70.
    const int32_t dx = c.reply["offset"][0], dy = c.reply["offset"][1];
    // Content outside the new canvas stays in the layer.
    EXPECT_EQ(raster::surface_content_bounds(pixels(e)), (geom::Rect{70 + dx, 70 + dy, 71 + dx, 71 + dy}))
        << c.params;
    EXPECT_EQ(history_labels(e.slots[0].history), (std::vector<std::string>{"Open", "Canvas Size"}));
  }
}

TEST(CanvasSizeTest, ExtensionColourOnABackgroundLayerOnly) {
  const std::array<float, 4> bg{0.2f, 0.4f, 0.6f, 1};
  struct Case {
    const char* color;
    const char* name;
    bool locked;
    std::array<float, 4> added;  // the pixel at (0, 0) afterwards: new area
  };
  // The layer stores 8 bits a sample, so an expected colour has to go through the same rounding
  // before it can be compared exactly.
  auto q = [](float v) { return raster::decode_u8(raster::encode_u8(v)); };
  // The new area is painted only if the layer is named exactly "Background" and its transparency
  // is locked; the last two rows break one condition each and stay transparent. A doubled "#" is
  // accepted, and "transparent" leaves even a true Background unpainted there.
  const Case cases[] = {
      {"#00ff00", "Background", true, {0, 1, 0, 1}},
      {"##ff8000", "Background", true, {1, q(128.0f / 255), 0, 1}},
      {"background", "Background", true, {q(0.2f), q(0.4f), q(0.6f), 1}},
      {"foreground", "Background", true, {0, 0, 0, 1}},
      {"white", "Background", true, {1, 1, 1, 1}},
      {"transparent", "Background", true, {0, 0, 0, 0}},
      {"white", "Background", false, {0, 0, 0, 0}},
      {"white", "background", true, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    doc::Document d =
        edit::new_document_with_background("D", 100, 100, ColorMode::Rgb, SampleType::U8, {1, 0, 0, 1});
    d.layers[0].name = c.name;
    d.layers[0].locks.transparency = c.locked;
    Engine e = engine_with(std::move(d));
    // Only the background colour is set, so the "foreground" row shows the engine's initial
    // colour, black.
    e.background_color = bg;
    // Centred growth from 100 to 300 puts the old pixels at 100 to 200 on both axes: (0, 0) is new
    // area and (150, 150) is old.
    ASSERT_TRUE(run(e, "image.canvasSize", {{"width", 300}, {"height", 300}, {"extensionColor", c.color}}));
    EXPECT_EQ(rgba_at(pixels(e), 0, 0), c.added) << c.color << " " << c.name;
    EXPECT_EQ(rgba_at(pixels(e), 150, 150), (std::array<float, 4>{1, 0, 0, 1}))
        << c.color;  // old pixels kept
  }
}

TEST(CanvasSizeTest, SameSizeRepaintsBackgroundOutsideItsContent) {
  doc::Document d = doc::new_document("D", 100, 100, ColorMode::Rgb, SampleType::U8);
  doc::Layer bg = block_layer("Background", {0, 0, 50, 100}, {1, 0, 0, 1});
  // Together with the name, this lock is what makes the layer count as a Background that can be
  // painted.
  bg.locks.transparency = true;
  d.layers.push_back(std::move(bg));
  Engine e = engine_with(std::move(d));
  // With no width or height the canvas stays 100 x 100, but the command still runs: it fills the
  // empty right half and records a step. A shortcut for an unchanged size would lose both.
  ASSERT_TRUE(run(e, "image.canvasSize", {{"extensionColor", "black"}}));
  EXPECT_EQ(rgba_at(pixels(e), 75, 5), (std::array<float, 4>{0, 0, 0, 1}));
  EXPECT_EQ(rgba_at(pixels(e), 25, 5), (std::array<float, 4>{1, 0, 0, 1}));
  EXPECT_EQ(history_labels(e.slots[0].history), (std::vector<std::string>{"Open", "Canvas Size"}));
}

TEST(CanvasSizeTest, LargestCanvasSharesTilesAndWholeTileMovesCopyNothing) {
  Engine e = commands::new_full_engine();
  ASSERT_TRUE(run(e, "file.new", {{"width", 300000}, {"height", 300000}}));
  // An odd shrink moves a million tiles by one pixel; a grown canvas paints its new border.
  auto r = run(e, "image.canvasSize", {{"width", 299999}, {"height", 299999}, {"extensionColor", "black"}});
  ASSERT_TRUE(r) << r.error().text();
  // Half of -1 is rounded away from zero to -1, just as growth by 1 gives +1 in the anchor test.
  EXPECT_EQ(result_value(r)["offset"], json::array({-1, -1}));
  EXPECT_LE(distinct_tiles(pixels(e)), 16u);  // a few edge and corner shapes, not thousands
  EXPECT_EQ(rgba_at(pixels(e), 5, 5), (std::array<float, 4>{1, 1, 1, 1}));

  // Crop by whole tiles: every tile of the result is one the layer already held.
  const raster::Surface held = pixels(e);
  // 512 and 256 are whole tiles of 256, so the tile at key (tx, ty) of the result is the one that
  // was at (tx + 2, ty + 1). The surface was copied beforehand because the crop replaces the
  // document it came from.
  ASSERT_TRUE(run(e, "image.crop", {{"x", 512}, {"y", 256}, {"width", 1024}, {"height", 768}}));
  for (const auto& [key, tile] : pixels(e).tiles)
    EXPECT_EQ(tile, held.tiles.at({key.tx + 2, key.ty + 1})) << key.tx << "," << key.ty;
}

TEST(CanvasSizeTest, LargestCanvasGrowthAndOddCropsShareTiles) {
  // Growing a small background to the largest canvas paints the new area with shared tiles.
  Engine grow = commands::new_full_engine();
  ASSERT_TRUE(run(grow, "file.new", {{"width", 1000}, {"height", 1000}}));
  ASSERT_TRUE(
      run(grow, "image.canvasSize", {{"width", 300000}, {"height", 300000}, {"extensionColor", "black"}}));
  // The bound allows for the plain black tile, the plain white one, and the mixed ones where the
  // old square's edges and corners or the canvas border cross a tile.
  EXPECT_LE(distinct_tiles(pixels(grow)), 32u);
  EXPECT_EQ(rgba_at(pixels(grow), 299999, 0), (std::array<float, 4>{0, 0, 0, 1}));
  // The old square is centred at an offset of (300000 - 1000) / 2 = 149500, so this pixel falls
  // inside it and keeps its white.
  EXPECT_EQ(rgba_at(pixels(grow), 150000, 150000), (std::array<float, 4>{1, 1, 1, 1}));

  // An odd crop cuts the edge tiles once per shape, not once per key.
  Engine odd = commands::new_full_engine();
  ASSERT_TRUE(run(odd, "file.new", {{"width", 300000}, {"height", 300000}}));
  // Neither 3 nor 5 is a multiple of 256, so a tile of the result can draw on up to four old
  // tiles. Inside the white area those mixes are equal and have to end up as one tile.
  ASSERT_TRUE(run(odd, "image.crop", {{"x", 3}, {"y", 5}, {"width", 299990}, {"height", 299990}}));
  EXPECT_LE(distinct_tiles(pixels(odd)), 16u);
}

TEST(CropTest, RectangleSelectionAndErrors) {
  Engine e = engine_with(dot_document(100, 100, 10, 10));
  auto r = run(e, "image.crop", {{"x", 10}, {"y", 10}, {"width", 50}, {"height", 40}});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(result_value(r), (json{{"x", 10}, {"y", 10}, {"width", 50}, {"height", 40}}));
  EXPECT_EQ(e.slots[0].document->width, 50u);
  EXPECT_EQ(rgba_at(pixels(e), 0, 0), (std::array<float, 4>{1, 0, 0, 1}));
  EXPECT_EQ(history_labels(e.slots[0].history), (std::vector<std::string>{"Open", "Crop"}));

  // Beyond the canvas: it grows, the content moves right.
  Engine grow = engine_with(dot_document(100, 100, 10, 10));
  // The rectangle runs from -20 to 120, past both sides of the 100-pixel canvas. Its left edge
  // becomes 0, so the dot moves from x = 10 to 30.
  ASSERT_TRUE(run(grow, "image.crop", {{"x", -20}, {"y", 0}, {"width", 140}, {"height", 100}}));
  EXPECT_EQ(grow.slots[0].document->width, 140u);
  EXPECT_EQ(raster::surface_content_bounds(pixels(grow)), (geom::Rect{30, 10, 31, 11}));

  // Without a usable rectangle: the selection's bounds, else the error.
  const std::string nothing = "nothing to crop: pass x/y/width/height or make a selection";
  // A rectangle is used only if its four values are there and it isn't empty: the first row lacks
  // a height, the second has a width of 0. These documents have no selection to fall back on, so
  // the command fails.
  for (const json& p :
       {json{{"x", 0}, {"y", 0}, {"width", 10}}, json{{"x", 0}, {"y", 0}, {"width", 0}, {"height", 5}}}) {
    Engine none = engine_with(dot_document(100, 100, 10, 10));
    auto failed = run(none, "image.crop", p);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, nothing);
  }
  doc::Document sel = dot_document(100, 100, 10, 10);
  sel.selection = raster::new_surface({ColorMode::Grayscale, SampleType::U8, false});
  const float one = 1;
  // The selection reaches down to y = 200 on a canvas 100 high. Its bounds are clipped to the
  // canvas, so the crop is 100 - 6 = 94 high and not 194.
  ASSERT_TRUE(raster::fill_region(*sel.selection, {5, 6, 30, 200}, std::span<const float>(&one, 1)));
  Engine with_sel = engine_with(std::move(sel));
  auto from_sel = run(with_sel, "image.crop", json::object());
  ASSERT_TRUE(from_sel);
  EXPECT_EQ(result_value(from_sel), (json{{"x", 5}, {"y", 6}, {"width", 25}, {"height", 94}}));
  EXPECT_FALSE(with_sel.slots[0].document->selection);  // a crop leaves no selection

  // Sums past the 32-bit plane and sides past the largest canvas are refused, nothing changed.
  for (const json& p : {json{{"x", 2147483600}, {"y", 0}, {"width", 100}, {"height", 10}},
                        json{{"x", 0}, {"y", -2147483648.0}, {"width", 10}, {"height", 10}},
                        json{{"x", 0}, {"y", 0}, {"width", 300001}, {"height", 10}},
                        json{{"x", 0}, {"y", 0}, {"width", 10}, {"height", 1e300}}}) {
    // In the first row the right edge, 2147483700, passes the 32-bit limit of 2147483647. In the
    // second, moving the content up to 0 takes a shift of 2147483648, which doesn't fit either.
    // 300001 is one past the largest side, and 1e300 must be caught before it is turned into an
    // integer.
    Engine bad = engine_with(dot_document(100, 100, 10, 10));
    const DocumentPtr before = bad.slots[0].document;
    auto refused = run(bad, "image.crop", p);
    ASSERT_FALSE(refused) << p;
    // The kind is checked as well as the failure, so a memory refusal or some other error can't
    // pass for a rejected rectangle.
    EXPECT_EQ(refused.error().kind, CommandError::Kind::InvalidParams) << p;
    EXPECT_EQ(bad.slots[0].document, before);
  }
}

TEST(CropTest, KeptPixelsComeBackAndMasksAreNeverCut) {
  // The dot at 80 and the mask's black pixel at 90 both lie outside the 50 x 50 crops below, so
  // each crop has to decide whether to keep them.
  doc::Document d = dot_document(100, 100, 80, 80);
  d.layers[0].mask = doc::new_white_mask();
  const float zero = 0;
  raster::write_pixel(d.layers[0].mask->surface, 90, 90, std::span<const float>(&zero, 1));
  Engine e = engine_with(std::move(d));
  ASSERT_TRUE(run(e, "image.crop",
                  {{"x", 0}, {"y", 0}, {"width", 50}, {"height", 50}, {"deleteCroppedPixels", false}}));
  // Growing from the top left gives an offset of 0, so the dot must reappear at the very
  // coordinates it had before the crop.
  ASSERT_TRUE(run(e, "image.canvasSize", {{"width", 100}, {"height", 100}, {"anchor", "topLeft"}}));
  EXPECT_EQ(rgba_at(pixels(e), 80, 80), (std::array<float, 4>{1, 0, 0, 1}));

  Engine cut = engine_with(dot_document(100, 100, 80, 80));
  // The slot holds its document as const, so the mask is added to a copy and the pointer replaced.
  // This goes past the dispatcher and leaves the history alone.
  cut.slots[0].document = std::make_shared<const doc::Document>([&] {
    doc::Document c = *cut.slots[0].document;
    c.layers[0].mask = doc::new_white_mask();
    raster::write_pixel(c.layers[0].mask->surface, 90, 90, std::span<const float>(&zero, 1));
    return c;
  }());
  // Without the parameter, cropped pixels are deleted.
  ASSERT_TRUE(run(cut, "image.crop", {{"x", 0}, {"y", 0}, {"width", 50}, {"height", 50}}));
  // Either form of emptiness will do: no tiles at all, or tiles with nothing in them.
  EXPECT_TRUE(pixels(cut).tiles.empty() || raster::surface_content_bounds(pixels(cut)).empty());
  // The mask is white by default, so its bounds cover just the one black pixel. It is still there
  // outside the canvas, even though the layer's own pixels were cut.
  EXPECT_EQ(raster::surface_content_bounds(cut.slots[0].document->layers[0].mask->surface),
            (geom::Rect{90, 90, 91, 91}));
}

TEST(TrimTest, BoundsSidesAndReferenceColours) {
  doc::Document white =
      edit::new_document_with_background("W", 100, 80, ColorMode::Rgb, SampleType::U8, {1, 1, 1, 1});
  const float black[4] = {0, 0, 0, 1};
  raster::Surface& bg = std::get<raster::Surface>(white.layers[0].content);
  // A black mark 3 wide and 6 high on opaque white, which is the colour of both reference corners.
  ASSERT_TRUE(raster::fill_region(bg, {30, 20, 33, 26}, black));
  struct Case {
    json params;
    json reply;
  };
  // The first row trims the four sides to the mark. The second leaves the left and top alone, so
  // the box starts at 0 and ends at the mark's far edges, 33 and 26. The last goes by transparency
  // and finds none to remove; it still succeeds and records a step.
  const Case cases[] = {
      {{{"basedOn", "topLeft"}}, {{"x", 30}, {"y", 20}, {"width", 3}, {"height", 6}}},
      {{{"basedOn", "bottomRight"}, {"left", false}, {"top", false}},
       {{"x", 0}, {"y", 0}, {"width", 33}, {"height", 26}}},
      {json::object(), {{"x", 0}, {"y", 0}, {"width", 100}, {"height", 80}}},  // opaque everywhere
  };
  for (const Case& c : cases) {
    Engine e = engine_with(white);
    // The selection is put in by replacing the const document with a changed copy, which adds no
    // history step that would upset the label check below.
    e.slots[0].document = std::make_shared<const doc::Document>([&] {
      doc::Document d = *e.slots[0].document;
      d.selection = raster::new_surface({ColorMode::Grayscale, SampleType::U8, false});
      const float one = 1;
      raster::write_pixel(*d.selection, 40, 40, std::span<const float>(&one, 1));
      return d;
    }());
    auto r = run(e, "image.trim", c.params);
    ASSERT_TRUE(r) << c.params << r.error().text();
    EXPECT_EQ(result_value(r), c.reply) << c.params;
    EXPECT_EQ(history_labels(e.slots[0].history), (std::vector<std::string>{"Open", "Trim"}));
    // The selection moved with the content and stays.
    ASSERT_TRUE(e.slots[0].document->selection);
    const int32_t x = c.reply["x"], y = c.reply["y"];
    // After the first case the selected pixel is at (10, 20), outside the 3 x 6 canvas, and must
    // still be there.
    EXPECT_EQ(raster::surface_content_bounds(*e.slots[0].document->selection),
              (geom::Rect{40 - x, 40 - y, 41 - x, 41 - y}));
  }
  Engine dot = engine_with(dot_document(100, 100, 60, 7));
  auto r = run(dot, "image.trim");
  ASSERT_TRUE(r);
  EXPECT_EQ(result_value(r), (json{{"x", 60}, {"y", 7}, {"width", 1}, {"height", 1}}));

  // This document has no layers, so its composite is transparent throughout and no box can be
  // found. The failure must not leave an undo step.
  Engine empty = engine_with(doc::new_document("E", 50, 50, ColorMode::Rgb, SampleType::U8));
  auto none = run(empty, "image.trim");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "nothing to trim to");
  EXPECT_TRUE(empty.slots[0].history.undo.empty());
}

TEST(TrimTest, AlphaWithinHalfALevelMatchesTheReference) {
  // Float samples are needed here: an 8-bit alpha could hold neither half a level nor 0.6 of one.
  doc::Document d = doc::new_document("F", 20, 10, ColorMode::Rgb, SampleType::F32);
  raster::Surface s = raster::new_surface({ColorMode::Rgb, SampleType::F32, true});
  // Over a transparent reference: a pixel exactly half a level away matches, a little more does not.
  const float near[4] = {0, 0, 0, 0.5f / 255.0f}, far[4] = {0, 0, 0, 0.6f / 255.0f};
  raster::write_pixel(s, 5, 5, near);
  raster::write_pixel(s, 12, 3, far);
  d.layers.push_back(doc::new_layer("A", std::move(s)));
  Engine e = engine_with(std::move(d));
  // The reference is the transparent pixel at (0, 0).
  auto r = run(e, "image.trim", {{"basedOn", "topLeft"}});
  ASSERT_TRUE(r) << r.error().text();
  // If the nearer pixel at (5, 5) counted too, the box would start at x = 5 and be 8 x 3.
  EXPECT_EQ(result_value(r), (json{{"x", 12}, {"y", 3}, {"width", 1}, {"height", 1}}));
}

// Trim answers cells whose tiles are all uniform without compositing them. Whatever it reads, the box is
// the one a full composite gives: marks on, across and at the far side of tile edges, one hidden by a
// mask, none at all; and a twin whose marks layer dissolves, which has to be composited pixel by pixel.
TEST(TrimTest, TileReadingFindsTheBoxAFullCompositeGives) {
  constexpr int32_t W = 600, H = 520;  // the last tile column and row lie partly outside
  const float grey[4] = {0.5f, 0.5f, 0.5f, 1}, black[4] = {0, 0, 0, 1}, zero = 0;
  struct Case {
    const char* name;
    std::vector<geom::Rect> marks;
    std::optional<geom::Rect> hidden;
  };
  // The first mark puts one pixel into each of four tiles, so a box found by whole tiles would be
  // far too large. The far-edge marks touch the last column and row of the canvas, inside tiles
  // that go on past it. In the masked case the mask's black tile hides the mark at 300, leaving 10
  // to 20 as the box.
  const Case cases[] = {
      {"a tile corner", {{255, 255, 257, 257}}, std::nullopt},
      {"the far edges", {{599, 3, 600, 4}, {40, 519, 41, 520}}, std::nullopt},
      {"across a tile row", {{100, 250, 380, 262}}, std::nullopt},
      {"one of two masked", {{10, 10, 20, 20}, {300, 300, 310, 310}}, geom::Rect{256, 256, 512, 512}},
      {"no marks", {}, std::nullopt},
  };
  const raster::PixelFormat rgba{ColorMode::Rgb, SampleType::U8, true};
  for (const Case& c : cases)
    for (const bool dissolve : {false, true}) {
      doc::Document d = doc::new_document("T", W, H, ColorMode::Rgb, SampleType::U8);
      raster::Surface base = raster::new_surface(rgba);
      // One tile is shared by the nine keys that cover 600 x 520, so the base is uniform even in
      // the parts of tiles that lie off the canvas.
      const raster::SharedTile solid = raster::solid_tile(rgba, grey);
      for (const raster::TileKey key : raster::tile_keys_of({0, 0, W, H}))
        raster::insert_tile(base, key, solid);
      d.layers.push_back(doc::new_layer("Base", std::move(base)));
      raster::Surface marks = raster::new_surface(rgba);
      for (const geom::Rect& m : c.marks) ASSERT_TRUE(raster::fill_region(marks, m, black));
      doc::Layer top = doc::new_layer("Marks", std::move(marks));
      if (dissolve) top.blend = color::BlendMode::Dissolve;
      if (c.hidden) {
        top.mask = doc::new_white_mask();
        ASSERT_TRUE(raster::fill_region(top.mask->surface, *c.hidden, std::span<const float>(&zero, 1)));
      }
      d.layers.push_back(std::move(top));

      // The box by brute force over the full composite.
      const compose::RgbaBuffer all = compose::composite_document(d);
      // The composite is the same for the three bases, so it is made once for each document and
      // only the test on its pixels changes.
      for (const char* based_on : {"transparent", "topLeft", "bottomRight"}) {
        SCOPED_TRACE(std::string(c.name) + (dissolve ? ", dissolving, " : ", ") + based_on);
        const std::string_view basis = based_on;
        // Index of the first pixel or of the last, W * H - 1. For "transparent" it is set too but
        // plays no part in the comparison.
        const size_t ref = basis == "topLeft" ? 0 : size_t{W} * H - 1;
        // The box starts inside out, so the first pixel that counts sets its four edges. If none
        // does it stays empty, which is how the failing case is recognised below.
        geom::Rect box{W, H, 0, 0};
        for (int32_t y = 0; y < H; ++y)
          for (int32_t x = 0; x < W; ++x) {
            const float* p = all.px(size_t(y) * W + size_t(x));
            const float* r = all.px(ref);
            // By transparency, a pixel counts with any alpha above 0. Against a corner, the four
            // absolute differences are added and must pass 0.01; black on the grey base gives 3 *
            // 0.5 = 1.5, far above it.
            const bool counts = basis == "transparent"
                                    ? p[3] > 0
                                    : std::fabs(p[0] - r[0]) + std::fabs(p[1] - r[1]) +
                                              std::fabs(p[2] - r[2]) + std::fabs(p[3] - r[3]) >
                                          0.01f;
            if (counts)
              box = {std::min(box.x0, x), std::min(box.y0, y), std::max(box.x1, x + 1),
                     std::max(box.y1, y + 1)};
          }
        // The engine gets its own copy of the document, so trimming for one basis doesn't change
        // the input of the next.
        Engine e = engine_with(d);
        auto r = run(e, "image.trim", {{"basedOn", based_on}});
        // Without marks the grey is equal to either corner and there is nothing to trim to. By
        // transparency the same document is opaque and gives the full 600 x 520.
        if (box.empty()) {
          ASSERT_FALSE(r);
          EXPECT_EQ(r.error().message, "nothing to trim to");
          continue;
        }
        ASSERT_TRUE(r) << r.error().text();
        EXPECT_EQ(result_value(r),
                  (json{{"x", box.x0}, {"y", box.y0}, {"width", box.width()}, {"height", box.height()}}));
      }
    }
}

TEST(BitDepthTest, RoundTripsAreExactInEveryModeAndOneStepEach) {
  for (ColorMode mode : {ColorMode::Rgb, ColorMode::Cmyk, ColorMode::Lab, ColorMode::Grayscale}) {
    doc::Document d = doc::new_document("B", 300, 300, mode, SampleType::U8);
    const raster::PixelFormat f = doc::layer_format_for(mode, SampleType::U8);
    raster::Surface s = raster::new_surface(f);
    std::vector<float> v(300 * 300 * raster::samples_per_pixel(f));
    // 37 shares no factor with 256, so the samples run through the 256 possible 8-bit levels
    // before they repeat. A level that didn't survive the trip through 16 and 32 bits would show
    // up in the final comparison.
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>((i * 37) % 256) / 255.0f;
    ASSERT_TRUE(raster::write_region(s, {0, 0, 300, 300}, v));
    doc::Layer layer = doc::new_layer("A", std::move(s));
    layer.mask = doc::new_white_mask();
    d.layers.push_back(std::move(layer));
    doc::Channel alpha;
    alpha.surface = raster::new_surface({ColorMode::Grayscale, SampleType::U8, false});
    raster::write_pixel(alpha.surface, 3, 3, std::span<const float>(v.data(), 1));
    d.channels.push_back(alpha);
    d.selection = raster::new_surface({ColorMode::Grayscale, SampleType::U8, false});
    Engine e = engine_with(std::move(d));
    const DocumentPtr start = e.slots[0].document;

    ASSERT_TRUE(run(e, "image.mode.bits16"));
    // Asking for the depth the document already has must do nothing: a null reply, the same
    // revision and, as the labels at the end show, no extra step.
    const uint64_t revision = e.slots[0].revision;
    auto again = run(e, "image.mode.bits16");
    ASSERT_TRUE(again);
    EXPECT_TRUE(result_value(again).is_null());
    EXPECT_EQ(e.slots[0].revision, revision);
    const doc::Document& wide = *e.slots[0].document;
    EXPECT_EQ(wide.depth, SampleType::U16);
    EXPECT_EQ(wide.mode, mode);
    EXPECT_EQ(wide.layers[0].mask->surface.format.sample, SampleType::U16);
    EXPECT_EQ(wide.channels[0].surface.format.sample, SampleType::U16);
    // The mask and the channel take on the new depth with the layers, but the selection stays at 8
    // bits.
    EXPECT_EQ(wide.selection->format.sample, SampleType::U8);

    ASSERT_TRUE(run(e, "image.mode.bits32"));
    ASSERT_TRUE(run(e, "image.mode.bits8"));
    const doc::Document& back = *e.slots[0].document;
    // Whole surfaces are compared after 8 to 16 to 32 to 8 bits, so one sample off by a single
    // level fails the test.
    EXPECT_EQ(pixels(e), std::get<raster::Surface>(start->layers[0].content)) << static_cast<int>(mode);
    EXPECT_EQ(back.channels[0].surface, start->channels[0].surface);
    EXPECT_EQ(history_labels(e.slots[0].history),
              (std::vector<std::string>{"Open", "Bit Depth", "Bit Depth", "Bit Depth"}));
  }
}

TEST(ImageCommandsTest, CatalogueRowsInTheirOrder) {
  struct Row {
    const char* id;
    const char* label;
    std::vector<std::string> menu;
    const char* params_start;
  };
  // Expected text for the four colour-mode rows. The comparison is by prefix, so text may be added
  // after it, but a change within it has to be made here too.
  constexpr const char* kModeParams =
      R"({"profile":"<builtin id>|working|/path/to/profile.icc"=working,"intent":"perceptual|relative|saturation|absolute"="relative","bpc":bool=true})";
  const Row rows[] = {
      {"image.imageSize",
       "Image Size…",
       {"Image"},
       R"({"width":px,"height":px,"resolution":ppi,"resample":)"},
      {"image.canvasSize", "Canvas Size…", {"Image"}, R"({"width":px,"height":px,"relative":bool=false,)"},
      {"image.crop",
       "Crop",
       {"Image"},
       R"({"x":px,"y":px,"width":px,"height":px,"deleteCroppedPixels":bool=true})"},
      {"image.trim", "Trim…", {"Image"}, R"({"basedOn":"transparent|topLeft|bottomRight"="transparent",)"},
      {"image.mode.rgb", "RGB Color", {"Image", "Mode"}, kModeParams},
      {"image.mode.grayscale", "Grayscale", {"Image", "Mode"}, kModeParams},
      {"image.mode.cmyk", "CMYK Color", {"Image", "Mode"}, kModeParams},
      {"image.mode.lab", "Lab Color", {"Image", "Mode"}, kModeParams},
      {"image.mode.bits8", "8 Bits/Channel", {"Image", "Mode"}, "{}"},
      {"image.mode.bits16", "16 Bits/Channel", {"Image", "Mode"}, "{}"},
      {"image.mode.bits32", "32 Bits/Channel", {"Image", "Mode"}, "{}"},
  };
  const auto& all = commands::full_catalogue()->commands;
  // Null until the first row has been found: the test fixes how the rows follow one another, not
  // where the group starts in the catalogue.
  const CommandSpec* last = nullptr;
  for (const Row& r : rows) {
    // An id that isn't found gives a null pointer, so this must stop the test before the checks
    // below read through it.
    const CommandSpec* s = find_command_spec(*commands::full_catalogue(), r.id);
    ASSERT_NE(s, nullptr) << r.id;
    EXPECT_EQ(s->label, r.label);
    EXPECT_EQ(s->menu, r.menu) << r.id;
    EXPECT_TRUE(s->params.starts_with(r.params_start)) << s->params;
    // Compares the function itself, so a check that gives the same answers under another name
    // would not pass.
    EXPECT_EQ(s->available, &require_document) << r.id;
    EXPECT_TRUE(s->changes_document) << r.id;
    EXPECT_FALSE(s->shortcut) << r.id;
    if (last) {
      // The specs lie next to each other in the catalogue's array, so the next row is one element
      // on. This holds only because each lookup reads the same catalogue.
      EXPECT_EQ(s, last + 1) << r.id << " follows the row before it";
    }
    last = s;
  }
  EXPECT_LT(last, all.data() + all.size());
}

TEST(ImageCommandsTest, WithoutADocument) {
  for (const char* id :
       {"image.imageSize", "image.canvasSize", "image.crop", "image.trim", "image.mode.bits8"}) {
    Engine e = commands::new_full_engine();
    // The same rectangle goes to each command, including the ones that have no use for it, so that
    // a missing parameter can't be what makes the call fail.
    auto r = run(e, id, {{"x", 0}, {"y", 0}, {"width", 5}, {"height", 5}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "no document open") << id;
  }
  Engine e = commands::new_full_engine();
  // Called directly, the functions don't have the dispatcher's availability check in front of them
  // and must report the missing document themselves.
  EXPECT_EQ(convert_bit_depth(e, SampleType::U16).error(), CommandError::no_active_document());
  EXPECT_EQ(run_crop(e, {{"x", 0}, {"y", 0}, {"width", 5}, {"height", 5}}).error(),
            CommandError::no_active_document());
  // With neither rectangle nor document, the complaint is about the rectangle, which shows that a
  // direct call looks for something to crop first.
  EXPECT_EQ(run_crop(e, json::object()).error().message,
            "nothing to crop: pass x/y/width/height or make a selection");
}

}  // namespace
}  // namespace qv::commands::image_size_test
