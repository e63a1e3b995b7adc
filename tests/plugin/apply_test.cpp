/*
 * Runs WebAssembly filter modules over raster surfaces through run_plugin_filter and compares the
 * pixels or error text with values worked out in the test. A run cuts the processed area into
 * bands along the tile grid, hands each band with its margin, parameters and image description to
 * the module, and blends the result by selection coverage. The helper functions that choose band
 * rectangles, band width, batch size and format code are also tested directly. Each test loads its
 * own module and builds its own surfaces, so the tests share no state and can run in any order.
 */
#include "plugin/apply.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "plugin/test_modules.hpp"

namespace qv::plugin::apply_test {
namespace {

using raster::ColorMode;
using raster::PixelFormat;
using raster::SampleType;

// Colour plus alpha at one byte per sample, so a pixel is 4 bytes; the index arithmetic and band
// counts below depend on that.
constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};

// A load failure is recorded with EXPECT, because ASSERT cannot be used in a function that returns
// a value. The caller then gets an empty LoadedPlugin and carries on.
LoadedPlugin invert() {
  auto p = load_plugin_module(test::module_bytes("invert"), kStandardPluginLimits);
  EXPECT_TRUE(p) << (p ? "" : plugin_error_text(p.error()));
  return p ? std::move(*p) : LoadedPlugin{};
}

// A surface whose bytes follow a simple pattern over `rect`.
raster::Surface patterned(PixelFormat format, const geom::Rect& rect) {
  raster::Surface s = raster::new_surface(format);
  const size_t n = static_cast<size_t>(rect.area()) * raster::bytes_per_pixel(format);
  std::vector<uint8_t> bytes(n);
  // i * 37 alone would repeat every 256 bytes; adding i / 7 shifts the pattern along, so bands or
  // rows written to the wrong place are more likely to show. Byte 7 is 259 + 1 = 260, stored as 4.
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>((i * 37 + i / 7) & 0xFF);
  EXPECT_TRUE(raster::write_region_raw(s, rect, bytes));
  return s;
}

// At four channels a band is 4 tiles of 256 pixels, so a tile row splits at x = 1024, and the
// height crosses tile edges at 256 and 512. The result has to match a plain loop that knows
// nothing of bands.
TEST(PluginApply, InvertOnBandsEqualsTheSameLoopInCpp) {
  const LoadedPlugin p = invert();
  // Wide enough for several bands per tile row, and not aligned to tiles.
  const geom::Rect canvas{0, 0, 1300, 530};
  const raster::Surface source = patterned(kRgba8, {3, 5, 1297, 529});
  // Kept for the comparison after the run, which shows that the filter writes to a new surface and
  // leaves its input alone.
  const raster::Surface before = source;
  auto out = run_plugin_filter(p, source, canvas, nullptr, nullptr);
  ASSERT_TRUE(out) << plugin_error_text(out.error());
  EXPECT_EQ(source, before);
  auto src = raster::read_region_raw(source, canvas);
  auto got = raster::read_region_raw(*out, canvas);
  ASSERT_TRUE(src && got);
  std::vector<uint8_t> expected = *src;
  // The content area is the content bounds: outside it nothing changes.
  const geom::Rect content = raster::surface_content_bounds(source);
  for (int32_t y = 0; y < canvas.y1; ++y) {
    for (int32_t x = 0; x < canvas.x1; ++x) {
      if (!content.contains(x, y)) continue;
      for (size_t k = 0; k < 4; ++k) {
        // The canvas starts at 0,0, so x1 serves as the row width: pixel (3, 5) starts at (5 *
        // 1300 + 3) * 4 = 26012. With k running to 3, alpha is inverted as well as colour.
        auto& b = expected[(static_cast<size_t>(y) * canvas.x1 + x) * 4 + k];
        b = static_cast<uint8_t>(255 - b);
      }
    }
  }
  EXPECT_TRUE(*got == expected);
}

TEST(PluginApply, SelectionCoverageBlendsAndAnEmptyAreaRunsNothing) {
  const LoadedPlugin p = invert();
  const geom::Rect canvas{0, 0, 4, 1};
  raster::Surface source = raster::new_surface(PixelFormat{ColorMode::Grayscale, SampleType::F32, false});
  ASSERT_TRUE(raster::write_region(source, canvas, std::vector<float>{0.2f, 0.2f, 0.2f, 0.2f}));
  raster::Surface selection = raster::new_surface(PixelFormat{ColorMode::Grayscale, SampleType::F32, false});
  ASSERT_TRUE(raster::write_region(selection, canvas, std::vector<float>{1.0f, 0.5f, 0.0f, 2.0f}));
  auto out = run_plugin_filter(p, source, canvas, &selection, nlohmann::json::object());
  ASSERT_TRUE(out) << plugin_error_text(out.error());
  auto v = raster::read_region(*out, canvas);
  ASSERT_TRUE(v);
  EXPECT_FLOAT_EQ((*v)[0], 0.8f);
  EXPECT_FLOAT_EQ((*v)[1], 0.5f);
  EXPECT_FLOAT_EQ((*v)[2], 0.2f);
  EXPECT_FLOAT_EQ((*v)[3], 0.8f);  // coverage clamps to 1

  // All pixels at the default: nothing to process, the copy comes back as it was; bad parameters still
  // fail first.
  const raster::Surface blank = raster::new_surface(kRgba8);
  auto same = run_plugin_filter(p, blank, canvas, nullptr, nullptr);
  ASSERT_TRUE(same);
  EXPECT_EQ(*same, blank);
  // The blank surface would need no module call, so this error shows that parameters are resolved
  // before the empty area ends the run early.
  auto bad = run_plugin_filter(p, blank, canvas, nullptr, nlohmann::json::array());
  ASSERT_FALSE(bad);
  EXPECT_EQ(plugin_error_text(bad.error()), "plug-in parameters: plug-in parameters must be a JSON object");
}

// The echo module writes its parameter text into the pixels, one character code per pixel. The
// source is blank, yet the whole canvas is processed, unlike the blank run with invert. `layer`
// does not reach the module, and keys arrive sorted, which puts `_image` before `amount`.
TEST(PluginApply, TheModuleReceivesResolvedParametersAndTheImageDescription) {
  auto p = load_plugin_module(test::module_bytes("echo"), kStandardPluginLimits);
  ASSERT_TRUE(p) << plugin_error_text(p.error());
  const PixelFormat gray{ColorMode::Grayscale, SampleType::F32, false};
  // At one channel a band may be 16 tiles wide, so 300 pixels fit in one band and the text is
  // written once, with room to spare.
  const geom::Rect canvas{0, 0, 300, 1};
  const raster::Surface source = raster::new_surface(gray);
  auto out = run_plugin_filter(*p, source, canvas, nullptr, {{"amount", 0.5}, {"layer", 3}});
  ASSERT_TRUE(out) << plugin_error_text(out.error());
  auto values = raster::read_region(*out, canvas);
  ASSERT_TRUE(values);
  std::string text;
  for (float v : *values) {
    // Pixels after the text hold 0, which marks its end.
    if (v == 0.0f) break;
    text += static_cast<char>(v);
  }
  EXPECT_EQ(text,
            R"({"_image":{"alpha":false,"canvasHeight":1,"canvasWidth":300,"channels":1,"depth":32,"height":1,)"
            R"("mode":"grayscale","overlap":0,"width":300,"x":0,"y":0},"amount":0.5})");
}

TEST(PluginApply, MarginsRepeatTheEdgeOrShowContentBeyondTheCanvas) {
  auto p = load_plugin_module(test::module_bytes("left"), kStandardPluginLimits);
  ASSERT_TRUE(p) << plugin_error_text(p.error());
  const PixelFormat gray{ColorMode::Grayscale, SampleType::F32, false};
  const geom::Rect canvas{0, 0, 4, 2};
  raster::Surface source = raster::new_surface(gray);
  ASSERT_TRUE(raster::write_region(source, canvas, std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f}));
  auto out = run_plugin_filter(*p, source, canvas, nullptr, nullptr);
  ASSERT_TRUE(out) << plugin_error_text(out.error());
  // Each pixel takes its left neighbour; at the left edge the margin repeats the edge pixel.
  EXPECT_EQ(*raster::read_region(*out, canvas), (std::vector<float>{0.1f, 0.1f, 0.2f, 0.3f, 0.5f, 0.5f, 0.6f, 0.7f}));

  // Content left of the canvas is real context for the margin, though only the canvas is processed: the
  // extent now reaches x = -1 on both rows, where the second row holds the default 0.
  ASSERT_TRUE(raster::write_region(source, {-1, 0, 0, 1}, std::vector<float>{0.9f}));
  out = run_plugin_filter(*p, source, canvas, nullptr, nullptr);
  ASSERT_TRUE(out) << plugin_error_text(out.error());
  // The region read is five pixels wide. Column -1 keeps 0.9 and 0 because it lies outside the
  // canvas, while x = 0 now takes those values instead of the repeated 0.1 and 0.5.
  EXPECT_EQ(*raster::read_region(*out, {-1, 0, 4, 2}),
            (std::vector<float>{0.9f, 0.9f, 0.1f, 0.2f, 0.3f, 0.0f, 0.0f, 0.5f, 0.6f, 0.7f}));
}

// Rectangles are half-open. Cuts fall on multiples of 256 in canvas coordinates, not at distances
// from the area's corner, so an area from -300 to -1 is cut at x = -256. Bands are one tile row
// high, at most `tiles` tiles wide, and listed left to right, then top to bottom. An area of zero
// width gives no bands.
TEST(PluginApply, BandsFollowTheTileGrid) {
  struct Case {
    geom::Rect area;
    uint64_t tiles;
    std::vector<geom::Rect> bands;
  };
  const std::vector<Case> cases{
      {{100, 100, 400, 400}, 4, {{100, 100, 400, 256}, {100, 256, 400, 400}}},
      {{0, 0, 1000, 10}, 2, {{0, 0, 512, 10}, {512, 0, 1000, 10}}},
      {{-300, -10, -1, 5}, 1, {{-300, -10, -256, 0}, {-256, -10, -1, 0}, {-300, 0, -256, 5}, {-256, 0, -1, 5}}},
      {{5, 5, 5, 9}, 4, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(plugin_bands(c.area, c.tiles), c.bands);
  // With the standard limits: 16 tiles for one channel, 8, 5, 4 and 3 for two to five.
  const std::vector<uint64_t> per_channels{16, 8, 5, 4, 3};
  // The expected values equal 16 divided by the channel count, rounded down: 16 / 3 gives 5 and 16
  // / 5 gives 3.
  for (uint32_t ch = 1; ch <= 5; ++ch) EXPECT_EQ(plugin_band_tiles(kStandardPluginLimits, ch), per_channels[ch - 1]);
  PluginLimits small = kStandardPluginLimits;
  // One 256 x 256 tile of four channels already has 262,144 values, more than this buffer has
  // bytes, so the result is held at the minimum of one tile.
  small.band_buffer_bytes = 100'000;
  EXPECT_EQ(plugin_band_tiles(small, 4), 1u);
}

// The batch is the smaller of the thread count and the instances that fit in memory, but at least
// 1. With 3 GiB, 6 instances fit at 512 MiB each; 0.25 GiB holds none and still gives 1, as do
// zero threads.
TEST(PluginApply, ABatchFitsTheAvailableMemoryAtTheInstanceLimitEach) {
  constexpr uint64_t kGiB = uint64_t{1} << 30;
  struct Case {
    size_t threads;
    uint64_t available;
    size_t batch;
  };
  for (const Case& c : std::vector<Case>{{16, 64 * kGiB, 16}, {16, 3 * kGiB, 6}, {16, kGiB / 4, 1}, {0, 64 * kGiB, 1}}) {
    EXPECT_EQ(plugin_batch_size(kStandardPluginLimits, c.threads, c.available), c.batch)
        << c.threads << " threads, " << c.available << " bytes";
  }
}

// The low byte is the bit depth, 0x100 marks alpha, and the mode number starts at bit 16. For
// kRgba8, 196872 is 0x30108: mode 3, alpha, 8 bits. For Lab, 589840 is 0x90010: mode 9, no alpha,
// 16 bits.
TEST(PluginApply, FormatCodesNameDepthAlphaAndMode) {
  EXPECT_EQ(plugin_format_code(kRgba8), 196'872u);
  EXPECT_EQ(plugin_format_code(PixelFormat{ColorMode::Lab, SampleType::U16, false}), 589'840u);
  EXPECT_EQ(plugin_format_code(PixelFormat{ColorMode::Duotone, SampleType::F32, true}), 0x80120u);
}

TEST(PluginApply, AFailingBandFailsTheRunWithItsOwnCauseAndLeavesNoResult) {
  // A looping module over several bands: whichever band fails first stops the others, and the run
  // reports what ended that band, never the knock-on stop of the rest.
  struct Case {
    uint64_t base_fuel;
    uint64_t time_limit_ms;
    bool cancelled;
    std::string text;
  };
  // Each row leaves one limit tight and the others far away, so only one cause can end the loop:
  // little fuel with a minute to spare, huge fuel with 200 ms, or both generous with the cancel
  // flag set.
  const Case cases[] = {
      {100'000, 60'000, false, "plug-in exceeded its instruction budget"},
      {uint64_t{1} << 60, 200, false, "plug-in exceeded its time budget"},
      {uint64_t{1} << 60, 60'000, true, "plug-in failed: cancelled"},
  };
  for (const Case& c : cases) {
    PluginLimits limits = kStandardPluginLimits;
    limits.base_fuel = c.base_fuel;
    limits.fuel_per_value = 1;
    limits.time_limit_ms = c.time_limit_ms;
    // Limits are given when the module is loaded, not when it is run, so each case has to load it
    // again.
    auto p = load_plugin_module(test::module_bytes("loop"), limits);
    ASSERT_TRUE(p);
    // 600 x 300 pixels at four channels make two bands, split at y = 256, so there is another band
    // to be stopped.
    const raster::Surface source = patterned(kRgba8, {0, 0, 600, 300});
    // The flag already holds its value before the run starts, which makes the cancelled case
    // independent of timing. The run gets only a pointer, so the flag must outlive the call.
    std::atomic<bool> cancel{c.cancelled};
    auto out = run_plugin_filter(*p, source, {0, 0, 600, 300}, nullptr, nullptr, &cancel);
    ASSERT_FALSE(out) << c.text;
    EXPECT_EQ(plugin_error_text(out.error()), c.text);
  }
}

}  // namespace
}  // namespace qv::plugin::apply_test
