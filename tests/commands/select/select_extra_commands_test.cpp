// Transform Selection moves only the outline, refuses what it cannot do before changing anything, and
// sizes its work first; Isolate Layers is a view setting that leaves history and the saved state alone.
#include "commands/select/select_extra_commands.hpp"

#include <gtest/gtest.h>

#include "support/engine_fixture.hpp"

namespace qv::commands::select_extra_commands_test {
namespace {

using namespace engine;
using namespace engine::testing;
using nlohmann::json;

// One grey 8-bit channel without alpha, which is why the fill in with_selection passes a single
// value per pixel.
constexpr raster::PixelFormat kGrey8{raster::ColorMode::Grayscale, raster::SampleType::U8, false};

// Builds the starting state directly in the document instead of through commands, so undo history
// is empty when a test begins. The undo checks below rely on that. The layer gives the tests
// pixels to compare before and after.
Engine with_selection(const geom::Rect& r) {
  doc::Document d = doc::new_document("T", 100, 80, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.layers.push_back(doc::testing::pixel_layer("A"));
  d.selection = raster::new_surface(kGrey8);
  // EXPECT rather than ASSERT, because gtest's fatal assertions need a function that returns void
  // and this one returns an Engine.
  EXPECT_TRUE(raster::fill_region(*d.selection, r, std::vector<float>{1}));
  Engine e = engine_with(std::move(d));
  // The id is read back through the engine because `d` was moved from on the line above.
  slot_of(e).active_layer_id = doc_of(e).layers[0].id;
  return e;
}

TEST(TransformSelection, FormsAndResults) {
  // `bounds` holds edges (x0, y0, x1, y1), while the command's JSON answer holds x, y, width and
  // height. The first row expects edges 20, 15, 40, 25 and so an answer of [20, 15, 20, 10].
  struct Case {
    json params;
    geom::Rect bounds;
  };
  // Each row starts from edges 10, 10, 30, 20. In row two `dx` wins over `x`: 10 + 8 = 18. In row
  // three the scale is a percentage about the centre x = 20, so the half width of 10 becomes 5 and
  // gives 15..25. In row four the turn is about the corner (10, 10): the 20 px width runs down to
  // y = 30 and the 10 px height runs left to x = 0. The quad gives the four target corners
  // themselves.
  const Case cases[] = {
      {{{"matrix", {1, 0, 0, 1, 10, 5}}}, {20, 15, 40, 25}},
      {{{"x", 3}, {"dx", 8}}, {18, 10, 38, 20}},
      {{{"scaleX", 50}, {"interpolation", "nearest"}}, {15, 10, 25, 20}},
      {{{"rotate", 90}, {"reference", "topLeft"}, {"interpolation", "nearest"}}, {0, 10, 10, 30}},
      {{{"quad", {{10, 10}, {50, 10}, {50, 30}, {10, 30}}}, {"interpolation", "nearest"}}, {10, 10, 50, 30}},
  };
  for (const Case& c : cases) {
    Engine e = with_selection({10, 10, 30, 20});
    CommandResult r = run(e, "select.transformSelection", c.params);
    ASSERT_TRUE(r) << r.error().text();
    const geom::Rect b = raster::surface_content_bounds(*doc_of(e).selection);
    EXPECT_EQ(b, c.bounds) << c.params.dump();
    EXPECT_EQ(result_value(r), (json{{"bounds", {b.x0, b.y0, b.width(), b.height()}}, {"changed", true}, {"selected", true}}));
    EXPECT_EQ(slot_of(e).history.current_label, "Transform Selection");
    // The last undo entry holds the document as it was before the command, so equal tile maps show
    // that the layer was left alone while the selection moved.
    EXPECT_EQ(std::get<raster::Surface>(doc_of(e).layers[0].content).tiles,
              std::get<raster::Surface>(slot_of(e).history.undo.back().document->layers[0].content).tiles)
        << "pixels stay";
  }
  // Identity (also when a malformed quad is ignored): no step.
  for (const json& p : {json::object(), json{{"quad", {{0, 0}, {10, 0}, {10, 10}}}}}) {
    Engine e = with_selection({10, 10, 30, 20});
    // The whole object is compared, so an unchanged result must also leave out the `bounds` key
    // that a changed one carries.
    EXPECT_EQ(result_value(run(e, "select.transformSelection", p)), (json{{"changed", false}, {"selected", true}}));
    EXPECT_TRUE(slot_of(e).history.undo.empty());
  }
  // Scaled far down until nothing survives: no selection, bounds null.
  Engine tiny = with_selection({10, 10, 11, 11});
  // At 1 percent about its top-left corner, the single selected pixel shrinks to 10..10.01 on both
  // axes. That misses the pixel centre at 10.5, so nearest sampling picks up nothing.
  CommandResult r = run(tiny, "select.transformSelection",
                        {{"scaleX", 1}, {"scaleY", 1}, {"reference", "topLeft"}, {"interpolation", "nearest"}});
  ASSERT_TRUE(r);
  // The selection is dropped altogether, not kept as a surface with no content.
  EXPECT_FALSE(doc_of(tiny).selection);
  EXPECT_EQ(result_value(r), (json{{"bounds", nullptr}, {"changed", true}, {"selected", false}}));
}

TEST(TransformSelection, RefusalsChangeNothing) {
  // The texts are fragments looked up with find, so a row can leave out the message's prefix or
  // its computed figures. In the degenerate quad the third corner (20, 15) is the midpoint of (30,
  // 10) and (10, 20), which puts three corners on one line. The 1 x 1 mesh needs 4 x 4 = 16 points
  // and is given none.
  const std::pair<json, std::string> cases[] = {
      {{{"scaleX", 0}}, "the transform collapses the selection"},
      {{{"matrix", {1, 0, 0, 1, 10}}}, "matrix must be [a, b, c, d, e, f]"},
      {{{"matrix", {1, 0, 0, 1, 10, 5, 7}}}, "matrix must be [a, b, c, d, e, f]"},
      {{{"quad", {{10, 10}, {30, 10}, {20, 15}, {10, 20}}}}, "degenerate quad"},
      // Work far beyond any memory is refused before it starts, with a message.
      {{{"scaleX", 1e7}, {"scaleY", 1e7}}, "Transform Selection needs about"},
      {{{"matrix", {1, 0, 0, 1, 1e12, 0}}}, "too far from the canvas"},
      {json{{"grid", {1, 1}}, {"mesh", {{"us", {0, 1}}, {"vs", {0, 1}}, {"points", json::array()}}}},
       "invalid parameters for `select.transformSelection`: malformed mesh (need (3·cols+1)×(3·rows+1) points and knots 0..1)"},
      {{{"style", "wobble"}}, "invalid parameters for `select.transformSelection`: unknown warp style \"wobble\""},
  };
  for (const auto& [params, text] : cases) {
    Engine e = with_selection({10, 10, 30, 20});
    // Holding this pointer keeps the old document alive, so the comparison below tests for the
    // very same object: a replacement with equal content would fail it.
    const DocumentPtr before = slot_of(e).document;
    CommandResult r = run(e, "select.transformSelection", params);
    ASSERT_FALSE(r) << params.dump();
    EXPECT_NE(r.error().text().find(text), std::string::npos) << r.error().text();
    EXPECT_EQ(slot_of(e).document, before);
    EXPECT_TRUE(slot_of(e).history.undo.empty());
  }
}

TEST(TransformSelection, WarpFormBendsTheOutlineOnly) {
  // A warp that moves nothing: no step, the warp form's own answer.
  for (const json& p : {json{{"style", "none"}}, json{{"style", "flag"}, {"bend", 0}}, json{{"grid", {3, 3}}}}) {
    Engine e = with_selection({10, 10, 30, 20});
    // This answer has no `selected` key, unlike the identity answer of the matrix form, and the
    // exact comparison pins that difference.
    EXPECT_EQ(result_value(run(e, "select.transformSelection", p)), (json{{"changed", false}})) << p.dump();
    EXPECT_TRUE(slot_of(e).history.undo.empty());
  }
  // A mesh over the frame whose right edge is pulled 10 px further right: the outline widens.
  Engine e = with_selection({10, 10, 30, 20});
  // One patch with knots 0 and 1 takes 4 x 4 control points, listed row by row. The columns lie at
  // x = 10, 16.67, 23.33 and 30 + 10 = 40, the rows at y = 10, 13.33, 16.67 and 20. Just the last
  // column departs from an even grid over the selection.
  json points = json::array();
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) points.push_back({10 + c * 20.0 / 3 + (c == 3 ? 10 : 0), 10 + r * 10.0 / 3});
  CommandResult r = run(e, "select.transformSelection",
                        {{"mesh", {{"us", {0, 1}}, {"vs", {0, 1}}, {"points", points}}}, {"interpolation", "nearest"}});
  ASSERT_TRUE(r) << r.error().text();
  // The right edge follows its control points from 30 to 40, while the other three edges keep
  // their places.
  EXPECT_EQ(raster::surface_content_bounds(*doc_of(e).selection), (geom::Rect{10, 10, 40, 20}));
  EXPECT_EQ(result_value(r)["changed"], true);
  EXPECT_EQ(slot_of(e).history.current_label, "Transform Selection");
  EXPECT_EQ(std::get<raster::Surface>(doc_of(e).layers[0].content).tiles,
            std::get<raster::Surface>(slot_of(e).history.undo.back().document->layers[0].content).tiles);
  // Every control point on one spot: nothing of the outline survives.
  Engine gone = with_selection({10, 10, 30, 20});
  // The parentheses in array_t(16, ...) choose the vector constructor that makes 16 copies of [15,
  // 15], the count a single patch needs. Unlike a `scaleX` of 0, which is refused, a mesh that
  // collapses succeeds and leaves no selection.
  ASSERT_TRUE(run(gone, "select.transformSelection",
                  {{"mesh", {{"us", {0, 1}}, {"vs", {0, 1}}, {"points", json(json::array_t(16, json{15, 15}))}}}}));
  EXPECT_FALSE(doc_of(gone).selection);
}

TEST(IsolateLayers, TogglesAsAViewSettingAndKeepsTheSavedState) {
  Engine e = with_selection({0, 0, 1, 1});
  // Starting from an unmodified document gives the later modified() checks their meaning:
  // isolating must not turn it true.
  slot_of(e).saved_revision = slot_of(e).revision;  // as just saved
  const doc::LayerId a = doc_of(e).layers[0].id;
  // Isolation takes its layers from this list, as the `layers` in the answer show.
  slot_of(e).selected_layers = {a};
  const uint64_t rev = slot_of(e).revision;
  EXPECT_EQ(result_value(run(e, "select.isolateLayers")), (json{{"isolated", true}, {"layers", {a}}}));
  // The revision has to grow even for a view setting, yet modified() must not take that growth for
  // an unsaved edit.
  EXPECT_GT(slot_of(e).revision, rev);
  EXPECT_FALSE(slot_of(e).modified());
  EXPECT_TRUE(slot_of(e).history.undo.empty());
  // Told which way in a form it does not read, it changes nothing rather than toggling.
  EXPECT_EQ(run(e, "select.isolateLayers", {{"on", "yes"}}).error().text(),
            "invalid parameters for `select.isolateLayers`: `on` must be true or false");
  // A toggle that switches isolation off here also proves that the refused call above left it on.
  EXPECT_EQ(result_value(run(e, "select.isolateLayers")), (json{{"isolated", false}, {"layers", json::array()}}));
  EXPECT_EQ(result_value(run(e, "select.isolateLayers", {{"on", true}})), (json{{"isolated", true}, {"layers", {a}}}));
  // With `on` given the command sets the state instead of flipping it, so repeating the call gives
  // the same answer.
  EXPECT_EQ(result_value(run(e, "select.isolateLayers", {{"on", true}})), (json{{"isolated", true}, {"layers", {a}}}));
  EXPECT_FALSE(slot_of(e).modified());
}

// The tree is g1 > g2 > {inner, sibling}, with top beside g1, and inner alone is isolated. Two
// levels of groups show that the search goes deeper than direct children.
TEST(IsolateLayers, GroupsPassWhenTheyHoldAnIsolatedLayer) {
  doc::Layer inner = doc::testing::pixel_layer("inner");
  doc::Layer sibling = doc::testing::pixel_layer("sibling");
  // The ids are taken before the layers are moved into their group.
  const doc::LayerId in = inner.id, sib = sibling.id;
  doc::GroupContent g2;
  g2.children = {std::move(inner), std::move(sibling)};
  doc::Layer group2 = doc::new_layer("g2", std::move(g2));
  const doc::LayerId g2id = group2.id;
  doc::GroupContent g1;
  g1.children.push_back(std::move(group2));
  doc::Layer group1 = doc::new_layer("g1", std::move(g1));
  const doc::LayerId g1id = group1.id;
  doc::Document d = doc::new_document("G", 8, 8, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.layers.push_back(std::move(group1));
  d.layers.push_back(doc::testing::pixel_layer("top"));
  const doc::LayerId top = d.layers.back().id;
  const std::vector<doc::LayerId> isolated{in};
  // Both enclosing groups must pass along with the layer, since a group that was held back would
  // take the isolated layer with it.
  for (doc::LayerId id : {in, g2id, g1id}) EXPECT_TRUE(layer_passes_isolation(d, isolated, id));
  // Sharing a group with an isolated layer is not enough to pass, and an id that is not in the
  // tree fails without an error.
  for (doc::LayerId id : {sib, top, doc::LayerId{999999}}) EXPECT_FALSE(layer_passes_isolation(d, isolated, id));
  // An empty list means no isolation is in force, so the layer that failed just above now passes.
  EXPECT_TRUE(layer_passes_isolation(d, {}, top));
}

}  // namespace
}  // namespace qv::commands::select_extra_commands_test
