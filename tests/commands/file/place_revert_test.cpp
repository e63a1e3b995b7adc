// Placing files as smart-object layers, reverting to the saved file, closing every document, and the
// document-wide scripts of the File and View menus.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>

#include "commands/catalogue.hpp"
#include "doc/tree.hpp"
#include "edit/documents/scripts.hpp"
#include "engine/dispatch.hpp"
#include "engine/history.hpp"
#include "io/open_save.hpp"
#include "raster/surface.hpp"
#include "support/engine_fixture.hpp"
#include "support/temp_dir.hpp"

namespace qv::commands::place_revert_test {
namespace {

using namespace engine;
using engine::testing::doc_of;
using engine::testing::engine_with;
using engine::testing::result_json;
using engine::testing::run;
using engine::testing::slot_of;
using nlohmann::json;

// A one-layer picture of w × h filled with `rgba`, written with our own PNG writer.
std::string write_png(const test::TempDir& dir, const char* name, uint32_t w, uint32_t h,
                      std::array<float, 4> rgba = {1, 0, 0, 1}) {
  doc::Document d = doc::new_document("p", w, h, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface s = raster::new_surface(doc::layer_pixel_format(d));
  EXPECT_TRUE(raster::fill_region(s, doc::canvas_rect(d), rgba));
  d.layers.push_back(doc::new_layer("Layer 1", std::move(s)));
  auto saved = io::save_document(d, name);
  // EXPECT and not ASSERT, since this helper returns a value and the ASSERT macros can only be
  // used in functions returning void.
  EXPECT_TRUE(saved) << (saved ? "" : saved.error().text());
  const std::string path = dir / name;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(saved->bytes.data()),
                                              static_cast<std::streamsize>(saved->bytes.size()));
  return path;
}

// The base layer has no pixels, so it gives a placed layer something to stand above without adding
// any content.
Engine square_engine(uint32_t side = 1000) {
  doc::Document d = doc::new_document("Target", side, side, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.layers.push_back(doc::new_layer("Base", raster::new_surface(doc::layer_pixel_format(d))));
  return engine_with(std::move(d));
}

// The id must belong to a smart-object layer of the open document: the lookup result is
// dereferenced directly, and std::get throws for another kind of content.
const doc::SmartObject& smart_of(const Engine& e, doc::LayerId id) {
  return std::get<doc::SmartObject>(doc::find_layer(doc_of(e), id)->content);
}

// Size is settled first and position second. A numeric scale wins over fitting; without one, a
// picture larger than the canvas is shrunk to fit and a smaller one stays at 100 percent. The
// scaled picture is then centred, and its top left corner is rounded to whole pixels.
TEST(PlaceTest, ScaleAndPositionFollowFitScaleAndCenter) {
  test::TempDir dir;
  const std::string wide = write_png(dir, "wide.png", 4000, 2000);
  const std::string small = write_png(dir, "small.png", 100, 100);
  const std::string tiny = write_png(dir, "tiny.png", 3, 3);
  // For 4000 × 2000 on a 1000-pixel square, fitting takes the smaller of 1000/4000 and 1000/2000,
  // so 25 percent: 1000 × 500, centred from y 250 to 750. A scale of 0 is raised to 0.01 percent,
  // leaving 0.4 × 0.2 pixels. A centre that is not a pair is ignored as a whole, but in a pair
  // each part is judged alone: {10, "x"} uses x 10, giving -40 to 60, and falls back to the canvas
  // centre for y. For the 3-pixel picture, 5 - 1.5 is the 3.5 that rounds to 4.
  struct Case {
    const std::string* path;
    json params;
    double scale;
    std::array<double, 4> bounds;
  } cases[] = {
      {&wide, json::object(), 25, {0, 250, 1000, 750}},
      {&wide, {{"fit", false}}, 100, {-1500, -500, 2500, 1500}},
      {&wide, {{"fit", "no"}}, 25, {0, 250, 1000, 750}},  // only the boolean false turns fitting off
      {&wide, {{"scale", "50"}}, 25, {0, 250, 1000, 750}},
      {&wide, {{"scale", 0}}, 0.01, {500, 500, 500.4, 500.2}},
      {&wide, {{"scale", 10}, {"fit", true}}, 10, {300, 400, 700, 600}},
      {&small, {{"center", {0, 0}}}, 100, {-50, -50, 50, 50}},
      {&small, {{"center", {10, 20, 30}}}, 100, {450, 450, 550, 550}},
      {&small, {{"center", {10, "x"}}}, 100, {-40, 450, 60, 550}},
      {&tiny, {{"center", {5, 5}}}, 100, {4, 4, 7, 7}},  // 3.5 rounds away from zero
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params.dump());
    // Each case starts on a fresh engine, so layers placed by earlier rows cannot influence it.
    Engine e = square_engine();
    json params = c.params;
    params["path"] = *c.path;
    auto r = run(e, "file.placeEmbedded", params);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_NEAR(result_json(r)["scale"].get<double>(), c.scale, 1e-9);
    for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(result_json(r)["bounds"][i].get<double>(), c.bounds[i], 1e-9) << i;
  }
}

TEST(PlaceTest, EmbeddedLayerIsNamedActiveAndShowsTheScaledPixels) {
  test::TempDir dir;
  const std::string path = write_png(dir, "wide.png", 4000, 2000);
  Engine e = square_engine();
  // A second layer is put over the base and the base is then selected again. Only with a layer
  // above the active one can the test tell insertion right above the active layer from insertion
  // at the top of the stack.
  ASSERT_TRUE(run(e, "layer.new.layer"));
  const doc::LayerId middle = *slot_of(e).active_layer_id;
  ASSERT_TRUE(run(e, "layer.select", {{"layer", doc_of(e).layers.front().id}}));

  auto r = run(e, "file.placeEmbedded", {{"path", path}});
  ASSERT_TRUE(r) << r.error().message;
  const doc::LayerId id = result_json(r)["layer"].get<doc::LayerId>();
  EXPECT_EQ(slot_of(e).active_layer_id, id);
  EXPECT_EQ(slot_of(e).history.current_label, "Place Embedded");
  ASSERT_EQ(doc_of(e).layers.size(), 3u);
  EXPECT_EQ(doc_of(e).layers[1].id, id);  // directly above the active layer, below the one over it
  EXPECT_EQ(doc_of(e).layers[2].id, middle);
  EXPECT_EQ(doc_of(e).layers[1].name, "wide");

  const doc::SmartObject& smart = smart_of(e, id);
  const auto* embedded = std::get_if<doc::SmartSource::Embedded>(&smart.source.value);
  ASSERT_NE(embedded, nullptr);
  EXPECT_EQ(embedded->file_name, "wide.png");
  // The size equals that of the file on disk, so it is the encoded file that is embedded and not
  // its decoded pixels.
  EXPECT_EQ(embedded->data->size(), std::filesystem::file_size(path));
  // The matrix carries the scale and the offset: 0.25 on both axes, then a move down by (1000 -
  // 500) / 2 = 250 pixels.
  EXPECT_EQ(smart.transform.m, (std::array<double, 6>{0.25, 0, 0, 0.25, 0, 250}));
  ASSERT_TRUE(smart.cache);
  // The cache holds the picture already scaled and in document coordinates, which is why its
  // bounds match the placed rectangle and it can be sampled at the canvas centre.
  EXPECT_EQ(raster::surface_content_bounds(*smart.cache), (geom::Rect{0, 250, 1000, 750}));
  std::array<float, 4> px{};
  raster::sample_pixel(*smart.cache, 500, 500, px);
  EXPECT_NEAR(px[0], 1.0f, 1e-3);
  EXPECT_NEAR(px[3], 1.0f, 1e-3);

  // The embedded bytes keep the content once the file is gone; one undo takes the layer away.
  std::filesystem::remove(path);
  EXPECT_TRUE(smart_of(e, id).cache);
  ASSERT_TRUE(run(e, "edit.undo"));
  EXPECT_EQ(doc::find_layer(doc_of(e), id), nullptr);
}

TEST(PlaceTest, LinkedLayerKeepsOnlyThePath) {
  test::TempDir dir;
  // With two dots in the name, the layer name shows that only the last extension is cut off.
  const std::string path = write_png(dir, "photo.final.png", 20, 10);
  Engine e = square_engine();
  auto r = run(e, "file.placeLinked", {{"path", path}});
  ASSERT_TRUE(r) << r.error().message;
  const doc::LayerId id = result_json(r)["layer"].get<doc::LayerId>();
  const auto* linked = std::get_if<doc::SmartSource::Linked>(&smart_of(e, id).source.value);
  ASSERT_NE(linked, nullptr);
  EXPECT_EQ(linked->path, path);
  EXPECT_EQ(doc::find_layer(doc_of(e), id)->name, "photo.final");
  EXPECT_EQ(slot_of(e).history.current_label, "Place Linked");
}

TEST(PlaceTest, FailuresLeaveTheDocumentAsItWas) {
  test::TempDir dir;
  const std::string path = write_png(dir, "small.png", 100, 100);
  const std::string junk = dir / "junk.png";
  std::ofstream(junk) << "not a picture";
  Engine e = square_engine();
  // Pointer and revision are both kept: the first shows that no new document was put in the slot,
  // the second that no change was counted, across all the failures below.
  const DocumentPtr before = slot_of(e).document;
  const uint64_t revision = slot_of(e).revision;

  // A percentage that would make a picture no document can hold is refused before a pixel is made.
  auto huge = run(e, "file.placeEmbedded", {{"path", path}, {"scale", 1e9}});
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().kind, CommandError::Kind::Failed);
  EXPECT_NE(huge.error().message.find("more than 300000 on a side"), std::string::npos) << huge.error().message;
  // At 40000 percent each side is 40000 pixels, which passes the limit per side, but the product
  // of 1.6 billion pixels is refused by the separate limit on the total.
  auto many = run(e, "file.placeEmbedded", {{"path", path}, {"scale", 40000}});  // 40000² pixels
  ASSERT_FALSE(many);
  EXPECT_NE(many.error().message.find("in all"), std::string::npos) << many.error().message;

  // A linked file is looked at when it is placed, so a path to nothing fails at once, with the
  // path leading the message.
  auto missing = run(e, "file.placeLinked", {{"path", dir / "gone.png"}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message.rfind(dir / "gone.png" + std::string(": "), 0), 0u) << missing.error().message;
  auto broken = run(e, "file.placeEmbedded", {{"path", junk}});
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message.rfind(junk + ": ", 0), 0u) << broken.error().message;
  auto no_path = run(e, "file.placeEmbedded", json::object());
  ASSERT_FALSE(no_path);
  // A missing path is a fault of the call and has its own error kind, unlike the oversized picture
  // above, which is a failure of the work itself.
  EXPECT_EQ(no_path.error().kind, CommandError::Kind::InvalidParams);

  EXPECT_EQ(slot_of(e).document, before);
  EXPECT_EQ(slot_of(e).revision, revision);
}

TEST(RevertTest, ReloadsAsOneUndoableStepAndCountsAsSaved) {
  test::TempDir dir;
  doc::Document d = doc::new_document("Mine", 64, 64, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.layers.push_back(doc::new_layer("Saved", raster::new_surface(doc::layer_pixel_format(d))));
  auto saved = io::save_document(d, "mine.qvdoc");
  ASSERT_TRUE(saved);
  const std::string path = dir / "mine.qvdoc";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(saved->bytes.data()),
                                              static_cast<std::streamsize>(saved->bytes.size()));

  // The engine gets the document without a path, although the same content is already on disk.
  // Revert depends on the slot's path, so it is unavailable until that is set below.
  Engine e = engine_with(d);
  EXPECT_EQ(command_unavailable_reason(e, "file.revert"),
            std::optional<std::string>("the document has never been saved"));
  slot_of(e).path = path;
  const uint64_t doc_id = doc_of(e).id;
  // Three new layers on top of the saved one make four, so the reload to one layer and the undo
  // back to four can both be seen.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(run(e, "layer.new.layer"));
  ASSERT_EQ(doc_of(e).layers.size(), 4u);
  // The slot holds its document as const, so the rename is made on a copy that then replaces it.
  // This goes round the commands and adds no history step of its own.
  slot_of(e).document = std::make_shared<const doc::Document>([&] {
    doc::Document renamed = doc_of(e);
    renamed.name = "Renamed";
    return renamed;
  }());

  auto r = run(e, "file.revert");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(result_json(r), (json{{"layers", 1}, {"path", path}}));
  ASSERT_EQ(doc_of(e).layers.size(), 1u);
  EXPECT_EQ(doc_of(e).layers[0].name, "Saved");
  // The name and id stay those of the open document; the layers are what comes from the file.
  // Taking the name from the file would give Mine.
  EXPECT_EQ(doc_of(e).name, "Renamed");
  EXPECT_EQ(doc_of(e).id, doc_id);
  // The layer that was active before may not exist in the reloaded document, so the selection has
  // to move to one that does.
  EXPECT_EQ(slot_of(e).active_layer_id, doc_of(e).layers[0].id);
  // Revert is a step in the history and still leaves the document unmodified, because its content
  // now matches the file.
  EXPECT_FALSE(slot_of(e).modified());
  EXPECT_EQ(slot_of(e).history.current_label, "Revert");

  ASSERT_TRUE(run(e, "edit.undo"));
  EXPECT_EQ(doc_of(e).layers.size(), 4u);

  // Having a path is not enough: availability also depends on the file still being there, and the
  // reason names it.
  std::filesystem::remove(path);
  EXPECT_EQ(command_unavailable_reason(e, "file.revert"), std::optional<std::string>(path + " is not a file on disk"));
}

TEST(CloseAllTest, ClosesEveryDocument) {
  Engine e = square_engine(16);
  // One document comes from the engine helper and one is added here, which makes the two that are
  // reported as closed.
  add_document(e, doc::new_document("Two", 8, 8, raster::ColorMode::Rgb, raster::SampleType::U8));
  auto r = run(e, "file.closeAll");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(result_json(r), (json{{"closed", 2}}));
  EXPECT_TRUE(e.slots.empty());
  EXPECT_EQ(command_unavailable_reason(e, "file.closeAll"), std::optional<std::string>("no document open"));
}

TEST(ClearCanvasGuidesTest, KeepsOnlyGuidesStrictlyInsideAnArtboard) {
  doc::Document d = doc::new_document("G", 400, 400, raster::ColorMode::Rgb, raster::SampleType::U8);
  doc::GroupContent board;
  board.artboard.emplace();
  // The board spans x 100 to 200 and y 0 to 50. A vertical guide stays only if 100 < x < 200, so
  // 150 and 199.5 stay while 100, on the edge, and 50 go. Of the horizontal ones 10 stays and 50,
  // on the lower edge, goes: three cleared in all.
  board.artboard->rect = geom::Rect{100, 0, 200, 50};
  d.layers.push_back(doc::new_layer("Board", std::move(board)));
  d.guides.vertical = {150.0f, 100.0f, 50.0f, 199.5f};
  d.guides.horizontal = {10.0f, 50.0f};
  Engine e = engine_with(std::move(d));

  auto r = run(e, "view.clearCanvasGuides");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(result_json(r), (json{{"cleared", 3}}));
  EXPECT_EQ(doc_of(e).guides.vertical, (std::vector<float>{150.0f, 199.5f}));
  EXPECT_EQ(doc_of(e).guides.horizontal, (std::vector<float>{10.0f}));
  EXPECT_EQ(slot_of(e).history.current_label, "Clear Canvas Guides");

  // A second run finds nothing to clear. It succeeds with a count of 0 but must not raise the
  // revision, or the document would seem changed.
  const uint64_t revision = slot_of(e).revision;
  auto again = run(e, "view.clearCanvasGuides");
  ASSERT_TRUE(again);
  EXPECT_EQ(result_json(again), (json{{"cleared", 0}}));
  EXPECT_EQ(slot_of(e).revision, revision);
}

// An empty rectangle gives a pixel layer without content, which the rectangle test below uses. The
// rectangle may also lie outside any canvas, as the surface is filled without reference to a
// document.
doc::Layer square_layer(std::string name, geom::Rect rect) {
  raster::Surface s = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  const std::array<float, 4> red{1, 0, 0, 1};
  EXPECT_TRUE(raster::fill_region(s, rect, red));
  return doc::new_layer(std::move(name), std::move(s));
}

// There are two separate switches, one on the effect itself and one on the layer's whole set of
// effects. The shadow shows only when both are on, and the flatten test turns off one at a time.
doc::Effects shadow(float distance, bool effect_on = true, bool switch_on = true) {
  doc::DropShadow ds;
  ds.common.enabled = effect_on;
  ds.distance = distance;
  ds.color = color::Color{raster::ColorMode::Rgb, {0, 0, 0, 0}, 1.0f};
  doc::Effects fx;
  fx.enabled = switch_on;
  fx.items.push_back(ds);
  return fx;
}

TEST(FlattenEffectsTest, BakesVisibleEffectsOnlyAndKeepsShadowsBeyondTheCanvas) {
  doc::Document d = doc::new_document("F", 300, 300, raster::ColorMode::Rgb, raster::SampleType::U8);
  doc::Layer shadowed = square_layer("Shadowed", {100, 100, 200, 200});
  shadowed.effects = shadow(150);
  // Opacity and mask are set to show how they are treated differently: the mask is absorbed into
  // the pixels, while the opacity stays a property of the layer.
  shadowed.opacity = 0.5f;
  shadowed.mask = doc::new_white_mask();
  doc::Layer off = square_layer("Off", {0, 0, 10, 10});
  off.effects = shadow(10, true, false);
  doc::Layer disabled = square_layer("Disabled", {0, 0, 10, 10});
  disabled.effects = shadow(10, false, true);
  d.layers = {shadowed, off, disabled};
  Engine e = engine_with(std::move(d));

  auto r = run(e, "file.scripts.flattenAllLayerEffects");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(result_json(r), (json{{"flattened", 1}}));
  const doc::Layer& flat = doc_of(e).layers[0];
  ASSERT_TRUE(std::holds_alternative<raster::Surface>(flat.content));
  EXPECT_TRUE(flat.effects.items.empty());
  EXPECT_FALSE(flat.mask);
  // The opacity must not be drawn into the pixels as well, since it would then apply twice: 0.5 ×
  // 0.5 = 0.25.
  EXPECT_EQ(flat.opacity, 0.5f);
  // The shadow lies 150 pixels to one side of a layer in the middle of a 300-pixel canvas, so half of
  // it falls outside the canvas, whichever way the light comes from; it is kept.
  const geom::Rect b = raster::surface_content_bounds(std::get<raster::Surface>(flat.content));
  EXPECT_GE(b.width(), 240) << b.x0 << " " << b.x1;
  EXPECT_TRUE(b.x0 <= -40 || b.x1 >= 340) << b.x0 << " " << b.x1;
  // Effects that do not show are neither drawn nor dropped, so switching them on later still
  // works.
  EXPECT_EQ(doc_of(e).layers[1].effects, shadow(10, true, false));
  EXPECT_EQ(doc_of(e).layers[2].effects, shadow(10, false, true));
  EXPECT_EQ(slot_of(e).history.current_label, "Flatten All Layer Effects");
}

TEST(FlattenEffectsTest, FarOffLayerIsRefusedAndNothingChanges) {
  doc::Document d = doc::new_document("F", 300, 300, raster::ColorMode::Rgb, raster::SampleType::U8);
  // Flattening keeps what lies beyond the canvas, so the area to draw must reach from the
  // 300-pixel canvas out to x 400010, which is over the limit on a side.
  doc::Layer far = square_layer("Far", {400000, 0, 400010, 10});
  far.effects = shadow(5);
  d.layers = {far};
  Engine e = engine_with(std::move(d));
  const DocumentPtr before = slot_of(e).document;
  auto r = run(e, "file.scripts.flattenAllLayerEffects");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("more than 300000 on a side"), std::string::npos) << r.error().message;
  // The slot still holds the same document object, so the refusal came before anything was
  // replaced.
  EXPECT_EQ(slot_of(e).document, before);
}

TEST(RenderLayerFlattenedTest, RectangleFromTheGivenOneAndTheLayersPixels) {
  const doc::Layer small = square_layer("S", {10, 10, 20, 20});
  const doc::Layer empty = square_layer("E", {});
  const doc::Layer group = doc::new_layer("G", doc::GroupContent{});
  const doc::Layer far = square_layer("F", {0, 0, 4, 4});
  // The result is the smallest rectangle round both the given one and the layer's pixels, widened
  // by 256 on every side when effects are kept. {15, 15, 40, 30} with pixels at {10, 10, 20, 20}
  // gives {10, 10, 40, 30}; with effects, 0 to 100 becomes -256 to 356. An empty rectangle on
  // either side adds nothing, and a group counts as having no pixels of its own. In the last row
  // the widening would pass the integer range, so x stops at its limits.
  struct Case {
    const doc::Layer* layer;
    geom::Rect given;
    bool keep;
    geom::Rect expected;
  } cases[] = {
      {&small, {0, 0, 100, 100}, true, {-256, -256, 356, 356}},
      {&small, {0, 0, 100, 100}, false, {0, 0, 100, 100}},
      {&small, {15, 15, 40, 30}, false, {10, 10, 40, 30}},
      {&small, {}, false, {10, 10, 20, 20}},
      {&empty, {0, 0, 100, 100}, false, {0, 0, 100, 100}},
      {&group, {5, 5, 6, 6}, true, {-251, -251, 262, 262}},
      {&far, {INT32_MIN + 10, 0, INT32_MAX - 10, 1}, true, {INT32_MIN, -256, INT32_MAX, 260}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(edit::flattened_layer_rect(*c.layer, c.given, c.keep), c.expected) << c.layer->name;
}

// The layer is drawn alone at full strength whatever its opacity, visibility, blend mode and clipping,
// through its mask, into the format asked for; its effects show only when kept.
TEST(RenderLayerFlattenedTest, TheLayerAloneThroughItsMask) {
  doc::Document d = doc::new_document("R", 100, 80, raster::ColorMode::Rgb, raster::SampleType::U8);
  doc::Layer layer = square_layer("Square", {20, 20, 60, 60});
  layer.opacity = 0.3f;
  layer.fill_opacity = 0.5f;
  layer.visible = false;
  layer.blend = color::BlendMode::Multiply;
  layer.clipped = true;
  layer.mask = doc::new_white_mask();
  const std::array<float, 1> black{0.0f};
  // Black over x 20 to 40 hides the left half of the square, leaving 40 to 60 as the part that
  // should be drawn.
  ASSERT_TRUE(raster::fill_region(layer.mask->surface, {20, 20, 40, 60}, black));
  layer.effects = shadow(30);
  // The layer below covers the whole canvas, so if it were drawn too, the bounds would grow to 100
  // × 80 and the test would notice.
  d.layers = {square_layer("Below", {0, 0, 100, 80}), layer};
  const raster::PixelFormat u16{raster::ColorMode::Rgb, raster::SampleType::U16, true};

  const raster::Surface plain = edit::render_layer_flattened(d, d.layers[1], doc::canvas_rect(d), u16, false);
  EXPECT_EQ(plain.format, u16);
  EXPECT_EQ(raster::surface_content_bounds(plain), (geom::Rect{40, 20, 60, 60}));
  std::vector<float> px(4);
  raster::sample_pixel(plain, 50, 30, px);
  EXPECT_EQ(px, (std::vector<float>{1, 0, 0, 1}));  // neither the opacity nor the fill opacity applies
  raster::sample_pixel(plain, 30, 30, px);
  EXPECT_EQ(px[3], 0.0f);  // under the black part of the mask
  EXPECT_TRUE(d.layers[1].effects.enabled);  // the document's own layer is left as it was

  const raster::Surface kept = edit::render_layer_flattened(d, d.layers[1], doc::canvas_rect(d), u16, true);
  const geom::Rect shown = raster::surface_content_bounds(kept);
  // The shadow, 30 pixels from the shape, widens what is drawn beyond the 20-pixel visible square.
  EXPECT_GE(shown.width(), 40) << shown.x0 << " " << shown.x1;
  // The union with the visible square changes nothing only if that square already lies inside the
  // drawn area, so the shadow was added to the shape and did not replace it.
  EXPECT_EQ(geom::rect_union(shown, {40, 20, 60, 60}), shown);
}

// Three masks, three outcomes: an enabled one on a pixel layer is applied, a disabled one is left
// alone and counted nowhere, and an enabled one on a group is left in place and counted as
// skipped.
TEST(FlattenMasksTest, AppliesEnabledMasksOfPixelLayersAndSkipsOtherKinds) {
  doc::Document d = doc::new_document("M", 300, 300, raster::ColorMode::Rgb, raster::SampleType::U8);
  doc::Layer hidden = square_layer("Hidden", {0, 0, 50, 50});
  hidden.mask = doc::new_hide_all_mask();
  hidden.effects = shadow(3);
  doc::Layer disabled = square_layer("Disabled", {0, 0, 50, 50});
  disabled.mask = doc::new_hide_all_mask();
  disabled.mask->enabled = false;
  doc::Layer group = doc::new_layer("Group", doc::GroupContent{});
  group.mask = doc::new_hide_all_mask();
  d.layers = {hidden, disabled, group};
  Engine e = engine_with(std::move(d));

  auto r = run(e, "file.scripts.flattenAllMasks");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(result_json(r), (json{{"flattened", 1}, {"skipped", 1}}));
  const doc::Layer& flat = doc_of(e).layers[0];
  EXPECT_FALSE(flat.mask);
  // A mask that hides everything leaves a pixel layer with no content. The layer itself remains,
  // with its effects.
  EXPECT_TRUE(raster::surface_content_bounds(std::get<raster::Surface>(flat.content)).empty());
  EXPECT_EQ(flat.effects, shadow(3));  // effects stay on the layer
  EXPECT_TRUE(doc_of(e).layers[1].mask);
  EXPECT_TRUE(doc_of(e).layers[2].mask);
}

}  // namespace
}  // namespace qv::commands::place_revert_test
