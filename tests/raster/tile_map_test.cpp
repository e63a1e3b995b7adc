// Copies of a surface share one tile map until either side changes; whichever side changes, through
// whichever path, the other must never see it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "raster/surface.hpp"

namespace qv::raster::tile_map_test {
namespace {

// Tests that copies of a surface share one tile map and that changing one copy leaves the other as
// it was. A table lists the mutating calls, and the main test runs each entry on a fresh fixture
// twice, once on the copy and once on the original, comparing snapshots of both sides. The
// remaining tests look at use counts directly, to show that reads keep the map shared, and at
// iterators obtained before the map was split.
constexpr PixelFormat kGray8{ColorMode::Grayscale, SampleType::U8, false};

// What a surface holds: every key with its tile's identity and bytes.
using Snapshot = std::vector<std::tuple<TileKey, const Tile*, std::vector<uint8_t>>>;

// Keeps the tile's address as well as its bytes, so a tile swapped for an equal one still counts
// as a change; unsharing, for example, leaves the bytes alone. The pointers are compared and not
// followed, so a snapshot may outlive the map it came from.
Snapshot snapshot(const Surface& s) {
  Snapshot out;
  for (const auto& [key, tile] : s.tiles)
    out.emplace_back(key, tile.get(), std::vector<uint8_t>(tile->bytes().begin(), tile->bytes().end()));
  return out;
}

// Painted tiles at (0, 0), (0, 1) and (3, 3), and an all-default tile at (1, 0).
Surface fixture() {
  // The all-default tile gives drop_default_tiles something to remove; without it that entry would
  // leave the snapshot unchanged and fail the check that a change took place.
  Surface s = new_surface(kGray8);
  tile_mut(s, {0, 0})[257] = 7;
  tile_mut(s, {0, 1})[0] = 9;
  tile_mut(s, {3, 3})[100] = 5;
  (void)tile_mut(s, {1, 0});
  return s;
}

// Builds a new tile on each call, zero except for byte 0, so inserting it differs from the fixture
// by address even where the bytes would agree.
SharedTile grey_tile(uint8_t v) {
  SharedTile t = SharedTile::zeroed(tile_byte_size(kGray8));
  unshare_tile(t)[0] = v;
  return t;
}

struct Change {
  const char* name;
  std::function<void(Surface&)> apply;
};

// A new mutating path belongs in this list. Its entry must visibly alter the fixture, because the
// test also requires the changed side to differ from the earlier snapshot.
const std::vector<Change>& changes() {
  static const std::vector<Change> list = {
      {"tile_mut",
       [](Surface& s) {
         tile_mut(s, {0, 0})[0] = 1;
       }},
      {"tile_mut new key",
       [](Surface& s) {
         (void)tile_mut(s, {5, 5});
       }},
      {"insert_tile",
       [](Surface& s) {
         insert_tile(s, {0, 0}, grey_tile(3));
       }},
      {"write_pixel", [](Surface& s) { write_pixel(s, 3, 3, std::vector<float>{0.5f}); }},
      {"write_region",
       [](Surface& s) {
         // 300 by 10 pixels of one channel need 3000 values. A failed ASSERT here leaves the
         // lambda and not the test, which then goes on to its comparisons.
         ASSERT_TRUE(write_region(s, {0, 0, 300, 10}, std::vector<float>(3000, 1.0f)));
       }},
      {"write_region_parallel",
       [](Surface& s) {
         ASSERT_TRUE(write_region_parallel(s, {0, 0, 300, 10}, std::vector<float>(3000, 1.0f)));
       }},
      {"write_region_raw",
       [](Surface& s) {
         ASSERT_TRUE(write_region_raw(s, {0, 250, 10, 260}, std::vector<uint8_t>(100, 42)));
       }},
      {"fill_region",
       [](Surface& s) {
         ASSERT_TRUE(fill_region(s, {-10, -10, 5, 5}, std::vector<float>{1.0f}));
       }},
      {"drop_default_tiles", [](Surface& s) { drop_default_tiles(s); }},
      {"take_tiles_in_rect",
       [](Surface& s) {
         ASSERT_TRUE(take_tiles_in_rect(s, {0, 0, 512, 512}));
       }},
      {"unshare_all_tiles_parallel", [](Surface& s) { unshare_all_tiles_parallel(s); }},
      {"emplace",
       [](Surface& s) {
         s.tiles.emplace(TileKey{9, 9}, grey_tile(1));
       }},
      {"emplace_hint",
       [](Surface& s) {
         // The hint is an iterator of the map while it is still shared, so the insertion has to
         // cope with a position from a map the surface is about to leave.
         s.tiles.emplace_hint(s.tiles.end(), TileKey{9, 9}, grey_tile(1));
       }},
      {"try_emplace",
       [](Surface& s) {
         s.tiles.try_emplace(TileKey{-1, 0}, grey_tile(1));
       }},
      {"insert_or_assign",
       [](Surface& s) {
         s.tiles.insert_or_assign(TileKey{0, 1}, grey_tile(2));
       }},
      {"insert",
       [](Surface& s) {
         s.tiles.insert({TileKey{4, 4}, grey_tile(2)});
       }},
      {"erase key",
       [](Surface& s) {
         EXPECT_EQ(s.tiles.erase(TileKey{3, 3}), 1u);
       }},
      {"erase iterator",
       [](Surface& s) {
         s.tiles.erase(s.tiles.find(TileKey{0, 0}));
       }},
      {"clear", [](Surface& s) { s.tiles.clear(); }},
      {"swap",
       [](Surface& s) {
         // The surface ends up empty, and the local map takes over its share of the old map and
         // drops it at the end of the scope.
         TileMap other;
         s.tiles.swap(other);
       }},
      {"edit in place",
       [](Surface& s) {
         for (auto& [key, tile] : s.tiles.edit()) tile = grey_tile(8);
       }},
      {"assign", [](Surface& s) { s = fixture(); }},
  };
  return list;
}

TEST(TileMapSharing, AChangeOnEitherSideNeverShowsOnTheOther) {
  for (const Change& c : changes()) {
    for (const bool change_copy : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (change_copy ? " on the copy" : " on the original"));
      // Both surfaces are rebuilt for each pass, so no change carries over into the next entry or
      // direction.
      Surface original = fixture();
      Surface copy = original;
      // Without real sharing at this point the comparisons below would pass trivially.
      ASSERT_EQ(original.tiles.use_count(), 2);
      const Snapshot before = snapshot(original);
      Surface& changed = change_copy ? copy : original;
      const Surface& kept = change_copy ? original : copy;
      c.apply(changed);
      EXPECT_EQ(snapshot(kept), before);
      EXPECT_NE(snapshot(changed), before);  // the change did happen, on its own side only
    }
  }
}

TEST(TileMapSharing, ReadsShareAndOnlyChangesCopy) {
  const Surface original = fixture();
  Surface copy = original;
  // Reads through a mutable surface never take a copy of the map.
  EXPECT_TRUE(copy.tiles.contains({0, 0}));
  EXPECT_NE(copy.tiles.find({3, 3}), copy.tiles.end());
  EXPECT_EQ(copy.tiles.at({0, 1}), original.tiles.at({0, 1}));
  ASSERT_TRUE(read_region(copy, {0, 0, 512, 512}));
  EXPECT_FALSE(has_tiles_in_rect(copy, {600, 600, 700, 700}));
  EXPECT_EQ(copy.tiles.use_count(), 2);
  // A change leaves each side with a map of its own; the tiles it did not touch are still shared.
  tile_mut(copy, {0, 0})[0] = 1;
  EXPECT_EQ(copy.tiles.use_count(), 1);
  EXPECT_EQ(original.tiles.use_count(), 1);
  EXPECT_EQ(copy.tiles.at({3, 3}), original.tiles.at({3, 3}));
  EXPECT_NE(copy.tiles.at({0, 0}), original.tiles.at({0, 0}));
  EXPECT_EQ(original.tiles.at({0, 0})->data()[0], 0);
}

TEST(TileMapSharing, IteratorsTakenBeforeTheMapMovedStillEraseAndHint) {
  const Surface original = fixture();
  Surface copy = original;
  const auto stale = copy.tiles.find({0, 1});
  const auto stale_end = copy.tiles.end();
  tile_mut(copy, {0, 0})[0] = 1;  // the copy now has a map of its own
  // The stale iterator points into the map that the original still keeps alive. The erase must act
  // on the same key in the copy's map and return a position there.
  const auto next = copy.tiles.erase(stale);
  ASSERT_NE(next, copy.tiles.end());
  EXPECT_EQ(next->first, (TileKey{1, 0}));  // the entry after the erased key, in the copy's own map
  copy.tiles.emplace_hint(stale_end, TileKey{7, 7}, grey_tile(1));
  EXPECT_FALSE(copy.tiles.contains({0, 1}));
  EXPECT_TRUE(copy.tiles.contains({7, 7}));
  EXPECT_TRUE(original.tiles.contains({0, 1}));
  EXPECT_FALSE(original.tiles.contains({7, 7}));
  // One key erased and one added leave both maps with four entries.
  EXPECT_EQ(copy.tiles.size(), original.tiles.size());
}

}  // namespace
}  // namespace qv::raster::tile_map_test
