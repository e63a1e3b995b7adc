// Canvas rotation and flip, the tool colours and the scanner query.
#include "commands/image/canvas_turn.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "support/doc_fixture.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::canvas_turn_test {
namespace {

using namespace engine;

using testing::run;

using nlohmann::json;

// The surface has one grey channel and no alpha, so a pixel is a span of a single float. Writing
// 1.0 at one spot is what makes that spot show up when the content bounds are measured; the rest
// of the surface is never written.
raster::Surface grey_with_pixel(int32_t x, int32_t y) {
  raster::Surface s = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
  const float one = 1.0f;
  raster::write_pixel(s, x, y, std::span<const float>(&one, 1));
  return s;
}

// A 300 × 200 document whose layer, selection, alpha channel and quick mask each hold one pixel at (0, 0).
doc::Document marked_document() {
  // Width and height differ on purpose of the checks: a quarter turn has to swap them, which a
  // square canvas could not show. The guides at 10 and 20 differ for the same reason, so a guide
  // that ends up on the wrong axis is noticed.
  doc::Document d = doc::new_document("R", 300, 200, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface s = raster::new_surface(testing::rgba8());
  const float red[4] = {1, 0, 0, 1};
  raster::write_pixel(s, 0, 0, red);
  d.layers.push_back(doc::new_layer("A", std::move(s)));
  d.selection = grey_with_pixel(0, 0);
  doc::Channel alpha;
  alpha.name = "Alpha 1";
  alpha.surface = grey_with_pixel(0, 0);
  d.channels.push_back(alpha);
  // The channel was copied into the list above, so it can be assigned again here; the quick mask
  // and the alpha channel start with equal but separate surfaces.
  d.quick_mask = alpha;
  d.guides.vertical = {10};
  d.guides.horizontal = {20};
  return d;
}

// The rectangle's right and bottom edges are exclusive: a single pixel at (0, 0) gives {0, 0, 1,
// 1}.
geom::Rect bounds(const raster::Surface& s) {
  return raster::surface_content_bounds(s);
}

TEST(CanvasTurnTest, EverySurfaceMovesTheSameWay) {
  struct Case {
    const char* id;
    uint32_t width, height;
    int32_t x, y;  // where (0, 0) goes
    // Guides are positions on the canvas, not pixels, so they mirror against the full size, while
    // pixels mirror against size - 1. For 90cw the horizontal guide at 20 becomes a vertical one
    // at 200 - 20 = 180, and the vertical guide at 10 becomes a horizontal one at 10; the pixel at
    // (0, 0) goes to x = 200 - 1 - 0 = 199.
    std::vector<float> vertical, horizontal;
    const char* label;
  };
  const Case cases[] = {
      {"image.imageRotation.90cw", 200, 300, 199, 0, {180}, {10}, "Rotate Canvas"},
      {"image.imageRotation.90ccw", 200, 300, 0, 299, {20}, {290}, "Rotate Canvas"},
      {"image.imageRotation.180", 300, 200, 299, 199, {290}, {180}, "Rotate Canvas"},
      {"image.imageRotation.flipCanvasHorizontal", 300, 200, 299, 0, {290}, {20}, "Flip Canvas Horizontal"},
      {"image.imageRotation.flipCanvasVertical", 300, 200, 0, 199, {10}, {180}, "Flip Canvas Vertical"},
  };
  for (const Case& c : cases) {
    // A new engine for each case keeps the turns from adding up, so each row's expected values are
    // measured from the same unturned document.
    Engine e = commands::new_full_engine();
    add_document(e, marked_document());
    auto r = run(e, c.id);
    ASSERT_TRUE(r) << c.id << ": " << r.error().text();
    EXPECT_TRUE(result_value(r).is_null());
    const doc::Document& d = *e.slots[0].document;
    EXPECT_EQ(d.width, c.width) << c.id;
    EXPECT_EQ(d.height, c.height) << c.id;
    // One expected rectangle serves the layer, selection, channel and quick mask, because all four
    // began with their pixel at the same place. A surface left out of the turn would still report
    // (0, 0).
    const geom::Rect at{c.x, c.y, c.x + 1, c.y + 1};
    EXPECT_EQ(bounds(std::get<raster::Surface>(d.layers[0].content)), at) << c.id;
    EXPECT_EQ(bounds(*d.selection), at) << c.id;
    EXPECT_EQ(bounds(d.channels[0].surface), at) << c.id;
    EXPECT_EQ(bounds(d.quick_mask->surface), at) << c.id;
    EXPECT_EQ(d.guides.vertical, c.vertical) << c.id;
    EXPECT_EQ(d.guides.horizontal, c.horizontal) << c.id;
    EXPECT_EQ(e.slots[0].history.current_label, c.label);
  }
}

TEST(CanvasTurnTest, FlipTwiceAndUndo) {
  Engine e = commands::new_full_engine();
  add_document(e, marked_document());
  // Taken before the first flip, this is the reference that the layer is compared with once the
  // slot's document has been flipped twice.
  const DocumentPtr start = e.slots[0].document;
  ASSERT_TRUE(run(e, "image.imageRotation.flipCanvasHorizontal"));
  ASSERT_TRUE(run(e, "image.imageRotation.flipCanvasHorizontal"));
  const doc::Document& d = *e.slots[0].document;
  EXPECT_EQ(std::get<raster::Surface>(d.layers[0].content),
            std::get<raster::Surface>(start->layers[0].content));
  // Without a coalesce key each flip is its own undo step, even though the second one puts the
  // pixels back where they began.
  EXPECT_EQ(e.slots[0].history.undo.size(), 2u);
  EXPECT_EQ(history_labels(e.slots[0].history).back(), "Flip Canvas Horizontal");

  // The same coalesce key folds the second flip into the first step.
  Engine c = commands::new_full_engine();
  // A second engine starts with an empty undo list, so the count of 1 below comes from the two
  // keyed flips alone.
  add_document(c, marked_document());
  ASSERT_TRUE(run(c, "image.imageRotation.flipCanvasHorizontal", {{"coalesce", "k"}}));
  ASSERT_TRUE(run(c, "image.imageRotation.flipCanvasHorizontal", {{"coalesce", "k"}}));
  EXPECT_EQ(c.slots[0].history.undo.size(), 1u);

  // Undo after a quarter turn gives back the old size and every surface in one step.
  ASSERT_TRUE(run(e, "image.imageRotation.90cw"));
  ASSERT_TRUE(run(e, "edit.undo"));
  EXPECT_EQ(e.slots[0].document->width, 300u);
  EXPECT_EQ(bounds(*e.slots[0].document->selection), (geom::Rect{0, 0, 1, 1}));
}

// A flip sends x to width - 1 - x, also for pixels outside the canvas. Here -10 becomes 100 - 1 +
// 10 = 109, past the right edge at 100, and y stays 5. Clipping the layer to the canvas during the
// flip would lose the pixel.
TEST(CanvasTurnTest, PixelsLeftOfTheCanvasAreKept) {
  doc::Document d = doc::new_document("R", 100, 50, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface s = raster::new_surface(testing::rgba8());
  const float px[4] = {0, 1, 0, 1};
  raster::write_pixel(s, -10, 5, px);
  d.layers.push_back(doc::new_layer("A", std::move(s)));
  Engine e = commands::new_full_engine();
  add_document(e, std::move(d));
  ASSERT_TRUE(run(e, "image.imageRotation.flipCanvasHorizontal"));
  EXPECT_EQ(bounds(std::get<raster::Surface>(e.slots[0].document->layers[0].content)),
            (geom::Rect{109, 5, 110, 6}));
  Engine none = commands::new_full_engine();
  // Called directly rather than through a command id, the function itself has to report the absent
  // document as an error.
  EXPECT_EQ(rotate_flip_canvas(none, "Rotate Canvas", 3).error(), CommandError::no_active_document());
}

TEST(CanvasTurnTest, FourQuarterTurnsGiveTheGeometryBack) {
  for (const char* id : {"image.imageRotation.90cw", "image.imageRotation.90ccw"}) {
    Engine e = commands::new_full_engine();
    add_document(e, doc::testing::document_with_geometry());
    const std::string start = doc::testing::geometry_text(*e.slots[0].document);
    ASSERT_TRUE(run(e, id));
    // The geometry is written out as text straight after the first turn, before the remaining
    // turns change what the slot holds.
    const doc::Document& turned = *e.slots[0].document;
    // One turn moves every record: nothing is left where it was.
    const std::string once = doc::testing::geometry_text(turned);
    std::istringstream a(start), b(once);
    // The two texts are compared line by line, so the test relies on the same record sitting on
    // the same line in both. A fixture record that looks the same after a quarter turn would fail
    // here.
    for (std::string before, after; std::getline(a, before) && std::getline(b, after);)
      EXPECT_NE(before, after) << id;
    // Three more turns make four in all, a full circle in either direction.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(run(e, id));
    const doc::Document& back = *e.slots[0].document;
    // The live rectangle turns with its outline and comes back with it.
    EXPECT_EQ(doc::testing::geometry_text(back), start) << id;
    EXPECT_EQ(back.width, 300u);
  }
}

TEST(CanvasTurnTest, FlipsTurnFillAnglesAndKeepTheCacheInStep) {
  Engine e = commands::new_full_engine();
  add_document(e, doc::testing::document_with_geometry());
  ASSERT_TRUE(run(e, "image.imageRotation.flipCanvasHorizontal"));
  // Layer 0 of the fixture has to be a gradient fill: std::get throws if the variant holds
  // anything else.
  const doc::Layer& fill = e.slots[0].document->layers[0];
  const auto& g = std::get<vector::Fill::Gradient>(std::get<vector::Fill>(fill.content).value);
  EXPECT_FLOAT_EQ(g.angle, 150.0f);
  EXPECT_EQ(g.offset, (vector::Vec2f{-0.25f, -0.125f}));
  // The turned cache still belongs to the fill, so the compositor keeps using it.
  EXPECT_TRUE(vector::compare_fill(fill.fill_cache->fill, std::get<vector::Fill>(fill.content)));
  ASSERT_TRUE(run(e, "image.imageRotation.flipCanvasVertical"));
  // The gradient is fetched again from the slot, since the earlier references may belong to a
  // document that the second flip has replaced. A vertical flip negates the angle, 150 to -150,
  // and the y offset, -0.125 to 0.125, and leaves the x offset alone.
  const auto& h = std::get<vector::Fill::Gradient>(std::get<vector::Fill>(e.slots[0].document->layers[0].content).value);
  EXPECT_FLOAT_EQ(h.angle, -150.0f);
  EXPECT_EQ(h.offset, (vector::Vec2f{-0.25f, 0.125f}));
}

TEST(CanvasGeometryTest, AffineMapsCanvasCorners) {
  // The canvas rectangle maps onto the new canvas for every kind.
  const double w = 300, h = 200;
  // Kinds 3 and 4 are the quarter turns, so they alone expect the new canvas to have width and
  // height exchanged.
  for (uint8_t kind = 0; kind < 5; ++kind) {
    const geom::Affine m = canvas_turn_affine(kind, w, h);
    const double nw = kind >= 3 ? h : w, nh = kind >= 3 ? w : h;
    for (geom::Point p : {geom::Point{0, 0}, geom::Point{w, 0}, geom::Point{0, h}, geom::Point{w, h}}) {
      const geom::Point q = m.apply(p);
      // The comparison is exact, so the matrix needs exact 0 and 1 or -1 factors. A cosine of 90
      // degrees computed in doubles is about 6e-17 and would miss 0 after multiplying by 300. The
      // kind is cast to int because a uint8_t prints as a character.
      EXPECT_TRUE((q.x == 0 || q.x == nw) && (q.y == 0 || q.y == nh)) << int(kind);
    }
  }
}

// No document is added: the colours live on the engine, and the commands have to work with no slot
// open.
TEST(ToolColorsTest, SetSwapDefaultWithoutDocument) {
  Engine e = commands::new_full_engine();
  ASSERT_TRUE(run(e, "tools.setColors", {{"foreground", "#00ff00"}}));
  EXPECT_EQ(e.foreground_color, (std::array<float, 4>{0, 1, 0, 1}));
  EXPECT_EQ(e.background_color, (std::array<float, 4>{1, 1, 1, 1}));
  // A colour that does not read is refused, and neither colour changes.
  const auto refused = run(e, "tools.setColors", {{"background", {1, 0, 0, 0.5}}, {"foreground", "nonsense"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(),
            "invalid parameters for `tools.setColors`: `foreground` must be \"#rrggbb\" or [r, g, b] in 0..1");
  EXPECT_EQ(e.background_color, (std::array<float, 4>{1, 1, 1, 1}));
  // Setting one colour leaves the other as it was, and a fourth number is kept as alpha. 0.5 is
  // exact in a float, so comparing with == holds.
  ASSERT_TRUE(run(e, "tools.setColors", {{"background", {1, 0, 0, 0.5}}}));
  EXPECT_EQ(e.background_color, (std::array<float, 4>{1, 0, 0, 0.5f}));
  EXPECT_EQ(e.foreground_color, (std::array<float, 4>{0, 1, 0, 1}));
  ASSERT_TRUE(run(e, "tools.swapColors"));
  EXPECT_EQ(e.foreground_color, (std::array<float, 4>{1, 0, 0, 0.5f}));
  ASSERT_TRUE(run(e, "tools.swapColors"));
  EXPECT_EQ(e.foreground_color, (std::array<float, 4>{0, 1, 0, 1}));
  ASSERT_TRUE(run(e, "tools.defaultColors"));
  EXPECT_EQ(e.foreground_color, (std::array<float, 4>{0, 0, 0, 1}));
  EXPECT_EQ(e.background_color, (std::array<float, 4>{1, 1, 1, 1}));
}

TEST(ToolColorsTest, ColourNumbersThatOverflowF32AreRefused) {
  Engine e = commands::new_full_engine();
  // Green differs from the default black, so a refused call that reset the foreground would be
  // noticed too.
  ASSERT_TRUE(run(e, "tools.setColors", {{"foreground", "#00ff00"}}));
  // 1e39 and 1e40 are finite doubles but lie above the largest float, about 3.4e38, and would turn
  // into infinity when narrowed. The second entry puts the overflow in the alpha place and pairs
  // it with a valid foreground.
  const json bad[] = {
      {{"foreground", {1e39, 0.5, -1e39, 1}}},
      {{"foreground", {1, 0, 0}}, {"background", {0, 0, 0, 1e40}}},  // neither colour changes
  };
  for (const json& params : bad) {
    auto r = run(e, "tools.setColors", params);
    ASSERT_FALSE(r) << params.dump();
    EXPECT_EQ(r.error().kind, CommandError::Kind::InvalidParams) << params.dump();
    EXPECT_EQ(e.foreground_color, (std::array<float, 4>{0, 1, 0, 1})) << params.dump();
    EXPECT_EQ(e.background_color, (std::array<float, 4>{1, 1, 1, 1})) << params.dump();
  }
}

TEST(ScannerQueryTest, ReportsNothingAvailable) {
  Engine e = commands::new_full_engine();
  auto r = run(e, "file.import.wiaSupport");
  ASSERT_TRUE(r);
  // The whole text is compared, so the key order counts: a default nlohmann object writes its keys
  // sorted, not in the order they were added.
  EXPECT_EQ(result_value(r).dump(),
            R"({"available":false,"devices":[],"note":"WIA device enumeration not yet wired"})");
}

}  // namespace
}  // namespace qv::commands::canvas_turn_test
