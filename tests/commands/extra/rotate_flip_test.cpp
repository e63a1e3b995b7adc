// "edit.transform" and the fixed turns and mirrors that run it: the matrices about the content's
// centre, exact pixels, the selection moving with the content, the layer rules and the parameter errors.
#include <gtest/gtest.h>

#include "doc/tree.hpp"
#include "edit/selection/selection.hpp"
#include "support/engine_fixture.hpp"
#include "commands/extra/extra_fixture.hpp"

namespace qv::commands::rotate_flip_test {
namespace {

using namespace extra_testing;
const auto& pixels = extra_testing::top_pixels;

// A document with one layer "L" whose pixels vary over `content` (opaque).
doc::Document document_with_content(const geom::Rect& content, raster::SampleType sample = raster::SampleType::U8) {
  doc::Document d = doc::new_document("T", 400, 300, raster::ColorMode::Rgb, sample);
  raster::Surface s = raster::new_surface({raster::ColorMode::Rgb, sample, true});
  std::vector<float> v;
  // The values go in row by row, four per pixel, in the order write_region takes them.
  for (int32_t y = content.y0; y < content.y1; ++y)
    for (int32_t x = content.x0; x < content.x1; ++x)
      for (float c : {float((x * 37 + y) % 251) / 255, float((y * 11) % 256) / 255, float((x ^ y) % 256) / 255, 1.0f})
        v.push_back(c);
  EXPECT_TRUE(raster::write_region(s, content, v));
  d.layers.push_back(doc::new_layer("L", std::move(s)));
  return d;
}

TEST(RotateFlipTest, TurnsAndMirrorsKeepTheCentreAndThePixels) {
  // The maps come from turning about the content's centre. For {10, 20, 110, 70} that is (60, 45),
  // so a clockwise turn sends the edge coordinate y to 105 - y and x to x - 15. A pixel's index is
  // one less on the reversed axis, hence 104 - y. The 3 x 2 case has its centre at (1.5, 1),
  // giving shifts of 2.5 and -0.5 before rounding.
  struct Case {
    const char* id;
    geom::Rect content;
    geom::Rect after;
    // Where source pixel (x, y) lands.
    std::function<std::pair<int32_t, int32_t>(int32_t, int32_t)> map;
  } cases[] = {
      {"edit.transform.rotate90Cw", {10, 20, 110, 70}, {35, -5, 85, 95}, [](int32_t x, int32_t y) { return std::pair{104 - y, x - 15}; }},
      {"edit.transform.rotate90Ccw", {10, 20, 110, 70}, {35, -5, 85, 95}, [](int32_t x, int32_t y) { return std::pair{y + 15, 104 - x}; }},
      {"edit.transform.rotate180", {10, 20, 110, 70}, {10, 20, 110, 70}, [](int32_t x, int32_t y) { return std::pair{119 - x, 89 - y}; }},
      {"edit.transform.flipHorizontal", {10, 0, 30, 5}, {10, 0, 30, 5}, [](int32_t x, int32_t y) { return std::pair{39 - x, y}; }},
      {"edit.transform.flipVertical", {10, 0, 30, 5}, {10, 0, 30, 5}, [](int32_t x, int32_t y) { return std::pair{x, 4 - y}; }},
      // 3 x 2 content: the quarter turn's translation rounds away from zero (e = 3, f = -1).
      {"edit.transform.rotate90Cw", {0, 0, 3, 2}, {1, -1, 3, 2}, [](int32_t x, int32_t y) { return std::pair{2 - y, x - 1}; }},
  };
  for (const Case& c : cases) {
    for (raster::SampleType sample : {raster::SampleType::U8, raster::SampleType::F32}) {
      Engine e = engine_with(document_with_content(c.content, sample));
      // This is a copy taken before the command runs, since the comparison below needs the
      // untouched pixels.
      const raster::Surface before = pixels(e);
      const size_t steps = slot_of(e).history.undo.size();
      CommandResult r = run(e, c.id);
      ASSERT_TRUE(r) << c.id << ": " << r.error().text();
      // The reported rect is the content as it was before the turn, not where it ended up.
      EXPECT_EQ(result_value(r), (json{{"rect", {c.content.x0, c.content.y0, c.content.x1, c.content.y1}}}));
      // The quarter turns reach up to y = -5, above the canvas. Those rows must still be in the
      // layer, because a transform doesn't crop to the canvas.
      EXPECT_EQ(raster::surface_content_bounds(pixels(e)), c.after) << c.id;
      for (int32_t y = c.content.y0; y < c.content.y1; y += 3)
        for (int32_t x = c.content.x0; x < c.content.x1; x += 7) {
          const auto [dx, dy] = c.map(x, y);
          // Equality is exact for both sample types, so these turns must move samples without
          // blending them. ASSERT stops at the first misplaced pixel instead of printing
          // thousands.
          ASSERT_EQ(at(pixels(e), dx, dy), at(before, x, y)) << c.id << " " << x << "," << y;
        }
      EXPECT_EQ(slot_of(e).history.undo.size(), steps + 1);
      EXPECT_EQ(slot_of(e).history.current_label, "Free Transform");
    }
  }
}

TEST(RotateFlipTest, NothingToTurnOutsideTheSelection) {
  Engine e = engine_with(document_with_content({10, 10, 20, 20}));
  // The selection starts at (100, 100) and the content ends at (20, 20), so they share no pixel.
  // The refused command must leave the revision as it was.
  ASSERT_TRUE(run(e, "select.rect", {{"x", 100}, {"y", 100}, {"width", 10}, {"height", 10}}));
  const uint64_t revision = slot_of(e).revision;
  EXPECT_EQ(run(e, "edit.transform.rotate180").error().text(), "nothing to transform");
  EXPECT_EQ(slot_of(e).revision, revision);
}

TEST(FreeTransformTest, TheSelectedPartMovesAndTheSelectionFollows) {
  Engine e = engine_with(document_with_content({0, 0, 100, 100}));
  ASSERT_TRUE(run(e, "select.rect", {{"x", 0}, {"y", 0}, {"width", 50}, {"height", 100}}));
  const raster::Surface before = pixels(e);
  // The matrix is [a, b, c, d, e, f] with the shift in the last two, so this moves the selected
  // half 200 to the right. A whole-pixel shift with nearest sampling lets the pixels be compared
  // exactly.
  CommandResult r = run(e, "edit.transform", {{"matrix", {1, 0, 0, 1, 200, 0}}, {"interpolation", "nearest"}});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(result_value(r), (json{{"rect", {0, 0, 50, 100}}}));
  // Column 210 holds what column 10 held, as 10 + 200 = 210. The selection moves by the same
  // amount, from 0 to 50 on to 200 to 250.
  EXPECT_EQ(at(pixels(e), 210, 5), at(before, 10, 5));
  EXPECT_EQ(at(pixels(e), 10, 5)[3], 0.0f) << "the lifted part leaves transparency";
  EXPECT_EQ(at(pixels(e), 60, 5), at(before, 60, 5)) << "the unselected part stays";
  ASSERT_TRUE(doc_of(e).selection);
  EXPECT_EQ(raster::surface_content_bounds(*doc_of(e).selection), (geom::Rect{200, 0, 250, 100}));
}

TEST(FreeTransformTest, ParameterErrorsAndLayerRules) {
  Engine e = engine_with(document_with_content({0, 0, 10, 10}));
  const uint64_t revision = slot_of(e).revision;
  // Each row has one thing wrong. The all-zero matrix has no area to map onto, the quad's four
  // points all lie on the line y = x, and the target rows carry a valid matrix so that the missing
  // target is what gets reported.
  const std::pair<json, const char*> errors[] = {
      {{{"matrix", {1, 0, 0, 1, 10}}}, "invalid parameters for `edit.transform`: matrix must be [a, b, c, d, e, f]"},
      {{{"matrix", {0, 0, 0, 0, 5, 5}}}, "invalid parameters for `edit.transform`: the transform collapses the layer"},
      {{{"interpolation", "nearest"}}, "invalid parameters for `edit.transform`: pass `quad` (where the rect's corners go) or `matrix`"},
      {{{"quad", {{0, 0}, {5, 5}, {10, 10}, {2, 2}}}}, "invalid parameters for `edit.transform`: degenerate quad"},
      {{{"target", "quickMask"}, {"matrix", {1, 0, 0, 1, 1, 1}}}, "not in Quick Mask mode"},
      {{{"target", "mask"}, {"matrix", {1, 0, 0, 1, 1, 1}}}, "layer has no mask"},
      {{{"target", {{"channel", 5}}}, {"matrix", {1, 0, 0, 1, 1, 1}}}, "no alpha channel 5 (document has 0)"},
  };
  for (const auto& [params, text] : errors) EXPECT_EQ(run(e, "edit.transform", params).error().text(), text) << params;
  EXPECT_EQ(slot_of(e).revision, revision);

  // Six numbers among other entries count; a quad wins over the matrix.
  CommandResult r = run(e, "edit.transform", {{"matrix", {1, 0, 0, 1, "x", 10, 20}}});
  ASSERT_TRUE(r) << r.error().text();
  // The string is skipped, leaving 10 and 20 as the shift, so {0, 0, 10, 10} moves to {10, 20, 20,
  // 30}.
  EXPECT_EQ(raster::surface_content_bounds(pixels(e)), (geom::Rect{10, 20, 20, 30}));
  // The quad lists the content's present corners clockwise from the top left, so nothing moves.
  // The zero matrix beside it would be an error if it were read.
  r = run(e, "edit.transform", {{"quad", {{10, 20}, {20, 20}, {20, 30}, {10, 30}}}, {"matrix", {0, 0, 0, 0, 0, 0}}});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(raster::surface_content_bounds(pixels(e)), (geom::Rect{10, 20, 20, 30}));

  // Position locks: the Background layer becomes "Layer 0"; any other layer refuses.
  doc::Document d = document_with_content({0, 0, 10, 10});
  d.layers[0].name = "Background";
  // The name matters here: with the same position lock, "Background" is converted and transformed,
  // while "Sky" below is refused.
  d.layers[0].locks.position = d.layers[0].locks.transparency = true;
  Engine bg = engine_with(std::move(d));
  ASSERT_TRUE(run(bg, "edit.transform.flipVertical"));
  EXPECT_EQ(doc_of(bg).layers[0].name, "Layer 0");
  EXPECT_FALSE(doc_of(bg).layers[0].locks.position);
  doc::Document s = document_with_content({0, 0, 10, 10});
  s.layers[0].name = "Sky";
  s.layers[0].locks.position = true;
  Engine sky = engine_with(std::move(s));
  EXPECT_EQ(run(sky, "edit.transform.flipVertical").error().text(), "layer \"Sky\" is locked");
}

TEST(FreeTransformTest, AnAlphaChannelTargetMovesAloneAndMasksKeepTheirDefault) {
  doc::Document d = document_with_content({0, 0, 10, 10});
  doc::Channel alpha;
  alpha.surface = edit::new_selection_surface();
  // The 4 x 4 square moved by (6, 6) should end up at {6, 6, 10, 10}. It overlaps the layer's
  // content, so a transform that touched the layer too would show in the pixel comparison.
  edit::fill_rect_shared(alpha.surface, {0, 0, 4, 4}, 1.0f);
  d.channels.push_back(alpha);
  // A reveal-all mask stays reveal-all.
  d.layers[0].mask = doc::new_white_mask();
  Engine e = engine_with(std::move(d));
  const raster::Surface before = pixels(e);
  ASSERT_TRUE(run(e, "edit.transform", {{"target", {{"channel", 0}}}, {"matrix", {1, 0, 0, 1, 6, 6}}}));
  EXPECT_EQ(raster::surface_content_bounds(doc_of(e).channels[0].surface), (geom::Rect{6, 6, 10, 10}));
  EXPECT_EQ(*raster::read_region_raw(pixels(e), {0, 0, 10, 10}), *raster::read_region_raw(before, {0, 0, 10, 10}));

  // Without a target the layer itself is scaled. Its white mask has no tiles, only a default of 1,
  // and must come out the same way: resampling it as a bounded area would write tiles and could
  // bring in hidden edges.
  ASSERT_TRUE(run(e, "edit.transform", {{"matrix", {0.5, 0, 0, 0.5, 3, 3}}, {"interpolation", "bilinear"}}));
  const raster::Surface& mask = doc_of(e).layers[0].mask->surface;
  EXPECT_TRUE(mask.tiles.empty());
  EXPECT_EQ(raster::default_pixel_values(mask)[0], 1.0f);
}

}  // namespace
}  // namespace qv::commands::rotate_flip_test
