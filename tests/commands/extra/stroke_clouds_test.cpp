// Stroke along the selection or the layer's outline, and Clouds rendered into the selected pixels: where
// the band falls, how colour and opacity combine, locks, and the cloud pattern's dependence on position,
// scale and seed only.
#include <gtest/gtest.h>

#include "algo/clouds.hpp"
#include "algo/coverage.hpp"
#include "commands/extra/extra_commands.hpp"
#include "commands/extra/extra_fixture.hpp"
#include "doc/tree.hpp"
#include "edit/selection/selection.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::stroke_clouds_test {
namespace {

using namespace extra_testing;
const auto& pixels = extra_testing::top_pixels;

// The layer is a surface without tiles, so it is transparent everywhere and whatever appears in it
// was painted by the command under test.
doc::Document empty_layer_document(int32_t w = 100, int32_t h = 80) {
  doc::Document d = doc::new_document("T", w, h, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.layers.push_back(doc::new_layer("L", raster::new_surface(testing::rgba8())));
  return d;
}

// The columns of row 35 that the stroke covered fully, for a square selection from 10 to 60.
std::vector<int32_t> painted_columns(const raster::Surface& s) {
  // Row 35 is halfway down the selection, so it crosses only the left and right sides of the band.
  // The scan ends at 70, beyond column 63, the farthest one expected. Partly covered pixels are
  // left out because alpha must be exactly 1.
  std::vector<int32_t> out;
  for (int32_t x = 0; x < 70; ++x)
    if (at(s, x, 35)[3] == 1.0f) out.push_back(x);
  return out;
}

TEST(StrokeTest, TheBandLiesInsideOutsideOrAcrossTheOutline) {
  // With width 4, "inside" and "outside" put all four columns on one side of the edges at 10 and
  // 60, and "center" puts two on each side. A location that isn't recognised is treated as
  // "center".
  const std::pair<const char*, std::vector<int32_t>> cases[] = {
      {"inside", {10, 11, 12, 13, 56, 57, 58, 59}},
      {"outside", {6, 7, 8, 9, 60, 61, 62, 63}},
      {"center", {8, 9, 10, 11, 58, 59, 60, 61}},
      {"anything", {8, 9, 10, 11, 58, 59, 60, 61}},
  };
  for (const auto& [location, columns] : cases) {
    Engine e = engine_with(empty_layer_document());
    select(e, 10, 10, 50, 50);
    CommandResult r = run(e, "edit.stroke", {{"width", 4}, {"location", location}, {"color", "#ff0000"}});
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(painted_columns(pixels(e)), columns) << location;
    // The first expected column is the band's outermost one on the left, so the colour is checked
    // right at its edge.
    EXPECT_EQ(at(pixels(e), columns[0], 35), (std::array<float, 4>{1, 0, 0, 1})) << location;
    EXPECT_EQ(slot_of(e).history.current_label, "Stroke");
  }
}

TEST(StrokeTest, TilesAndStripsGiveTheBandOfTheWholeCanvas) {
  // A feathered selection across tile edges: the band measured tile by tile equals the band measured
  // over the whole canvas at once.
  constexpr int32_t w = 700, h = 560;
  Engine e = engine_with(empty_layer_document(w, h));
  // Tiles are 256 pixels wide. The selection runs from 250 to 520 and from 240 to 300, so its
  // outline crosses the tile edges at 256 and 512 across and at 256 down.
  ASSERT_TRUE(
      run(e, "select.rect", {{"x", 250}, {"y", 240}, {"width", 270}, {"height", 60}, {"feather", 4}}));
  // The coverage is read before the stroke as one float per pixel, row by row over the canvas, and
  // serves as the input for the reference band.
  const std::vector<float> m = algo::mask_region_f32(&*doc_of(e).selection, {0, 0, w, h});
  ASSERT_TRUE(run(e, "edit.stroke", {{"width", 15}, {"color", "#ffffff"}}));
  // No location was given, so the band is centred: half of width 15, or 7.5, to each side. Growing
  // and shrinking the whole mask by that much gives its outer and inner limits.
  const std::vector<float> outer = algo::expand_mask(m, w, h, 7.5f),
                           inner = algo::contract_mask(m, w, h, 7.5f);
  auto painted = raster::read_region(pixels(e), {0, 0, w, h});
  ASSERT_TRUE(painted);
  size_t differ = 0, banded = 0;
  for (size_t i = 0; i < m.size(); ++i) {
    // Opaque white on an empty layer leaves the band's coverage as the alpha. It is rounded to
    // 8-bit levels here because the layer stores it that way.
    const float band = std::round(std::clamp(outer[i] - inner[i], 0.0f, 1.0f) * 255) / 255;
    // Both sides sit on multiples of 1/255, so a tolerance of half a level forgives float noise
    // but catches a difference of one level. Mismatches are counted so that 392000 pixels need
    // only one assertion.
    differ += std::abs((*painted)[i * 4 + 3] - band) > 0.5f / 255;
    banded += band > 0;
  }
  EXPECT_EQ(differ, 0u);
  // Two empty results would also agree, so the band must be of real size. A hard outline would
  // give 285 x 75 - 255 x 45 = 9900 pixels, and the feather spreads it further.
  EXPECT_GT(banded, 10000u);
}

TEST(StrokeTest, WithoutASelectionTheLayersOwnEdgeIsFollowed) {
  doc::Document d = empty_layer_document();
  raster::Surface& s = std::get<raster::Surface>(d.layers[0].content);
  const float blue[4] = {0, 0, 1, 1};
  ASSERT_TRUE(raster::fill_region(s, {20, 20, 40, 40}, blue));
  Engine e = engine_with(std::move(d));
  // With no selection the edge comes from the layer's alpha, at columns 20 and 40. A band of 2
  // outside it fills columns 18 and 19, leaving 17 clear and 20 still blue. Three colour numbers
  // without an alpha count as opaque.
  ASSERT_TRUE(run(e, "edit.stroke", {{"width", 2}, {"location", "outside"}, {"color", {0, 1, 0}}}));
  EXPECT_EQ(at(pixels(e), 18, 30), (std::array<float, 4>{0, 1, 0, 1}));
  EXPECT_EQ(at(pixels(e), 17, 30)[3], 0.0f);
  EXPECT_EQ(at(pixels(e), 20, 30), (std::array<float, 4>{0, 0, 1, 1}));
}

TEST(StrokeTest, OpacityLocksAndNothingToPaint) {
  Engine e = engine_with(empty_layer_document());
  select(e, 10, 10, 50, 50);
  ASSERT_TRUE(run(e, "edit.stroke",
                  {{"width", 500}, {"opacity", 50}, {"color", {1, 0, 0, 0.5}}, {"location", "inside"}}));
  // The selection is only 50 wide, so the inside band fills it completely and (30, 30) gets the
  // plain product, 0.5 x 0.5 = 0.25. The tolerance is one 8-bit level.
  EXPECT_NEAR(at(pixels(e), 30, 30)[3], 0.25f, 1.0f / 255) << "width clamps to 250, alpha 0.5 x 50 %";

  // The band off the canvas paints nothing and still records a step.
  Engine off = engine_with(empty_layer_document());
  const size_t steps = slot_of(off).history.undo.size();
  // The slot holds a shared pointer to a const document, so the test edits a copy and swaps it in.
  // That puts a selection outside the 100 x 80 canvas without running a command, and so without
  // adding a step to the count.
  doc::Document moved = doc_of(off);
  moved.selection = edit::new_selection_surface();
  edit::fill_rect_shared(*moved.selection, {200, 200, 260, 260}, 1.0f);
  off.slots[0].document = std::make_shared<const doc::Document>(std::move(moved));
  ASSERT_TRUE(run(off, "edit.stroke", {{"width", 3}}));
  // Not even an empty tile may be created for a band that lies wholly off the canvas.
  EXPECT_TRUE(pixels(off).tiles.empty());
  EXPECT_EQ(slot_of(off).history.undo.size(), steps + 1);

  // Transparency lock: the colour goes only where there is alpha, and alpha stays.
  doc::Document half = empty_layer_document();
  const float grey[4] = {0.5f, 0.5f, 0.5f, 0.5f};
  // Only columns 0 to 34 have alpha. The inside band covers columns 10 to 13 and 56 to 59, so its
  // left side falls on grey pixels and its right side on transparent ones.
  ASSERT_TRUE(raster::fill_region(std::get<raster::Surface>(half.layers[0].content), {0, 0, 35, 80}, grey));
  half.layers[0].locks.transparency = true;
  Engine lock = engine_with(std::move(half));
  select(lock, 10, 10, 50, 50);
  ASSERT_TRUE(run(lock, "edit.stroke", {{"width", 4}, {"location", "inside"}, {"color", "#ffffff"}}));
  // Pixel (0, 0) is outside the selection and keeps the fill's alpha as stored. Comparing against
  // it avoids relying on how 0.5 rounds to 8 bits.
  EXPECT_EQ(at(pixels(lock), 11, 35)[3], at(pixels(lock), 0, 0)[3]);
  EXPECT_GT(at(pixels(lock), 11, 35)[0], 0.9f);
  EXPECT_EQ(at(pixels(lock), 58, 35)[3], 0.0f);

  doc::Document locked = empty_layer_document();
  locked.layers[0].name = "Sky";
  locked.layers[0].locks.pixels = true;
  Engine l = engine_with(std::move(locked));
  select(l, 10, 10, 5, 5);
  // The function is called directly, without the command runner, to read its own error text. The
  // pixel lock is reported with the layer's name, and a type layer is refused by kind.
  EXPECT_EQ(run_stroke(l, json::object()).error().text(),
            "Could not complete your request because the layer \"Sky\" is locked");
  doc::Document text = empty_layer_document();
  text.layers[0].content = doc::TextContent{};
  Engine t = engine_with(std::move(text));
  EXPECT_EQ(run_stroke(t, json::object()).error().text(), "not a pixel layer");
}

TEST(CloudsTest, TheScaleFollowsTheCanvasAndTheSeedWraps) {
  struct Case {
    int32_t w, h;
    float scale;
  } cases[] = {{2000, 1000, 500}, {100, 40, 25}, {50, 50, 16}, {8000, 3000, 512}};
  // The expected scales fit a quarter of the longer side, held between 16 and 512: 2000 / 4 = 500
  // and 100 / 4 = 25, while 50 / 4 = 12.5 rises to 16 and 8000 / 4 = 2000 drops to 512.
  for (const Case& c : cases) {
    Engine e = engine_with(empty_layer_document(c.w, c.h));
    // With black as foreground and white as background, each colour channel equals the cloud value
    // itself, so it can be compared with cloud_value directly.
    e.foreground_color = {0, 0, 0, 1};
    e.background_color = {1, 1, 1, 1};
    select(e, 7, 9, 3, 3);
    // The seed is 2^32 + 1, which wraps to 1 in 32 bits, the seed given to cloud_value below.
    ASSERT_TRUE(run(e, "filter.render.clouds", {{"seed", 4294967297ull}}));
    // The pattern is sampled at pixel centres, so pixel (8, 10) corresponds to (8.5, 10.5) on the
    // canvas, not to a position within the selection.
    const float t = algo::cloud_value(8.5, 10.5, c.scale, 1);
    EXPECT_NEAR(at(pixels(e), 8, 10)[0], t, 0.5f / 255) << c.w << "x" << c.h;
    EXPECT_EQ(at(pixels(e), 8, 10)[3], 1.0f);
    EXPECT_EQ(at(pixels(e), 6, 10)[3], 0.0f) << "outside the selection nothing changes";
  }
  // Seeds that are not whole non-negative numbers count as 0; a selection sees the same clouds as the
  // whole canvas.
  Engine whole = engine_with(empty_layer_document());
  // No seed is passed here, and the runs below must match it, so a missing seed counts as 0 too.
  ASSERT_TRUE(run(whole, "filter.render.clouds"));
  for (json seed : {json(-5), json(2.5), json("x")}) {
    Engine e = engine_with(empty_layer_document());
    select(e, 40, 30, 5, 5);
    ASSERT_TRUE(run(e, "filter.render.clouds", {{"seed", seed}}));
    EXPECT_EQ(at(pixels(e), 42, 32), at(pixels(whole), 42, 32)) << seed;
  }
  EXPECT_EQ(slot_of(whole).history.current_label, "Clouds");
}

TEST(CloudsTest, DifferenceCoverageAndTransparencyLock) {
  // Opaque black under Difference Clouds gives the clouds; opaque white with a black-to-white ramp gives
  // the inverse.
  const auto filled = [](std::array<float, 4> px, bool lock_alpha) {
    // Each engine starts from one flat colour with black and white as its two cloud colours. Runs
    // with the same seed then share one pattern and differ only in what lay beneath it.
    doc::Document d = empty_layer_document();
    raster::Surface& s = std::get<raster::Surface>(d.layers[0].content);
    EXPECT_TRUE(raster::fill_region(s, {0, 0, 100, 80}, px));
    d.layers[0].locks.transparency = lock_alpha;
    Engine e = engine_with(std::move(d));
    e.foreground_color = {0, 0, 0, 1};
    e.background_color = {1, 1, 1, 1};
    return e;
  };
  Engine clouds = filled({0, 0, 0, 1}, false);
  ASSERT_TRUE(run(clouds, "filter.render.clouds", {{"seed", 3}}));
  Engine on_black = filled({0, 0, 0, 1}, false);
  ASSERT_TRUE(run(on_black, "filter.render.differenceClouds", {{"seed", 3}}));
  Engine on_white = filled({1, 1, 1, 1}, false);
  ASSERT_TRUE(run(on_white, "filter.render.differenceClouds", {{"seed", 3}}));
  EXPECT_EQ(slot_of(on_white).history.current_label, "Difference Clouds");
  for (int32_t x : {3, 50, 97}) {
    // The difference from black is the cloud value itself, so equality is exact. From white it is
    // 1 minus that value, where separate rounding may cost one level.
    EXPECT_EQ(at(pixels(on_black), x, 40), at(pixels(clouds), x, 40));
    EXPECT_NEAR(at(pixels(on_white), x, 40)[0], 1.0f - at(pixels(clouds), x, 40)[0], 1.0f / 255);
  }

  // A quarter-covered pixel moves a quarter of the way; the transparency lock keeps alpha.
  Engine quarter = filled({1, 0, 0, 0.5f}, true);
  // A selection with an even coverage of 0.25 is planted by swapping in an edited copy of the
  // document, as in the stroke test.
  doc::Document d = doc_of(quarter);
  d.selection = edit::new_selection_surface();
  edit::fill_rect_shared(*d.selection, {10, 10, 20, 20}, 0.25f);
  quarter.slots[0].document = std::make_shared<const doc::Document>(std::move(d));
  ASSERT_TRUE(run(quarter, "filter.render.clouds", {{"seed", 3}}));
  // The first engine used the same seed and canvas size, so its pixel here holds the full cloud
  // value. Green starts at 0 in the red layer and covers a quarter of the distance: a cloud value
  // of 0.6 would give 0.15.
  const float cloud = at(pixels(clouds), 15, 15)[1];
  EXPECT_NEAR(at(pixels(quarter), 15, 15)[1], 0.25f * cloud, 1.0f / 255);
  // Pixel (25, 15) lies outside the selection, so its stored alpha stands for the value from
  // before the command.
  EXPECT_EQ(at(pixels(quarter), 15, 15)[3], at(pixels(quarter), 25, 15)[3]);
  EXPECT_EQ(at(pixels(quarter), 25, 15), (std::array<float, 4>{1, 0, 0, at(pixels(quarter), 25, 15)[3]}));

  doc::Document locked = empty_layer_document();
  // The lock on everything must stop painting just as the pixel lock does for the stroke, with the
  // same wording.
  locked.layers[0].locks.all = true;
  locked.layers[0].name = "Fixed";
  Engine l = engine_with(std::move(locked));
  EXPECT_EQ(render_clouds(l, json::object(), false).error().text(),
            "Could not complete your request because the layer \"Fixed\" is locked");
}

TEST(ComponentTargetTest, OnlyTheTargetedChannelChanges) {
  const std::pair<const char*, json> commands[] = {
      {"edit.stroke", {{"width", 6}, {"color", "#ffffff"}}},
      {"filter.render.clouds", json::object()},
      {"edit.transform.flipHorizontal", json::object()},
  };
  for (const auto& [id, params] : commands) {
    doc::Document d = empty_layer_document();
    const float px[4] = {0.2f, 0.2f, 0.2f, 1};
    // Two colours are needed for the flip. It mirrors the selected columns 5 to 44 about x = 25,
    // so the strip at 5 to 9 swaps with grey pixels at 40 to 44. On flat grey the flip would
    // change nothing and the last check would fail.
    ASSERT_TRUE(raster::fill_region(std::get<raster::Surface>(d.layers[0].content), {0, 0, 50, 80}, px));
    const float other[4] = {0.6f, 0.8f, 0.4f, 1};
    ASSERT_TRUE(raster::fill_region(std::get<raster::Surface>(d.layers[0].content), {0, 0, 10, 80}, other));
    Engine e = engine_with(std::move(d));
    // With both colours white the clouds are plain white whatever the pattern, so green is sure to
    // change from its starting values.
    e.foreground_color = {1, 1, 1, 1};
    e.background_color = {1, 1, 1, 1};
    select(e, 5, 5, 40, 40);
    const raster::Surface before = pixels(e);
    // Component 1 is green, so red and blue must come through each command bit for bit, inside the
    // selection and outside it.
    e.slots[0].channel_view.target_channel = {ChannelTarget::Kind::Component, 1};
    CommandResult r = run(e, id, params);
    ASSERT_TRUE(r) << id << ": " << r.error().text();
    bool green_changed = false;
    for (int32_t y = 0; y < 80; y += 2)
      for (int32_t x = 0; x < 100; x += 2) {
        const auto a = at(before, x, y), b = at(pixels(e), x, y);
        EXPECT_EQ(a[0], b[0]) << id << " " << x << "," << y;
        EXPECT_EQ(a[2], b[2]) << id << " " << x << "," << y;
        green_changed = green_changed || a[1] != b[1];
      }
    // A command that did nothing would pass the red and blue checks, so at least one sampled green
    // value has to differ.
    EXPECT_TRUE(green_changed) << id;
  }
}

TEST(LargestCanvasStrokeCloudsTest, WorkFollowsTheContentAndWhatCannotFitIsRefused) {
  doc::Document d = doc::new_document("Huge", 300000, 300000, raster::ColorMode::Rgb, raster::SampleType::U8);
  doc::Layer l = testing::pixel_layer("Dot");
  d.layers.push_back(std::move(l));
  Engine e = engine_with(std::move(d));
  // The stroke reads only the strips near the layer's one tile.
  ASSERT_TRUE(run(e, "edit.stroke", {{"width", 3}, {"location", "outside"}, {"color", "#00ff00"}}));
  // The band reaches 3 beyond the tile's right and bottom edges, 256 + 3 = 259. On the left and
  // top it would fall at negative coordinates, which are off the canvas and not painted.
  EXPECT_EQ(raster::surface_content_bounds(pixels(e)), (geom::Rect{0, 0, 259, 259}));
  // Clouds over the whole canvas would need far more memory than there is: refused, nothing changes.
  const uint64_t revision = slot_of(e).revision;
  // Keeping the shared pointer lets the last check compare identity: after the refusal the slot
  // must hold the very same document, not an equal copy.
  const auto before = slot_of(e).document;
  // Full coverage means 300000 x 300000 pixels at 4 bytes each, about 360 GB, so the request has
  // to be turned down before any tile is filled.
  CommandResult r = run(e, "filter.render.clouds");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find("needs about"), std::string::npos) << r.error().text();
  EXPECT_EQ(slot_of(e).revision, revision);
  EXPECT_EQ(slot_of(e).document, before);
}

// A rectangle selection spanning much of the largest canvas: the stroke is worked out only in the tiles
// within reach of its outline, so the band lies along the four sides and nowhere else.
TEST(LargestCanvasStrokeCloudsTest, ALargeSelectionsBandIsWorkedOutOnlyNearItsOutline) {
  doc::Document d = doc::new_document("Huge", 300000, 300000, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.layers.push_back(doc::new_layer("L", raster::new_surface(testing::rgba8())));
  Engine e = engine_with(std::move(d));
  ASSERT_TRUE(run(e, "select.rect", {{"x", 1000}, {"y", 2000}, {"width", 100000}, {"height", 80000}}));
  // The default centred band of width 4 reaches 2 to each side of the outline, which runs from
  // 1000 to 101000 across and from 2000 to 82000 down.
  ASSERT_TRUE(run(e, "edit.stroke", {{"width", 4}, {"color", "#ff0000"}}));
  const raster::Surface& s = pixels(e);
  struct Probe {
    int32_t x, y;
    float alpha;
  };
  // The left side covers columns 998 to 1001 and the right side 100998 to 101001, so 1003 and
  // 101002 are just outside. (100999, 500) is in line with the right side but above the
  // selection's top, where no band may appear.
  const Probe probes[] = {
      {999, 40000, 1},     {1000, 40000, 1},  {996, 40000, 0},    {1003, 40000, 0},    // left side, across it
      {100999, 500, 0},    {100999, 2000, 1}, {100999, 81999, 1}, {101002, 50000, 0},  // right side
      {50000, 2001, 1},    {50000, 81996, 0}, {50000, 82000, 1},  {51000, 42000, 0},   // top, bottom, inside
      {200000, 200000, 0},
  };
  for (const Probe& p : probes) EXPECT_EQ(at(s, p.x, p.y)[3], p.alpha) << p.x << ", " << p.y;
  // About two tiles deep along each side: far fewer than the selection's 100000 x 80000 holds.
  EXPECT_EQ(raster::surface_content_bounds(s), (geom::Rect{998, 1998, 101002, 82002}));
  // The perimeter of 360000 spans about 1406 tiles. Two deep, plus 16 to spare, the limit is 2828,
  // against roughly 122000 tiles for the whole selection.
  EXPECT_LT(s.tiles.size(), 2 * 2 * (100000 + 80000) / 256 + 16);
}

}  // namespace
}  // namespace qv::commands::stroke_clouds_test
