/*
 * Reads masks into floats, evaluates and edits BlendIf ranges, and checks the defaults of a new
 * artboard. A mask read starts from the stored grey, or from the mask's own fill where no tile
 * exists, and then applies density and the enabled flag. The BlendIf tests cover the ramp for a
 * single value, the trimmed list that holds the channels, and the lookup from a channel name to
 * its place in that list.
 */
#include "doc/mask.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace qv::doc::mask_test {
namespace {

TEST(Mask, NewMasksRevealOrHide) {
  for (bool white : {true, false}) {
    Mask m = white ? new_white_mask() : new_hide_all_mask();
    // Both kinds of mask start without tiles and differ only in what an absent tile reads as, 1 or
    // 0.
    EXPECT_TRUE(m.surface.tiles.empty());
    EXPECT_EQ(m.surface.format, (raster::PixelFormat{raster::ColorMode::Grayscale, raster::SampleType::U8, false}));
    EXPECT_TRUE(m.enabled && m.linked);
    EXPECT_EQ(m.density, 1.0f);
    EXPECT_EQ(m.feather, 0.0f);
    std::vector<float> v;
    read_mask_region(m, {0, 0, 2, 2}, v);
    EXPECT_EQ(v, std::vector<float>(4, white ? 1.0f : 0.0f));
  }
}

// Density draws a value towards 1, as 1 - density * (1 - value). A hidden pixel of 0 at density
// 0.25 therefore reads 0.75, and at density 0 the mask has no effect.
TEST(Mask, ReadRegionDensityAndDisabled) {
  struct Case {
    float density;
    float want;  // a hide-all mask read with this density
  } cases[] = {{1.0f, 0.0f}, {0.25f, 0.75f}, {0.0f, 1.0f}, {2.0f, 0.0f},
               // Out-of-range densities from a file are clamped to 0..1; NaN leaves the values.
               {-0.5f, 1.0f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
  for (const auto& c : cases) {
    Mask m = new_hide_all_mask();
    m.density = c.density;
    // The old contents and the wrong length show that a read resizes and overwrites the vector
    // instead of appending. The region runs from (5,5) up to but not including (8,7), which gives
    // 3 by 2 values.
    std::vector<float> v{9, 9, 9};
    read_mask_region(m, {5, 5, 8, 7}, v);
    ASSERT_EQ(v.size(), 6u);
    for (float x : v) EXPECT_FLOAT_EQ(x, c.want) << "density " << c.density;
  }
  Mask off = new_hide_all_mask();
  // A disabled mask reads as 1 everywhere, even one that hides everything.
  off.enabled = false;
  std::vector<float> v;
  read_mask_region(off, {0, 0, 3, 2}, v);
  EXPECT_EQ(v, std::vector<float>(6, 1.0f));
  read_mask_region(off, {5, 0, 3, 2}, v);  // x1 < x0
  EXPECT_TRUE(v.empty());
}

TEST(Mask, GreyWithAlphaReadsGreyOnly) {
  Mask m;
  m.surface = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, true});
  // The second pixel has alpha 0 and must still read 0.6, so alpha is skipped and not multiplied
  // in.
  const float px[] = {0.2f, 1.0f, 0.6f, 0.0f};  // two pixels: grey, alpha
  ASSERT_TRUE(raster::write_region(m.surface, {0, 0, 2, 1}, px));
  std::vector<float> v;
  read_mask_region(m, {0, 0, 2, 1}, v);
  ASSERT_EQ(v.size(), 2u);
  // Storage in 8 bits may move a value by up to one step of 1/255.
  EXPECT_NEAR(v[0], 0.2f, 1.0f / 255);
  EXPECT_NEAR(v[1], 0.6f, 1.0f / 255);
}

// The first pair ramps up from 0 to 1 and the second ramps back down. With {0, 100} a value of 25
// gives 0.25, and with {200, 255} a value of 200 still gives 1 but 255 gives 0. An equal pair is a
// hard step that includes its own bound: 50 passes and 49 does not.
TEST(BlendIf, RangeInclusion) {
  struct Case {
    BlendRange r;
    float v, want;
  } cases[] = {
      {{{50, 50}, {255, 255}}, 50, 1},  {{{50, 50}, {255, 255}}, 49, 0},
      {{{0, 100}, {255, 255}}, 25, 0.25f}, {{{0, 0}, {200, 255}}, 255, 0},
      {{{0, 0}, {200, 255}}, 200, 1},    {{{0, 0}, {200, 200}}, 201, 0},
      {{{100, 50}, {255, 255}}, 100, 1},  // b1 <= b0: hard step at b0
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(blend_range_inclusion(c.r, c.v), c.want) << c.v;
}

TEST(BlendIf, SetChannelKeepsCanonicalForm) {
  BlendIf b;
  EXPECT_TRUE(blend_if_is_default(b));
  BlendIfChannel e;
  e.underlying.black = {10, 20};
  // Setting channel 3 in an empty list grows it to four entries, with defaults in the places
  // before it.
  set_blend_if_channel(b, 3, e);
  ASSERT_EQ(b.ranges.size(), 4u);
  EXPECT_EQ(b.ranges[0], BlendIfChannel{});
  EXPECT_EQ(b.ranges[3], e);
  EXPECT_FALSE(blend_if_is_default(b));
  // Putting the last changed channel back to its default trims the trailing defaults, which here
  // empties the list.
  set_blend_if_channel(b, 3, {});
  EXPECT_TRUE(b.ranges.empty());
  set_blend_if_channel(b, 4000000000u, {});  // a default far past the end grows nothing
  EXPECT_TRUE(b.ranges.empty());
  // Resizing directly leaves two default entries that the setter would have trimmed, so the check
  // has to look at the values and not only at the length.
  b.ranges.resize(2);
  EXPECT_TRUE(blend_if_is_default(b));
}

// Case does not matter, and "gray" and "grey" are the same name. Grey is place 0 in Rgb and
// Multichannel but place 1 in Grayscale and Duotone. A name the mode does not have gives no value.
TEST(BlendIf, ChannelNamesByMode) {
  using M = raster::ColorMode;
  struct Case {
    M mode;
    const char* name;
    std::optional<uint32_t> want;
  } cases[] = {
      {M::Rgb, "GRAY", 0},       {M::Rgb, "grey", 0},     {M::Indexed, "Blue", 3}, {M::Cmyk, "black", 4},
      {M::Lab, "a", 2},          {M::Lab, "red", {}},     {M::Grayscale, "gray", 1}, {M::Duotone, "Grey", 1},
      {M::Multichannel, "gray", 0}, {M::Multichannel, "red", {}}, {M::Bitmap, "red", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(blend_if_channel_for_name(c.mode, c.name), c.want) << c.name;
  EXPECT_TRUE(blend_if_channel_valid(M::Cmyk, 4));
  EXPECT_FALSE(blend_if_channel_valid(M::Rgb, 4));
}

TEST(Artboard, NewBoardDefaults) {
  Artboard a;
  EXPECT_TRUE(std::holds_alternative<ArtboardBackground::White>(a.background.value));
  EXPECT_TRUE(a.preset.empty());
}

}  // namespace
}  // namespace qv::doc::mask_test
