// The clipboard commands: copy (layer, merged, channel), paste and paste in place, a new document from
// the clipboard, cut, and the two layer-via commands, with their refusals and undo.
#include "commands/clipboard/clipboard.hpp"

#include <gtest/gtest.h>

#include "doc/tree.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::clipboard_test {
namespace {

using namespace engine;

using testing::doc_of;
using testing::run;
using testing::slot_of;

using nlohmann::json;
using Px = std::array<float, 4>;

// std::get throws std::bad_variant_access when the layer holds a group or text, so pass raster
// layers here. The reference points into the layer, so read it again through doc_of after a
// command or an undo has replaced the document.
const raster::Surface& pixels(const doc::Layer& l) {
  return std::get<raster::Surface>(l.content);
}

// Px has four floats, so this reader suits surfaces with colour and alpha; single-channel surfaces
// go through grey_at.
Px px(const raster::Surface& s, int32_t x, int32_t y) {
  Px out{};
  raster::sample_pixel(s, x, y, out);
  return out;
}

// Two floats are passed although one is returned: clipboard images taken from a channel carry grey
// plus alpha, while channel and selection surfaces hold grey alone. One helper can then read both
// kinds.
float grey_at(const raster::Surface& s, int32_t x, int32_t y) {
  float v[2] = {};
  raster::sample_pixel(s, x, y, v);
  return v[0];
}

// Builds selections as well as alpha channels. The format has no alpha, so the fill takes one
// value, and storage is 8-bit: 0.5 falls between 127/255 and 128/255, which is why tests that read
// such values back allow 1/255 of error.
raster::Surface grey_surface(geom::Rect r, float value) {
  raster::Surface s = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
  const float v[1] = {value};
  (void)raster::fill_region(s, r, v);
  return s;
}

// A layer holding `colour` over `r`.
doc::Layer filled_layer(std::string name, geom::Rect r, Px colour) {
  raster::Surface s = raster::new_surface(testing::rgba8());
  (void)raster::fill_region(s, r, colour);
  return doc::new_layer(std::move(name), std::move(s));
}

// A `w` × `h` document with one layer "Photo" holding opaque red over `r`; the layer is active.
Engine engine_with_red(uint32_t w, uint32_t h, geom::Rect r) {
  // A new RGB document starts without layers, so "Photo" gets index 0 and the layer counts in the
  // tests start from one.
  doc::Document d = doc::new_document("C", w, h, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.layers.push_back(filled_layer("Photo", r, {1, 0, 0, 1}));
  Engine e = commands::new_full_engine();
  add_document(e, std::move(d));
  return e;
}

// Changes the active document in place of a command, without an undo step.
template <typename Fn>
void edit_doc(Engine& e, Fn&& fn) {
  // Works on a copy and then swaps the slot's pointer, so whoever still holds the old document
  // pointer keeps an unchanged document. The slot's revision and history are left alone, which
  // lets tests set up state and still assert that a command added no undo step. A document must be
  // active.
  doc::Document d = doc_of(e);
  fn(d);
  e.slots[*e.active_document].document = std::make_shared<const doc::Document>(std::move(d));
}

// Replaces the current selection with a rectangle of uniform coverage. It goes through edit_doc,
// so it can be called between commands without disturbing the history checks.
void select(Engine& e, geom::Rect r, float coverage = 1.0f) {
  edit_doc(e, [&](doc::Document& d) { d.selection = grey_surface(r, coverage); });
}

doc::LayerId add_layer(Engine& e, doc::Layer layer) {
  // The id has to be read before the layer is moved into the document. The new layer goes on top
  // but does not become active; tests that need it active call make_layer_active with the returned
  // id.
  const doc::LayerId id = layer.id;
  edit_doc(e, [&](doc::Document& d) { d.layers.push_back(std::move(layer)); });
  return id;
}

// Channels are appended, so the first one added to a document is the one that a target of kind
// Alpha with index 0 refers to.
void add_alpha_channel(Engine& e, geom::Rect r, float value) {
  doc::Channel alpha;
  alpha.surface = grey_surface(r, value);
  edit_doc(e, [&](doc::Document& d) { d.channels.push_back(std::move(alpha)); });
}

// A type layer whose rendering is opaque blue over `r`.
doc::Layer type_layer(geom::Rect r) {
  // An empty rectangle still leaves the text with a rendering surface, just one without pixels.
  // The refusals to cut or paste into a type layer therefore do not depend on the rendering being
  // absent.
  doc::TextContent text;
  text.cache = raster::new_surface(testing::rgba8());
  (void)raster::fill_region(*text.cache, r, Px{0, 0, 1, 1});
  return doc::new_layer("T", std::move(text));
}

// Command results give left, top, width and height, whereas geom::Rect takes left, top, right and
// bottom. The rectangle {10, 10, 20, 30} is thus reported as bounds(10, 10, 10, 20).
json bounds(int x, int y, int w, int h) {
  return json{{"bounds", {x, y, w, h}}};
}

// ---------------------------------------------------------------- copy

TEST(ClipboardCopyTest, LayerCopyIsTheContentInsideTheCanvas) {
  // The layer reaches 20 pixels past the left edge; without a selection only its canvas part is taken.
  Engine e = engine_with_red(300, 200, {-20, 10, 50, 40});
  const uint64_t revision = slot_of(e).revision;
  auto r = run(e, "edit.copy");
  ASSERT_TRUE(r) << r.error().text();
  // The layer spans -20 to 50 across and 10 to 40 down; cut at the canvas edge that leaves 0 to
  // 50, hence a width of 50 and a height of 30.
  EXPECT_EQ(result_value(r), bounds(0, 10, 50, 30));
  ASSERT_TRUE(e.clipboard);
  EXPECT_EQ(e.clipboard->rect, (geom::Rect{0, 10, 50, 40}));
  EXPECT_EQ(px(e.clipboard->surface, 0, 10), (Px{1, 0, 0, 1}));
  EXPECT_EQ(px(e.clipboard->surface, -5, 10), (Px{0, 0, 0, 0}));  // kept at its place, canvas only
  // Copying writes the engine's clipboard and nothing in the document, so neither the revision nor
  // the undo list may move.
  EXPECT_EQ(slot_of(e).revision, revision);
  EXPECT_TRUE(slot_of(e).history.undo.empty());
}

TEST(ClipboardCopyTest, SelectionCoverageWeightsAlpha) {
  Engine e = engine_with_red(300, 200, {0, 0, 300, 200});
  select(e, {10, 10, 20, 30}, 0.5f);
  auto r = run(e, "edit.copy");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(result_value(r), bounds(10, 10, 10, 20));
  // Coverage 0.5 multiplies the opaque alpha to about 0.5, while red stays exactly 1. The colour
  // is not premultiplied; scaling it as well would darken the pasted result.
  const Px p = px(e.clipboard->surface, 15, 15);
  EXPECT_EQ(p[0], 1.0f);  // colour left as it is
  EXPECT_NEAR(p[3], 0.5f, 1.0f / 255);
}

TEST(ClipboardCopyTest, SoftSelectionWeightsEveryPixelAcrossTileEdges) {
  // Alpha and coverage vary per pixel over an area that straddles four tiles.
  const geom::Rect area{250, 250, 262, 263};
  // Tiles are 256 pixels wide and high, so an area from 250 to 262 across and 250 to 263 down
  // crosses a tile border in both directions.
  raster::Surface layer = raster::new_surface(testing::rgba8());
  raster::Surface sel = grey_surface({}, 0);
  // Pixels are written from 240 to 269, beyond the selected area, so a crop that missed its edge
  // would show up as non-empty pixels around it.
  for (int32_t y = 240; y < 270; ++y)
    for (int32_t x = 240; x < 270; ++x) {
      // The casts wrap modulo 256, which scatters the alpha values. At (250, 250), 250 * 7 + 250 =
      // 2000 becomes 208, and the coverage formula below gives 4501, which becomes 149.
      const float p[4] = {raster::decode_u8(static_cast<uint8_t>(x)), 0.5f, 0.25f,
                          raster::decode_u8(static_cast<uint8_t>(x * 7 + y))};
      raster::write_pixel(layer, x, y, p);
    }
  for (int32_t y = area.y0; y < area.y1; ++y)
    for (int32_t x = area.x0; x < area.x1; ++x) {
      const float c[1] = {raster::decode_u8(static_cast<uint8_t>(x * 13 + y * 5 + 1))};
      raster::write_pixel(sel, x, y, c);
    }
  // Calls the cropping step directly with a limiting rectangle far larger than the area, so that
  // the selection alone decides what remains.
  const Clipboard image = crop_to_selection(layer, &sel, {0, 0, 1000, 1000});
  // Reads at least five pixels past the area on every side to check that the surroundings came out
  // fully empty.
  for (int32_t y = 245; y < 268; ++y)
    for (int32_t x = 245; x < 268; ++x) {
      const Px got = px(image.surface, x, y);
      if (!area.contains(x, y)) {
        EXPECT_EQ(got, (Px{0, 0, 0, 0})) << x << "," << y;
        continue;
      }
      const Px was = px(layer, x, y);
      const float c = raster::decode_u8(static_cast<uint8_t>(x * 13 + y * 5 + 1));
      EXPECT_EQ(got[0], was[0]) << x << "," << y;
      // Exact equality is intended: the product of alpha and coverage is rounded to 8 bits once.
      // Rounding at an extra step, or handling pixels near a tile border differently, would break
      // it.
      EXPECT_EQ(got[3], raster::decode_u8(raster::encode_u8(was[3] * c))) << x << "," << y;
    }
}

TEST(ClipboardCopyTest, LargeCopySharesWholeTilesAndMatchesTheLayer) {
  // Full tiles under full coverage are shared; partial ones are cut at the selection's edge.
  Engine e = engine_with_red(1024, 1024, {0, 0, 1024, 1024});
  // The left edge at 100 cuts through tile column 0 and the bottom edge at 700 through row 2,
  // which covers 512 to 767. Tile {1, 0} covers 256 to 511 across and 0 to 255 down, so it lies
  // wholly inside.
  select(e, {100, 0, 1024, 700});
  ASSERT_TRUE(run(e, "edit.copy"));
  const raster::Surface& layer = pixels(doc_of(e).layers[0]);
  const raster::Surface& clip = e.clipboard->surface;
  EXPECT_EQ(e.clipboard->rect, (geom::Rect{100, 0, 1024, 700}));
  EXPECT_EQ(clip.tiles.at({1, 0}), layer.tiles.at({1, 0}));  // shared, not copied
  EXPECT_EQ(px(clip, 99, 5)[3], 0.0f);
  EXPECT_EQ(px(clip, 100, 699), (Px{1, 0, 0, 1}));
  EXPECT_EQ(px(clip, 100, 700)[3], 0.0f);
}

TEST(ClipboardCopyTest, EmptyAreaFailsAndKeepsThePreviousImage) {
  Engine e = engine_with_red(300, 200, {0, 0, 50, 50});
  ASSERT_TRUE(run(e, "edit.copy"));
  const geom::Rect before = e.clipboard->rect;
  select(e, {100, 100, 150, 150});  // over transparent pixels only
  // All three commands report the same copy message, the cut included, because a cut has to obtain
  // its copy before it may clear anything. A failure therefore leaves the earlier clipboard image
  // and the history untouched.
  for (const char* id : {"edit.copy", "edit.cut", "edit.copyMerged"}) {
    auto r = run(e, id);
    ASSERT_FALSE(r) << id;
    EXPECT_EQ(r.error().text(), "Could not copy: the selected area is empty") << id;
    EXPECT_EQ(e.clipboard->rect, before) << id;
  }
  EXPECT_TRUE(slot_of(e).history.undo.empty());
}

TEST(ClipboardCopyTest, MergedCopyLeavesOutTheTransparentBorder) {
  Engine e = engine_with_red(300, 200, {20, 30, 60, 70});
  add_layer(e, filled_layer("Top", {50, 60, 100, 90}, {0, 0, 1, 1}));
  // Covers the whole canvas, so counting this invisible layer would turn the bounds into 300 by
  // 200. Without it, the union of the two visible rectangles is {20, 30, 100, 90}, or 80 by 60.
  doc::Layer hidden = filled_layer("Hidden", {0, 0, 300, 200}, {0, 1, 0, 1});
  hidden.visible = false;
  add_layer(e, std::move(hidden));
  auto r = run(e, "edit.copyMerged");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(result_value(r), bounds(20, 30, 80, 60));
  // The point (55, 65) lies in both visible layers; blue wins because later entries in the layer
  // list are drawn above earlier ones.
  EXPECT_EQ(px(e.clipboard->surface, 55, 65), (Px{0, 0, 1, 1}));
  EXPECT_EQ(px(e.clipboard->surface, 25, 35), (Px{1, 0, 0, 1}));
}

TEST(ClipboardCopyTest, ChannelCopies) {
  // An alpha channel copies over the whole canvas (every pixel has alpha 1) as grey with alpha.
  Engine e = engine_with_red(300, 200, {0, 0, 10, 10});
  add_alpha_channel(e, {0, 0, 100, 100}, 0.8f);
  edit_doc(e, [](doc::Document& d) {  // a half-transparent black pixel for the component copy
    (void)raster::fill_region(std::get<raster::Surface>(d.layers[0].content), {5, 5, 6, 6},
                              Px{0, 0, 0, 0.5f});
  });

  e.slots[0].channel_view.target_channel = {ChannelTarget::Kind::Alpha, 0};
  auto r = run(e, "edit.copy");
  ASSERT_TRUE(r) << r.error().text();
  // The channel was filled over 100 by 100 pixels only, yet the reported bounds are the full
  // canvas. Places without stored values copy as grey 0 with alpha 1, so they count as content.
  EXPECT_EQ(result_value(r), (json{{"bounds", {0, 0, 300, 200}}, {"channel", true}}));
  EXPECT_EQ(e.clipboard->surface.format,
            (raster::PixelFormat{raster::ColorMode::Grayscale, raster::SampleType::U8, true}));
  EXPECT_NEAR(grey_at(e.clipboard->surface, 50, 50), 0.8f, 1.0f / 255);
  EXPECT_EQ(grey_at(e.clipboard->surface, 200, 150), 0.0f);

  // Component 0 of the layer, composited over white: 0 at alpha 0.5 gives 0.5; a selection sets alpha.
  e.slots[0].channel_view.target_channel = {ChannelTarget::Kind::Component, 0};
  // Coverage affects the alpha of the copied image and not its grey, so both values read below
  // come out near 0.5 but for different reasons: grey from compositing over white, alpha from the
  // selection.
  select(e, {0, 0, 10, 10}, 0.5f);
  r = run(e, "edit.copy");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(result_value(r), (json{{"bounds", {0, 0, 10, 10}}, {"channel", true}}));
  float v[2] = {};
  raster::sample_pixel(e.clipboard->surface, 5, 5, v);
  EXPECT_NEAR(v[0], 0.5f, 1.0f / 255);
  EXPECT_NEAR(v[1], 0.5f, 1.0f / 255);

  // A component beyond the layer's colour channels is no channel target: the layer's pixels are copied.
  e.slots[0].channel_view.target_channel = {ChannelTarget::Kind::Component, 3};
  // An RGB layer has colour components 0 to 2, so index 3 resolves to no channel and the ordinary
  // layer path applies.
  EXPECT_EQ(single_channel_target(e).kind, ChannelTarget::Kind::None);
}

TEST(ClipboardCopyTest, AvailabilityMessages) {
  Engine none = commands::new_full_engine();
  EXPECT_EQ(command_unavailable_reason(none, "edit.copy"), "no document open");
  // A paste without an open document can create one, so the missing image is what stands in its
  // way. Paste in place needs an existing document and reports that first.
  EXPECT_EQ(command_unavailable_reason(none, "edit.paste"), "the clipboard is empty");
  EXPECT_EQ(command_unavailable_reason(none, "file.newFromClipboard"), "the clipboard is empty");
  EXPECT_EQ(command_unavailable_reason(none, "edit.pasteSpecial.pasteInPlace"), "no document open");

  Engine e = engine_with_red(100, 100, {0, 0, 10, 10});
  const doc::LayerId group = add_layer(e, doc::new_layer("G", doc::GroupContent{}));
  ASSERT_TRUE(make_layer_active(e, group));
  EXPECT_EQ(command_unavailable_reason(e, "edit.copy"), "the active layer (Group) has no pixels");
  EXPECT_EQ(command_unavailable_reason(e, "edit.cut"), "the active layer has no pixels");
  EXPECT_EQ(command_unavailable_reason(e, "edit.pasteSpecial.pasteInPlace"), "the clipboard is empty");
  // A missing reason means the command is available. A group has no pixels to copy, but without a
  // selection this command duplicates the whole layer, which works for groups too.
  EXPECT_FALSE(command_unavailable_reason(e, "layer.new.layerViaCopy"));
}

// ---------------------------------------------------------------- paste

TEST(ClipboardPasteTest, RoundTripKeepsThePositionOnANewLayer) {
  Engine e = engine_with_red(1000, 1000, {0, 0, 1000, 1000});
  select(e, {100, 100, 200, 200});
  ASSERT_TRUE(run(e, "edit.copy"));
  // Kept so that the end of the test can check that undo makes the original layer active again,
  // not merely that it removes the pasted one.
  const doc::LayerId photo = doc_of(e).layers[0].id;
  auto r = run(e, "edit.paste");
  ASSERT_TRUE(r) << r.error().text();
  const doc::Document& d = doc_of(e);
  ASSERT_EQ(d.layers.size(), 2u);
  const doc::Layer& pasted = d.layers[1];
  EXPECT_EQ(result_value(r), (json{{"layer", pasted.id}, {"offset", {0, 0}}}));
  EXPECT_EQ(pasted.name, "Layer 1");
  EXPECT_EQ(raster::surface_content_bounds(pixels(pasted)), (geom::Rect{100, 100, 200, 200}));
  // Pasting as a new layer drops the selection within the same undo step, which is why a single
  // undo brings it back.
  EXPECT_FALSE(d.selection);
  EXPECT_EQ(slot_of(e).active_layer_id, pasted.id);
  EXPECT_EQ(slot_of(e).history.current_label, "Paste");
  EXPECT_TRUE(e.clipboard);

  ASSERT_TRUE(undo(e));
  EXPECT_EQ(doc_of(e).layers.size(), 1u);
  EXPECT_TRUE(doc_of(e).selection);
  EXPECT_EQ(slot_of(e).active_layer_id, photo);
}

TEST(ClipboardPasteTest, Offsets) {
  struct Case {
    uint32_t side;      // of the document pasted into
    geom::Rect copied;  // the clipboard image's rectangle
    json params;
    bool in_place;
    std::array<int, 2> offset;
  };
  // The offset is the target centre minus the image centre. For the second case that is 75 - 150 =
  // -75; in the third, 500 - 49 = 451 across and 500 - 50 = 450 down. A non-numeric coordinate
  // counts as 0 and extra entries are ignored, while a null or too short centre falls back to the
  // middle of the canvas, giving 500 - 150 = 350.
  const Case cases[] = {
      {1000, {100, 100, 200, 200}, json::object(), false, {0, 0}},
      {150, {100, 100, 200, 200}, json::object(), false, {-75, -75}},  // does not fit: centred
      {1000, {-1, 0, 99, 100}, json::object(), false, {451, 450}},     // one pixel outside: centred
      {1000, {100, 100, 200, 200}, {{"center", {10, 20}}}, false, {-140, -130}},
      {1000, {100, 100, 200, 200}, {{"center", {"a", 20, 99}}}, false, {-150, -130}},
      {1000, {100, 100, 200, 200}, {{"center", nullptr}}, false, {350, 350}},
      {1000, {100, 100, 200, 200}, {{"center", {5}}}, false, {350, 350}},
      {1000, {101, 100, 200, 200}, json::object(), false, {0, 0}},
      {100, {101, 100, 200, 200}, json::object(), false, {-101, -100}},  // -100.5 rounds away from zero
      {150, {500, 500, 600, 600}, {{"center", {0, 0}}}, true, {0, 0}},   // in place ignores everything
  };
  for (const Case& c : cases) {
    // A fresh engine for each case keeps pasted layers and clipboard images of earlier cases from
    // influencing the fit and the offset.
    Engine e = commands::new_full_engine();
    add_document(e, doc::new_document("P", c.side, c.side, raster::ColorMode::Rgb, raster::SampleType::U8));
    raster::Surface s = raster::new_surface(testing::rgba8());
    (void)raster::fill_region(s, c.copied, Px{0, 1, 0, 1});
    e.clipboard = Clipboard{c.copied, std::move(s)};
    auto r = run(e, c.in_place ? "edit.pasteSpecial.pasteInPlace" : "edit.paste", c.params);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(result_value(r)["offset"], json(c.offset)) << c.params.dump();
    const geom::Rect moved{c.copied.x0 + c.offset[0], c.copied.y0 + c.offset[1], c.copied.x1 + c.offset[0],
                           c.copied.y1 + c.offset[1]};
    // Also proves that a paste keeps pixels beyond the canvas: the in-place case leaves the image
    // at 500 to 600 in a document 150 pixels wide.
    EXPECT_EQ(raster::surface_content_bounds(pixels(doc_of(e).layers.back())), moved) << c.params.dump();
  }
}

TEST(ClipboardPasteTest, ToTheEdgeOfThePlane) {
  // Centred next to the largest coordinate: the tiles there cover 255 columns and still hold 256.
  Engine e = engine_with_red(100, 100, {0, 0, 20, 20});
  ASSERT_TRUE(run(e, "edit.copy"));
  // The image centre is (10, 10), so the offset is 2147483627 and the right edge lands exactly on
  // 2147483647, the largest int32_t. Edges are exclusive, so the last pixel column is 2147483646.
  auto r = run(e, "edit.paste", {{"center", {2147483637, 50}}});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(result_value(r)["offset"], json({2147483627, 40}));
  const raster::Surface& pasted = pixels(doc_of(e).layers.back());
  // Tile buffers keep their full size even where the coordinate range ends one column early; code
  // that indexes by the normal row length would otherwise read out of bounds.
  for (const auto& [key, tile] : pasted.tiles) EXPECT_EQ(tile->size(), raster::tile_byte_size(pasted.format));
  EXPECT_EQ(raster::surface_content_bounds(pasted), (geom::Rect{2147483627, 40, 2147483647, 60}));
  EXPECT_EQ(px(pasted, 2147483646, 59), (Px{1, 0, 0, 1}));
}

TEST(ClipboardPasteTest, ChannelImageIntoRgbDocumentIsGrey) {
  Engine e = engine_with_red(100, 100, {0, 0, 10, 10});
  raster::Surface s = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, true});
  const float grey[2] = {0.4f, 1.0f};
  (void)raster::fill_region(s, {0, 0, 20, 20}, grey);
  e.clipboard = Clipboard{{0, 0, 20, 20}, std::move(s)};
  ASSERT_TRUE(run(e, "edit.paste"));
  const raster::Surface& layer = pixels(doc_of(e).layers.back());
  // The new layer takes the document's format rather than the clipboard's. One grey value fills
  // all three colour components, so they must match exactly even though 0.4 itself is rounded.
  EXPECT_EQ(layer.format, testing::rgba8());
  const Px p = px(layer, 5, 5);
  EXPECT_NEAR(p[0], 0.4f, 1.0f / 255);
  EXPECT_EQ(p[0], p[1]);
  EXPECT_EQ(p[1], p[2]);
}

TEST(ClipboardPasteTest, IntoTargetedChannels) {
  Engine e = engine_with_red(100, 100, {0, 0, 100, 100});
  add_alpha_channel(e, {0, 0, 100, 100}, 0.2f);
  const doc::LayerId text = add_layer(e, type_layer({}));
  raster::Surface s = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, true});
  const float white[2] = {1.0f, 1.0f};
  (void)raster::fill_region(s, {10, 10, 20, 20}, white);  // (20..30) stays fully transparent
  // The image rectangle is 20 by 20 while only its upper left quarter has pixels. The reported
  // bounds follow the rectangle, and the transparent rest must leave the channel's 0.2 in place.
  e.clipboard = Clipboard{{10, 10, 30, 30}, std::move(s)};

  e.slots[0].channel_view.target_channel = {ChannelTarget::Kind::Alpha, 0};
  // The image centre is (20, 20), so for a layer paste this centre would shift the pixels by -20
  // in both directions.
  auto r = run(e, "edit.paste", {{"center", {0, 0}}});  // a channel paste is never moved
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(result_value(r), (json{{"bounds", {10, 10, 20, 20}}, {"channel", true}}));
  EXPECT_EQ(doc_of(e).layers.size(), 2u);
  EXPECT_EQ(grey_at(doc_of(e).channels[0].surface, 15, 15), 1.0f);
  EXPECT_NEAR(grey_at(doc_of(e).channels[0].surface, 25, 25), 0.2f, 1.0f / 255);  // transparent: kept
  EXPECT_EQ(slot_of(e).history.current_label, "Paste");

  // A colour component of a type layer's rendering cannot take pixels; nothing changes.
  ASSERT_TRUE(make_layer_active(e, text));
  e.slots[0].channel_view.target_channel = {ChannelTarget::Kind::Component, 1};
  const uint64_t revision = slot_of(e).revision;
  r = run(e, "edit.paste");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "the active layer has no pixels");
  EXPECT_EQ(slot_of(e).revision, revision);

  // Outside the canvas there is nothing to blend into.
  e.slots[0].channel_view.target_channel = {ChannelTarget::Kind::Alpha, 0};
  // Only the rectangle moves; the surface keeps its pixels at 10 to 20. The refusal follows from
  // the rectangle lying outside the 100 by 100 canvas.
  e.clipboard->rect = {200, 200, 210, 210};
  EXPECT_EQ(run(e, "edit.paste").error().text(), "the pasted pixels are outside the canvas");
}

TEST(ClipboardPasteTest, IntoAColourComponentOfTheLayer) {
  // Green (component 1) of a red layer takes the pasted grey by its alpha; red, blue and alpha stay.
  Engine e = engine_with_red(100, 100, {0, 0, 100, 100});
  raster::Surface s = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, true});
  // White at alpha 0.5 over a green of 0 gives 1 * 0.5 + 0 * 0.5 = 0.5.
  const float half[2] = {1.0f, 0.5f};
  (void)raster::fill_region(s, {0, 0, 10, 10}, half);
  e.clipboard = Clipboard{{0, 0, 10, 10}, std::move(s)};
  e.slots[0].channel_view.target_channel = {ChannelTarget::Kind::Component, 1};
  auto r = run(e, "edit.paste");
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_EQ(doc_of(e).layers.size(), 1u);
  const Px p = px(pixels(doc_of(e).layers[0]), 5, 5);
  EXPECT_EQ(p[0], 1.0f);
  EXPECT_NEAR(p[1], 0.5f, 1.0f / 255);
  EXPECT_EQ(p[2], 0.0f);
  EXPECT_EQ(p[3], 1.0f);
  EXPECT_EQ(px(pixels(doc_of(e).layers[0]), 15, 15), (Px{1, 0, 0, 1}));
  ASSERT_TRUE(undo(e));
  EXPECT_EQ(px(pixels(doc_of(e).layers[0]), 5, 5), (Px{1, 0, 0, 1}));
}

TEST(ClipboardPasteTest, NewDocumentFromClipboard) {
  Engine e = engine_with_red(400, 300, {0, 0, 400, 300});
  select(e, {100, 50, 300, 250});
  ASSERT_TRUE(run(e, "edit.copy"));
  // The clipboard belongs to the engine and not to a document slot, so the image outlives the
  // document it came from.
  ASSERT_TRUE(close_document(e, 0).slot);
  auto r = run(e, "edit.paste");  // no document open: a new one
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(result_value(r), (json{{"document", 0}, {"height", 200}, {"width", 200}}));
  const doc::Document& d = doc_of(e);
  EXPECT_EQ(d.name, "Untitled");
  EXPECT_EQ(d.width, 200u);
  ASSERT_EQ(d.layers.size(), 1u);
  EXPECT_EQ(d.layers[0].name, "Layer 1");
  // The selection was 100 to 300 across and 50 to 250 down. The new document takes its size, 200
  // by 200, and the pixels move to the origin.
  EXPECT_EQ(raster::surface_content_bounds(pixels(d.layers[0])), (geom::Rect{0, 0, 200, 200}));

  r = run(e, "file.newFromClipboard");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(result_value(r)["document"], 1);
  EXPECT_EQ(*e.active_document, 1u);
  EXPECT_NE(e.slots[0].document->id, e.slots[1].document->id);

  // Left and right are equal, so the width is 0 although the height is 4; one empty dimension is
  // enough for the refusal.
  e.clipboard->rect = {5, 5, 5, 9};
  EXPECT_EQ(new_document_from_clipboard(e).error().text(), "the clipboard image has no size");
  e.clipboard.reset();
  EXPECT_EQ(new_document_from_clipboard(e).error().text(), "the clipboard is empty");
  EXPECT_EQ(paste_from_clipboard(e, json::object(), false).error().text(), "the clipboard is empty");
}

// ---------------------------------------------------------------- cut

TEST(ClipboardCutTest, ReturnsTheCopyAndClears) {
  // Copy and cut run in two separate engines built alike, so the cut's result and clipboard
  // rectangle can be compared with a copy that the cut has not touched.
  Engine copy = engine_with_red(300, 200, {0, 0, 300, 200});
  select(copy, {10, 20, 40, 60});
  auto copied = run(copy, "edit.copy");
  ASSERT_TRUE(copied);

  Engine e = engine_with_red(300, 200, {0, 0, 300, 200});
  select(e, {10, 20, 40, 60});
  auto cut = run(e, "edit.cut");
  ASSERT_TRUE(cut) << cut.error().text();
  EXPECT_EQ(result_value(cut), result_value(copied));
  EXPECT_EQ(e.clipboard->rect, copy.clipboard->rect);
  EXPECT_EQ(px(e.clipboard->surface, 10, 20), (Px{1, 0, 0, 1}));
  EXPECT_EQ(slot_of(e).history.current_label, "Cut Pixels");
  const raster::Surface& layer = pixels(doc_of(e).layers[0]);
  EXPECT_EQ(px(layer, 10, 20), (Px{0, 0, 0, 0}));
  // Column 40 is the exclusive right edge of the selection, so it stays red.
  EXPECT_EQ(px(layer, 40, 20), (Px{1, 0, 0, 1}));
  ASSERT_TRUE(undo(e));
  EXPECT_EQ(px(pixels(doc_of(e).layers[0]), 10, 20), (Px{1, 0, 0, 1}));
}

TEST(ClipboardCutTest, TargetedAlphaChannelTakesTheBackgroundGrey) {
  Engine e = engine_with_red(100, 100, {0, 0, 100, 100});
  add_alpha_channel(e, {0, 0, 100, 100}, 0.2f);
  select(e, {10, 10, 30, 30});
  e.slots[0].channel_view.target_channel = {ChannelTarget::Kind::Alpha, 0};
  // A copy of the layer by value, taken to show that a cut aimed at a channel leaves the active
  // layer's pixels alone.
  const doc::Layer before = doc_of(e).layers[0];

  auto r = run(e, "edit.cut");  // white background: grey 1.0
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(result_value(r), (json{{"bounds", {10, 10, 20, 20}}, {"channel", true}}));
  const raster::Surface& channel = doc_of(e).channels[0].surface;
  EXPECT_EQ(grey_at(channel, 15, 15), 1.0f);
  EXPECT_NEAR(grey_at(channel, 35, 35), 0.2f, 1.0f / 255);
  EXPECT_NEAR(grey_at(e.clipboard->surface, 15, 15), 0.2f, 1.0f / 255);  // the clipboard has the copy
  EXPECT_EQ(pixels(doc_of(e).layers[0]), pixels(before));
  EXPECT_EQ(slot_of(e).history.current_label, "Cut Pixels");

  e.background_color = {0, 0, 0, 1};
  ASSERT_TRUE(run(e, "edit.cut"));
  EXPECT_EQ(grey_at(doc_of(e).channels[0].surface, 15, 15), 0.0f);
}

TEST(ClipboardCutTest, TypeLayerWithRenderingIsNotCut) {
  // A type layer with a rendering can be copied, but a cut of the rendering would be rendered away: the
  // command is unavailable, and neither the document nor the clipboard changes.
  Engine e = engine_with_red(100, 100, {0, 0, 10, 10});
  const doc::LayerId id = add_layer(e, type_layer({0, 0, 5, 5}));
  ASSERT_TRUE(make_layer_active(e, id));
  const DocumentPtr before = slot_of(e).document;
  auto r = run(e, "edit.cut");
  ASSERT_FALSE(r);
  // The dispatcher puts the command name in front of the availability reason. Direct calls to the
  // command functions, as in the Refusals test, return the bare reason.
  EXPECT_EQ(r.error().text(), "command `edit.cut` is not available right now: the active layer has no pixels");
  EXPECT_EQ(slot_of(e).document, before);
  EXPECT_FALSE(e.clipboard);
  ASSERT_TRUE(run(e, "edit.copy"));
  EXPECT_EQ(e.clipboard->rect, (geom::Rect{0, 0, 5, 5}));
}

// ---------------------------------------------------------------- layer via copy / cut

TEST(LayerViaCopyTest, WithoutSelectionDuplicatesTheLayerUnlocked) {
  Engine e = engine_with_red(100, 100, {0, 0, 10, 10});
  doc::Document d = doc_of(e);
  d.layers[0].locks = {true, true, true, false, true};
  doc::GroupContent g;
  g.children.push_back(filled_layer("Inner", {0, 0, 5, 5}, {0, 1, 0, 1}));
  d.layers.push_back(doc::new_layer("G", std::move(g)));
  d.layers.push_back(filled_layer("Top", {0, 0, 5, 5}, {0, 1, 0, 1}));
  // The ids must be taken before the document is moved into the slot.
  const doc::LayerId photo = d.layers[0].id, group = d.layers[1].id;
  e.slots[0].document = std::make_shared<const doc::Document>(std::move(d));
  ASSERT_TRUE(make_layer_active(e, photo));

  auto r = run(e, "layer.new.layerViaCopy");
  ASSERT_TRUE(r) << r.error().text();
  const doc::Layer& copy = doc_of(e).layers[1];
  EXPECT_EQ(result_value(r), (json{{"layer", copy.id}}));
  EXPECT_EQ(copy.name, "Photo copy");
  EXPECT_EQ(copy.locks, doc::Locks{});
  EXPECT_EQ(pixels(copy), pixels(doc_of(e).layers[0]));
  EXPECT_EQ(slot_of(e).active_layer_id, copy.id);
  EXPECT_EQ(slot_of(e).history.current_label, "Layer Via Copy");

  ASSERT_TRUE(make_layer_active(e, group));
  ASSERT_TRUE(run(e, "layer.new.layerViaCopy"));
  // A copy goes directly above its source. After the first command the order is Photo, Photo copy,
  // G, Top, so the group sits at index 2 and its copy at 3.
  const doc::Layer& group_copy = doc_of(e).layers[3];
  EXPECT_EQ(group_copy.name, "G copy");
  ASSERT_EQ(group_copy.group()->children.size(), 1u);
  EXPECT_NE(group_copy.id, group);
  // Duplicating a group gives its children new ids too; shared ids would make a lookup by id
  // ambiguous.
  EXPECT_NE(group_copy.group()->children[0].id, doc_of(e).layers[2].group()->children[0].id);
}

TEST(LayerViaCopyTest, SelectedPixelsGoToANewLayer) {
  Engine e = engine_with_red(100, 100, {0, 0, 100, 100});
  doc::Document d = doc_of(e);
  d.layers.push_back(filled_layer("Layer 1", {0, 0, 1, 1}, {0, 1, 0, 1}));
  d.layers[0].name = "Background";
  // With this name and these locks the layer acts as the Background: the later cut fills it with
  // the background colour, where an ordinary layer would become transparent.
  d.layers[0].locks.transparency = d.layers[0].locks.position = true;
  const doc::LayerId background = d.layers[0].id;
  e.slots[0].document = std::make_shared<const doc::Document>(std::move(d));
  ASSERT_TRUE(make_layer_active(e, background));
  select(e, {10, 10, 20, 20}, 0.5f);

  auto r = run(e, "layer.new.layerViaCopy");
  ASSERT_TRUE(r) << r.error().text();
  {
    const doc::Document& now = doc_of(e);
    ASSERT_EQ(now.layers.size(), 3u);
    EXPECT_EQ(now.layers[1].name, "Layer 2");  // "Layer 1" is taken
    EXPECT_EQ(raster::surface_content_bounds(pixels(now.layers[1])), (geom::Rect{10, 10, 20, 20}));
    EXPECT_NEAR(px(pixels(now.layers[1]), 15, 15)[3], 0.5f, 1.0f / 255);
    EXPECT_EQ(px(pixels(now.layers[0]), 15, 15), (Px{1, 0, 0, 1}));  // a copy leaves the source
    EXPECT_TRUE(now.selection);
  }

  // Cut from the Background leaves the background colour, weighted by the selection.
  ASSERT_TRUE(make_layer_active(e, background));
  e.background_color = {0, 0, 1, 1};
  r = run(e, "layer.new.layerViaCut");
  ASSERT_TRUE(r) << r.error().text();
  const doc::Document& now = doc_of(e);
  EXPECT_EQ(now.layers[0].name, "Background");
  // Half coverage mixes the original red with the blue background: red 1 * 0.5 and blue 1 * 0.5,
  // while the layer stays opaque.
  const Px left = px(pixels(now.layers[0]), 15, 15);
  EXPECT_NEAR(left[0], 0.5f, 1.0f / 255);
  EXPECT_NEAR(left[2], 0.5f, 1.0f / 255);
  EXPECT_EQ(left[3], 1.0f);
  // "Layer 1" and "Layer 2" both exist by now. The new layer again lands right above its source,
  // which pushes "Layer 2" up to index 2.
  EXPECT_EQ(now.layers[1].name, "Layer 3");
  EXPECT_EQ(slot_of(e).history.current_label, "Layer Via Cut");
  EXPECT_EQ(slot_of(e).active_layer_id, now.layers[1].id);
}

TEST(LayerViaCopyTest, CutFromAnOrdinaryLayerLeavesTransparency) {
  Engine e = engine_with_red(100, 100, {0, 0, 100, 100});
  auto r = run(e, "layer.new.layerViaCut");  // no selection: the whole canvas
  ASSERT_TRUE(r) << r.error().text();
  // Fully cleared tiles are dropped instead of being kept as zeros, so an emptied layer has no
  // tiles at all.
  EXPECT_TRUE(pixels(doc_of(e).layers[0]).tiles.empty());
  EXPECT_EQ(raster::surface_content_bounds(pixels(doc_of(e).layers[1])), (geom::Rect{0, 0, 100, 100}));
  // One undo must both remove the new layer and restore the cut pixels; two separate steps would
  // leave the document half reverted.
  ASSERT_TRUE(undo(e));
  EXPECT_EQ(doc_of(e).layers.size(), 1u);
  EXPECT_EQ(px(pixels(doc_of(e).layers[0]), 50, 50), (Px{1, 0, 0, 1}));
}

TEST(LayerViaCopyTest, Refusals) {
  Engine e = engine_with_red(100, 100, {0, 0, 10, 10});
  const doc::LayerId photo = doc_of(e).layers[0].id;
  const doc::LayerId type = add_layer(e, type_layer({50, 50, 60, 60}));

  // A selection over transparent pixels only.
  ASSERT_TRUE(make_layer_active(e, photo));
  select(e, {40, 40, 45, 45});
  const uint64_t revision = slot_of(e).revision;
  for (const char* id : {"layer.new.layerViaCopy", "layer.new.layerViaCut"}) {
    auto r = run(e, id);
    ASSERT_FALSE(r) << id;
    EXPECT_EQ(r.error().text(), "Could not complete the command: the selected area is empty");
  }
  EXPECT_EQ(slot_of(e).revision, revision);

  // A type layer's rendering can be copied to a pixel layer but not cut.
  ASSERT_TRUE(make_layer_active(e, type));
  select(e, {0, 0, 100, 100});
  auto r = run(e, "layer.new.layerViaCopy");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(doc::layer_kind(doc_of(e).layers.back().content), doc::LayerKind::Raster);
  // The copy made itself the active layer, so the type layer has to be activated again before the
  // cut is tried.
  ASSERT_TRUE(make_layer_active(e, type));
  const uint64_t before_cut = slot_of(e).revision;
  r = new_layer_via_copy(e, true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "the active layer has no pixels");
  EXPECT_EQ(slot_of(e).revision, before_cut);

  Engine none = commands::new_full_engine();
  EXPECT_EQ(new_layer_via_copy(none, false).error().text(), "no active document");
}

}  // namespace
}  // namespace qv::commands::clipboard_test
