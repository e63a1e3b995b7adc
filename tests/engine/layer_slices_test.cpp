// Layer-based slices: the bounds each kind of layer gives, effects growing them, and the refresh after
// a command that moves a slice onto its layer with its outsets and drops it with its layer.
#include "engine/layer_slices.hpp"

#include <gtest/gtest.h>

#include "doc/tree.hpp"
#include "engine/catalogue.hpp"
#include "engine/commit.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "raster/surface.hpp"

namespace qv::engine::layer_slices_test {
namespace {

using nlohmann::json;

// Three colour channels and an alpha, 8 bits each, so the four floats handed to fill_region below
// match the layout.
const raster::PixelFormat kRgba8{raster::ColorMode::Rgb, raster::SampleType::U8, true};

// Builds a pixel layer whose only content is `rect` in opaque red. The surface starts without
// pixels, so the rectangle filled here is exactly what the bounds should report. Rectangles are
// given as edges x0, y0, x1, y1, not as a corner with a width and height.
doc::Layer filled(std::string name, geom::Rect rect) {
  raster::Surface s = raster::new_surface(kRgba8);
  const float px[4] = {1, 0, 0, 1};
  EXPECT_TRUE(raster::fill_region(s, rect, px));
  return doc::new_layer(std::move(name), std::move(s));
}

TEST(LayerSliceBounds, ByKind) {
  EXPECT_EQ(layer_slice_bounds(filled("P", {3, 4, 10, 20})), (geom::Rect{3, 4, 10, 20}));
  doc::GroupContent g;
  g.children.push_back(filled("A", {0, 0, 5, 5}));
  g.children.push_back(filled("B", {20, 20, 30, 30}));
  // Hidden after it was added, so B must not count: with it the group would reach from 0, 0 to 30,
  // 30 instead of stopping at 5, 5.
  g.children.back().visible = false;
  const doc::Layer group = doc::new_layer("G", std::move(g));
  EXPECT_EQ(layer_slice_bounds(group), (geom::Rect{0, 0, 5, 5}));
  doc::GroupContent board;
  // This group has no children, so its bounds can come only from the artboard's own rectangle,
  // negative left edge included.
  board.artboard = doc::Artboard{{-5, 0, 100, 50}, {}, ""};
  EXPECT_EQ(layer_slice_bounds(doc::new_layer("Board", std::move(board))), (geom::Rect{-5, 0, 100, 50}));
  // An adjustment holds no pixels of its own, so there is nothing for a slice to cover.
  EXPECT_TRUE(layer_slice_bounds(doc::new_layer("Adj", doc::Adjustment{doc::Invert{}})).empty());

  doc::Layer shadowed = filled("S", {10, 10, 20, 20});
  doc::DropShadow shadow;
  shadow.distance = 5;
  shadow.size = 3;
  shadowed.effects.items.push_back(shadow);
  const geom::Rect grown = layer_slice_bounds(shadowed);
  EXPECT_LT(grown.x0, 10);
  // Compares the growth on the left with that on the right without fixing the amount. The shadow's
  // distance of 5 must not make the slice lopsided across its width.
  EXPECT_EQ(10 - grown.x0, grown.x1 - 20);
  // The shadow stays in the list while the switch for all effects goes off, and the bounds fall
  // back to the bare pixels.
  shadowed.effects.enabled = false;
  EXPECT_EQ(layer_slice_bounds(shadowed), (geom::Rect{10, 10, 20, 20}));
}

// A command that moves the named layer's pixels to a new place, and one that deletes it.
CommandResult move_layer(Engine& engine, const json& params) {
  return commit_edit(engine, [&](doc::Document& d) -> base::expected<EditResult, CommandError> {
    doc::Layer* l = doc::find_layer(d, params["layer"].get<doc::LayerId>());
    *l = filled(l->name, {50, 60, 70, 90});
    // filled() returns a new layer with an id of its own. Putting the old id back keeps this the
    // same layer for the slice, which refers to it by id; without it the move would look like a
    // deletion.
    l->id = params["layer"].get<doc::LayerId>();
    return edit_result("Move");
  });
}
CommandResult delete_layer(Engine& engine, const json& params) {
  return commit_edit(engine, [&](doc::Document& d) -> base::expected<EditResult, CommandError> {
    doc::remove_layer(d, params["layer"].get<doc::LayerId>());
    return edit_result("Delete");
  });
}

TEST(LayerSliceRefresh, FollowsTheLayerAfterEachCommandAndGoesWithIt) {
  std::vector<CommandSpec> specs = {
      {"test.move", "Move", {}, "{}", require_document, move_layer, std::nullopt, true},
      {"test.delete", "Delete", {}, "{}", require_document, delete_layer, std::nullopt, true},
  };
  Engine e = new_engine(make_catalogue(std::move(specs)));
  doc::Document d = doc::new_document("S", 200, 200, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.layers.push_back(filled("L", {0, 0, 10, 10}));
  // Read before the document is moved into the engine, since the slice and both commands need it.
  const doc::LayerId id = d.layers[0].id;
  doc::Slice user;
  user.id = 1;
  user.rect = {0, 0, 5, 5};
  doc::Slice follows;
  follows.id = 2;
  follows.origin = doc::SliceOrigin::Layer;
  follows.layer = id;
  follows.rect = {0, 0, 10, 10};
  follows.outsets = {1, 2, 3, 4};  // top, left, bottom, right
  d.slices.list = {user, follows};
  add_document(e, std::move(d));
  ASSERT_TRUE(execute_command(e, "test.move", {{"layer", id}}, false));
  const auto& list = active_slot(e)->document->slices.list;
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].rect, (geom::Rect{0, 0, 5, 5}));
  // The layer now covers 50, 60 to 70, 90. Each outset pushes its own edge outwards: left 50 - 2 =
  // 48, top 60 - 1 = 59, right 70 + 4 = 74, bottom 90 + 3 = 93. Four different outsets reveal any
  // swapped sides.
  EXPECT_EQ(list[1].rect, (geom::Rect{48, 59, 74, 93}));
  ASSERT_TRUE(execute_command(e, "test.delete", {{"layer", id}}, false));
  // Fetched again through the active slot, so the check doesn't rest on the list read before this
  // second commit. The user's slice survives because it belongs to no layer.
  ASSERT_EQ(active_slot(e)->document->slices.list.size(), 1u);
  EXPECT_EQ(active_slot(e)->document->slices.list[0].id, 1u);
}

}  // namespace
}  // namespace qv::engine::layer_slices_test
