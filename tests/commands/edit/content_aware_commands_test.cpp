// Content-Aware Fill and Scale through the dispatcher: what they write and where, the sizes and
// windows they read, the refusals made before any job, and a job's result landing on its own
// document while another one is active.
#include "commands/edit/content_aware_commands.hpp"

#include <gtest/gtest.h>

#include "edit/pixels/content_aware_jobs.hpp"
#include "engine/dispatch.hpp"
#include "support/engine_fixture.hpp"

namespace qv::commands::content_aware_commands_test {
namespace {

using namespace engine;
using engine::testing::result_json;
using engine::testing::run;
using nlohmann::json;

// A 64 x 48 picture of a left-to-right grey ramp with a red 8 x 8 blot at (28, 20), the blot selected.
doc::Document blotted(bool select = true) {
  doc::Document d = doc::new_document("P", 64, 48, raster::ColorMode::Rgb, raster::SampleType::U8);
  // Four floats per pixel, row by row, matching the canvas rectangle written below.
  std::vector<float> px(64 * 48 * 4);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      float* p = px.data() + (y * 64 + x) * 4;
      const bool blot = x >= 28 && x < 36 && y >= 20 && y < 28;
      p[0] = blot ? 1.0f : float(x) / 63.0f;
      // Outside the blot all three channels are equal, so red minus green is 0 on the ramp and 1
      // in the blot. The tests use that difference to find leftover red.
      p[1] = p[2] = blot ? 0.0f : float(x) / 63.0f;
      p[3] = 1.0f;
    }
  raster::Surface s = raster::new_surface(doc::layer_pixel_format(d));
  EXPECT_TRUE(raster::write_region(s, doc::canvas_rect(d), px));
  d.layers.push_back(doc::new_layer("Photo", std::move(s)));
  if (select) {
    raster::Surface sel = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
    // The selection is one pixel wider than the blot on each side, so the pixels bordering the
    // hole are pure ramp and hold no red.
    EXPECT_TRUE(raster::fill_region(sel, {27, 19, 37, 29}, std::vector<float>{1.0f}));
    d.selection = std::move(sel);
  }
  return d;
}

std::array<float, 4> pixel(const doc::Layer& l, int32_t x, int32_t y) {
  std::array<float, 4> px{};
  raster::sample_pixel(std::get<raster::Surface>(l.content), x, y, px);
  return px;
}

TEST(ContentAwareFill, TheBlotTakesTheRampAndNothingElseMoves) {
  Engine e = testing::engine_with(blotted());
  // A copy of the layer from before the command, for the pixel comparison at the end of the test.
  const doc::Layer before = e.slots[0].document->layers[0];
  CommandResult r = run(e, "edit.contentAwareFill");
  ASSERT_TRUE(r) << r.error().text();
  const json& out = result_json(r);
  // The selection spans 27..37 by 19..29, which is 10 x 10 = 100 pixels, not the 64 of the blot.
  EXPECT_EQ(out["filled"], 100);
  EXPECT_EQ(out["window"], json({0, 0, 64, 48}));  // grown by 32 and clipped
  const doc::Layer& l = e.slots[0].document->layers[0];
  EXPECT_EQ(out["layer"], l.id);
  EXPECT_EQ(e.slots[0].history.current_label, "Content-Aware Fill");
  for (int32_t y = 20; y < 28; ++y)
    for (int32_t x = 28; x < 36; ++x) {
      const auto px = pixel(l, x, y);
      EXPECT_LT(px[0] - px[1], 0.2f) << x << "," << y;  // no red left
    }
  // None of these columns lies in 27..36 and none of the rows in 19..28, so each sample is outside
  // the selection. Column 26 and row 18 are the last ones before it. The comparison is exact and
  // includes alpha.
  for (int32_t y : {0, 10, 18, 30, 47})
    for (int32_t x : {0, 20, 26, 40, 63}) EXPECT_EQ(pixel(l, x, y), pixel(before, x, y));
}

TEST(ContentAwareFill, OutputsNewAndDuplicateWriteAboveTheSource) {
  for (const char* output : {"new", "duplicate"}) {
    Engine e = testing::engine_with(blotted());
    const doc::LayerId source = e.slots[0].document->layers[0].id;
    CommandResult r = run(e, "edit.contentAwareFill", {{"output", output}});
    ASSERT_TRUE(r) << r.error().text();
    const doc::Document& d = *e.slots[0].document;
    ASSERT_EQ(d.layers.size(), 2u);
    EXPECT_EQ(d.layers[0].id, source);
    EXPECT_EQ(pixel(d.layers[0], 30, 22)[0], 1.0f);  // the source keeps its blot
    EXPECT_EQ(result_json(r)["layer"], d.layers[1].id);
    // The layer that was written becomes the active one; the source stays below it at index 0.
    EXPECT_EQ(e.slots[0].active_layer_id, d.layers[1].id);
    if (std::string(output) == "new") {
      EXPECT_EQ(d.layers[1].name, "Content-Aware Fill 1");
      // With `new`, only the filled pixels are stored, while `duplicate` carries the whole
      // picture.
      EXPECT_EQ(pixel(d.layers[1], 5, 5)[3], 0.0f);  // outside the hole: transparent
      EXPECT_EQ(pixel(d.layers[1], 30, 22)[3], 1.0f);
    } else {
      EXPECT_EQ(d.layers[1].name, "Photo copy");
      EXPECT_EQ(pixel(d.layers[1], 5, 5), pixel(d.layers[0], 5, 5));
    }
  }
}

TEST(ContentAwareFill, PartialCoverageMovesPartOfTheWay) {
  Engine e = testing::engine_with(blotted());
  // The target and the output are built by hand for a window of two pixels and passed straight to
  // the apply step, so the blend can be checked with exact numbers and no fill has to be computed.
  edit::ContentAwareFillTarget target;
  target.layer_id = e.slots[0].document->layers[0].id;
  target.window = {0, 0, 2, 1};
  target.format = raster::PixelFormat{};
  edit::ContentAwareFillOutput out;
  out.pixels = {0.2f, 0.2f, 0.2f, 1.0f, 0.6f, 0.6f, 0.6f, 1.0f};
  out.filled = {1.0f, 0.6f, 0.2f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  // One coverage value per pixel, while `pixels` and `filled` hold four samples per pixel.
  out.coverage = {0.25f, 0.0f};
  out.hole = {1, 0};
  CommandResult r = edit::apply_content_aware_fill(e, target, out);
  ASSERT_TRUE(r) << r.error().text();
  const auto a = pixel(e.slots[0].document->layers[0], 0, 0), b = pixel(e.slots[0].document->layers[0], 1, 0);
  // Each sample is pixels + (filled - pixels) * coverage. Red gives 0.2 + 0.8 * 0.25 = 0.4, green
  // 0.2 + 0.4 * 0.25 = 0.3, blue stays at 0.2, and alpha gives 1 - 1 * 0.25 = 0.75. The layer
  // itself holds 0 here, so the blend starts from `out.pixels` and not from the document.
  EXPECT_NEAR(a[0], 0.4f, 1.0f / 255);
  EXPECT_NEAR(a[1], 0.3f, 1.0f / 255);
  EXPECT_NEAR(a[2], 0.2f, 1.0f / 255);
  EXPECT_NEAR(a[3], 0.75f, 1.0f / 255);  // alpha moves too
  EXPECT_NEAR(b[0], 0.6f, 0.5f / 255);   // coverage 0 keeps its samples even though the fill differs
  // Only the first of the two pixels is marked in `hole`, so one is counted.
  EXPECT_EQ(result_json(r)["filled"], 1);
}

TEST(ContentAwareFill, WindowsAndReaders) {
  const geom::Rect s{100, 100, 300, 140};  // 200 x 40
  // The selection grows by 150 on each side, three quarters of its 200 px width: 100 - 150 = -50,
  // 300 + 150 = 450 and 140 + 150 = 290. The function does not clip, so negative coordinates are
  // expected. The 10 x 10 selection after it grows by 32 instead.
  EXPECT_EQ(content_aware_fill_window(s, "auto", std::nullopt, std::nullopt), (geom::Rect{-50, -50, 450, 290}));
  EXPECT_EQ(content_aware_fill_window({0, 0, 10, 10}, "auto", std::nullopt, std::nullopt),
            (geom::Rect{-32, -32, 42, 42}));
  // The same 40 px is added on both axes, although the selection is only 20 high.
  EXPECT_EQ(content_aware_fill_window({0, 0, 40, 20}, "rectangular", std::nullopt, std::nullopt),
            (geom::Rect{-40, -40, 80, 60}));
  // An explicit 0 means no growth at all and must not be mistaken for a missing value.
  EXPECT_EQ(content_aware_fill_window({0, 0, 10, 10}, "rectangular", 0, std::nullopt), (geom::Rect{0, 0, 10, 10}));
  // The custom area runs from x = 10 to x = 10 and is empty, so it adds nothing: the window is the
  // selection grown by 4, and does not reach down to the area's y = 30.
  EXPECT_EQ(content_aware_fill_window({0, 0, 10, 10}, "custom", std::nullopt, geom::Rect{10, 10, 10, 30}),
            (geom::Rect{-4, -4, 14, 14}));
  const json a = json::array({2.5, -2.5, 1e12, "x"});
  // Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3. A number too large for 32 bits
  // is clamped to the maximum. A string, or an index past the end, gives no value.
  EXPECT_EQ(edit::json_array_int_at(a, 0), 3);
  EXPECT_EQ(edit::json_array_int_at(a, 1), -3);
  EXPECT_EQ(edit::json_array_int_at(a, 2), 2147483647);
  EXPECT_EQ(edit::json_array_int_at(a, 3), std::nullopt);
  EXPECT_EQ(edit::json_array_int_at(a, 4), std::nullopt);
  std::vector<doc::Channel> channels(2);
  channels[0].name = "A";
  channels[1].name = "B";
  // The result points into `channels` itself, so it is only valid while that vector is alive and
  // unchanged.
  EXPECT_EQ(edit::find_alpha_channel(channels, 1), &channels[1].surface);
  EXPECT_EQ(edit::find_alpha_channel(channels, "A"), &channels[0].surface);
  // Refused as a channel: a fraction, a negative index, an index equal to the count, a name that
  // no channel has, a boolean, and 1.0, which JSON holds as a float even though its value is
  // whole.
  for (const json& v : {json(1.5), json(-1), json(2), json(""), json(true), json(1.0)})
    EXPECT_EQ(edit::find_alpha_channel(channels, v), nullptr) << v.dump();
}

TEST(ContentAwareFill, RefusalsChangeNothing) {
  Engine e = testing::engine_with(blotted());
  const std::string prefix = "invalid parameters for `edit.contentAwareFill`: ";
  const struct {
    json params;
    std::string message;
  } cases[] = {
      {{{"sampling", "Auto"}}, prefix + "unknown sampling `Auto` (auto|rectangular|custom)"},
      {{{"sampling", "custom"}, {"channel", "missing"}},
       prefix + "custom sampling needs `area` [x,y,w,h] or `channel` (alpha channel index or name)"},
      {{{"output", "Current"}}, prefix + "`output` must be current|new|duplicate"},
  };
  for (const auto& c : cases) {
    CommandResult r = run(e, "edit.contentAwareFill", c.params);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.message);
  }
  // The engine is shared by all the cases, so this covers every refusal in the table.
  EXPECT_EQ(e.slots[0].revision, 1u);
  // The same picture without a selection: there is no hole to fill, and the error tells the user
  // to make one.
  Engine bare = testing::engine_with(blotted(false));
  CommandResult r = run(bare, "edit.contentAwareFill");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find("make a selection around what to remove"), std::string::npos);
}

TEST(ContentAwareFill, AJobLandsOnItsOwnDocumentOnly) {
  Engine e = testing::engine_with(blotted());
  // The last argument asks for a background run, so the result holds a StartedJob and not the JSON
  // value of a finished command.
  CommandResult r = run(e, "edit.contentAwareFill", json::object(), true);
  ASSERT_TRUE(r) << r.error().text();
  const StartedJob* job = std::get_if<StartedJob>(&r.value());
  ASSERT_TRUE(job);
  add_document(e, blotted());  // another document becomes active while the job runs
  ASSERT_EQ(*e.active_document, 1u);
  // The second document is active at this point. The result must go to the document the job was
  // started on, not to whichever is active when it ends.
  CommandResult done = wait_for_command_job(e, job->id);
  ASSERT_TRUE(done) << done.error().text();
  EXPECT_EQ(e.slots[0].history.current_label, "Content-Aware Fill");
  EXPECT_LT(pixel(e.slots[0].document->layers[0], 30, 22)[0] - pixel(e.slots[0].document->layers[0], 30, 22)[1], 0.2f);
  EXPECT_EQ(e.slots[1].revision, 1u);
  // The second document has the same blot in the same place, so a fill landing on the wrong
  // document would remove the red here.
  EXPECT_EQ(pixel(e.slots[1].document->layers[0], 30, 22)[0], 1.0f);
  EXPECT_EQ(*e.active_document, 1u);
}

// A 100 x 50 ramp placed at (10, 20) of a 200 x 100 transparent layer.
doc::Document placed_ramp() {
  doc::Document d = doc::new_document("S", 200, 100, raster::ColorMode::Rgb, raster::SampleType::U8);
  std::vector<float> px(100 * 50 * 4);
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 100; ++x) {
      float* p = px.data() + (y * 100 + x) * 4;
      // Dividing by 99 makes the last of the 100 columns exactly 1, which gives the scaled ramp a
      // known bright end.
      p[0] = p[1] = p[2] = float(x) / 99.0f;
      p[3] = 1.0f;
    }
  raster::Surface s = raster::new_surface(doc::layer_pixel_format(d));
  // The rectangle is left, top, right, bottom with the far edges excluded: 10 + 100 = 110 and 20 +
  // 50 = 70.
  EXPECT_TRUE(raster::write_region(s, {10, 20, 110, 70}, px));
  d.layers.push_back(doc::new_layer("Ramp", std::move(s)));
  return d;
}

TEST(ContentAwareScale, ShrinksFromTheTopLeftAndClearsTheRest) {
  Engine e = testing::engine_with(placed_ramp());
  CommandResult r = run(e, "edit.contentAwareScale", {{"scaleX", 50}, {"amount", 0}});
  ASSERT_TRUE(r) << r.error().text();
  // `bounds` is x, y, width, height, whereas geom::Rect holds the far edges. The same area is
  // therefore {10, 20, 50, 50} here and {10, 20, 60, 70} in the check below.
  EXPECT_EQ(result_json(r), (json{{"from", {100, 50}}, {"to", {50, 50}}, {"bounds", {10, 20, 50, 50}}}));
  const doc::Layer& l = e.slots[0].document->layers[0];
  EXPECT_EQ(raster::surface_content_bounds(std::get<raster::Surface>(l.content)), (geom::Rect{10, 20, 60, 70}));
  // Column 59 is the last one of the 50 px wide result, which starts at 10.
  EXPECT_NEAR(pixel(l, 59, 40)[0], 1.0f, 0.03f);  // the ramp's bright end moved in
  // The ramp covered x = 80 before the command, so this pixel has to be cleared, not merely left
  // alone.
  EXPECT_EQ(pixel(l, 80, 40)[3], 0.0f);
  EXPECT_EQ(e.slots[0].history.current_label, "Content-Aware Scale");
  // The absolute size wins over the percentage; seam carving keeps the row's values in order.
  r = run(e, "edit.contentAwareScale", {{"width", 40}, {"scaleX", 10}, {"amount", 100}});
  ASSERT_TRUE(r) << r.error().text();
  // This run starts from the 50 px wide result of the first one. The 10 percent would give 5, so
  // 40 can only come from `width`. The height was not given and stays 50.
  EXPECT_EQ(result_json(r)["to"], json({40, 50}));
}

TEST(ContentAwareScale, SizesOutOfRangeAndTooMuchMemoryAreRefusedBeforeAnyJob) {
  Engine e = testing::engine_with(placed_ramp());
  // The range applies to the size before rounding. 0.4 percent of 100 px is 0.4 and falls below 1,
  // and 60000.4 is over the limit although it would round to 60000.
  const struct {
    json params;
    std::string message;
  } cases[] = {
      {{{"scaleX", 0.4}}, "invalid parameters for `edit.contentAwareScale`: `width` must be 1..60000 px"},
      {{{"height", 60000.4}}, "invalid parameters for `edit.contentAwareScale`: `height` must be 1..60000 px"},
      {{{"protect", true}},
       "invalid parameters for `edit.contentAwareScale`: `protect` must name an alpha channel (index or name) or \"none\""},
  };
  for (const auto& c : cases) {
    // A background run is requested, yet the error has to come back from this call and not from a
    // job that was started first.
    CommandResult r = run(e, "edit.contentAwareScale", c.params, true);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.message);
  }
  // Each side passes on its own; the two together would need tens of gigabytes.
  CommandResult r = run(e, "edit.contentAwareScale", {{"width", 60000}, {"height", 60000}}, true);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find("Content-Aware Scale needs about"), std::string::npos) << r.error().text();
  // Not even the request that is too large for memory may leave a job behind.
  EXPECT_TRUE(e.jobs.running_jobs.empty());
  EXPECT_EQ(e.slots[0].revision, 1u);
  // 60000 x 60000 pixels with four 4-byte samples each already take 57.6 GB, so the estimate has
  // to be computed in 64 bits.
  EXPECT_GT(edit::content_aware_scale_bytes(100, 50, 60000, 60000, 4), uint64_t{57'000'000'000});
  EXPECT_EQ(*edit::scale_target_size({{"height", 1.4}}, "x", "height", "scaleY", 50), 1u);
  EXPECT_EQ(*edit::scale_target_size({{"scaleX", 500}}, "x", "width", "scaleX", 100), 500u);
}

}  // namespace
}  // namespace qv::commands::content_aware_commands_test
