// Moving a layer and what it carries by whole pixels.
#include "edit/layers/edits.hpp"

#include <gtest/gtest.h>

#include "support/doc_fixture.hpp"

namespace qv::edit::layer_edits_test {
namespace {

// The default pixel is transparent, so the content bounds are exactly {x, y, x + 1, y + 1}, and a
// shift can be read straight from them.
raster::Surface one_pixel(int32_t x, int32_t y) {
  raster::Surface s = raster::new_surface(doc::testing::rgba8());
  const float px[4] = {1, 0, 0, 1};
  raster::write_pixel(s, x, y, px);
  return s;
}

geom::Rect bounds_of(const raster::Surface& s) {
  return raster::surface_content_bounds(s);
}

// Builds an artboard holding a video layer with an unlinked mask and a layer with a linked mask,
// then moves only the board, so each child's shift shows that the move descends into the group.
TEST(TranslateLayerTest, MovesWhatTheLayerCarries) {
  doc::Layer video = doc::new_layer("V", one_pixel(0, 0));
  video.video.emplace();
  video.video->frames = {one_pixel(1, 1), one_pixel(2, 2)};
  video.mask = doc::new_hide_all_mask();
  video.mask->linked = false;
  video.mask->surface = one_pixel(5, 5);
  doc::Layer linked = doc::new_layer("L", one_pixel(7, 7));
  linked.mask = doc::new_white_mask();
  const float zero[1] = {0};
  // Against the white default only this black pixel counts as content, which makes the mask's
  // position measurable.
  raster::write_pixel(linked.mask->surface, 7, 7, std::span<const float>(zero, 1));
  doc::GroupContent g;
  g.artboard = doc::Artboard{};
  g.artboard->rect = {0, 0, 100, 100};
  g.children = {std::move(video), std::move(linked)};
  doc::Layer board = doc::new_layer("Board", std::move(g));

  translate_layer(board, 10, -5);
  EXPECT_EQ(board.group()->artboard->rect, (geom::Rect{10, -5, 110, 95}));
  // The local layers were moved from, so the results are read back through the board.
  const doc::Layer& v = board.group()->children[0];
  EXPECT_EQ(bounds_of(std::get<raster::Surface>(v.content)), (geom::Rect{10, -5, 11, -4}));
  EXPECT_EQ(bounds_of(v.video->frames[0]), (geom::Rect{11, -4, 12, -3}));
  EXPECT_EQ(bounds_of(v.video->frames[1]), (geom::Rect{12, -3, 13, -2}));
  EXPECT_EQ(bounds_of(v.mask->surface), (geom::Rect{5, 5, 6, 6}));  // unlinked: stays
  const doc::Layer& l = board.group()->children[1];
  EXPECT_EQ(bounds_of(l.mask->surface), (geom::Rect{17, 2, 18, 3}));  // linked: moves

  // A smart object is moved through its transform, with no pixels rewritten.
  doc::Layer smart = doc::new_layer("S", doc::SmartObject{});
  translate_layer(smart, 3, 4);
  EXPECT_EQ(std::get<doc::SmartObject>(smart.content).transform, geom::Affine::translate(3, 4));
}

}  // namespace
}  // namespace qv::edit::layer_edits_test
