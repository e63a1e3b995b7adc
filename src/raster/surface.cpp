// Surface construction, copy-on-write tile access, bounds queries, compaction and tile hand-off.
#include "raster/surface.hpp"
#include "raster/surface_sharing.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <span>
#include <unordered_map>

#include "base/fault.hpp"
#include "base/numeric.hpp"
#include "raster/tile_range.hpp"

namespace qv::raster {

const TileMap::Map& TileMap::map() const {
  static const Map empty;
  return m_ ? *m_ : empty;
}

bool TileMap::own() const {
  if (!m_) return true;
  if (m_.use_count() != 1) return false;
  // The count's last decrement by another holder is a release; this fence orders that holder's reads of
  // the map before our changes to it.
  std::atomic_thread_fence(std::memory_order_acquire);
  return true;
}

TileMap::TileMap(std::initializer_list<value_type> init) {
  if (init.size() == 0) return;
  m_ = std::make_shared<Map>(init);
  version_ = detail::next_unique_id();
}

TileMap::Map& TileMap::edit() {
  if (!m_)
    m_ = std::make_shared<Map>();
  else if (!own())
    m_ = std::make_shared<Map>(*m_);
  version_ = detail::next_unique_id();
  return *m_;
}

TileMap::size_type TileMap::erase(const TileKey& k) {
  if (!contains(k)) return 0;
  return edit().erase(k);
}

TileMap::const_iterator TileMap::erase(const_iterator it) {
  // By key: `it` may come from the map this surface shared before a change made one of its own.
  const TileKey k = it->first;
  Map& m = edit();
  const auto found = m.find(k);
  return found == m.end() ? m.upper_bound(k) : m.erase(found);
}

using detail::TileRange;

bool operator==(const Surface& a, const Surface& b) {
  if (a.format != b.format || a.default_pixel != b.default_pixel || a.tiles.size() != b.tiles.size())
    return false;
  for (auto ia = a.tiles.begin(), ib = b.tiles.begin(); ia != a.tiles.end(); ++ia, ++ib) {
    if (ia->first != ib->first) return false;
    const SharedTile& ta = ia->second;
    const SharedTile& tb = ib->second;
    if (ta == tb) continue;
    if (!ta || !tb || ta->size() != tb->size() || std::memcmp(ta->data(), tb->data(), ta->size()) != 0)
      return false;
  }
  return true;
}

bool shares_tiles(const Surface& a, const Surface& b) {
  if (a.format != b.format || a.default_pixel != b.default_pixel) return false;
  if (a.tiles.identity() == b.tiles.identity()) return true;
  if (a.tiles.size() != b.tiles.size()) return false;
  return std::equal(a.tiles.begin(), a.tiles.end(), b.tiles.begin(),
                    [](const auto& x, const auto& y) { return x.first == y.first && x.second == y.second; });
}

Surface new_surface(PixelFormat format) {
  Surface s;
  s.format = format;
  s.default_pixel.assign(bytes_per_pixel(format), 0);
  return s;
}

Surface new_surface_with_default(PixelFormat format, std::span<const float> values) {
  Surface s = new_surface(format);
  encode_samples(format, values, s.default_pixel);
  return s;
}

std::vector<float> default_pixel_values(const Surface& surface) {
  std::vector<float> v(samples_per_pixel(surface.format));
  for (size_t i = 0; i < v.size(); ++i) v[i] = decode_sample(surface.default_pixel, surface.format.sample, i);
  return v;
}

std::span<uint8_t> tile_mut(Surface& surface, TileKey key) {
  TileMap::Map& tiles = surface.tiles.edit();
  auto [it, inserted] = tiles.try_emplace(key);
  if (inserted) {
    try {
      it->second = detail::new_default_tile(surface);
    } catch (...) {
      tiles.erase(it);
      throw;
    }
  }
  return unshare_tile(it->second);
}

void insert_tile(Surface& surface, TileKey key, SharedTile tile) {
  QV_ASSERT(tile && tile->size() == tile_byte_size(surface.format), "tile length mismatch");
  surface.tiles.insert_or_assign(key, std::move(tile));
}

SharedTile new_filled_tile(const Surface& surface, std::span<const float> values) {
  std::vector<uint8_t> px(bytes_per_pixel(surface.format), 0);
  encode_samples(surface.format, values, px);
  SharedTile t = SharedTile::uninitialised(tile_byte_size(surface.format));
  detail::fill_pixels(unshare_tile(t).data(), px.data(), px.size(), kTilePixels);
  return t;
}

SharedTile solid_tile(PixelFormat format, std::span<const float> values) {
  return new_filled_tile(new_surface(format), values);
}

bool has_tiles_in_rect(const Surface& surface, const geom::Rect& rect) {
  bool found = false;
  detail::for_each_stored_in_range(surface.tiles, TileRange::of(rect), [&](auto) {
    found = true;
    return false;
  });
  return found;
}

geom::Rect layer_tiles_bounds(const Surface& surface) {
  geom::Rect bounds{};
  for (const auto& [key, tile] : surface.tiles)
    if (const geom::Rect area = tile_area(key); !area.empty()) bounds = geom::rect_union(bounds, area);
  return bounds;
}

namespace {

// One tile row (256 pixels) of the default pixel, for whole-row comparisons with memcmp.
std::vector<uint8_t> default_row(const Surface& s) {
  std::vector<uint8_t> row(s.default_pixel.size() * kTileSize);
  detail::fill_pixels(row.data(), s.default_pixel.data(), s.default_pixel.size(), kTileSize);
  return row;
}

// Index of the first byte in [0, n) where a and b differ, else n. Eight bytes a step: a mask or
// layer row is mostly equal to the default, and a byte-at-a-time search was the bounds scan's cost.
size_t first_difference(const uint8_t* a, const uint8_t* b, size_t n) {
  // Most rows match: the library's compare settles those fastest, and only a row that differs is searched.
  if (std::memcmp(a, b, n) == 0) return n;
  size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 8 <= n; i += 8) {
      uint64_t x, y;
      std::memcpy(&x, a + i, 8);
      std::memcpy(&y, b + i, 8);
      if (x != y) return i + static_cast<size_t>(std::countr_zero(x ^ y) >> 3);
    }
  }
  for (; i < n; ++i)
    if (a[i] != b[i]) return i;
  return n;
}

// One past the last byte in [from, n) where a and b differ, else from; eight bytes a step from the end.
size_t difference_end(const uint8_t* a, const uint8_t* b, size_t from, size_t n) {
  if (std::memcmp(a + from, b + from, n - from) == 0) return from;
  size_t i = n;
  if constexpr (std::endian::native == std::endian::little) {
    for (; i >= from + 8; i -= 8) {
      uint64_t x, y;
      std::memcpy(&x, a + i - 8, 8);
      std::memcpy(&y, b + i - 8, 8);
      if (x != y) return i - 8 + static_cast<size_t>((63 - std::countl_zero(x ^ y)) >> 3) + 1;
    }
  }
  for (; i > from; --i)
    if (a[i - 1] != b[i - 1]) return i;
  return from;
}

// Content rectangle of one tile in tile-local coordinates; empty when every pixel is the default.
// Whole-row comparisons find the first and last rows with content; in the rows between, only the
// columns still outside the current extent are searched, so a tile full of content costs a few
// comparisons instead of a scan of every pixel.
geom::Rect tile_content(const uint8_t* data, std::span<const uint8_t> drow, size_t bpp) {
  const size_t row_bytes = drow.size();
  const uint8_t* def = drow.data();
  auto row = [&](int32_t y) { return data + static_cast<size_t>(y) * row_bytes; };
  auto differs = [&](int32_t y) { return std::memcmp(row(y), def, row_bytes) != 0; };
  int32_t y0 = 0;
  while (y0 < kTileSize && !differs(y0)) ++y0;
  if (y0 == kTileSize) return {};
  int32_t y1 = kTileSize;
  while (!differs(y1 - 1)) --y1;
  int32_t x0 = kTileSize, x1 = 0;
  for (int32_t y = y0; y < y1 && (x0 > 0 || x1 < kTileSize); ++y) {
    const uint8_t* r = row(y);
    const size_t left = static_cast<size_t>(x0) * bpp;
    const size_t first = first_difference(r, def, left);
    if (first != left) x0 = static_cast<int32_t>(first / bpp);
    const size_t right = static_cast<size_t>(x1) * bpp;
    const size_t end = difference_end(r, def, right, row_bytes);
    if (end != right) x1 = static_cast<int32_t>((end - 1) / bpp) + 1;
  }
  return {x0, y0, x1, y1};
}

bool inside(const geom::Rect& inner, const geom::Rect& outer) {
  return inner.x0 >= outer.x0 && inner.y0 >= outer.y0 && inner.x1 <= outer.x1 && inner.y1 <= outer.y1;
}

}  // namespace

geom::Rect surface_content_bounds(const Surface& surface) {
  if (surface.tiles.empty()) return {};
  // The default row on the stack: a heap block of this size would make the allocator sweep its small
  // free lists on every call, and a document's worth of layers asks this in one go.
  constexpr size_t kStackRow = size_t{kTileSize} * 32;
  alignas(16) std::array<uint8_t, kStackRow> stack_row;
  std::vector<uint8_t> heap_row;
  const size_t bpp = surface.default_pixel.size();
  std::span<const uint8_t> drow;
  if (bpp * kTileSize <= kStackRow) {
    detail::fill_pixels(stack_row.data(), surface.default_pixel.data(), bpp, kTileSize);
    drow = {stack_row.data(), bpp * kTileSize};
  } else {
    heap_row = default_row(surface);
    drow = heap_row;
  }
  // One tile, as a small layer has: its own content, nothing to order.
  if (surface.tiles.size() == 1) {
    const auto& [key, tile] = *surface.tiles.begin();
    if (!tile) return {};
    const geom::Rect local = tile_content(tile->data(), drow, bpp);
    if (local.empty()) return {};
    const geom::Rect r =
        geom::rect_translated(local, int64_t{key.tx} * kTileSize, int64_t{key.ty} * kTileSize);
    return r.empty() ? geom::Rect{} : r;
  }
  int32_t min_tx = INT32_MAX, max_tx = INT32_MIN, min_ty = INT32_MAX, max_ty = INT32_MIN;
  for (const auto& [k, t] : surface.tiles) {
    min_tx = std::min(min_tx, k.tx), max_tx = std::max(max_tx, k.tx);
    min_ty = std::min(min_ty, k.ty), max_ty = std::max(max_ty, k.ty);
  }
  // Border tiles of the occupied key range first: once they have set the bounds, inner tiles lie
  // inside them and are skipped unread. The outer ring and then the rest, each in the map's order: a
  // document's worth of layers asks this in one go, and ordering every tile by its ring cost more
  // than the scans it spared.
  geom::Rect bounds{};
  bool have = false;
  // A fill shares one tile under many keys: its content is the same under each.
  const Tile* last_tile = nullptr;
  geom::Rect last_local{};
  const auto visit = [&](const TileKey& key, const Tile* tile) {
    if (have && inside(tile_area(key), bounds)) return;
    if (!tile) return;
    if (tile != last_tile) {
      last_local = tile_content(tile->data(), drow, bpp);
      last_tile = tile;
    }
    const geom::Rect local = last_local;
    if (local.empty()) return;
    const geom::Rect r = geom::rect_translated(local, int64_t{key.tx} * kTileSize, int64_t{key.ty} * kTileSize);
    if (r.empty()) return;  // a tile keyed beyond the pixel range holds no pixel
    bounds = have ? geom::rect_union(bounds, r) : r;
    have = true;
  };
  const auto on_ring = [&](const TileKey& k) { return k.tx == min_tx || k.tx == max_tx || k.ty == min_ty || k.ty == max_ty; };
  for (const auto& [k, t] : surface.tiles)
    if (on_ring(k)) visit(k, t.get());
  for (const auto& [k, t] : surface.tiles)
    if (!on_ring(k)) visit(k, t.get());
  return have ? bounds : geom::Rect{};
}

namespace {

// Bounds measured per map version. The default pixel is part of what they depend on and can change
// without the map changing, so it is kept and compared. Past the limit the table starts over: a
// document's layers fit many times over, and starting over costs one scan of each.
struct ContentBoundsEntry {
  std::vector<uint8_t> default_pixel;
  geom::Rect bounds;
};
constexpr size_t kContentBoundsLimit = 8192;
std::mutex g_content_bounds_lock;
std::unordered_map<uint64_t, ContentBoundsEntry> g_content_bounds;

}  // namespace

geom::Rect cached_content_bounds(const Surface& surface) {
  const uint64_t version = surface.tiles.version();
  if (version == 0) return {};  // no map: no tiles, nothing but the default pixel
  {
    const std::lock_guard hold(g_content_bounds_lock);
    const auto it = g_content_bounds.find(version);
    if (it != g_content_bounds.end() && it->second.default_pixel == surface.default_pixel) return it->second.bounds;
  }
  // Measured outside the lock: another thread asking about another surface need not wait for the scan.
  const geom::Rect bounds = surface_content_bounds(surface);
  const std::lock_guard hold(g_content_bounds_lock);
  if (g_content_bounds.size() >= kContentBoundsLimit) g_content_bounds.clear();
  g_content_bounds.insert_or_assign(version, ContentBoundsEntry{surface.default_pixel, bounds});
  return bounds;
}

void drop_default_tiles(Surface& surface) {
  const std::vector<uint8_t> drow = default_row(surface);
  const size_t row_bytes = drow.size();
  // A tile shared under many keys (a whole-canvas fill) is scanned once.
  std::unordered_map<const Tile*, bool> scanned;
  for (auto it = surface.tiles.begin(); it != surface.tiles.end();) {
    const Tile* t = it->second.get();
    auto [known, fresh] = scanned.try_emplace(t, false);
    if (fresh) {
      bool all_default = t != nullptr;
      for (int32_t y = 0; all_default && y < kTileSize; ++y)
        all_default = std::memcmp(t->data() + static_cast<size_t>(y) * row_bytes, drow.data(), row_bytes) == 0;
      known->second = all_default;
    }
    it = known->second ? surface.tiles.erase(it) : std::next(it);
  }
}

RasterResult<std::vector<TakenTile>> take_tiles_in_rect(Surface& surface, const geom::Rect& rect) {
  const TileRange range = TileRange::of(rect);
  std::vector<TakenTile> out;
  if (range.empty()) return out;
  if (range.count() > kMaxTileKeysPerCall)
    return base::unexpected(RasterError{RasterError::Kind::RegionTooLarge,
                                        "region of " + std::to_string(rect.width()) + " x " +
                                            std::to_string(rect.height()) + " pixels is too large"});
  out.resize(range.count());
  for (uint64_t i = 0; i < out.size(); ++i) out[i].first = range.key_at(i);
  TileMap::Map& tiles = surface.tiles.edit();
  std::vector<TileMap::Map::iterator> stored;
  detail::for_each_stored_in_range(tiles, range, [&](auto it) {
    stored.push_back(it);
    return true;
  });
  // The shared default tile is made before anything leaves the map, so a failed allocation loses nothing.
  SharedTile def;
  if (stored.size() < out.size()) def = detail::new_default_tile(surface);
  for (auto it : stored) {
    out[range.index_of(it->first)].second = std::move(it->second);
    tiles.erase(it);
  }
  for (auto& entry : out)
    if (!entry.second) entry.second = def;
  return out;
}

void encode_tile_part(PixelFormat format, std::span<uint8_t> tile_bytes, const geom::Rect& tile_rect,
                      const geom::Rect& part, const float* values, size_t values_stride) {
  const size_t bpp = bytes_per_pixel(format);
  const size_t samples = static_cast<size_t>(part.width()) * samples_per_pixel(format);
  for (int64_t y = 0; y < part.height(); ++y) {
    const size_t offset = (static_cast<size_t>(part.y0 - tile_rect.y0 + y) * kTileSize +
                           static_cast<size_t>(part.x0 - tile_rect.x0)) *
                          bpp;
    QV_ASSERT(offset + samples * bytes_per_sample(format.sample) <= tile_bytes.size(),
              "tile part outside the tile");
    encode_run(format.sample, values + static_cast<size_t>(y) * values_stride, tile_bytes.data() + offset,
               samples);
  }
}

std::vector<float> first_channel_values(const Surface& surface, int32_t x0, int32_t y0, uint32_t width,
                                        uint64_t start, uint64_t end) {
  std::vector<float> out;
  if (width == 0 || end <= start || !base::buffer_bytes(end - start, sizeof(float))) return out;
  out.reserve(static_cast<size_t>(end - start));
  std::vector<float> px(samples_per_pixel(surface.format));
  for (uint64_t i = start; i < end; ++i) {
    const int64_t x = int64_t{x0} + static_cast<int64_t>(i % width);
    const int64_t y = int64_t{y0} + static_cast<int64_t>(i / width);
    if (x > INT32_MAX || y > INT32_MAX) {
      out.push_back(default_pixel_values(surface)[0]);
      continue;
    }
    sample_pixel(surface, static_cast<int32_t>(x), static_cast<int32_t>(y), px);
    out.push_back(px[0]);
  }
  return out;
}

SharedTile new_default_tile(const Surface& surface) {
  return detail::new_default_tile(surface);
}

SharedTile new_tile_for_overwrite(const Surface& surface, uint32_t width, uint32_t height) {
  constexpr auto T = static_cast<uint32_t>(kTileSize);
  QV_ASSERT(width <= T && height <= T, "overwritten corner larger than a tile");
  SharedTile t = SharedTile::uninitialised(tile_byte_size(surface.format));
  if (width == T && height == T) return t;
  const std::span<uint8_t> bytes = unshare_tile(t);
  const std::span<const uint8_t> px = surface.default_pixel;
  const size_t row = size_t{T} * px.size(), kept = size_t{width} * px.size();
  // The corner's rows are completed on the right, the rows below it filled whole. The first row's
  // completion is made once and copied to the others: filling each row on its own took a dozen small
  // copies a row, which in an edge tile cost as much as writing its pixels.
  const uint32_t corner_rows = width > 0 ? height : 0;
  if (corner_rows > 0 && width < T) {
    uint8_t* first = bytes.data() + kept;
    detail::fill_pixels(first, px.data(), px.size(), T - width);
    for (uint32_t y = 1; y < corner_rows; ++y) std::memcpy(bytes.data() + y * row + kept, first, row - kept);
  }
  detail::fill_pixels(bytes.data() + corner_rows * row, px.data(), px.size(), size_t{T - corner_rows} * T);
  return t;
}

std::vector<const SharedTile*> distinct_surface_tiles(const Surface& surface, std::vector<size_t>* of_key) {
  std::unordered_map<const Tile*, size_t> index;
  std::vector<const SharedTile*> out;
  if (of_key) {
    of_key->clear();
    of_key->reserve(surface.tiles.size());
  }
  for (const auto& [key, tile] : surface.tiles) {
    const auto [at, fresh] = index.try_emplace(tile.get(), out.size());
    if (fresh) out.push_back(&tile);
    if (of_key) of_key->push_back(at->second);
  }
  return out;
}

bool tile_is_uniform(const SharedTile& tile, size_t bpp) {
  const std::span<const uint8_t> b = tile->bytes();
  for (size_t p = bpp; p < b.size(); p += bpp)
    if (std::memcmp(b.data() + p, b.data(), bpp) != 0) return false;
  return true;
}

}  // namespace qv::raster
