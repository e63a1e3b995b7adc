// Document paths by name: the reserved names, list/info/set/delete/rename and their undo labels, and
// filling a path into a pixel layer.
#include "commands/vector/path_commands.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "color/display_convert.hpp"
#include "raster/surface.hpp"
#include "doc/tree.hpp"
#include "vector/path_json.hpp"
#include "vector/coverage.hpp"
#include "algo/coverage.hpp"
#include "commands/vector/vector_test_support.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::path_commands_test {
namespace {

using namespace engine;
using engine::testing::doc_of;
using engine::testing::run;
using engine::testing::slot_of;
using nlohmann::json;
using vector_testing::error_of;
using vector_testing::ok;

// Returns a whole path with one subpath, ready to pass as `path`. The explicit json::array keeps
// the single subpath inside a list, since a brace list with one json element can be read as a
// plain copy.
json square(double x0, double y0, double x1, double y1) {
  return json{{"subpaths", json::array({json{{"knots", {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}}}})}};
}

// An empty transparent pixel layer "Blank", active.
Engine blank_engine() {
  doc::Document d = doc::testing::document_with({});
  d.layers.push_back(doc::new_layer("Blank", raster::new_surface(doc::layer_pixel_format(d))));
  Engine e = testing::engine_with(std::move(d));
  // Commands called without a `layer` parameter work on the active layer, so it has to be set by
  // hand here.
  slot_of(e).active_layer_id = doc_of(e).layers[0].id;
  // Blue tells the default colour apart from the red and green that tests pass explicitly.
  e.foreground_color = {0, 0, 1, 1};
  return e;
}

// Reads one pixel of the bottom layer, so it still sees "Blank" after a test adds a shape above
// it. Adding 0.5 before the cast rounds to the nearest byte instead of cutting off. The layer must
// hold pixels with four channels, or the std::get or the indexing breaks.
std::array<int, 4> pixel8(const Engine& e, int x, int y) {
  const auto& s = std::get<raster::Surface>(doc_of(e).layers[0].content);
  const auto v = raster::read_region(s, {x, y, x + 1, y + 1}).value();
  return {int(v[0] * 255 + 0.5f), int(v[1] * 255 + 0.5f), int(v[2] * 255 + 0.5f), int(v[3] * 255 + 0.5f)};
}

TEST(PathCommandsTest, ReservedNamesAndFallback) {
  Engine e = blank_engine();
  // Three lookups, three errors: no name means the work path, "layer" means the active layer's own
  // path, and other names are searched among the saved paths.
  EXPECT_EQ(error_of(e, "path.info"), "no work path");
  EXPECT_EQ(error_of(e, "path.info", {{"name", "layer"}}), "active layer has no shape path or vector mask");
  EXPECT_EQ(error_of(e, "path.info", {{"name", "Outline"}}), "no path named \"Outline\"");
  const json shape = ok(e, "shape.create", {{"rect", {0, 0, 10, 10}}});
  // No work path: the active shape layer's outline stands in.
  EXPECT_EQ(ok(e, "path.info")["path"], shape["path"]);
  // A name that is not text counts as missing, so this is again the work path with its fallback to
  // the shape.
  EXPECT_EQ(ok(e, "path.info", {{"name", 5}})["name"], "work");

  // An empty path is still a work path. From here on it hides the shape's outline, which is why
  // the lookup with an empty name below finds no subpaths instead of the rectangle's.
  EXPECT_EQ(ok(e, "path.set", {{"path", {{"subpaths", json::array()}}}})["name"], "work");
  EXPECT_EQ(slot_of(e).history.current_label, "Work Path");
  EXPECT_EQ(ok(e, "path.list")["workPath"], json::parse(R"({"knots":0,"subpaths":0})"));
  // The reserved name matches in any case, and the reply repeats it as the caller wrote it.
  EXPECT_EQ(ok(e, "path.info", {{"name", "WORK"}})["name"], "WORK");
  EXPECT_TRUE(ok(e, "path.info", {{"name", ""}})["path"]["subpaths"].empty());
  const json list = ok(e, "path.list");
  // The list reports the layer's path separately, so it shows up even while a work path exists.
  EXPECT_EQ(list["layerPath"]["kind"], "shape");
  EXPECT_EQ(list["layerPath"]["name"], "Rectangle 1 Shape Path");
  EXPECT_EQ(list["layerPath"]["knots"], 4);
}

TEST(PathCommandsTest, SetDeleteRename) {
  Engine e = blank_engine();
  // No path "A" exists yet, so there is nothing to combine with and `op` has no effect: its
  // subpath reads "combine" below.
  ok(e, "path.set", {{"name", "A"}, {"path", square(0, 0, 4, 4)}, {"op", "intersect"}});
  EXPECT_EQ(slot_of(e).history.current_label, "Save Path");
  json p2 = square(1, 1, 2, 2);
  p2["fillRule"] = "evenodd";
  // With `op` and an existing name, the new subpaths are appended instead of replacing the path,
  // and they take the given operation. The stored path's fill rule wins, so the incoming "evenodd"
  // is dropped.
  const json appended = ok(e, "path.set", {{"name", "A"}, {"path", p2}, {"op", "subtract"}});
  ASSERT_EQ(appended["path"]["subpaths"].size(), 2u);
  EXPECT_EQ(appended["path"]["subpaths"][0]["op"], "combine");
  EXPECT_EQ(appended["path"]["subpaths"][1]["op"], "subtract");
  EXPECT_EQ(appended["path"]["fillRule"], "nonzero");
  // The operation is checked even though there is no work path to combine with.
  EXPECT_EQ(error_of(e, "path.set", {{"path", square(0, 0, 1, 1)}, {"op", "bogus"}}),
            "invalid parameters for `path.set`: unknown op `bogus`");
  EXPECT_EQ(error_of(e, "path.set", json::object()), "invalid parameters for `path.set`: missing `path`");

  // The check for a taken name does not exempt the path being renamed, so renaming a path to its
  // own name fails.
  EXPECT_EQ(error_of(e, "path.rename", {{"name", "A"}, {"to", "A"}}), "a path named \"A\" already exists");
  EXPECT_EQ(error_of(e, "path.rename", {{"name", "A"}, {"to", ""}}), "invalid parameters for `path.rename`: missing `to`");
  // "Work" is refused in any case, since lookups would take it for the work path and never reach a
  // saved path of that name.
  EXPECT_EQ(error_of(e, "path.rename", {{"name", "A"}, {"to", "Work"}}),
            "invalid parameters for `path.rename`: `to` cannot name the work path");
  // Sets up by hand a document with the paths A, A and C and a clipping path that refers to "A" by
  // name.
  doc::Document d = *slot_of(e).document;
  d.clipping_path = doc::ClippingPath{"A", 0.5f};
  d.paths.push_back(d.paths[0]);
  d.paths.push_back(doc::NamedPath{"C", {}, std::nullopt});
  slot_of(e).document = std::make_shared<const doc::Document>(d);
  // Deleting goes by name, so it removes both entries and also clears the clipping path, which
  // would otherwise point at nothing.
  ok(e, "path.delete", {{"name", "A"}});
  ASSERT_EQ(doc_of(e).paths.size(), 1u);  // both entries named A
  EXPECT_FALSE(doc_of(e).clipping_path.has_value());

  // `d` still holds the A, A, C state, so the rename starts from the same document as the delete
  // did.
  slot_of(e).document = std::make_shared<const doc::Document>(d);
  // Unlike delete, rename changes only the first match. The clipping path follows it to "B",
  // although a second "A" remains.
  ok(e, "path.rename", {{"name", "A"}, {"to", "B"}});
  EXPECT_EQ(slot_of(e).history.current_label, "Rename Path");
  EXPECT_EQ(doc_of(e).clipping_path->name, "B");
  EXPECT_EQ(doc_of(e).paths[0].name, "B");
  EXPECT_EQ(doc_of(e).paths[1].name, "A");

  ok(e, "path.set", {{"path", square(0, 0, 1, 1)}});
  // Without `name`, rename takes the work path: it is added to the end of the saved paths as
  // "Outline" and the work path is gone. That is a save, hence the label "Save Path".
  ok(e, "path.rename", {{"to", "Outline"}});
  EXPECT_EQ(slot_of(e).history.current_label, "Save Path");
  EXPECT_FALSE(doc_of(e).work_path.has_value());
  EXPECT_EQ(doc_of(e).paths.back().name, "Outline");
  EXPECT_EQ(error_of(e, "path.delete"), "no work path");
  EXPECT_EQ(error_of(e, "path.rename", {{"to", "Other"}}), "no work path");
  EXPECT_EQ(error_of(e, "path.delete", {{"name", "Z"}}), "no path named \"Z\"");
}

TEST(PathFillTest, ColourOpacityAndEdges) {
  Engine e = blank_engine();
  // The right edge at 10.5 covers half of pixel column 10, which gives the edge checks a known
  // value.
  ok(e, "path.set", {{"path", square(0, 0, 10.5, 10)}});
  // Inside, half opacity gives 0.5 * 255 = 127.5, rounded to 128. In the half-covered column it
  // gives 0.25 * 255 = 63.75, rounded to 64.
  ok(e, "path.fill", {{"color", "#ff0000"}, {"opacity", 50}});
  EXPECT_EQ(slot_of(e).history.current_label, "Fill Path");
  EXPECT_EQ(pixel8(e, 5, 5), (std::array<int, 4>{255, 0, 0, 128}));
  EXPECT_EQ(pixel8(e, 10, 5)[3], 64);  // half-covered edge pixel
  EXPECT_EQ(pixel8(e, 12, 5)[3], 0);
  // An opacity of 150 acts as 100. Without anti-aliasing, coverage of exactly one half counts as
  // full, so column 10 turns solid blue.
  ok(e, "path.fill", {{"opacity", 150}, {"antiAlias", false}});  // foreground blue, full opacity
  EXPECT_EQ(pixel8(e, 5, 5), (std::array<int, 4>{0, 0, 255, 255}));
  EXPECT_EQ(pixel8(e, 10, 5), (std::array<int, 4>{0, 0, 255, 255}));
}

TEST(PathFillTest, ChecksTheTargetEvenWhenNothingIsPainted) {
  Engine e = blank_engine();
  const json shape = ok(e, "shape.create", {{"rect", {0, 0, 10, 10}}});
  // The square lies wholly off the canvas, so a fill would paint nothing. The errors below
  // therefore come from checking the target, not from painting.
  ok(e, "path.set", {{"path", square(-50, -50, -40, -40)}});
  const auto before = slot_of(e).document;
  // `shape.create` has made the new shape the active layer, so the default target holds no pixels.
  EXPECT_EQ(error_of(e, "path.fill"), "Fill Path needs a pixel layer");
  EXPECT_EQ(error_of(e, "path.fill", {{"layer", 987654}}), CommandError::no_such_layer(987654).text());
  EXPECT_EQ(slot_of(e).document, before);
  // With a proper target the same fill succeeds and is recorded for undo, even though no pixel
  // changes.
  ok(e, "path.fill", {{"layer", doc_of(e).layers[0].id}});
  EXPECT_EQ(slot_of(e).history.current_label, "Fill Path");
  (void)shape;
}

TEST(PathFillTest, InvertedFeatheredAndLocked) {
  Engine e = blank_engine();
  json inverted = square(0, 0, 100, 100);
  inverted["inverted"] = true;
  ok(e, "path.set", {{"path", inverted}});
  ok(e, "path.fill", {{"color", "#00ff00"}});
  // Inside the square an inverted path covers nothing, so the pixel stays transparent, while the
  // one outside at (300, 200) is painted in full.
  EXPECT_EQ(pixel8(e, 50, 50)[3], 0);
  EXPECT_EQ(pixel8(e, 300, 200), (std::array<int, 4>{0, 255, 0, 255}));

  Engine f = blank_engine();
  ok(f, "path.set", {{"path", square(100, 100, 120, 120)}});
  ok(f, "path.fill", {{"feather", 10}});
  EXPECT_GT(pixel8(f, 95, 110)[3], 0);  // the feathered edge is kept outside the outline
  // Index 2 is the blue channel, so this checks the colour in the middle, not how opaque it is.
  EXPECT_EQ(pixel8(f, 110, 110)[2], 255);

  Engine g = blank_engine();
  doc::Document d = *slot_of(g).document;
  // The layer is fully transparent, so locking its transparency leaves the fill no pixel to
  // colour. The command still succeeds, and alpha stays 0.
  d.layers[0].locks.transparency = true;
  slot_of(g).document = std::make_shared<const doc::Document>(std::move(d));
  ok(g, "path.set", {{"path", square(0, 0, 10, 10)}});
  ok(g, "path.fill");
  EXPECT_EQ(pixel8(g, 5, 5)[3], 0);
}

}  // namespace
}  // namespace qv::commands::path_commands_test

namespace qv::commands::path_commands_test {
namespace {

// Dereferences the optional directly, so call it only while the document has a selection.
const raster::Surface& selection_of(const Engine& e) { return *doc_of(e).selection; }

// Returns the stored byte without converting it, from 0 for unselected to 255 for fully selected.
uint8_t selected_at(const Engine& e, int x, int y) {
  return (*raster::read_region_raw(selection_of(e), {x, y, x + 1, y + 1}))[0];
}

TEST(PathToSelectionTest, AReplacedSelectionHoldsTheBytesTheCoverageRoundsTo) {
  // A disc across tile edges on a canvas whose size is no multiple of the tile size, with and without
  // anti-aliasing: the selection's bytes are those of the float coverage rounded, tile for tile.
  Engine e = testing::engine_with(doc::new_document("Odd", 700, 300, raster::ColorMode::Rgb, raster::SampleType::U8));
  const geom::Rect canvas = doc::canvas_rect(doc_of(e));
  json disc = json{{"subpaths", json::array()}};
  // On the 700 x 300 canvas this puts the centre at (420, 135) with radius 120, so the disc spans
  // x 300..540 and y 15..255 and stays clear of the canvas edges.
  const double cx = canvas.width() * 0.6, cy = canvas.height() * 0.45, r = canvas.height() * 0.4;
  json knots = json::array();
  for (int i = 0; i < 90; ++i) {
    const double a = i * 2 * 3.14159265358979 / 90;
    knots.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  disc["subpaths"].push_back({{"knots", knots}});
  ok(e, "path.set", {{"path", disc}});
  const auto path = vector::path_from_json(disc);
  ASSERT_TRUE(path);
  // Coverage is computed once, and each pass copies it into `want`, so the hard threshold of the
  // second pass cannot spoil the source.
  vector::CoverageBuffer cover = vector::flattened_coverage(vector::flatten_path(*path, 0.01), canvas);
  for (bool aa : {true, false}) {
    SCOPED_TRACE(aa);
    std::vector<float> want(cover.begin(), cover.end());
    // Without anti-aliasing the command selects a pixel from half coverage upwards, and the
    // expected values must use the same cut-off.
    if (!aa)
      for (float& v : want) v = v >= 0.5f ? 1.0f : 0.0f;
    // Replace needs no earlier selection, so null is passed, although on the second pass the
    // engine still holds the one from the first.
    const auto expected = algo::combine_selection(nullptr, want, canvas, algo::SelectionMode::Replace);
    ASSERT_TRUE(expected);
    ok(e, "path.toSelection", {{"antiAlias", aa}});
    EXPECT_EQ(*raster::read_region_raw(selection_of(e), canvas), *raster::read_region_raw(*expected, canvas));
    EXPECT_EQ(raster::surface_content_bounds(selection_of(e)), raster::surface_content_bounds(*expected));
  }
  // Nothing on the canvas: no selection.
  ok(e, "path.set", {{"path", square(-50, -50, -10, -10)}});
  // The selection left by the loop is removed too: replacing it with nothing leaves none, not an
  // empty surface.
  EXPECT_EQ(ok(e, "path.toSelection"), json({{"selected", false}}));
}

TEST(PathToSelectionTest, ModesEdgesAndInversion) {
  Engine e = blank_engine();
  ok(e, "path.set", {{"path", square(10, 10, 20, 20)}});
  EXPECT_EQ(ok(e, "path.toSelection"), json({{"selected", true}}));
  EXPECT_EQ(slot_of(e).history.current_label, "Make Selection");
  EXPECT_EQ(raster::surface_content_bounds(selection_of(e)), (geom::Rect{10, 10, 20, 20}));
  EXPECT_EQ(selected_at(e, 15, 15), 255);

  // Subtracting the same square leaves nothing selected, so the selection is dropped, yet the step
  // is still recorded for undo.
  EXPECT_EQ(ok(e, "path.toSelection", {{"mode", "subtract"}}), json({{"selected", false}}));
  EXPECT_EQ(slot_of(e).history.current_label, "Make Selection");
  // With no selection to begin with, intersecting gives nothing. It does not fall back to the
  // path's own area.
  EXPECT_EQ(ok(e, "path.toSelection", {{"mode", "intersect"}}), json({{"selected", false}}));

  ok(e, "path.set", {{"path", square(0.4, 0.6, 5, 5)}});
  // Coverage is cut at one half: 0.6 x 0.4 = 0.24 becomes 0, and 0.6 becomes 255. The feather
  // given as text does not soften these values.
  ok(e, "path.toSelection", {{"antiAlias", false}, {"feather", "5"}});
  EXPECT_EQ(selected_at(e, 0, 0), 0);    // covered by 0.6 x 0.4
  EXPECT_EQ(selected_at(e, 0, 1), 255);  // covered by 0.6
  ok(e, "path.set", {{"path", square(30, 30, 40, 40)}});
  ok(e, "path.toSelection", {{"mode", "Add"}});  // not "add": replaces
  EXPECT_EQ(selected_at(e, 0, 1), 0);

  json inverted = square(0, 0, 100, 100);
  inverted["inverted"] = true;
  ok(e, "path.set", {{"path", inverted}});
  ok(e, "path.toSelection");
  EXPECT_EQ(selected_at(e, 50, 50), 0);
  EXPECT_EQ(selected_at(e, 200, 200), 255);
  // The active layer is the plain pixel layer "Blank", so the reserved name finds nothing even
  // though a work path exists.
  EXPECT_EQ(error_of(e, "path.toSelection", {{"name", "layer"}}), "active layer has no shape path or vector mask");
}

TEST(SelectionToWorkPathTest, TracesAndKeepsTheSelection) {
  Engine e = blank_engine();
  EXPECT_EQ(error_of(e, "select.toWorkPath"), "command `select.toWorkPath` is not available right now: no selection");
  // A 40-pixel square with a 20-pixel hole, so the traced selection needs an outer and an inner
  // outline.
  ok(e, "path.set", {{"path", {{"subpaths", {square(10, 10, 50, 50)["subpaths"][0],
                                            {{"knots", {{20, 20}, {40, 20}, {40, 40}, {20, 40}}}, {"op", "subtract"}}}}}}});
  ok(e, "path.toSelection");
  ok(e, "path.set", {{"name", "keep"}, {"path", square(0, 0, 1, 1)}});
  // A tolerance larger than the whole figure must not simplify either outline away.
  const json traced = ok(e, "select.toWorkPath", {{"tolerance", 100}});
  EXPECT_EQ(traced["subpaths"], 2);
  EXPECT_EQ(slot_of(e).history.current_label, "Make Work Path");
  const auto& work = *doc_of(e).work_path;
  ASSERT_EQ(work.subpaths.size(), 2u);
  EXPECT_EQ(work.subpaths[0].op, vector::SubpathOp::Combine);
  // The hole went in as Subtract but comes back as Exclude: tracing sees only the selected pixels,
  // not the operations that made them.
  EXPECT_EQ(work.subpaths[1].op, vector::SubpathOp::Exclude);
  EXPECT_TRUE(doc_of(e).selection.has_value());
}

}  // namespace
}  // namespace qv::commands::path_commands_test

namespace qv::commands::path_commands_test {
namespace {

TEST(PathStrokeTest, StrokesEachSubpathAndReportsDamage) {
  Engine e = blank_engine();
  ok(e, "path.set", {{"path", {{"subpaths", json::array()}}}});
  // With no subpaths nothing is painted, so the damage is all zeros, but the command still
  // succeeds and gets its undo step.
  EXPECT_EQ(ok(e, "path.stroke"), json({{"damage", {0, 0, 0, 0}}}));
  EXPECT_EQ(slot_of(e).history.current_label, "Stroke Path");

  // Two open lines that do not touch: one along y = 20 from x 20 to 60, the other down x = 100
  // from y 80 to 120.
  ok(e, "path.set", {{"path", json::parse(R"({"subpaths":[{"knots":[[20,20],[60,20]],"closed":false},
                                                           {"knots":[[100,80],[100,120]],"closed":false}]})")}});
  // Damage is x, y, width and height. Size 6 reaches 3 pixels past each line, so it must start at
  // 20 - 3 = 17 or before and extend to at least 103 across and 123 down.
  const json damage = ok(e, "path.stroke", {{"size", 6}, {"color", "#ff0000"}})["damage"];
  EXPECT_LE(damage[0].get<int>(), 17);
  EXPECT_GE(damage[0].get<int>() + damage[2].get<int>(), 103);
  EXPECT_GE(damage[1].get<int>() + damage[3].get<int>(), 123);
  EXPECT_EQ(pixel8(e, 40, 20), (std::array<int, 4>{255, 0, 0, 255}));
  // (80, 50) is halfway between the end of the first line and the start of the second, so it would
  // be painted if the stroke ran on from one to the other.
  EXPECT_EQ(pixel8(e, 80, 50)[3], 0);  // nothing between the two strokes

  // The eraser follows the same work path and takes the red paint away again.
  ok(e, "path.stroke", {{"tool", "eraser"}, {"size", 6}});
  EXPECT_EQ(pixel8(e, 40, 20)[3], 0);
  // Tool names must match exactly, unlike the reserved path names, which ignore case.
  EXPECT_EQ(error_of(e, "path.stroke", {{"tool", "Brush"}}),
            "invalid parameters for `path.stroke`: unknown tool `Brush` (brush|pencil|eraser)");
  ok(e, "shape.create", {{"rect", {0, 0, 5, 5}}});
  // 1e39 is beyond the range of a float, yet the error reported is about the target, because the
  // new shape is now the active layer.
  EXPECT_EQ(error_of(e, "path.stroke", {{"size", 1e39}}), "Stroke Path needs a pixel layer");
}

}  // namespace
}  // namespace qv::commands::path_commands_test
