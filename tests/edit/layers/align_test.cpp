// Align and distribute moves with linked layers, and Auto-Align entries.
#include "edit/layers/align.hpp"

#include <gtest/gtest.h>

#include "support/doc_fixture.hpp"

namespace qv::edit::layer_align_test {
namespace {

// The target is in doubled units, so a centre on a half pixel is still a whole number. The offset
// is half the difference between the target and the doubled edge, rounded towards minus infinity.
TEST(LayerAlign, OffsetsRoundDownAndCarryLinkedLayers) {
  doc::Document d = doc::testing::document_with({"a", "b", "c", "lone"});
  const doc::LayerId a = doc::testing::layer_id(d, "a"), b = doc::testing::layer_id(d, "b"),
                     c = doc::testing::layer_id(d, "c"), lone = doc::testing::layer_id(d, "lone");
  for (doc::LayerId id : {a, b, c}) doc::find_layer(d, id)->link_group = 9;

  struct Case {
    AlignEdge edge;
    geom::Rect bounds;
    int64_t target;
    LayerMove expected;
  };
  // Top edge 14 against 20 gives (20 - 28) / 2 = -4. For centres the doubled value is the sum of
  // both edges: (11 - 4) / 2 = 3.5 becomes 3, while (4 - 11) / 2 = -3.5 becomes -4, where
  // truncation would give -3.
  const Case cases[] = {
      {AlignEdge::TopEdges, {0, 14, 5, 20}, 2 * 10, {lone, 0, -4}},
      {AlignEdge::RightEdges, {0, 0, 90, 5}, 2 * 100, {lone, 10, 0}},
      {AlignEdge::HorizontalCenters, {0, 0, 4, 5}, 11, {lone, 3, 0}},
      {AlignEdge::HorizontalCenters, {0, 0, 11, 5}, 4, {lone, -4, 0}},
      {AlignEdge::VerticalCenters, {0, 0, 5, 3}, 0, {lone, 0, -2}},
      {AlignEdge::BottomEdges, {0, 0, 5, 3}, 9, {lone, 0, 1}},
  };
  for (const Case& cs : cases) {
    const std::pair<doc::LayerId, geom::Rect> one[] = {{lone, cs.bounds}};
    EXPECT_EQ(align_offsets(d, one, cs.edge, cs.target), std::vector<LayerMove>{cs.expected});
  }
  // Only b is listed, but a and c share its link group and get the same move, placed after it.
  const std::pair<doc::LayerId, geom::Rect> linked[] = {{b, {0, 14, 5, 20}}};
  EXPECT_EQ(align_offsets(d, linked, AlignEdge::TopEdges, 20),
            (std::vector<LayerMove>{{b, 0, -4}, {a, 0, -4}, {c, 0, -4}}));
  const LayerMove moves[] = {{lone, 1, 2}, {c, -3, 0}};
  EXPECT_EQ(distribute_offsets(d, moves),
            (std::vector<LayerMove>{{lone, 1, 2}, {c, -3, 0}, {a, -3, 0}, {b, -3, 0}}));
  EXPECT_EQ(parse_align_edge("rightEdges"), AlignEdge::RightEdges);
  EXPECT_FALSE(parse_align_edge("RightEdges"));
}

TEST(LayerAlign, AutoAlignEntriesForPlacedLayersOnly) {
  // Slot 1 keeps no projection, which marks its layer as not placed. The ids, placements and
  // matches are parallel lists that the order indexes.
  std::vector<AlignmentPlacement> p(3);
  p[0].projection = 0;
  p[0].tx = 5;
  p[0].ty = 7;
  p[2].projection = 1;  // cylindrical
  p[2].projection_parameter = 300;
  const std::vector<doc::LayerId> ids{11, 12, 13};
  const std::vector<uint64_t> matches{40, 0, 25};
  const std::vector<size_t> order{0, 1, 2};
  const auto entries = auto_align_layer_entries(order, ids, p, matches, "perspective");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0], nlohmann::json::parse(
                            R"({"layer": 11, "model": "perspective", "matches": 40,
                                "matrix": [1.0, 0.0, -5.0, 0.0, 1.0, -7.0, 0.0, 0.0, 1.0]})"));
  // Layer 12 is skipped without leaving a gap, so the second entry belongs to slot 2.
  EXPECT_EQ(entries[1]["layer"], 13);
  // A cylindrical placement is not expressed as a 3x3 matrix, so the entry carries null.
  EXPECT_TRUE(entries[1]["matrix"].is_null());
  // JSON has no infinity, so a non-finite element is expected as null.
  p[0].homography[0] = std::numeric_limits<double>::infinity();
  EXPECT_TRUE(auto_align_layer_entries(order, ids, p, matches, "x")[0]["matrix"][0].is_null());
}

}  // namespace
}  // namespace qv::edit::layer_align_test
