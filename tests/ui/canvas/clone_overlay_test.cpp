// The clone source overlay: where it places the active source (the stroke's own map, anchored at the
// pointer, the stroke's first point or the paired anchor), when it shows at all, and the pixels of its
// picture under the brush: the source layer's colour, inverted when asked, faded by the opacity.
#include "ui/canvas/overlays/clone_overlay.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "ui/canvas/gestures/tools.hpp"
#include "ui/canvas/overlays/clone_marker.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui::clone_overlay_test {
namespace {

const CanvasMapping kMap{{0, 0, 200, 100}, 2, {50, 25}, false};

// A 100 × 50 document with an 8 × 8 purple square at the origin, the Clone Stamp active, its source in
// the square's middle and the pointer far from it.
std::unique_ptr<AppState> cloning_editor() {
  auto s = testing::painted_editor(100, 50, {0, 0, 8, 8});
  s->ui.active_tool = static_cast<uint8_t>(Tool::CloneStamp);
  s->engine.tool_settings.settings.size = 10;
  s->engine.clone_sources[0].source = engine::ClonePoint{4.5, 4.5};
  s->canvas.pointer_doc = std::array<double, 2>{50.5, 25.5};
  return s;
}

void expect_near(std::array<double, 2> got, std::array<double, 2> want, const char* what) {
  EXPECT_NEAR(got[0], want[0], 1e-9) << what;
  EXPECT_NEAR(got[1], want[1], 1e-9) << what;
}

TEST(CloneOverlayView, AnchoredAtThePointerTheStrokeOrThePairedAnchor) {
  auto s = cloning_editor();
  auto v = clone_overlay_view(*s);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->layer, *s->engine.slots[0].active_layer_id) << "the active layer without one of the source's";
  expect_near(v->source_of({50.5, 25.5}), {4.5, 4.5}, "an unpaired source shows under the pointer");
  ASSERT_TRUE(v->clip);
  EXPECT_EQ(*v->clip, (std::array<double, 3>{50.5, 25.5, 5})) << "the brush's circle round the pointer";
  EXPECT_EQ(v->opacity, 1.0f);

  // Paired in aligned mode: the anchor stays wherever the pointer goes.
  s->engine.clone_sources[0].anchor = engine::ClonePoint{20, 10};
  v = clone_overlay_view(*s);
  ASSERT_TRUE(v);
  expect_near(v->source_of({30, 12}), {14.5, 6.5}, "offset from the paired anchor");
  // Not aligned, every stroke starts at the source again: the anchor is the pointer.
  s->ui.tool_options.clone_aligned = false;
  expect_near(clone_overlay_view(*s)->source_of({50.5, 25.5}), {4.5, 4.5}, "non-aligned");

  // During a stroke that does not hide the overlay: anchored at the stroke's first point, clipped round
  // its last.
  s->engine.clone_overlay.auto_hide = false;
  StrokeRecord stroke;
  stroke.tool = Tool::CloneStamp;
  stroke.points = {{40, 20, 1}, {44, 21, 1}};
  s->canvas.tools.stroke = stroke;
  v = clone_overlay_view(*s);
  ASSERT_TRUE(v);
  expect_near(v->source_of({40, 20}), {4.5, 4.5}, "the stroke's first point");
  EXPECT_EQ(*v->clip, (std::array<double, 3>{44, 21, 5}));
}

TEST(CloneOverlayView, TheSourcesTransformAgreesWithTheMarkerAndInverts) {
  auto s = cloning_editor();
  engine::CloneSource& slot = s->engine.clone_sources[0];
  slot.anchor = engine::ClonePoint{20, 10};
  slot.width = 200;
  slot.height = 50;
  slot.rotation = 30;
  slot.flip_h = true;
  const auto v = clone_overlay_view(*s);
  ASSERT_TRUE(v);
  const std::array<double, 4> m = engine::clone_transform_matrix(200, 50, 30, true, false);
  EXPECT_EQ(v->m, m);
  // The destination offset (10, −4) turned by 30°, divided by −2 and 0.5.
  const double c = std::cos(30 * 0.017453292519943295), n = std::sin(30 * 0.017453292519943295);
  expect_near(v->source_of({30, 6}), {4.5 + (c * 10 - n * -4) / -2, 4.5 + (n * 10 + c * -4) / 0.5}, "mapped");
  const auto marker = clone_source_point(*s, std::array<double, 2>{30, 6});
  ASSERT_TRUE(marker);
  expect_near(*marker, v->source_of({30, 6}), "the crosshair samples where the overlay shows");
  expect_near(v->destination_of(v->source_of({-7, 33})), {-7, 33}, "destination_of inverts source_of");
}

TEST(CloneOverlayView, NoneUnlessShownForTheCloneToolsWithASourceAndThePointer) {
  const struct {
    const char* what;
    void (*change)(AppState&);
    bool shown;
  } cases[] = {
      {"defaults", [](AppState&) {}, true},
      {"the Healing Brush", [](AppState& s) { s.ui.active_tool = static_cast<uint8_t>(Tool::Healing); },
       true},
      {"another tool", [](AppState& s) { s.ui.active_tool = static_cast<uint8_t>(Tool::Brush); }, false},
      {"shown off", [](AppState& s) { s.engine.clone_overlay.show = false; }, false},
      {"no source", [](AppState& s) { s.engine.clone_sources[0].source.reset(); }, false},
      {"another slot active", [](AppState& s) { s.engine.active_clone_source = 3; }, false},
      {"no pointer", [](AppState& s) { s.canvas.pointer_doc.reset(); }, false},
      {"no pointer, unclipped, paired",
       [](AppState& s) {
         s.canvas.pointer_doc.reset();
         s.engine.clone_overlay.clipped = false;
         s.engine.clone_sources[0].anchor = engine::ClonePoint{1, 1};
       },
       true},
      {"a stroke under way hides it",
       [](AppState& s) {
         StrokeRecord r;
         r.tool = Tool::CloneStamp;
         r.points = {{40, 20, 1}};
         s.canvas.tools.stroke = r;
       },
       false},
      {"the source's layer is gone",
       [](AppState& s) {
         s.engine.clone_sources[0].layer = 999;
         s.engine.slots[0].active_layer_id.reset();
       },
       false},
  };
  for (const auto& c : cases) {
    auto s = cloning_editor();
    c.change(*s);
    EXPECT_EQ(clone_overlay_view(*s).has_value(), c.shown) << c.what;
  }
}

// The picture's texel under a vertex of the overlay's mesh.
std::array<int, 4> texel(const OverlayShape& mesh, size_t vertex) {
  const CanvasTexture& t = *mesh.texture;
  const auto x = static_cast<size_t>(mesh.uvs[vertex][0] * float(t.width));
  const auto y = static_cast<size_t>(mesh.uvs[vertex][1] * float(t.height));
  const uint8_t* p = t.pixels.data() + (y * t.width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

void expect_colour(std::array<int, 4> got, std::array<int, 4> want, const char* what) {
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 1) << what << " channel " << i;
}

TEST(CloneSourceOverlay, TheBrushShowsTheSourcesPixelsInvertedOrFaded) {
  auto s = cloning_editor();
  MemoryTextureStore store;
  OverlayShapes out;
  clone_source_overlay(*s, store, kMap, out);
  ASSERT_EQ(out.size(), 1u);
  const OverlayShape& mesh = out[0];
  ASSERT_EQ(mesh.kind, OverlayShape::Kind::TexturedMesh);
  ASSERT_TRUE(mesh.texture);
  // The centre of the brush's fan sits at the pointer on screen and samples the purple source.
  EXPECT_EQ(mesh.points[0], (ScreenPoint{101, 51})) << "(50.5 − 50) × 2 + 100, (25.5 − 25) × 2 + 50";
  expect_colour(texel(mesh, 0), {128, 64, 191, 255}, "the source pixel");
  EXPECT_EQ(mesh.colours[0], (Rgba8{255, 255, 255, 255}));
  // The rim lies on the brush's circle (radius 5 document pixels, 10 points) and samples round the source.
  for (size_t i = 1; i < mesh.points.size(); ++i)
    EXPECT_NEAR(std::hypot(mesh.points[i][0] - 101, mesh.points[i][1] - 51), 10, 1e-3) << i;
  EXPECT_EQ(mesh.indices.size() % 3, 0u);
  EXPECT_EQ(texel(mesh, 1)[3], 0) << "five pixels right of the source: outside the square";

  // The same frame again makes no new picture; inverting does.
  clone_source_overlay(*s, store, kMap, out);
  EXPECT_EQ(store.creates, 1u);
  s->engine.clone_overlay.invert = true;
  s->engine.clone_overlay.opacity = 40;
  clone_source_overlay(*s, store, kMap, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(store.creates, 2u);
  expect_colour(texel(out[0], 0), {127, 191, 64, 255}, "inverted");
  EXPECT_EQ(out[0].colours[0], (Rgba8{102, 102, 102, 102})) << "40 % as a premultiplied tint";

  // Opacity 0 or the overlay shown off draws nothing.
  s->engine.clone_overlay.opacity = 0;
  clone_source_overlay(*s, store, kMap, out);
  EXPECT_TRUE(out.empty());
  s->engine.clone_overlay.opacity = 100;
  s->engine.clone_overlay.show = false;
  clone_source_overlay(*s, store, kMap, out);
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(s->canvas.clone_overlay) << "nor is the picture kept";
}

// Darken keeps the smaller of each channel, which no tint can fade: its picture lies over white,
// faded toward it, untinted and made again when the opacity changes. Lighten and difference fade by the
// tint like normal.
TEST(CloneSourceOverlay, EachBlendModeDrawsWithItsOwnBlendAndPicture) {
  const struct {
    const char* mode;
    OverlayShape::Blend blend;
    std::array<int, 4> source, margin;
    uint8_t tint;
  } cases[] = {
      {"normal", OverlayShape::Blend::Over, {128, 64, 191, 255}, {0, 0, 0, 0}, 102},
      {"darken", OverlayShape::Blend::Darker, {204, 179, 229, 255}, {255, 255, 255, 255}, 255},
      {"lighten", OverlayShape::Blend::Lighter, {128, 64, 191, 255}, {0, 0, 0, 0}, 102},
      {"difference", OverlayShape::Blend::Exclusion, {128, 64, 191, 255}, {0, 0, 0, 0}, 102},
  };
  for (const auto& c : cases) {
    auto s = cloning_editor();
    s->engine.clone_overlay.blend = c.mode;
    s->engine.clone_overlay.opacity = 40;
    MemoryTextureStore store;
    OverlayShapes out;
    clone_source_overlay(*s, store, kMap, out);
    ASSERT_EQ(out.size(), 1u) << c.mode;
    EXPECT_EQ(out[0].blend, c.blend) << c.mode;
    expect_colour(texel(out[0], 0), c.source, c.mode);
    const uint8_t* corner = out[0].texture->pixels.data();
    expect_colour({corner[0], corner[1], corner[2], corner[3]}, c.margin, c.mode);
    EXPECT_EQ(out[0].colours[0], (Rgba8{c.tint, c.tint, c.tint, c.tint})) << c.mode;
    ASSERT_TRUE(s->canvas.clone_overlay_drawn) << c.mode;
    EXPECT_EQ(s->canvas.clone_overlay_drawn->blend, c.mode);
    // Only the darken picture depends on the opacity.
    s->engine.clone_overlay.opacity = 80;
    clone_source_overlay(*s, store, kMap, out);
    EXPECT_EQ(store.creates, c.blend == OverlayShape::Blend::Darker ? 2u : 1u) << c.mode;
  }
}

TEST(CloneSourceOverlay, UnclippedThePictureIsPlacedByTheMap) {
  auto s = cloning_editor();
  s->engine.clone_overlay.clipped = false;
  s->engine.clone_sources[0].anchor = engine::ClonePoint{24.5, 14.5};  // an offset of (−20, −10)
  MemoryTextureStore store;
  OverlayShapes out;
  clone_source_overlay(*s, store, kMap, out);
  ASSERT_EQ(out.size(), 1u);
  const OverlayShape& mesh = out[0];
  ASSERT_EQ(mesh.points.size(), 4u);
  EXPECT_EQ(mesh.indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
  // The picture holds the canvas and a margin of 2 pixels: its top-left corner (−2, −2) shows at
  // (18, 8) in the document, so on screen at ((18 − 50) × 2 + 100, (8 − 25) × 2 + 50).
  EXPECT_EQ(mesh.points[0], (ScreenPoint{36, 16}));
  EXPECT_EQ(mesh.points[2], (ScreenPoint{36 + 104 * 2, 16 + 54 * 2}));
  EXPECT_EQ(mesh.uvs[0], (std::array<float, 2>{0, 0}));
  EXPECT_EQ(mesh.uvs[2], (std::array<float, 2>{1, 1}));
  EXPECT_EQ(mesh.texture->width, 104u);
  EXPECT_EQ(mesh.texture->height, 54u);
  // The margin is transparent, so a sample clamped at the edge shows nothing.
  for (uint32_t x = 0; x < mesh.texture->width; ++x) EXPECT_EQ(mesh.texture->pixels[x * 4 + 3], 0) << x;
}

}  // namespace
}  // namespace qv::ui::clone_overlay_test
