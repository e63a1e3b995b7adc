// "select.refineEdge": the matte follows the colours near the edge, the settings reshape it, and each
// of the four deliveries is one undo step with its result; bad outputs and layers are refused first.
#include "commands/select/refine_commands.hpp"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "edit/selection/refine_edge.hpp"
#include "engine/dispatch.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::refine_commands_test {
namespace {

using namespace engine;
using nlohmann::json;

// Selections here hold one U8 grey sample per pixel, so the first raw byte of a one-pixel region
// is the whole coverage of that pixel, 0 to 255.
constexpr raster::PixelFormat kGrey8{raster::ColorMode::Grayscale, raster::SampleType::U8, false};

// Layer "A": a red square (10, 10)..(30, 30) on opaque blue; the selection is a square 2 px inside it.
Engine engine_with_red_square() {
  Engine e = commands::new_full_engine();
  doc::Document d = doc::new_document("R", 64, 48, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface s = raster::new_surface(testing::rgba8());
  EXPECT_TRUE(raster::fill_region(s, {0, 0, 64, 48}, std::vector<float>{0, 0, 1, 1}));
  EXPECT_TRUE(raster::fill_region(s, {10, 10, 30, 30}, std::vector<float>{1, 0, 0, 1}));
  doc::Layer a = doc::new_layer("A", std::move(s));
  // The id is copied out before the layer is moved into the document; the slot needs it below to
  // make this layer the active one.
  const doc::LayerId id = a.id;
  d.layers.push_back(std::move(a));
  d.selection = raster::new_surface(kGrey8);
  // Columns 10, 11, 28 and 29 are red but not selected. The tests rely on this 2 px gap: a matte
  // that follows the colours grows into it, and one that does not stays at 12..28.
  EXPECT_TRUE(raster::fill_region(*d.selection, {12, 12, 28, 28}, std::vector<float>{1}));
  add_document(e, std::move(d));
  active_slot(e)->active_layer_id = id;
  return e;
}

uint8_t coverage_at(const raster::Surface& s, int32_t x, int32_t y) {
  return (*raster::read_region_raw(s, {x, y, x + 1, y + 1}))[0];
}

// Each case compares the exact bounds of the refined selection, worked out from the starting
// square 12..28. A shift of 100 percent moves each side by 4, giving 12 - 4 = 8 and 28 + 4 = 32; a
// shift of -50 percent moves it by 2 the other way, giving 14 and 26. In the last case 12 - 64 and
// 28 + 64 both pass the canvas, so the bounds end at 0, 64 and 48.
TEST(RefineEdge, TheMatteFollowsTheColoursWithinTheRadius) {
  struct Case {
    json params;
    geom::Rect bounds;  // of the refined selection
  };
  const Case cases[] = {
      {{{"radius", 4}}, {10, 10, 30, 30}},              // the band reaches the red square's real edge
      {{{"refineHair", true}}, {10, 10, 30, 30}},       // a hair band of 4 px on this small canvas
      {json::object(), {12, 12, 28, 28}},                // no band: the selection as it was
      {{{"shiftEdge", 100}}, {8, 8, 32, 32}},            // moved out by max(radius, 4) = 4
      {{{"shiftEdge", -50}}, {14, 14, 26, 26}},          // moved in by 2
      {{{"radius", 400}, {"shiftEdge", 150}}, {0, 0, 64, 48}},  // 250 and 100: shifted out by 64, clipped
  };
  for (const Case& c : cases) {
    // The command replaces the selection it reads, so every case needs its own engine; a shared
    // one would refine the result of the case before.
    Engine e = engine_with_red_square();
    CommandResult r = execute_command(e, "select.refineEdge", c.params, false);
    ASSERT_TRUE(r) << r.error().text();
    // None of the cases names an output, so this also fixes "selection" as the default delivery.
    EXPECT_EQ(result_value(r), (json{{"output", "selection"}, {"selected", true}}));
    const auto& sel = active_slot(e)->document->selection;
    ASSERT_TRUE(sel);
    EXPECT_EQ(raster::surface_content_bounds(*sel), c.bounds) << c.params.dump();
    EXPECT_EQ(active_slot(e)->history.current_label, "Select and Mask");
  }
}

TEST(RefineEdge, FeatherSoftensAndContrastHardensTheEdge) {
  Engine soft = engine_with_red_square();
  ASSERT_TRUE(execute_command(soft, "select.refineEdge", {{"feather", 3}}, false));
  // Column 12 is the first selected one, so feathering leaves it near half coverage. The wide
  // range 60..200 checks that it is softened without tying the test to one blur kernel.
  const uint8_t edge = coverage_at(*active_slot(soft)->document->selection, 12, 20);
  EXPECT_GT(edge, 60);
  EXPECT_LT(edge, 200);
  Engine hard = engine_with_red_square();
  ASSERT_TRUE(execute_command(hard, "select.refineEdge", {{"feather", 3}, {"contrast", 100}}, false));
  // Full contrast must drive the feathered ramp to its ends: column 20 lies 8 px inside the old
  // edge and becomes exactly 255, while column 8 lies 4 px outside it and becomes exactly 0.
  EXPECT_EQ(coverage_at(*active_slot(hard)->document->selection, 20, 20), 255);
  EXPECT_EQ(coverage_at(*active_slot(hard)->document->selection, 8, 20), 0);
}

TEST(RefineEdge, AFaintSelectionHardenedAwayLeavesNoSelection) {
  Engine e = engine_with_red_square();
  // The slot holds a shared const document, so the test changes a copy and installs that as a new
  // document.
  doc::Document d = *active_slot(e)->document;
  ASSERT_TRUE(raster::fill_region(*d.selection, {12, 12, 28, 28}, std::vector<float>{0.1f}));
  active_slot(e)->document = std::make_shared<const doc::Document>(std::move(d));
  CommandResult r = execute_command(e, "select.refineEdge", {{"contrast", 100}}, false);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(result_value(r), (json{{"output", "selection"}, {"selected", false}}));
  // Coverage of 0.1 is far below half, so full contrast takes it to zero everywhere. The selection
  // must then be absent, not present as a surface of zeros.
  EXPECT_FALSE(active_slot(e)->document->selection);
}

TEST(RefineEdge, NewLayerHidesTheSourceAndUndoesAsOneStep) {
  Engine e = engine_with_red_square();
  // Keeping the pointer lets the end of the test check that undo brings back this very document
  // object, not just an equal one.
  const DocumentPtr before = active_slot(e)->document;
  const doc::LayerId source = before->layers.front().id;
  CommandResult r = execute_command(e, "select.refineEdge", {{"output", "newLayer"}}, false);
  ASSERT_TRUE(r) << r.error().text();
  const doc::Document& d = *active_slot(e)->document;
  ASSERT_EQ(d.layers.size(), 2u);
  const doc::Layer& made = d.layers[1];
  EXPECT_EQ(result_value(r), (json{{"output", "newLayer"}, {"layer", made.id}, {"selected", false}}));
  EXPECT_EQ(made.name, "A copy");
  EXPECT_TRUE(made.visible);
  // For this output the coverage goes into the copy's own alpha, which is why there is no mask and
  // why the pixels are sampled below.
  EXPECT_FALSE(made.mask);
  EXPECT_FALSE(d.layers[0].visible);
  EXPECT_FALSE(d.selection);
  EXPECT_EQ(active_slot(e)->active_layer_id, made.id);
  // The copy is cut out: opaque inside the selection, transparent outside.
  std::array<float, 4> px{};
  raster::sample_pixel(std::get<raster::Surface>(made.content), 20, 20, px);
  EXPECT_EQ(px, (std::array<float, 4>{1, 0, 0, 1}));
  raster::sample_pixel(std::get<raster::Surface>(made.content), 5, 5, px);
  // Only alpha is compared, since the colour stored under a fully transparent pixel does not show.
  EXPECT_EQ(px[3], 0.0f);
  ASSERT_TRUE(execute_command(e, "edit.undo", json::object(), false));
  EXPECT_EQ(active_slot(e)->document, before);
  // The command made the new layer active, so undo has to restore the active layer along with the
  // document.
  EXPECT_EQ(active_slot(e)->active_layer_id, source);
}

TEST(RefineEdge, DecontaminateDeliversANewLayerWithAMask) {
  Engine e = engine_with_red_square();
  CommandResult r = execute_command(e, "select.refineEdge", {{"decontaminate", true}, {"feather", 2}}, false);
  ASSERT_TRUE(r) << r.error().text();
  // No output was asked for: decontaminate alone turns the default "selection" into a new layer
  // with a mask.
  EXPECT_EQ(result_value(r)["output"], "newLayerWithMask");
  const doc::Layer& made = active_slot(e)->document->layers[1];
  ASSERT_TRUE(made.mask);
  EXPECT_EQ(coverage_at(made.mask->surface, 20, 20), 255);
  EXPECT_EQ(coverage_at(made.mask->surface, 2, 2), 0);
  // A partly covered blue pixel beside the red moves toward red; blue far away keeps its bytes.
  std::array<float, 4> px{};
  raster::sample_pixel(std::get<raster::Surface>(made.content), 11, 20, px);
  EXPECT_GT(px[0], 0.5f);
  raster::sample_pixel(std::get<raster::Surface>(made.content), 2, 2, px);
  // This pixel has mask coverage 0 yet stays opaque blue in the content: here the mask does the
  // hiding and the pixels are not cut out.
  EXPECT_EQ(px, (std::array<float, 4>{0, 0, 1, 1}));
}

TEST(RefineEdge, LayerMaskReplacesTheMaskAndClearsTheSelection) {
  Engine e = engine_with_red_square();
  const doc::LayerId id = active_slot(e)->document->layers.front().id;
  CommandResult r = execute_command(e, "select.refineEdge", {{"output", "layerMask"}, {"radius", 4}}, false);
  ASSERT_TRUE(r) << r.error().text();
  // The layer reported is the existing source layer, as this delivery adds none.
  EXPECT_EQ(result_value(r), (json{{"output", "layerMask"}, {"layer", id}, {"selected", false}}));
  const doc::Layer& l = active_slot(e)->document->layers.front();
  ASSERT_TRUE(l.mask);
  // The same bounds as radius 4 gives when delivered as a selection: the matte does not depend on
  // where it goes.
  EXPECT_EQ(raster::surface_content_bounds(l.mask->surface), (geom::Rect{10, 10, 30, 30}));
  EXPECT_FALSE(active_slot(e)->document->selection);
}

TEST(RefineEdge, RefusalsLeaveTheDocumentAsItWas) {
  struct Case {
    json params;
    // Left empty where the fixture serves as it is; calling an empty std::function throws, hence
    // the test before the call.
    std::function<void(Engine&)> setup;
    std::string error;
  };
  auto no_active = [](Engine& e) { active_slot(e)->active_layer_id.reset(); };
  auto group_active = [](Engine& e) {
    doc::Document d = *active_slot(e)->document;
    doc::Layer g = doc::new_layer("G", doc::GroupContent{});
    // The id must be read before the group is moved into the layer list.
    active_slot(e)->active_layer_id = g.id;
    d.layers.push_back(std::move(g));
    active_slot(e)->document = std::make_shared<const doc::Document>(std::move(d));
  };
  const Case cases[] = {
      {{{"output", "Selection"}}, {}, "output must be selection|layerMask|newLayer|newLayerWithMask"},
      {{{"output", "mask"}}, {}, "output must be selection|layerMask|newLayer|newLayerWithMask"},
      {{{"output", "layerMask"}}, no_active, "no active layer"},
      {{{"output", "newLayer"}}, group_active, "the active layer is a Group layer without pixels"},
  };
  for (const Case& c : cases) {
    Engine e = engine_with_red_square();
    if (c.setup) c.setup(e);
    // Taken after the setup, which may itself install a new document; the pointer comparison below
    // then covers the command alone.
    const DocumentPtr before = active_slot(e)->document;
    CommandResult r = execute_command(e, "select.refineEdge", c.params, false);
    ASSERT_FALSE(r) << c.params.dump();
    EXPECT_NE(r.error().text().find(c.error), std::string::npos) << r.error().text();
    EXPECT_EQ(active_slot(e)->document, before);
  }
  // A non-string output refines into the selection.
  Engine e = engine_with_red_square();
  // The number 3 counts as no output given, unlike an unknown string, which is refused.
  CommandResult r = execute_command(e, "select.refineEdge", {{"output", 3}}, false);
  ASSERT_TRUE(r);
  EXPECT_EQ(result_value(r)["output"], "selection");
}

TEST(RefineEdge, TheStrokeReaderClampsRadiiAndSkipsWhatDoesNotRead) {
  struct Stroke {
    std::vector<std::array<float, 2>> points;
    float radius;
    bool erase;
  };
  struct Case {
    const char* brush;
    std::vector<Stroke> strokes;
  };
  // Radii are brought into 0.5..2000, so 0.1 becomes 0.5 and 5000 becomes 2000. The point [1e39,
  // 0] goes because 1e39 exceeds the largest float, about 3.4e38, while [4, 5, 6] keeps its first
  // two numbers. Of the six entries in the fourth list only the fifth has both a numeric radius
  // and a readable point. A brush that is no list gives no strokes.
  const Case cases[] = {
      {R"([{"radius": 0.1, "points": [[1, 2]]}])", {{{{1, 2}}, 0.5f, false}}},
      {R"([{"radius": 5000, "points": [[1, 2]], "erase": true}])", {{{{1, 2}}, 2000, true}}},
      // Points that are not two numbers, or not finite as f32, are dropped one by one.
      {R"([{"radius": 3, "points": [[1, 2], [3], ["a", 1], [1e39, 0], {"x": 1}, [4, 5, 6]]}])",
       {{{{1, 2}, {4, 5}}, 3, false}}},
      // A stroke without a numeric radius or a readable point is skipped; the others stay in order.
      {R"([{"radius": "big", "points": [[1, 2]]}, {"radius": 2}, {"radius": 2, "points": [[null, 1]]},
           7, {"radius": 4, "points": [[8, 9]]}, {"radius": 1, "points": {"x": 1}}])",
       {{{{8, 9}}, 4, false}}},
      {R"("strokes")", {}},
  };
  for (const Case& c : cases) {
    const std::vector<algo::RefineStroke> got = refine_strokes(json{{"brush", json::parse(c.brush)}}).value();
    // Must stop the test on a mismatch, because the loop below indexes both lists by the same i.
    ASSERT_EQ(got.size(), c.strokes.size()) << c.brush;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].points, c.strokes[i].points) << c.brush;
      EXPECT_EQ(got[i].radius, c.strokes[i].radius) << c.brush;
      EXPECT_EQ(got[i].erase, c.strokes[i].erase) << c.brush;
    }
  }
  EXPECT_TRUE(refine_strokes(json::object()).value().empty());
}

TEST(RefineEdge, BrushStrokesRefineOrRestoreTheirArea) {
  // The engine is a temporary that ends with this statement, so the document is copied out by
  // value.
  const doc::Document d = *engine_with_red_square().slots.front().document;
  // A stroke over the left edge pulls it out toward the red; an erasing stroke over the right edge keeps it.
  const std::vector<edit::RefineStroke> strokes = {{{{11, 20}}, 3, false}, {{{29, 20}}, 3, true}};
  auto matte = edit::refine_selection_region(d, &std::get<raster::Surface>(d.layers.front().content),
                                             edit::RefineParams{}, false, strokes);
  // Two checks: the call succeeded, and it returned a matte at all.
  ASSERT_TRUE(matte && *matte);
  auto at = [&](int32_t x, int32_t y) -> uint8_t {
    const auto& m = **matte;
    if (!m.rect.contains(x, y)) return 0;
    // Coverage is stored row by row from the corner of the matte's own rectangle, not of the
    // canvas. With a rectangle starting at (8, 10) and 20 wide, pixel (10, 20) would be at 10 * 20
    // + 2 = 202. Pixels outside the rectangle count as unselected.
    return m.coverage[size_t(y - m.rect.y0) * size_t(m.rect.width()) + size_t(x - m.rect.x0)];
  };
  // Column 10 is red, unselected, and 1 px from the centre of the refining stroke, so it gains
  // coverage.
  EXPECT_GT(at(10, 20), 0);
  EXPECT_EQ(at(9, 40), 0);  // outside the stroke nothing moves
  // Column 28 is red as well and a refining stroke could take it in. The erasing stroke keeps the
  // original edge instead: 28 stays out and 27 stays fully selected.
  EXPECT_EQ(at(28, 20), 0);
  EXPECT_EQ(at(27, 20), 255);
}

}  // namespace
}  // namespace qv::commands::refine_commands_test
