// The smart-object pixel cache entry: which slots hold which planes, the compression per depth, what
// transparent pixels, CMYK and 16-bit Lab store, and the mask plane with and without a mask.
#include "io/psd/filter_cache.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>


namespace qv::io::psd_filter_cache_test {
namespace {

using raster::ColorMode;
using raster::PixelFormat;
using raster::SampleType;

// The rect supplies the row and column counts, so each plane has to be paired with the rect it was
// written for: entry->rect for the slots, extra->first for the mask. A plane that cannot be
// decoded comes back empty, so a size check fails or sample() throws from at().
std::vector<uint8_t> decoded(const psd::FilterPlane& p, const psd::PsdRect& r, uint32_t depth) {
  auto d = psd::decode_filter_effects_plane(p.data, p.compression, uint64_t(r.width()), uint64_t(r.height()),
                                            uint16_t(depth));
  return d ? *d : std::vector<uint8_t>{};
}

// Sample `i` of a decoded big-endian plane.
uint32_t sample(const std::vector<uint8_t>& plane, size_t i, uint32_t depth) {
  // Bytes are shifted in from the most significant end: 0x80 0x80 at depth 16 gives 0x80 and then
  // 0x8080, which is 32896. Depth has to be a multiple of 8 and at most 32, the width of the
  // result.
  uint32_t v = 0;
  for (size_t k = 0; k < depth / 8; ++k) v = v << 8 | plane.at(i * depth / 8 + k);
  return v;
}

TEST(PsdFilterCache, Rgb8SlotsTransparentWhiteAndFullMask) {
  const PixelFormat f{ColorMode::Rgb, SampleType::U8, true};
  raster::Surface s = raster::new_surface(f);
  const float red[] = {1, 0, 0, 1};
  raster::write_pixel(s, 3, 2, red);
  raster::write_pixel(s, 5, 3, red);
  // R0 is 4 wide and 2 high here and contains neither red pixel, so the entry rect has to grow
  // beyond both inputs.
  const auto entry = build_filter_effects_entry("id-1", s, nullptr, {0, 0, 4, 2}, f);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->id, "id-1");
  EXPECT_EQ(entry->version, 1u);
  EXPECT_EQ(entry->depth, 8u);
  EXPECT_EQ(entry->max_channels, 24u);
  // PsdRect runs top, left, bottom, right with exclusive ends. The two pixels span rows 2 to 4 and
  // columns 3 to 6; joined with R0's rows 0 to 2 and columns 0 to 4 that makes 4 rows of 6.
  EXPECT_EQ(entry->rect, (psd::PsdRect{0, 0, 4, 6}));
  ASSERT_EQ(entry->planes.size(), 26u);
  for (size_t slot = 0; slot < 26; ++slot) {
    // Colour planes fill the slots from 0 and transparency sits in slot 25, whatever the channel
    // count; the slots between them stay empty.
    const bool filled = slot < 3 || slot == 25;
    ASSERT_EQ(entry->planes[slot].has_value(), filled) << slot;
    if (filled) {
      EXPECT_EQ(entry->planes[slot]->compression.kind, psd::CompressionKind::Rle);
    }
  }
  const auto r = decoded(*entry->planes[0], entry->rect, 8), g = decoded(*entry->planes[1], entry->rect, 8),
             a = decoded(*entry->planes[25], entry->rect, 8);
  ASSERT_EQ(r.size(), 24u);
  // Planes are row-major over the entry rect, so pixel (3, 2) is sample 2 * 6 + 3 = 15. Sample 0
  // was not painted and shows that clear pixels store white, not black, under zero transparency.
  const size_t red_at = 2 * 6 + 3, clear_at = 0;
  EXPECT_EQ((std::array{r[red_at], g[red_at], a[red_at]}), (std::array<uint8_t, 3>{255, 0, 255}));
  EXPECT_EQ((std::array{r[clear_at], g[clear_at], a[clear_at]}), (std::array<uint8_t, 3>{255, 255, 0}));

  // No mask: the extra plane covers R0 and hides nothing.
  ASSERT_TRUE(entry->extra);
  EXPECT_EQ(entry->extra->first, (psd::PsdRect{0, 0, 2, 4}));
  EXPECT_EQ(decoded(entry->extra->second, entry->extra->first, 8), std::vector<uint8_t>(8, 0xFF));

  // Without R0 the entry is the content bounds, and the mask plane one sample at the origin.
  const auto tight = build_filter_effects_entry("id-1", s, nullptr, {}, f);
  ASSERT_TRUE(tight);
  EXPECT_EQ(tight->rect, (psd::PsdRect{2, 3, 4, 6}));
  EXPECT_EQ(tight->extra->first, (psd::PsdRect{0, 0, 1, 1}));
  EXPECT_EQ(decoded(tight->extra->second, tight->extra->first, 8), std::vector<uint8_t>{0xFF});
}

// The content decides whether there is an entry at all: a mask and a 10 by 10 R0 do not make up
// for a surface without painted pixels.
TEST(PsdFilterCache, EmptyPixelsGiveNoEntryEvenWithAMask) {
  const PixelFormat f{ColorMode::Rgb, SampleType::U8, true};
  const raster::Surface mask = raster::new_surface({ColorMode::Grayscale, SampleType::U8, false});
  EXPECT_FALSE(build_filter_effects_entry("x", raster::new_surface(f), &mask, {0, 0, 10, 10}, f));
}

TEST(PsdFilterCache, DepthsAndModes) {
  struct Case {
    PixelFormat format;
    std::vector<float> pixel;
    psd::CompressionKind compression;
    std::vector<uint32_t> stored;  // colour planes, then transparency
  };
  const float a32896 = 32896.0f / 65535.0f;
  // Cmyk ink is stored inverted, so 0.2 becomes 255 - 51 = 204, while transparency is not
  // inverted. In 16-bit Lab the a and b value 32896 (128 x 257) is stored as 32768 (128 x 256),
  // yet L at 0.5 is 32767.5 rounded up. Floats keep their bit pattern, so 2.0 is not clamped to 1.
  const Case cases[] = {
      {{ColorMode::Cmyk, SampleType::U8, true}, {0, 0, 0, 0, 1}, psd::CompressionKind::Rle, {255, 255, 255, 255, 255}},
      {{ColorMode::Cmyk, SampleType::U8, true}, {1, 0, 0, 0.2f, 1}, psd::CompressionKind::Rle, {0, 255, 255, 204, 255}},
      {{ColorMode::Lab, SampleType::U16, true}, {0.5f, a32896, a32896, 1}, psd::CompressionKind::Rle,
       {32768, 32768, 32768, 65535}},
      {{ColorMode::Grayscale, SampleType::U16, true}, {0.25f, 0.5f}, psd::CompressionKind::Rle, {16384, 32768}},
      {{ColorMode::Rgb, SampleType::F32, true}, {0.25f, 0.5f, 2.0f, 1},
       psd::CompressionKind::ZipPrediction,
       {std::bit_cast<uint32_t>(0.25f), std::bit_cast<uint32_t>(0.5f), std::bit_cast<uint32_t>(2.0f),
        std::bit_cast<uint32_t>(1.0f)}},
  };
  for (const Case& c : cases) {
    raster::Surface s = raster::new_surface(c.format);
    raster::write_pixel(s, 1, 1, c.pixel);
    // With an empty R0 the rect shrinks to the one painted pixel, which is why sample 0 of each
    // plane is the pixel under test.
    const auto entry = build_filter_effects_entry("x", s, nullptr, {}, c.format);
    ASSERT_TRUE(entry);
    const uint32_t depth = 8 * raster::bytes_per_sample(c.format.sample);
    EXPECT_EQ(entry->depth, depth);
    const size_t n = raster::channel_count(c.format.mode);
    std::vector<uint32_t> stored;
    for (size_t slot = 0; slot < n; ++slot) stored.push_back(sample(decoded(*entry->planes[slot], entry->rect, depth), 0, depth));
    stored.push_back(sample(decoded(*entry->planes[25], entry->rect, depth), 0, depth));
    EXPECT_EQ(stored, c.stored) << int(c.format.mode) << " " << depth;
    EXPECT_EQ(entry->planes[0]->compression.kind, c.compression);
    EXPECT_EQ(entry->extra->second.compression.kind, c.compression);
  }
}

TEST(PsdFilterCache, MaskPlaneCoversItsContentAndR0) {
  const PixelFormat f{ColorMode::Rgb, SampleType::U16, true};
  raster::Surface s = raster::new_surface(f);
  const float px[] = {0.5f, 0.5f, 0.5f, 1};
  raster::write_pixel(s, 0, 0, px);
  raster::Surface mask = raster::new_surface({ColorMode::Grayscale, SampleType::U8, false});
  const float grey[] = {128.0f / 255.0f};
  raster::write_pixel(mask, 6, 4, grey);
  // The mask's pixel at (6, 4) lies outside both the layer's content and R0, so the mask plane
  // needs its own rect: 5 rows of 7, or 35 samples and 70 bytes at depth 16.
  const auto entry = build_filter_effects_entry("x", s, &mask, {0, 0, 2, 2}, f);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->extra->first, (psd::PsdRect{0, 0, 5, 7}));
  // The mask is brought to the layer's depth: 128 becomes 128 x 257.
  const auto plane = decoded(entry->extra->second, entry->extra->first, 16);
  ASSERT_EQ(plane.size(), 70u);
  EXPECT_EQ(sample(plane, 4 * 7 + 6, 16), 128u * 257u);
  EXPECT_EQ(sample(plane, 0, 16), 0u);
}

}  // namespace
}  // namespace qv::io::psd_filter_cache_test
