// "slice.divide" and the slice lookup: the grid of pieces and their remainders, ids, options and
// places in the list, the counts it reads and refuses, promotion of an automatic slice as its own
// step, and ids that must not wrap.
#include "commands/slice/slice_commands.hpp"

#include <gtest/gtest.h>

#include "engine/dispatch.hpp"
#include "raster/surface.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::slice_commands_test {
namespace {

using namespace engine;
using nlohmann::json;

// Sets the id and rectangle and leaves the other fields at their defaults, so tests can also use
// it as the expected value when they compare whole slices.
doc::Slice user_slice(uint32_t id, geom::Rect rect) {
  doc::Slice s;
  s.id = id;
  s.rect = rect;
  return s;
}

// A 400 x 300 canvas with the given stored slices.
Engine engine_with_slices(std::vector<doc::Slice> slices) {
  Engine e = commands::new_full_engine();
  doc::Document d = doc::new_document("S", 400, 300, raster::ColorMode::Rgb, raster::SampleType::U8);
  // The list is put into the document before it joins the engine, so the slices add no undo step.
  d.slices.list = std::move(slices);
  add_document(e, std::move(d));
  return e;
}

// A pixel layer of id `id` filled over `rect`, for a layer-based slice to follow.
void give_slice_layer(Engine& e, doc::LayerId id, geom::Rect rect) {
  // The stored document is const, so the change is made on a copy that then replaces it. This goes
  // past the command path and records no history.
  doc::Document d = *active_slot(e)->document;
  raster::Surface s = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  const float px[4] = {1, 1, 1, 1};
  // ASSERT is allowed here because the function returns void, but a failure leaves this helper
  // alone; the calling test goes on.
  ASSERT_TRUE(raster::fill_region(s, rect, px));
  doc::Layer layer = doc::new_layer("Hero", std::move(s));
  // Replaces the id the layer was created with, so that it matches the `layer` value a test has
  // already stored in its slice.
  layer.id = id;
  d.layers.push_back(std::move(layer));
  active_slot(e)->document = std::make_shared<const doc::Document>(std::move(d));
}

// The reference points into the document that is current at the time of the call. A command that
// changes the document replaces it, so call this again afterwards instead of keeping the result.
const std::vector<doc::Slice>& slices_of(const Engine& e) { return active_slot(e)->document->slices.list; }

TEST(SliceDivide, PiecesTileTheSliceWithTheRemainderLast) {
  // An empty `rects` does not mean that no pieces are expected; it marks the row with 100 columns,
  // whose rectangles are computed in the loop.
  struct Case {
    json params;
    std::vector<geom::Rect> rects;
  };
  // `horizontal` counts rows and `vertical` counts columns. The slice is 100 x 30 at (10, 5):
  // three columns end at 43, 76 and 110, and two rows end at 20 and 35. 1.6 rounds to 2, while the
  // unreadable "x" divides nothing. With both counts the pieces run row by row from the top left.
  const Case cases[] = {
      {{{"slice", 1}, {"vertical", 3}},
       {{10, 5, 43, 35}, {43, 5, 76, 35}, {76, 5, 110, 35}}},  // 100 wide: 33, 33, 34
      {{{"slice", 1}, {"horizontal", 2}}, {{10, 5, 110, 20}, {10, 20, 110, 35}}},
      {{{"slice", 1}, {"horizontal", 1.6}, {"vertical", "x"}}, {{10, 5, 110, 20}, {10, 20, 110, 35}}},
      {{{"slice", 1}, {"horizontal", 2}, {"vertical", 2}},
       {{10, 5, 60, 20}, {60, 5, 110, 20}, {10, 20, 60, 35}, {60, 20, 110, 35}}},
      {{{"slice", 1}, {"vertical", 100}}, {}},  // exactly one pixel a piece
  };
  for (const Case& c : cases) {
    Engine e = engine_with_slices({user_slice(1, {10, 5, 110, 35})});
    CommandResult r = execute_command(e, "slice.divide", c.params, false);
    ASSERT_TRUE(r) << r.error().text();
    const auto& list = slices_of(e);
    EXPECT_EQ(result_value(r)["count"], list.size());
    if (c.rects.empty()) {
      ASSERT_EQ(list.size(), 100u);
      for (size_t i = 0; i < list.size(); ++i)
        EXPECT_EQ(list[i].rect, (geom::Rect{static_cast<int32_t>(10 + i), 5, static_cast<int32_t>(11 + i), 35}));
      continue;
    }
    ASSERT_EQ(list.size(), c.rects.size()) << c.params.dump();
    for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i].rect, c.rects[i]) << c.params.dump() << " " << i;
  }
}

TEST(SliceDivide, IdsOptionsAndPlaceInTheList) {
  std::vector<doc::Slice> slices;
  // All nine slices cover the same area, so the test tells them apart by id and place alone.
  for (uint32_t id = 1; id <= 9; ++id) slices.push_back(user_slice(id, {0, 0, 40, 40}));
  // This refers into the local vector, so its fields have to be set before the vector is copied
  // into the engine. The local one also stays as the expected list after the undo.
  doc::Slice& four = slices[3];
  four.name = "hero";
  four.url = "https://example.invalid/";
  four.kind = doc::SliceKind::Table;
  four.origin = doc::SliceOrigin::Layer;
  four.layer = 77;
  four.outsets = {1, 2, 3, 4};
  Engine e = engine_with_slices(slices);
  // Worked through: left 2 - 2 = 0, top 1 - 1 = 0, right 36 + 4 = 40, bottom 37 + 3 = 40. That
  // matches the stored rectangle 0, 0, 40, 40.
  give_slice_layer(e, 77, {2, 1, 36, 37});  // the layer's bounds grown by the outsets are the slice
  CommandResult r = execute_command(e, "slice.divide", {{"slice", 4}, {"horizontal", 2}, {"vertical", 2}}, false);
  ASSERT_TRUE(r) << r.error().text();
  // The first piece keeps the id 4 and the others continue after the highest id in use, 9.
  EXPECT_EQ(result_value(r), (json{{"slices", {4, 10, 11, 12}}, {"count", 4}}));
  const auto& list = slices_of(e);
  std::vector<uint32_t> order;
  for (const doc::Slice& s : list) order.push_back(s.id);
  // The new pieces sit directly behind the slice they came from, not at the end of the list.
  EXPECT_EQ(order, (std::vector<uint32_t>{1, 2, 3, 4, 10, 11, 12, 5, 6, 7, 8, 9}));
  EXPECT_EQ(list[3].name, "hero");
  EXPECT_EQ(list[3].kind, doc::SliceKind::Table);
  // The first piece keeps its name and kind but becomes a user slice without a layer, since a
  // piece no longer matches the layer's bounds.
  EXPECT_EQ(list[3].origin, doc::SliceOrigin::User);
  EXPECT_FALSE(list[3].layer);
  doc::Slice plain = user_slice(10, {20, 0, 40, 20});
  // The second piece is the top right quarter. Comparing the whole slice shows that the name,
  // link, kind and outsets of the original were not copied to it.
  EXPECT_EQ(list[4], plain);
  EXPECT_EQ(active_slot(e)->history.current_label, "Divide Slice");
  ASSERT_TRUE(execute_command(e, "edit.undo", json::object(), false));
  // Undo restores the complete list, including the link to layer 77 that the division removed.
  EXPECT_EQ(slices_of(e), slices);
}

TEST(SliceDivide, RefusalsChangeNothing) {
  struct Case {
    json params;
    std::string error;
  };
  // The slice is 100 x 30, so 101 columns is one too many, where the tiling test above divides
  // into 100. An id of -3 counts as not given, so the error asks for one. The texts are matched as
  // fragments.
  const Case cases[] = {
      {{{"slice", 1}}, "give \"horizontal\" (slices down) and/or \"vertical\" (slices across) > 1"},
      {{{"slice", 1}, {"horizontal", 1}, {"vertical", 1}}, "give \"horizontal\""},
      {{{"slice", 1}, {"horizontal", 5000}}, "the slice is too small to divide that many times"},
      {{{"slice", 1}, {"vertical", 101}}, "the slice is too small to divide that many times"},
      {{{"horizontal", 2}}, "give \"slice\" (id) or \"number\""},
      {{{"slice", -3}, {"horizontal", 2}}, "give \"slice\" (id) or \"number\""},
      {{{"slice", 2}, {"horizontal", 2}}, "no slice with id 2"},
      // 2^32 + 1 must not wrap onto slice 1.
      {{{"slice", 4294967297ull}, {"horizontal", 2}}, "no slice with id 4294967297"},
      {{{"number", 99}, {"horizontal", 2}}, "no slice number 99"},
  };
  for (const Case& c : cases) {
    Engine e = engine_with_slices({user_slice(1, {10, 5, 110, 35})});
    const DocumentPtr before = active_slot(e)->document;
    CommandResult r = execute_command(e, "slice.divide", c.params, false);
    ASSERT_FALSE(r) << c.params.dump();
    EXPECT_NE(r.error().text().find(c.error), std::string::npos) << r.error().text();
    // Compares pointers: the document must be the same object, not an equal copy.
    EXPECT_EQ(active_slot(e)->document, before);
  }
  // An automatic slice named by number is refused before it is promoted (a step of its own), so a
  // refused division leaves no promotion behind.
  for (const json& params : {json{{"number", 1}}, json{{"number", 1}, {"horizontal", 1000}},
                             json{{"slice", -1}, {"number", 1}, {"vertical", 401}}}) {
    // With no stored slices, number 1 is the automatic slice over the 400 x 300 canvas. 1000 rows
    // exceed its 300 px, 401 columns exceed its width by one, and the first row gives no count at
    // all.
    Engine e = engine_with_slices({});
    const DocumentPtr before = active_slot(e)->document;
    ASSERT_FALSE(execute_command(e, "slice.divide", params, false)) << params.dump();
    EXPECT_EQ(active_slot(e)->document, before) << params.dump();
    EXPECT_TRUE(active_slot(e)->history.undo.empty()) << params.dump();
  }
  // A division that would leave more than 100,000 slices is refused before any piece is made.
  for (const json& params : {json{{"slice", 1}, {"horizontal", 1000}, {"vertical", 1000}},
                             json{{"slice", 1}, {"horizontal", 317}, {"vertical", 317}}}) {
    // At 2000 x 2000 px even 1000 pieces a side would fit, so the slice limit alone can refuse
    // these. 317 x 317 = 100489 is just over it.
    Engine big = engine_with_slices({user_slice(1, {0, 0, 2000, 2000})});
    const DocumentPtr before = active_slot(big)->document;
    CommandResult r = execute_command(big, "slice.divide", params, false);
    ASSERT_FALSE(r) << params.dump();
    EXPECT_EQ(r.error().text(), "invalid parameters for `slice.divide`: a document holds at most 100000 slices; "
                                "divide into fewer pieces");
    EXPECT_EQ(active_slot(big)->document, before);
  }
  Engine full = engine_with_slices({user_slice(1, {0, 0, 2000, 2000})});
  ASSERT_TRUE(execute_command(full, "slice.divide", {{"slice", 1}, {"horizontal", 316}, {"vertical", 316}}, false));
  // 316 x 316 = 99856 is the largest square grid under the limit, so the check does not refuse too
  // early.
  EXPECT_EQ(slices_of(full).size(), 99856u);

  Engine locked = engine_with_slices({user_slice(1, {10, 5, 110, 35})});
  // The lock lives in the engine's settings and not in the document, so the test can set it
  // without creating a revision.
  locked.remembered_settings.slices_locked = true;
  CommandResult r = execute_command(locked, "slice.divide", {{"slice", 1}, {"horizontal", 2}}, false);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find("slices are locked"), std::string::npos);
}

TEST(SliceDivide, AnAutoSliceIsPromotedInAStepOfItsOwn) {
  // Without stored slices the table is one automatic slice covering the canvas.
  Engine e = engine_with_slices({});
  // The coalesce key is passed to show that it does not merge the promotion with the division: two
  // undo steps are still expected.
  CommandResult r =
      execute_command(e, "slice.divide", {{"number", 1}, {"vertical", 2}, {"coalesce", "k"}}, false);
  ASSERT_TRUE(r) << r.error().text();
  // The promotion gives the automatic slice the id 1, which the first piece keeps, and the second
  // piece takes 2.
  EXPECT_EQ(result_value(r)["slices"], (json{1, 2}));
  ASSERT_EQ(active_slot(e)->history.undo.size(), 2u);
  ASSERT_TRUE(execute_command(e, "edit.undo", json::object(), false));
  // One undo takes back the division alone and leaves the promoted slice whole over the canvas.
  ASSERT_EQ(slices_of(e).size(), 1u);
  EXPECT_EQ(slices_of(e)[0], user_slice(1, {0, 0, 400, 300}));
  EXPECT_EQ(active_slot(e)->history.current_label, "Promote to User Slice");
}

TEST(SliceDivide, IdsAtTheTopOfTheRangeDoNotWrap) {
  Engine e = engine_with_slices({user_slice(4294967295u, {0, 0, 30, 30}), user_slice(2, {50, 50, 60, 60})});
  CommandResult r = execute_command(e, "slice.divide", {{"slice", 4294967295u}, {"vertical", 3}}, false);
  ASSERT_TRUE(r) << r.error().text();
  // The highest id is already 2^32 - 1, so adding one would wrap to 0. The free ids are taken from
  // 1 upwards instead, skipping 2 because the other slice has it.
  EXPECT_EQ(result_value(r)["slices"], (json{4294967295u, 1, 3}));
}


TEST(SlicePromoteDeleteLock, PromotesDeletesAndLocks) {
  doc::Slice layer_slice = user_slice(2, {0, 0, 50, 50});
  layer_slice.origin = doc::SliceOrigin::Layer;
  layer_slice.layer = 77;
  Engine e = engine_with_slices({user_slice(1, {100, 100, 200, 200}), layer_slice});
  // The layer's bounds equal the slice's rectangle, as the slice has no outsets. Promotion then
  // keeps the same rectangle while cutting the link to the layer.
  give_slice_layer(e, 77, {0, 0, 50, 50});
  auto r = execute_command(e, "slice.promote", {{"slice", 2}}, false);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(result_value(r), nlohmann::json({{"slice", 2}}));
  EXPECT_EQ(slices_of(e)[1].origin, doc::SliceOrigin::User);
  EXPECT_FALSE(slices_of(e)[1].layer);
  EXPECT_EQ(slices_of(e)[1].rect, (geom::Rect{0, 0, 50, 50}));
  // A user slice promotes to nothing new: no step.
  const size_t steps = active_slot(e)->history.undo.size();
  ASSERT_TRUE(execute_command(e, "slice.promote", {{"slice", 1}}, false));
  EXPECT_EQ(active_slot(e)->history.undo.size(), steps);

  // Entries that match no slice are skipped as long as one does match. The string "1" is not read
  // as an id, so slice 1 survives and the count is 1.
  r = execute_command(e, "slice.delete", {{"slices", {2, 99, -1, "1"}}}, false);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(result_value(r), nlohmann::json({{"deleted", 1}}));
  ASSERT_EQ(slices_of(e).size(), 1u);
  // When nothing in the list matches, the command is an error and not a deletion of zero slices.
  r = execute_command(e, "slice.delete", {{"slices", {99}}}, false);
  EXPECT_EQ(r.error().text(), "invalid parameters for `slice.delete`: none of the slices exist");
  ASSERT_TRUE(execute_command(e, "slice.delete", {{"slice", 1}}, false));
  // With no slices left the command is unavailable as a whole. That is checked before the id, so
  // the message differs from the one for an unknown slice.
  r = execute_command(e, "slice.delete", {{"slice", 1}}, false);
  EXPECT_EQ(r.error().text(),
            "command `slice.delete` is not available right now: the document has no user or layer-based slices");

  // Kept to show that locking, unlike isolating layers, does not move the document's revision.
  const uint64_t revision = active_slot(e)->revision;
  r = execute_command(e, "view.lockSlices", {}, false);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(result_value(r), nlohmann::json({{"locked", true}}));
  // An explicit `on` sets the lock, so asking for it again does not unlock.
  EXPECT_EQ(result_value(execute_command(e, "view.lockSlices", {{"on", true}}, false)), nlohmann::json({{"locked", true}}));
  EXPECT_EQ(active_slot(e)->revision, revision);
  // Slice 1 was deleted above, yet the error names the lock, because availability is decided
  // before the slice is looked up.
  EXPECT_EQ(execute_command(e, "slice.promote", {{"slice", 1}}, false).error().text(),
            "command `slice.promote` is not available right now: slices are locked (View › Lock Slices)");
  EXPECT_EQ(execute_command(e, "view.lockSlices", {{"on", "yes"}}, false).error().text(),
            "invalid parameters for `view.lockSlices`: `on` must be true or false");
  // Toggling now unlocks, which also shows that the refused "yes" left the lock on.
  EXPECT_EQ(result_value(execute_command(e, "view.lockSlices", {}, false)), nlohmann::json({{"locked", false}}));
}

}  // namespace
}  // namespace qv::commands::slice_commands_test
