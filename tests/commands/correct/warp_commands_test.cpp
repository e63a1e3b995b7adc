// Warp and Split Warp as commands: the box and its reading, identity warps that record nothing, locks
// and the Background layer, layer kinds, selections, smart objects keeping the warp in their own space,
// the split edits of a passed warp and of a smart object's stored warp, and huge boxes.
#include "commands/correct/warp_commands.hpp"

#include <gtest/gtest.h>

#include <array>

#include "doc/tree.hpp"
#include "edit/smart/warp.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "format/content_m.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::transform_warp_commands_test {
namespace {

using namespace engine;
using engine::testing::doc_of;
using engine::testing::engine_with;
using engine::testing::result_json;
using engine::testing::run;
using engine::testing::slot_of;
using nlohmann::json;

// The trailing true asks for an alpha channel, which these tests depend on: a place the warp
// empties shows up as alpha 0, read as the fourth sampled value.
constexpr raster::PixelFormat kRgba8{raster::ColorMode::Rgb, raster::SampleType::U8, true};
// One channel and no alpha, the shape a selection takes here, so filling it needs a single value
// per pixel.
constexpr raster::PixelFormat kGrey8{raster::ColorMode::Grayscale, raster::SampleType::U8, false};
// Neither bend nor box is given, so the command fills in both. Its default bend must not be zero,
// since an arc with bend 0 counts as an identity warp and records nothing.
const json kArc = {{"style", "arc"}};

// Rectangles are given by their edges, with the far ones excluded, so {20, 20, 40, 40} covers 20 x
// 20 pixels. The fill is checked with EXPECT because the ASSERT macros return without a value and
// cannot be used in a function that returns one.
raster::Surface block(const geom::Rect& r = {20, 20, 40, 40}) {
  raster::Surface s = raster::new_surface(kRgba8);
  EXPECT_TRUE(raster::fill_region(s, r, std::array<float, 4>{0.9f, 0.2f, 0.1f, 1}));
  return s;
}

// 64 x 64 with one layer holding an opaque 20 x 20 block at (20, 20), active.
Engine block_engine(doc::Layer layer = doc::new_layer("Layer 1", block())) {
  // The canvas is larger than the block on all sides, so a shift of 10 or 20 pixels stays inside
  // it and cannot be cut off at an edge.
  doc::Document d = doc::new_document("W", 64, 64, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.layers.push_back(std::move(layer));
  Engine e = engine_with(std::move(d));
  // Commands run without a "layer" parameter work on the active layer, so most tests here rely on
  // this call.
  EXPECT_TRUE(make_layer_active(e, doc_of(e).layers[0].id));
  return e;
}

// The reference points into the document the slot holds at this moment. A command that changes
// something puts another document there, so call this again after each run. std::get throws if the
// layer holds no raster surface.
const raster::Surface& pixels(const Engine& e, size_t i = 0) {
  return std::get<raster::Surface>(doc_of(e).layers[i].content);
}

// A custom mesh over `box` that moves every point by (dx, dy).
json shifted_mesh(const geom::Rect& box, double dx, double dy) {
  // One patch in each direction gives 4 x 4 = 16 control points lying evenly on the box, so the
  // unshifted mesh would be an identity warp. For the box {20, 20, 40, 40} and dx = 10 the first
  // point becomes (30, 20).
  const geom::BezierMesh flat = geom::warp_grid({double(box.x0), double(box.y0), double(box.x1), double(box.y1)}, 1, 1);
  json points = json::array();
  for (const geom::Point& p : flat.points) points.push_back({p.x + dx, p.y + dy});
  // The lists of patch boundaries must agree with the point count: two entries in each mean one
  // patch, hence 16 points.
  return {{"us", {0, 1}}, {"vs", {0, 1}}, {"points", points}};
}

// Compares the document pointers, not the contents, so even an equal copy put in the slot would
// fail. The caller's copy of the pointer keeps the old document alive, so its address cannot be
// reused by a new one.
void expect_unchanged(const Engine& e, const DocumentPtr& before, size_t steps) {
  EXPECT_EQ(slot_of(e).document, before);
  EXPECT_EQ(slot_of(e).history.undo.size(), steps);
}

TEST(TransformWarp, ArcBendsTheContentBoxAsOneStep) {
  Engine e = block_engine();
  const doc::LayerId id = doc_of(e).layers[0].id;
  auto r = run(e, "edit.transform.warp", kArc);
  ASSERT_TRUE(r) << r.error().text();
  // No box was passed, so the reply's "rect" is the bounds of the layer's own pixels.
  EXPECT_EQ(result_json(r), (json{{"layer", id}, {"changed", true}, {"rect", {20, 20, 40, 40}}}));
  EXPECT_EQ(slot_of(e).history.current_label, "Warp");
  EXPECT_EQ(slot_of(e).history.undo.size(), 1u);
  // The arc reshapes the block; the step keeps the pixels from before.
  EXPECT_NE(raster::surface_content_bounds(pixels(e)), (geom::Rect{20, 20, 40, 40}));
  // An undo entry holds the document as it was before the step, so the last one must still show
  // the unbent block.
  EXPECT_EQ(raster::surface_content_bounds(
                std::get<raster::Surface>(slot_of(e).history.undo.back().document->layers[0].content)),
            (geom::Rect{20, 20, 40, 40}));
  // A mesh that moves the block 10 px right: the box's old place is emptied, the block lands whole.
  Engine moved = block_engine();
  // Nearest sampling with a whole-pixel shift copies pixels without blending, which lets the
  // bounds be compared exactly: 20 + 10 = 30 and 40 + 10 = 50.
  ASSERT_TRUE(run(moved, "edit.transform.warp",
                  {{"mesh", shifted_mesh({20, 20, 40, 40}, 10, 0)}, {"interpolation", "nearest"}}));
  EXPECT_EQ(raster::surface_content_bounds(pixels(moved)), (geom::Rect{30, 20, 50, 40}));
}

TEST(TransformWarp, IdentityWarpsRecordNothing) {
  // Three ways to ask for no change: the style that does nothing, a preset without bend, and a
  // grid whose points were not moved.
  for (const json& p : {json{{"style", "none"}}, json{{"style", "arc"}, {"bend", 0}}, json{{"grid", {4, 4}}}}) {
    Engine e = block_engine();
    const DocumentPtr before = slot_of(e).document;
    auto r = run(e, "edit.transform.warp", p);
    ASSERT_TRUE(r) << r.error().text();
    // The whole reply is compared, so an identity warp must also leave out the "rect" that a real
    // one reports.
    EXPECT_EQ(result_json(r), (json{{"layer", doc_of(e).layers[0].id}, {"changed", false}})) << p.dump();
    expect_unchanged(e, before, 0);
  }
}

TEST(TransformWarp, RectReadingAndRefusals) {
  // Each pair is the "rect" passed and the one expected back. Halves round away from zero (10.5 to
  // 11, -10.5 to -11), an entry that is not a number reads as 0, and a value too large for an int
  // is held at 2147483647.
  const std::pair<json, json> boxes[] = {
      {{10.5, 0, 20, 20}, {11, 0, 20, 20}},
      {{-10.5, 0, 20, 20}, {-11, 0, 20, 20}},
      {{0, 0, 10}, {20, 20, 40, 40}},  // three entries: the layer's own box
      {{"a", 0, 1e300, 30}, {0, 0, 2147483647, 30}},
  };
  for (const auto& [rect, want] : boxes) {
    Engine e = block_engine();
    auto r = run(e, "edit.transform.warp", {{"style", "flag"}, {"rect", rect}});
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(result_json(r)["rect"], want) << rect.dump();
  }
  // The first box has equal left and right edges, so its width is 0. The empty object names no
  // warp in any form. The last names a layer id the document does not have.
  const std::pair<json, std::string> refusals[] = {
      {{{"style", "arc"}, {"rect", {5, 5, 5, 9}}}, "invalid parameters for `edit.transform.warp`: nothing to warp"},
      {json::object(), "invalid parameters for `edit.transform.warp`: pass `style` (arc, flag, …, custom), `mesh` or `warp`"},
      {{{"style", "arc"}, {"layer", 999}}, CommandError::no_such_layer(999).text()},
  };
  for (const auto& [params, text] : refusals) {
    Engine e = block_engine();
    // Taken before the run, so that a refusal can be shown to leave both the document and the undo
    // list as they were.
    const DocumentPtr before = slot_of(e).document;
    auto r = run(e, "edit.transform.warp", params);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), text);
    expect_unchanged(e, before, 0);
  }
}

TEST(TransformWarp, LocksAndTheBackgroundLayer) {
  struct Case {
    std::string name;
    doc::Locks locks;
    std::string error;  // empty: warped
  };
  // The position lock stops a warp, except on the Background layer, which is turned into an
  // ordinary layer first. A lock on everything stops it as well, while the pixel lock alone does
  // not.
  const Case cases[] = {
      {"Background", {.transparency = true, .position = true}, ""},
      {"Locked", {.position = true}, "layer \"Locked\" is locked"},
      {"All", {.all = true}, "layer \"All\" is locked"},
      {"Pixels", {.pixels = true}, ""},
  };
  for (const Case& c : cases) {
    doc::Layer l = doc::new_layer(c.name, block());
    l.locks = c.locks;
    Engine e = block_engine(std::move(l));
    const DocumentPtr before = slot_of(e).document;
    auto r = run(e, "edit.transform.warp", kArc);
    if (!c.error.empty()) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().text(), c.error);
      expect_unchanged(e, before, 0);
      // A refused case ends here, because the checks below describe a layer that was warped.
      continue;
    }
    ASSERT_TRUE(r) << r.error().text();
    const doc::Layer& after = doc_of(e).layers[0];
    // Converting the Background renames it to "Layer 0" and takes off its position and
    // transparency locks. Other layers keep their name.
    EXPECT_EQ(after.name, c.name == "Background" ? "Layer 0" : c.name);
    EXPECT_FALSE(after.locks.position);
    EXPECT_FALSE(after.locks.transparency);
    // The pixel lock neither blocks the warp nor is cleared by it.
    EXPECT_EQ(after.locks.pixels, c.locks.pixels);
  }
}

TEST(TransformWarp, LayerKinds) {
  // A group with type inside refuses as a whole, before any child moves.
  doc::GroupContent g;
  // The raster child could be warped by itself and stands before the type layer, so a check made
  // child by child would already have changed it when the refusal came.
  g.children.push_back(doc::new_layer("Pixels", block()));
  g.children.push_back(doc::new_layer("Type", doc::TextContent{}));
  const std::pair<doc::Layer, std::string> refused[] = {
      {doc::new_layer("Group", std::move(g)), "Warp needs rasterized type (or use Type \u203a Warp Text)"},
      {doc::new_layer("Shape", vector::ShapeContent{}), "Warp needs a rasterized shape (Layer \u203a Rasterize \u203a Shape)"},
  };
  for (const auto& [layer, text] : refused) {
    Engine e = block_engine(layer);
    const DocumentPtr before = slot_of(e).document;
    // The text and shape contents are empty, so the box is passed explicitly. That rules out an
    // empty box as the cause of the refusal and leaves the layer kind.
    auto r = run(e, "edit.transform.warp", {{"style", "arc"}, {"rect", {0, 0, 64, 64}}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), text);
    expect_unchanged(e, before, 0);
  }
  // An adjustment layer keeps its settings; only its linked mask is warped.
  doc::Layer adj = doc::new_layer("Levels", doc::Adjustment{});
  // The mask starts out hiding everything, so the block filled in next is the only part with a
  // value and its bounds can be measured.
  adj.mask = doc::new_hide_all_mask();
  ASSERT_TRUE(raster::fill_region(adj.mask->surface, {20, 20, 40, 40}, std::vector<float>{1}));
  Engine e = block_engine(adj);
  // Mesh and box both span the whole canvas, so each point of the mask moves by the same 5 pixels
  // and its block goes from 20..40 to 25..45.
  ASSERT_TRUE(run(e, "edit.transform.warp",
                  {{"mesh", shifted_mesh({0, 0, 64, 64}, 5, 0)}, {"rect", {0, 0, 64, 64}}, {"interpolation", "nearest"}}));
  const doc::Layer& after = doc_of(e).layers[0];
  EXPECT_EQ(std::get<doc::Adjustment>(after.content), std::get<doc::Adjustment>(adj.content));
  EXPECT_EQ(raster::surface_content_bounds(after.mask->surface), (geom::Rect{25, 20, 45, 40}));
}

TEST(TransformWarp, OnlySelectedPixelsMoveAndTheSelectionFollows) {
  Engine e = block_engine();
  {
    // The document in the slot is const, so it is copied, edited and put back as a new one. This
    // goes around the command history, and the selection adds no undo step.
    doc::Document d = doc_of(e);
    d.selection = raster::new_surface(kGrey8);
    // Selects the left half of the block only, leaving x = 30 to 40 as the part that must not
    // move.
    ASSERT_TRUE(raster::fill_region(*d.selection, {20, 20, 30, 40}, std::vector<float>{1}));
    slot_of(e).document = std::make_shared<const doc::Document>(std::move(d));
  }
  auto r = run(e, "edit.transform.warp",
               {{"mesh", shifted_mesh({20, 20, 30, 40}, 20, 0)}, {"interpolation", "nearest"}});
  ASSERT_TRUE(r) << r.error().text();
  // With a selection the default box is the selected half, not the whole block, which is why the
  // mesh above is built over 20..30.
  EXPECT_EQ(result_json(r)["rect"], (json{20, 20, 30, 40}));
  std::vector<float> px(4);
  // The three samples lie on one row: 25 is in the lifted half, 35 in the unselected half, and 45
  // is where 25 lands after the shift of 20.
  raster::sample_pixel(pixels(e), 25, 30, px);
  EXPECT_EQ(px[3], 0) << "the lifted part's old place is empty";
  raster::sample_pixel(pixels(e), 35, 30, px);
  EXPECT_EQ(px[3], 1) << "the unselected part stays";
  raster::sample_pixel(pixels(e), 45, 30, px);
  EXPECT_EQ(px[3], 1) << "the lifted part lands";
  EXPECT_EQ(raster::surface_content_bounds(*doc_of(e).selection), (geom::Rect{40, 20, 50, 40}));
  // All control points on one spot: the selection has nothing left and goes.
  json points = json::array();
  // Sixteen points are what a single patch needs. With all of them at (25, 25) the patch covers no
  // area, so nothing is left to select.
  for (int i = 0; i < 16; ++i) points.push_back({25, 25});
  ASSERT_TRUE(run(e, "edit.transform.warp", {{"mesh", {{"us", {0, 1}}, {"vs", {0, 1}}, {"points", points}}}}));
  EXPECT_FALSE(doc_of(e).selection);
}

// A smart object placed at twice its size, 10 px in: its rendering stands for the layer.
doc::Layer placed_smart_object(geom::Affine placement = {{2, 0, 0, 2, 10, 10}}) {
  doc::SmartObject so;
  so.transform = placement;
  so.cache = block();
  return doc::new_layer("Smart", std::move(so));
}

// Like pixels(), this throws when the layer is of another kind, so it also checks that a warp has
// not turned the smart object into raster pixels.
const doc::SmartObject& smart_of(const Engine& e, size_t i = 0) {
  return std::get<doc::SmartObject>(doc_of(e).layers[i].content);
}

TEST(TransformWarp, SmartObjectsKeepTheWarpInTheirOwnSpace) {
  Engine e = block_engine(placed_smart_object());
  // The placement maps x to 2x + 10. The rendering's edges at 20 and 40 therefore come from 5 and
  // 15 in the object's own space.
  auto r = run(e, "layer.smartObjects.warp", {{"style", "bulge"}, {"bend", 30}});
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_TRUE(smart_of(e).warp);
  EXPECT_EQ(smart_of(e).warp->style, geom::WarpStyle::Bulge);
  EXPECT_EQ(smart_of(e).warp->bend, 30);
  // The box [20, 40) in document pixels is [5, 15) in the object's own space.
  EXPECT_EQ(smart_of(e).warp->bounds, (std::array<double, 4>{5, 5, 15, 15}));
  // Editing again starts from the stored warp's box, and from its mesh in document space.
  EXPECT_EQ(layer_warp_box(doc_of(e), doc_of(e).layers[0]), (geom::Rect{20, 20, 40, 40}));
  // The stored bulge comes back as a custom mesh, its points carried through the placement, so it
  // can be edited in document pixels. The corner checked below has not been moved by the bend.
  const auto in_document = edit::smart_object_warp_in_document(doc_of(e).layers[0]);
  ASSERT_TRUE(in_document);
  EXPECT_EQ(in_document->style, geom::WarpStyle::Custom);
  EXPECT_EQ(in_document->bounds, (std::array<double, 4>{20, 20, 40, 40}));
  EXPECT_EQ(in_document->mesh->points.front(), (geom::Point{20, 20}));
  // A custom mesh is stored through the inverse placement.
  ASSERT_TRUE(run(e, "layer.smartObjects.warp", {{"mesh", shifted_mesh({20, 20, 40, 40}, 4, 0)}}));
  // The mesh's first point is (24, 20) in the document. Undoing the placement gives ((24 - 10) /
  // 2, (20 - 10) / 2) = (7, 5).
  EXPECT_EQ(smart_of(e).warp->mesh->points.front(), (geom::Point{7, 5}));
  // An identity warp takes the stored warp away, as a step of its own.
  const size_t steps = slot_of(e).history.undo.size();
  auto none = run(e, "layer.smartObjects.warp", {{"style", "none"}});
  ASSERT_TRUE(none) << none.error().text();
  // On a raster layer the same request reports no change. Here it does change something, because a
  // stored warp was there to remove.
  EXPECT_EQ(result_json(none)["changed"], true);
  EXPECT_FALSE(smart_of(e).warp);
  EXPECT_EQ(slot_of(e).history.undo.size(), steps + 1);
  EXPECT_EQ(slot_of(e).history.current_label, "Warp");

  // This matrix has determinant 1 * 0 - 0 * 0 = 0 and so no inverse. A document box cannot be
  // carried into the object's space, and the command has to refuse before it stores anything.
  Engine flat = block_engine(placed_smart_object({{1, 0, 0, 0, 0, 0}}));
  const DocumentPtr before = slot_of(flat).document;
  auto degenerate = run(flat, "edit.transform.warp", kArc);
  ASSERT_FALSE(degenerate);
  EXPECT_EQ(degenerate.error().text(), "the smart object's transform is degenerate");
  expect_unchanged(flat, before, 0);
}

TEST(TransformWarp, TheSmartObjectRowNeedsASmartObjectButWarpsTheNamedLayer) {
  doc::Document d = doc::new_document("W", 64, 64, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.layers.push_back(doc::new_layer("Pixels", block()));
  d.layers.push_back(placed_smart_object());
  Engine e = engine_with(std::move(d));
  ASSERT_TRUE(make_layer_active(e, doc_of(e).layers[0].id));
  // Whether this command is available depends on the active layer, which is a raster layer at this
  // point.
  auto refused = run(e, "layer.smartObjects.warp", kArc);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(),
            "command `layer.smartObjects.warp` is not available right now: the active layer is not a smart object");
  ASSERT_TRUE(make_layer_active(e, doc_of(e).layers[1].id));
  json p = kArc;
  // Once the command is available, "layer" decides what is warped, even when it names a layer that
  // is not a smart object.
  p["layer"] = doc_of(e).layers[0].id;
  auto r = run(e, "layer.smartObjects.warp", p);
  ASSERT_TRUE(r) << r.error().text();
  // Compares the tiles now with those in the document before the step, which shows that the named
  // raster layer was the one changed.
  EXPECT_NE(pixels(e).tiles, std::get<raster::Surface>(slot_of(e).history.undo.back().document->layers[0].content).tiles);
  EXPECT_FALSE(smart_of(e, 1).warp);
}

TEST(TransformWarp, AHugeBoxCostsWhatTheContentNeeds) {
  Engine e = block_engine();
  // From edge to edge this box measures 4294967295, more than a 32-bit int can hold, so its size
  // needs a wider type. Work or memory in proportion to the box would keep the test from
  // finishing.
  auto r = run(e, "edit.transform.warp",
               {{"style", "arc"}, {"rect", {-2147483648.0, -2147483648.0, 2147483647, 2147483647}}});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(result_json(r)["changed"], true);
  EXPECT_FALSE(raster::surface_content_bounds(pixels(e)).empty());
}

TEST(SplitWarp, APassedWarpIsSplitAndHandedBack) {
  Engine e = block_engine();
  auto once = run(e, "edit.transform.splitWarpVertically",
                  {{"style", "custom"}, {"grid", {1, 1}}, {"rect", {0, 0, 100, 100}}});
  ASSERT_TRUE(once) << once.error().text();
  const json& w = result_json(once)["warp"];
  EXPECT_EQ(w["mesh"]["us"], (json{0.0, 0.5, 1.0}));
  EXPECT_EQ(w["mesh"]["vs"], (json{0.0, 1.0}));
  // Neighbouring patches share their edge points, so 2 x 1 patches need (3 * 2 + 1) * (3 * 1 + 1)
  // = 28 points.
  EXPECT_EQ(w["mesh"]["points"].size(), 28u);
  // The reply is passed back as it came, so the written form must be readable as input. With two
  // patches the first one is split, at the middle of [0, 0.5], which is 0.25.
  auto twice = run(e, "edit.transform.splitWarpVertically", {{"warp", w}});
  ASSERT_TRUE(twice) << twice.error().text();
  EXPECT_EQ(result_json(twice)["warp"]["mesh"]["us"], (json{0.0, 0.25, 0.5, 1.0}));
  EXPECT_TRUE(slot_of(e).history.undo.empty()) << "the document is not touched";
  // "at" with one entry is no point: the middle as before.
  EXPECT_EQ(result_json(run(e, "edit.transform.splitWarpVertically", {{"warp", w}, {"at", {12}}}))["warp"], result_json(twice)["warp"]);
  // Without "rect" a preset is laid over the unit square.
  auto arc = run(e, "edit.transform.splitWarpCrosswise", kArc);
  ASSERT_TRUE(arc);
  EXPECT_EQ(result_json(arc)["warp"]["bounds"], (json{0.0, 0.0, 1.0, 1.0}));
  // A crosswise split cuts both directions, giving 2 x 2 patches and 7 * 7 = 49 points.
  EXPECT_EQ(result_json(arc)["warp"]["mesh"]["points"].size(), 49u);
  for (const json& p : result_json(arc)["warp"]["mesh"]["points"])
    for (const json& c : p) {
      // The limits are loose on purpose, since a bent arc may leave the unit square. They only
      // catch points laid out at another scale, such as pixels.
      EXPECT_GE(c.get<double>(), -0.5);
      EXPECT_LE(c.get<double>(), 1.5);
    }
  // The passed warp has one inner boundary, 0.5, and removing it leaves a single patch. The next
  // request starts from one patch, which has no inner boundary to remove.
  auto removed = run(e, "edit.transform.removeWarpSplit", {{"warp", w}});
  ASSERT_TRUE(removed);
  EXPECT_EQ(result_json(removed)["warp"]["mesh"]["us"], (json{0.0, 1.0}));
  auto nothing = run(e, "edit.transform.removeWarpSplit", {{"grid", {1, 1}}, {"style", "custom"}});
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error().text(), "invalid parameters for `edit.transform.removeWarpSplit`: nothing to split or remove there");
}

TEST(SplitWarp, ASmartObjectsStoredWarpIsSplitWithAStep) {
  Engine e = block_engine(placed_smart_object());
  // "grid" alone does not pass a warp: the smart object's is edited.
  auto r = run(e, "edit.transform.splitWarpVertically", {{"grid", {3, 3}}});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(result_json(r)["layer"], doc_of(e).layers[0].id);
  ASSERT_TRUE(smart_of(e).warp);
  EXPECT_EQ(smart_of(e).warp->style, geom::WarpStyle::Custom);
  EXPECT_EQ(smart_of(e).warp->bounds, (std::array<double, 4>{5, 5, 15, 15}));
  // The object had no warp yet, so the split starts from one flat patch over its box. The grid of
  // 3 x 3 is ignored, or thirds would appear here.
  EXPECT_EQ(smart_of(e).warp->mesh->us, (std::vector<double>{0, 0.5, 1}));
  // The reply carries the warp as it is stored, in the object's own space and not in document
  // pixels.
  EXPECT_EQ(result_json(r)["warp"], format::warp_to_value(*smart_of(e).warp));
  EXPECT_EQ(slot_of(e).history.current_label, "Split Warp");
  // A document point is taken into the object's space: x = 35 is u = 0.75 there.
  ASSERT_TRUE(run(e, "edit.transform.splitWarpVertically", {{"at", {35, 30}}}));
  EXPECT_NEAR(smart_of(e).warp->mesh->us[2], 0.75, 1e-6);
  // Without a point the boundary nearest the middle of the centre patch goes: 0.5 of [0, 0.5, 0.75, 1].
  ASSERT_TRUE(run(e, "edit.transform.removeWarpSplit"));
  EXPECT_EQ(slot_of(e).history.current_label, "Remove Warp Split");
  ASSERT_EQ(smart_of(e).warp->mesh->us.size(), 3u);
  // The centre patch runs from 0.5 to 0.75 and its middle, 0.625, is about equally far from both.
  // The lower boundary is the one expected to go, so 0.75 moves up to index 1.
  EXPECT_NEAR(smart_of(e).warp->mesh->us[1], 0.75, 1e-6);

  Engine raster_layer = block_engine();
  // A raster layer stores no warp, so without a passed one there is nothing to split.
  auto refused = run(raster_layer, "edit.transform.splitWarpHorizontally");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(),
            "invalid parameters for `edit.transform.splitWarpHorizontally`: pass the warp being edited (`warp`), or "
            "select a warped smart object");
}

}  // namespace
}  // namespace qv::commands::transform_warp_commands_test
