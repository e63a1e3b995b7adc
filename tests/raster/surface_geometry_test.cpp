// Surfaces moved by whole pixels: canvas rotations and flips, shifts, and the tiles of a rectangle.
#include "raster/surface_geometry.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <set>

namespace qv::raster::surface_geometry_test {
namespace {

PixelFormat rgba8() {
  return {ColorMode::Rgb, SampleType::U8, true};
}

// A surface whose pixel (x, y) inside `area` holds a value that encodes its position.
Surface coded_surface(PixelFormat f, const geom::Rect& area) {
  Surface s = new_surface(f);
  const size_t n = samples_per_pixel(f);
  std::vector<float> v(n);
  for (int32_t y = area.y0; y < area.y1; ++y)
    for (int32_t x = area.x0; x < area.x1; ++x) {
      for (size_t c = 0; c < n; ++c) v[c] = static_cast<float>((x * 7 + y * 13 + c * 5) % 251 + 1) / 255.0f;
      write_pixel(s, x, y, v);
    }
  return s;
}

std::pair<int64_t, int64_t> expected_destination(int32_t x, int32_t y, const Orientation& o) {
  const int64_t w = o.width, h = o.height;
  switch (o.kind) {
    case 0:
      return {w - 1 - x, y};
    case 1:
      return {x, h - 1 - y};
    case 2:
      return {w - 1 - x, h - 1 - y};
    case 3:
      return {h - 1 - y, x};
    default:
      return {y, w - 1 - x};
  }
}

TEST(TransformSurface, MovesEveryPixelByTheRuleOfItsKind) {
  struct Case {
    PixelFormat format;
    geom::Rect area;
    int32_t w, h;
  };
  const Case cases[] = {
      {{ColorMode::Rgb, SampleType::U8, true}, {3, 5, 300, 270}, 301, 280},  // crosses tile edges
      {{ColorMode::Grayscale, SampleType::U16, false},
       {250, 0, 520, 10},
       600,
       20},                                                                     // canvas not tile aligned
      {{ColorMode::Cmyk, SampleType::F32, true}, {-20, -3, 40, 300}, 37, 290},  // pixels off the canvas
  };
  for (const Case& c : cases) {
    const Surface src = coded_surface(c.format, c.area);
    const size_t n = samples_per_pixel(c.format);
    for (uint8_t kind = 0; kind <= 4; ++kind) {
      const Orientation o{c.w, c.h, kind};
      const Surface out = transform_surface(src, o);
      EXPECT_EQ(out.format, src.format);
      std::vector<float> a(n), b(n);
      for (int32_t y = c.area.y0; y < c.area.y1; ++y)
        for (int32_t x = c.area.x0; x < c.area.x1; ++x) {
          sample_pixel(src, x, y, a);
          const auto [dx, dy] = expected_destination(x, y, o);
          sample_pixel(out, static_cast<int32_t>(dx), static_cast<int32_t>(dy), b);
          ASSERT_EQ(a, b) << "kind " << int(kind) << " at " << x << "," << y;
        }
      // Nothing but the moved area holds content.
      const geom::Rect cb = surface_content_bounds(out);
      const auto [ax, ay] = expected_destination(c.area.x0, c.area.y0, o);
      const auto [bx, by] = expected_destination(c.area.x1 - 1, c.area.y1 - 1, o);
      EXPECT_EQ(cb,
                (geom::Rect{static_cast<int32_t>(std::min(ax, bx)), static_cast<int32_t>(std::min(ay, by)),
                            static_cast<int32_t>(std::max(ax, bx) + 1),
                            static_cast<int32_t>(std::max(ay, by) + 1)}))
          << "kind " << int(kind);
    }
  }
}

// Moves of more than 64 MiB write around the cache. An RGBA8 surface of 17 x 16 whole tiles (68 MiB)
// whose every pixel differs, and its pixel (x, y) read straight from the tile bytes (0 where no tile).
const geom::Rect kLargeArea{0, 0, 17 * kTileSize, 16 * kTileSize};

Surface large_coded_surface() {
  Surface s = new_surface(rgba8());
  for (const TileKey k : tile_keys_of(kLargeArea)) {
    SharedTile t = SharedTile::uninitialised(tile_byte_size(s.format));
    std::span<uint8_t> b = unshare_tile(t);
    for (size_t i = 0; i < b.size(); i += 4) {
      const uint32_t v = ((static_cast<uint32_t>(i / 4) * 2654435761u) ^ (static_cast<uint32_t>(k.tx) << 20) ^
                          (static_cast<uint32_t>(k.ty) << 8)) |
                         1u;
      std::memcpy(&b[i], &v, 4);
    }
    insert_tile(s, k, std::move(t));
  }
  return s;
}

uint32_t pixel_bytes(const Surface& surface, int64_t x, int64_t y) {
  const auto it = surface.tiles.find(tile_key_of(static_cast<int32_t>(x), static_cast<int32_t>(y)));
  const int64_t at = ((y & (kTileSize - 1)) * kTileSize + (x & (kTileSize - 1))) * 4;
  uint32_t v = 0;
  if (it != surface.tiles.end()) std::memcpy(&v, it->second->data() + at, 4);
  return v;
}

bool in_large_area(int64_t x, int64_t y) {
  return x >= kLargeArea.x0 && x < kLargeArea.x1 && y >= kLargeArea.y0 && y < kLargeArea.y1;
}

// Mirrored rows go out in aligned blocks of four pixels where the destination allows: a canvas width
// that keeps them aligned and one that shifts them, both checked byte for byte against the rule.
TEST(TransformSurface, LargeMirrorsMatchTheRuleWhateverTheRowAlignment) {
  const Surface s = large_coded_surface();
  for (const int32_t width : {17 * kTileSize, 17 * kTileSize + 3})
    for (const uint8_t kind : {Orientation::FlipHorizontal, Orientation::Rotate180}) {
      const Orientation o{width, 16 * kTileSize + 2, kind};
      const Surface out = transform_surface(s, o);
      for (int32_t y = kLargeArea.y0 - 1; y < kLargeArea.y1 + 1; y += 5)
        for (int32_t x = kLargeArea.x0 - 1; x < kLargeArea.x1 + 1; ++x) {
          const auto [dx, dy] = expected_destination(x, y, o);
          ASSERT_EQ(pixel_bytes(out, dx, dy), in_large_area(x, y) ? pixel_bytes(s, x, y) : 0u)
              << "width " << width << " kind " << int(kind) << " at " << x << "," << y;
        }
    }
}

// `columns` x `rows` tiles from the origin, all one shared red tile, as an opaque fill stores them.
Surface shared_red_tiles(int32_t columns, int32_t rows) {
  Surface s = new_surface(rgba8());
  const float red[4] = {1, 0, 0, 1};
  const SharedTile solid = new_filled_tile(s, red);
  for (int32_t ty = 0; ty < rows; ++ty)
    for (int32_t tx = 0; tx < columns; ++tx) insert_tile(s, {tx, ty}, solid);
  return s;
}

TEST(TransformSurface, TilesMadeOfOneSharedSolidTileShareItTurned) {
  Surface s = shared_red_tiles(4, 3);
  const SharedTile solid = s.tiles.at({0, 0});
  const float blue[4] = {0, 0, 1, 1};
  write_pixel(s, 300, 20, blue);  // tile (1, 0) now holds its own pixels
  // A canvas that is not tile aligned: most destination tiles still come from the solid tile alone.
  const Orientation o{1000, 700, Orientation::Rotate90Clockwise};
  const Surface out = transform_surface(s, o);
  size_t shared = 0;
  for (const auto& [key, tile] : out.tiles) shared += tile == solid;
  EXPECT_GT(shared, 0u);
  EXPECT_LT(shared, out.tiles.size());
  std::vector<float> a(4), b(4);
  for (int32_t y = 0; y < 768; y += 7)
    for (int32_t x = 0; x < 1024; x += 5) {
      sample_pixel(s, x, y, a);
      const auto [dx, dy] = expected_destination(x, y, o);
      sample_pixel(out, static_cast<int32_t>(dx), static_cast<int32_t>(dy), b);
      ASSERT_EQ(a, b) << x << "," << y;
    }
}

// The estimate a turn is refused by is never below what the turn then makes: the tiles of the result
// that are not tiles of the source, for solid shared tiles, painted ones and a mix, on canvases whose
// sides are and are not whole tiles, for every kind of turn.
TEST(TransformSurface, TheMemoryEstimateCoversTheTilesTheTurnMakes) {
  const Surface solid_only = shared_red_tiles(5, 4);
  Surface mixed = solid_only;
  const float blue[4] = {0, 0, 1, 1};
  write_pixel(mixed, 300, 20, blue);
  write_pixel(mixed, 1000, 900, blue);
  const Surface painted = coded_surface(rgba8(), {10, 20, 700, 530});
  const size_t tile_bytes = tile_byte_size(rgba8());
  for (const Surface* s : std::initializer_list<const Surface*>{&solid_only, &mixed, &painted})
    for (const auto& [w, h] : {std::pair{1280, 1024}, std::pair{1000, 700}, std::pair{1280, 700}})
      for (uint8_t kind = 0; kind <= Orientation::Rotate90CounterClockwise; ++kind) {
        const Orientation o{w, h, kind};
        const Surface out = transform_surface(*s, o);
        std::set<const Tile*> source;
        for (const auto& [key, tile] : s->tiles) source.insert(tile.get());
        std::set<const Tile*> made;  // tiles the result holds under several keys are made once
        for (const auto& [key, tile] : out.tiles)
          if (!source.contains(tile.get())) made.insert(tile.get());
        EXPECT_GE(transform_surface_bytes(*s, o), made.size() * tile_bytes)
            << w << "x" << h << " kind " << int(kind);
      }
  // Solid shared tiles on a canvas of whole tiles are shared again: only the bookkeeping is counted.
  EXPECT_LT(transform_surface_bytes(solid_only, {1280, 1024, Orientation::Rotate180}), tile_bytes);
  EXPECT_EQ(transform_surface_bytes(new_surface(rgba8()), {1280, 1024, Orientation::Rotate180}), 0u);
}

TEST(TransformSurface, KeepsTheDefaultPixelAndTurnsBackToTheStart) {
  const float grey[1] = {0.25f};
  Surface s = new_surface_with_default({ColorMode::Grayscale, SampleType::U8, false}, grey);
  const float white[1] = {1.0f};
  write_pixel(s, 10, 20, white);
  write_pixel(s, 400, 3, white);
  const Surface empty = transform_surface(new_surface(rgba8()), {100, 100, 3});
  EXPECT_TRUE(empty.tiles.empty());

  Surface r = s;
  for (int i = 0; i < 4; ++i) {
    // Each clockwise quarter turn swaps the canvas sides.
    const Orientation o{i % 2 ? 300 : 500, i % 2 ? 500 : 300, Orientation::Rotate90Clockwise};
    r = transform_surface(r, o);
    EXPECT_EQ(r.default_pixel, s.default_pixel);
  }
  float v[1];
  sample_pixel(r, 10, 20, v);
  EXPECT_EQ(v[0], 1.0f);
  sample_pixel(r, 400, 3, v);
  EXPECT_EQ(v[0], 1.0f);
  sample_pixel(r, 11, 20, v);
  EXPECT_EQ(v[0], decode_u8(encode_u8(0.25f)));
}

Surface one_pixel(int32_t x, int32_t y) {
  Surface s = new_surface(rgba8());
  const float px[4] = {1, 0, 0, 1};
  write_pixel(s, x, y, px);
  return s;
}

geom::Rect bounds_of(const Surface& s) {
  return surface_content_bounds(s);
}

// Whole rows put together from up to four source tiles and streamed out: every moved pixel keeps its
// bytes and the uncovered edge reads as the default.
TEST(ShiftSurface, LargeMovesByOddOffsetsKeepEveryByte) {
  const Surface s = large_coded_surface();
  for (const auto& [dx, dy] : {std::pair{1, 1}, std::pair{-3, 5}, std::pair{kTileSize + 7, -1}}) {
    const Surface out = offset_surface(s, dx, dy);
    for (int32_t y = kLargeArea.y0 - 1; y < kLargeArea.y1 + 1; y += 5)
      for (int32_t x = kLargeArea.x0 - 1; x < kLargeArea.x1 + 1; ++x)
        ASSERT_EQ(pixel_bytes(out, x + dx, y + dy), in_large_area(x, y) ? pixel_bytes(s, x, y) : 0u)
            << "move " << dx << "," << dy << " at " << x << "," << y;
  }
}

TEST(ShiftSurface, MovesContentAndDropsWhatLeavesThePlane) {
  const Surface s = one_pixel(3, 4);
  EXPECT_EQ(bounds_of(offset_surface(s, 10, -5)), (geom::Rect{13, -1, 14, 0}));
  const Surface whole = offset_surface(s, 256, -512);
  EXPECT_EQ(bounds_of(whole), (geom::Rect{259, -508, 260, -507}));
  EXPECT_TRUE(whole.tiles.begin()->second == s.tiles.begin()->second);  // whole tiles are only re-keyed
  EXPECT_TRUE(offset_surface(one_pixel(INT32_MAX - 1, 0), 5, 0).tiles.empty());  // off the plane: dropped
}

TEST(TileKeys, ColumnByColumnAndBandsOneTileRowHigh) {
  EXPECT_TRUE(tile_keys_of({0, 0, 0, 0}).empty());
  EXPECT_EQ(tile_keys_of({-1, 0, 257, 300}),
            (std::vector<TileKey>{{-1, 0}, {-1, 1}, {0, 0}, {0, 1}, {1, 0}, {1, 1}}));
  std::vector<geom::Rect> bands;
  for_each_tile_row_band(geom::Rect{3, 250, 9, 520}, [&](const geom::Rect& b) { bands.push_back(b); });
  EXPECT_EQ(bands, (std::vector<geom::Rect>{{3, 250, 9, 256}, {3, 256, 9, 512}, {3, 512, 9, 520}}));
}

}  // namespace
}  // namespace qv::raster::surface_geometry_test
