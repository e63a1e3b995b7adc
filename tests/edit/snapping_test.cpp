// Snapping to guides, grid, document bounds, layers and the selection.
#include "edit/snapping.hpp"

#include <gtest/gtest.h>

#include "support/doc_fixture.hpp"

namespace qv::edit::snapping_test {
namespace {

// Builds targets by hand, so the snapping functions can be tested without a document. Grid lines
// have no extent of their own, so the 100 by 80 canvas decides how long they are; with no grid
// argument the grid stays off.
SnapTargets with(std::vector<SnapTarget> v, std::vector<SnapTarget> h = {}, std::optional<double> grid = {}) {
  SnapTargets t;
  t.vertical = std::move(v);
  t.horizontal = std::move(h);
  t.grid = grid;
  t.canvas = {0, 0, 100, 80};
  return t;
}

TEST(Snapping, NearestTargetRulesOnOneAxis) {
  struct Case {
    const char* name;
    SnapTargets targets;
    double v;
    double expected_pos;
    SnapKind expected_kind;
  };
  // Same position and span, different kind: only the order in the list can decide between these
  // two.
  const SnapTarget layer_edge{10, 0, 5, SnapKind::LayerEdge}, doc_edge{10, 0, 5, SnapKind::DocumentEdge};
  const Case cases[] = {
      {"guide wins a tie with a layer edge",
       with({{14, 0, 1, SnapKind::LayerEdge}, {10, 0, 1, SnapKind::Guide}}), 12, 10, SnapKind::Guide},
      {"first collected wins a tie of equals", with({doc_edge, layer_edge}), 11, 10, SnapKind::DocumentEdge},
      {"target wins a tie with the grid", with({{10, 0, 1, SnapKind::LayerEdge}}, {}, 12.0), 11, 10,
       SnapKind::LayerEdge},
      {"grid closer by more than 1e-9 wins", with({{10, 0, 1, SnapKind::LayerEdge}}, {}, 12.0), 11.1, 12,
       SnapKind::GridLine},
      {"exactly at the tolerance", with({{18, 0, 1, SnapKind::LayerEdge}}), 10, 18, SnapKind::LayerEdge},
      {"a hair beyond", with({{18.000001, 0, 1, SnapKind::LayerEdge}}), 10, 0, SnapKind::None},
      {"grid spacing off", with({}), 23, 0, SnapKind::None},
  };
  for (const Case& c : cases) {
    // The flag picks the vertical targets and 8 is the tolerance. At 11.1 the layer edge is 1.1
    // away and the grid line at 12 only 0.9, so the grid wins; at 11 both are 1 away and the
    // target is kept.
    const SnapTarget got = snap_coordinate(c.targets, true, c.v, 8);
    EXPECT_EQ(got.kind, c.expected_kind) << c.name;
    // For a miss only the kind is checked, so the 0 given as position in those cases has no
    // effect.
    if (c.expected_kind != SnapKind::None) {
      EXPECT_EQ(got.pos, c.expected_pos) << c.name;
    }
  }
  // The grid line spans the canvas on the other axis.
  EXPECT_EQ(snap_coordinate(with({}, {}, 10.0), false, 21, 2), (SnapTarget{20, 0, 100, SnapKind::GridLine}));
}

TEST(Snapping, PointLinesWidenToThePointer) {
  const SnapTargets t = with({{10, 20, 30, SnapKind::Guide}}, {{50, 0, 5, SnapKind::LayerEdge}});
  const SnappedPoint p = snap_point(t, 12, 47, 8);
  EXPECT_EQ(p.x, 10);
  EXPECT_EQ(p.y, 50);
  // An ASSERT, because the indexing below would run past the end if a line were missing.
  ASSERT_EQ(p.lines.size(), 2u);
  // The guide covers 20 to 30 and is stretched to the pointer's unsnapped y, 47, not to 50.
  EXPECT_EQ(p.lines[0], (SnapLine{10, 20, 47, SnapKind::Guide, true}));
  // This one is stretched from 5 to 10, the x already snapped, not to the pointer's 12.
  EXPECT_EQ(p.lines[1], (SnapLine{50, 0, 10, SnapKind::LayerEdge, false}));
  const SnappedPoint none = snap_point(with({}), 3, 4, 8);
  EXPECT_EQ(none.x, 3);
  EXPECT_TRUE(none.lines.empty());
}

TEST(Snapping, RectanglePrefersTheSmallestOffsetAndDrawsEveryAlignedLine) {
  // Targets at 10 (left edge 2 away), 21 (centre 1 away) and 40 (right edge 8 away): the centre wins.
  SnapTargets t =
      with({{10, 0, 1, SnapKind::LayerEdge}, {21, 0, 1, SnapKind::LayerEdge}, {40, 0, 1, SnapKind::Guide}});
  SnappedRect r = snap_rect(t, {12, 5, 32, 15}, 8);
  EXPECT_EQ(r.dx, -1);
  EXPECT_EQ(r.dy, 0);
  // After the shift the rectangle spans 11..31: only the centre (21) lands on a target.
  ASSERT_EQ(r.lines.size(), 1u);
  // The target's own span of 0 to 1 grows to the rectangle's bottom at 15.
  EXPECT_EQ(r.lines[0], (SnapLine{21, 0, 15, SnapKind::LayerEdge, true}));

  // Equal offsets: the left edge wins; lining up left, centre and right gives three lines.
  t = with(
      {{10, 0, 1, SnapKind::LayerEdge}, {20, 0, 1, SnapKind::LayerEdge}, {30, 0, 1, SnapKind::LayerEdge}});
  r = snap_rect(t, {11, 0, 31, 4}, 8);
  EXPECT_EQ(r.dx, -1);
  EXPECT_EQ(r.lines.size(), 3u);
  // Left needs -1 and right needs +2, while the centre at 20 is more than 8 from both targets:
  // size decides, not sign.
  r = snap_rect(with({{9, 0, 1, SnapKind::LayerEdge}, {32, 0, 1, SnapKind::LayerEdge}}), {10, 0, 30, 4}, 8);
  EXPECT_EQ(r.dx, -1);
}

TEST(Snapping, BuildCollectsInOrderAndSkipsLayersThatGiveNoTargets) {
  doc::Document d = doc::testing::document_with({"a", "dragged", "hidden"});  // 512 x 256, one tile each
  // 33.5 is exact as a float, so the comparison with a double below can be exact too.
  d.guides.vertical = {33.5f};
  doc::find_layer(d, doc::testing::layer_id(d, "hidden"))->visible = false;
  d.layers.push_back(doc::new_layer("adj", doc::Adjustment{}));
  doc::GroupContent g;
  d.layers.push_back(doc::new_layer("group", std::move(g)));
  // Excluded by id although it is visible, so a layer being moved does not snap to itself.
  const std::vector<doc::LayerId> excluded{doc::testing::layer_id(d, "dragged")};
  SnapOptions o;
  o.document_bounds = o.guides = o.layers = true;
  o.grid = true;
  // A spacing of 0 leaves the grid unset even with the grid option on.
  o.grid_spacing = 0;
  const SnapTargets t = build_snap_targets(d, o, excluded);
  EXPECT_FALSE(t.grid);
  // Document (3), guide (1), layer "a" (3).
  ASSERT_EQ(t.vertical.size(), 7u);
  // Edges come before the centre, which is 512 / 2 and spans the full height.
  EXPECT_EQ(t.vertical[2], (SnapTarget{256, 0, 256, SnapKind::DocumentCentre}));
  EXPECT_EQ(t.vertical[3], (SnapTarget{33.5, 0, 256, SnapKind::Guide}));
  EXPECT_EQ(t.vertical[5], (SnapTarget{256, 0, 256, SnapKind::LayerEdge}));
  // Three from the document and three from layer "a"; a vertical guide adds nothing here.
  EXPECT_EQ(t.horizontal.size(), 6u);

  // The selection clips layer bounds and adds its four edges.
  d.selection = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
  ASSERT_TRUE(raster::fill_region(*d.selection, {100, 10, 120, 30}, std::vector<float>{1.0f}));
  o.selection = 1;
  const SnapTargets s = build_snap_targets(d, o, excluded);
  // The earlier seven plus the selection's left and right edges; its top and bottom go to the
  // horizontal list.
  ASSERT_EQ(s.vertical.size(), 9u);
  // Index 4 is the left edge of layer "a", moved in to 100 and cut to rows 10 to 30 by the
  // selection.
  EXPECT_EQ(s.vertical[4], (SnapTarget{100, 10, 30, SnapKind::LayerEdge}));
  EXPECT_EQ(s.vertical[8], (SnapTarget{120, 10, 30, SnapKind::SelectionEdge}));
  // The tolerance is 8 divided by the zoom, so 4 at zoom 2, but it is held at 800 here where the
  // division would give 8000.
  EXPECT_DOUBLE_EQ(snap_tolerance_for_zoom(0.001), 800.0);
  EXPECT_DOUBLE_EQ(snap_tolerance_for_zoom(2), 4.0);
}

}  // namespace
}  // namespace qv::edit::snapping_test
