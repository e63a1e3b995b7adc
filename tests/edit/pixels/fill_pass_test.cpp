// Tile fill and bucket fill passes: the shared solid tile, coverage, compositing and encoding.
#include "edit/pixels/fill_pass.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>

#include "base/hash.hpp"
#include "color/display_convert.hpp"
#include "edit/pixels/color.hpp"
#include "support/doc_fixture.hpp"

namespace qv::edit::fill_pass_test {
namespace {

using raster::ColorMode;
using raster::SampleType;

// Fills r with the single pixel px, which need not be opaque: the transparent-backdrop case passes
// alpha 0.
raster::Surface opaque_surface(raster::PixelFormat f, const geom::Rect& r, std::vector<float> px) {
  raster::Surface s = raster::new_surface(f);
  EXPECT_TRUE(raster::fill_region(s, r, px));
  return s;
}

// The tiles the fill rectangle touches, taken out of the surface as the fill command does.
std::vector<FillTile> take(raster::Surface& s, const geom::Rect& r) {
  // Tiles taken out leave the surface holding no reference to them, so a fill can write in place
  // unless another surface shares them.
  auto taken = raster::take_tiles_in_rect(s, r);
  EXPECT_TRUE(taken);
  return std::move(*taken);
}

// Completes take: until the tiles are inserted again under their keys, the surface lacks them and
// would read its default pixel there.
void put_back(raster::Surface& s, std::vector<FillTile> tiles) {
  for (auto& [k, t] : tiles) raster::insert_tile(s, k, std::move(t));
}

// Runs the tile steps in order: prepare a shared solid tile if allowed, take the tiles, fill them,
// put them back. The surface comes in by value, so the caller's copy keeps its tiles and can serve
// as the backdrop for a later comparison.
raster::Surface run_fill(raster::Surface s, const geom::Rect& r, const FillSource& src,
                         const FillSettings& st, const raster::Surface* selection = nullptr) {
  raster::SharedTile solid;
  if (fill_can_share_solid_tile(s.format, src, st)) {
    std::array<float, 8> v{};
    // Relies on the check above: std::get throws if the source is an image instead of a colour.
    const auto& c = std::get<Rgba4>(src);
    const size_t k = encode_color_for_mode(s.format.alpha, s.format.mode, c[0], c[1], c[2], c[3], v);
    solid = raster::solid_tile(s.format, std::span<const float>(v.data(), k));
  }
  put_back(s, fill_tiles(take(s, r), r, selection, solid, s.format, src, st));
  return s;
}

// The 600-wide rectangle covers tile columns 0 and 1 whole and cuts column 2, which spans x 512 to
// 767. Whole tiles can take the one prepared tile; a cut tile must be written pixel by pixel to
// keep its blue right of x = 599.
TEST(FillTiles, OpaqueFillSharesOneSolidTileAndCutTilesKeepOutsidePixels) {
  const raster::PixelFormat f = doc::testing::rgba8();
  raster::Surface s = opaque_surface(f, {0, 0, 768, 512}, {0, 0, 1, 1});
  const geom::Rect r{0, 0, 600, 512};
  s = run_fill(s, r, Rgba4{0, 0, 0, 1}, {});
  const raster::SharedTile& shared = s.tiles.at({0, 0});
  EXPECT_EQ(s.tiles.at({1, 0}), shared);
  EXPECT_EQ(s.tiles.at({1, 1}), shared);
  EXPECT_FALSE(s.tiles.at({2, 0}) == shared);  // cut by the right edge
  EXPECT_EQ(color::pixel_rgba_at(s, 599, 300), (color::Rgba{0, 0, 0, 1}));
  EXPECT_EQ(color::pixel_rgba_at(s, 600, 300), (color::Rgba{0, 0, 1, 1}));

  // A selection missing one pixel of a tile sends that tile down the per-pixel path.
  raster::Surface sel = raster::new_surface_with_default({ColorMode::Grayscale, SampleType::U8, false},
                                                         std::vector<float>{1.0f});
  // (300, 10) lies in the second tile, so the first stays fully selected and is filled whole.
  raster::write_pixel(sel, 300, 10, std::vector<float>{0.0f});
  raster::Surface t = opaque_surface(f, {0, 0, 512, 256}, {0, 0, 1, 1});
  t = run_fill(t, {0, 0, 512, 256}, Rgba4{1, 0, 0, 1}, {}, &sel);
  EXPECT_FALSE(t.tiles.at({1, 0}) == t.tiles.at({0, 0}));
  // Counts the pixels of the second tile whose red is not 1; the single unselected pixel is the
  // one allowed.
  const auto bounds_of_change = [&] {
    int differing = 0;
    for (int32_t y = 0; y < 256; ++y)
      for (int32_t x = 256; x < 512; ++x) differing += color::pixel_rgba_at(t, x, y)[0] != 1.0f;
    return differing;
  };
  EXPECT_EQ(bounds_of_change(), 1);
  EXPECT_EQ(color::pixel_rgba_at(t, 300, 10), (color::Rgba{0, 0, 1, 1}));
}

// Each case fills a uniform 4 x 4 area and checks one pixel, read as display RGBA so that grey,
// Lab and alpha-less formats share one expected form.
TEST(FillTiles, CompositesPerPixel) {
  const raster::PixelFormat rgba32{ColorMode::Rgb, SampleType::F32, true};
  const raster::PixelFormat rgb32{ColorMode::Rgb, SampleType::F32, false};
  struct Case {
    const char* name;
    raster::PixelFormat format;
    std::vector<float> backdrop;
    FillSource source;
    FillSettings settings;
    color::Rgba expected;
  };
  compose::RgbaBuffer history(geom::Rect{0, 0, 4, 4});  // transparent everywhere
  compose::RgbaBuffer far_image(geom::Rect{100, 100, 104, 104});
  // Opaque white, but at (100, 100), so it touches no pixel of the filled area.
  for (float& v : far_image.pixels) v = 1.0f;
  // Preserving transparency takes the new colour but keeps alpha 0. A transparent history pixel
  // replaces the backdrop, while an image that does not reach the pixel leaves it alone. Without
  // an alpha channel, red at alpha 0.5 over blue gives (0.5, 0, 0.5). Half white over grey 0.2 is
  // 0.2 * 0.5 + 0.5 = 0.6, and multiply gives 0.5 * 0.5 = 0.25.
  const Case cases[] = {
      {"half red over blue", rgba32, {0, 0, 1, 1}, Rgba4{1, 0, 0, 1}, {0.5f}, {0.5f, 0, 0.5f, 1}},
      {"preserve over transparent",
       rgba32,
       {0, 0, 0, 0},
       Rgba4{1, 0, 0, 1},
       {1.0f, color::BlendMode::Normal, true},
       {1, 0, 0, 0}},
      {"history transparent",
       rgba32,
       {0, 1, 0, 1},
       history,
       {1.0f, color::BlendMode::Normal, false, true},
       {0, 0, 0, 0}},
      {"image out of reach", rgba32, {0, 1, 0, 1}, far_image, {}, {0, 1, 0, 1}},
      {"no alpha keeps it opaque", rgb32, {0, 0, 1}, Rgba4{1, 0, 0, 0.5f}, {}, {0.5f, 0, 0.5f, 1}},
      {"multiply",
       rgba32,
       {0.5f, 1, 1, 1},
       Rgba4{0.5f, 0.5f, 0, 1},
       {1.0f, color::BlendMode::Multiply},
       {0.25f, 0.5f, 0, 1}},
      {"grey half white",
       {ColorMode::Grayscale, SampleType::F32, true},
       {0.2f, 1},
       Rgba4{1, 1, 1, 1},
       {0.5f},
       {0.6f, 0.6f, 0.6f, 1}},
      {"lab half white over white",
       {ColorMode::Lab, SampleType::F32, false},
       {1, 128.0f / 255, 128.0f / 255},
       Rgba4{1, 1, 1, 1},
       {0.5f},
       {1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    raster::Surface s = opaque_surface(c.format, {0, 0, 4, 4}, c.backdrop);
    s = run_fill(s, {0, 0, 4, 4}, c.source, c.settings);
    const color::Rgba got = color::pixel_rgba_at(s, 1, 1);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], c.expected[k], 2e-3) << c.name << " channel " << k;
  }
}

// Dissolve turns opacity into a share of pixels painted fully: each one ends up red or blue, with
// no mix, and about half of the 65536 are red.
TEST(FillTiles, DissolvePicksTheSamePixelsEveryTime) {
  const raster::PixelFormat f = doc::testing::rgba8();
  const raster::Surface base = opaque_surface(f, {0, 0, 256, 256}, {0, 0, 1, 1});
  const FillSettings st{0.5f, color::BlendMode::Dissolve};
  const raster::Surface once = run_fill(base, {0, 0, 256, 256}, Rgba4{1, 0, 0, 1}, st);
  int red = 0, blue = 0;
  for (int32_t y = 0; y < 256; ++y)
    for (int32_t x = 0; x < 256; ++x) {
      const color::Rgba p = color::pixel_rgba_at(once, x, y);
      red += p == color::Rgba{1, 0, 0, 1};
      blue += p == color::Rgba{0, 0, 1, 1};
    }
  EXPECT_EQ(red + blue, 65536);
  EXPECT_NEAR(red, 32768, 1500);
  // Painting over the result picks the same positions again, so nothing changes; a choice that
  // varied per run would turn more blue pixels red.
  const raster::Surface twice = run_fill(once, {0, 0, 256, 256}, Rgba4{1, 0, 0, 1}, st);
  EXPECT_EQ(twice.tiles.at({0, 0})->bytes().size(), once.tiles.at({0, 0})->bytes().size());
  EXPECT_TRUE(std::equal(twice.tiles.at({0, 0})->bytes().begin(), twice.tiles.at({0, 0})->bytes().end(),
                         once.tiles.at({0, 0})->bytes().begin()));
}

// A tile that has another holder must be copied before writing, or the undo state would change
// with it; a tile with a single holder is written where it is.
TEST(FillTiles, WritesInPlaceOnlyWhenNobodyElseHoldsTheTile) {
  const raster::PixelFormat f = doc::testing::rgba8();
  raster::Surface s = opaque_surface(f, {0, 0, 256, 256}, {0, 0, 1, 1});
  const raster::Surface undo_copy = s;  // an undo state shares the tile
  // Stays a valid address for the comparison because undo_copy keeps the old tile alive, so new
  // storage cannot reuse it.
  const uint8_t* before = s.tiles.at({0, 0})->data();
  s = run_fill(s, {0, 0, 10, 10}, Rgba4{1, 0, 0, 1}, {});
  EXPECT_NE(s.tiles.at({0, 0})->data(), before);
  EXPECT_EQ(color::pixel_rgba_at(undo_copy, 0, 0), (color::Rgba{0, 0, 1, 1}));

  std::vector<FillTile> tiles = take(s, {0, 0, 10, 10});
  // The first fill left s with a tile of its own and take moved it out, so the vector is its one
  // holder.
  const uint8_t* own = tiles[0].second->data();
  tiles = fill_tiles(std::move(tiles), {0, 0, 10, 10}, nullptr, {}, f, Rgba4{0, 1, 0, 1}, {});
  EXPECT_EQ(tiles[0].second->data(), own);
}

// Columns the image does not cover must not go through display RGB and back, which could rewrite
// their ink values.
TEST(FillTiles, CmykPixelsOutsideTheFillKeepTheirBytes) {
  const raster::PixelFormat f{ColorMode::Cmyk, SampleType::U16, true};
  raster::Surface s = opaque_surface(f, {0, 0, 20, 20}, {0.1f, 0.2f, 0.3f, 0.4f, 1.0f});
  const auto before = raster::read_region_raw(s, {0, 0, 20, 20});
  compose::RgbaBuffer img(geom::Rect{0, 0, 5, 20});  // covers only the left columns
  for (size_t i = 0; i < img.pixel_count(); ++i) img.px(i)[3] = 1.0f;
  s = run_fill(s, {0, 0, 20, 20}, img, {});
  const auto after = raster::read_region_raw(s, {10, 0, 20, 20});
  const auto expected = raster::read_region_raw(
      opaque_surface(f, {0, 0, 20, 20}, {0.1f, 0.2f, 0.3f, 0.4f, 1.0f}), {10, 0, 20, 20});
  EXPECT_EQ(*after, *expected);
  // Five samples of two bytes make 10 bytes a pixel, so 5 * 10 bytes are the first five pixels of
  // row 0, which the image covers.
  EXPECT_NE(*raster::read_region_raw(s, {0, 0, 5, 1}),
            std::vector<uint8_t>(before->begin(), before->begin() + 5 * 10));
}

// Every (value, alpha) pair of an 8-bit backdrop: x is the colour value and y the alpha, so one tile
// reaches every case a per-pixel fill can meet. The result is pinned byte for byte (a hash of the tile
// and a few pixels spelled out), so a faster path must give exactly what the per-pixel path gave.
raster::Surface gradient_tile(raster::PixelFormat f) {
  raster::Surface s = raster::new_surface(f);
  const size_t bpp = raster::bytes_per_pixel(f);
  raster::SharedTile t = raster::SharedTile::zeroed(raster::tile_byte_size(f));
  std::span<uint8_t> b = raster::unshare_tile(t);
  for (size_t y = 0; y < 256; ++y)
    for (size_t x = 0; x < 256; ++x) {
      uint8_t* px = b.data() + (y * 256 + x) * bpp;
      // For pixel (10, 200) this gives 10, 245, 14 and alpha 200: 10 * 7 + 200 = 270, and & 255
      // leaves 14. That is the backdrop of the pixel spelled out in the pinned cases.
      const uint8_t v[4] = {static_cast<uint8_t>(x), static_cast<uint8_t>(255 - x),
                            static_cast<uint8_t>((x * 7 + y) & 255), static_cast<uint8_t>(y)};
      if (f.mode == ColorMode::Grayscale) {
        px[0] = v[0];
        if (f.alpha) px[1] = v[3];
      } else {
        std::copy_n(v, f.alpha ? 4 : 3, px);
      }
    }
  raster::insert_tile(s, {0, 0}, std::move(t));
  return s;
}

// Folds each byte in with an xor before the multiplication, which wraps at 64 bits, so the order
// of the bytes counts. The pinned hashes hold for exactly this start value and multiplier.
uint64_t fnv1a(std::span<const uint8_t> bytes) {
  uint64_t h = 1469598103934665603ull;
  for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

// The hash covers the whole tile, and the one spelled-out pixel shows how far a failing case is
// off. For half red at (10, 200): alpha is 0.5 + 0.5 * 200/255 = 0.892, stored as 228, and red is
// (0.5 + 0.392 * 10/255) / 0.892 = 0.578, stored as 147.
TEST(FillTiles, EightBitResultsArePinned) {
  const raster::PixelFormat rgba8 = doc::testing::rgba8();
  const raster::PixelFormat rgb8{ColorMode::Rgb, SampleType::U8, false};
  const raster::PixelFormat grey_a8{ColorMode::Grayscale, SampleType::U8, true};
  // Half-covered selection: a surface with no tiles whose default pixel is 0.5.
  const raster::Surface half_sel = raster::new_surface_with_default(
      {ColorMode::Grayscale, SampleType::U8, false}, std::vector<float>{0.5f});
  struct Case {
    const char* name;
    raster::PixelFormat format;
    Rgba4 colour;
    FillSettings settings;
    const raster::Surface* selection;
    uint64_t hash;
    std::array<uint8_t, 4> px_10_200;  // bytes of pixel (10, 200); unused trailing bytes are 0
  };
  const Case cases[] = {
      {"half red", rgba8, {1, 0, 0, 1}, {0.5f}, nullptr, 0x4a11d3c6cfcf530dull, {147, 108, 6, 228}},
      {"translucent colour, preserve",
       rgba8,
       {0.2f, 0.6f, 0.9f, 0.3f},
       {0.8f, color::BlendMode::Normal, true},
       nullptr,
       0x856c78c9e6776706ull,
       {22, 219, 76, 200}},
      {"no alpha", rgb8, {0.1f, 0.5f, 1, 1}, {0.37f}, nullptr, 0x6a09726de55ec34bull, {16, 202, 103, 0}},
      {"grey with alpha",
       grey_a8,
       {0.7f, 0.2f, 0.1f, 1},
       {0.5f},
       nullptr,
       0x7998dc880fedf829ull,
       {53, 228, 0, 0}},
      {"multiply",
       rgba8,
       {0.9f, 0.3f, 0.5f, 1},
       {0.6f, color::BlendMode::Multiply},
       nullptr,
       0x5edf185c8f2e48f5ull,
       {41, 133, 26, 233}},
      {"half selection", rgba8, {0, 1, 0, 0.75f}, {0.9f}, &half_sel, 0x11e0f1e286a85c39ull, {6, 249, 8, 219}},
  };
  for (const Case& c : cases) {
    const raster::Surface s =
        run_fill(gradient_tile(c.format), {0, 0, 256, 256}, c.colour, c.settings, c.selection);
    const std::span<const uint8_t> bytes = s.tiles.at({0, 0})->bytes();
    const size_t bpp = raster::bytes_per_pixel(c.format);
    // Zeroed so that formats with two or three bytes a pixel compare equal in the unused places.
    std::array<uint8_t, 4> px{};
    std::copy_n(bytes.begin() + (200 * 256 + 10) * bpp, bpp, px.begin());
    EXPECT_EQ(fnv1a(bytes), c.hash) << c.name;
    EXPECT_EQ(px, c.px_10_200) << c.name;
  }
}

// A fill cut by its rectangle inside a tile gives, inside the cut, the bytes the whole-tile fill gives,
// and leaves every byte outside it as stored.
TEST(FillTiles, EightBitCutFillMatchesTheWholeTileFill) {
  for (const raster::PixelFormat f :
       {doc::testing::rgba8(), raster::PixelFormat{ColorMode::Grayscale, SampleType::U8, true}}) {
    const raster::Surface base = gradient_tile(f);
    const FillSettings st{0.45f};
    const raster::Surface whole = run_fill(base, {0, 0, 256, 256}, Rgba4{0.3f, 0.8f, 0.1f, 0.9f}, st);
    // Leaves a margin on all four sides of the tile, so each side of the cut has kept pixels to
    // check.
    const geom::Rect cut{3, 5, 250, 251};
    const raster::Surface part = run_fill(base, cut, Rgba4{0.3f, 0.8f, 0.1f, 0.9f}, st);
    const size_t bpp = raster::bytes_per_pixel(f);
    const auto bytes_at = [&](const raster::Surface& s, int32_t x, int32_t y) {
      const uint8_t* p = s.tiles.at({0, 0})->data() + (static_cast<size_t>(y) * 256 + x) * bpp;
      return std::vector<uint8_t>(p, p + bpp);
    };
    // Adds up mismatches over the tile: inside the cut the whole fill is the reference, outside it
    // the untouched base.
    int wrong = 0;
    for (int32_t y = 0; y < 256; ++y)
      for (int32_t x = 0; x < 256; ++x)
        wrong += bytes_at(part, x, y) != bytes_at(cut.contains(x, y) ? whole : base, x, y);
    EXPECT_EQ(wrong, 0) << raster::bytes_per_pixel(f);
  }
}

// A piece that the region does not reach is left out of the result, and the rest come back in the
// order given, each with the values of its own rectangle.
TEST(BucketFill, PaintsOnlyReachedPiecesInOrder) {
  const raster::PixelFormat f = doc::testing::rgba8();
  const raster::Surface target = raster::new_surface(f);  // transparent
  std::vector<float> canvas(600 * 300 * 4);
  for (size_t i = 0; i < canvas.size(); i += 4) canvas[i] = 1, canvas[i + 3] = 1;  // opaque red
  const FillImage src{canvas, 0, 0, 600, std::nullopt};

  // Region: x 250..262, y 10..12, a soft rim byte at its right end; spans two tile cells.
  RegionMask region{{250, 10, 262, 12}, std::vector<uint8_t>(24, 255)};
  // The region is 12 wide, so byte 11 ends its first row: x = 250 + 11 = 261, y = 10.
  region.coverage[11] = 128;
  // Split at x = 256, the tile border; the third piece starts at 262, where the half-open region
  // ends, so it paints nothing.
  const std::vector<geom::Rect> pieces = {{250, 10, 256, 12}, {256, 10, 262, 12}, {262, 10, 270, 12}};
  auto out = apply_bucket_fill(pieces, region, 1.0f, nullptr, target, color::BlendMode::Normal, src, false);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].rect, pieces[0]);
  EXPECT_EQ(out[1].rect, pieces[1]);
  EXPECT_EQ(out[1].values.size(), 6u * 2 * 4);
  EXPECT_EQ(std::vector<float>(out[0].values.begin(), out[0].values.begin() + 4),
            (std::vector<float>{1, 0, 0, 1}));
  // Pixel 5 of the second piece's first row is x = 256 + 5; over a transparent target its alpha is
  // the coverage, 128 / 255.
  EXPECT_NEAR(out[1].values[5 * 4 + 3], 128.0f / 255.0f, 1e-6);  // the rim pixel (261, 10)

  // A selection that excludes the whole region paints nothing.
  const raster::Surface none = raster::new_surface({ColorMode::Grayscale, SampleType::U8, false});
  // The selection has no tiles, so its default pixel of 0 applies everywhere.
  EXPECT_TRUE(
      apply_bucket_fill(pieces, region, 1.0f, &none, target, color::BlendMode::Normal, src, false).empty());

  // One pixel, half opacity, over an 8-bit opaque blue target: one record, one changed pixel.
  const raster::Surface blue = opaque_surface(f, {0, 0, 300, 300}, {0, 0, 1, 1});
  RegionMask dot{{5, 5, 6, 6}, {255}};
  const std::vector<geom::Rect> one = {{5, 5, 6, 6}};
  auto painted = apply_bucket_fill(one, dot, 0.5f, nullptr, blue, color::BlendMode::Normal, src, false);
  ASSERT_EQ(painted.size(), 1u);
  EXPECT_EQ(painted[0].values, (std::vector<float>{0.5f, 0, 0.5f, 1}));

  // A source whose row length claims more than it holds paints nothing it does not hold.
  const FillImage lying{canvas, 0, 0, int64_t{1} << 62, std::nullopt};
  EXPECT_TRUE(
      apply_bucket_fill(one, dot, 1.0f, nullptr, blue, color::BlendMode::Normal, lying, false).empty());
}

// A piece painted whole reuses the last pixel's result over runs of equal backdrop values; painting
// the same pixels one-pixel piece at a time computes each afresh. Both must give the same bits, over
// random runs of a few backdrop colours and coverage steps, in several formats, modes and settings.
TEST(BucketFill, WholePieceMatchesPixelByPixel) {
  // The formats differ in sample type, alpha and channel count, from 2 samples a pixel for grey
  // with alpha to 5 for CMYK with alpha.
  const std::vector<raster::PixelFormat> formats = {{ColorMode::Rgb, SampleType::U8, true},
                                                    {ColorMode::Rgb, SampleType::U16, false},
                                                    {ColorMode::Rgb, SampleType::F32, true},
                                                    {ColorMode::Grayscale, SampleType::U8, true},
                                                    {ColorMode::Cmyk, SampleType::U8, true}};
  const geom::Rect rect{10, 10, 58, 40};
  const size_t w = static_cast<size_t>(rect.width());
  uint64_t state = 26;
  // Hashes a counter, so each run of the test draws the same sequence; the result lies in 0 to n -
  // 1.
  const auto draw = [&](uint64_t n) { return base::splitmix64(state++) % n; };
  for (const raster::PixelFormat& f : formats) {
    const size_t n = raster::samples_per_pixel(f);
    std::vector<std::vector<float>> palette(3);
    for (auto& c : palette)
      for (size_t k = 0; k < n; ++k) c.push_back(static_cast<float>(draw(256)) / 255.0f);
    std::vector<float> backdrop;
    RegionMask region{rect, {}};
    for (size_t i = 0; i < static_cast<size_t>(rect.area());) {
      // Runs of 1 to 9 pixels share colour and coverage and may wrap to the next row, which gives
      // the reuse both repeats and changes to handle; two of the four coverage steps are full.
      const size_t run = 1 + draw(9);
      const auto& c = palette[draw(3)];
      const uint8_t cover = std::array<uint8_t, 4>{0, 128, 255, 255}[draw(4)];
      for (size_t j = 0; j < run && i < static_cast<size_t>(rect.area()); ++j, ++i) {
        backdrop.insert(backdrop.end(), c.begin(), c.end());
        region.coverage.push_back(cover);
      }
    }
    raster::Surface target = raster::new_surface(f);
    ASSERT_TRUE(raster::write_region(target, rect, backdrop));
    FillImage src;
    src.solid = Rgba4{0.9f, 0.2f, 0.4f, 0.8f};
    for (color::BlendMode mode :
         {color::BlendMode::Normal, color::BlendMode::Multiply, color::BlendMode::Screen})
      for (bool preserve : {false, true}) {
        const std::vector<geom::Rect> whole{rect};
        const auto painted = apply_bucket_fill(whole, region, 0.7f, nullptr, target, mode, src, preserve);
        ASSERT_EQ(painted.size(), 1u);
        size_t wrong = 0;
        for (int32_t y = rect.y0; y < rect.y1; ++y)
          for (int32_t x = rect.x0; x < rect.x1; ++x) {
            const std::vector<geom::Rect> one{{x, y, x + 1, y + 1}};
            const auto single = apply_bucket_fill(one, region, 0.7f, nullptr, target, mode, src, preserve);
            // A single pixel with nothing to paint gives no piece, while the whole piece still
            // carries it with its backdrop value, so the target is read instead.
            const std::vector<float> expect =
                single.empty() ? *raster::read_region(target, one[0]) : single[0].values;
            const size_t at = (static_cast<size_t>(y - rect.y0) * w + static_cast<size_t>(x - rect.x0)) * n;
            // Compares bit patterns, which is stricter than == for zeros: 0.0 and -0.0 would count
            // as different.
            if (std::memcmp(expect.data(), painted[0].values.data() + at, n * sizeof(float)) != 0) ++wrong;
          }
        EXPECT_EQ(wrong, 0u) << raster::bytes_per_pixel(f) << " mode " << static_cast<int>(mode) << " "
                             << preserve;
      }
  }
}

// Where nothing is painted (a clear colour, no opacity, no coverage) a covered pixel keeps its stored
// values: a K-only CMYK black stays one ink instead of coming back from display RGB as four, in the
// bucket's pieces and in the tile fill alike.
TEST(BucketFill, PixelsNothingPaintsKeepTheirInks) {
  const raster::PixelFormat f{ColorMode::Cmyk, SampleType::U8, true};
  const geom::Rect rect{0, 0, 8, 8};
  const raster::Surface target = opaque_surface(f, rect, {0, 0, 0, 1, 1});
  const auto before = *raster::read_region_raw(target, rect);
  FillImage clear, red;
  clear.solid = Rgba4{0.2f, 0.4f, 0.6f, 0.0f};
  red.solid = Rgba4{1.0f, 0.0f, 0.0f, 1.0f};
  struct Case {
    const FillImage* source;
    float opacity;
    uint8_t coverage;
    color::BlendMode mode;
  };
  // One row for each reason nothing is painted: no alpha in the colour, under two modes, no
  // opacity, and no coverage.
  for (const Case& c : {Case{&clear, 1.0f, 255, color::BlendMode::Normal}, Case{&clear, 1.0f, 255, color::BlendMode::Multiply},
                        Case{&red, 0.0f, 255, color::BlendMode::Normal}, Case{&red, 1.0f, 0, color::BlendMode::Normal}}) {
    const RegionMask region{rect, std::vector<uint8_t>(64, c.coverage)};
    // Starts from the target, so the check holds whether the pass returns no pieces or pieces with
    // unchanged values.
    raster::Surface out = target;
    const std::vector<geom::Rect> pieces{rect};
    for (const BucketPiece& p : apply_bucket_fill(pieces, region, c.opacity, nullptr, target, c.mode, *c.source, false))
      ASSERT_TRUE(raster::write_region(out, p.rect, p.values));
    EXPECT_EQ(*raster::read_region_raw(out, rect), before) << c.opacity << " " << int(c.coverage);
  }
  for (float opacity : {1.0f, 0.0f}) {
    // Opacity 1 goes with the clear colour and opacity 0 with red, so one factor alone brings the
    // paint to zero each time.
    const Rgba4 colour = opacity > 0 ? *clear.solid : *red.solid;
    FillSettings st;
    st.opacity = opacity;
    EXPECT_EQ(*raster::read_region_raw(run_fill(target, rect, colour, st), rect), before) << opacity;
  }
  // A painted pixel does change, so the cases above say something.
  FillSettings full;
  EXPECT_NE(*raster::read_region_raw(run_fill(target, rect, *red.solid, full), rect), before);
}

// The byte pass against the float pieces written back: runs of equal pixels and coverage (the memo's
// case), softened coverage, absent tiles inside the region, a translucent and a clear colour, opacity
// 0 to 1, transparency kept or not.
TEST(BucketFill, BytePassGivesTheBytesOfTheFloatPieces) {
  const raster::PixelFormat f{ColorMode::Rgb, SampleType::U8, true};
  uint64_t state = 91;
  const auto draw = [&](uint64_t n) { return base::splitmix64(state++) % n; };
  const std::array<Rgba4, 3> colours{Rgba4{0.9f, 0.2f, 0.4f, 0.8f}, Rgba4{0.1f, 0.7f, 1.0f, 1.0f},
                                     Rgba4{0.5f, 0.5f, 0.5f, 0.0f}};
  // Twelve rounds pair each of the three colours with each of the four opacities exactly once, as
  // 12 is the least common multiple of 3 and 4.
  for (int round = 0; round < 12; ++round) {
    // Just the random corner is used, x from -100 to 199 and y from -50 to 149, so regions can
    // reach negative coordinates.
    const geom::Rect rect{int32_t(draw(300)) - 100, int32_t(draw(200)) - 50, 0, 0};
    const geom::Rect region_rect{rect.x0, rect.y0, rect.x0 + 40 + int32_t(draw(400)), rect.y0 + 20 + int32_t(draw(300))};
    std::vector<std::array<float, 4>> palette(4);
    for (auto& c : palette)
      for (float& v : c) v = float(draw(256)) / 255.0f;
    raster::Surface target = raster::new_surface(f);
    // Stored pixels over the left part only: the right part reads the default pixel from absent tiles.
    const geom::Rect stored{region_rect.x0, region_rect.y0, int32_t(region_rect.x0 + region_rect.width() / 2), region_rect.y1};
    std::vector<float> backdrop;
    for (uint64_t i = 0; i < stored.area();) {
      const auto& c = palette[draw(4)];
      for (uint64_t j = 1 + draw(40); j > 0 && i < stored.area(); --j, ++i) backdrop.insert(backdrop.end(), c.begin(), c.end());
    }
    ASSERT_TRUE(raster::write_region(target, stored, backdrop));
    RegionMask region{region_rect, {}};
    for (uint64_t i = 0; i < region_rect.area();) {
      const uint8_t cover = std::array<uint8_t, 5>{0, 1, 128, 255, 255}[draw(5)];
      for (uint64_t j = 1 + draw(60); j > 0 && i < region_rect.area(); --j, ++i) region.coverage.push_back(cover);
    }
    const Rgba4 colour = colours[size_t(round) % 3];
    const float opacity = std::array<float, 4>{1.0f, 0.7f, 0.0f, 0.33f}[size_t(round) % 4];
    const bool preserve = round % 2 == 1;

    raster::Surface floats = target;
    std::vector<geom::Rect> pieces;
    // Masking with ~255 rounds down to a multiple of 256 for negative values too, such as -100 to
    // -256, so the pieces follow the tile grid and the intersection trims the outer ones to the
    // region.
    for (int64_t y = region_rect.y0 & ~int64_t{255}; y < region_rect.y1; y += 256)
      for (int64_t x = region_rect.x0 & ~int64_t{255}; x < region_rect.x1; x += 256)
        pieces.push_back(geom::rect_intersect({int32_t(x), int32_t(y), int32_t(x + 256), int32_t(y + 256)}, region_rect));
    FillImage src;
    src.solid = colour;
    // The range expression runs once, so all pieces are worked out from the untouched surface
    // before the first is written into it.
    for (const BucketPiece& p :
         apply_bucket_fill(pieces, region, opacity, nullptr, floats, color::BlendMode::Normal, src, preserve))
      ASSERT_TRUE(raster::write_region(floats, p.rect, p.values));

    raster::Surface bytes = target;
    ASSERT_TRUE(paint_bucket_bytes(bytes, region, opacity, colour, preserve));
    // Three pixels of margin would show a write just outside the region.
    const geom::Rect around{region_rect.x0 - 3, region_rect.y0 - 3, region_rect.x1 + 3, region_rect.y1 + 3};
    EXPECT_EQ(*raster::read_region(bytes, around), *raster::read_region(floats, around)) << "round " << round;
  }
  raster::Surface grey = raster::new_surface({ColorMode::Grayscale, SampleType::U8, true});
  // Grey with alpha is refused with false instead of being painted as if it were RGBA.
  EXPECT_FALSE(paint_bucket_bytes(grey, RegionMask{{0, 0, 1, 1}, {255}}, 1, colours[0], false));
}

constexpr int32_t T = raster::kTileSize;

// A 4 x 3 tile layer: varied colours with transparent and half-transparent pixels, one tile stored
// under three keys, one key not stored at all.
raster::Surface varied_layer(raster::PixelFormat f) {
  raster::Surface s = raster::new_surface(f);
  std::vector<float> px;
  // The colour patterns have periods 89, 53 and 7, which do not line up with the tiles, so the
  // tiles differ. Alpha is 0 on every third diagonal of 16 x 16 blocks and varies pixel by pixel
  // elsewhere.
  for (int32_t y = 0; y < 3 * T; ++y)
    for (int32_t x = 0; x < 4 * T; ++x)
      px.insert(px.end(), {float(x % 89) / 88.0f, float(y % 53) / 52.0f, float((x + y) % 7) / 6.0f,
                           (x / 16 + y / 16) % 3 == 0 ? 0.0f : float((x * 5 + y) % 256) / 255.0f});
  EXPECT_TRUE(raster::write_region(s, {0, 0, 4 * T, 3 * T}, px));
  // Tile sharing matters to the fill: a write under one key must not show under the other two.
  for (const raster::TileKey k : {raster::TileKey{1, 1}, raster::TileKey{2, 2}})
    raster::insert_tile(s, k, s.tiles.at({3, 0}));
  s.tiles.erase(raster::TileKey{0, 2});
  return s;
}

// One-channel coverage `cov(x, y)` written over `box`.
template <typename Cov>
raster::Surface selection_over(const geom::Rect& box, Cov&& cov) {
  // Pixels outside box keep the new surface's default, which counts as not selected.
  raster::Surface s = raster::new_surface({ColorMode::Grayscale, SampleType::U8, false});
  std::vector<float> v;
  for (int32_t y = box.y0; y < box.y1; ++y)
    for (int32_t x = box.x0; x < box.x1; ++x) v.push_back(cov(x, y));
  EXPECT_TRUE(raster::write_region(s, box, v));
  return s;
}

// What the tile pass alone gives: every tile the rectangle touches taken out and filled.
TEST(FillSurface, EveryPixelAsTheTilePassGivesIt) {
  // run_fill gives the reference, and fill_surface has to end with the same bytes over the whole
  // layer, the part outside the fill's rectangle included.
  const geom::Rect all{0, 0, 4 * T, 3 * T};
  struct Selection {
    const char* name;
    std::optional<raster::Surface> surface;
    geom::Rect rect;  // the fill's rectangle: the selection's bounds, as the command takes it
  };
  const geom::Rect off{100, 70, 4 * T - 30, 3 * T - 5};
  const geom::Rect feather{60, 40, 4 * T - 60, 3 * T - 40};
  // Two squares apart: the tiles between them lie inside the bounds with nothing selected.
  const auto two = [](int32_t x, int32_t y) {
    // One square ends 20 pixels short of x = 2 * T and the other begins 10 past 3 * T, so tile (2,
    // 0), for one, holds no selected pixel.
    return (x < 2 * T - 20 && y < T + 30) || (x >= 3 * T + 10 && y >= 2 * T + 10) ? 1.0f : 0.0f;
  };
  std::vector<Selection> selections;
  selections.push_back({"none", std::nullopt, {13, 7, 4 * T - 3, 3 * T - 1}});
  selections.push_back({"on the grid",
                        selection_over({T, 0, 3 * T, 2 * T}, [](int32_t, int32_t) { return 1.0f; }),
                        {T, 0, 3 * T, 2 * T}});
  selections.push_back({"off the grid", selection_over(off, [](int32_t, int32_t) { return 1.0f; }), off});
  selections.push_back({"feathered",
                        selection_over(feather,
                                       [&](int32_t x, int32_t y) {
                                         // d is the distance to the nearest edge: 0 on the rim
                                         // itself, 75 pixels in gives 0.5, and from 150 on the
                                         // coverage is 1.
                                         const int32_t d = std::min({x - feather.x0, y - feather.y0,
                                                                     feather.x1 - 1 - x, feather.y1 - 1 - y});
                                         return std::min(1.0f, float(d) / 150.0f);
                                       }),
                        feather});
  selections.push_back({"two squares", selection_over(all, two), {0, 0, 4 * T, 3 * T}});
  struct Settings {
    const char* name;
    FillSource source;
    FillSettings settings;
  };
  compose::RgbaBuffer image(geom::Rect{0, 0, 4 * T, 3 * T});
  // 1013 shares no factor with 4, so colour and alpha samples all run through the whole 0 to 1
  // range.
  for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = float(i % 1013) / 1012.0f;
  const Settings settings[] = {
      {"opaque normal", Rgba4{0.8f, 0.2f, 0.1f, 1}, {}},
      {"opaque normal keeping transparency",
       Rgba4{0.8f, 0.2f, 0.1f, 1},
       {1.0f, color::BlendMode::Normal, true}},
      {"multiply at 60 %", Rgba4{0.3f, 0.9f, 0.5f, 1}, {0.6f, color::BlendMode::Multiply}},
      {"screen keeping transparency", Rgba4{0.3f, 0.9f, 0.5f, 0.7f}, {1.0f, color::BlendMode::Screen, true}},
      {"dissolve", Rgba4{0.1f, 0.1f, 0.9f, 1}, {0.5f, color::BlendMode::Dissolve}},
      {"image", image, {0.8f}},
  };
  for (const SampleType depth : {SampleType::U8, SampleType::U16, SampleType::F32}) {
    const raster::PixelFormat f{ColorMode::Rgb, depth, true};
    const raster::Surface layer = varied_layer(f);
    for (const Selection& sel : selections)
      for (const Settings& st : settings) {
        SCOPED_TRACE(std::string(sel.name) + ", " + st.name + ", depth " + std::to_string(int(depth)));
        const raster::Surface* selection = sel.surface ? &*sel.surface : nullptr;
        const raster::Surface want = run_fill(layer, sel.rect, st.source, st.settings, selection);
        raster::Surface got = layer;
        // The call works on got in place, and its result has to test false when the fill goes
        // through.
        ASSERT_FALSE(fill_surface(got, sel.rect, selection, st.source, st.settings, "Fill"));
        ASSERT_EQ(*raster::read_region_raw(got, all), *raster::read_region_raw(want, all));
      }
  }
}

}  // namespace
}  // namespace qv::edit::fill_pass_test
