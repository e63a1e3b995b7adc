// Shape layers through the dispatcher: creating, appending, editing and describing them, the live-shape
// reader, and the refusals that leave the document as it was.
#include "commands/vector/shape_commands.hpp"

#include <gtest/gtest.h>

#include <string>

#include "color/display_convert.hpp"
#include "doc/patterns.hpp"

#include "format/document_convert.hpp"
#include "format/bundle_store.hpp"
#include "commands/vector/vector_test_support.hpp"
#include "support/engine_fixture.hpp"
#include "support/temp_dir.hpp"

namespace qv::commands::shape_commands_test {
namespace {

using namespace engine;
using engine::testing::doc_of;
using engine::testing::run;
using engine::testing::slot_of;
using nlohmann::json;
using vector_testing::error_of;
using vector_testing::ok;
using vector::LiveShape;

// Runs shape.create, shape.edit and shape.info through the dispatcher and checks both the JSON
// reply and the document left in the engine's slot. A command that must succeed goes through ok,
// which yields its reply; one that must fail goes through error_of, which yields its text. Most
// tests begin with a create on an engine that has no layers and a red foreground, so a default
// fill reads #ff0000, and later calls without "layer" act on the active layer which that create
// set. The pattern tests also sample the shape's rendered cache, and the last test calls the
// live-shape reader directly, with no engine.
Engine empty_engine() {
  Engine e = testing::engine_with(doc::testing::document_with({}));
  e.foreground_color = {1, 0, 0, 1};
  return e;
}

// The id must name an existing shape layer: the lookup is dereferenced unchecked, and std::get
// throws for other content. The reference points into the current document, so fetch it again
// after an edit instead of holding it across one.
const vector::ShapeContent& shape_of(const Engine& e, doc::LayerId id) {
  return std::get<vector::ShapeContent>(doc::find_layer(doc_of(e), id)->content);
}

// Default names are numbered per base name: rectangles count up while the path starts at "Shape
// 1". The last rectangle becomes "Rectangle 3" although four layers already exist, so the number
// is not the layer count.
TEST(ShapeCreateTest, NamesPlacementAndDefaults) {
  Engine e = empty_engine();
  const json first = ok(e, "shape.create", {{"rect", {0, 0, 10, 10}}});
  EXPECT_EQ(first["name"], "Rectangle 1");
  EXPECT_EQ(first["kind"], "rect");
  EXPECT_EQ(first["fill"], "#ff0000");
  EXPECT_TRUE(first["stroke"].is_null());
  // The JSON library compares integers and floats by value, so 0.0 here and the plain 0 in the
  // bounds below both match whatever number type the reply uses.
  EXPECT_EQ(first["live"], json::parse(R"({"kind":"rect","rect":[0.0,0.0,10.0,10.0],"radii":[0.0,0.0,0.0,0.0]})"));
  EXPECT_EQ(first["bounds"], json::parse("[0,0,10,10]"));
  const doc::LayerId a = first["layer"];
  EXPECT_EQ(slot_of(e).active_layer_id, a);
  EXPECT_EQ(slot_of(e).history.current_label, "New Shape Layer");

  const json second = ok(e, "shape.create", {{"rect", {20, 0, 10, 10}}});
  EXPECT_EQ(second["name"], "Rectangle 2");
  ASSERT_EQ(doc_of(e).layers.size(), 2u);
  EXPECT_EQ(doc_of(e).layers[1].id, second["layer"].get<doc::LayerId>());

  // A name that is sent is used as it is, even when another layer already has it; no number is
  // added to make it unique.
  EXPECT_EQ(ok(e, "shape.create", {{"kind", "ellipse"}, {"rect", {0, 0, 4, 4}}, {"name", "Rectangle 1"}})["name"],
            "Rectangle 1");
  // An empty subpath list is valid input. Such a shape has no live parameters and no extent, so
  // both come back as null and not as a zero-sized box.
  const json path = ok(e, "shape.create", {{"kind", "path"}, {"path", {{"subpaths", json::array()}}}});
  EXPECT_EQ(path["name"], "Shape 1");
  EXPECT_EQ(path["kind"], "path");
  EXPECT_TRUE(path["live"].is_null());
  EXPECT_TRUE(path["bounds"].is_null());
  // 5.0 is not a layer id: a new layer is made.
  EXPECT_EQ(ok(e, "shape.create", {{"rect", {0, 0, 4, 4}}, {"addTo", 5.0}, {"op", "blend"}})["name"], "Rectangle 3");
}

TEST(ShapeCreateTest, RefusalsChangeNothing) {
  Engine e = empty_engine();
  // The slot holds its document by shared pointer, so the comparison at the end is one of
  // identity: even an equal document that had been rebuilt would fail it.
  const auto before = slot_of(e).document;
  // Each row pairs parameters with the full error text. The empty object shows that the kind
  // defaults to a rectangle, and "Rect" that kinds are case-sensitive. With addTo 99 the bad op is
  // reported although no such layer exists, so op is checked before the layer is looked up. In the
  // last row x + w is 2e308, above the largest double of about 1.8e308.
  struct Case {
    json params;
    const char* error;
  } cases[] = {
      {json::object(), "invalid parameters for `shape.create`: `rect`: [x, y, w, h] is required"},
      {{{"kind", "path"}}, "invalid parameters for `shape.create`: kind \"path\" needs `path`"},
      {{{"kind", "Rect"}, {"rect", {0, 0, 1, 1}}},
       "invalid parameters for `shape.create`: unknown kind `Rect`"},
      {{{"kind", "path"}, {"path", json::object()}},
       "invalid parameters for `shape.create`: path needs `subpaths`"},
      {{{"rect", {0, 0, 1, 1}}, {"fill", "#fff"}},
       "invalid parameters for `shape.create`: unrecognised fill \"#fff\""},
      // Not a black fill: an entry that is not a number makes no colour.
      {{{"rect", {0, 0, 1, 1}}, {"fill", {1, "x", 0}}},
       R"(invalid parameters for `shape.create`: unrecognised fill [1,"x",0])"},
      {{{"rect", {0, 0, 1, 1}}, {"stroke", {{"cap", "flat"}}}},
       "invalid parameters for `shape.create`: unknown cap `flat`"},
      // A colour is the stroke's "color", not a stroke: read as the default it dropped the colour.
      {{{"rect", {0, 0, 1, 1}}, {"stroke", "#ff0000"}},
       "invalid parameters for `shape.create`: `stroke` must be an object, null or false, not \"#ff0000\""},
      {{{"rect", {0, 0, 1, 1}}, {"stroke", {1, 0, 0}}},
       "invalid parameters for `shape.create`: `stroke` must be an object, null or false, not [1,0,0]"},
      {{{"rect", {0, 0, 1, 1}}, {"addTo", 99}, {"op", "blend"}},
       "invalid parameters for `shape.create`: unknown `op`"},
      {{{"rect", {1e308, 0, 1e308, 1}}},
       "invalid parameters for `shape.create`: the shape's coordinates are out of range"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(e, "shape.create", c.params), c.error) << c.params.dump();
  EXPECT_EQ(slot_of(e).document, before);
}

// With addTo the reply describes the layer that was added to, so its name and stroke are those of
// the first rectangle. Live parameters are gone because two combined outlines no longer match one
// live shape.
TEST(ShapeCreateTest, AddShapeAppendsWithTheOperation) {
  Engine e = testing::engine_with(doc::testing::document_with({"Pixels"}));
  const doc::LayerId pixels = doc::testing::layer_id(doc_of(e), "Pixels");
  const doc::LayerId rect = ok(e, "shape.create", {{"rect", {0, 0, 10, 10}}, {"stroke", {{"width", 2}}}})["layer"];
  // Creating the rectangle made it active. Activating the pixel layer by hand lets the later check
  // show that appending by id leaves the active layer alone.
  slot_of(e).active_layer_id = pixels;
  const json added = ok(e, "shape.create",
                        {{"kind", "ellipse"}, {"rect", {2, 2, 4, 4}}, {"addTo", rect}, {"op", "subtract"}, {"fill", nullptr}});
  EXPECT_EQ(added["name"], "Rectangle 1");
  EXPECT_TRUE(added["live"].is_null());
  // The null fill sent with the ellipse does not clear the layer's paint. It is black because this
  // engine was not given the red foreground.
  EXPECT_EQ(added["fill"], "#000000");
  EXPECT_EQ(added["stroke"]["width"], 2.0);
  const auto& s = shape_of(e, rect);
  ASSERT_EQ(s.path.subpaths.size(), 2u);
  EXPECT_EQ(s.path.subpaths[1].op, vector::SubpathOp::Subtract);
  EXPECT_EQ(slot_of(e).active_layer_id, pixels);
  EXPECT_EQ(slot_of(e).history.current_label, "Add Shape");
  // A layer of the wrong type and an id that names no layer are told apart: the first error gives
  // the layer's type, the second is the shared no-such-layer text.
  EXPECT_EQ(error_of(e, "shape.create", {{"rect", {0, 0, 1, 1}}, {"addTo", pixels}}),
            "layer " + std::to_string(pixels) + " is a Pixel layer, not a shape layer");
  EXPECT_EQ(error_of(e, "shape.create", {{"rect", {0, 0, 1, 1}}, {"addTo", 999999}}), CommandError::no_such_layer(999999).text());
}

// An edit that sends a rectangle or an end point that does not read is refused and leaves the shape as it
// was, never keeping the shape's own geometry in silence.
TEST(ShapeEditTest, GeometrySentThatDoesNotReadIsRefused) {
  Engine e = empty_engine();
  const doc::LayerId box = ok(e, "shape.create", {{"rect", {0, 0, 100, 50}}})["layer"];
  const std::string rect_error = "invalid parameters for `shape.edit`: `rect`: [x, y, w, h] is required";
  // Four ways to be wrong: a string, a list one number short, a list with a string among the
  // numbers, and a bare number. All must give the same message.
  for (const json& bad : {json("0,0,10,10"), json::array({0, 0, 10}), json::array({0, "0", 10, 10}), json(7)}) {
    // The revision is read afresh for each input, so a refusal that still committed something is
    // pinned to the value that caused it.
    const uint64_t revision = slot_of(e).revision;
    EXPECT_EQ(error_of(e, "shape.edit", {{"layer", box}, {"rect", bad}}), rect_error) << bad.dump();
    EXPECT_EQ(slot_of(e).revision, revision) << bad.dump();
  }
  EXPECT_EQ(std::get<LiveShape::Rect>(shape_of(e, box).live->value).rect, (std::array<double, 4>{0, 0, 100, 50}));
  ok(e, "shape.edit", {{"layer", box}, {"rect", nullptr}});  // null is absent: the shape keeps its box

  const doc::LayerId line =
      ok(e, "shape.create", {{"kind", "line"}, {"from", {0, 0}}, {"to", {10, 10}}})["layer"];
  // The message names the end that failed to read, so the two ends are checked separately.
  EXPECT_EQ(error_of(e, "shape.edit", {{"layer", line}, {"from", {1}}}),
            "invalid parameters for `shape.edit`: `from`: [x, y] is required");
  EXPECT_EQ(error_of(e, "shape.edit", {{"layer", line}, {"to", "10,10"}}),
            "invalid parameters for `shape.edit`: `to`: [x, y] is required");
  ok(e, "shape.edit", {{"layer", line}, {"to", {20, 5}}});  // one end alone moves
  // The end that was not sent keeps its value: from stays at (0, 0) while to goes from (10, 10) to
  // (20, 5).
  const auto& l = std::get<LiveShape::Line>(shape_of(e, line).live->value);
  EXPECT_EQ(l.from.x, 0.0);
  EXPECT_EQ(l.from.y, 0.0);
  EXPECT_EQ(l.to.x, 20.0);
  EXPECT_EQ(l.to.y, 5.0);
}

// The steps build on each other: each edit starts from the shape the previous one left, so their
// order matters. No layer is passed because the created shape stays active.
TEST(ShapeEditTest, LiveShapesOperationsAndStroke) {
  Engine e = empty_engine();
  const doc::LayerId id = ok(e, "shape.create", {{"rect", {0, 0, 100, 50}}})["layer"];
  // An edit with no parameters is accepted and still sets the history label.
  EXPECT_EQ(ok(e, "shape.edit", json::object())["kind"], "rect");
  EXPECT_EQ(slot_of(e).history.current_label, "Edit Shape");
  // A single number sets the corners alike. The reported kind follows from the radii: the stored
  // value is still a LiveShape::Rect, but with radii of 4 it is described as "roundedRect".
  EXPECT_EQ(ok(e, "shape.edit", {{"radii", 4}})["kind"], "roundedRect");
  EXPECT_EQ(std::get<LiveShape::Rect>(shape_of(e, id).live->value).radii[2], 4.0);

  // A transform of five numbers is ignored; a valid one moves the outline.
  ok(e, "shape.edit", {{"transform", {2, 0, 0, 2, 0}}});
  // Had the five-number matrix been applied, its scale of 2 would have made the width 200.
  EXPECT_EQ(std::get<LiveShape::Rect>(shape_of(e, id).live->value).rect[2], 100.0);
  // Scaling the width of 100 by 1e307 gives 1e309, which is beyond the range of a double.
  EXPECT_EQ(error_of(e, "shape.edit", {{"transform", {1e307, 0, 0, 1e307, 0, 0}}}),
            "invalid parameters for `shape.edit`: the shape's coordinates are out of range");

  // Sending a path replaces the outline and drops the live parameters, which no longer describe
  // it. The three subpaths are needed by the op checks below.
  ok(e, "shape.edit",
     {{"path", json::parse(R"({"subpaths":[{"knots":[[0,0],[9,0],[9,9]]},{"knots":[[1,1],[2,1],[2,2]]},
                                       {"knots":[[3,3],[4,3],[4,4]]}]})")}});
  EXPECT_FALSE(shape_of(e, id).live.has_value());
  // With no live shape to adjust, "sides" alone has nothing to apply to. Passing a kind as well,
  // as the polygon edit further down does, makes the shape live again.
  EXPECT_EQ(error_of(e, "shape.edit", {{"sides", 6}}),
            "invalid parameters for `shape.edit`: this shape has no live-shape parameters; pass `kind` or `path`");
  // Subpath indexes start at 0, so with three subpaths 3 is the first one out of range.
  EXPECT_EQ(error_of(e, "shape.edit", {{"op", "subtract"}, {"subpath", 3}}),
            "invalid parameters for `shape.edit`: no such subpath");
  EXPECT_EQ(error_of(e, "shape.edit", {{"op", "over"}}), "invalid parameters for `shape.edit`: unknown op `over`");
  // Without "subpath" the op goes to every subpath except the first, which stays Combine. The
  // misspelt fill rule is ignored, not refused, so the rule stays NonZero even though the same
  // edit succeeds.
  ok(e, "shape.edit", {{"op", "subtract"}, {"fillRule", "even-odd"}});
  const auto& p = shape_of(e, id).path;
  EXPECT_EQ(p.subpaths[0].op, vector::SubpathOp::Combine);
  EXPECT_EQ(p.subpaths[1].op, vector::SubpathOp::Subtract);
  EXPECT_EQ(p.subpaths[2].op, vector::SubpathOp::Subtract);
  EXPECT_EQ(p.fill_rule, vector::FillRule::NonZero);
  // The fill rule is matched without regard to case, unlike the kind, and is reported in lower
  // case.
  EXPECT_EQ(ok(e, "shape.edit", {{"fillRule", "EVENODD"}})["path"]["fillRule"], "evenodd");

  const json poly = ok(e, "shape.edit", {{"kind", "polygon"}, {"rect", {0, 0, 20, 20}}, {"sides", 6}});
  EXPECT_EQ(poly["live"]["sides"], 6);
  EXPECT_EQ(poly["kind"], "polygon");

  // The shape had no stroke, so what is not sent comes from defaults: red, the foreground at this
  // point, and a miter limit of 100.
  json stroke = ok(e, "shape.edit", {{"stroke", {{"width", 5}}}})["stroke"];
  EXPECT_EQ(stroke["width"], 5.0);
  EXPECT_EQ(stroke["fill"], "#ff0000");
  EXPECT_EQ(stroke["miterLimit"], 100.0);
  // With the foreground now blue, a stroke edit that filled in defaults again, instead of keeping
  // the existing stroke's values, would show up as #0000ff.
  e.foreground_color = {0, 0, 1, 1};
  ok(e, "shape.edit", {{"stroke", {{"width", 7}}}, {"name", "Renamed"}});
  EXPECT_EQ(ok(e, "shape.info", json::object())["stroke"]["fill"], "#ff0000");  // kept, not the new foreground
  // A string in "layer" does not cause a refusal: the active shape answers, as if no layer had
  // been sent.
  EXPECT_EQ(ok(e, "shape.info", {{"layer", "7"}})["name"], "Renamed");
  EXPECT_TRUE(ok(e, "shape.edit", {{"stroke", false}})["stroke"].is_null());
}

// Without "layer" the command looks at the active layer, so the pixel layer has to be made active
// first. An explicit id that does not exist gets its own error.
TEST(ShapeInfoTest, RefusesOtherLayers) {
  Engine e = testing::engine_with(doc::testing::document_with({"Pixels"}));
  const doc::LayerId pixels = doc::testing::layer_id(doc_of(e), "Pixels");
  slot_of(e).active_layer_id = pixels;
  EXPECT_EQ(error_of(e, "shape.info", json::object()),
            "layer " + std::to_string(pixels) + " is a Pixel layer, not a shape layer");
  EXPECT_EQ(error_of(e, "shape.edit", {{"layer", 424242}}), CommandError::no_such_layer(424242).text());
}

// An engine over the active document saved as a bundle and opened again.
Engine reopened_engine(const Engine& e) {
  test::TempDir dir;
  format::StoreCache cache;
  // EXPECT is used because a fatal gtest assertion returns without a value and so does not compile
  // in a function that returns an Engine.
  EXPECT_TRUE(format::save_bundle_file(cache, doc_of(e), dir.path / "saved.qvdoc"));
  auto reopened = format::open_bundle_file(dir.path / "saved.qvdoc");
  EXPECT_TRUE(reopened);
  // If opening failed, an empty document stands in, so the failure is reported by the checks and
  // not by dereferencing a result that holds an error.
  return testing::engine_with(reopened ? std::move(*reopened) : doc::testing::document_with({}));
}

// One layer for each way of storing a shape: a star from live parameters, a line with a gradient
// fill, and a free path. Layer ids must survive the round trip too, since the reopened document is
// asked by the same ids.
TEST(ShapeInfoTest, SameAfterSavingAndReopening) {
  Engine e = empty_engine();
  std::vector<doc::LayerId> ids;
  ids.push_back(ok(e, "shape.create", {{"kind", "star"}, {"rect", {5, 5, 60, 60}}, {"starRatio", 0.4},
                                       {"stroke", {{"width", 4}, {"dashes", {2, 1}}, {"align", "inside"}}}})["layer"]);
  // The second stop carries an alpha of 80 hex, 128 of 255, so losing a stop's opacity in the file
  // would change the reply.
  ids.push_back(ok(e, "shape.create", {{"kind", "line"}, {"from", {0, 0}}, {"to", {90, 40}}, {"weight", 3},
                                       {"fill", {{"gradient", {{"stops", {{0, "#ff0000"}, {1, "#0000ff80"}}}, {"angle", 30}}}}}})["layer"]);
  // This path mixes bare [x, y] knots with one that has an outgoing handle, is open, and has no
  // fill, so the missing fill has to be kept as well.
  ids.push_back(ok(e, "shape.create", {{"kind", "path"}, {"fill", nullptr}, {"stroke", {{"width", 2}}},
                                       {"path", json::parse(R"({"subpaths":[{"knots":[[1,1],{"anchor":[50,1],"out":[60,20]},[50,50]],
                                                               "closed":false,"op":"join"}],"fillRule":"evenodd"})")}})["layer"]);
  Engine f = reopened_engine(e);
  for (doc::LayerId id : ids) EXPECT_EQ(ok(f, "shape.info", {{"layer", id}}), ok(e, "shape.info", {{"layer", id}}));
}

// A 2 × 2 pattern of four distinct opaque colours, row by row: red, green / blue, white.
doc::Pattern quad_pattern() {
  raster::Surface s = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  const float px[4][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}};
  // The index runs row by row: i = 2 gives column 0, row 1, which is blue. The channels are all 0
  // or 1, which 8 bits hold exactly.
  for (int32_t i = 0; i < 4; ++i) raster::write_pixel(s, i % 2, i / 2, px[i]);
  return doc::make_builtin_pattern("Quad", std::move(s), 2, 2);
}

// The colour of the quad pattern laid from (ox, oy) at the pixel (x, y).
std::array<float, 3> quad_at(int32_t ox, int32_t oy, int32_t x, int32_t y) {
  static constexpr std::array<float, 3> kColours[4] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
  // The remainder of a negative number is negative or zero in C++, and pixels left of or above the
  // origin do give negative offsets. For x = 9 and ox = 10, -1 % 2 is -1; adding 2 and reducing
  // again gives column 1 instead of an index before the array.
  const int32_t i = ((x - ox) % 2 + 2) % 2, j = ((y - oy) % 2 + 2) % 2;
  return kColours[i + 2 * j];
}

// The area is half open, so x1 and y1 are not sampled. A mismatch of more than one 8-bit step ends
// this helper at the first bad pixel, but the calling test goes on.
void expect_quad_tiled(const raster::Surface& surface, const geom::Rect& area, int32_t ox, int32_t oy) {
  for (int32_t y = area.y0; y < area.y1; ++y)
    for (int32_t x = area.x0; x < area.x1; ++x) {
      const auto px = color::pixel_rgba_at(surface, x, y);
      const auto want = quad_at(ox, oy, x, y);
      for (int c = 0; c < 3; ++c) ASSERT_NEAR(px[c], want[c], 1.0f / 255) << x << "," << y;
      ASSERT_NEAR(px[3], 1.0f, 1.0f / 255) << x << "," << y;
    }
}

// A pattern named by name or id is bound to the library's pattern, stored with the document, painted
// tiled from the shape's corner in the fill and in the stroke, and kept through a save and reopen.
TEST(ShapePatternPaintTest, BindsStoresPaintsAndReopens) {
  Engine e = empty_engine();
  const doc::Pattern quad = quad_pattern();
  // The name in "fill" is looked up in the document and the library, so the pattern has to be in
  // the engine before the create.
  e.patterns.push_back(quad);
  const json made = ok(e, "shape.create", {{"rect", {10, 10, 20, 20}}, {"fill", {{"pattern", "Quad"}}}});
  EXPECT_EQ(made["fill"]["pattern"], "Quad");
  EXPECT_EQ(made["fill"]["id"], quad.id);
  EXPECT_EQ(made["fill"]["scale"], 100.0);
  const doc::LayerId id = made["layer"];
  ASSERT_EQ(doc_of(e).patterns.size(), 1u) << "the pattern goes in with the shape that paints it";
  EXPECT_EQ(doc_of(e).patterns[0].id, quad.id);
  ASSERT_TRUE(shape_of(e, id).cache);
  // The rect is x, y, width and height, so it covers 10 up to but not including 30 on both axes,
  // and the pattern's first tile starts at its corner.
  expect_quad_tiled(*shape_of(e, id).cache, {10, 10, 30, 30}, 10, 10);

  // An outside stroke painted with the same pattern, named by its id this time: the pattern is laid
  // from the shape's corner, so the stroke continues the fill's tiling.
  const json edited = ok(e, "shape.edit", {{"stroke", {{"width", 4}, {"align", "outside"}, {"color", {{"pattern", quad.id}}}}}});
  EXPECT_EQ(edited["stroke"]["fill"]["id"], quad.id);
  EXPECT_EQ(doc_of(e).patterns.size(), 1u) << "stored once";
  // This is the band left of the shape: an outside stroke of width 4 reaches from 10 - 4 = 6
  // across and from 6 to 30 + 4 = 34 down. Pixel (9, 10) is column 1, row 0 of the tile, so green.
  expect_quad_tiled(*shape_of(e, id).cache, {6, 6, 10, 34}, 10, 10);
  expect_quad_tiled(*shape_of(e, id).cache, {10, 10, 30, 30}, 10, 10);

  Engine f = reopened_engine(e);
  f.patterns.clear();  // only the document's own copy can paint it now
  EXPECT_EQ(ok(f, "shape.info", {{"layer", id}}), ok(e, "shape.info", {{"layer", id}}));
  ASSERT_EQ(doc_of(f).patterns.size(), 1u);
  EXPECT_EQ(doc_of(f).patterns[0], quad);
  // A later edit renders again from the reopened document's pattern.
  ok(f, "shape.edit", {{"layer", id}, {"move", {1, 0}}});
  // The tiling moves with the shape. Pixel (11, 10) is now the tile's red corner; with the old
  // origin of 10 it would be green.
  expect_quad_tiled(*shape_of(f, id).cache, {11, 10, 31, 30}, 11, 10);
}

TEST(ShapePatternPaintTest, UnknownPatternsAndBadScalesChangeNothing) {
  Engine e = empty_engine();
  // Quad is in the library so that the last refusal is about the scale and not about an unknown
  // name.
  e.patterns = {quad_pattern()};
  const doc::LayerId id = ok(e, "shape.create", {{"rect", {0, 0, 8, 8}}})["layer"];
  const auto before = slot_of(e).document;
  EXPECT_EQ(error_of(e, "shape.create", {{"rect", {0, 0, 8, 8}}, {"fill", {{"pattern", "Nope"}}}}),
            "invalid parameters for `shape.create`: no pattern `Nope` in the document or the library");
  EXPECT_EQ(error_of(e, "shape.edit", {{"layer", id}, {"stroke", {{"color", {{"pattern", "Nope"}}}}}}),
            "invalid parameters for `shape.edit`: no pattern `Nope` in the document or the library");
  EXPECT_EQ(error_of(e, "shape.edit", {{"layer", id}, {"fill", {{"pattern", "Quad"}, {"scale", 0}}}}),
            "invalid parameters for `shape.edit`: the pattern scale must be above 0");
  // The same document object must still be in place, so a refused paint leaves neither a changed
  // layer nor a newly stored pattern.
  EXPECT_EQ(slot_of(e).document, before);
}

TEST(LiveShapeFromJsonTest, KindsAndDefaults) {
  // The optional last argument is the live shape being edited, which supplies what the parameters
  // leave out; none means a new shape. The command name passed first appears in the error text.
  auto read = [](std::string_view kind, const char* params, std::optional<LiveShape> current = std::nullopt) {
    return live_shape_from_json("shape.create", kind, json::parse(params), current);
  };
  const auto radii = [&](const char* params) {
    return std::get<LiveShape::Rect>(read("roundedRect", params).value().value).radii[0];
  };
  EXPECT_EQ(radii(R"({"rect":[0,0,100,50]})"), 10.0);
  EXPECT_EQ(radii(R"({"rect":[0,0,100,50],"radius":4})"), 4.0);
  // Three radii are not a usable list, so the default of 10 applies rather than a partly filled
  // set of corners.
  EXPECT_EQ(radii(R"({"rect":[0,0,100,50],"radii":[1,2,3]})"), 10.0);
  const auto sides = [&](const char* params) {
    return std::get<LiveShape::Polygon>(read("polygon", params).value().value).sides;
  };
  // Side counts are rounded and then held between 3 and 100: 7.5 becomes 8 and 250 becomes 100.
  // The huge negative number lies outside the 64-bit integer range and must still end at 3. A
  // string is not a number, so the default of 5 is used.
  EXPECT_EQ(sides(R"({"rect":[0,0,1,1],"sides":2.5})"), 3u);
  EXPECT_EQ(sides(R"({"rect":[0,0,1,1],"sides":7.5})"), 8u);
  EXPECT_EQ(sides(R"({"rect":[0,0,1,1],"sides":250})"), 100u);
  EXPECT_EQ(sides(R"({"rect":[0,0,1,1],"sides":-18446744073709551615})"), 3u);
  EXPECT_EQ(sides(R"({"rect":[0,0,1,1],"sides":"6"})"), 5u);
  const auto star = std::get<LiveShape::Polygon>(read("star", R"({"rect":[0,0,1,1],"starRatio":0})").value().value);
  // A ratio of 0 is raised to 0.01, so the inner points do not collapse onto the centre.
  EXPECT_EQ(star.star_ratio, 0.01);
  const LiveShape current{LiveShape::Polygon{{0, 0, 8, 8}, 7, 0.3}};
  // The requested kind decides whether the stored ratio counts: "polygon" resets it to 1.0, while
  // "star" keeps the current 0.3.
  EXPECT_EQ(std::get<LiveShape::Polygon>(read("polygon", "{}", current).value().value).star_ratio, 1.0);
  EXPECT_EQ(std::get<LiveShape::Polygon>(read("star", "{}", current).value().value).star_ratio, 0.3);

  EXPECT_EQ(read("line", R"({"from":[0,0]})").error().text(),
            "invalid parameters for `shape.create`: `to`: [x, y] is required");
  EXPECT_EQ(read("line", R"({"to":[5,5]})").error().text(),
            "invalid parameters for `shape.create`: `from`: [x, y] is required");
  EXPECT_EQ(std::get<LiveShape::Line>(read("line", R"({"from":[0,0],"to":[1,1],"weight":-2})").value().value).weight, 0.0);
  const LiveShape line{LiveShape::Line{{1, 2}, {3, 4}, 1}};
  const auto edited = std::get<LiveShape::Line>(read("line", R"({"weight":4})", line).value().value);
  EXPECT_EQ(edited.to, (geom::Point{3, 4}));
  EXPECT_EQ(edited.weight, 4.0);
  // A line has two ends and no box, so a rectangle made from it without a "rect" has nothing to
  // take its size from and is refused.
  EXPECT_FALSE(read("rect", "{}", line).has_value());
  const LiveShape ellipse{LiveShape::Ellipse{{1, 2, 3, 4}}};
  // An ellipse does have a box, so changing it to a polygon reuses that box; index 3 is its height
  // of 4.
  EXPECT_EQ(std::get<LiveShape::Polygon>(read("polygon", "{}", ellipse).value().value).rect[3], 4.0);
}

}  // namespace
}  // namespace qv::commands::shape_commands_test
