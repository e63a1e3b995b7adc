// The basic selection commands: all, deselect, inverse and the rectangular and elliptical marquee.
#include "commands/select/select_commands.hpp"

#include <gtest/gtest.h>

#include "edit/selection/selection.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::select_commands_test {
namespace {

using namespace engine;
using namespace edit;

using testing::run;

using nlohmann::json;

// The selection goes into the document before it is added, so it is put there by no command and
// the undo history starts empty. It is not clipped to the canvas, which the inverse test relies
// on.
Engine engine_with_canvas(uint32_t w, uint32_t h, std::optional<raster::Surface> selection = std::nullopt) {
  Engine e = commands::new_full_engine();
  doc::Document d = doc::new_document("S", w, h, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.layers.push_back(testing::pixel_layer("A"));
  d.selection = std::move(selection);
  add_document(e, std::move(d));
  return e;
}

// The reference points into the document as it stands at this call, so fetch it again after each
// command instead of holding it across one.
const std::optional<raster::Surface>& selection_of(const Engine& e) {
  return e.slots[0].document->selection;
}

// Coverage of one pixel from 0 to 1. The optional is dereferenced unchecked, so a test must know
// that a selection is present before calling this.
float sel_at(const Engine& e, int32_t x, int32_t y) {
  float v = 0;
  raster::sample_pixel(*selection_of(e), x, y, std::span<float>(&v, 1));
  return v;
}

raster::Surface rect_selection(geom::Rect r, float value = 1.0f) {
  raster::Surface s = new_selection_surface();
  fill_rect_shared(s, r, value);
  return s;
}

// Each case starts from a fresh 200 x 200 canvas with nothing selected, so an absent result means
// the clipped rectangle was empty. A negative width counts as empty here and is not flipped.
TEST(SelectRectTest, ClippedAndRounded) {
  struct Case {
    json params;
    std::optional<geom::Rect> bounds;  // absent: no selection afterwards
  };
  // Halves round away from zero, and the size is added to the rounded origin: x -10.5 becomes -11,
  // the right edge is -11 + 20 = 9, and clipping raises the left edge to 0. Rounding the far edge
  // on its own would give 10. The sizes 9e18 and 1e30 must clip to the canvas edge without
  // overflowing.
  const Case cases[] = {
      {{{"x", 10}, {"y", 10}, {"width", 0}, {"height", 5}}, std::nullopt},
      {{{"x", -50}, {"y", -50}, {"width", 100}, {"height", 100}}, geom::Rect{0, 0, 50, 50}},
      {{{"x", 10.5}, {"y", 0}, {"width", 5}, {"height", 5}}, geom::Rect{11, 0, 16, 5}},
      {{{"x", -10.5}, {"y", 0}, {"width", 20}, {"height", 5}}, geom::Rect{0, 0, 9, 5}},
      {{{"x", 190}, {"y", 190}, {"width", -5}, {"height", 50}}, std::nullopt},
      {{{"x", 150}, {"y", 150}, {"width", 9e18}, {"height", 1e30}}, geom::Rect{150, 150, 200, 200}},
      {{{"x", 500}, {"y", 0}, {"width", 5}, {"height", 5}}, std::nullopt},
  };
  for (const Case& c : cases) {
    Engine e = engine_with_canvas(200, 200);
    auto r = run(e, "select.rect", c.params);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_TRUE(result_value(r).is_null());
    ASSERT_EQ(selection_of(e).has_value(), c.bounds.has_value()) << c.params.dump();
    if (c.bounds) {
      EXPECT_EQ(raster::surface_content_bounds(*selection_of(e)), *c.bounds) << c.params.dump();
    }
    // The label is expected even when the rectangle selected nothing.
    EXPECT_EQ(e.slots[0].history.current_label, "Rectangular Marquee");
  }
}

TEST(SelectRectTest, ParameterErrorsNameTheFirstBadKey) {
  Engine e = engine_with_canvas(64, 64);
  // Keys are checked in the order x, y, width, height, and a value of the wrong type counts as
  // missing: a string, a boolean or null is not converted. The third case also lacks its height,
  // yet width is the one named.
  const std::pair<json, const char*> cases[] = {
      {{{"x", "10"}, {"y", 0}, {"width", 5}, {"height", 5}}, "x"},
      {{{"x", 0}, {"width", 5}, {"height", 5}}, "y"},
      {{{"x", 0}, {"y", 0}, {"width", true}}, "width"},
      {{{"x", 0}, {"y", 0}, {"width", 1}, {"height", nullptr}}, "height"},
  };
  for (const auto& [params, key] : cases)
    EXPECT_EQ(run(e, "select.rect", params).error().text(),
              std::string("invalid parameters for `select.rect`: missing `") + key + "`");
  EXPECT_TRUE(e.slots[0].history.undo.empty());
  Engine none = commands::new_full_engine();
  // With no document open, a bad parameter is still reported first; only a complete set of
  // parameters gets as far as the missing document error.
  EXPECT_EQ(run_select_rect(none, {{"x", 0}}).error().text(),
            "invalid parameters for `select.rect`: missing `y`");
  EXPECT_EQ(run_select_rect(none, {{"x", 0}, {"y", 0}, {"width", 1}, {"height", 1}}).error(),
            CommandError::no_active_document());
}

TEST(SelectRectTest, Ellipse) {
  Engine e = engine_with_canvas(64, 64);
  ASSERT_TRUE(run(e, "select.rect", {{"x", 3}, {"y", 3}, {"width", 1}, {"height", 1}, {"ellipse", true}}));
  EXPECT_EQ(e.slots[0].history.current_label, "Elliptical Marquee");
  const float v = sel_at(e, 3, 3);
  EXPECT_GT(v, 0.0f);
  EXPECT_LT(v, 1.0f);
  // Anti-aliased coverage comes in steps of 1/16. The tolerance is one 8-bit level, 1/255, scaled
  // by the same 16.
  const float sixteenths = v * 16.0f;
  EXPECT_NEAR(sixteenths, std::round(sixteenths), 16.0f / 255.0f);
  EXPECT_EQ(raster::surface_content_bounds(*selection_of(e)), (geom::Rect{3, 3, 4, 4}));

  // Without anti-aliasing every pixel is in or out; the inside is full and symmetric.
  ASSERT_TRUE(
      run(e, "select.rect",
          {{"x", 10}, {"y", 10}, {"width", 20}, {"height", 10}, {"ellipse", true}, {"antiAlias", false}}));
  EXPECT_EQ(sel_at(e, 20, 15), 1.0f);
  EXPECT_EQ(sel_at(e, 10, 10), 0.0f);
  // The ellipse spans x 10 to 30, so columns 10 and 29 mirror each other about its centre at 20.
  EXPECT_EQ(sel_at(e, 10, 15), sel_at(e, 29, 15));
  // Row 12 crosses the outline near both ends, at about x 11.3 and 28.7, so the loop meets pixels
  // on either side of the edge.
  for (int x = 10; x < 30; ++x) {
    const float s = sel_at(e, x, 12);
    EXPECT_TRUE(s == 0.0f || s == 1.0f);
  }
}

TEST(SelectRectTest, Modes) {
  const geom::Rect existing{0, 0, 20, 20};
  const json shape{{"x", 10}, {"y", 0}, {"width", 20}, {"height", 20}};
  struct Case {
    const char* mode;
    float at5, at15, at25;
  };
  // The old selection covers x 0 to 20 and the shape 10 to 30, so x 5 is only in the old one, 15
  // in both and 25 only in the shape. Mode names are case sensitive: "Add" is not recognised and
  // acts as replace.
  const Case cases[] = {{"add", 1, 1, 1}, {"subtract", 1, 0, 0}, {"intersect", 0, 1, 0}, {"Add", 0, 1, 1}};
  for (const Case& c : cases) {
    Engine e = engine_with_canvas(64, 64, rect_selection(existing));
    json p = shape;
    p["mode"] = c.mode;
    ASSERT_TRUE(run(e, "select.rect", p));
    EXPECT_EQ(sel_at(e, 5, 5), c.at5) << c.mode;
    EXPECT_EQ(sel_at(e, 15, 5), c.at15) << c.mode;
    EXPECT_EQ(sel_at(e, 25, 5), c.at25) << c.mode;
  }
  // Subtracting everything leaves no selection.
  Engine e = engine_with_canvas(64, 64, rect_selection(existing));
  ASSERT_TRUE(
      run(e, "select.rect", {{"x", 0}, {"y", 0}, {"width", 64}, {"height", 64}, {"mode", "subtract"}}));
  // The selection is absent here, not a present surface with nothing in it, which is what Inverse
  // leaves after Select All.
  EXPECT_FALSE(selection_of(e));
}

TEST(SelectRectTest, SubtractWithoutSelectionAndFeather) {
  const json p{{"x", 10}, {"y", 10}, {"width", 20}, {"height", 20}, {"mode", "subtract"}};
  Engine plain = engine_with_canvas(64, 64);
  ASSERT_TRUE(run(plain, "select.rect", p));
  ASSERT_TRUE(selection_of(plain));
  // With no selection to subtract from and no feather, the shape itself becomes the selection.
  EXPECT_EQ(raster::surface_content_bounds(*selection_of(plain)), (geom::Rect{10, 10, 30, 30}));

  // Feathered, the shape meets "no selection" through the combination rule: nothing is left.
  json feathered = p;
  feathered["feather"] = 2;
  Engine f = engine_with_canvas(64, 64);
  ASSERT_TRUE(run(f, "select.rect", feathered));
  EXPECT_FALSE(selection_of(f));

  // Replace with a feather softens the edge and keeps the middle.
  feathered["mode"] = "replace";
  ASSERT_TRUE(run(f, "select.rect", feathered));
  ASSERT_TRUE(selection_of(f));
  EXPECT_EQ(sel_at(f, 20, 20), 1.0f);
  // Column 10 is the first one inside the edge, so it lands near half coverage. The blur still
  // reaches column 8 outside, but not column 0, ten pixels away.
  EXPECT_GT(sel_at(f, 10, 20), 0.2f);
  EXPECT_LT(sel_at(f, 10, 20), 0.8f);
  EXPECT_GT(sel_at(f, 8, 20), 0.0f);
  EXPECT_EQ(sel_at(f, 0, 20), 0.0f);
}

TEST(SelectCommandsTest, AllInverseDeselect) {
  Engine e = engine_with_canvas(600, 600);
  ASSERT_TRUE(run(e, "select.all"));
  const raster::Surface& all = *selection_of(e);
  EXPECT_EQ(raster::surface_content_bounds(all), (geom::Rect{0, 0, 600, 600}));
  EXPECT_TRUE(all.tiles.at({0, 0}) == all.tiles.at({1, 1}));  // whole tiles share one
  EXPECT_EQ(e.slots[0].history.current_label, "Select All");

  ASSERT_TRUE(run(e, "select.inverse"));
  ASSERT_TRUE(selection_of(e));  // present, selecting nothing
  EXPECT_TRUE(raster::surface_content_bounds(*selection_of(e)).empty());
  EXPECT_EQ(e.slots[0].history.current_label, "Inverse");

  ASSERT_TRUE(run(e, "select.deselect"));
  EXPECT_FALSE(selection_of(e));
  ASSERT_TRUE(run_select_deselect(e, json::object()));  // nothing selected: still a step
  EXPECT_EQ(e.slots[0].history.current_label, "Deselect");
  // Four steps: Select All, Inverse, Deselect, and the second Deselect that had nothing to remove.
  EXPECT_EQ(e.slots[0].history.undo.size(), 4u);
}

TEST(SelectCommandsTest, InverseTwiceRestoresInsideCanvas) {
  raster::Surface s = new_selection_surface();
  const float quarter = 0.25f;
  raster::write_pixel(s, 5, 6, std::span<const float>(&quarter, 1));
  raster::write_pixel(s, 100, 100, std::span<const float>(&quarter, 1));  // outside: lost
  Engine e = engine_with_canvas(64, 64, s);
  ASSERT_TRUE(run(e, "select.inverse"));
  // 0.25 falls between 8-bit levels (63.75 of 255), so the values are compared to within one
  // level.
  EXPECT_NEAR(sel_at(e, 5, 6), 0.75f, 1.0f / 255);
  EXPECT_EQ(sel_at(e, 0, 0), 1.0f);
  ASSERT_TRUE(run(e, "select.inverse"));
  // Bounds of just this one pixel show that the rest of the canvas went back to exactly zero and
  // that the pixel at (100, 100) did not return.
  EXPECT_EQ(raster::surface_content_bounds(*selection_of(e)), (geom::Rect{5, 6, 6, 7}));
  EXPECT_NEAR(sel_at(e, 5, 6), 0.25f, 1.0f / 255);
}

}  // namespace
}  // namespace qv::commands::select_commands_test

namespace qv::commands::select_commands_test {
namespace {

using namespace engine;

TEST(SelectLargeCanvasTest, TilesAreSharedOrAbsent) {
  // A 100000 × 100000 canvas: whole-canvas selections share one solid tile instead of holding
  // 150,000 tiles of their own, and a feathered marquee works near its rectangle only.
  Engine e = commands::new_full_engine();
  add_document(e, doc::new_document("Big", 100000, 100000, raster::ColorMode::Rgb, raster::SampleType::U8));
  ASSERT_TRUE(run(e, "select.all"));
  ASSERT_TRUE(run(e, "select.inverse"));
  // Unselected tiles are dropped, not stored as zeros, so inverting a full selection leaves an
  // empty tile map.
  EXPECT_TRUE(selection_of(e)->tiles.empty());
  ASSERT_TRUE(run(e, "select.inverse"));
  const raster::Surface& inv = *selection_of(e);
  EXPECT_EQ(raster::surface_content_bounds(inv), (geom::Rect{0, 0, 100000, 100000}));
  EXPECT_TRUE(inv.tiles.begin()->second == std::next(inv.tiles.begin(), 1000)->second);

  // Everything is selected at this point, so intersecting leaves just the ellipse.
  ASSERT_TRUE(run(
      e, "select.rect",
      {{"x", 0}, {"y", 0}, {"width", 100000}, {"height", 100000}, {"ellipse", true}, {"mode", "intersect"}}));
  const raster::Surface& ell = *selection_of(e);
  EXPECT_EQ(sel_at(e, 50000, 50000), 1.0f);
  EXPECT_EQ(sel_at(e, 10, 10), 0.0f);
  EXPECT_EQ(sel_at(e, 0, 50000), sel_at(e, 99999, 50000));
  // Both tiles lie near the centre, well inside the ellipse, so they are fully selected and can
  // share one solid tile.
  EXPECT_TRUE(ell.tiles.at({195, 195}) == ell.tiles.at({200, 200}));

  ASSERT_TRUE(run(e, "select.rect", {{"x", 10}, {"y", 10}, {"width", 10}, {"height", 10}, {"feather", 2}}));
  // With no mode given the marquee replaces the huge ellipse. Its right edge is at 20, so the
  // limit of 40 leaves room for the feather while still catching a result that spreads over the
  // canvas.
  const geom::Rect b = raster::surface_content_bounds(*selection_of(e));
  EXPECT_GE(b.x0, 0);
  EXPECT_LE(b.x1, 40);
  EXPECT_EQ(sel_at(e, 15, 15), 1.0f);
}

}  // namespace
}  // namespace qv::commands::select_commands_test
