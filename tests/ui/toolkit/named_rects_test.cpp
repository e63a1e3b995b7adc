// The widget names the interface forgets and marks again every frame: what is forgotten goes, what is
// not stays, and marks made again from kept nodes read back exactly as fresh ones.
#include "ui/toolkit/named_rects.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace qv::ui::named_rects_test {
namespace {

struct Box {
  int v = 0;
  friend bool operator==(const Box&, const Box&) = default;
};

TEST(NamedRects, ForgottenNamesGoAndMarksFromKeptNodesReadAsFreshOnes) {
  NamedRectMap<Box> rects;
  SpareRectNodes<Box> spare;
  mark_named_rect(rects, spare, "qv-dock-tab.layers.0", Box{1});
  mark_named_rect(rects, spare, "qv-x", Box{2});
  mark_named_rect(rects, spare, "tab.close.0", Box{3});
  mark_named_rect(rects, spare, "qv-x", Box{4});  // marked twice in a frame: the last place holds
  EXPECT_EQ(rects.size(), 3u);
  EXPECT_EQ(rects.at("qv-x"), Box{4});

  forget_named_rects_if(rects, spare, [](const std::string& id) { return id.starts_with("qv-"); });
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects.begin()->first, "tab.close.0");
  EXPECT_EQ(spare.size(), 2u);

  // A longer name than any kept node's, a shorter one, and one more than the nodes kept.
  mark_named_rect(rects, spare, "qv-history-row.123456789", Box{5});
  mark_named_rect(rects, spare, "qv-a", Box{6});
  mark_named_rect(rects, spare, "qv-b", Box{7});
  EXPECT_TRUE(spare.empty());
  const NamedRectMap<Box> expected{{"qv-a", Box{6}}, {"qv-b", Box{7}}, {"qv-history-row.123456789", Box{5}},
                                   {"tab.close.0", Box{3}}};
  EXPECT_EQ(rects, expected);
}

TEST(NamedRects, JoinedAndNumberedIdsReuseTheBuffer) {
  std::string buffer;
  EXPECT_EQ(join_id(buffer, {"qv-tool-slot.", "lasso"}), "qv-tool-slot.lasso");
  EXPECT_EQ(join_id(buffer, {"qv-", "a"}), "qv-a");
  EXPECT_EQ(join_id(buffer, {}), "");
  EXPECT_EQ(numbered_id(buffer, "qv-layer-fx.", 0), "qv-layer-fx.0");
  EXPECT_EQ(numbered_id(buffer, "qv-layer-fx.", UINT64_MAX), "qv-layer-fx.18446744073709551615");
}

}  // namespace
}  // namespace qv::ui::named_rects_test
