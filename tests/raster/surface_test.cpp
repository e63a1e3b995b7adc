#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "base/fault.hpp"
#include "raster/surface.hpp"
#include "raster/surface_sharing.hpp"
#include "support/peak_resident.hpp"

namespace qv::raster::surface_test {
namespace {

using geom::Rect;

constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};
constexpr PixelFormat kGray8{ColorMode::Grayscale, SampleType::U8, false};
constexpr PixelFormat kGrayF{ColorMode::Grayscale, SampleType::F32, false};
constexpr Rect kEverything{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};

void set_gray8(Surface& s, int32_t x, int32_t y, uint8_t v) {
  tile_mut(s, tile_key_of(x, y))[static_cast<size_t>(y & 255) * 256 + static_cast<size_t>(x & 255)] = v;
}

TEST(Surface, NewSurfaceIsEmpty) {
  const Surface s = new_surface(kRgba8);
  EXPECT_TRUE(s.tiles.empty());
  EXPECT_EQ(s.default_pixel, std::vector<uint8_t>(4, 0));
  EXPECT_FALSE(has_tiles_in_rect(s, {0, 0, 10, 10}));
  EXPECT_FALSE(has_tiles_in_rect(s, kEverything));
  EXPECT_EQ(layer_tiles_bounds(s), Rect{});
  EXPECT_EQ(surface_content_bounds(s), Rect{});
  const Surface d = new_surface_with_default(kRgba8, std::vector<float>{1.0f, 0.5f});  // missing values stay 0
  EXPECT_EQ(d.default_pixel, (std::vector<uint8_t>{255, 128, 0, 0}));
  EXPECT_EQ(default_pixel_values(d), (std::vector<float>{1.0f, 128 / 255.0f, 0.0f, 0.0f}));
}

TEST(Surface, NegativeKeysCoverPixelsBelowZero) {
  Surface s = new_surface(kGray8);
  auto bytes = tile_mut(s, {-1, -1});
  ASSERT_EQ(bytes.size(), 65536u);
  bytes[65535] = 42;
  EXPECT_EQ(tile_key_of(-1, -1), (TileKey{-1, -1}));
  EXPECT_EQ(tile_key_of(-257, 256), (TileKey{-2, 1}));
  EXPECT_EQ(tile_area({-1, -1}), (Rect{-256, -256, 0, 0}));
  float v = 0;
  sample_pixel(s, -1, -1, {&v, 1});
  EXPECT_EQ(v, 42 / 255.0f);
  // The far edge of the last tile column saturates instead of wrapping.
  EXPECT_EQ(tile_area({INT32_MAX >> 8, 0}).x1, INT32_MAX);
}

TEST(Surface, CreatedTilesHoldTheDefaultPixel) {
  Surface ones = new_surface_with_default(kRgba8, std::vector<float>{1, 1, 1, 1});
  auto b = tile_mut(ones, {3, -2});
  EXPECT_TRUE(std::all_of(b.begin(), b.end(), [](uint8_t v) { return v == 255; }));
  Surface zeros = new_surface(kRgba8);
  auto z = tile_mut(zeros, {0, 0});
  EXPECT_TRUE(std::all_of(z.begin(), z.end(), [](uint8_t v) { return v == 0; }));
  const SharedTile filled = new_filled_tile(zeros, std::vector<float>{0, 1, 0.5f, 1, 9});
  for (size_t i = 0; i < filled->size(); i += 4) ASSERT_EQ(filled->data()[i + 2], 128);
  EXPECT_EQ(zeros.tiles.size(), 1u);  // not inserted
}

TEST(Surface, CopiesShareTilesUntilWritten) {
  Surface a = new_surface(kGray8);
  set_gray8(a, 5, 5, 10);
  const Surface b = a;
  Surface c = a;
  EXPECT_EQ(a.tiles.at({0, 0}), b.tiles.at({0, 0}));  // shared, no bytes copied
  EXPECT_EQ(a.tiles.use_count(), 3);  // one map, shared by all three until one of them changes
  const uint64_t old_id = tile_id(a.tiles.at({0, 0}));

  auto cb = tile_mut(c, {0, 0});
  cb[5 * 256 + 5] = 99;
  EXPECT_EQ(a.tiles.at({0, 0})->data()[5 * 256 + 5], 10);
  EXPECT_EQ(b.tiles.at({0, 0})->data()[5 * 256 + 5], 10);
  EXPECT_NE(c.tiles.at({0, 0}), a.tiles.at({0, 0}));
  EXPECT_EQ(tile_id(a.tiles.at({0, 0})), old_id);
  EXPECT_NE(tile_id(c.tiles.at({0, 0})), old_id);
  EXPECT_FALSE(a == c);

  // The sole holder writes in place, but a cache keyed on the id still sees the change.
  const uint64_t c_id = tile_id(c.tiles.at({0, 0}));
  auto again = tile_mut(c, {0, 0});
  EXPECT_EQ(again.data(), cb.data());
  EXPECT_EQ(again[5 * 256 + 5], 99);
  EXPECT_NE(tile_id(c.tiles.at({0, 0})), c_id);
}

// Sharing is told by the tiles held, never by bytes: a copy shares until one side writes, a map of its own
// holding the same tiles still shares, and equal bytes in separate tiles do not.
TEST(Surface, SharesTilesTellsCopiesFromChangedSurfaces) {
  Surface a = new_surface(kGray8);
  set_gray8(a, 5, 5, 10);
  set_gray8(a, 300, 5, 20);
  Surface written = a;
  set_gray8(written, 300, 5, 20);  // the same value, but a tile of its own
  Surface own_map = a;
  (void)own_map.tiles.edit();  // a map of its own that holds the very same tiles
  Surface same_bytes = new_surface(kGray8);
  set_gray8(same_bytes, 5, 5, 10);
  set_gray8(same_bytes, 300, 5, 20);
  Surface other_default = a;
  other_default.default_pixel = {1};
  Surface extra_tile = a;
  insert_tile(extra_tile, {4, 4}, a.tiles.at({0, 0}));
  const std::pair<const Surface*, bool> cases[] = {{&a, true},           {&written, false},    {&own_map, true},
                                                   {&same_bytes, false}, {&other_default, false}, {&extra_tile, false}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(shares_tiles(a, *cases[i].first), cases[i].second) << i;
    EXPECT_EQ(shares_tiles(*cases[i].first, a), cases[i].second) << i;
  }
  EXPECT_TRUE(shares_tiles(new_surface(kGray8), new_surface(kGray8)));  // no tiles on either side
  EXPECT_FALSE(shares_tiles(new_surface(kGray8), new_surface(kRgba8)));
}

TEST(Surface, TileIdsAreNeverReused) {
  std::set<uint64_t> ids;
  std::mutex m;
  auto work = [&] {
    std::vector<uint64_t> mine;
    for (int i = 0; i < 200; ++i) {
      SharedTile t = SharedTile::zeroed(16);
      mine.push_back(tile_id(t));
      SharedTile held = t;
      unshare_tile(t);  // shared: copies
      mine.push_back(tile_id(t));
      unshare_tile(t);  // unique: in place, new id
      mine.push_back(tile_id(t));
    }
    std::lock_guard lock(m);
    ids.insert(mine.begin(), mine.end());
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back(work);
  for (auto& t : threads) t.join();
  EXPECT_EQ(ids.size(), 4u * 200 * 3);
  EXPECT_FALSE(ids.contains(0));
}

// Released buffers are reused: a reused buffer must never show an old tile's bytes.
TEST(Surface, ReusedTileBuffersStartClean) {
  const uint64_t limit = tile_pool_limit();
  set_tile_pool_limit(kDefaultTilePoolLimit);
  const size_t size = tile_byte_size(kRgba8);
  const uint8_t* old_data = nullptr;
  {
    Surface s = new_surface_with_default(kRgba8, std::vector<float>{1, 1, 1, 1});
    old_data = tile_mut(s, {0, 0}).data();
  }
  SharedTile z = SharedTile::zeroed(size);
  EXPECT_EQ(z->data(), old_data);  // taken from the pool
  EXPECT_TRUE(std::all_of(z->data(), z->data() + size, [](uint8_t v) { return v == 0; }));
  z = SharedTile{};
  Surface s = new_surface(kRgba8);
  auto b = tile_mut(s, {5, 5});
  EXPECT_TRUE(std::all_of(b.begin(), b.end(), [](uint8_t v) { return v == 0; }));
  set_tile_pool_limit(limit);
}

// Emptying the pool (a purge, a failed command) keeps it empty until a tile is next made: the tiles of a
// purged state that a snapshot held a little longer go back to the system, not into the pool, where they
// stayed resident (up to an eighth of the machine's memory) until a document closed.
TEST(Surface, TilesReleasedAfterThePoolIsEmptiedGoBackToTheSystem) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer build keeps no pool, and its quarantine keeps freed blocks resident";
#endif
  const uint64_t limit = tile_pool_limit();
  set_tile_pool_limit(uint64_t{1} << 30);
  const size_t size = tile_byte_size(kRgba8);
  std::vector<SharedTile> held;
  for (int i = 0; i < 1024; ++i) {
    held.push_back(SharedTile::uninitialised(size));
    std::memset(unshare_tile(held.back()).data(), i, size);
  }
  release_tile_pool();
  const uint64_t before = test::resident_bytes();
  held.clear();  // 256 MB
  EXPECT_LT(test::resident_bytes() + (uint64_t{160} << 20), before);
  // A tile made afterwards resumes the pool: the next released buffer is reused.
  const uint8_t* old_data = nullptr;
  {
    const SharedTile a = SharedTile::uninitialised(size);
    old_data = a->data();
  }
  const SharedTile b = SharedTile::uninitialised(size);
  EXPECT_EQ(b->data(), old_data);
  set_tile_pool_limit(limit);
}

// A tile made for overwriting a corner holds the default pixel everywhere else, even when its buffer
// comes back from the pool full of an old tile's bytes: whole tiles, edge tiles of every shape, and an
// empty corner.
TEST(Surface, TilesForOverwriteHoldTheDefaultOutsideTheirCorner) {
  const uint64_t limit = tile_pool_limit();
  set_tile_pool_limit(kDefaultTilePoolLimit);
  const Surface s = new_surface_with_default(kRgba8, std::vector<float>{0.2f, 0.4f, 0.6f, 1});
  const std::span<const uint8_t> def = s.default_pixel;
  const std::pair<uint32_t, uint32_t> corners[] = {{256, 256}, {100, 37}, {256, 10}, {10, 256},
                                                   {1, 1},     {0, 0},    {0, 80},   {80, 0}};
  for (const auto& [w, h] : corners) {
    {
      // Leave a dirty buffer in the pool for the next tile to take.
      SharedTile dirty = SharedTile::uninitialised(tile_byte_size(kRgba8));
      std::memset(unshare_tile(dirty).data(), 0xAB, dirty->size());
    }
    const SharedTile t = new_tile_for_overwrite(s, w, h);
    ASSERT_EQ(t->size(), tile_byte_size(kRgba8));
    size_t wrong = 0;
    for (uint32_t y = 0; y < 256; ++y)
      for (uint32_t x = 0; x < 256; ++x)
        if ((x >= w || y >= h) && std::memcmp(t->data() + (size_t{y} * 256 + x) * 4, def.data(), 4) != 0)
          ++wrong;
    EXPECT_EQ(wrong, 0u) << w << " x " << h;
  }
  EXPECT_THROW(new_tile_for_overwrite(s, 257, 1), base::InternalFault);
  set_tile_pool_limit(limit);
}

// A batch of tiles: every tile its own writable, disjoint buffer under its own id, each living on
// after the rest of its batch is gone (with the pool on, off, and emptied in between), and copied on
// write like any other tile.
TEST(Surface, BatchTilesAreIndependentTiles) {
  const uint64_t limit = tile_pool_limit();
  for (const uint64_t pool : {uint64_t{0}, kDefaultTilePoolLimit}) {
    set_tile_pool_limit(pool);
    for (const size_t size : {tile_byte_size(kRgba8), tile_byte_size(kGray8), size_t{3 * kTilePixels}}) {
      std::vector<SharedTile> batch = SharedTile::uninitialised_batch(size, 70);  // more than one chunk
      ASSERT_EQ(batch.size(), 70u);
      std::set<uint64_t> ids;
      std::vector<std::pair<const uint8_t*, const uint8_t*>> ranges;
      for (size_t i = 0; i < batch.size(); ++i) {
        ASSERT_TRUE(batch[i].unique());
        ASSERT_EQ(batch[i]->size(), size);
        ids.insert(tile_id(batch[i]));
        std::span<uint8_t> b = unshare_tile(batch[i]);
        std::fill(b.begin(), b.end(), static_cast<uint8_t>(i));
        ranges.emplace_back(b.data(), b.data() + b.size());
      }
      EXPECT_EQ(ids.size(), 70u);
      std::sort(ranges.begin(), ranges.end());
      for (size_t i = 1; i < ranges.size(); ++i) EXPECT_LE(ranges[i - 1].second, ranges[i].first);

      SharedTile kept = batch[33];
      const SharedTile shared_copy = kept;
      batch.clear();
      release_tile_pool();
      EXPECT_TRUE(std::all_of(kept->data(), kept->data() + size, [](uint8_t v) { return v == 33; }));
      unshare_tile(kept)[0] = 1;  // shared: copied, the other holder keeps its bytes
      EXPECT_EQ(shared_copy->data()[0], 33);
      EXPECT_EQ(kept->data()[0], 1);
    }
  }
  set_tile_pool_limit(limit);
}

TEST(Surface, DefaultValuedTilesCountForTilesButNotContent) {
  Surface s = new_surface(kGray8);
  set_gray8(s, 300, 10, 0);  // the default value, in tile (1, 0)
  EXPECT_EQ(s.tiles.size(), 1u);
  EXPECT_EQ(surface_content_bounds(s), Rect{});
  EXPECT_EQ(layer_tiles_bounds(s), (Rect{256, 0, 512, 256}));
  EXPECT_TRUE(has_tiles_in_rect(s, {0, 0, 257, 1}));
  EXPECT_FALSE(has_tiles_in_rect(s, {0, 0, 256, 256}));
  EXPECT_FALSE(has_tiles_in_rect(s, {300, 10, 300, 20}));  // empty
  EXPECT_TRUE(has_tiles_in_rect(s, kEverything));
  EXPECT_FALSE(has_tiles_in_rect(s, {INT32_MIN, INT32_MIN, 256, INT32_MAX}));
  EXPECT_FALSE(has_tiles_in_rect(s, {512, INT32_MIN, INT32_MAX, INT32_MAX}));

  Surface without = new_surface(kGray8);
  EXPECT_FALSE(s == without);  // same pixels, different structure
  drop_default_tiles(s);
  EXPECT_TRUE(s.tiles.empty());
  EXPECT_TRUE(s == without);
}

TEST(Surface, DropDefaultTilesKeepsTilesWithContent) {
  Surface s = new_surface_with_default(kRgba8, std::vector<float>{0, 0, 0, 1});
  tile_mut(s, {0, 0});
  tile_mut(s, {-3, 7})[65535] = 0;  // alpha of the tile's last pixel differs
  tile_mut(s, {4, 4});
  drop_default_tiles(s);
  ASSERT_EQ(s.tiles.size(), 1u);
  EXPECT_TRUE(s.tiles.contains({-3, 7}));
}

TEST(Surface, ContentBoundsOfSinglePixels) {
  Surface s = new_surface(kGray8);
  set_gray8(s, -1, 5, 1);
  EXPECT_EQ(surface_content_bounds(s), (Rect{-1, 5, 0, 6}));

  // Whole stored pixels are compared: -0.0 is content on a +0.0 default.
  Surface f = new_surface(kGrayF);
  const float neg = -0.0f;
  std::memcpy(tile_mut(f, {2, 2}).data() + (3 * 256 + 4) * 4, &neg, 4);
  EXPECT_EQ(surface_content_bounds(f), (Rect{516, 515, 517, 516}));

  // A tile stored under a key beyond the pixel range (a damaged file can name one) covers no pixel.
  Surface far = new_surface(kGray8);
  insert_tile(far, {1 << 30, -(1 << 30)}, SharedTile::from_bytes(std::vector<uint8_t>(65536, 9)));
  EXPECT_EQ(tile_area({1 << 30, 0}).width(), 0);
  EXPECT_EQ(layer_tiles_bounds(far), Rect{});
  EXPECT_EQ(surface_content_bounds(far), Rect{});
  set_gray8(far, 3, 4, 1);
  EXPECT_EQ(surface_content_bounds(far), (Rect{3, 4, 4, 5}));
  EXPECT_EQ(layer_tiles_bounds(far), (Rect{0, 0, 256, 256}));

  // Content in the tile at the largest key: the far edges saturate.
  Surface e = new_surface(kGray8);
  set_gray8(e, INT32_MAX - 1, INT32_MAX - 1, 1);
  EXPECT_EQ(surface_content_bounds(e), (Rect{INT32_MAX - 1, INT32_MAX - 1, INT32_MAX, INT32_MAX}));
}

// The border-first order and the skipping of tiles inside the bounds must not change the result:
// compare against a plain scan of every stored pixel.
TEST(Surface, ContentBoundsMatchAFullScan) {
  std::mt19937 rng(11);
  // Four-byte and one-byte pixels: the row search steps eight bytes at a time, so a difference can sit
  // anywhere inside a step, or inside a pixel that straddles two steps.
  const std::pair<PixelFormat, std::vector<float>> formats[] = {{kRgba8, {0.2f, 0.4f, 0.6f, 1.0f}}, {kGray8, {0.6f}}};
  for (const auto& [format, fill] : formats)
  for (int round = 0; round < 60; ++round) {
    Surface s = new_surface_with_default(format, fill);
    const size_t bpp = s.default_pixel.size();
    std::uniform_int_distribution<int> key(-3, 3), pix(0, 255), count(0, 12);
    const int tiles = count(rng);
    for (int i = 0; i < tiles; ++i) {
      const TileKey k{key(rng), key(rng)};
      auto bytes = tile_mut(s, k);
      const int changes = count(rng);
      for (int j = 0; j < changes; ++j)
        bytes[(static_cast<size_t>(pix(rng)) * 256 + static_cast<size_t>(pix(rng))) * bpp + static_cast<size_t>(pix(rng)) % bpp] ^= 1;
    }
    Rect want{};
    bool have = false;
    for (const auto& [k, t] : s.tiles)
      for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
          if (std::memcmp(t->data() + (y * 256 + x) * bpp, s.default_pixel.data(), bpp) != 0) {
            const Rect p{k.tx * 256 + x, k.ty * 256 + y, k.tx * 256 + x + 1, k.ty * 256 + y + 1};
            want = have ? geom::rect_union(want, p) : p;
            have = true;
          }
    ASSERT_EQ(surface_content_bounds(s), want) << "bpp " << bpp << " round " << round;
  }
}

// The kept bounds follow every change a surface can see: a painted pixel, an erased tile, a swap, a
// moved-from surface, a cleared map and a new default pixel, while a copy that shares the map shares
// its version; after each step they equal a fresh scan.
TEST(Surface, KeptContentBoundsFollowEveryChange) {
  Surface s = new_surface(kGray8);
  EXPECT_EQ(s.tiles.version(), 0u);
  EXPECT_EQ(cached_content_bounds(s), Rect{});
  set_gray8(s, 10, 20, 5);
  const auto same_as_scan = [](const Surface& x) { return cached_content_bounds(x) == surface_content_bounds(x); };
  EXPECT_EQ(cached_content_bounds(s), (Rect{10, 20, 11, 21}));

  Surface copy = s;
  EXPECT_EQ(copy.tiles.version(), s.tiles.version());
  set_gray8(copy, 300, 30, 5);  // the copy's own map; the first keeps its bounds
  EXPECT_NE(copy.tiles.version(), s.tiles.version());
  EXPECT_EQ(cached_content_bounds(copy), (Rect{10, 20, 301, 31}));
  EXPECT_EQ(cached_content_bounds(s), (Rect{10, 20, 11, 21}));

  const uint64_t before = s.tiles.version();
  set_gray8(s, 12, 22, 5);  // a write in place on the only holder of map and tile
  EXPECT_NE(s.tiles.version(), before);
  EXPECT_EQ(cached_content_bounds(s), (Rect{10, 20, 13, 23}));
  set_gray8(s, 10, 20, 0), set_gray8(s, 12, 22, 0);  // back to the default: no content in a stored tile
  EXPECT_EQ(cached_content_bounds(s), Rect{});
  EXPECT_TRUE(same_as_scan(s));

  EXPECT_EQ(copy.tiles.erase(TileKey{1, 0}), 1u);
  EXPECT_EQ(cached_content_bounds(copy), (Rect{10, 20, 11, 21}));
  copy.tiles.swap(s.tiles);
  EXPECT_TRUE(same_as_scan(copy));
  EXPECT_TRUE(same_as_scan(s));
  EXPECT_EQ(cached_content_bounds(s), (Rect{10, 20, 11, 21}));

  // The default pixel changes without the map: the bounds are measured against the new one.
  s.default_pixel = {5};
  EXPECT_TRUE(same_as_scan(s));
  s.default_pixel = {0};

  Surface moved = std::move(s);
  EXPECT_EQ(cached_content_bounds(moved), (Rect{10, 20, 11, 21}));
  EXPECT_EQ(s.tiles.version(), 0u);  // NOLINT(bugprone-use-after-move): a moved-from map reads as none
  s.default_pixel = {0};             // the pixel went with the move too
  EXPECT_EQ(cached_content_bounds(s), Rect{});
  set_gray8(s, 1, 1, 1);
  EXPECT_EQ(cached_content_bounds(s), (Rect{1, 1, 2, 2}));
  moved.tiles.clear();
  EXPECT_EQ(cached_content_bounds(moved), Rect{});
}

TEST(Surface, TakeTilesInRectReturnsEveryKeyInRowOrder) {
  Surface s = new_surface_with_default(kGray8, std::vector<float>{1.0f});
  set_gray8(s, 256, 0, 7);  // tile (1, 0)
  set_gray8(s, 600, 0, 7);  // tile (2, 0), outside the range
  const SharedTile held = s.tiles.at({1, 0});
  auto taken = take_tiles_in_rect(s, {0, 0, 512, 512});
  ASSERT_TRUE(taken);
  ASSERT_EQ(taken->size(), 4u);
  const TileKey order[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ((*taken)[i].first, order[i]);
  EXPECT_EQ((*taken)[1].second, held);
  EXPECT_EQ((*taken)[0].second, (*taken)[2].second);
  EXPECT_EQ((*taken)[0].second, (*taken)[3].second);
  EXPECT_EQ((*taken)[0].second->data()[12345], 255);
  EXPECT_FALSE(has_tiles_in_rect(s, {0, 0, 512, 512}));
  EXPECT_TRUE(s.tiles.contains({2, 0}));

  // A range with more columns than stored tiles is walked through the stored tiles instead.
  set_gray8(s, 600, 300, 7);  // tile (2, 1), outside the next range
  auto row = take_tiles_in_rect(s, {-2560, 0, 2560, 256});
  ASSERT_TRUE(row);
  ASSERT_EQ(row->size(), 20u);
  EXPECT_EQ((*row)[12].first, (TileKey{2, 0}));
  EXPECT_EQ((*row)[12].second->data()[600 - 512], 7);
  EXPECT_EQ((*row)[11].second->data()[0], 255);
  EXPECT_EQ(s.tiles.size(), 1u);
  EXPECT_TRUE(s.tiles.contains({2, 1}));
  EXPECT_TRUE(has_tiles_in_rect(s, {-2560, 256, 2560, 257}));
  EXPECT_FALSE(has_tiles_in_rect(s, {-2560, 0, 2560, 256}));

  auto none = take_tiles_in_rect(s, {5, 5, 5, 100});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  // A range of 2^48 keys is refused before anything is taken.
  auto huge = take_tiles_in_rect(s, kEverything);
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().kind, RasterError::Kind::RegionTooLarge);
  EXPECT_TRUE(s.tiles.contains({2, 1}));
}

TEST(Surface, EqualityIsStructural) {
  Surface a = new_surface(kGray8);
  set_gray8(a, 1, 1, 5);
  Surface b = new_surface(kGray8);
  set_gray8(b, 1, 1, 5);
  EXPECT_TRUE(a == b);  // distinct tiles, equal bytes
  set_gray8(b, 2, 1, 5);
  EXPECT_FALSE(a == b);
  Surface c = a;
  EXPECT_TRUE(a == c);
  c.default_pixel[0] = 1;
  EXPECT_FALSE(a == c);
  Surface d = new_surface(kRgba8);
  EXPECT_FALSE(new_surface(kGray8) == d);
}

TEST(Surface, InsertTileChecksItsLength) {
  Surface s = new_surface(kRgba8);
  EXPECT_THROW(insert_tile(s, {0, 0}, SharedTile::zeroed(65536)), base::InternalFault);
  EXPECT_THROW(insert_tile(s, {0, 0}, SharedTile{}), base::InternalFault);
  EXPECT_TRUE(s.tiles.empty());
  std::vector<uint8_t> bytes(tile_byte_size(kRgba8), 3);
  insert_tile(s, {1, 2}, SharedTile::from_bytes(bytes));
  EXPECT_EQ(s.tiles.at({1, 2})->data()[100], 3);
}

TEST(FirstChannelValues, RowByRowWithDefaults) {
  Surface sel =
      new_surface_with_default({ColorMode::Grayscale, SampleType::U8, false}, std::vector<float>{0.0f});
  write_pixel(sel, 11, 21, std::vector<float>{1.0f});
  // Rectangle 3 wide at (10, 20): index 4 is (11, 21).
  EXPECT_EQ(first_channel_values(sel, 10, 20, 3, 2, 6), (std::vector<float>{0, 0, 1, 0}));
  EXPECT_TRUE(first_channel_values(sel, 10, 20, 0, 0, 6).empty());
}

}  // namespace
}  // namespace qv::raster::surface_test
