// The free-transform overlay's shapes: the preview mesh with its tint, the box, its handles and the
// reference point in screen points through the view mapping (mirrored with it), a degenerate quad
// without a picture, and the warp mesh's lines and control points by kind.
#include "ui/canvas/overlays/transform_overlay.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "commands/catalogue.hpp"
#include "format/content_m.hpp"
#include "geom/warp.hpp"
#include "ui/canvas/render/transform_preview.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui::transform_overlay_test {
namespace {

using Kind = OverlayShape::Kind;

struct Fixture {
  std::unique_ptr<AppState> state = new_app_state(engine::new_engine(commands::full_catalogue()), PlatformServices{});
  MemoryTextureStore store;
  OverlayShapes out;
  // A 200 × 100 canvas at zoom 2 centred on document (50, 25).
  CanvasMapping map{{0, 0, 200, 100}, 2, {50, 25}, false};

  explicit Fixture(std::array<double, 4> rect = {0, 0, 100, 50}, float opacity = 0.5f) {
    state->transform_edit = new_transform_session(3, 1, rect);
    auto p = std::make_shared<TransformPreview>();
    auto img = std::make_shared<PremultipliedImage>();
    img->width = img->height = 2;
    img->bytes.assign(16, 200);
    p->image = std::move(img);
    p->session = 3;
    p->opacity = opacity;
    state->transform_preview = std::move(p);
  }
  size_t count(Kind k) const {
    return static_cast<size_t>(std::count_if(out.begin(), out.end(), [&](const OverlayShape& s) { return s.kind == k; }));
  }
  const OverlayShape* first(Kind k) const {
    for (const OverlayShape& s : out)
      if (s.kind == k) return &s;
    return nullptr;
  }
};

TEST(TransformOverlay, BoxHandlesPivotAndTintedPreview) {
  Fixture f;
  transform_overlay(*f.state, f.store, f.map, 1, f.out);
  const OverlayShape* mesh = f.first(Kind::TexturedMesh);
  ASSERT_TRUE(mesh);
  EXPECT_EQ(mesh->points.size(), 625u);
  EXPECT_EQ(mesh->indices.size(), 1152u * 3);
  EXPECT_EQ(mesh->colours.front(), (Rgba8{127, 127, 127, 127}));
  ASSERT_TRUE(mesh->texture);
  const uint64_t made = f.store.creates;
  EXPECT_GE(made, 1u) << "the picture is uploaded on the first frame";
  EXPECT_EQ(mesh->points.front(), (ScreenPoint{0, 0}));
  EXPECT_EQ(mesh->points.back(), (ScreenPoint{200, 100}));
  // The outline and eight handles (each a fill and a stroke), then the reference point's four marks.
  EXPECT_EQ(f.count(Kind::Polygon), 8u);
  EXPECT_EQ(f.count(Kind::Polyline), 9u);
  EXPECT_EQ(f.count(Kind::Circle), 2u);
  EXPECT_EQ(f.count(Kind::Line), 2u);
  const OverlayShape& pivot = f.out[f.out.size() - 4];
  EXPECT_EQ(pivot.points[0], (ScreenPoint{100, 50}));
  EXPECT_EQ(pivot.radius, 5);
  transform_overlay(*f.state, f.store, f.map, 1, f.out);
  EXPECT_EQ(f.store.creates, made) << "the next frame reuses the textures";

  // Mirrored view: the top-left corner lands on the right.
  f.map.flip = true;
  transform_overlay(*f.state, f.store, f.map, 1, f.out);
  EXPECT_EQ(f.first(Kind::TexturedMesh)->points.front(), (ScreenPoint{200, 0}));

  // Opacity above 1 counts as 1; no preview record draws nothing.
  f.state->transform_preview->opacity = 3;
  transform_overlay(*f.state, f.store, f.map, 1, f.out);
  EXPECT_EQ(f.first(Kind::TexturedMesh)->colours.front(), (Rgba8{255, 255, 255, 255}));
  f.state->transform_preview.reset();
  transform_overlay(*f.state, f.store, f.map, 1, f.out);
  EXPECT_TRUE(f.out.empty());
}

TEST(TransformOverlay, DegenerateQuadKeepsItsHandles) {
  Fixture f;
  f.state->transform_edit->quad = {{{0, 0}, {50, 0}, {100, 0}, {20, 0}}};
  transform_overlay(*f.state, f.store, f.map, 1, f.out);
  EXPECT_EQ(f.count(Kind::TexturedMesh), 0u);
  EXPECT_EQ(f.count(Kind::Polygon), 8u);
  EXPECT_EQ(f.count(Kind::Circle), 2u);
}

TEST(TransformOverlay, WarpLinesAndControlPoints) {
  Fixture f({0, 0, 90, 90}, 1);
  geom::Warp arc;
  arc.style = geom::WarpStyle::Arc;
  arc.bend = 30;
  arc.bounds = {0, 0, 90, 90};
  f.state->transform_edit->warp = format::warp_to_value(arc);
  transform_overlay(*f.state, f.store, f.map, 1, f.out);
  EXPECT_EQ(f.first(Kind::TexturedMesh)->points.size(), 33u * 33u);
  EXPECT_EQ(f.count(Kind::Polyline), 8u) << "a preset: four column and four row lines";
  EXPECT_EQ(f.count(Kind::Polygon), 0u) << "and no control points";

  geom::Warp mesh;
  mesh.style = geom::WarpStyle::Custom;
  mesh.bounds = arc.bounds;
  mesh.mesh = geom::warp_grid(arc.bounds, 2, 2);
  f.state->transform_edit->warp = format::warp_to_value(mesh);
  transform_overlay(*f.state, f.store, f.map, 1, f.out);
  // Seven lines each way; 9 anchor squares (fill and stroke: one polyline each), 24 edge handles with a
  // line, a disc and a circle, and 16 inner discs.
  EXPECT_EQ(f.count(Kind::Polyline), 14u + 9u);
  EXPECT_EQ(f.count(Kind::Polygon), 9u);
  EXPECT_EQ(f.count(Kind::Circle), 24u);
  EXPECT_EQ(f.count(Kind::Line), 24u);
  EXPECT_EQ(f.count(Kind::Disc), 24u + 16u);
}

}  // namespace
}  // namespace qv::ui::transform_overlay_test
