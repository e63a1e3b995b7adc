/*
 * Tests the conversion of pixel surfaces to manifest records and back. Saving turns each tile into
 * a key and a content hash and gathers the distinct tiles in a SaveContent, which needs its hash
 * cache set first. Reopened then writes that content to a folder, and the readers rebuild surfaces
 * by fetching tiles by hash. Reading checks the record's default pixel, format and tile keys, and
 * reports a failure as an error value.
 */
#include "format/surface_convert.hpp"

#include <gtest/gtest.h>

#include "format/reopened.hpp"

namespace qv::format::surface_convert_test {
namespace {
using raster::ColorMode;
using raster::PixelFormat;
using raster::SampleType;
using raster::SharedTile;
using test::Reopened;

// The same format and seed give the same bytes and so the same hash, while the different seeds
// used within a test give different tiles.
SharedTile patterned_tile(PixelFormat format, uint8_t seed) {
  std::vector<uint8_t> px(raster::tile_byte_size(format));
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(seed + i % 13);
  return SharedTile::from_bytes(px);
}

TEST(SurfaceRecords, RoundTripKeepsFormatDefaultAndTilesInKeyOrder) {
  struct Case {
    PixelFormat format;
    std::vector<float> default_values;
    std::string default_text;
  };
  // The default pixel is the hex of its bytes in memory, low byte first: 1.0f is 0x3f800000 and
  // becomes 0000803f, and 0.5 in 16 bits is 0x8000 and becomes 0080.
  const Case cases[] = {
      {{ColorMode::Rgb, SampleType::U8, true}, {0, 0, 0, 0}, "00000000"},
      {{ColorMode::Grayscale, SampleType::F32, false}, {1.0f}, "0000803f"},
      {{ColorMode::Cmyk, SampleType::U16, true}, {1, 0, 0.5f, 0, 1}, "ffff00000080" "0000ffff"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.default_text);
    raster::Surface s = raster::new_surface_with_default(c.format, c.default_values);
    // Created out of key order, with negative keys and two tiles of equal bytes.
    raster::insert_tile(s, {3, 0}, patterned_tile(c.format, 1));
    raster::insert_tile(s, {-2, 5}, patterned_tile(c.format, 2));
    raster::insert_tile(s, {0, -7}, patterned_tile(c.format, 1));
    raster::insert_tile(s, {0, -8}, patterned_tile(c.format, 3));

    TileHashCache cache;
    SaveContent save;
    save.cache = &cache;
    const SurfaceM m = surface_to_manifest(s, save);
    EXPECT_EQ(m.format, c.format);
    EXPECT_EQ(m.default_pixel, c.default_text);
    ASSERT_EQ(m.tiles.size(), 4u);
    // Tiles are ordered by tx and then ty, both signed, whatever the order of insertion, so equal
    // surfaces give equal records.
    const std::pair<int32_t, int32_t> order[] = {{-2, 5}, {0, -8}, {0, -7}, {3, 0}};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(std::pair(m.tiles[i].tx, m.tiles[i].ty), order[i]);
    // Positions 2 and 3 are the keys (0, -7) and (3, 0), both made with seed 1. Four records
    // therefore need just three stored tiles.
    EXPECT_EQ(m.tiles[2].hash, m.tiles[3].hash);
    EXPECT_EQ(save.tile_set.size(), 3u);

    Reopened bundle(save);
    const auto back = surface_from_manifest(m, bundle.source());
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, s);
  }
}

TEST(SurfaceRecords, EmptySurfaceAndTileSharedBetweenSurfacesHashedOnce) {
  const PixelFormat rgba{};
  raster::Surface a = raster::new_surface(rgba);
  const SharedTile shared = patterned_tile(rgba, 9);
  // Copied while still empty, so each surface ends up with one tile of its own, and both tiles
  // share the same handle.
  raster::Surface b = a;
  raster::insert_tile(a, {1, 1}, shared);
  raster::insert_tile(b, {4, 2}, shared);

  TileHashCache cache;
  SaveContent save;
  save.cache = &cache;
  const SurfaceM empty = surface_to_manifest(raster::new_surface(rgba), save);
  EXPECT_TRUE(empty.tiles.empty());
  EXPECT_EQ(empty.default_pixel, "00000000");
  const SurfaceM ma = surface_to_manifest(a, save);
  const SurfaceM mb = surface_to_manifest(b, save);
  EXPECT_EQ(ma.tiles.at(0).hash, mb.tiles.at(0).hash);
  // The cache recognises the shared tile in the second surface, so its bytes are hashed once for
  // both, and the empty surface adds nothing.
  EXPECT_EQ(save.tiles_hashed, 1u);
  EXPECT_EQ(save.tile_set.size(), 1u);
}

TEST(SurfaceRecords, UntrustedRecordsFailBeforeTheyBecomeSurfaces) {
  const PixelFormat grey{ColorMode::Grayscale, SampleType::U8, false};
  TileHashCache cache;
  SaveContent save;
  save.cache = &cache;
  // The tile must be interned before the bundle is written below, or the valid hash would name
  // nothing in it.
  const std::string hash = intern_tile(save, grey, patterned_tile(grey, 4));
  const std::string missing(64, 'a');
  Reopened bundle(save);

  struct Case {
    SurfaceM record;
    bool coverage;
    std::string text;
  };
  // The largest tile index allowed in either direction, 8388607, so one step further gives the
  // 8388608 in the messages.
  const int32_t edge = kMaxTileIndex;
  // A grey 8-bit pixel without alpha is one byte, so "0000" is too long for it. The two mask cases
  // have defaults of the right length, which leaves the format as their one fault.
  const Case cases[] = {
      {{grey, "zz", {}}, false, "corrupt .qvdoc bundle: bad hex `zz`"},
      {{grey, "0000", {}}, false, "corrupt .qvdoc bundle: default pixel has wrong size for its format"},
      {{grey, "00", {{edge + 1, 0, hash}}}, false, "corrupt .qvdoc bundle: tile (8388608, 0) is out of range"},
      {{grey, "00", {{0, -edge - 1, hash}}}, false, "corrupt .qvdoc bundle: tile (0, -8388608) is out of range"},
      {{grey, "00", {{0, 0, hash}, {0, 0, hash}}}, false, "corrupt .qvdoc bundle: duplicate tile (0, 0)"},
      {{{ColorMode::Grayscale, SampleType::U8, true}, "0000", {}}, true,
       "corrupt .qvdoc bundle: mask surface must be grey without alpha"},
      {{PixelFormat{}, "00000000", {}}, true, "corrupt .qvdoc bundle: mask surface must be grey without alpha"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto r = c.coverage ? coverage_from_manifest(c.record, bundle.source(), "mask")
                              : surface_from_manifest(c.record, bundle.source());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.text);
  }
  // The outermost keys a record may name, and the loader's own error for a tile the bundle lacks.
  const auto edges = surface_from_manifest({grey, "00", {{-edge, edge, hash}, {edge, -edge, hash}}}, bundle.source());
  // Both keys name the same hash, which is allowed: keys must be unique within a surface, contents
  // need not be.
  ASSERT_TRUE(edges) << edges.error().text();
  EXPECT_EQ(edges->tiles.size(), 2u);
  const auto absent = surface_from_manifest({grey, "00", {{0, 0, missing}}}, bundle.source());
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().kind(), BundleError::Kind::Corrupt);
  // The same grey format without alpha that passes as a plain surface is accepted as coverage too,
  // here with a default of ff.
  EXPECT_TRUE(coverage_from_manifest({grey, "ff", {{0, 0, hash}}}, bundle.source(), "channel"));
}

}  // namespace
}  // namespace qv::format::surface_convert_test
