// The built-in pattern generators and tool presets: stored samples of the pixels that show each rule,
// the same ids in every run, and the tool key rule.
#include "presets/builtin_presets.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "raster/surface.hpp"

namespace qv::presets::builtin_presets_test {
namespace {

// The stored 8-bit red, green and blue of one pixel.
std::array<int, 3> stored(const doc::Pattern& p, int32_t x, int32_t y) {
  auto v = raster::read_region(p.surface, {x, y, x + 1, y + 1});
  EXPECT_TRUE(v);
  std::array<int, 3> out{};
  for (size_t c = 0; c < 3; ++c) out[c] = static_cast<int>(std::lround((*v)[c] * 255.0f));
  return out;
}

int grey(const doc::Pattern& p, int32_t x, int32_t y) {
  const auto c = stored(p, x, y);
  EXPECT_EQ(c[0], c[1]);
  EXPECT_EQ(c[1], c[2]);
  return c[0];
}

TEST(BuiltinPatterns, SamplesFollowTheirRules) {
  const std::vector<doc::Pattern> p = builtin_patterns();
  ASSERT_EQ(p.size(), 7u);
  const char* names[] = {"Checkerboard", "Diagonal Lines", "Dots", "Grid", "Bricks", "Weave", "Paper Noise"};
  const uint32_t sizes[][2] = {{16, 16}, {8, 8}, {12, 12}, {16, 16}, {32, 16}, {16, 16}, {64, 64}};
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(p[i].name, names[i]);
    EXPECT_EQ(p[i].width, sizes[i][0]);
    EXPECT_EQ(p[i].height, sizes[i][1]);
    EXPECT_EQ(p[i].surface.format, (raster::PixelFormat{raster::ColorMode::Rgb, raster::SampleType::U8, false}));
  }
  EXPECT_EQ(grey(p[0], 0, 0), 204);
  EXPECT_EQ(grey(p[0], 8, 0), 255);
  EXPECT_EQ(grey(p[1], 0, 0), 51);
  EXPECT_EQ(grey(p[1], 2, 0), 255);
  EXPECT_EQ(grey(p[1], 7, 2), 51);  // (x + y) mod 8 is 1
  EXPECT_EQ(grey(p[2], 5, 5), 0);
  EXPECT_EQ(grey(p[2], 6, 6), 0);
  EXPECT_EQ(grey(p[2], 0, 0), 255);
  EXPECT_EQ(grey(p[3], 5, 0), 140);
  EXPECT_EQ(grey(p[3], 5, 5), 255);
  // Bricks: blue 0.2 exactly in brick, mortar lighter; column 15 is mortar in rows 0 to 7 and 15.
  for (int32_t y = 0; y < 16; ++y) {
    const bool mortar = y <= 7 || y == 15;
    EXPECT_EQ(stored(p[4], 15, y)[2] == 51, !mortar) << y;
    EXPECT_EQ(stored(p[4], 7, y)[2] == 51, y < 7) << y;
  }
  // Weave: t = 0 gives j = 0.55, t = 1 about 0.783.
  EXPECT_EQ(stored(p[5], 0, 0), (std::array<int, 3>{140, 129, 112}));
  EXPECT_EQ(stored(p[5], 0, 1)[0], static_cast<int>(std::lround((1.0f - std::fabs(2.0f / 3.0f - 1.0f)) * 0.35f * 255 + 0.55f * 255)));
  // Paper Noise stays in its band.
  for (int32_t y = 0; y < 64; y += 7)
    for (int32_t x = 0; x < 64; x += 5) {
      const int g = grey(p[6], x, y);
      EXPECT_GE(g, 198);
      EXPECT_LE(g, 255);
    }

  const std::vector<doc::Pattern> again = builtin_patterns();
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(again[i].id, p[i].id);
  const auto groups = builtin_pattern_groups(p);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].name, "Geometric");
  EXPECT_EQ(groups[0].items, (std::vector<std::string>{p[0].id, p[1].id, p[2].id, p[3].id}));
  EXPECT_EQ(groups[1].items, (std::vector<std::string>{p[4].id, p[5].id, p[6].id}));
}

TEST(BuiltinToolPresets, ListAndToolKeys) {
  const auto presets = builtin_tool_presets();
  ASSERT_EQ(presets.size(), 5u);
  EXPECT_EQ(presets[4].options.get()["brush"]["hardness"].get<double>(), 0.20000000298023224);
  EXPECT_EQ(presets[3].options.get(), nlohmann::json::parse(R"({"toolOptions": {"gradient_style": "radial"}})"));
  for (const char* t : {"Clone Stamp Tool", "clone_stamp", "cloneStamp", "CLONE-STAMP tooltool"})
    EXPECT_EQ(canonical_tool_key(t), "clonestamp") << t;
  EXPECT_EQ(canonical_tool_key("tooltool"), "");
  EXPECT_EQ(canonical_tool_key("Brush Tool"), "brush");
  EXPECT_TRUE(is_painting_tool("Spot Healing"));
  EXPECT_FALSE(is_painting_tool("gradient"));
}

}  // namespace
}  // namespace qv::presets::builtin_presets_test
