#include "doc/slices.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace qv::doc::slices_test {
namespace {

Document doc_named(std::string name, uint32_t w = 100, uint32_t h = 100) {
  Document d = new_document(std::move(name), w, h, raster::ColorMode::Rgb, raster::SampleType::U8);
  return d;
}

Slice slice(uint32_t id, geom::Rect r, std::string name = "") {
  Slice s;
  s.id = id;
  s.rect = r;
  s.name = std::move(name);
  return s;
}

TEST(SliceBaseName, StemAndCharacterMapping) {
  struct Case {
    const char* name;
    const char* want;
  } cases[] = {
      {"Poster final.print.psd", "Poster_final_print"},
      {"Caf\xC3\xA9-01.png", "Caf\xC3\xA9-01"},
      {".hidden", "Untitled"},
      {"", "Untitled"},
      {"report", "report"},
      {"a b.c.d", "a_b_c"},
      {"\xE6\x97\xA5\xE6\x9C\xAC_v\xD9\xA3", "\xE6\x97\xA5\xE6\x9C\xAC_v\xD9\xA3"},  // CJK letters, Arabic-Indic digit
      {"price\xE2\x82\xAC!", "price__"},                                              // a symbol is one "_"
      {"bad\xFF" "byte", "bad_byte"},
      {"cut\xE2\x82" "off", "cut_off"},      // a truncated sequence is one "_"
      {"over\xC0\xAF" "long", "over__long"},  // an overlong "/" is two bytes that start nothing
  };
  for (const auto& c : cases) EXPECT_EQ(slice_base_name(doc_named(c.name)), c.want) << c.name;
}

TEST(SliceLayout, NoSlicesOneAutoEntry) {
  auto t = slice_layout(doc_named("Poster.psd"));
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].name, "Poster");
  EXPECT_EQ(t[0].rect, (geom::Rect{0, 0, 100, 100}));
  EXPECT_FALSE(t[0].stored_id);
  for (auto [w, h] : {std::pair{0u, 10u}, std::pair{10u, 0u}}) {
    Document d = doc_named("x", w, h);
    d.slices.list.push_back(slice(1, {0, 0, 5, 5}));
    EXPECT_TRUE(slice_layout(d).empty());
  }
}

TEST(SliceLayout, StoredSliceCoveringCanvas) {
  for (const char* name : {"", "Hero"}) {
    Document d = doc_named("Poster.psd");
    d.slices.list.push_back(slice(4, {-10, -10, 200, 200}, name));
    d.slices.list[0].origin = SliceOrigin::Layer;
    d.slices.list[0].kind = SliceKind::Table;
    auto t = slice_layout(d);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].name, *name ? name : "Poster");
    EXPECT_EQ(t[0].stored_id, 4u);
    EXPECT_EQ(t[0].number, 1u);
    EXPECT_EQ(t[0].origin, SliceOrigin::Layer);
    EXPECT_EQ(t[0].kind, SliceKind::Table);
  }
}

TEST(SliceLayout, CentreSliceSplitsCanvas) {
  Document d = doc_named("Poster");
  d.slices.list.push_back(slice(9, {25, 25, 75, 75}));
  d.slices.list.push_back(slice(10, {500, 500, 600, 600}));  // wholly off the canvas: no effect
  auto t = slice_layout(d);
  ASSERT_EQ(t.size(), 5u);
  const geom::Rect want[] = {{0, 0, 100, 25}, {0, 25, 25, 75}, {25, 25, 75, 75}, {75, 25, 100, 75}, {0, 75, 100, 100}};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(t[i].rect, want[i]) << i;
    EXPECT_EQ(t[i].number, i + 1);
  }
  EXPECT_EQ(t[2].stored_id, 9u);
  EXPECT_EQ(t[2].name, "Poster_03");
  EXPECT_EQ(t[0].name, "Poster_01");
  EXPECT_EQ(t[4].name, "Poster_05");
}

TEST(SliceLayout, ReadingOrderKeepsListOrderAtOneCornerAndTheFirstSliceOfAnId) {
  // Stored slices out of reading order, one off the canvas ahead of them, two at one corner and an id
  // given twice: the later slice of id 7 takes its name and kind from the first.
  Document d = doc_named("P");
  d.slices.list = {slice(1, {200, 200, 300, 300}), slice(7, {50, 0, 100, 50}, "late"), slice(3, {0, 0, 50, 50}),
                   slice(5, {0, 0, 20, 20}), slice(7, {0, 50, 100, 100})};
  d.slices.list[1].kind = SliceKind::Table;
  const auto t = slice_layout(d);
  ASSERT_EQ(t.size(), 4u);  // the three that tile the canvas leave no automatic slice
  const std::pair<uint32_t, const char*> want[] = {{3, "P_01"}, {5, "P_02"}, {7, "late"}, {7, "late"}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(t[i].stored_id, want[i].first) << i;
    EXPECT_EQ(t[i].name, want[i].second) << i;
  }
  EXPECT_EQ(t[1].rect, (geom::Rect{0, 0, 20, 20}));
  EXPECT_EQ(t[3].rect, (geom::Rect{0, 50, 100, 100}));
  EXPECT_EQ(t[3].kind, SliceKind::Table);
}

TEST(AutoSliceRects, MergesOnlyEqualRuns) {
  // Two slices side by side in the same rows: free runs split at their edges; equal runs merge.
  auto r = auto_slice_rects({0, 0, 100, 100}, {{10, 20, 30, 40}, {50, 20, 70, 60}});
  // Rows 20-40 and 40-60: the right-hand runs line up and merge; the left ones differ in width.
  const std::vector<geom::Rect> want = {{0, 0, 100, 20},   {0, 20, 10, 40}, {30, 20, 50, 40},
                                        {70, 20, 100, 60}, {0, 40, 50, 60}, {0, 60, 100, 100}};
  EXPECT_EQ(r, want);
  // Overlapping slices: no auto rectangle starts inside either.
  auto o = auto_slice_rects({0, 0, 10, 10}, {{0, 0, 6, 6}, {4, 4, 10, 10}});
  for (const auto& a : o) {
    EXPECT_FALSE((geom::Rect{0, 0, 6, 6}).contains(a.x0, a.y0));
    EXPECT_FALSE((geom::Rect{4, 4, 10, 10}).contains(a.x0, a.y0));
  }
  EXPECT_TRUE(auto_slice_rects({5, 5, 5, 10}, {}).empty());
}

// The rectangles by their definition, cell by cell: each free run of a row band of the grid that every
// edge draws extends the rectangle just above it with the same sides, or starts one.
std::vector<geom::Rect> auto_rects_by_definition(const geom::Rect& canvas, const std::vector<geom::Rect>& occupied) {
  std::vector<int32_t> xs{canvas.x0, canvas.x1}, ys{canvas.y0, canvas.y1};
  std::vector<geom::Rect> occ;
  for (const auto& r : occupied) {
    const geom::Rect c = geom::rect_intersect(r, canvas);
    if (c.x0 < c.x1 && c.y0 < c.y1) {
      occ.push_back(c);
      xs.insert(xs.end(), {c.x0, c.x1});
      ys.insert(ys.end(), {c.y0, c.y1});
    }
  }
  for (auto* v : {&xs, &ys}) {
    std::sort(v->begin(), v->end());
    v->erase(std::unique(v->begin(), v->end()), v->end());
  }
  std::vector<geom::Rect> result;
  for (size_t row = 0; row + 1 < ys.size(); ++row) {
    std::optional<int32_t> start;
    auto close = [&](int32_t end) {
      auto it = std::find_if(result.begin(), result.end(), [&](const geom::Rect& o) {
        return o.x0 == *start && o.x1 == end && o.y1 == ys[row];
      });
      if (it != result.end()) it->y1 = ys[row + 1];
      else result.push_back({*start, ys[row], end, ys[row + 1]});
      start.reset();
    };
    for (size_t col = 0; col + 1 < xs.size(); ++col) {
      const bool covered =
          std::any_of(occ.begin(), occ.end(), [&](const geom::Rect& r) { return r.contains(xs[col], ys[row]); });
      if (!covered && !start) start = xs[col];
      if (covered && start) close(xs[col]);
    }
    if (start) close(xs.back());
  }
  return result;
}

TEST(AutoSliceRects, TheSweepGivesTheDefinitionsRectanglesInItsOrder) {
  // Random overlapping, touching and off-canvas slices, and a divided grid.
  uint32_t seed = 12345;
  auto next = [&](int32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int32_t>((seed >> 8) % static_cast<uint32_t>(n));
  };
  const geom::Rect canvas{0, 0, 60, 40};
  for (int round = 0; round < 300; ++round) {
    std::vector<geom::Rect> occupied;
    const int count = next(12);
    for (int i = 0; i < count; ++i) {
      const int32_t x = next(70) - 5, y = next(50) - 5;
      occupied.push_back({x, y, x + 1 + next(30), y + 1 + next(20)});
    }
    EXPECT_EQ(auto_slice_rects(canvas, occupied), auto_rects_by_definition(canvas, occupied)) << round;
  }
  std::vector<geom::Rect> grid;
  for (int32_t r = 0; r < 20; ++r)
    for (int32_t c = 0; c < 20; ++c)
      if ((r * 7 + c * 3) % 5) grid.push_back({c * 10, r * 10, c * 10 + 10, r * 10 + 10});
  EXPECT_EQ(auto_slice_rects({0, 0, 230, 215}, grid), auto_rects_by_definition({0, 0, 230, 215}, grid));
}

TEST(SliceLayout, NumbersGrowPastTwoDigits) {
  Document d = doc_named("g", 1000, 1);
  for (uint32_t i = 0; i < 60; ++i) d.slices.list.push_back(slice(i + 1, {int32_t(i * 10), 0, int32_t(i * 10 + 5), 1}));
  auto t = slice_layout(d);
  ASSERT_GE(t.size(), 100u);
  EXPECT_EQ(t[6].name, "g_07");
  EXPECT_EQ(t[99].name, "g_100");
}

}  // namespace
}  // namespace qv::doc::slices_test
