// Vanishing Point: the plane set and its messages, pastes over layers with and without alpha, clone
// strokes on the layer or a new layer, availability, and what a failed run leaves.
#include "commands/correct/vanishing_commands.hpp"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "doc/tree.hpp"
#include "engine/engine.hpp"
#include "commands/correct/correct_fixture.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::vanishing_commands_test {
namespace {

using namespace engine;
using engine::testing::doc_of;
using engine::testing::result_json;
using engine::testing::run;
using engine::testing::slot_of;
using nlohmann::json;

// The corners run from top left clockwise to bottom left. This order matters, because the edge
// names used to grow a plane refer to it. Nested braces whose first item is text become objects,
// while pairs of numbers become arrays.
const json kSquare = {{"corners", {{20, 20}, {180, 20}, {180, 140}, {20, 140}}}};

std::string planes_error(const json& params, geom::Rect canvas = {0, 0, 200, 160}) {
  auto m = build_vp_planes(params, canvas);
  return m ? std::string("no error") : m.error().text();
}

TEST(VanishingPlaneSet, MessagesOfEachStep) {
  const std::string p = "invalid parameters for `filter.vanishingPoint`: ";
  const std::string pass = p + "pass `planes`: [{\"corners\":[[x,y]\u00d74]}, {\"from\":0,\"edge\":\"top\",\"angle\":90}]";
  struct Case {
    json params;
    std::string error;
  };
  // A missing, wrongly typed or empty list gives the same usage text. `from` must be an integer
  // below the plane's own index, so 1, -1 and 0.0 all fail for plane 1. The last two cases fix the
  // order: references are checked across the whole list before the flat plane, whose four points
  // share y 0, is reported. An edge that is not text is not refused.
  const Case cases[] = {
      {json::object(), pass},
      {{{"planes", json::object()}}, pass},
      {{{"planes", json::array()}}, pass},
      {{{"planes", {{{"from", 0}}}}}, p + "the first plane needs four `corners`"},
      {{{"planes", {kSquare, {{"from", 1}}}}}, p + "plane 1: `corners` or `from` (an earlier plane)"},
      {{{"planes", {kSquare, {{"from", -1}}}}}, p + "plane 1: `corners` or `from` (an earlier plane)"},
      {{{"planes", {kSquare, {{"from", 0.0}}}}}, p + "plane 1: `corners` or `from` (an earlier plane)"},
      {{{"planes", {kSquare, {{"from", 0}, {"edge", "Top"}}}}}, p + "plane 1: unknown edge `Top`"},
      {{{"planes", {kSquare, {{"corners", {{0, 0}, {10, 0}, {20, 0}, {30, 0}}}}, {{"from", 7}}}}},
       p + "plane 2: `corners` or `from` (an earlier plane)"},
      {{{"planes", {kSquare, {{"corners", {{0, 0}, {10, 0}, {20, 0}, {30, 0}}}}, {{"from", 0}, {"edge", 3}}}}},
       p + "a plane is degenerate"},
  };
  for (const Case& c : cases) EXPECT_EQ(planes_error(c.params), c.error) << c.params.dump();
}

TEST(VanishingPlaneSet, FocalLengthAndGrownPlanes) {
  // The helper dereferences the result without a check, so it suits only parameters that build. A
  // null argument leaves `focalLength` out altogether.
  auto rect_focal = [](json focal) {
    json params{{"planes", {kSquare}}};
    if (!focal.is_null()) params["focalLength"] = focal;
    return build_vp_planes(params, {0, 0, 4000, 3000})->focal;
  };
  EXPECT_EQ(rect_focal(nullptr), 4000);  // parallel edges: no estimate
  // A focal length of 1 is treated like a missing one and gives the default 4000, while 1.5 is
  // used as given. Text falls back as well.
  EXPECT_EQ(rect_focal(1), 4000);
  EXPECT_EQ(rect_focal("auto"), 4000);
  EXPECT_EQ(rect_focal(1.5), 1.5);
  // Corners with a fifth point and a third coordinate read as the first four pairs; corners win over
  // "from"; a plane grown from a grown plane uses its shape.
  auto m = build_vp_planes({{"planes",
                             {{{"corners", {{20, 20, 9}, {180, 20}, {180, 140}, {20, 140}, {5, 5}}}},
                              {{"from", 0}, {"edge", "right"}, {"angle", 180}, {"corners", {{0, 0}, {9, 0}, {9, 9}, {0, 9}}}},
                              {{"from", 0}, {"edge", "right"}, {"angle", 180}},
                              {{"from", 2}, {"edge", "right"}, {"angle", 180}}}}},
                           {0, 0, 200, 160});
  ASSERT_TRUE(m) << m.error().text();
  ASSERT_EQ(m->planes.size(), 4u);
  EXPECT_EQ(m->planes[0][0].x, 20);
  EXPECT_EQ(m->planes[1][1].x, 9);
  // A plane grown from the right edge starts there: its top left corner is the parent's top right
  // one. The comparison is exact, so shared corners must be copied, not recomputed with rounding.
  EXPECT_EQ(m->planes[0][1], m->planes[2][0]);
  EXPECT_EQ(m->planes[2][1], m->planes[3][0]);
}

doc::Document canvas_doc(bool alpha, raster::ColorMode mode = raster::ColorMode::Rgb) {
  doc::Document d = doc::new_document("A", 200, 160, mode, raster::SampleType::U8);
  raster::PixelFormat f = doc::layer_pixel_format(d);
  f.alpha = alpha;
  raster::Surface s = raster::new_surface(f);
  std::vector<float> px(raster::samples_per_pixel(f), 0.2f);
  if (alpha) px.back() = 1;
  EXPECT_TRUE(raster::fill_region(s, {0, 0, 200, 160}, px));
  // A bright spot to clone.
  std::vector<float> spot(px.size(), 0.9f);
  // Every sample of the spot is 0.9, its alpha included, so on a layer with alpha it is slightly
  // transparent. The tests that clone it compare colour, not alpha. It spans 40 to 59 both ways,
  // around the source point 50, 50.
  EXPECT_TRUE(raster::fill_region(s, {40, 40, 60, 60}, spot));
  d.layers.push_back(doc::new_layer("Layer 1", std::move(s)));
  return d;
}

Engine engine_for(doc::Document d) { return correct_fixture::engine_with_first_layer_active(std::move(d)); }

std::vector<float> pixel(const Engine& e, size_t layer, int x, int y) {
  const raster::Surface& s = std::get<raster::Surface>(doc_of(e).layers[layer].content);
  // The buffer is sized from the layer's own format, since layers here have three samples without
  // alpha and four with it. Index 3 may be read only on an RGB layer that has alpha.
  std::vector<float> out(raster::samples_per_pixel(s.format));
  raster::sample_pixel(s, x, y, out);
  return out;
}

TEST(VanishingPointCommand, PlanesAloneRecordAStepAndReply) {
  Engine e = engine_for(canvas_doc(true));
  const uint64_t revision = slot_of(e).revision;
  // The corners reach well past the 200 x 160 canvas, which is allowed. With nothing to paste or
  // clone, the run still counts as a step and raises the revision.
  auto r = run(e, "filter.vanishingPoint", {{"planes", {{{"corners", {{100, 100}, {400, 120}, {420, 380}, {90, 360}}}}}}});
  ASSERT_TRUE(r) << r.error().text();
  const json& reply = result_json(r);
  EXPECT_EQ(reply["planes"].size(), 1u);
  EXPECT_EQ(reply["paste"], 0);
  EXPECT_EQ(reply["dabs"], 0);
  EXPECT_TRUE(reply["planes"][0]["aspect"].is_number());
  EXPECT_EQ(slot_of(e).history.current_label, "Vanishing Point");
  EXPECT_EQ(slot_of(e).revision, revision + 1);
}

TEST(VanishingPointCommand, FailuresLeaveTheDocumentAsItWas) {
  Engine e = engine_for(canvas_doc(true));
  const DocumentPtr before = slot_of(e).document;
  const uint64_t revision = slot_of(e).revision;
  const std::string p = "invalid parameters for `filter.vanishingPoint`: ";
  struct Case {
    json params;
    std::string error;
  };
  const json two_planes = {kSquare, {{"from", 0}, {"edge", "right"}, {"angle", 180}}};
  // Planes are counted from 0, so with two planes the index 2 is the first bad one. A paste that
  // leaves `plane` out is not refused for that. In the last case clone 0 is valid and clone 1 is
  // the bare number 5, so nothing of the first stroke may be kept.
  const Case cases[] = {
      {{{"planes", two_planes}, {"paste", {{{"plane", 2}, {"layer", 1}}}}}, p + "paste 0: no plane 2"},
      {{{"planes", two_planes}, {"paste", {{{"plane", 1}}}}}, p + "paste 0: nothing on the clipboard (or pass `layer`)"},
      {{{"planes", two_planes}, {"paste", {{{"layer", 999999999}}}}}, "no such layer"},
      {{{"planes", two_planes}, {"clone", {{{"source", {50, 50}}, {"points", {{120, 80}}}}, 5}}}, p + "clone 1: `source` [x,y]"},
  };
  for (const Case& c : cases) {
    auto r = run(e, "filter.vanishingPoint", c.params);
    ASSERT_FALSE(r) << c.params.dump();
    EXPECT_NE(r.error().text().find(c.error), std::string::npos) << r.error().text();
    EXPECT_EQ(slot_of(e).document, before);
    EXPECT_EQ(slot_of(e).revision, revision);
  }
}

TEST(VanishingPointCommand, PasteOverALayerWithoutAlphaKeepsItsSurround) {
  Engine e = engine_for(canvas_doc(false));
  raster::Surface red = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  ASSERT_TRUE(raster::fill_region(red, {0, 0, 30, 30}, std::array<float, 4>{1, 0, 0, 1}));
  // The clipboard carries its own rectangle beside the pixels, and the two must agree: both are 30
  // x 30 at the origin.
  e.clipboard = Clipboard{{0, 0, 30, 30}, red};
  // A plane seen in perspective: the warped paste has a transparent surround inside its box.
  auto r = run(e, "filter.vanishingPoint",
               {{"planes", {{{"corners", {{30, 30}, {170, 50}, {170, 110}, {30, 130}}}}}},
                {"paste", {{{"at", {0.1, 0.1}}, {"width", 0.8}}}}});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(result_json(r)["paste"], 1);
  EXPECT_NEAR(pixel(e, 0, 100, 80)[0], 1.0f, 1e-6);
  // Inside the warped image's box but outside the slanted image, the layer keeps its grey.
  EXPECT_NEAR(pixel(e, 0, 150, 46)[0], 0.2f, 1.0f / 255);
  // At x 150 the plane runs from about y 47 to y 113, as its top falls 20 and its bottom rises 20
  // over 140 pixels. Rows 46 and 116 therefore lie just outside it.
  EXPECT_NEAR(pixel(e, 0, 150, 116)[0], 0.2f, 1.0f / 255);
}

TEST(VanishingPointCommand, CloneOnANewLayerKeepsOnlyTheChangedPixels) {
  Engine e = engine_for(canvas_doc(true));
  // Two of the three stroke points are malformed, one holding text and one a single number. They
  // are skipped without an error, which is why one dab is expected below.
  const json params = {{"planes", {{{"corners", {{0, 0}, {200, 0}, {200, 160}, {0, 160}}}}}},
                       {"clone", {{{"source", {50, 50}}, {"points", {{120, 100}, {"a"}, {1}}}, {"size", 10}}}},
                       {"newLayer", true}};
  auto r = run(e, "filter.vanishingPoint", params);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(result_json(r)["dabs"], 1);
  ASSERT_EQ(doc_of(e).layers.size(), 2u);
  EXPECT_EQ(doc_of(e).layers[1].name, "Vanishing Point");
  EXPECT_EQ(result_json(r)["layer"], doc_of(e).layers[1].id);
  // The new layer becomes the active one, so the repeated run at the end starts from it and not
  // from the photo layer.
  EXPECT_EQ(slot_of(e).active_layer_id, doc_of(e).layers[1].id);
  EXPECT_NEAR(pixel(e, 1, 120, 100)[0], 0.9f, 1.0f / 255);  // the spot, cloned from the layer below
  // This point is 30 pixels from a stroke of size 10, so it must have alpha 0. A new layer filled
  // with a copy of the one below would fail here.
  EXPECT_EQ(pixel(e, 1, 150, 100)[3], 0.0f);                // untouched: still transparent
  EXPECT_EQ(pixel(e, 1, 10, 10)[3], 0.0f);
  EXPECT_NEAR(pixel(e, 0, 120, 100)[0], 0.2f, 1.0f / 255);  // the layer below is not painted
  auto again = run(e, "filter.vanishingPoint", params);
  ASSERT_TRUE(again);
  // The name is already taken on the second run, so a number is added, starting at 1.
  EXPECT_EQ(doc_of(e).layers[2].name, "Vanishing Point 1");
}

TEST(VanishingPointCommand, AvailabilityAndNewLayerFormat) {
  doc::Document d = canvas_doc(true);
  d.layers.push_back(doc::new_layer("Group", doc::GroupContent{}));
  // The shared fixture is not used because it activates the bottom layer, and this test needs the
  // group above it to be active.
  Engine e = engine::testing::engine_with(std::move(d));
  ASSERT_TRUE(make_layer_active(e, doc_of(e).layers[1].id));
  EXPECT_EQ(vanishing_point_available(e), "Vanishing Point needs a pixel layer (active layer is a Group layer)");
  // The function makes the check itself as well, so calling it without asking for availability
  // first is refused too.
  auto direct = run_vanishing_point(e, {{"planes", {kSquare}}});
  ASSERT_FALSE(direct);
  EXPECT_NE(direct.error().text().find("Vanishing Point needs a pixel layer"), std::string::npos);

  Engine grey = engine_for(canvas_doc(true, raster::ColorMode::Grayscale));
  ASSERT_TRUE(run(grey, "filter.vanishingPoint", {{"planes", {kSquare}}, {"newLayer", true}}));
  const auto& layer = std::get<raster::Surface>(doc_of(grey).layers[1].content);
  // The new layer takes the document's colour mode and sample type and has alpha, which it needs
  // to stay transparent outside the changed pixels.
  EXPECT_EQ(layer.format, (raster::PixelFormat{raster::ColorMode::Grayscale, raster::SampleType::U8, true}));
}

TEST(VanishingPointCommand, CoalescedRunsMergeAndAComponentTargetRestricts) {
  Engine e = engine_for(canvas_doc(true));
  const size_t steps = slot_of(e).history.undo.size();
  const uint64_t revision = slot_of(e).revision;
  const json clone = {{"source", {50, 50}}, {"points", {{120, 100}}}, {"size", 10}};
  const json planes = {{{"corners", {{0, 0}, {200, 0}, {200, 160}, {0, 160}}}}};
  ASSERT_TRUE(run(e, "filter.vanishingPoint", {{"planes", planes}, {"coalesce", "k"}}));
  ASSERT_TRUE(run(e, "filter.vanishingPoint", {{"planes", planes}, {"coalesce", "k"}}));
  // Two runs with the same key leave one undo step but two revisions, as with the lens correction.
  EXPECT_EQ(slot_of(e).history.undo.size(), steps + 1);
  EXPECT_EQ(slot_of(e).revision, revision + 2);

  e.component_target = 1;  // green only
  // The clone copies the 0.9 spot over the 0.2 background, so without the restriction red would
  // rise as well. Only green may reach 0.9.
  ASSERT_TRUE(run_vanishing_point(e, {{"planes", planes}, {"clone", {clone}}}));
  const std::vector<float> px = pixel(e, 0, 120, 100);
  EXPECT_NEAR(px[0], 0.2f, 1.0f / 255);
  EXPECT_NEAR(px[1], 0.9f, 1.0f / 255);
}

TEST(VanishingPlaneSet, ExtremePlanesGiveBoundedResults) {
  // The cases take very large corners with a tiny focal length, a huge depth at angle 0, and a
  // chain of planes grown one from another in perspective.
  const json cases[] = {
      json::parse(R"({"planes":[{"corners":[[0,0],[1e300,0],[1e300,1e300],[0,1e300]]}],"focalLength":1e-300})"),
      json::parse(R"({"planes":[{"corners":[[0,0],[64,0],[64,48],[0,48]]},{"from":0,"edge":"top","angle":0,"depth":1e308}]})"),
      json::parse(R"({"planes":[{"corners":[[10,10],[50,12],[52,40],[8,38]]},{"from":0,"edge":"right","angle":90},{"from":1,"edge":"bottom","angle":120,"depth":3}]})"),
  };
  raster::Surface s = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  ASSERT_TRUE(raster::fill_region(s, {0, 0, 16, 16}, std::array<float, 4>{0.5f, 0.25f, 0.75f, 1}));
  for (const json& c : cases) {
    auto model = build_vp_planes(c, {0, 0, 64, 48});
    // Refusing such planes is an accepted outcome. The limits below apply only when a model was
    // built.
    if (!model) continue;
    EXPECT_GT(model->focal, 0);
    for (size_t i = 0; i < model->planes.size(); ++i) {
      auto pasted = algo::paste_into_vanishing_plane(*model, i, s, {0, 0, 16, 16}, {0.25, 0.25}, 0.5);
      if (pasted) {
        // The limit is 2^26, or 67,108,864 pixels, the area of an 8192 x 8192 square. An empty
        // paste result is accepted too.
        EXPECT_LE(raster::surface_content_bounds(*pasted).area(), uint64_t{1} << 26);
      }
      const geom::Point corner = model->planes[i][0];
      const std::vector<geom::Point> points{corner, {corner.x + 1, corner.y + 1}};
      // The budget is a variable passed to the call, and it is set again for each plane so that
      // one plane's work cannot shorten the next.
      uint64_t budget = uint64_t{1} << 24;
      // The stroke has two points one pixel apart and a size of 40, so more than two dabs would
      // mean that the extreme plane had stretched the spacing.
      EXPECT_LE(algo::clone_in_vanishing_planes(*model, s, corner, points, 40, 0.5, 1, budget).dabs, 2u);
    }
  }
}

}  // namespace
}  // namespace qv::commands::vanishing_commands_test
