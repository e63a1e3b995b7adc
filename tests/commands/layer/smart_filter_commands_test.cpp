// The commands on single smart filters and the path every filter command takes on a smart object:
// stack edits as one undo step each, argument checks, a selection turned into the filter mask, and
// filters baked into the shown pixels when the contents are gone.
#include "commands/layer/smart_filter_commands.hpp"
#include "commands/layer/smart_filter_switches.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <memory>

#include "engine/copies.hpp"
#include "edit/smart/filters.hpp"
#include "edit/smart/object.hpp"
#include "support/engine_fixture.hpp"
#include "support/temp_dir.hpp"

namespace qv::commands::smart_filter_commands_test {
namespace {

using namespace engine;
using namespace engine::testing;
using nlohmann::json;

// The last field adds the alpha channel. Regions written in this format take four floats per
// pixel, while the Grayscale surfaces made with false, for selections and masks, take one.
constexpr raster::PixelFormat kRgba8{raster::ColorMode::Rgb, raster::SampleType::U8, true};

// 64 x 48 with one opaque block over x 10..40, y 20..30, converted into a smart object (active).
// With `selected`, the left half of the canvas is selected.
Engine smart_engine(bool selected = false) {
  doc::Document d = doc::new_document("S", 64, 48, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface s = raster::new_surface(kRgba8);
  // Rectangles are left, top, right, bottom, with the right and bottom edges left out. So {10, 20,
  // 40, 30} is 30 wide and 10 high, and the buffer needs 30 * 10 * 4 = 1200 floats; all at 1 they
  // give opaque white.
  EXPECT_TRUE(raster::write_region(s, {10, 20, 40, 30}, std::vector<float>(30 * 10 * 4, 1.0f)));
  d.layers.push_back(doc::new_layer("Block", std::move(s)));
  if (selected) {
    raster::Surface sel = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
    // The selection ends at x 32, inside the block (10..40), so a filter has block pixels on both
    // sides of the edge.
    EXPECT_TRUE(raster::write_region(sel, {0, 0, 32, 48}, std::vector<float>(32 * 48, 1.0f)));
    d.selection = std::move(sel);
  }
  Engine e = engine_with(std::move(d));
  // The conversion is run without a "layer" argument, so the active layer has to be set first.
  slot_of(e).active_layer_id = doc_of(e).layers.back().id;
  EXPECT_TRUE(run(e, "layer.smartObjects.convertToSmartObject"));
  return e;
}

// Looked up afresh on each call because converting gives the layer a new id. The smart object is
// the last layer, being the only one in these documents.
doc::LayerId smart_id(const Engine& e) { return doc_of(e).layers.back().id; }

// The reference points into the document the slot holds now. Commands and set_stack put another
// document there, so call this again after each of them. std::get throws if the last layer is not
// a smart object.
const doc::SmartObject& smart_of(const Engine& e) {
  return std::get<doc::SmartObject>(doc_of(e).layers.back().content);
}

// Reads a one-pixel region, which yields four floats with alpha at index 3. The surface must have
// an alpha channel; with fewer values at() throws.
float alpha_at(const raster::Surface& s, int32_t x, int32_t y) {
  std::vector<float> px;
  EXPECT_TRUE(raster::read_region_into(s, {x, y, x + 1, y + 1}, px));
  return px.at(3);
}

// Replaces the smart object's stack without a step, as a loaded file would hold it.
void set_stack(Engine& e, std::vector<doc::SmartFilter> stack) {
  // The slot shares its document as const, so the change is made on a clone and the pointer is
  // swapped. Nothing is rendered here: the cache keeps showing the old stack until a command
  // re-renders it, and the revision and history stay as they are.
  doc::Document d = clone_document(doc_of(e));
  std::get<doc::SmartObject>(d.layers.back().content).smart_filters = std::move(stack);
  slot_of(e).document = std::make_shared<const doc::Document>(std::move(d));
}

// The command name is not checked, so tests can stack entries such as "a" that no filter answers
// to. Fields not set here keep their defaults; visible starts as true, which the toggling tests
// rely on.
doc::SmartFilter entry(const char* command, json params = json::object()) {
  doc::SmartFilter f;
  f.command = command;
  f.params = base::JsonValue(std::move(params));
  return f;
}

// Moves the block from x 10..40 to 15..45. With "transparent" the uncovered columns 10..15 become
// empty, so the content bounds alone reveal the shift.
const json kShiftRight = {{"horizontal", 5}, {"vertical", 0}, {"undefinedAreas", "transparent"}};

TEST(SmartFilterCommandsTest, FilterOnSmartObjectRecordsEntryAndSelectionMask) {
  Engine e = smart_engine(true);
  auto r = run(e, "filter.other.offset", kShiftRight);
  ASSERT_TRUE(r) << r.error().text();
  const doc::SmartObject& so = smart_of(e);
  ASSERT_EQ(so.smart_filters.size(), 1u);
  const doc::SmartFilter& f = so.smart_filters[0];
  EXPECT_EQ(f.command, "filter.other.offset");
  EXPECT_FALSE(f.params.get().contains("__kind"));
  EXPECT_EQ(f.params.get()["horizontal"], 5);
  EXPECT_EQ(f.blend, color::BlendMode::Normal);
  EXPECT_EQ(f.opacity, 1.0f);
  EXPECT_TRUE(f.visible);
  ASSERT_TRUE(so.filter_mask);
  // The mask takes the whole selected area, full canvas height included, and is not cut down to
  // the block's bounds.
  EXPECT_EQ(raster::surface_content_bounds(so.filter_mask->surface), (geom::Rect{0, 0, 32, 48}));
  EXPECT_TRUE(so.filter_mask->enabled && so.filter_mask->linked);
  EXPECT_EQ(so.filter_mask->density, 1.0f);

  // The block moved right inside the selection; outside it the mask keeps the unfiltered pixels.
  EXPECT_EQ(alpha_at(*so.cache, 12, 25), 0.0f);
  // x 20 is in the block both before (10..40) and after (15..45) the shift, so it stays opaque. x
  // 12 was covered only before, so it empties.
  EXPECT_EQ(alpha_at(*so.cache, 20, 25), 1.0f);
  // x 42 lies in the shifted block but outside the selection (0..32). Without the mask its alpha
  // would be 1.
  EXPECT_EQ(alpha_at(*so.cache, 42, 25), 0.0f);
}

TEST(SmartFilterCommandsTest, GoneContentsBakeTheFilterIntoTheShownPixels) {
  test::TempDir dir;
  Engine e = smart_engine();
  const std::string linked = dir / "contents.qvdoc";
  ASSERT_TRUE(run(e, "layer.smartObjects.convertToLinked", {{"path", linked}}));
  // The link remains but there is nothing left to render from, so the next filter has only the
  // cached pixels to work on.
  std::filesystem::remove(linked);
  auto r = run(e, "filter.other.offset", kShiftRight);
  ASSERT_TRUE(r) << r.error().text();
  const doc::SmartObject& so = smart_of(e);
  ASSERT_EQ(so.smart_filters.size(), 1u);
  EXPECT_FALSE(so.filter_mask);
  // The bounds are the old ones plus 5: 10 + 5 = 15 and 40 + 5 = 45. With no selection there is no
  // mask to hold any part back.
  EXPECT_EQ(raster::surface_content_bounds(*so.cache), (geom::Rect{15, 20, 45, 30}));

  // Editing the stack needs a re-render, which gone contents can't give: nothing changes.
  const uint64_t revision = slot_of(e).revision;
  auto hide = run(e, "layer.smartFilter.setVisible");
  ASSERT_FALSE(hide);
  EXPECT_EQ(hide.error().text(), edit::kContentsUnavailableText);
  EXPECT_EQ(slot_of(e).revision, revision);
  EXPECT_TRUE(smart_of(e).smart_filters[0].visible);
}

TEST(SmartFilterCommandsTest, AddingFailsCleanly) {
  test::TempDir dir;
  Engine e = smart_engine();
  doc::Document d = clone_document(doc_of(e));
  const doc::LayerId id = smart_id(e);
  struct Case {
    doc::LayerId layer;
    const char* command;
    bool linked_gone, no_pixels;
    std::string text;
  };
  // The last two cases point the source at a file that was never written. One still has cached
  // pixels and fails on the unknown command name; the other has a known filter but no cache to
  // apply it to.
  const std::vector<Case> cases = {
      {id + 100, "filter.other.offset", false, false, CommandError::no_such_layer(id + 100).text()},
      {id, "filter.none.atAll", true, false, "unknown filter filter.none.atAll"},
      {id, "filter.other.offset", true, true, "smart object has no pixels"},
  };
  for (const Case& c : cases) {
    // Each case gets its own clone, so a replaced source or a dropped cache can't reach the next
    // case.
    doc::Document copy = clone_document(d);
    // This refers into the clone that is passed to the call below, so the check after it sees
    // whatever the failed call left behind.
    auto& so = std::get<doc::SmartObject>(copy.layers.back().content);
    if (c.linked_gone) so.source = doc::SmartSource::Linked{dir / "gone.qvdoc"};
    if (c.no_pixels) so.cache.reset();
    auto r = edit::apply_filter_as_smart_filter(copy, c.layer, entry(c.command, kShiftRight), nullptr);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().text(), c.text);
    EXPECT_TRUE(so.smart_filters.empty()) << c.text;
  }
  doc::Document pixel = doc::new_document("P", 8, 8, raster::ColorMode::Rgb, raster::SampleType::U8);
  pixel.layers.push_back(doc::new_layer("L", raster::new_surface(kRgba8)));
  auto r = edit::apply_filter_as_smart_filter(pixel, pixel.layers[0].id, entry("filter.other.offset"), nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "the layer is not a smart object");
}

TEST(SmartFilterCommandsTest, MoveDeleteAndVisibilityEditTheStackAsOneStep) {
  Engine e = smart_engine();
  set_stack(e, {entry("a"), entry("b"), entry("c")});
  // Joins the command names from bottom to top, so the stack order reads as one word, "abc" at the
  // start.
  auto names = [&] {
    std::string s;
    for (const auto& f : smart_of(e).smart_filters) s += f.command;
    return s;
  };
  // "to" is the position the entry ends up at, not a gap in the old order: taking "a" out leaves
  // "bc", and placing it at 2 gives "bca".
  auto moved = run(e, "layer.smartFilter.move", {{"index", 0}, {"to", 2}});
  ASSERT_TRUE(moved) << moved.error().text();
  EXPECT_EQ(std::get<json>(*moved), (json{{"layer", smart_id(e)}}));
  EXPECT_EQ(names(), "bca");
  EXPECT_EQ(slot_of(e).history.current_label, "Move Smart Filter");
  ASSERT_TRUE(run(e, "layer.smartFilter.move", {{"to", 0}}));  // default: the top one
  EXPECT_EQ(names(), "abc");
  ASSERT_TRUE(undo(e));
  EXPECT_EQ(names(), "bca");

  // Index 1 of "bca" is "c", which leaves "ba".
  ASSERT_TRUE(run(e, "layer.smartFilter.delete", {{"index", 1}}));
  EXPECT_EQ(names(), "ba");
  EXPECT_EQ(slot_of(e).history.current_label, "Delete Smart Filter");

  ASSERT_TRUE(run(e, "layer.smartFilter.setVisible"));  // toggles the top one
  EXPECT_FALSE(smart_of(e).smart_filters[1].visible);
  // The entry is already hidden. An explicit false keeps it hidden, where a toggle would show it
  // again.
  ASSERT_TRUE(run(e, "layer.smartFilter.setVisible", {{"index", 1}, {"visible", false}}));
  EXPECT_FALSE(smart_of(e).smart_filters[1].visible);
  ASSERT_TRUE(run(e, "layer.smartFilter.setVisible", {{"index", 0}, {"visible", "yes"}}));  // not a bool: toggle
  EXPECT_FALSE(smart_of(e).smart_filters[0].visible);
  EXPECT_EQ(slot_of(e).history.current_label, "Smart Filter Visibility");

  // Deleting the last entries leaves the mask and the switch alone.
  ASSERT_TRUE(run(e, "layer.smartFilter.delete"));
  ASSERT_TRUE(run(e, "layer.smartFilter.delete", {{"layer", smart_id(e)}}));
  EXPECT_TRUE(smart_of(e).smart_filters.empty());
  EXPECT_TRUE(smart_of(e).filters_enabled);
}

TEST(SmartFilterCommandsTest, HiddenFilterLeavesTheContentsAsPlaced) {
  Engine e = smart_engine();
  // Copied by value before the filter runs, so later renders can be compared with it.
  const raster::Surface plain = *smart_of(e).cache;
  ASSERT_TRUE(run(e, "filter.other.offset", kShiftRight));
  EXPECT_EQ(raster::surface_content_bounds(*smart_of(e).cache), (geom::Rect{15, 20, 45, 30}));
  ASSERT_TRUE(run(e, "layer.smartFilter.setVisible", {{"visible", false}}));
  EXPECT_EQ(*raster::read_region_raw(*smart_of(e).cache, {0, 0, 64, 48}), *raster::read_region_raw(plain, {0, 0, 64, 48}));
  // The filter has to be visible again before its parameters change, or the bounds below would not
  // show the new offset.
  ASSERT_TRUE(run(e, "layer.smartFilter.setVisible", {{"visible", true}}));
  ASSERT_TRUE(run(e, "layer.smartFilter.setParams", {{"params", {{"horizontal", -4}}}}));
  // 10 - 4 = 6 and 40 - 4 = 36: the render starts from the contents. Starting from the pixels
  // already shifted by 5 would give 11..41.
  EXPECT_EQ(raster::surface_content_bounds(*smart_of(e).cache), (geom::Rect{6, 20, 36, 30}));
  // Only "horizontal" was passed, so the merge must have kept this key.
  EXPECT_EQ(smart_of(e).smart_filters[0].params.get()["undefinedAreas"], "transparent");
}

TEST(SmartFilterCommandsTest, BlendingAndParams) {
  Engine e = smart_engine();
  // The entry under test is at the bottom, so the calls below pass index 0; without an index they
  // would act on the top entry.
  set_stack(e, {entry("a", {{"radius", 2}, {"inner", {{"x", 1}}}}), entry("psd.unsupportedFilter")});
  ASSERT_TRUE(run(e, "layer.smartFilter.blendingOptions", {{"index", 0}, {"blend", "multiply"}, {"opacity", 50}}));
  EXPECT_EQ(smart_of(e).smart_filters[0].blend, color::BlendMode::Multiply);
  EXPECT_FLOAT_EQ(smart_of(e).smart_filters[0].opacity, 0.5f);
  EXPECT_EQ(slot_of(e).history.current_label, "Smart Filter Blending Options");
  ASSERT_TRUE(run(e, "layer.smartFilter.blendingOptions", {{"index", 0}, {"opacity", 0.25}, {"blend", 3}}));
  EXPECT_FLOAT_EQ(smart_of(e).smart_filters[0].opacity, 0.25f);
  EXPECT_EQ(smart_of(e).smart_filters[0].blend, color::BlendMode::Multiply);  // a non-text blend is ignored
  // Opacity 50 gave 0.5 and 0.25 stayed 0.25, so large values count as percent. 5000 would be 50
  // and is clamped to 1.
  ASSERT_TRUE(run(e, "layer.smartFilter.blendingOptions", {{"index", 0}, {"opacity", 5000}}));
  EXPECT_EQ(smart_of(e).smart_filters[0].opacity, 1.0f);

  // Objects merge key by key (nested values replaced whole); anything else replaces.
  ASSERT_TRUE(run(e, "layer.smartFilter.setParams", {{"index", 0}, {"params", {{"inner", {{"y", 2}}}, {"k", true}}}}));
  // "radius" survives, "k" is added, and "inner" loses its "x" because the nested object is
  // swapped whole.
  EXPECT_EQ(smart_of(e).smart_filters[0].params.get(),
            (json{{"radius", 2}, {"inner", {{"y", 2}}}, {"k", true}}));
  EXPECT_EQ(slot_of(e).history.current_label, "Edit Smart Filter");
  // A null that is passed counts as a value and replaces the parameters; leaving "params" out is
  // an error instead.
  ASSERT_TRUE(run(e, "layer.smartFilter.setParams", {{"index", 0}, {"params", nullptr}}));
  EXPECT_TRUE(smart_of(e).smart_filters[0].params.get().is_null());
}

TEST(SmartFilterCommandsTest, ArgumentErrorsChangeNothing) {
  Engine e = smart_engine();
  // The unsupported filter sits on top, so the setParams case without an index reaches it.
  set_stack(e, {entry("a"), entry("b"), entry("psd.unsupportedFilter")});
  const uint64_t revision = slot_of(e).revision;
  const auto stack = smart_of(e).smart_filters;
  // An "index" that is present must be an integer in range: 1.0 and null are refused like 3 and
  // -1, not rounded or replaced by the default. "to" has no default, so leaving it out fails too.
  const std::vector<std::tuple<const char*, json, std::string>> cases = {
      {"layer.smartFilter.delete", {{"index", 3}}, "`index` must be 0..2 (0 = bottom filter)"},
      {"layer.smartFilter.delete", {{"index", -1}}, "`index` must be 0..2 (0 = bottom filter)"},
      {"layer.smartFilter.delete", {{"index", 1.0}}, "`index` must be 0..2 (0 = bottom filter)"},
      {"layer.smartFilter.setVisible", {{"index", nullptr}}, "`index` must be 0..2 (0 = bottom filter)"},
      {"layer.smartFilter.move", {{"index", 0}}, "`to` must be 0..2"},
      {"layer.smartFilter.move", {{"index", 0}, {"to", 3}}, "`to` must be 0..2"},
      {"layer.smartFilter.blendingOptions", {{"blend", "passThrough"}}, "unknown blend mode `passThrough`"},
      {"layer.smartFilter.blendingOptions", {{"blend", "sparkle"}}, "unknown blend mode `sparkle`"},
      {"layer.smartFilter.setParams", json::object(), "pass `params` (merged into the filter's parameters)"},
      {"layer.smartFilter.setParams", {{"params", {{"a", 1}}}},
       "this Dorarezoz filter isn't implemented in VESKA: it is kept as is (it can be hidden, moved or deleted)"},
  };
  for (const auto& [id, params, text] : cases) {
    auto r = run(e, id, params);
    ASSERT_FALSE(r) << id << " " << params.dump();
    EXPECT_EQ(r.error().text(), fmt::format("invalid parameters for `{}`: {}", id, text));
  }
  // The cases share one engine, so a change made by any of them would still show here.
  EXPECT_EQ(slot_of(e).revision, revision);
  EXPECT_EQ(smart_of(e).smart_filters, stack);

  // Handlers called directly: the empty stack and a pixel layer named by "layer".
  set_stack(e, {});
  // Called without the dispatcher, the handler returns its bare text, without the "invalid
  // parameters" prefix seen above.
  auto empty = delete_smart_filter(e, json::object());
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().text(), "the smart object has no smart filters");
  EXPECT_EQ(require_smart_filters(e), std::optional<std::string>("the smart object has no smart filters"));
}

// 64 x 48 with a block of varied colours over x 10..40, y 20..30 (its first four columns half
// transparent), converted into a smart object (active).
Engine varied_smart_engine() {
  doc::Document d = doc::new_document("V", 64, 48, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface s = raster::new_surface(kRgba8);
  std::vector<float> px;
  // Pixels go in row by row, left to right. Red follows x and green follows y, since plain white
  // would stay white under an adjustment such as levels and prove nothing.
  for (int y = 20; y < 30; ++y)
    for (int x = 10; x < 40; ++x)
      px.insert(px.end(), {static_cast<float>(x) / 64, static_cast<float>(y) / 48, 0.3f, x < 14 ? 0.5f : 1.0f});
  EXPECT_TRUE(raster::write_region(s, {10, 20, 40, 30}, px));
  d.layers.push_back(doc::new_layer("Block", std::move(s)));
  Engine e = engine_with(std::move(d));
  slot_of(e).active_layer_id = doc_of(e).layers.back().id;
  EXPECT_TRUE(run(e, "layer.smartObjects.convertToSmartObject"));
  return e;
}

std::vector<uint8_t> canvas_bytes(const raster::Surface& s) { return *raster::read_region_raw(s, {0, 0, 64, 48}); }

TEST(SmartFilterCommandsTest, AdjustmentEntriesRenderAsTheCommandOnARasterisedCopy) {
  const std::vector<std::pair<const char*, json>> cases = {
      {"image.adjustments.levels", {{"inBlack", 20}, {"gamma", 1.4}, {"inWhite", 230}}},
      {"image.adjustments.curves", {{"points", {{0, 0}, {64, 110}, {255, 255}}}}},
      {"image.adjustments.hueSaturation", {{"hue", 40}, {"saturation", 25}}},
      {"image.adjustments.shadowsHighlights", {{"shadowAmount", 80}, {"shadowRadius", 6}, {"highlightAmount", 30}}},
  };
  for (const auto& [id, params] : cases) {
    SCOPED_TRACE(id);
    // The reference takes the other route to the same pixels: rasterise first, then run the
    // adjustment directly on the pixel layer.
    Engine ref = varied_smart_engine();
    ASSERT_TRUE(run(ref, "layer.rasterize.smartObject"));
    ASSERT_TRUE(run(ref, id, params));
    const auto expected = canvas_bytes(std::get<raster::Surface>(doc_of(ref).layers.back().content));

    Engine e = varied_smart_engine();
    const auto plain = canvas_bytes(*smart_of(e).cache);
    // Guards the comparison below: if the adjustment changed nothing, equal bytes would say
    // nothing about the smart filter.
    ASSERT_NE(plain, expected);
    // An entry this build can't run stays below, passed over.
    doc::SmartFilter adjust = entry(id, params);
    // It starts hidden so that showing it is the command that triggers the render; set_stack alone
    // would leave the cache untouched.
    adjust.visible = false;
    set_stack(e, {entry("psd.unsupportedFilter"), adjust});
    const size_t steps = slot_of(e).history.undo.size();
    ASSERT_TRUE(run(e, "layer.smartFilter.setVisible", {{"visible", true}}));
    EXPECT_EQ(canvas_bytes(*smart_of(e).cache), expected);
    EXPECT_EQ(slot_of(e).history.undo.size(), steps + 1);
    EXPECT_EQ(smart_of(e).smart_filters.size(), 2u);
    ASSERT_TRUE(undo(e));
    // Undo returns to the document set_stack put in place, so both the plain pixels and the hidden
    // flag come back.
    EXPECT_EQ(canvas_bytes(*smart_of(e).cache), plain);
    EXPECT_FALSE(smart_of(e).smart_filters[1].visible);
  }
}

TEST(SmartFilterCommandsTest, AdjustmentEntriesGoThroughTheFilterMaskAndBlending) {
  const json levels = {{"inBlack", 40}, {"inWhite", 200}};
  Engine ref = varied_smart_engine();
  ASSERT_TRUE(run(ref, "layer.rasterize.smartObject"));
  ASSERT_TRUE(run(ref, "image.adjustments.levels", levels));
  const raster::Surface adjusted = std::get<raster::Surface>(doc_of(ref).layers.back().content);

  Engine e = varied_smart_engine();
  const raster::Surface plain = *smart_of(e).cache;
  {
    doc::Document d = clone_document(doc_of(e));
    auto& so = std::get<doc::SmartObject>(d.layers.back().content);
    doc::Mask mask;
    mask.surface = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
    // The mask ends at x 25, inside the block (10..40), so both halves compared below contain
    // block pixels.
    EXPECT_TRUE(raster::fill_region(mask.surface, {0, 0, 25, 48}, std::array<float, 1>{1.0f}));
    so.filter_mask = std::move(mask);
    so.smart_filters = {entry("image.adjustments.levels", levels)};
    slot_of(e).document = std::make_shared<const doc::Document>(std::move(d));
  }
  // Full opacity alters nothing in the look of the entry. The call is here to get the first
  // render, because swapping the document in did not make one.
  ASSERT_TRUE(run(e, "layer.smartFilter.blendingOptions", {{"opacity", 100}}));
  const raster::Surface& masked = *smart_of(e).cache;
  EXPECT_EQ(*raster::read_region_raw(masked, {0, 0, 25, 48}), *raster::read_region_raw(adjusted, {0, 0, 25, 48}));
  EXPECT_EQ(*raster::read_region_raw(masked, {25, 0, 64, 48}), *raster::read_region_raw(plain, {25, 0, 64, 48}));

  ASSERT_TRUE(run(e, "layer.smartFilter.blendingOptions", {{"opacity", 50}}));
  std::array<float, 4> before{}, full{}, half{};
  raster::sample_pixel(plain, 20, 25, before);
  raster::sample_pixel(adjusted, 20, 25, full);
  raster::sample_pixel(*smart_of(e).cache, 20, 25, half);
  // Makes sure the halfway check can tell the results apart. Red at x 20 is stored as 80, and
  // levels 40..200 maps it to (80 - 40) / 160 = 0.25, about 0.06 below the original 0.314.
  ASSERT_GT(std::abs(full[0] - before[0]), 0.05f);
  // The tolerance of two 8-bit steps leaves room for rounding in the stored pixels.
  EXPECT_NEAR(half[0], (before[0] + full[0]) / 2, 2.0f / 255);
  raster::sample_pixel(*smart_of(e).cache, 30, 25, half);
  raster::sample_pixel(plain, 30, 25, before);
  // x 30 is outside the mask, so half opacity must not touch it and the match is exact.
  EXPECT_EQ(half, before);
}

}  // namespace
}  // namespace qv::commands::smart_filter_commands_test
