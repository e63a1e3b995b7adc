// "edit.transform": what moves (the layer with its linked mask, or a channel alone), the selection
// moving with it, the frame it echoes, the layers and parameters it refuses without a step, and the
// mesh mapping the warp command uses.
#include "commands/edit/transform_commands.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "edit/layers/free_transform.hpp"
#include "engine/dispatch.hpp"
#include "support/engine_fixture.hpp"
#include "vector/live_shape.hpp"
#include "vector/shape_render.hpp"

namespace qv::commands::transform_commands_test {
namespace {

using namespace engine;
using nlohmann::json;

// Single-component 8-bit format without alpha, used here for selections and for the alpha channel,
// so fills and samples of these surfaces carry one value instead of four.
constexpr raster::PixelFormat kGrey8{raster::ColorMode::Grayscale, raster::SampleType::U8, false};

// Layer "A" holds an opaque red 10 x 10 block at (20, 20) with a linked mask that hides (20, 20)..(25, 30).
Engine engine_with_block() {
  // Starts from the full command table, so the tests go through the same dispatch, parameter
  // checks and history as a real command.
  Engine e = commands::new_full_engine();
  doc::Document d = testing::document_with({"A"}, 0);
  doc::Layer& a = d.layers.front();
  // Rects are left, top, right, bottom with the last two exclusive: {20, 20, 30, 30} is 10 x 10
  // pixels.
  EXPECT_TRUE(raster::fill_region(std::get<raster::Surface>(a.content), {20, 20, 30, 30}, std::vector<float>{1, 0, 0, 1}));
  a.mask = doc::new_white_mask();
  EXPECT_TRUE(raster::fill_region(a.mask->surface, {20, 20, 25, 30}, std::vector<float>{0}));
  // The id is copied out while d still owns the layer; the reference a must not be used once d has
  // been moved into the engine.
  const doc::LayerId id = a.id;
  add_document(e, std::move(d));
  // Most tests name no layer in their parameters, so the command works on the active one, which
  // has to be this layer.
  active_slot(e)->active_layer_id = id;
  return e;
}

// Looks the layer up afresh on each call. A command swaps in a new document, so a result kept
// across one describes the old document, not the current one.
const doc::Layer& layer_a(const Engine& e) { return active_slot(e)->document->layers.front(); }
// std::get throws when the layer holds anything but pixels, so this suits only the tests that
// leave the content a surface.
const raster::Surface& pixels_a(const Engine& e) { return std::get<raster::Surface>(layer_a(e).content); }

// Documents are shared as const, so a change is made on a copy that then replaces the slot's
// pointer. This bypasses the dispatcher and records no undo step, which lets tests prepare a state
// and still expect an empty history.
void set_document(Engine& e, const std::function<void(doc::Document&)>& change) {
  doc::Document d = *active_slot(e)->document;
  change(d);
  active_slot(e)->document = std::make_shared<const doc::Document>(std::move(d));
}

// Builds a selection as a grey surface holding 1 inside r, which means fully selected, with hard
// edges.
raster::Surface selection_of(const geom::Rect& r) {
  raster::Surface s = raster::new_surface(kGrey8);
  EXPECT_TRUE(raster::fill_region(s, r, std::vector<float>{1}));
  return s;
}

TEST(FreeTransform, MovesTheLayerWithItsLinkedMaskAsOneStep) {
  Engine e = engine_with_block();
  // Keeping the pointer, not a copy, lets the check after undo ask for the very same document
  // object.
  const DocumentPtr before = active_slot(e)->document;
  // Entries of the matrix that aren't numbers are skipped before the six are counted: dropping "x"
  // leaves [1, 0, 0, 1, 100, 7], a move by (100, 7).
  CommandResult r = execute_command(e, "edit.transform", {{"matrix", {1, 0, 0, 1, "x", 100, 7}}}, false);
  ASSERT_TRUE(r) << r.error().text();
  // The echoed rect is the frame as it was before the move, not the place the pixels went to.
  EXPECT_EQ(result_value(r), (json{{"rect", {20, 20, 30, 30}}}));
  EXPECT_EQ(raster::surface_content_bounds(pixels_a(e)), (geom::Rect{120, 27, 130, 37}));
  // For a mask that is white elsewhere, the content bounds are those of the hidden strip: x 20..25
  // becomes 120..125 and y 20..30 becomes 27..37, in step with the pixels.
  EXPECT_EQ(raster::surface_content_bounds(layer_a(e).mask->surface), (geom::Rect{120, 27, 125, 37}));
  EXPECT_EQ(active_slot(e)->history.current_label, "Free Transform");
  ASSERT_TRUE(execute_command(e, "edit.undo", json::object(), false));
  EXPECT_EQ(active_slot(e)->document, before);
}

TEST(FreeTransform, AQuadOfTheFrameItselfLeavesThePixelsAndNearestStaysSharp) {
  Engine e = engine_with_block();
  // A copy by value, since the comparison below needs the old pixels after the document has been
  // replaced.
  const raster::Surface before = pixels_a(e);
  // Quad corners run top left, top right, bottom right, bottom left. With no rect given, the frame
  // is the block's own bounds, so this quad maps each corner to itself.
  CommandResult r = execute_command(
      e, "edit.transform", {{"quad", {{20, 20}, {30, 20}, {30, 30}, {20, 30}}}, {"interpolation", "nearest"}}, false);
  ASSERT_TRUE(r) << r.error().text();
  // The raw stored values are compared with no tolerance, so even a slight blur at the block's
  // edge would fail.
  EXPECT_EQ(*raster::read_region_raw(pixels_a(e), {0, 0, 64, 64}), *raster::read_region_raw(before, {0, 0, 64, 64}));
}

TEST(FreeTransform, TheSelectionMovesWithTheSelectedPixelsAndMayLeaveTheCanvas) {
  Engine e = engine_with_block();
  // Selects the left half of the block, x 20..25, leaving the right half outside the transform.
  set_document(e, [](doc::Document& d) { d.selection = selection_of({20, 20, 25, 30}); });
  // Only the selected half moves by 50, to y 70..80. Joined with the right half still at y 20..30,
  // the layer's content spans {20, 20, 30, 80}.
  ASSERT_TRUE(execute_command(e, "edit.transform", {{"matrix", {1, 0, 0, 1, 0, 50}}}, false));
  // The selected left half moved down; the right half stayed.
  EXPECT_EQ(raster::surface_content_bounds(pixels_a(e)), (geom::Rect{20, 20, 30, 80}));
  std::array<float, 4> px{};
  // This reads the layer's own surface, not the composite, so the mask over this strip has no part
  // in the result.
  raster::sample_pixel(pixels_a(e), 22, 25, px);
  EXPECT_EQ(px[3], 0.0f);
  // The same pixel after the move: y 25 + 50 = 75.
  raster::sample_pixel(pixels_a(e), 22, 75, px);
  EXPECT_EQ(px, (std::array<float, 4>{1, 0, 0, 1}));
  ASSERT_TRUE(active_slot(e)->document->selection);
  EXPECT_EQ(raster::surface_content_bounds(*active_slot(e)->document->selection), (geom::Rect{20, 70, 25, 80}));
  // Far off the canvas the outline is gone: no selection remains.
  ASSERT_TRUE(execute_command(e, "edit.transform", {{"matrix", {1, 0, 0, 1, -5000, 0}}}, false));
  // The selection is reset to none; an empty surface left behind would still count as a selection
  // here.
  EXPECT_FALSE(active_slot(e)->document->selection);
}

TEST(FreeTransform, AnAlphaChannelMovesAloneInsideTheSelection) {
  Engine e = engine_with_block();
  set_document(e, [](doc::Document& d) {
    doc::Channel c;
    c.name = "Alpha 1";
    c.surface = raster::new_surface(kGrey8);
    // The channel's white area is larger than the selection, so both a lifted and an untouched
    // part can be sampled.
    EXPECT_TRUE(raster::fill_region(c.surface, {0, 0, 40, 40}, std::vector<float>{1}));
    d.channels.push_back(std::move(c));
    d.selection = selection_of({0, 0, 10, 10});
  });
  // Copied so that the last check compares contents, whichever document the layer then belongs to.
  const raster::Surface layer_before = pixels_a(e);
  // No "target": the Channels panel's target, the alpha channel, is what moves.
  active_slot(e)->channel_view.target_channel = {ChannelTarget::Kind::Alpha, 0};
  CommandResult r = execute_command(e, "edit.transform", {{"matrix", {1, 0, 0, 1, 100, 0}}}, false);
  ASSERT_TRUE(r) << r.error().text();
  const raster::Surface& ch = active_slot(e)->document->channels[0].surface;
  std::vector<float> v(1);
  raster::sample_pixel(ch, 5, 5, v);
  EXPECT_EQ(v[0], 0.0f);  // lifted out
  // The sample at x = 5 reappears at 5 + 100 = 105 with its full value.
  raster::sample_pixel(ch, 105, 5, v);
  EXPECT_EQ(v[0], 1.0f);
  raster::sample_pixel(ch, 15, 15, v);
  EXPECT_EQ(v[0], 1.0f);  // outside the selection: stays
  EXPECT_EQ(pixels_a(e), layer_before);
}

TEST(FreeTransform, BackgroundConvertsOtherLockedLayersRefuse) {
  Engine e = engine_with_block();
  // The name together with the transparency and position locks makes the bottom pixel layer the
  // Background; the name alone wouldn't do.
  set_document(e, [](doc::Document& d) {
    d.layers.front().name = "Background";
    d.layers.front().locks.position = d.layers.front().locks.transparency = true;
  });
  // The command first turns the Background into an ordinary layer, renaming it and releasing both
  // locks, and then moves it despite the position lock it had.
  ASSERT_TRUE(execute_command(e, "edit.transform", {{"matrix", {1, 0, 0, 1, 3, 0}}}, false));
  EXPECT_EQ(layer_a(e).name, "Layer 0");
  EXPECT_FALSE(layer_a(e).locks.position || layer_a(e).locks.transparency);
  // The layer is now called "Layer 0", so the same position lock no longer marks a Background and
  // has to stop the transform.
  set_document(e, [](doc::Document& d) { d.layers.front().locks.position = true; });
  CommandResult r = execute_command(e, "edit.transform", {{"matrix", {1, 0, 0, 1, 3, 0}}}, false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "layer \"Layer 0\" is locked");
}

TEST(FreeTransform, LiveContentTakesOnlyAffineMaps) {
  // A map is affine only if the third corner equals second + fourth - first. That would be (10,
  // 10), but the quad has (12, 12), so it needs perspective.
  const json perspective = {{"rect", {0, 0, 10, 10}}, {"quad", {{0, 0}, {10, 0}, {12, 12}, {0, 10}}}};
  // Here (10, 0) + (4, 10) - (0, 0) = (14, 10), which is the third corner, so the quad is a
  // parallelogram and the map is affine.
  const json skew = {{"rect", {0, 0, 10, 10}}, {"quad", {{0, 0}, {10, 0}, {14, 10}, {4, 10}}}};
  struct Case {
    doc::LayerContent content;
    std::string message;
  };
  // The contents are default-constructed and hold nothing to draw; both parameter sets bring their
  // own rect, so no frame has to be found from the content.
  const Case cases[] = {
      {doc::TextContent{}, "Distort and Perspective need rasterized type (Type › Rasterize Type Layer)"},
      {vector::ShapeContent{}, "Distort and Perspective need a rasterized shape (Layer › Rasterize › Shape)"},
      {doc::SmartObject{}, "Distort and Perspective on smart objects aren't supported yet"},
  };
  for (const Case& c : cases) {
    Engine e = engine_with_block();
    // Only the content is swapped; the layer keeps its id and stays the active one.
    set_document(e, [&](doc::Document& d) { d.layers.front().content = c.content; });
    CommandResult r = execute_command(e, "edit.transform", perspective, false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.message);
    // Holds because neither the fixture nor set_document records a step, so an entry could only
    // come from the refused command.
    EXPECT_TRUE(active_slot(e)->history.undo.empty());
    // The same engine then accepts the skew, which shows that the refusal depends on the map and
    // not on the kind of content.
    EXPECT_TRUE(execute_command(e, "edit.transform", skew, false)) << c.message;
  }
}

// A smart object is drawn again from its contents after a transform: noise scaled to a tenth and back
// comes back as the noise itself, not as 10 x 10 blocks of the small version's pixels.
TEST(FreeTransform, ASmartObjectIsRenderedAgainFromItsContents) {
  Engine e = commands::new_full_engine();
  doc::Document d = doc::new_document("Noise", 200, 200, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface s = raster::new_surface(raster::PixelFormat{raster::ColorMode::Rgb, raster::SampleType::U8, true});
  std::vector<float> noise(200 * 200 * 4);
  // A fixed seed gives the same noise on every run; the unsigned arithmetic wraps modulo 2^32 by
  // definition.
  uint32_t seed = 12345;
  for (size_t i = 0; i < noise.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    // Every fourth value is alpha and stays opaque. The others take the top byte over 255, for
    // example 128 / 255, so each is an exact 8-bit level and storing it loses nothing.
    noise[i] = i % 4 == 3 ? 1.0f : static_cast<float>(seed >> 24) / 255.0f;
  }
  ASSERT_TRUE(raster::write_region(s, {0, 0, 200, 200}, noise));
  d.layers.push_back(doc::new_layer("Noise", std::move(s)));
  const doc::LayerId pixels = d.layers.back().id;
  add_document(e, std::move(d));
  active_slot(e)->active_layer_id = pixels;
  CommandResult converted = execute_command(e, "layer.smartObjects.convertToSmartObject", json::object(), false);
  ASSERT_TRUE(converted) << converted.error().text();
  // The reference is the cache as the conversion drew it, copied out before any transform.
  const auto original = *raster::read_region_raw(
      *std::get<doc::SmartObject>(active_slot(e)->document->layers.back().content).cache, {0, 0, 200, 200});

  // Both scales are about the origin and cancel out: 200 pixels become 20 and then 200 again, in
  // the same place.
  for (double scale : {0.1, 10.0}) {
    CommandResult r = execute_command(e, "edit.transform", {{"matrix", {scale, 0, 0, scale, 0, 0}}}, false);
    ASSERT_TRUE(r) << r.error().text();
  }
  const doc::SmartObject& smart = std::get<doc::SmartObject>(active_slot(e)->document->layers.back().content);
  ASSERT_TRUE(smart.cache);
  // The small step holds only 20 x 20 pixels, so an exact match is possible only if drawing starts
  // again from the contents with the combined map.
  EXPECT_EQ(*raster::read_region_raw(*smart.cache, {0, 0, 200, 200}), original);
}

// A shape is rasterised again from its moved path: an ellipse scaled to a tenth and back has the edge
// the path gives, not the smeared one of its 4-pixel rendering scaled up.
TEST(FreeTransform, AShapeIsRasterisedAgainFromItsPath) {
  Engine e = commands::new_full_engine();
  doc::Document d = doc::new_document("Shape", 200, 200, raster::ColorMode::Rgb, raster::SampleType::U8);
  vector::ShapeContent shape;
  shape.path = vector::ellipse_path(20, 30, 160, 120);
  shape.fill = vector::Fill(vector::Fill::Solid{color::Color{color::ColorMode::Rgb, {0.2f, 0.4f, 0.8f, 0}, 1.0f}});
  const raster::PixelFormat format = doc::layer_format_for(d.mode, d.depth);
  // The first cache is drawn by the test itself, so it shows what the untouched path gives.
  shape.cache = vector::rasterize_path_to_surface(shape, format, doc::canvas_rect(d));
  // Has to be read before the shape is moved into the layer below.
  const auto original = *raster::read_region(*shape.cache, {0, 0, 200, 200});
  d.layers.push_back(doc::new_layer("Ellipse", std::move(shape)));
  const doc::LayerId id = d.layers.back().id;
  add_document(e, std::move(d));
  active_slot(e)->active_layer_id = id;
  for (double scale : {0.1, 10.0})
    ASSERT_TRUE(execute_command(e, "edit.transform", {{"matrix", {scale, 0, 0, scale, 0, 0}}}, false));
  const auto& after = std::get<vector::ShapeContent>(active_slot(e)->document->layers.back().content);
  ASSERT_TRUE(after.cache);
  const auto now = *raster::read_region(*after.cache, {0, 0, 200, 200});
  float worst = 0;
  // Takes the largest difference of any component instead of an average, so a few smeared edge
  // pixels can't hide among the many flat ones.
  for (size_t i = 0; i < now.size(); ++i) worst = std::max(worst, std::abs(now[i] - original[i]));
  EXPECT_LT(worst, 0.01f);  // the path's round trip through a tenth moves it by rounding alone
}

TEST(FreeTransform, BadParametersAreRefusedBeforeAnyChange) {
  struct Case {
    json params;
    std::string error;
  };
  // The matrix of zeros has determinant 0, and three corners of the first bad quad lie on one
  // line. The two-point quad fails on its target instead, so the target is checked before the
  // quad's shape. Scaling the 10 x 10 block by 1e5 asks for 10^12 pixels, and 3e9 pushes its
  // coordinates past 32 bits.
  const Case cases[] = {
      {json::object(), "pass `quad` (where the rect's corners go) or `matrix`"},
      {{{"matrix", {1, 0, 0, 1, 10}}}, "matrix must be [a, b, c, d, e, f]"},
      {{{"matrix", {0, 0, 0, 0, 5, 5}}}, "the transform collapses the layer"},
      {{{"quad", {{0, 0}, {10, 0}, {20, 0}, {0, 10}}}}, "degenerate quad"},
      {{{"quad", {{0, 0}, {10, 0}}}, {"matrix", {1, 0, 0, 1, 0, 0}}, {"target", "quickMask"}}, "not in Quick Mask mode"},
      {{{"matrix", {1, 0, 0, 1, 0, 0}}, {"target", {{"channel", 5}}}}, "no alpha channel 5 (document has 0)"},
      {{{"matrix", {1, 0, 0, 1, 0, 0}}, {"layer", 987654}}, "no such layer"},
      // Scaled beyond what memory holds: refused before any pixel is resampled.
      {{{"matrix", {1e5, 0, 0, 1e5, 0, 0}}}, "needs about"},
      {{{"matrix", {3e9, 0, 0, 3e9, 0, 0}}}, "too far from the canvas"},
      // A concave quad would send part of the frame across the vanishing line.
      {{{"rect", {0, 0, 100, 100}}, {"quad", {{0, 0}, {100, 0}, {10, 10}, {0, 100}}}}, "degenerate quad"},
  };
  for (const Case& c : cases) {
    Engine e = engine_with_block();
    // Comparing this pointer afterwards shows that the document was not replaced at all, not even
    // by an equal copy.
    const DocumentPtr before = active_slot(e)->document;
    CommandResult r = execute_command(e, "edit.transform", c.params, false);
    ASSERT_FALSE(r) << c.params.dump();
    // A substring is enough because some messages go on with details, such as the amount after
    // "needs about".
    EXPECT_NE(r.error().text().find(c.error), std::string::npos) << r.error().text();
    EXPECT_EQ(active_slot(e)->document, before);
  }
  // A mask moving alone is held to the same limits as layer pixels.
  for (const Case& c : {Case{{{"matrix", {1e5, 0, 0, 1e5, 0, 0}}, {"target", "mask"}}, "needs about"},
                        Case{{{"matrix", {3e9, 0, 0, 3e9, 0, 0}}, {"target", "mask"}}, "too far from the canvas"}}) {
    Engine e = engine_with_block();
    // Unlinked, the mask moves without the layer's pixels, so the refusal has to come from
    // measuring the mask.
    set_document(e, [](doc::Document& d) { d.layers.front().mask->linked = false; });
    const DocumentPtr before = active_slot(e)->document;
    CommandResult r = execute_command(e, "edit.transform", c.params, false);
    ASSERT_FALSE(r) << c.params.dump();
    EXPECT_NE(r.error().text().find(c.error), std::string::npos) << r.error().text();
    EXPECT_EQ(active_slot(e)->document, before);
  }
  // A selection beside the layer's pixels leaves nothing to transform, unless a frame is given.
  Engine e = engine_with_block();
  // This selection shares no pixel with the block at 20..30, so no frame can be found from the
  // selected content.
  set_document(e, [](doc::Document& d) { d.selection = selection_of({200, 200, 210, 210}); });
  CommandResult none = execute_command(e, "edit.transform", {{"matrix", {1, 0, 0, 1, 1, 0}}}, false);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "nothing to transform");
  // A rect in the parameters takes the place of the computed frame, so the command runs even with
  // nothing selected to move.
  EXPECT_TRUE(execute_command(e, "edit.transform", {{"matrix", {1, 0, 0, 1, 1, 0}}, {"rect", {0, 0, 1, 1}}}, false));
}

TEST(TransformBezierMesh, MapsEveryControlPointAndKeepsTheKnots) {
  const geom::BezierMesh mesh = geom::warp_grid({0, 0, 30, 30}, 1, 1);
  EXPECT_EQ(edit::transform_bezier_mesh(mesh, geom::Affine::identity()), mesh);
  // us and vs are the grid's knots, not positions on the canvas, so a translation must leave them
  // alone and shift only the points.
  const geom::BezierMesh moved = edit::transform_bezier_mesh(mesh, geom::Affine::translate(10, 5));
  EXPECT_EQ(moved.us, mesh.us);
  EXPECT_EQ(moved.vs, mesh.vs);
  // A fatal check, because the loop indexes both lists with the same i.
  ASSERT_EQ(moved.points.size(), mesh.points.size());
  for (size_t i = 0; i < mesh.points.size(); ++i)
    EXPECT_EQ(moved.points[i], (geom::Point{mesh.points[i].x + 10, mesh.points[i].y + 5}));
}

}  // namespace
}  // namespace qv::commands::transform_commands_test
