// The style preset swatch: its sizes, the plain square's geometry and colour, the preset's fill opacity
// and effects, and an overlay whose pattern is nowhere.
#include "edit/style_thumbnail.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "doc/effect_params.hpp"
#include "presets/style_presets.hpp"

namespace qv::edit::style_thumbnail_test {
namespace {

std::array<uint8_t, 4> pixel(const std::vector<uint8_t>& bytes, uint32_t n, uint32_t x, uint32_t y) {
  const size_t at = (size_t{y} * n + x) * 4;
  return {bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]};
}

TEST(StyleThumbnail, SizeIsHeldTo8Through256) {
  const engine::Engine e = engine::new_engine();
  const std::pair<uint32_t, size_t> sizes[] = {{0, 256}, {5, 256}, {8, 256}, {64, 16384}, {300, 256 * 256 * 4}};
  for (const auto& [size, bytes] : sizes)
    EXPECT_EQ(style_preset_thumbnail(e, presets::StylePreset{"x", {}, {}, {}}, size).size(), bytes) << size;
}

TEST(StyleThumbnail, PlainSquareAndItsEdges) {
  const engine::Engine e = engine::new_engine();
  const std::vector<uint8_t> plain = style_preset_thumbnail(e, presets::StylePreset{"x", {}, {}, {}}, 64);
  EXPECT_EQ(pixel(plain, 64, 32, 32), (std::array<uint8_t, 4>{219, 219, 219, 255}));
  for (const auto& [x, y] : {std::pair{0u, 0u}, {63u, 63u}, {0u, 32u}, {32u, 63u}, {12u, 32u}, {14u, 14u}})
    EXPECT_EQ(pixel(plain, 64, x, y)[3], 0) << x << "," << y;
  // The margin is 13: the row through the centre is opaque from column 13 to column 50.
  EXPECT_EQ(pixel(plain, 64, 13, 32)[3], 255);
  EXPECT_EQ(pixel(plain, 64, 50, 32)[3], 255);
  EXPECT_EQ(pixel(plain, 64, 51, 32)[3], 0);
  const std::vector<uint8_t> small = style_preset_thumbnail(e, presets::StylePreset{"x", {}, {}, {}}, 8);
  EXPECT_EQ(pixel(small, 8, 0, 4)[3], 0);
  EXPECT_EQ(pixel(small, 8, 2, 4)[3], 255);  // margin 2 at size 8
}

TEST(StyleThumbnail, FillOpacityAndEffectsShow) {
  const engine::Engine e = engine::new_engine();
  const auto& groups = e.style_groups;
  const auto hollow_at = presets::find_style_preset(groups, "Hollow", std::nullopt);
  ASSERT_TRUE(hollow_at);
  const std::vector<uint8_t> hollow = style_preset_thumbnail(e, groups[hollow_at->first].items[hollow_at->second], 64);
  EXPECT_EQ(pixel(hollow, 64, 32, 32)[3], 0);   // fill opacity 0: only the inside stroke is left
  EXPECT_EQ(pixel(hollow, 64, 14, 32)[0], 0x22);

  const doc::Effect red = *doc::effect_from_params("colorOverlay", {{"color", "#ff0000"}});
  const doc::Effect lost = *doc::effect_from_params("patternOverlay", {{"pattern", "Nowhere"}});
  const std::vector<uint8_t> overlay = style_preset_thumbnail(e, presets::StylePreset{"r", {red}, {}, {}}, 32);
  EXPECT_EQ(pixel(overlay, 32, 16, 16), (std::array<uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(style_preset_thumbnail(e, presets::StylePreset{"r", {lost, red}, {}, {}}, 32), overlay);
  const doc::Effect library = *doc::effect_from_params("patternOverlay", {{"pattern", e.patterns.front().name}});
  EXPECT_NE(style_preset_thumbnail(e, presets::StylePreset{"p", {library}, {}, {}}, 32),
            style_preset_thumbnail(e, presets::StylePreset{"p", {}, {}, {}}, 32));
}

// Every swatch shares its square and its layer id, so effect maps made for one preset are found again
// for the next: each built-in style drawn after all the others is what it is when nothing is cached.
TEST(StyleThumbnail, SwatchesDrawnInTurnMatchUncachedOnes) {
  const engine::Engine e = engine::new_engine();
  std::vector<std::vector<uint8_t>> cached;
  for (const auto& group : e.style_groups)
    for (const auto& preset : group.items) cached.push_back(style_preset_thumbnail(e, preset, 48));
  // Drawn again, every swatch now meets the maps of the one before it and its own from the first turn.
  size_t k = 0;
  for (const auto& group : e.style_groups)
    for (const auto& preset : group.items) EXPECT_EQ(style_preset_thumbnail(e, preset, 48), cached[k++]) << preset.name;
  ::setenv("QUORVANE_FX_NOCACHE", "1", 1);
  size_t i = 0;
  for (const auto& group : e.style_groups)
    for (const auto& preset : group.items) EXPECT_EQ(style_preset_thumbnail(e, preset, 48), cached[i++]) << preset.name;
  ::unsetenv("QUORVANE_FX_NOCACHE");
  ASSERT_GT(i, 1u);
}

}  // namespace
}  // namespace qv::edit::style_thumbnail_test
