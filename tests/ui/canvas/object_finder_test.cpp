// The Object Finder's highlight on the canvas: the hover answer's image as one textured square from
// document (0, 0), made once and replaced in place only when a new answer comes, and gone with it.
#include "ui/canvas/overlays/object_finder.hpp"

#include <gtest/gtest.h>

#include "ui/editor_fixture.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui::object_finder_test {
namespace {

TEST(ObjectFinderOverlay, DrawsTheAnswerOverTheModelSquareAndReplacesItInPlace) {
  auto s = testing::painted_editor(100, 50, {0, 0, 8, 8});
  const CanvasMapping map{{0, 0, 200, 100}, 2, {50, 25}, false};
  MemoryTextureStore store;
  OverlayShapes out;
  object_finder_overlay(*s, store, map, out);
  EXPECT_TRUE(out.empty()) << "no answer, no highlight";
  EXPECT_EQ(store.creates, 0u);

  AiSelectionState& ai = s->ai_selection;
  ai.finder_image.assign(256 * 256 * 4, 0);
  ai.finder_image[3] = 117;
  ai.finder_extent = 1024;
  ++ai.finder_serial;
  object_finder_overlay(*s, store, map, out);
  ASSERT_EQ(out.size(), 1u);
  const OverlayShape& mesh = out[0];
  EXPECT_EQ(mesh.kind, OverlayShape::Kind::TexturedMesh);
  ASSERT_TRUE(mesh.texture);
  EXPECT_EQ(mesh.texture->name, "object-finder");
  // Document (0, 0) is at screen (0, 0) and the square's far corner 1024 pixels on, at zoom 2.
  EXPECT_EQ(mesh.points, (std::vector<ScreenPoint>{{0, 0}, {2048, 0}, {2048, 2048}, {0, 2048}}));
  EXPECT_EQ(mesh.uvs[2], (std::array<float, 2>{1, 1}));
  EXPECT_EQ(s->canvas.object_finder.tinted, 1u);
  EXPECT_TRUE(s->canvas.object_finder.drawn);

  object_finder_overlay(*s, store, map, out);
  EXPECT_EQ(store.creates + store.updates, 1u) << "the same answer uploads nothing";
  ai.finder_image[7] = 60;
  ++ai.finder_serial;
  object_finder_overlay(*s, store, map, out);
  EXPECT_EQ(store.creates, 1u);
  EXPECT_EQ(store.updates, 1u) << "a new answer replaces the texture's image";
  EXPECT_EQ(s->canvas.object_finder.tinted, 2u);
  EXPECT_EQ(out.at(0).texture->pixels[7], 60);

  ai.finder_image.clear();
  object_finder_overlay(*s, store, map, out);
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(s->canvas.object_finder.texture) << "the texture goes with the highlight";
}

}  // namespace
}  // namespace qv::ui::object_finder_test
