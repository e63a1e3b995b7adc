// Combining a shape's subpaths: the four operations, Merge Shape Components and its size bound, the
// selection traced into a shape, and rasterizing a shape layer.
#include "commands/vector/combine_commands.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "raster/surface.hpp"
#include "commands/vector/vector_test_support.hpp"
#include "support/engine_fixture.hpp"
#include "vector/path_json.hpp"
#include "vector/shape_content.hpp"

namespace qv::commands::combine_commands_test {
namespace {

using namespace engine;
using engine::testing::doc_of;
using engine::testing::run;
using engine::testing::slot_of;
using nlohmann::json;
using vector_testing::error_of;
using vector_testing::ok;

// Builds one subpath: the corners in order around the square, so neighbouring knots share a side.
// No `closed` key is given, so the tests rely on the parser's default for it. `op` says how this
// subpath combines with the ones before it.
json square(double x0, double y0, double x1, double y1, const char* op = "combine") {
  return json{{"knots", {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}}, {"op", op}};
}

// Makes the shape through `shape.create`, so the subpaths go through the same parameter parsing as
// a user's command. The new layer ends up last in the document, which is where `outline` looks for
// it.
Engine engine_with_shape(json subpaths, bool inverted = false) {
  Engine e = testing::engine_with(doc::testing::document_with({}));
  ok(e, "shape.create", {{"kind", "path"}, {"path", {{"subpaths", std::move(subpaths)}, {"inverted", inverted}}}});
  return e;
}

// Reads the last layer's path from the current document, and std::get throws if that layer holds
// no shape. Commands swap in a new document, so call this again after each one instead of keeping
// the reference.
const vector::Path& outline(const Engine& e) {
  return std::get<vector::ShapeContent>(doc_of(e).layers.back().content).path;
}

TEST(CombineShapesTest, SetsOperationsThroughShapeEdit) {
  Engine e = engine_with_shape({square(0, 0, 9, 9), square(1, 1, 3, 3), square(4, 4, 6, 6)});
  // Without `subpath`, the operation goes to the subpaths after the first: 1 and 2 become Subtract
  // while 0 stays Combine. The stray `op` parameter has no effect, because the command's own name
  // decides the operation.
  ok(e, "layer.combineShapes.subtractFrontShape", {{"op", "intersect"}});
  EXPECT_EQ(outline(e).subpaths[0].op, vector::SubpathOp::Combine);
  EXPECT_EQ(outline(e).subpaths[2].op, vector::SubpathOp::Subtract);
  // An explicit index reaches the first subpath too, and leaves its neighbours as they were.
  ok(e, "layer.combineShapes.excludeOverlappingShapes", {{"subpath", 0}});
  EXPECT_EQ(outline(e).subpaths[0].op, vector::SubpathOp::Exclude);
  EXPECT_EQ(outline(e).subpaths[1].op, vector::SubpathOp::Subtract);
  // Three subpaths make 2 the last valid index. The error names `shape.edit` because these
  // commands hand their work to it, which is also why the undo label is "Edit Shape".
  EXPECT_EQ(error_of(e, "layer.combineShapes.unite", {{"subpath", 3}}), "invalid parameters for `shape.edit`: no such subpath");
  EXPECT_EQ(slot_of(e).history.current_label, "Edit Shape");

  Engine live = testing::engine_with(doc::testing::document_with({}));
  ok(live, "shape.create", {{"rect", {0, 0, 5, 5}}});
  // Even with a single subpath, where there is nothing to combine, the rectangle comes back
  // without live parameters.
  EXPECT_TRUE(ok(live, "layer.combineShapes.unite")["live"].is_null());
}

TEST(MergeShapeComponentsTest, BakesOperationsIntoOutlines) {
  // Taking 20..60 away from 0..40 leaves a strip 20 wide and 40 high, hence the expected right
  // edge of 20.
  Engine e = engine_with_shape({square(0, 0, 40, 40), square(20, 0, 60, 40, "subtract")});
  const json merged = ok(e, "layer.combineShapes.mergeShapeComponents");
  EXPECT_EQ(slot_of(e).history.current_label, "Merge Shape Components");
  ASSERT_EQ(outline(e).subpaths.size(), 1u);
  // The bounding box may be off by 0.3 pixel, while the sharp corners below are held to 0.01.
  const auto box = vector::path_bounds(outline(e)).value();
  EXPECT_NEAR(box.x0, 0, 0.3);
  EXPECT_NEAR(box.x1, 20, 0.3);
  EXPECT_NEAR(box.y1, 40, 0.3);
  EXPECT_EQ(merged["bounds"][0], 0);
  // The merged rectangle keeps its four corners as sharp knots where its sides meet.
  std::vector<vector::Point> sharp;
  // Smooth knots are skipped, so extra knots along the sides would not upset the count of corners.
  for (const vector::Knot& k : outline(e).subpaths[0].knots)
    if (!k.smooth) sharp.push_back(k.anchor);
  ASSERT_EQ(sharp.size(), 4u);
  // Each expected corner is matched to its nearest sharp knot, since the merge promises no
  // starting knot or direction. With exactly four knots and corners at least 20 apart, no knot can
  // serve two corners.
  for (const vector::Point want : {vector::Point{0, 0}, vector::Point{20, 0}, vector::Point{20, 40}, vector::Point{0, 40}}) {
    double best = 1e9;
    for (const vector::Point q : sharp) best = std::min(best, std::hypot(q.x - want.x, q.y - want.y));
    EXPECT_LT(best, 0.01) << want.x << ", " << want.y;
  }

  Engine hole = engine_with_shape({square(0, 0, 40, 40), square(10, 10, 30, 30, "exclude")});
  // The tolerance is given as text here, and the command still accepts it. A ring needs two
  // outlines, so the hole must come back as a second subpath that excludes its area.
  ok(hole, "layer.combineShapes.mergeShapeComponents", {{"tolerance", "1"}});
  ASSERT_EQ(outline(hole).subpaths.size(), 2u);
  EXPECT_EQ(outline(hole).subpaths[1].op, vector::SubpathOp::Exclude);

  // The squares do not overlap, so their intersection is empty. The merge still succeeds and
  // leaves a shape layer with no subpaths.
  Engine empty = engine_with_shape({square(0, 0, 10, 10), square(20, 20, 30, 30, "intersect")});
  ok(empty, "layer.combineShapes.mergeShapeComponents");
  EXPECT_TRUE(outline(empty).subpaths.empty());
}

TEST(MergeShapeComponentsTest, InvertedOutlineKeepsItsPlainRegion) {
  Engine e = engine_with_shape({square(10, 10, 50, 50)}, true);
  const json merged = ok(e, "layer.combineShapes.mergeShapeComponents");
  EXPECT_TRUE(outline(e).inverted);
  ASSERT_EQ(outline(e).subpaths.size(), 1u);  // not emptied, which would cover the whole canvas
  const auto box = vector::path_bounds(outline(e)).value();
  EXPECT_NEAR(box.x0, 10, 0.3);
  EXPECT_NEAR(box.x1, 50, 0.3);
  // The inverted shape covers everything outside the square, so the reported bounds are the whole
  // canvas, although the path itself still spans only 10..50.
  EXPECT_EQ(merged["bounds"], json::parse("[0,0,512,256]"));
}

TEST(MergeShapeComponentsTest, SizeBound) {
  Engine e = engine_with_shape({square(0, 0, 5000, 5000)});
  const auto before = slot_of(e).document;
  EXPECT_EQ(error_of(e, "layer.combineShapes.mergeShapeComponents"), "shape too large to merge");
  // This compares document pointers, so even an equal copy put in its place would fail: a refused
  // merge must not touch the document at all.
  EXPECT_EQ(slot_of(e).document, before);
  Engine pixels = testing::engine_with(doc::testing::document_with({"P"}));
  slot_of(pixels).active_layer_id = doc_of(pixels).layers[0].id;
  EXPECT_EQ(error_of(pixels, "layer.combineShapes.mergeShapeComponents"),
            fmt::format("layer {} is a Pixel layer, not a shape layer", doc_of(pixels).layers[0].id));
}

TEST(ConvertSelectionToShapeTest, TracesTheSelection) {
  doc::Document d = doc::testing::document_with({});
  // The selection is a one-channel 8-bit surface, and filling it with 1 marks the square 12..28 as
  // fully selected.
  d.selection = raster::new_surface(raster::PixelFormat{raster::ColorMode::Grayscale, raster::SampleType::U8, false});
  ASSERT_TRUE(raster::fill_region(*d.selection, {12, 12, 28, 28}, std::vector<float>{1}));
  Engine e = testing::engine_with(std::move(d));
  // Pure green is there to show up as "#00ff00" below, proving that a missing `fill` takes the
  // foreground colour.
  e.foreground_color = {0, 1, 0, 1};
  const json info = ok(e, "select.convertToShape", {{"tolerance", 0.1}});
  EXPECT_EQ(info["name"], "Shape 1");
  EXPECT_EQ(info["fill"], "#00ff00");
  ASSERT_EQ(info["path"]["subpaths"].size(), 1u);
  const auto box = vector::path_bounds(vector::path_from_json(info["path"]).value()).value();
  EXPECT_NEAR(box.x0, 12, 1);
  EXPECT_NEAR(box.y1, 28, 1);
  // An explicit null means no fill, unlike leaving the key out.
  EXPECT_TRUE(ok(e, "select.convertToShape", {{"fill", nullptr}, {"name", "Traced"}})["fill"].is_null());
  // A fill text that is not UTF-8 (from an action, a script or a plug-in) is quoted with U+FFFD in the
  // error, never an internal failure, and changes nothing.
  const auto before = slot_of(e).document;
  // The hex escape ends at `r`, which is no hex digit, so the text is the byte 0xFF followed by
  // "red".
  const std::string bad_fill = error_of(e, "select.convertToShape", {{"fill", "\xffred"}});
  EXPECT_NE(bad_fill.find("\"\xef\xbf\xbdred\""), std::string::npos) << bad_fill;
  EXPECT_EQ(bad_fill.find("internal"), std::string::npos) << bad_fill;
  EXPECT_EQ(slot_of(e).document, before);
  // The selection outlives both conversions and the failed one.
  EXPECT_TRUE(doc_of(e).selection.has_value());

  Engine none = testing::engine_with(doc::testing::document_with({}));
  EXPECT_EQ(error_of(none, "select.convertToShape"), "command `select.convertToShape` is not available right now: no selection");
}

TEST(RasterizeShapeTest, BecomesPixels) {
  Engine e = testing::engine_with(doc::testing::document_with({}));
  const doc::LayerId id = ok(e, "shape.create", {{"rect", {0, 0, 10, 10}}, {"fill", "#ff0000"}})["layer"];
  // The slot holds its document as const, so the test edits a copy and swaps it in through a new
  // shared pointer.
  doc::Document d = *slot_of(e).document;
  // Rasterizing has to sort the layer's blocks: `luni` must survive, and `vstk` must go along with
  // the shape.
  doc::PsdBlock kept, dropped;
  kept.key = {'l', 'u', 'n', 'i'};
  dropped.key = {'v', 's', 't', 'k'};
  d.layers[0].psd_blocks = {kept, dropped};
  slot_of(e).document = std::make_shared<const doc::Document>(d);
  EXPECT_EQ(ok(e, "layer.rasterize.shape")["layer"], id);
  const auto& layer = doc_of(e).layers[0];
  const auto* pixels = std::get_if<raster::Surface>(&layer.content);
  // Stops the test here if the layer is still a shape, before the null pointer is dereferenced.
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(raster::surface_content_bounds(*pixels), (geom::Rect{0, 0, 10, 10}));
  ASSERT_EQ(layer.psd_blocks.size(), 1u);
  EXPECT_EQ(layer.psd_blocks[0].key, kept.key);
  EXPECT_EQ(slot_of(e).history.current_label, "Rasterize Shape");
  // The layer keeps its id but now holds pixels, so a second attempt is refused.
  EXPECT_EQ(error_of(e, "shape.rasterize"), fmt::format("layer {} is not a shape layer", id));
}

}  // namespace
}  // namespace qv::commands::combine_commands_test
