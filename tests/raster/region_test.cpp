/*
 * Checks reading, writing and filling rectangles of a Surface, whose pixels live in 256 x 256
 * tiles created on demand, with a default pixel standing in where no tile exists. Single-pixel
 * sampling is the reference for region reads, raw reads expose the stored bytes, and the serial
 * forms are the reference for the parallel ones. Copies of a Surface share their tiles, so some
 * tests change one copy and then look at another. Failures take two forms: a wrong data length
 * throws base::InternalFault, while a region that is too large comes back as an error value, and
 * the tests check that neither leaves tiles behind.
 */
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cstring>
#include <random>

#include "base/fault.hpp"
#include "raster/surface.hpp"

namespace qv::raster::region_test {
namespace {

using geom::Rect;

constexpr PixelFormat kGray8{ColorMode::Grayscale, SampleType::U8, false};
constexpr PixelFormat kRgb8{ColorMode::Rgb, SampleType::U8, false};
constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};
constexpr PixelFormat kRgba16{ColorMode::Rgb, SampleType::U16, true};
constexpr PixelFormat kCmykaF{ColorMode::Cmyk, SampleType::F32, true};
constexpr PixelFormat kLab16{ColorMode::Lab, SampleType::U16, false};

// A failed read is recorded and yields an empty vector, so the calling test carries on to its own
// comparison instead of dereferencing an error.
std::vector<float> read(const Surface& s, const Rect& r) {
  auto v = read_region(s, r);
  EXPECT_TRUE(v.has_value());
  return v ? *v : std::vector<float>{};
}

// The buffer gets the format's sample count because sample_pixel fills no more than the span it is
// given.
std::vector<float> pixel(const Surface& s, int32_t x, int32_t y) {
  std::vector<float> v(samples_per_pixel(s.format));
  sample_pixel(s, x, y, v);
  return v;
}

// Random bytes that are valid stored samples (any bytes are, for these formats).
std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> b(n);
  for (auto& v : b) v = static_cast<uint8_t>(rng());
  return b;
}

TEST(Region, ReadsTheDefaultPixelWhereNoTileExists) {
  // Rects are half-open, so this one is 5 x 2 = 10 pixels, all at negative coordinates.
  EXPECT_EQ(read(new_surface(kGray8), {-10, -10, -5, -8}), std::vector<float>(10, 0.0f));
  // The default is held in stored form: 0.5 becomes the byte 128, and reads return 128/255 instead
  // of the 0.5 that was passed in.
  EXPECT_EQ(read(new_surface_with_default(kGray8, std::vector<float>{0.5f}), {-10, -10, -5, -8}),
            std::vector<float>(10, 128 / 255.0f));
  // Two values for a four-sample format: the remaining samples of the default, alpha among them,
  // become 0.
  auto raw = read_region_raw(new_surface_with_default(kRgba16, std::vector<float>{0, 1}), {0, 0, 2, 1});
  ASSERT_TRUE(raw);
  EXPECT_EQ(*raw, (std::vector<uint8_t>{0, 0, 255, 255, 0, 0, 0, 0, 0, 0, 255, 255, 0, 0, 0, 0}));
}

// Every read path must agree with the per-pixel reference, over tile borders, negative coordinates,
// present and absent tiles, for every sample type.
TEST(Region, ReadsMatchPerPixelSampling) {
  for (PixelFormat f : {kGray8, kRgba16, kCmykaF, kLab16}) {
    // Five values are enough for the widest format here, CMYK with alpha; the other formats have
    // fewer samples than that.
    Surface s = new_surface_with_default(f, std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f, 0.1f});
    const size_t bpp = bytes_per_pixel(f), spp = samples_per_pixel(f);
    // Tile keys may be negative: tile (-1, -1) covers columns and rows -256 to -1.
    for (TileKey k : {TileKey{-1, -1}, TileKey{0, 0}, TileKey{1, -1}}) {
      auto bytes = tile_mut(s, k);
      auto rnd = random_bytes(bytes.size(), static_cast<uint32_t>(k.tx * 7 + k.ty));
      // The mask clears the sign bit and the highest exponent bit of each little-endian float,
      // which leaves values from 0 up to, but not including, 2.
      if (f.sample == SampleType::F32)  // keep floats finite so == compares values
        for (size_t i = 0; i < rnd.size(); i += 4) rnd[i + 3] &= 0x3F;
      std::memcpy(bytes.data(), rnd.data(), rnd.size());
    }
    const Rect r{-300, -20, 530, 9};  // tiles (-2..2, -1..0): three present, the rest absent
    const auto values = read(s, r);
    auto raw = read_region_raw(s, r);
    ASSERT_TRUE(raw);
    ASSERT_EQ(values.size(), static_cast<size_t>(r.width() * r.height()) * spp);
    ASSERT_EQ(raw->size(), static_cast<size_t>(r.width() * r.height()) * bpp);
    // Starts with the wrong size and stale values; read_region_into has to resize it and overwrite
    // what was there.
    std::vector<float> into(3, 1.0f);
    ASSERT_TRUE(read_region_into(s, r, into));
    EXPECT_EQ(into, values);
    for (int32_t y = r.y0; y < r.y1; ++y)
      for (int32_t x = r.x0; x < r.x1; ++x) {
        // Row-major pixel index relative to the region's corner. It is multiplied by spp for the
        // float data and by bpp for the raw bytes.
        const size_t i = static_cast<size_t>((y - r.y0) * r.width() + (x - r.x0));
        const auto p = pixel(s, x, y);
        ASSERT_TRUE(std::equal(p.begin(), p.end(), values.begin() + static_cast<ptrdiff_t>(i * spp)))
            << x << "," << y;
        for (size_t c = 0; c < spp; ++c)
          ASSERT_EQ(decode_sample({raw->data() + i * bpp, bpp}, f.sample, c), p[c]);
      }
    // Reading never creates tiles.
    EXPECT_EQ(s.tiles.size(), 3u);
  }
}

TEST(Region, WriteBackCreatesTheMissingTiles) {
  Surface s = new_surface_with_default(kRgb8, std::vector<float>{0.2f, 0.2f, 0.2f});
  fill_region(s, {0, 0, 256, 256}, std::vector<float>{1, 0, 0}).value();
  fill_region(s, {256, 256, 512, 512}, std::vector<float>{0, 1, 0}).value();
  // Straddles the corner where four tiles meet; the two fills created (0, 0) and (1, 1), while (1,
  // 0) and (0, 1) are still absent.
  const Rect r{250, 250, 260, 260};
  const auto v = read(s, r);
  EXPECT_EQ(pixel(s, 250, 250), (std::vector<float>{1, 0, 0}));
  EXPECT_EQ(std::vector<float>(v.begin(), v.begin() + 3), (std::vector<float>{1, 0, 0}));
  // Floats 27 to 29 are the tenth pixel of the first row, x = 250 + 9 = 259.
  EXPECT_EQ(std::vector<float>(v.begin() + 27, v.begin() + 30), pixel(s, 259, 250));  // absent tile (1, 0)
  EXPECT_EQ(pixel(s, 259, 250), default_pixel_values(s));
  // Writing back what was read must not alter a pixel, though it does create the two absent tiles
  // and fill them with the default.
  ASSERT_TRUE(write_region(s, r, v));
  EXPECT_EQ(s.tiles.size(), 4u);  // writes never compact, even of default values
  EXPECT_EQ(read(s, r), v);
  drop_default_tiles(s);  // tiles (1, 0) and (0, 1) received only the default value
  EXPECT_EQ(s.tiles.size(), 2u);
  EXPECT_TRUE(s.tiles.contains({0, 0}) && s.tiles.contains({1, 1}));
}

TEST(Region, WrongDataLengthsAreInternalFaultsBeforeAnyWrite) {
  Surface rgb = new_surface(kRgb8);
  // A 2 x 2 RGB region takes exactly 12 floats; one too few and one too many are both refused, and
  // no tile may appear.
  EXPECT_THROW((void)write_region(rgb, {0, 0, 2, 2}, std::vector<float>(11, 1.0f)), base::InternalFault);
  EXPECT_THROW((void)write_region(rgb, {0, 0, 2, 2}, std::vector<float>(13, 1.0f)), base::InternalFault);
  EXPECT_TRUE(rgb.tiles.empty());
  try {
    (void)write_region(rgb, {0, 0, 2, 2}, std::vector<float>(11, 1.0f));
  } catch (const base::InternalFault& e) {
    EXPECT_STREQ(e.what(), "region data length mismatch");
  }
  ASSERT_TRUE(write_region(rgb, {0, 0, 2, 2}, std::vector<float>(12, 1.0f)));
  EXPECT_EQ(pixel(rgb, 1, 1), (std::vector<float>{1, 1, 1}));

  Surface s16 = new_surface(kRgba16);
  // An RGBA16 pixel is 8 bytes. The raw forms count bytes and report their own message, distinct
  // from that of the float forms.
  try {
    (void)write_region_raw(s16, {0, 0, 1, 1}, std::vector<uint8_t>(7));
    ADD_FAILURE();
  } catch (const base::InternalFault& e) {
    EXPECT_STREQ(e.what(), "interleaved length mismatch");
  }
  EXPECT_THROW((void)surface_from_raw(kRgba16, {0, 0, 1, 1}, std::vector<uint8_t>(9)), base::InternalFault);
  EXPECT_TRUE(s16.tiles.empty());
  ASSERT_TRUE(write_region_raw(s16, {0, 0, 1, 1}, std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(*read_region_raw(s16, {0, 0, 1, 1}), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));

  // Two values cannot fill a three-sample pixel. Pixel (5, 5) is read at the end of the test to
  // show that the refused fill changed nothing.
  EXPECT_THROW((void)fill_region(rgb, {5, 5, 6, 6}, std::vector<float>{1, 1}), base::InternalFault);
  std::vector<float> run(4);
  // The fifth argument is a sample index; RGB has samples 0 to 2, so 3 is out of range.
  EXPECT_THROW(surface_pixel_run(rgb, 0, 0, 1, 3, run), base::InternalFault);
  EXPECT_EQ(pixel(rgb, 5, 5), (std::vector<float>{0, 0, 0}));
}

TEST(Region, WritesQuantiseLikeEncodeSamples) {
  // The same 1.5 is clamped to 1 by the 8-bit format and kept as it is by the float format.
  for (auto [f, want] : {std::pair{kGray8, 1.0f},
                         std::pair{PixelFormat{ColorMode::Grayscale, SampleType::F32, false}, 1.5f}}) {
    Surface s = new_surface(f);
    ASSERT_TRUE(write_region(s, {3, 3, 4, 4}, std::vector<float>{1.5f}));
    EXPECT_EQ(pixel(s, 3, 3)[0], want);
  }
  Surface s = new_surface(kRgba16);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  ASSERT_TRUE(write_region(s, {0, 0, 1, 1}, std::vector<float>{nan, -1.0f, 0.5f, 2.0f}));
  // NaN and -1 store 0, 0.5 rounds up to 0x8000 and 2 clamps to 0xFFFF, with the low byte first.
  EXPECT_EQ(*read_region_raw(s, {0, 0, 1, 1}), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0x80, 0xFF, 0xFF}));
}

TEST(Region, WritesWiderThanAGroupOfTilesLandEveryRow) {
  // A band is written a group of tiles at a time, each image row through the whole group: a region
  // wider than a group, crossing a band edge and starting and ending inside tiles, must put every
  // sample where it belongs, serially and on the pool.
  const Rect r{-5, 250, 41 * kTileSize - 3, 262};
  std::vector<float> data;
  std::vector<uint8_t> want;
  for (int32_t y = r.y0; y < r.y1; ++y)
    for (int32_t x = r.x0; x < r.x1; ++x) {
      // The sum wraps modulo 256, so horizontal neighbours differ by 7 and vertical ones by 3. A
      // code divided by 255 encodes back to the same byte, which allows an exact comparison.
      const uint8_t code = static_cast<uint8_t>(x * 7 + y * 3);
      data.push_back(static_cast<float>(code) / 255.0f);
      want.push_back(code);
    }
  for (const bool parallel : {false, true}) {
    // A new surface for each pass, so the parallel write cannot pass on samples left by the serial
    // one.
    Surface s = new_surface(kGray8);
    ASSERT_TRUE(parallel ? write_region_parallel(s, r, data) : write_region(s, r, data));
    EXPECT_EQ(*read_region_raw(s, r), want) << (parallel ? "parallel" : "serial");
  }
}

TEST(Region, WritesLargerThanTheCacheLandEveryRow) {
  // Past a size well above the cache, whole tile rows are stored past it and the edge tiles as usual;
  // both kinds must hold the samples, serially and on the pool, with nothing written outside.
  const Rect r{-5, -3, 12 * kTileSize + 9, 12 * kTileSize + 3};  // 3,086 x 3,078 RGBA16: 72 MiB
  // Negative sums wrap modulo 65536: at (-5, -3) sample 0 is -35 - 9 = -44, stored as 65492. The
  // factor 11 sets the four samples of a pixel apart.
  auto code = [](int32_t x, int32_t y, int32_t c) { return static_cast<uint16_t>(x * 7 + y * 3 + c * 11); };
  std::vector<float> data;
  // About 38 million floats. Casting the width first makes the multiplication run in size_t.
  data.reserve(static_cast<size_t>(r.width()) * r.height() * 4);
  for (int32_t y = r.y0; y < r.y1; ++y)
    for (int32_t x = r.x0; x < r.x1; ++x)
      for (int32_t c = 0; c < 4; ++c) data.push_back(static_cast<float>(code(x, y, c)) / 65535.0f);
  for (const bool parallel : {false, true}) {
    Surface s = new_surface(kRgba16);
    ASSERT_TRUE(parallel ? write_region_parallel(s, r, data) : write_region(s, r, data));
    // Goes one row above and one below the region, and each row is read one pixel wider on both
    // sides. That border must still be the zero default. Reading row by row keeps the check from
    // needing a second copy of the whole image.
    for (int32_t y = r.y0 - 1; y <= r.y1; ++y) {
      const Rect row{r.x0 - 1, y, r.x1 + 1, y + 1};
      const std::vector<uint8_t> got = *read_region_raw(s, row);
      for (int32_t x = row.x0; x < row.x1; ++x)
        for (int32_t c = 0; c < 4; ++c) {
          // Byte offset of a sample within the row: four samples per pixel and two bytes per
          // sample, low byte first.
          const size_t i = (static_cast<size_t>(x - row.x0) * 4 + c) * 2;
          const bool in = y >= r.y0 && y < r.y1 && x >= r.x0 && x < r.x1;
          const uint16_t want = in ? code(x, y, c) : 0;
          ASSERT_EQ(got[i] | (got[i + 1] << 8), want) << (parallel ? "parallel" : "serial") << " at " << x
                                                       << ", " << y << " sample " << c;
        }
    }
  }
}

TEST(Region, FillCreatesEveryTileOfTheRange) {
  Surface s = new_surface(kRgba8);
  Surface before = s;
  // Ten pixels across the border at x = 256, hence two tiles. The fifth value, 7, is beyond the
  // format's four samples and is ignored.
  ASSERT_TRUE(fill_region(s, {250, 0, 260, 1}, std::vector<float>{1, 0, 0, 1, 7}));
  EXPECT_EQ(s.tiles.size(), 2u);
  EXPECT_TRUE(s.tiles.contains({0, 0}) && s.tiles.contains({1, 0}));
  for (int32_t x = 248; x < 262; ++x) {
    const bool in = x >= 250 && x < 260;
    EXPECT_EQ(pixel(s, x, 0), (in ? std::vector<float>{1, 0, 0, 1} : std::vector<float>(4, 0))) << x;
  }
  EXPECT_EQ(pixel(s, 255, 1), std::vector<float>(4, 0));
  // The bounds hug the pixels that differ from the default, not the two tiles that hold them.
  EXPECT_EQ(surface_content_bounds(s), (Rect{250, 0, 260, 1}));
  // A fill over a shared tile unshares it; the copy keeps its bytes.
  Surface copy = s;
  // Covers the whole of tile (0, 0), which s still holds as well. Pixel (0, 0) of s stays 0 and
  // its red run survives, while the copy turns blue.
  ASSERT_TRUE(fill_region(copy, {0, 0, 256, 256}, std::vector<float>{0, 0, 1, 1}));
  EXPECT_EQ(pixel(s, 0, 0), std::vector<float>(4, 0));
  EXPECT_EQ(pixel(s, 250, 0), (std::vector<float>{1, 0, 0, 1}));
  EXPECT_EQ(pixel(copy, 250, 0), (std::vector<float>{0, 0, 1, 1}));
}

TEST(Region, WholeTileWritesLeaveNoStaleBytes) {
  // A fully covered new tile is not pre-filled; every byte must come from the data.
  Surface s = new_surface_with_default(kGray8, std::vector<float>{0.5f});
  // Four tiles of 65536 pixels, all 1.0, so any byte other than 255 was left over from the default
  // or from uninitialised memory.
  std::vector<float> data(256 * 256 * 4, 1.0f);
  ASSERT_TRUE(write_region(s, {0, 0, 512, 512}, data));
  for (const auto& [k, t] : s.tiles)
    EXPECT_TRUE(std::all_of(t->data(), t->data() + t->size(), [](uint8_t v) { return v == 255; }));
  // The tile at the largest column is never wholly covered (x = INT32_MAX is outside every Rect).
  Surface e = new_surface_with_default(kGray8, std::vector<float>{0.5f});
  // 255 columns starting at the first column of the last tile; the exclusive right edge cannot go
  // beyond INT32_MAX.
  const Rect edge{INT32_MAX - 255, 0, INT32_MAX, 256};
  ASSERT_TRUE(write_region(e, edge, std::vector<float>(255 * 256, 1.0f)));
  // Byte 255 is row 0, column 255 of that tile. The write cannot reach it, so it must hold the
  // default 0.5, stored as 128. Skipping the pre-fill for such a tile would break this.
  EXPECT_EQ(e.tiles.begin()->second->data()[255], 128);
}

TEST(Region, PixelReadsAndWritesTouchOnlyTheirSamples) {
  Surface s = new_surface_with_default(kRgba8, std::vector<float>{0.2f, 0.4f, 0.6f, 0.8f});
  // A single value replaces the first sample. The others come from the default with which the new
  // tile was filled, for example 0.4 stored as 102.
  write_pixel(s, -5, 300, std::vector<float>{1.0f});
  EXPECT_EQ(pixel(s, -5, 300), (std::vector<float>{1.0f, 102 / 255.0f, 153 / 255.0f, 204 / 255.0f}));
  EXPECT_EQ(pixel(s, -4, 300), default_pixel_values(s));
  // One span is shorter than a pixel and one longer. The short one gets the leading samples, and
  // the two surplus entries of the long one must keep their -1.
  std::vector<float> two(2, -1.0f), six(6, -1.0f);
  sample_pixel(s, -5, 300, two);
  EXPECT_EQ(two, (std::vector<float>{1.0f, 102 / 255.0f}));
  sample_pixel(s, 9999, 9999, six);
  EXPECT_EQ(six, (std::vector<float>{51 / 255.0f, 102 / 255.0f, 153 / 255.0f, 204 / 255.0f, -1, -1}));
}

TEST(Region, PixelRunsStepAcrossTiles) {
  Surface s = new_surface_with_default(kRgb8, std::vector<float>{0, 0.2f, 0});
  auto level = [](int32_t x) { return static_cast<float>(x - 200) / 255.0f; };
  // Puts a distinct level in sample 1 of columns 240 to 269, so a value read back tells which
  // column it came from.
  for (int32_t x = 240; x < 270; ++x) write_pixel(s, x, 7, std::vector<float>{0, level(x), 0});
  std::vector<float> run(3);
  // The arguments after the surface are row, first column, step and sample index; the length comes
  // from the output span. Columns 250, 253 and 256 cross into the next tile.
  surface_pixel_run(s, 7, 250, 3, 1, run);
  EXPECT_EQ(run, (std::vector<float>{level(250), level(253), level(256)}));
  // A step below 1 behaves as 1: the steps 0 and -4 give the same three neighbouring columns as
  // step 1.
  for (int32_t step : {0, 1, -4}) {
    surface_pixel_run(s, 7, 254, step, 1, run);
    EXPECT_EQ(run, (std::vector<float>{level(254), level(255), level(256)})) << step;
  }
  std::vector<float> wide(5);
  // Columns 366 and 466 lie in the tile that the writes created but were never written; 566 and
  // 666 have no tile. Both kinds must read the default 51/255.
  surface_pixel_run(s, 7, 266, 100, 1, wide);  // 266, 366, ... reach absent tiles
  EXPECT_EQ(wide, (std::vector<float>{level(266), 51 / 255.0f, 51 / 255.0f, 51 / 255.0f, 51 / 255.0f}));
  surface_pixel_run(s, 7, -2, 1, 0, run);  // negative columns, another sample
  EXPECT_EQ(run, std::vector<float>(3, 0.0f));
  // Columns past the i32 range have no pixel and read as the default.
  std::vector<float> past(4);
  // The first column is the last one a Rect can contain; the next would be 4294967293, well
  // outside 32 bits.
  surface_pixel_run(s, 7, INT32_MAX - 1, INT32_MAX, 1, past);
  EXPECT_EQ(past, std::vector<float>(4, 51 / 255.0f));
  std::vector<float> none;
  // An empty output span is a valid request for no pixels.
  surface_pixel_run(s, 7, 0, 1, 0, none);
}

TEST(Region, EmptyRegionsReadAndWriteNothing) {
  Surface s = new_surface(kRgba8);
  // Zero width, reversed edges, and reversed edges whose difference does not fit in 32 bits; all
  // of them count as empty, not as errors.
  for (Rect r : {Rect{0, 0, 0, 5}, Rect{5, 5, 4, 6}, Rect{INT32_MAX, 0, INT32_MIN, 10}}) {
    EXPECT_TRUE(read(s, r).empty());
    EXPECT_TRUE(read_region_raw(s, r)->empty());
    EXPECT_TRUE(write_region(s, r, {}));
    EXPECT_TRUE(write_region_raw(s, r, {}));
    EXPECT_TRUE(fill_region(s, r, std::vector<float>{1, 1, 1, 1}));
    // Emptiness does not bypass the length check: an empty region expects zero values, so even one
    // is a mismatch.
    EXPECT_THROW((void)write_region(s, r, std::vector<float>{1}), base::InternalFault);
  }
  EXPECT_TRUE(s.tiles.empty());
}

TEST(Region, RegionsTooLargeForMemoryAreErrors) {
  Surface s = new_surface(kRgba8);
  // The pixel count, just under 2^64, still fits in 64 bits, but multiplying it by four bytes per
  // pixel does not, so the size check has to allow for overflow.
  const Rect huge{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
  auto r = read_region(s, huge);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, RasterError::Kind::RegionTooLarge);
  EXPECT_EQ(r.error().message, "region of 4294967295 x 4294967295 pixels is too large to read");
  std::vector<float> buf(10, 1.0f);
  // On failure the buffer is emptied, so a caller that overlooks the error does not go on with the
  // previous contents.
  EXPECT_FALSE(read_region_into(s, huge, buf));
  EXPECT_TRUE(buf.empty());
  EXPECT_FALSE(read_region_raw(s, {0, 0, 70000, 70000}));  // 19.6 GB
  // A fill takes no large input from the caller, yet it creates the tiles and is therefore held to
  // a limit as well.
  EXPECT_FALSE(fill_region(s, huge, std::vector<float>{1, 1, 1, 1}));
  EXPECT_FALSE(fill_region(s, {0, 0, 70000, 70000}, std::vector<float>{1, 1, 1, 1}));
  // A thin column needs little data but one whole tile per 256 rows: 65,537 tiles of 256 KiB.
  const Rect column{0, 0, 1, 65537 * 256};
  // The data is only about 64 MiB, but the tiles would take a little over 16 GiB, so the limit has
  // to count tile storage and not just the bytes passed in.
  auto w = write_region_raw(s, column, std::vector<uint8_t>(static_cast<size_t>(column.height()) * 4));
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().message, "region of 1 x 16777472 pixels is too large to write");
  // Also covers the refused fills above: the size is judged before the first tile is created.
  EXPECT_TRUE(s.tiles.empty());
}

TEST(Region, SurfaceFromRawHoldsTheData) {
  // 300 x 2 pixels of 3 bytes. Columns -100 to 199 fall in tile columns -1 and 0, and both rows in
  // tile row 0, hence two tiles.
  const auto bytes = random_bytes(300 * 2 * 3, 5);
  auto s = surface_from_raw(kRgb8, {-100, 254, 200, 256}, bytes);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->tiles.size(), 2u);
  EXPECT_EQ(*read_region_raw(*s, {-100, 254, 200, 256}), bytes);
  EXPECT_EQ(s->default_pixel, std::vector<uint8_t>(3, 0));
}

// The tile-parallel forms run the same per-tile code; their results must equal the serial ones
// whatever the scheduling, including where tiles are shared with another surface.
TEST(Region, ParallelFormsMatchSerialForms) {
  for (PixelFormat f : {kRgba8, kRgba16, kCmykaF}) {
    Surface base = new_surface_with_default(f, std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f, 0.5f});
    // Creates tiles before the surface is copied, so that the writes below meet shared tiles as
    // well as absent ones.
    ASSERT_TRUE(fill_region(base, {-600, -600, 100, 100}, std::vector<float>{0.9f, 0.8f, 0.7f, 0.6f, 0.5f}));
    const Rect r{-700, -300, 900, 777};
    const size_t n = static_cast<size_t>(r.width() * r.height()) * samples_per_pixel(f);
    std::vector<float> data(n);
    std::mt19937 rng(3);
    // Reaches beyond 0 to 1 on both sides, so clamping in the integer formats is compared too.
    std::uniform_real_distribution<float> u(-0.2f, 1.2f);
    for (auto& v : data) v = u(rng);

    // Both copies start out sharing the tiles of base, and each write has to unshare those it
    // touches before changing them.
    Surface serial = base, parallel = base;
    ASSERT_TRUE(write_region(serial, r, data));
    ASSERT_TRUE(write_region_parallel(parallel, r, data));
    EXPECT_TRUE(serial == parallel);
    // Reads base after both writes, over the area whose tiles the two copies started out sharing.
    EXPECT_EQ(read(base, {-600, -600, 100, 100}), *read_region_parallel(base, {-600, -600, 100, 100}));

    // Extends past the written region on all four sides, so the reads take in written, filled and
    // default pixels.
    const Rect rr{-1000, -400, 1000, 900};
    const auto a = read(serial, rr);
    auto b = read_region_parallel(parallel, rr);
    ASSERT_TRUE(b);
    // Compares float bits, 4 bytes per value, which is stricter than ==: it would tell -0.0 from
    // 0.0.
    EXPECT_EQ(std::memcmp(a.data(), b->data(), a.size() * 4), 0);
    std::vector<float> into;
    ASSERT_TRUE(read_region_into_parallel(serial, rr, into));
    EXPECT_EQ(std::memcmp(a.data(), into.data(), a.size() * 4), 0);
    EXPECT_FALSE(read_region_parallel(serial, {INT32_MIN, 0, INT32_MAX, INT32_MAX}));
  }
}

TEST(Region, UnsharingAllTilesKeepsPixelsAndCopies) {
  Surface a = new_surface(kRgba8);
  // 1024 x 512 pixels make 4 x 2 = 8 tiles, all of them shared as soon as b is copied from a.
  ASSERT_TRUE(fill_region(a, {0, 0, 1024, 512}, std::vector<float>{0.5f, 0.5f, 0.5f, 1}));
  Surface b = a;
  unshare_all_tiles_parallel(b);
  EXPECT_TRUE(a == b);
  // Binding by reference matters: a copied handle would raise use_count to 2. The handles must
  // differ from those of a although the surfaces compare equal.
  for (const auto& [k, t] : b.tiles) {
    EXPECT_NE(t, a.tiles.at(k));
    EXPECT_EQ(t.use_count(), 1u);
  }
  // The address is taken before tile_mut, which copies a tile that is shared; an unchanged address
  // shows that no copy was made.
  const uint8_t* before = b.tiles.at({0, 0})->data();
  EXPECT_EQ(tile_mut(b, {0, 0}).data(), before);  // already its own: no further copy
}

}  // namespace
}  // namespace qv::raster::region_test

namespace qv::raster::region_test {
namespace {

// Reads give every stored level of 8 and 16 bits exactly the one-sample value (level / max as one
// f32 division), whatever vector path the read takes; 65536 grey pixels hold every 16-bit level once.
TEST(Region, ReadsDecodeEveryLevelExactly) {
  for (SampleType st : {SampleType::U8, SampleType::U16}) {
    const PixelFormat f{ColorMode::Grayscale, st, false};
    const uint32_t levels = st == SampleType::U8 ? 256 : 65536;
    std::vector<uint8_t> bytes;
    for (uint32_t v = 0; v < 65536; ++v) {
      // At 8 bits the 256 levels repeat, one full set per row of the image; at 16 bits the level
      // is simply the pixel index.
      const uint32_t level = v % levels;
      bytes.push_back(static_cast<uint8_t>(level));
      if (st == SampleType::U16) bytes.push_back(static_cast<uint8_t>(level >> 8));
    }
    const Rect r{0, 0, 256, 256};
    auto s = surface_from_raw(f, r, bytes);
    ASSERT_TRUE(s);
    const auto values = read(*s, {3, 0, 256, 256});  // odd start and length leave scalar tails too
    for (size_t i = 0; i < values.size(); ++i) {
      // Maps an index in the 253-wide read back to the 256-wide image: i = 253 is row 1, column 0
      // of the read, so pixel 256 + 3 = 259, which is level 259 at 16 bits and 3 at 8 bits.
      const uint32_t level = static_cast<uint32_t>((i / 253 * 256 + 3 + i % 253) % levels);
      const float want = st == SampleType::U8 ? decode_u8(static_cast<uint8_t>(level))
                                              : decode_u16(static_cast<uint16_t>(level));
      // Compared as bits, so a vector path that is off by one unit in the last place fails as
      // well.
      ASSERT_EQ(std::bit_cast<uint32_t>(values[i]), std::bit_cast<uint32_t>(want)) << level;
    }
  }
}

}  // namespace
}  // namespace qv::raster::region_test
