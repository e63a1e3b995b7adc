// Fade of the last pixel step and the Purge kinds, run through the dispatcher.
#include "commands/edit/edit_menu_commands.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "doc/mask.hpp"
#include "support/engine_fixture.hpp"
#include "support/limited_child.hpp"
#include "support/peak_resident.hpp"

namespace qv::commands::edit_menu_commands_test {
namespace {

using namespace engine;
using namespace engine::testing;
using nlohmann::json;

// One opaque layer, black on the left half and white on the right, active.
Engine engine_with_edge() {
  doc::Document d = document_with({"A"}, 0);
  auto& s = std::get<raster::Surface>(d.layers.front().content);
  // The two halves meet at x = 256. Blurring changes pixels only near that edge, so the tests read
  // their samples there.
  EXPECT_TRUE(raster::fill_region(s, {0, 0, 256, 256}, std::vector<float>{0, 0, 0, 1}));
  EXPECT_TRUE(raster::fill_region(s, {256, 0, 512, 256}, std::vector<float>{1, 1, 1, 1}));
  const doc::LayerId id = d.layers.front().id;
  Engine e = engine_with(std::move(d));
  slot_of(e).active_layer_id = id;
  return e;
}

std::vector<uint8_t> row_bytes(const Engine& e, int32_t y) {
  const auto& s = std::get<raster::Surface>(doc_of(e).layers.front().content);
  // Sixteen pixels on either side of the edge. Each row of the starting picture is the same, so
  // `y` can be any row from 0 to 255.
  auto v = raster::read_region_raw(s, {240, y, 272, y + 1});
  EXPECT_TRUE(v);
  // A failed read has already been reported by the line above; the empty vector only lets the test
  // go on without dereferencing an error.
  return v ? *v : std::vector<uint8_t>{};
}

// Success gives an empty string, so comparing with an expected message also fails when the command
// unexpectedly went through.
std::string error_text(const CommandResult& r) { return r ? std::string() : r.error().text(); }
// A failure gives a null value. A result that holds no JSON, such as a started job, makes std::get
// throw.
json value_of(const CommandResult& r) { return r ? std::get<json>(*r) : json(); }

TEST(Fade, HalfOpacityAfterBlurGivesTheMeanOnce) {
  Engine e = engine_with_edge();
  const auto original = row_bytes(e, 100);
  ASSERT_TRUE(run(e, "filter.blur.gaussianBlur", {{"radius", 6}}));
  const auto blurred = row_bytes(e, 100);
  // If the blur had changed nothing, the mean checked below would equal the original and prove
  // nothing.
  ASSERT_NE(original, blurred);
  // Taken before the fade, which replaces the current label with its own.
  const std::string step = slot_of(e).history.current_label;

  const CommandResult faded = run(e, "edit.fade", {{"opacity", 50}, {"mode", "normal"}});
  ASSERT_TRUE(faded) << error_text(faded);
  EXPECT_EQ(value_of(faded), (json{{"fade", step}, {"mode", "Normal"}, {"opacity", 50.0}}));
  EXPECT_EQ(slot_of(e).history.current_label, "Fade " + step);
  const auto mixed = row_bytes(e, 100);
  // The tolerance covers rounding: the mean of 0 and 101 is 50.5, and both 50 and 51 are accepted.
  for (size_t i = 0; i < mixed.size(); ++i)
    EXPECT_NEAR(mixed[i], (int(original[i]) + int(blurred[i])) / 2.0, 1.0) << i;

  // The fade is now the newest step, and it cannot be faded in turn.
  EXPECT_EQ(error_text(run(e, "edit.fade", {{"opacity", 50}})),
            "command `edit.fade` is not available right now: Fade is only available right after a filter, "
            "adjustment or painting step");
}

TEST(Fade, ParametersAndRefusals) {
  struct Case {
    json params;
    std::string mode;
    double opacity;
  };
  // Opacity is clamped to 0..100, so 150 gives 100 and -5 gives 0. A string is ignored and leaves
  // the default of 100. 33.3 passes through a float, so the exact comparison needs double(33.3f).
  // Mode names are accepted in other spellings, but the result carries the display name.
  const Case cases[] = {
      {{{"opacity", 150}}, "Normal", 100},
      {{{"opacity", -5}}, "Normal", 0},
      {{{"opacity", "40"}}, "Normal", 100},
      {{{"opacity", 33.3}}, "Normal", double(33.3f)},
      {{{"mode", "LINEAR_DODGE"}}, "Linear Dodge (Add)", 100},
      {{{"mode", "Soft Light"}}, "Soft Light", 100},
  };
  for (const Case& c : cases) {
    // A new engine for each case, because a step can be faded only once.
    Engine e = engine_with_edge();
    ASSERT_TRUE(run(e, "filter.blur.gaussianBlur", {{"radius", 2}}));
    const json v = value_of(run(e, "edit.fade", c.params));
    EXPECT_EQ(v["mode"], c.mode) << c.params;
    EXPECT_EQ(v["opacity"].get<double>(), c.opacity) << c.params;
  }

  Engine e = engine_with_edge();
  // Without any recorded step the refusal says there is nothing to fade. A record that no longer
  // matches the history gets the other message, checked at the end of this test.
  EXPECT_EQ(error_text(run(e, "edit.fade")), "command `edit.fade` is not available right now: nothing to fade");
  ASSERT_TRUE(run(e, "filter.blur.gaussianBlur", {{"radius", 2}}));
  const DocumentPtr before = slot_of(e).document;
  EXPECT_EQ(error_text(run(e, "edit.fade", {{"mode", "sideways"}})),
            "invalid parameters for `edit.fade`: unknown blend mode");
  // Compares pointers: the slot must still hold the same document object, not an equal copy.
  EXPECT_EQ(slot_of(e).document, before);
  // Undo makes the record stale.
  ASSERT_TRUE(run(e, "edit.undo"));
  EXPECT_NE(error_text(run(e, "edit.fade")).find("Fade is only available right after"), std::string::npos);
}

TEST(Fade, ZeroOpacityRestoresTheBeforeStateAsANewStep) {
  Engine e = engine_with_edge();
  const auto original = row_bytes(e, 7);
  ASSERT_TRUE(run(e, "filter.blur.gaussianBlur", {{"radius", 4}}));
  const size_t steps = slot_of(e).history.undo.size();
  ASSERT_TRUE(run(e, "edit.fade", {{"opacity", 0}}));
  EXPECT_EQ(row_bytes(e, 7), original);
  // Going fully back to the old pixels still adds a step on top of the blur and does not remove
  // the blur from the history.
  EXPECT_EQ(slot_of(e).history.undo.size(), steps + 1);
}

TEST(Fade, AMaskStepFadesTheMaskAndLeavesThePixels) {
  Engine e = engine_with_edge();
  {
    // Documents in a slot are shared and const, so the change is made on a copy that replaces the
    // old one. No command runs, so the mask appears without a history step.
    doc::Document d = doc_of(e);
    d.layers.front().mask = doc::new_white_mask();
    slot_of(e).document = std::make_shared<const doc::Document>(std::move(d));
  }
  const auto pixels = row_bytes(e, 3);
  // The white mask turns black, so its value goes from 1 to 0 and a half fade has to land at 0.5.
  ASSERT_TRUE(run(e, "image.adjustments.invert", {{"target", "mask"}}));
  ASSERT_TRUE(e.fade_record);
  EXPECT_TRUE(e.fade_record->mask);
  ASSERT_TRUE(run(e, "edit.fade", {{"opacity", 50}, {"mode", "multiply"}}));  // one sample: the mode is not used
  float m = 0;
  // A mask has one sample per pixel, so a span over a single float is enough.
  raster::sample_pixel(doc_of(e).layers.front().mask->surface, 3, 3, std::span<float>(&m, 1));
  EXPECT_NEAR(m, 0.5f, 1.0f / 255);
  EXPECT_EQ(row_bytes(e, 3), pixels);
}

// Steps a fade cannot undo in part: it refuses them and leaves the document, its history and the record.
TEST(Fade, RefusesLayersThatWereNotThereAndChangedFormats) {
  // Points the fade record at a layer added after the blur, so the state from before the step has
  // no layer with that id.
  const auto new_layer_after_the_step = [](Engine& e) {
    doc::Document d = doc_of(e);
    d.layers.push_back(doc::testing::pixel_layer("New"));
    e.fade_record->layer = d.layers.back().id;
    slot_of(e).document = std::make_shared<const doc::Document>(std::move(d));
  };
  // Replaces the 8-bit content with a 16-bit surface after the blur, so the states before and
  // after the step differ in sample type.
  const auto sixteen_bits_after_the_step = [](Engine& e) {
    doc::Document d = doc_of(e);
    raster::Surface s = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U16, true});
    const float px[4] = {0.5f, 0.5f, 0.5f, 1};
    raster::insert_tile(s, {0, 0}, raster::new_filled_tile(s, px));
    d.layers.front().content = std::move(s);
    slot_of(e).document = std::make_shared<const doc::Document>(std::move(d));
  };
  const struct {
    // A plain function pointer. The lambdas capture nothing, and the unary plus in the table
    // converts them to one.
    void (*change)(Engine&);
    const char* error;
  } cases[] = {
      {+new_layer_after_the_step, "the layer did not exist before this step"},
      {+sixteen_bits_after_the_step, "can't fade a step that changed the layer's pixel format"},
  };
  for (const auto& c : cases) {
    Engine e = engine_with_edge();
    ASSERT_TRUE(run(e, "filter.blur.gaussianBlur", {{"radius", 2}}));
    c.change(e);
    // These values are read after the change above, so they describe the state that the refused
    // fade has to keep.
    const DocumentPtr before = slot_of(e).document;
    const size_t steps = slot_of(e).history.undo.size();
    const uint64_t revision = slot_of(e).revision;
    const CommandResult r = run(e, "edit.fade", {{"opacity", 50}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, c.error);
    EXPECT_EQ(slot_of(e).document, before);
    EXPECT_EQ(slot_of(e).history.undo.size(), steps);
    EXPECT_EQ(slot_of(e).revision, revision);
    EXPECT_TRUE(e.fade_record);
  }
}

TEST(Purge, UndoDropsOnlyTheNewestStepAndTheFadeRecord) {
  Engine e = engine_with_edge();
  for (int r : {1, 2, 3}) ASSERT_TRUE(run(e, "filter.blur.gaussianBlur", {{"radius", r}}));
  // The undo and redo leave the history with its three steps and an empty redo list. The blur
  // after them adds a fourth step and a new fade record for the purge to drop.
  ASSERT_TRUE(run(e, "edit.undo"));
  ASSERT_TRUE(run(e, "edit.redo"));
  ASSERT_TRUE(run(e, "filter.blur.gaussianBlur", {{"radius", 1}}));
  const size_t steps = slot_of(e).history.undo.size();
  const json v = value_of(run(e, "edit.purge.undo"));
  EXPECT_EQ(v["purged"], json::array({"undo"}));
  EXPECT_EQ(v["message"], "purged undo");
  EXPECT_GT(v["bytes"].get<uint64_t>(), 0u);
  // One step less: the older ones can still be undone.
  EXPECT_EQ(slot_of(e).history.undo.size(), steps - 1);
  EXPECT_TRUE(slot_of(e).history.redo.empty());
  EXPECT_FALSE(e.fade_record);
}

TEST(Purge, AllListsWhatItPurgedInOrder) {
  Engine e = engine_with_edge();
  ASSERT_TRUE(run(e, "filter.blur.gaussianBlur", {{"radius", 1}}));
  ASSERT_TRUE(run(e, "filter.blur.gaussianBlur", {{"radius", 2}}));
  ASSERT_TRUE(run(e, "select.all"));
  ASSERT_TRUE(run(e, "edit.copy"));
  const json v = value_of(run(e, "edit.purge.all"));
  std::vector<std::string> names = v["purged"];
  // The effect cache is named last, and it may or may not be in the list. The test accepts both
  // and compares only the entries before it.
  if (!names.empty() && names.back() == "effect cache") names.pop_back();
  EXPECT_EQ(names, (std::vector<std::string>{"undo", "clipboard", "histories"}));
  EXPECT_TRUE(slot_of(e).history.undo.empty());
  EXPECT_FALSE(slot_of(e).last_coalesce_key);
  EXPECT_FALSE(e.clipboard);
  // Nothing is left after the full purge, so a second one is refused instead of reporting zero
  // bytes.
  EXPECT_EQ(error_text(run(e, "edit.purge.histories")),
            "command `edit.purge.histories` is not available right now: no history to purge");
}

TEST(Purge, ClipboardWithOnlyACopiedStyleCountsNoBytes) {
  Engine e = engine_with_edge();
  EXPECT_EQ(error_text(run(e, "edit.purge.clipboard")),
            "command `edit.purge.clipboard` is not available right now: the clipboard is empty");
  // Sets the style directly, with no command and no copied pixels. That alone makes the clipboard
  // count as filled, although there are no bytes to report.
  e.copied_layer_style.emplace();
  const json v = value_of(run(e, "edit.purge.clipboard"));
  EXPECT_EQ(v, (json{{"bytes", 0}, {"message", "purged clipboard"}, {"purged", json::array({"clipboard"})}}));
  EXPECT_FALSE(e.copied_layer_style);
}

TEST(Purge, HistoriesEmptiesEverySlotAndVideoCacheKeepsTheFade) {
  Engine e = engine_with_edge();
  add_document(e, document_with({"B"}));
  // Goes back to the first document, since the one just added became active. The blur and its fade
  // record then belong to slot 0.
  e.active_document = 0;
  ASSERT_TRUE(run(e, "filter.blur.gaussianBlur", {{"radius", 1}}));
  ASSERT_TRUE(e.fade_record);
  const json video = value_of(run(e, "edit.purge.videoCache"));
  // Having no video layers is not a refusal: the command succeeds with an empty list and a
  // message.
  EXPECT_EQ(video, (json{{"bytes", 0}, {"message", "nothing to purge (no video layers)"}, {"purged", json::array()}}));
  EXPECT_TRUE(e.fade_record);
  const json v = value_of(run(e, "edit.purge.histories"));
  EXPECT_EQ(v["purged"], json::array({"histories"}));
  for (const DocumentSlot& s : e.slots) EXPECT_TRUE(s.history.undo.empty() && s.history.redo.empty());
  // The wording shows that the fade record is gone with the histories, and not merely out of date.
  EXPECT_EQ(error_text(run(e, "edit.fade")), "command `edit.fade` is not available right now: nothing to fade");
}

// Environment variable that tells the child process to run the measurement. In an ordinary run
// PurgeChild finds it unset and skips.
constexpr const char* kPurgeResidentVariable = "QV_TEST_PURGE_RESIDENT";

// A purge is how the user makes room: what it drops leaves the process, not only the history (the tile
// pool and the allocator would otherwise keep it resident, counted against the next large command). In a
// fresh process, so that what other cases left resident does not count.
TEST(Purge, WhatItDropsLeavesTheProcess) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's quarantine keeps freed blocks resident whatever the allocator gives back";
#endif
  // Passes the variable and the filter that selects the PurgeChild suite below; the measurement
  // itself happens there.
  test::run_in_limited_child(0, kPurgeResidentVariable, "PurgeChild.*");
}

TEST(PurgeChild, WhatItDropsLeavesTheProcess) {
  if (!::getenv(kPurgeResidentVariable))
    GTEST_SKIP() << "runs as the child of Purge.WhatItDropsLeavesTheProcess";
  Engine e =
      engine_with(doc::new_document("Test", 2048, 2048, raster::ColorMode::Rgb, raster::SampleType::U8));
  ASSERT_TRUE(run(e, "layer.new.layer"));
  ASSERT_TRUE(run(e, "select.all"));
  ASSERT_TRUE(run(e, "edit.fill", {{"contents", "color"}, {"color", "#808080"}}));
  // Each step rewrites every tile of the layer: eight states of 16 MB the history alone holds.
  for (int i = 0; i < 8; ++i)
    ASSERT_TRUE(run(e, "filter.noise.addNoise",
                    {{"amount", 50}, {"distribution", "uniform"}, {"monochromatic", false}}));
  // Measured with all the steps still in the history; the purge has to bring this figure down.
  const uint64_t before = test::resident_bytes();
  const json v = value_of(run(e, "edit.purge.all"));
  const uint64_t dropped = v["bytes"].get<uint64_t>();
  // Seven layer states of 2048 x 2048 x 4 bytes are 117,440,512 bytes, one state less than the
  // eight noise steps. This ensures that the purge dropped enough for the resident figure to show
  // it.
  ASSERT_GE(dropped, uint64_t{7} * 2048 * 2048 * 4);
  const uint64_t after = test::resident_bytes();
  // Resident memory must fall by more than half of what was reported as dropped, which leaves room
  // for memory the process keeps for other reasons. The half is added to `after` and not
  // subtracted from `before`, so the unsigned values cannot wrap below zero.
  EXPECT_GT(before, after + dropped / 2)
      << "resident " << before << " before the purge, " << after << " after";
}

}  // namespace
}  // namespace qv::commands::edit_menu_commands_test
