// Artboards on the canvas: the pasteboard left between the boards (disjoint, covering exactly what no
// board covers, also for boards at the ends of the 32-bit range), its screen rectangles in a flipped
// view, and the outlines with the active layer's board marked.
#include "ui/canvas/overlays/artboard_marks.hpp"

#include <gtest/gtest.h>

#include <climits>

#include "engine/engine.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui::artboard_marks_test {
namespace {

doc::Document with_boards(uint32_t w, uint32_t h, const std::vector<geom::Rect>& boards) {
  doc::Document d = doc::new_document("t", w, h, raster::ColorMode::Rgb, raster::SampleType::U8);
  int n = 0;
  for (const geom::Rect& r : boards) {
    doc::GroupContent g;
    g.artboard = doc::Artboard{r, {}, ""};
    d.layers.push_back(doc::new_layer("Board " + std::to_string(++n), std::move(g)));
  }
  return d;
}

// Whether the rectangles are pairwise disjoint, and their total area.
std::pair<bool, int64_t> disjoint_area(const std::vector<DocRect>& rs) {
  int64_t area = 0;
  for (size_t i = 0; i < rs.size(); ++i) {
    area += (rs[i].x1 - rs[i].x0) * (rs[i].y1 - rs[i].y0);
    for (size_t j = i + 1; j < rs.size(); ++j)
      if (rs[i].x0 < rs[j].x1 && rs[j].x0 < rs[i].x1 && rs[i].y0 < rs[j].y1 && rs[j].y0 < rs[i].y1) return {false, area};
  }
  return {true, area};
}

TEST(Pasteboard, TheGapsAroundOneBoardComeInStripsLeftToRight) {
  std::vector<DocRect> out;
  pasteboard_doc_rects(with_boards(1000, 800, {{100, 100, 300, 400}}), out);
  EXPECT_EQ(out, (std::vector<DocRect>{{0, 0, 100, 800}, {100, 0, 300, 100}, {100, 400, 300, 800}, {300, 0, 1000, 800}}));
  pasteboard_doc_rects(with_boards(1000, 800, {{0, 0, 1000, 800}}), out);
  EXPECT_TRUE(out.empty());
  // A document without boards is one gap; so is one whose only board lies outside it.
  pasteboard_doc_rects(with_boards(50, 40, {}), out);
  EXPECT_EQ(out, (std::vector<DocRect>{{0, 0, 50, 40}}));
  pasteboard_doc_rects(with_boards(50, 40, {{60, 0, 90, 40}}), out);
  EXPECT_EQ(out, (std::vector<DocRect>{{0, 0, 50, 40}}));
}

TEST(Pasteboard, OverlapsAndBoardsAtTheEndsOfTheRangeLeaveDisjointExactGaps) {
  struct Case {
    std::vector<geom::Rect> boards;
    int64_t covered;
  };
  constexpr int32_t kMin = INT32_MIN, kMax = INT32_MAX;
  for (const Case& c : {Case{{{100, 100, 500, 500}, {300, 300, 700, 700}}, 400 * 400 * 2 - 200 * 200},
                        Case{{{kMin, kMin, kMax, kMax}}, 1000 * 800},
                        Case{{{kMin, 10, 20, kMax}, {kMax - 1, kMin, kMax, kMax}}, 20 * 790},
                        Case{{{10, 10, 10, 500}, {30, 40, 20, 50}}, 0}}) {
    std::vector<DocRect> out;
    pasteboard_doc_rects(with_boards(1000, 800, c.boards), out);
    const auto [disjoint, area] = disjoint_area(out);
    EXPECT_TRUE(disjoint);
    EXPECT_EQ(area, 1000 * 800 - c.covered);
  }
}

TEST(Pasteboard, ScreenRectanglesMirrorInAFlippedView) {
  const doc::Document d = with_boards(100, 100, {{0, 0, 50, 100}});
  std::vector<CanvasRect> out;
  pasteboard_rects(d, CanvasMapping{{0, 0, 200, 200}, 2, {50, 50}, false}, out);
  EXPECT_EQ(out, (std::vector<CanvasRect>{{100, 0, 200, 200}}));
  pasteboard_rects(d, CanvasMapping{{0, 0, 200, 200}, 2, {50, 50}, true}, out);
  EXPECT_EQ(out, (std::vector<CanvasRect>{{0, 0, 100, 200}}));
}

TEST(ArtboardOutlines, EveryBoardInLayerOrderWithTheActiveLayersMarked) {
  auto s = new_app_state(engine::new_engine(), PlatformServices{});
  doc::Document d = with_boards(400, 300, {{0, 0, 100, 100}, {200, 0, 300, 150}});
  const doc::LayerId second = d.layers.back().id;
  engine::add_document(s->engine, std::move(d));
  s->engine.slots[0].active_layer_id = second;
  std::vector<ArtboardOutline> out;
  artboard_outlines(*s, CanvasMapping{{0, 0, 400, 300}, 1, {200, 150}, false}, out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].name, "Board 1");
  EXPECT_FALSE(out[0].active);
  EXPECT_TRUE(out[1].active);
  EXPECT_EQ(out[1].rect, (CanvasRect{200, 0, 300, 150}));
}

}  // namespace
}  // namespace qv::ui::artboard_marks_test
