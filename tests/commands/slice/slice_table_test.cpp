// The slice table commands: "slice.list" with auto and stored entries, "view.clearSlices" and its undo,
// "slice.fromGuides" (rounding, edges, the slice bound).
#include <gtest/gtest.h>

#include "commands/slice/slice_commands.hpp"
#include "engine/dispatch.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::slice_table_test {
namespace {

using namespace engine;
using namespace engine::testing;
using nlohmann::json;

// Builds a slice directly, with no command run, so a test can choose its id and origin and use a
// rectangle that leaves the canvas. The rectangle holds edges (left, top, right, bottom), while
// the commands' JSON gives x, y, width and height.
doc::Slice stored(uint32_t id, geom::Rect rect, doc::SliceOrigin origin = doc::SliceOrigin::User) {
  doc::Slice s;
  s.id = id;
  s.rect = rect;
  s.origin = origin;
  return s;
}

// Guides are plain float positions and may lie between pixels, on an edge or outside the canvas.
// The document name matters too: SliceList expects the auto slice to be called "photo", which is
// "photo.png" without its extension.
Engine with(uint32_t w, uint32_t h, std::vector<doc::Slice> slices, std::vector<float> vertical = {},
            std::vector<float> horizontal = {}) {
  doc::Document d = doc::new_document("photo.png", w, h, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.slices.list = std::move(slices);
  d.guides.vertical = std::move(vertical);
  d.guides.horizontal = std::move(horizontal);
  return engine_with(std::move(d));
}

std::vector<geom::Rect> rects(const Engine& e) {
  std::vector<geom::Rect> out;
  for (const auto& s : doc_of(e).slices.list) out.push_back(s.rect);
  return out;
}

TEST(SlicesFromGuides, GridOfTheGuidesInsideTheCanvas) {
  struct Case {
    std::vector<float> vertical, horizontal;
    std::vector<geom::Rect> want;
  };
  // In the second case 99.5 and 100.4 both round to 100 and make a single cut, 0 and 300 lie on
  // the edges, and -3 and 310 fall outside, so the cells equal those of the first case. The third
  // case fixes the order: along the top row first, then the next row.
  const Case cases[] = {
      {{100}, {}, {{0, 0, 100, 200}, {100, 0, 300, 200}}},
      {{99.5f, 100.4f, 0, 300, -3, 310}, {}, {{0, 0, 100, 200}, {100, 0, 300, 200}}},
      {{150}, {50},
       {{0, 0, 150, 50}, {150, 0, 300, 50}, {0, 50, 150, 200}, {150, 50, 300, 200}}},
  };
  for (const Case& c : cases) {
    // The document starts with a layer-based slice under id 7, so ids that run from 1 afterwards
    // show that the list was replaced and not appended to.
    Engine e = with(300, 200, {stored(7, {1, 1, 5, 5}, doc::SliceOrigin::Layer)}, c.vertical, c.horizontal);
    auto r = run(e, "slice.fromGuides");
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(result_json(r), json({{"slices", c.want.size()}}));
    EXPECT_EQ(rects(e), c.want);
    for (size_t i = 0; i < doc_of(e).slices.list.size(); ++i) {
      EXPECT_EQ(doc_of(e).slices.list[i].id, i + 1);  // the layer-based slice went with the others
      EXPECT_EQ(doc_of(e).slices.list[i].origin, doc::SliceOrigin::User);
    }
    EXPECT_EQ(slot_of(e).history.current_label, "Slices From Guides");
  }
}

TEST(SlicesFromGuides, RefusesWithoutInnerGuidesAndPastTheSliceBound) {
  // Every guide here is on an edge or beyond it: 0 and 300 across a width of 300, 200 on a height
  // of 200. None cuts the canvas, and the stored slice has to survive the refusal.
  Engine e = with(300, 200, {stored(1, {0, 0, 10, 10})}, {0, 300, -3, 310}, {200});
  auto r = run(e, "slice.fromGuides");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "the document has no guides inside the canvas");
  EXPECT_EQ(doc_of(e).slices.list.size(), 1u);

  // 500 × 400 cells would be 200,000 slices, twice what a document may hold.
  std::vector<float> v, h;
  // Guides at 1 to 499 cut 500 columns and those at 1 to 399 cut 400 rows. The canvas is 1000
  // pixels each way, so every guide counts as an inner one.
  for (int i = 1; i < 500; ++i) v.push_back(float(i));
  for (int i = 1; i < 400; ++i) h.push_back(float(i));
  Engine big = with(1000, 1000, {}, v, h);
  auto refused = run(big, "slice.fromGuides");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().text().find("at most 100000 slices"), std::string::npos) << refused.error().text();
  EXPECT_TRUE(doc_of(big).slices.list.empty());
}

TEST(SliceList, AutoAndStoredEntries) {
  // With nothing stored, the list still has one entry: an auto slice over the whole canvas, with a
  // number but a null id.
  Engine e = with(300, 200, {});
  auto r = run(e, "slice.list", nullptr);
  ASSERT_TRUE(r) << r.error().text();
  const json& all = result_json(r);
  EXPECT_EQ(all["locked"], false);
  ASSERT_EQ(all["slices"].size(), 1u);
  EXPECT_EQ(all["slices"][0], json({{"number", 1}, {"id", nullptr}, {"origin", "auto"}, {"name", "photo"},
                                    {"rect", {0, 0, 300, 200}}, {"kind", "image"}, {"layer", nullptr},
                                    {"url", ""}, {"target", ""}, {"message", ""}, {"alt", ""}, {"cellText", ""},
                                    {"background", nullptr}}));

  // The edges 250, -10, 400, 100 clip to 250, 0, 300, 100 on the 300 x 200 canvas, which is listed
  // as x 250, y 0, width 50, height 100. The background's first byte is not part of the listed
  // colour: the other three, 255, 128, 0, give "#ff8000".
  doc::Slice s = stored(4, {250, -10, 400, 100});
  s.background = std::array<uint8_t, 4>{255, 255, 128, 0};
  s.url = "https://example.org";
  Engine e2 = with(300, 200, {s});
  // The lock belongs to the engine's remembered settings, not to the document, and listing still
  // works while it is on.
  e2.remembered_settings.slices_locked = true;
  const json listed = result_json(run(e2, "slice.list"));
  EXPECT_EQ(listed["locked"], true);
  bool found = false;
  // The stored slice is found by its id, so the test does not depend on where it stands among the
  // auto slices. Without the flag the loop would also pass if the slice were not listed at all.
  for (const json& entry : listed["slices"])
    if (entry["id"] == 4) {
      found = true;
      EXPECT_EQ(entry["rect"], json({250, 0, 50, 100}));  // clipped to the canvas
      EXPECT_EQ(entry["background"], "#ff8000");
      EXPECT_EQ(entry["origin"], "user");
      EXPECT_EQ(entry["url"], "https://example.org");
    } else {
      EXPECT_EQ(entry["origin"], "auto");
    }
  EXPECT_TRUE(found);
}

TEST(ClearSlices, RemovesEveryStoredSliceInOneStep) {
  Engine e = with(300, 200, {stored(1, {0, 0, 10, 10}), stored(2, {10, 0, 20, 10}), stored(3, {20, 0, 30, 10})});
  auto r = run(e, "view.clearSlices");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(result_json(r), json({{"cleared", 3}}));
  EXPECT_TRUE(doc_of(e).slices.list.empty());
  // The refused second clear must add no undo step. The single undo below then takes back the
  // first clear and restores all three slices.
  auto again = run(e, "view.clearSlices");
  ASSERT_FALSE(again);
  EXPECT_NE(again.error().text().find("the document has no user or layer-based slices"), std::string::npos);
  ASSERT_TRUE(undo(e));
  EXPECT_EQ(doc_of(e).slices.list.size(), 3u);

  // The undo has brought the slices back, so only the lock can stop the clear. The document has no
  // guides, so for "slice.fromGuides" the lock has to be reported ahead of the missing guides.
  e.remembered_settings.slices_locked = true;
  for (const char* id : {"view.clearSlices", "slice.fromGuides"}) {
    auto locked = run(e, id, {{"slice", 1}});
    ASSERT_FALSE(locked) << id;
    EXPECT_NE(locked.error().text().find("slices are locked (View › Lock Slices)"), std::string::npos) << id;
  }
}

}  // namespace
}  // namespace qv::commands::slice_table_test
