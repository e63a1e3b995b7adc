// "edit.fill" and the colour fills in front of it: contents, parameters, selection coverage, history
// states, blend modes and the samples that a fill must leave alone.
#include "commands/edit/fill_commands.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "commands/paint/fill_color_commands.hpp"
#include "doc/tree.hpp"
#include "edit/selection/selection.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::fill_commands_test {
namespace {

using namespace engine;
using nlohmann::json;
using testing::run;

// Builds a 40 x 30 document with one layer. `value` has five floats because CMYK with alpha is the
// widest pixel used here; the span passes on just as many as the format has, so for RGBA the fifth
// number is ignored. Rectangles are left, top, right, bottom with the last two exclusive: {0, 0,
// 20, 30} covers columns 0 to 19.
doc::Document layer_document(raster::PixelFormat format, geom::Rect filled, std::array<float, 5> value,
                             std::optional<raster::Surface> selection = std::nullopt) {
  doc::Document d = doc::new_document("F", 40, 30, format.mode, format.sample);
  // The alpha flag matters only here: the document is made from the mode and sample type alone,
  // while the layer's surface takes the whole format.
  raster::Surface s = raster::new_surface(format);
  (void)raster::fill_region(s, filled, std::span<const float>(value.data(), raster::samples_per_pixel(format)));
  d.layers.push_back(doc::new_layer("Layer 1", std::move(s)));
  d.selection = std::move(selection);
  return d;
}

// An opaque canvas of 0.5 grey. In eight bits that is 0.5 * 255 = 127.5, stored as 128, which is
// why "untouched" reads as 128 in the tests below.
doc::Document grey_document(std::optional<raster::Surface> selection = std::nullopt) {
  return layer_document(testing::rgba8(), {0, 0, 40, 30}, {0.5f, 0.5f, 0.5f, 1, 0}, std::move(selection));
}

// A selection is a one-channel surface without alpha whose sample is the coverage, 0 to 1. Pixels
// outside `r` are never written, and the fills treat them as unselected.
raster::Surface selection_of(geom::Rect r, float value) {
  raster::Surface s = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
  const float v[1] = {value};
  (void)raster::fill_region(s, r, v);
  return s;
}

// The reference leads into the document the slot holds now. A command can put another document
// there, so call this again after each run, and copy the surface when the old pixels are needed
// later. `std::get` throws if the layer holds something other than pixels.
const raster::Surface& layer_surface(const Engine& e) {
  return std::get<raster::Surface>(e.slots[0].document->layers[0].content);
}

// Rounds instead of truncating, so a stored byte comes back as itself in spite of float error. The
// buffer takes four samples, so use this on RGBA layers only.
std::array<int, 4> bytes8(const Engine& e, int32_t x, int32_t y) {
  std::array<float, 4> v{};
  raster::sample_pixel(layer_surface(e), x, y, v);
  return {static_cast<int>(std::lround(v[0] * 255)), static_cast<int>(std::lround(v[1] * 255)),
          static_cast<int>(std::lround(v[2] * 255)), static_cast<int>(std::lround(v[3] * 255))};
}

// Each case gets a fresh engine, since a second fill would otherwise blend with the result of the
// first. The returned `contents` is the name after defaults and case folding: "GRAY" comes back as
// "gray", and a bare `color` or no parameter at all comes back as "color".
TEST(EditFillTest, ContentsAndResult) {
  struct Case {
    json params;
    std::array<int, 4> pixel;
    std::string contents;
  };
  // Blended values start from grey 128. White at 50 % gives 128 + (255 - 128) / 2 = 191.5, stored
  // as 192; white multiplied over grey is a factor of 1 and leaves 128.
  const Case cases[] = {
      {json::object(), {0, 0, 0, 255}, "color"},  // the foreground colour by default
      {{{"contents", "GRAY"}}, {128, 128, 128, 255}, "gray"},
      {{{"contents", "white"}}, {255, 255, 255, 255}, "white"},
      {{{"contents", "background"}}, {255, 255, 255, 255}, "background"},
      {{{"color", "#ff0000"}}, {255, 0, 0, 255}, "color"},
      {{{"color", json::array({0, 0, 1})}}, {0, 0, 255, 255}, "color"},
      {{{"contents", "black"}, {"opacity", 150}}, {0, 0, 0, 255}, "black"},  // clamped to 100 %
      {{{"contents", "white"}, {"opacity", 50}}, {192, 192, 192, 255}, "white"},
      {{{"contents", "white"}, {"mode", "multiply"}}, {128, 128, 128, 255}, "white"},
  };
  for (const Case& c : cases) {
    Engine e = testing::engine_with(grey_document());
    auto r = run(e, "edit.fill", c.params);
    ASSERT_TRUE(r) << c.params.dump() << ": " << r.error().text();
    EXPECT_EQ(result_value(r), json({{"contents", c.contents}})) << c.params.dump();
    EXPECT_EQ(bytes8(e, 0, 0), c.pixel) << c.params.dump();
    // The first and the last pixel of the canvas together show that a fill without a selection
    // reaches the full extent.
    EXPECT_EQ(bytes8(e, 39, 29), c.pixel) << c.params.dump();
    EXPECT_EQ(e.slots[0].history.current_label, "Fill");
  }
}

// A refused fill must leave both the document and the undo list as they were, so parameters have
// to be checked before a history step is made.
TEST(EditFillTest, ParameterErrorsLeaveTheDocument) {
  // The history cases fail at two stages. -1 and 1.5 are not indices at all, while 1 is a proper
  // index that lies past the end: a freshly opened document has state 0 only, hence the range
  // 0..=0. Values of the wrong type are quoted as JSON, so the string 50 keeps its quotes in the
  // message.
  const std::pair<json, std::string> cases[] = {
      {{{"contents", 5}}, "`contents` must be a string, not 5"},
      {{{"contents", "plaid"}},
       "unknown contents `plaid` (foreground|background|color|contentAware|pattern|history|black|gray|white)"},
      {{{"mode", "passThrough"}}, "unknown blend mode `passThrough`"},
      {{{"mode", "nope"}}, "unknown blend mode `nope`"},
      {{{"mode", 3}}, "`mode` must be a blend mode name, not 3"},
      {{{"opacity", "50"}}, "`opacity` must be a number 0..100, not \"50\""},
      {{{"preserveTransparency", 1}}, "`preserveTransparency` must be true or false, not 1"},
      {{{"contents", "history"}, {"state", -1}}, "`state` must be a history state index, not -1"},
      {{{"contents", "history"}, {"state", 1.5}}, "`state` must be a history state index, not 1.5"},
      {{{"contents", "history"}, {"state", 1}}, "no history state 1 (0..=0)"},
      {{{"contents", "pattern"}, {"pattern", "none"}}, "no pattern \"none\" (see pattern.list)"},
  };
  for (const auto& [params, message] : cases) {
    Engine e = testing::engine_with(grey_document());
    auto before = e.slots[0].document;
    auto r = run(e, "edit.fill", params);
    ASSERT_FALSE(r) << params.dump();
    EXPECT_EQ(r.error().text(), "invalid parameters for `edit.fill`: " + message);
    EXPECT_EQ(e.slots[0].document, before);
    EXPECT_TRUE(e.slots[0].history.undo.empty());
  }
}

TEST(EditFillTest, SelectionCoverageAndEmptyAreas) {
  // Half-selected pixels mix half and half; unselected ones keep their bytes.
  raster::Surface sel = selection_of({0, 0, 10, 10}, 1.0f);
  // 128 / 255 is a value eight bits hold exactly. White through this coverage gives 128 + 127 *
  // 128 / 255 = 191.75, stored as 192.
  const float half[1] = {128.0f / 255.0f};
  (void)raster::fill_region(sel, {10, 0, 20, 10}, half);
  Engine e = testing::engine_with(grey_document(std::move(sel)));
  ASSERT_TRUE(run(e, "edit.fill", {{"contents", "white"}}));
  EXPECT_EQ(bytes8(e, 5, 5), (std::array<int, 4>{255, 255, 255, 255}));
  EXPECT_EQ(bytes8(e, 15, 5), (std::array<int, 4>{192, 192, 192, 255}));
  EXPECT_EQ(bytes8(e, 25, 5), (std::array<int, 4>{128, 128, 128, 255}));

  // A selection wholly off the canvas: no error, nothing changed, no step.
  Engine off = testing::engine_with(grey_document(selection_of({100, 100, 120, 120}, 1.0f)));
  // Compared after the run together with the undo list: when nothing can be painted, the command
  // succeeds without replacing the document or recording a step.
  auto before = off.slots[0].document;
  ASSERT_TRUE(run(off, "edit.fill"));
  EXPECT_EQ(off.slots[0].document, before);
  EXPECT_TRUE(off.slots[0].history.undo.empty());

  // A negative opacity paints nothing but is still a step.
  Engine none = testing::engine_with(grey_document());
  // -5 is clamped to 0 rather than refused. Unlike the selection off the canvas, there is an area
  // to fill here, so the step is recorded although the pixels stay at 128.
  ASSERT_TRUE(run(none, "edit.fill", {{"opacity", -5}}));
  EXPECT_EQ(bytes8(none, 3, 3), (std::array<int, 4>{128, 128, 128, 255}));
  EXPECT_EQ(none.slots[0].history.undo.size(), 1u);
}

TEST(EditFillTest, PreserveTransparencyKeepsAlpha) {
  // Opaque on the left half, transparent on the right.
  for (bool lock : {false, true}) {
    doc::Document d = layer_document(testing::rgba8(), {0, 0, 20, 30}, {0.5f, 0.5f, 0.5f, 1, 0});
    d.layers[0].locks.transparency = lock;
    Engine e = testing::engine_with(std::move(d));
    ASSERT_TRUE(run(e, "edit.fill", {{"contents", "white"}, {"preserveTransparency", !lock}}));
    EXPECT_EQ(bytes8(e, 5, 5), (std::array<int, 4>{255, 255, 255, 255}));
    // Column 30 lies in the transparent half. Its alpha must stay 0 even though the fill covers
    // the whole canvas.
    EXPECT_EQ(bytes8(e, 30, 5)[3], 0);
  }
}

// A layer of 8 x 4 tiles that all hold one shared tile, under a selection of two rectangles off the tile
// grid: the tiles between them lie inside the fill's bounds with nothing selected and stay the tiles
// they were; the tiles wholly inside the larger rectangle hold one tile (the solid colour's, or one
// computed once where the result depends on what lies beneath); only the edge tiles differ from it.
TEST(EditFillTest, WholeTilesShareOneTileAndUnselectedOnesStayShared) {
  // The coordinates below depend on this size. Tile column 3 must be cut by x = 1000 and columns 4
  // to 6 must fit between 1000 and 1800, which holds for sides of 251 to 257 pixels. Another tile
  // size needs new rectangles and tile keys.
  constexpr int32_t T = raster::kTileSize;
  // Made as the selection commands make it: the tiles wholly inside a rectangle share one tile.
  raster::Surface sel = edit::new_selection_surface();
  edit::fill_rect_shared(sel, {200, 200, 1000, 1000}, 1.0f);
  // This small rectangle stretches the bounds of the selection to x = 1900, which puts the
  // unselected columns 4 to 6 inside them.
  edit::fill_rect_shared(sel, {1800, 100, 1900, 200}, 1.0f);
  struct Case {
    json params;
    std::array<int, 4> inside;
  };
  // The first case writes a plain colour. The other two depend on the pixels beneath: black
  // multiplied at 50 % takes 128 halfway to 0, which is 64, and preserved transparency has to read
  // the alpha already there.
  const Case cases[] = {
      {{{"contents", "color"}, {"color", "#d93326"}}, {217, 51, 38, 255}},
      {{{"contents", "black"}, {"mode", "multiply"}, {"opacity", 50}}, {64, 64, 64, 255}},
      {{{"contents", "black"}, {"preserveTransparency", true}}, {0, 0, 0, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params.dump());
    // `sel` is copied into each document, so the cases all start from the same selection.
    doc::Document d = layer_document(testing::rgba8(), {0, 0, 8 * T, 4 * T}, {0.5f, 0.5f, 0.5f, 1, 0}, sel);
    // The helper makes a 40 x 30 canvas. Without the larger size the fill would be clipped to that
    // corner and the tile checks would have nothing to look at.
    d.width = 8 * T;
    d.height = 4 * T;
    raster::Surface& s = std::get<raster::Surface>(d.layers[0].content);
    // One tile is put at all 32 positions, so an equal id afterwards proves that a tile was left
    // alone, not merely that it has equal pixels.
    const raster::SharedTile grey = s.tiles.at({0, 0});
    for (int32_t ty = 0; ty < 4; ++ty)
      for (int32_t tx = 0; tx < 8; ++tx) raster::insert_tile(s, {tx, ty}, grey);
    Engine e = testing::engine_with(std::move(d));
    ASSERT_TRUE(run(e, "edit.fill", c.params));
    const raster::Surface& out = layer_surface(e);
    // Tile (1, 1) lies wholly inside the large rectangle and stands for the shared result. The ids
    // compare identity; a separate tile with the same pixels would fail the checks that follow.
    const uint64_t inner = raster::tile_id(out.tiles.at({1, 1}));
    EXPECT_NE(inner, raster::tile_id(grey));
    for (const raster::TileKey k : {raster::TileKey{2, 1}, raster::TileKey{1, 2}, raster::TileKey{2, 2}})
      EXPECT_EQ(raster::tile_id(out.tiles.at(k)), inner) << k.tx << "," << k.ty;
    EXPECT_NE(raster::tile_id(out.tiles.at({3, 1})), inner);  // cut by the rectangle's right edge
    // All four rows of the gap must still hold the original tile. Column 3 is left out because the
    // large rectangle cuts it, and column 7 because the small one does.
    for (int32_t ty = 0; ty < 4; ++ty)
      for (int32_t tx = 4; tx < 7; ++tx)
        EXPECT_EQ(raster::tile_id(out.tiles.at({tx, ty})), raster::tile_id(grey));
    EXPECT_EQ(bytes8(e, 600, 600), c.inside);
    // The small rectangle covers no whole tile, so this pixel checks that partly selected tiles
    // get the same colour. The next check, at x = 199, is one column left of the selection.
    EXPECT_EQ(bytes8(e, 1850, 150), c.inside);
    EXPECT_EQ(bytes8(e, 199, 600), (std::array<int, 4>{128, 128, 128, 255}));
  }
}

// States are counted by steps. Here 0 is the grey document, 1 the white fill and 2 the cleared
// layer. A fill from history is itself a step, so it adds a state and does not move back to an
// older one.
TEST(EditFillTest, HistoryStatesRestorePixelsAndAlpha) {
  Engine e = testing::engine_with(grey_document());
  ASSERT_TRUE(run(e, "edit.fill", {{"contents", "white"}}));
  ASSERT_TRUE(run(e, "edit.clear"));  // erases to transparency
  ASSERT_EQ(bytes8(e, 4, 4)[3], 0);
  // State 0 is the opened document; the number of steps is the current one.
  ASSERT_TRUE(run(e, "edit.fill", {{"contents", "history"}, {"state", 1}}));
  EXPECT_EQ(bytes8(e, 4, 4), (std::array<int, 4>{255, 255, 255, 255}));
  // Without `state` the source is state 0, the grey document as it was opened.
  ASSERT_TRUE(run(e, "edit.fill", {{"contents", "history"}}));
  EXPECT_EQ(bytes8(e, 4, 4), (std::array<int, 4>{128, 128, 128, 255}));
  ASSERT_TRUE(run(e, "edit.fill", {{"contents", "white"}}));
  // Five steps have been made by now, so this asks for state 5, the current one. It is the highest
  // index allowed, and filling from it leaves the white pixels as they are.
  ASSERT_TRUE(run(e, "edit.fill", {{"contents", "history"}, {"state", e.slots[0].history.undo.size()}}));
  EXPECT_EQ(bytes8(e, 4, 4), (std::array<int, 4>{255, 255, 255, 255}));

  // A mask that did not exist in the state asked for.
  doc::Document d = grey_document();
  Engine m = testing::engine_with(std::move(d));
  // State 0 is the document before this command, so it has a layer but no mask to copy from.
  ASSERT_TRUE(run(m, "layer.layerMask.revealAll"));
  auto r = run(m, "edit.fill", {{"contents", "history"}, {"state", 0}, {"target", "mask"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "the target did not exist (as pixels, a mask or a channel) in that history state");
}

TEST(EditFillTest, DissolvePaintsAboutHalfTheSameWayEachTime) {
  // Uses EXPECT because ASSERT needs a function that returns void, and this one returns the
  // engine.
  auto dissolve = [] {
    Engine e = testing::engine_with(grey_document());
    EXPECT_TRUE(run(e, "edit.fill", {{"contents", "white"}, {"mode", "dissolve"}, {"opacity", 50}}));
    return e;
  };
  // Two separate engines, so that equal pixels can't come from shared state: the pattern has to be
  // the same for the same fill.
  Engine a = dissolve(), b = dissolve();
  int painted = 0;
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 40; ++x) {
      const auto p = bytes8(a, x, y);
      // Dissolve turns opacity into a choice per pixel. An ordinary blend at 50 % would show up
      // here as 192.
      ASSERT_TRUE(p[0] == 255 || p[0] == 128) << x << "," << y;  // full strength or untouched
      painted += p[0] == 255;
      ASSERT_EQ(p, bytes8(b, x, y));
    }
  // The canvas has 1200 pixels, so about 600 should be painted. The limits allow 40 to 60 %, which
  // leaves room for a different pattern but not for a lopsided one.
  EXPECT_GT(painted, 480);
  EXPECT_LT(painted, 720);
}

TEST(EditFillTest, CmykAndLabKeepUnselectedSamplesExactly) {
  for (raster::ColorMode mode : {raster::ColorMode::Cmyk, raster::ColorMode::Lab}) {
    // Sixteen bits and uneven values such as 0.1234 make a round trip through another colour space
    // or a lower depth visible. CMYK uses all five values; for Lab the fourth, 0.3, is the alpha
    // and the fifth is ignored.
    const raster::PixelFormat f{mode, raster::SampleType::U16, true};
    doc::Document d = layer_document(f, {0, 0, 40, 30}, {0.1234f, 0.4321f, 0.777f, 0.3f, 1.0f},
                                     selection_of({0, 0, 20, 30}, 1.0f));
    Engine e = testing::engine_with(std::move(d));
    // A copy, not a reference, because the fill changes the layer that the reference would lead
    // to.
    const raster::Surface before = layer_surface(e);
    ASSERT_TRUE(run(e, "edit.fill", {{"contents", "white"}, {"opacity", 40}}));
    std::vector<float> was(5), now(5);
    // Column 20 is the first one outside the selection. The comparison is exact on purpose: an
    // unselected sample must not be converted and written back, even with a tiny error.
    for (int32_t x : {20, 25, 39}) {
      raster::sample_pixel(before, x, 7, was);
      raster::sample_pixel(layer_surface(e), x, 7, now);
      EXPECT_EQ(was, now) << int(mode) << " at " << x;
    }
    // A selected pixel has to differ, or the equalities above would also pass for a fill that did
    // nothing.
    raster::sample_pixel(before, 3, 7, was);
    raster::sample_pixel(layer_surface(e), 3, 7, now);
    EXPECT_NE(was, now);
  }
}

// The refusals come in a fixed order: a missing selection first, then a target other than layer
// pixels, then the missing feature. Each call here gets past the earlier checks to reach the next
// one.
TEST(EditFillTest, ContentAwareFailsClearly) {
  Engine e = testing::engine_with(grey_document());
  auto r = run(e, "edit.fill", {{"contents", "contentAware"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "Content-Aware fill needs a selection");
  Engine s = testing::engine_with(grey_document(selection_of({2, 2, 8, 8}, 1.0f)));
  auto before = s.slots[0].document;
  r = run(s, "edit.fill", {{"contents", "contentAware"}, {"target", "quickMask"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "Content-Aware fill works on layer pixels only");
  r = run(s, "edit.fill", {{"contents", "contentAware"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "Content-Aware fill is not available in this build");
  EXPECT_EQ(s.slots[0].document, before);
}

TEST(ColorFillTest, SwatchWinsOverCallerColourAndOpacity) {
  Engine e = testing::engine_with(grey_document());
  e.foreground_color = {1, 0, 0, 0.5f};  // the swatch's alpha is never used
  // Colour, opacity and contents are all given wrongly on purpose. The command replaces them with
  // the swatch at full strength: pure red shows that neither the green, the 10 % nor the white got
  // through.
  auto r = run(e, "edit.fillForeground", {{"color", "#00ff00"}, {"opacity", 10}, {"contents", "white"}});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(bytes8(e, 1, 1), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(e.slots[0].history.current_label, "Fill");

  // A caller's mode goes through.
  Engine m = testing::engine_with(grey_document());
  // Grey multiplied by grey: 128 * 0.5 = 64.
  m.background_color = {0.5f, 0.5f, 0.5f, 1};
  ASSERT_TRUE(run(m, "edit.fillBackground", {{"mode", "multiply"}}));
  EXPECT_EQ(bytes8(m, 1, 1), (std::array<int, 4>{64, 64, 64, 255}));

  // The preserve variants keep transparency; the plain ones do not.
  for (auto [id, alpha] : {std::pair{"edit.fillForegroundPreserve", 0}, std::pair{"edit.fillForeground", 255}}) {
    Engine p = testing::engine_with(layer_document(testing::rgba8(), {0, 0, 20, 30}, {0.5f, 0.5f, 0.5f, 1, 0}));
    ASSERT_TRUE(run(p, id, {{"preserveTransparency", alpha != 0}}));
    EXPECT_EQ(bytes8(p, 30, 3)[3], alpha) << id;
  }

  // Calls the function directly with an array in place of the parameter object, to reach its own
  // check and see the command id in the message.
  auto bad = run_fill_color_command(e, json::array(), "edit.fillBackground", Swatch::Background, false);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "invalid parameters for `edit.fillBackground`: expected an object");
}

TEST(ColorFillTest, NonFiniteSwatchArrivesAsNull) {
  Engine e = testing::engine_with(grey_document());
  e.foreground_color = {std::numeric_limits<float>::quiet_NaN(), 0, 0, 1};
  // "edit.fill" takes a colour it cannot read as the foreground; the fill must still not write NaN.
  auto r = run_fill_color_command(e, json::object(), "edit.fillForeground", Swatch::Foreground, false);
  (void)r;
  // Whether the command succeeds is left open above; the test is only about the samples in the
  // layer afterwards.
  std::array<float, 4> v{};
  raster::sample_pixel(layer_surface(e), 0, 0, v);
  for (float c : v) EXPECT_FALSE(std::isnan(c));
}

}  // namespace
}  // namespace qv::commands::fill_commands_test
