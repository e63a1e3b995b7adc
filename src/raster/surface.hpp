// The one raster type: an unbounded, sparse surface of 256 x 256 pixel tiles over a default pixel,
// with copy-on-write tile sharing, bounds queries, compaction, tile-level hand-off and the region
// reads and writes through which every other module touches pixels.
//
// Shared rules for everything below:
// - A tile's bytes never change while more than one holder has it; writers go through tile_mut (or
//   unshare_tile on a tile they took out of the map), which copies a shared tile first.
// - Every tile carries a 64-bit id that is never reused in the process. A tile gets a fresh id when it
//   is created, when it is copied on write, and whenever its bytes are handed out for writing, so a
//   cache keyed on the id never sees two different contents under one id.
// - Reads take the surface as const and may run on any number of threads at once. Writes need the
//   only mutable reference to the surface.
// - Buffer lengths passed in are preconditions (an InternalFault on mismatch). Rectangles whose
//   buffers or tiles could not be represented or allocated come back as RasterError values.
#pragma once

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/expected.hpp"
#include "geom/geom.hpp"
#include "raster/pixel_format.hpp"

namespace qv::raster {

inline constexpr int32_t kTileShift = 8;
inline constexpr int32_t kTileSize = 1 << kTileShift;  // pixels per tile side
inline constexpr size_t kTilePixels = size_t{kTileSize} * kTileSize;

// Byte length of every tile of a surface in `format`.
constexpr size_t tile_byte_size(PixelFormat format) {
  return kTilePixels * bytes_per_pixel(format);
}

// Tile column and row. Ordered by tx first, then ty (both signed), so iterating a TileMap visits the
// tiles column by column, each column top to bottom.
struct TileKey {
  int32_t tx = 0;
  int32_t ty = 0;
  friend constexpr auto operator<=>(const TileKey&, const TileKey&) = default;
};

// Key of the tile holding pixel (x, y): arithmetic shift, so negative coordinates map downward.
constexpr TileKey tile_key_of(int32_t x, int32_t y) {
  return {x >> kTileShift, y >> kTileShift};
}

// The pixels tile `key` covers, edges saturated to the i32 range (a key beyond the pixel range covers
// nothing).
geom::Rect tile_area(TileKey key);

// --- Tiles -----------------------------------------------------------------------------------------

class SharedTile;

// A tile's bytes with an intrusive atomic reference count and its id. Only SharedTile makes and holds
// these.
struct TileChunk;  // a block of fresh memory that a batch of tile buffers was carved from

class Tile {
 public:
  Tile(const Tile&) = delete;
  Tile& operator=(const Tile&) = delete;

  uint64_t id() const { return id_; }
  size_t size() const { return size_; }
  const uint8_t* data() const { return data_; }
  std::span<const uint8_t> bytes() const { return {data_, size_}; }

 private:
  friend class SharedTile;
  friend std::span<uint8_t> unshare_tile(SharedTile& tile);
  Tile(size_t size, uint8_t* data, TileChunk* chunk, uint64_t id)
      : size_(size), data_(data), chunk_(chunk), id_(id) {}
  ~Tile();

  std::atomic<uint32_t> refs_{1};
  size_t size_;
  uint8_t* data_;
  TileChunk* chunk_;  // null for a buffer of its own
  uint64_t id_;
};

// Shared, reference-counted pointer to an immutable-while-shared Tile. Copying shares; it never copies
// bytes. Safe to copy and release from several threads at once (like std::shared_ptr).
class SharedTile {
 public:
  SharedTile() = default;
  SharedTile(const SharedTile& o) noexcept;
  SharedTile(SharedTile&& o) noexcept : t_(std::exchange(o.t_, nullptr)) {}
  SharedTile& operator=(const SharedTile& o) noexcept;
  SharedTile& operator=(SharedTile&& o) noexcept;
  ~SharedTile() { release(); }

  // A new tile of `size` bytes, all zero.
  static SharedTile zeroed(size_t size);
  // A new tile holding a copy of `bytes`.
  static SharedTile from_bytes(std::span<const uint8_t> bytes);
  // A new tile whose bytes are unspecified, for a caller that overwrites every byte before sharing it.
  static SharedTile uninitialised(size_t size);
  // `count` such tiles at once, for a pass that is about to write many (a whole turned surface). Pooled
  // buffers are used first; the rest are carved from a few large blocks of fresh memory (huge pages
  // where the system gives them) instead of one mapping per tile, whose faults and unmaps contend
  // across threads. A block is returned to the system when the last of its tiles is gone.
  static std::vector<SharedTile> uninitialised_batch(size_t size, size_t count);

  explicit operator bool() const { return t_ != nullptr; }
  const Tile* get() const { return t_; }
  const Tile& operator*() const { return *t_; }
  const Tile* operator->() const { return t_; }

  // True when this pointer is the tile's only holder. The load is an acquire, pairing with the release
  // decrement of every other holder, so their reads of the bytes happen before our in-place writes.
  bool unique() const { return t_ && t_->refs_.load(std::memory_order_acquire) == 1; }
  // Number of holders (diagnostics and tests only; racy by nature).
  uint32_t use_count() const { return t_ ? t_->refs_.load(std::memory_order_relaxed) : 0; }

  friend bool operator==(const SharedTile& a, const SharedTile& b) { return a.t_ == b.t_; }

 private:
  friend std::span<uint8_t> unshare_tile(SharedTile& tile);
  explicit SharedTile(Tile* t) : t_(t) {}
  static SharedTile allocate(size_t size, bool zero);
  void release() noexcept;

  Tile* t_ = nullptr;
};

// The never-reused id of a tile (0 for an empty pointer).
inline uint64_t tile_id(const SharedTile& tile) {
  return tile ? tile->id() : 0;
}

// Mutable bytes of `tile`: when `tile` is the only holder, its own bytes; otherwise `tile` is replaced
// by a copy (the other holders keep the old bytes) and the copy's bytes are returned. Either way the
// tile gets a fresh id. Different SharedTile objects may be unshared on different threads at once,
// which is how callers unshare the tiles of one surface in parallel (the map's structure is untouched).
std::span<uint8_t> unshare_tile(SharedTile& tile);

// Released tile buffers are kept for reuse, up to a byte limit (an eighth of the machine's memory, at
// least kDefaultTilePoolLimit), so that creating and unsharing tiles writes into memory that is already
// mapped instead of faulting in fresh pages. The application lowers
// the limit (0 turns the pool off) or empties the pool under memory pressure. Sanitizer builds start
// with the pool off, so that a use of a released tile's bytes is caught. release_tile_pool empties the
// pool and keeps it empty until a tile is next made: buffers released meanwhile (the tiles of a purged
// state that a job's snapshot let go of afterwards) go back to the system with the allocator's free memory.
inline constexpr uint64_t kDefaultTilePoolLimit = uint64_t{1} << 30;
uint64_t tile_pool_limit();
void set_tile_pool_limit(uint64_t bytes);
void release_tile_pool();

// --- Surface ---------------------------------------------------------------------------------------

// A surface's tiles by key, shared between copies until one of them changes: copying a surface (and so
// a layer or a whole document) is one reference-count step, not one map node per tile. Reads go through
// the const members and never copy. Every member that can change the map makes it this surface's own
// first (a copy of the nodes, still sharing the tiles), so a change may move the map: iterators taken
// before a change are not valid after it (erase and emplace_hint still take them). There are no mutable
// iterators on the wrapper itself: a mutable reference kept while the surface is copied would write into
// both copies. Code that must change tiles in place while walking the map calls edit() and is done with
// that map before the surface is copied.
class TileMap {
 public:
  using Map = std::map<TileKey, SharedTile>;
  using key_type = Map::key_type;
  using mapped_type = Map::mapped_type;
  using value_type = Map::value_type;
  using size_type = Map::size_type;
  using const_iterator = Map::const_iterator;
  using iterator = Map::const_iterator;

  TileMap() = default;
  TileMap(std::initializer_list<value_type> init);
  TileMap(const TileMap&) = default;
  TileMap(TileMap&& o) noexcept = default;
  TileMap& operator=(const TileMap&) = default;
  TileMap& operator=(TileMap&& o) noexcept = default;

  // Reads: on the shared map as it stands.
  size_type size() const { return m_ ? m_->size() : 0; }
  bool empty() const { return !m_ || m_->empty(); }
  const_iterator begin() const { return map().begin(); }
  const_iterator end() const { return map().end(); }
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }
  const_iterator find(const TileKey& k) const { return map().find(k); }
  const_iterator lower_bound(const TileKey& k) const { return map().lower_bound(k); }
  const_iterator upper_bound(const TileKey& k) const { return map().upper_bound(k); }
  bool contains(const TileKey& k) const { return m_ && m_->contains(k); }
  size_type count(const TileKey& k) const { return contains(k) ? 1 : 0; }
  const SharedTile& at(const TileKey& k) const { return map().at(k); }

  // Changes: each works on this surface's own map.
  template <typename... Args>
  std::pair<const_iterator, bool> emplace(Args&&... args) {
    return edit().emplace(std::forward<Args>(args)...);
  }
  // Appending in key order: the end hint is used when it is this surface's own map's end; any other
  // hint may point into a map this surface no longer holds, so it only costs a search.
  template <typename... Args>
  const_iterator emplace_hint(const_iterator hint, Args&&... args) {
    Map& m = edit();
    if (hint == m.cend()) return m.emplace_hint(m.cend(), std::forward<Args>(args)...);
    return m.emplace(std::forward<Args>(args)...).first;
  }
  template <typename... Args>
  std::pair<const_iterator, bool> try_emplace(const TileKey& k, Args&&... args) {
    return edit().try_emplace(k, std::forward<Args>(args)...);
  }
  template <typename T>
  std::pair<const_iterator, bool> insert_or_assign(const TileKey& k, T&& v) {
    return edit().insert_or_assign(k, std::forward<T>(v));
  }
  std::pair<const_iterator, bool> insert(value_type v) { return edit().insert(std::move(v)); }
  size_type erase(const TileKey& k);
  // Erases the entry `it` names (an iterator of this map, shared or not); returns the entry after it.
  const_iterator erase(const_iterator it);
  void clear() { m_.reset(); }
  void swap(TileMap& o) noexcept {
    m_.swap(o.m_);
    std::swap(version_, o.version_);
  }

  // This surface's own map for in-place changes (tile_mut, parallel unsharing). Its iterators and
  // references are valid until the map changes or the surface is copied.
  Map& edit();

  // Number of surfaces sharing this map, 0 without one (diagnostics and tests only; racy by nature).
  long use_count() const { return m_.use_count(); }

  // True when there is no map or this surface alone holds it, so a change needs no copy first.
  bool own() const;

  // The entries as they stand, by an id never reused in the process (0 without a map): every change
  // through this wrapper gives the map a fresh one, edit() included, since its caller may change the
  // entries or write the tiles it reaches; copies share it. Unlike identity() it never comes back
  // after the map is freed, so what was measured on a map can be kept under it.
  uint64_t version() const { return m_ ? version_ : 0; }

  // The map this surface reads, the same for every surface that shares it; null without one. Only
  // meaningful while some surface holds the map: a freed map's address comes back.
  const void* identity() const { return m_.get(); }

  friend bool operator==(const TileMap& a, const TileMap& b) { return a.m_ == b.m_ || a.map() == b.map(); }

 private:
  const Map& map() const;
  std::shared_ptr<Map> m_;
  uint64_t version_ = 0;  // meaningful only while m_ is set: a moved-from map reads as version 0
};

// Callers may read `tiles` and insert or remove entries directly (insert_tile checks the length).
// Every tile must be tile_byte_size(format) bytes and default_pixel exactly bytes_per_pixel(format).
struct Surface {
  PixelFormat format{};
  std::vector<uint8_t> default_pixel = std::vector<uint8_t>(bytes_per_pixel(PixelFormat{}), 0);
  TileMap tiles;

  // Structural: equal formats and default bytes, the same keys, and under each key the same shared
  // tile or byte-equal tiles. An explicit all-default tile makes a surface unequal to one without it.
  friend bool operator==(const Surface& a, const Surface& b);
};

// A surface of `format` with an all-zero default pixel and no tiles.
Surface new_surface(PixelFormat format);
// A surface whose default pixel is encode_samples of `values` over zero bytes; no tiles.
Surface new_surface_with_default(PixelFormat format, std::span<const float> values);
// The default pixel decoded, samples_per_pixel values.
std::vector<float> default_pixel_values(const Surface& surface);

// Mutable bytes of tile `key`, creating it (filled with the default pixel) when absent and unsharing
// it when shared. The key is created even when the caller then writes the default value.
std::span<uint8_t> tile_mut(Surface& surface, TileKey key);

// Puts `tile` under `key`, replacing any tile there. A tile of the wrong length is an internal fault
// ("tile length mismatch").
void insert_tile(Surface& surface, TileKey key, SharedTile tile);

// A new tile (not inserted anywhere) whose every pixel is encode_samples of `values` over zero bytes.
SharedTile new_filled_tile(const Surface& surface, std::span<const float> values);
// A new tile of `format` whose every pixel holds the first samples_per_pixel `values`, encoded once.
SharedTile solid_tile(PixelFormat format, std::span<const float> values);

// A new, unshared tile of the surface's format holding its default pixel everywhere, for a caller that
// writes part of it.
SharedTile new_default_tile(const Surface& surface);
// A new, unshared tile of the surface's format for a caller that writes every byte of its top-left
// `width` x `height` pixels (each at most kTileSize) before sharing it: the bytes there are left
// unspecified, so a tile that is overwritten whole is never filled first; the rest holds the default
// pixel.
SharedTile new_tile_for_overwrite(const Surface& surface, uint32_t width, uint32_t height);
// True when every `bpp`-byte pixel of the tile equals its first one.
bool tile_is_uniform(const SharedTile& tile, size_t bpp);
// The distinct tiles of a surface, each once, in the order first met; `of_key`, when given, gets for each
// key in map order the index of its tile. A per-pixel pass over the distinct tiles makes each result once
// and the keys that shared a tile share its result (a solid fill stores one tile under every key).
std::vector<const SharedTile*> distinct_surface_tiles(const Surface& surface,
                                                      std::vector<size_t>* of_key = nullptr);

// True when a key of the rectangle's tile range is present; false for an empty rectangle. The range is
// columns floor(x0/256)..floor((x1-1)/256), rows floor(y0/256)..floor((y1-1)/256).
bool has_tiles_in_rect(const Surface& surface, const geom::Rect& rect);

// Union of the areas of all tiles (no pixel inspected); (0, 0, 0, 0) without tiles.
geom::Rect layer_tiles_bounds(const Surface& surface);

// Smallest rectangle holding every pixel whose stored bytes differ from the default pixel's bytes;
// (0, 0, 0, 0) when there is none. Border tiles are scanned first and tiles already inside the bounds
// are skipped, so a large solid surface costs about a scan of its border tiles.
geom::Rect surface_content_bounds(const Surface& surface);

// surface_content_bounds, kept per map version and default pixel in a process-wide table of bounded
// size, so a document whose layers have not changed is not scanned again. The same rectangle as
// surface_content_bounds, as long as a caller that took the map through edit() has finished writing
// before the surface is read (the rule copies already keep).
geom::Rect cached_content_bounds(const Surface& surface);

// Removes every tile whose pixels all equal the default pixel; pixel values are unchanged.
void drop_default_tiles(Surface& surface);

// Why a region operation refused its rectangle.
struct RasterError {
  enum class Kind : uint8_t {
    RegionTooLarge,  // the buffer or the tiles the rectangle needs cannot be represented or allocated
  };
  Kind kind = Kind::RegionTooLarge;
  std::string message;
  friend bool operator==(const RasterError&, const RasterError&) = default;
};

template <typename T>
using RasterResult = base::expected<T, RasterError>;

// The most tile keys one operation walks or creates for a rectangle (16M keys: a 1M x 1M pixel area,
// far beyond any canvas). Larger ranges are refused with RegionTooLarge before any work.
inline constexpr uint64_t kMaxTileKeysPerCall = uint64_t{1} << 24;

using TakenTile = std::pair<TileKey, SharedTile>;

// Removes every tile of the rectangle's tile range from the surface and returns the range's keys row by
// row (ty outer, tx inner), each with its tile or, where none was stored, one default-filled tile shared
// by all such entries of the call. The caller owns the returned tiles and must unshare before writing.
// Empty rectangle: empty list, surface unchanged. A range over kMaxTileKeysPerCall keys: RegionTooLarge,
// surface unchanged.
[[nodiscard]] RasterResult<std::vector<TakenTile>> take_tiles_in_rect(Surface& surface,
                                                                      const geom::Rect& rect);

// --- Region access ---------------------------------------------------------------------------------
// A region is a half-open Rect; its data is row-major, row y0 first, each pixel's samples interleaved
// in the surface's format. Normalised data holds W x H x samples_per_pixel floats, stored data
// W x H x bytes_per_pixel bytes. Reads see the default pixel where no tile exists and never create
// tiles; writes create or unshare every tile of the range (even when writing the default value) and
// never compact. An empty region reads as empty data and writes nothing.
// Reads fail with RegionTooLarge when the result's byte size overflows or exceeds
// base::kMaxBufferBytes; writes and fills fail with it when the tiles of the range would exceed that
// many bytes or kMaxTileKeysPerCall keys. A failed call changes nothing.

// Decoded samples of pixel (x, y) into the first min(out.size(), samples_per_pixel) entries.
void sample_pixel(const Surface& surface, int32_t x, int32_t y, std::span<float> out);
// For linear indices start..end-1 of a rectangle `width` wide with origin (x0, y0), row by row: the first
// sample of pixel (x0 + i mod width, y0 + i div width) of the surface (its default pixel where no tile is
// stored). A zero width gives nothing.
std::vector<float> first_channel_values(const Surface& surface, int32_t x0, int32_t y0, uint32_t width,
                                        uint64_t start, uint64_t end);
// Encodes the first min(values.size(), samples_per_pixel) samples into pixel (x, y); the pixel's other
// samples keep their bytes.
void write_pixel(Surface& surface, int32_t x, int32_t y, std::span<const float> values);

[[nodiscard]] RasterResult<std::vector<float>> read_region(const Surface& surface, const geom::Rect& rect);
// As read_region into `out` (cleared and resized, capacity reused). On error `out` is left empty.
[[nodiscard]] RasterResult<void> read_region_into(const Surface& surface, const geom::Rect& rect,
                                                  std::vector<float>& out);
[[nodiscard]] RasterResult<std::vector<uint8_t>> read_region_raw(const Surface& surface,
                                                                 const geom::Rect& rect);

// Entry k of `out` gets decoded sample `c` of pixel (x0 + k * step', y), step' = max(step, 1). Pixels
// whose column falls outside the i32 range read as the default sample. `c` >= samples_per_pixel is an
// internal fault ("index out of range").
void surface_pixel_run(const Surface& surface, int32_t y, int32_t x0, int32_t step, size_t c,
                       std::span<float> out);

// `data` must hold exactly W x H x samples_per_pixel values, else an internal fault "region data length
// mismatch" before anything is written. Values are quantised as encode_samples does.
// Encodes `part` of one tile (the tile covering `tile_rect`) from normalised values: `part.height()`
// rows of `part.width()` pixels, the first at `values`, each row `values_stride` samples after the last.
void encode_tile_part(PixelFormat format, std::span<uint8_t> tile_bytes, const geom::Rect& tile_rect,
                      const geom::Rect& part, const float* values, size_t values_stride);
[[nodiscard]] RasterResult<void> write_region(Surface& surface, const geom::Rect& rect,
                                              std::span<const float> data);
// `data` must hold exactly W x H x bytes_per_pixel bytes, else an internal fault "interleaved length
// mismatch" before anything is written. Bytes are copied unchanged.
[[nodiscard]] RasterResult<void> write_region_raw(Surface& surface, const geom::Rect& rect,
                                                  std::span<const uint8_t> data);
// Stores encode_samples of the first samples_per_pixel values in every pixel of the region. Fewer
// values is an internal fault ("index out of range") before anything is written.
[[nodiscard]] RasterResult<void> fill_region(Surface& surface, const geom::Rect& rect,
                                             std::span<const float> values);
// new_surface(format) after write_region_raw of `data` over `rect` (same length rule and message).
[[nodiscard]] RasterResult<Surface> surface_from_raw(PixelFormat format, const geom::Rect& rect,
                                                     std::span<const uint8_t> data);

// Tile-parallel forms of the region reads and writes for large regions: the tiles of the range are
// processed on the oneTBB pool of the calling thread's arena. Results and errors are identical to the
// serial forms above; only the time differs.
[[nodiscard]] RasterResult<std::vector<float>> read_region_parallel(const Surface& surface,
                                                                    const geom::Rect& rect);
[[nodiscard]] RasterResult<void> read_region_into_parallel(const Surface& surface, const geom::Rect& rect,
                                                           std::vector<float>& out);
[[nodiscard]] RasterResult<void> write_region_parallel(Surface& surface, const geom::Rect& rect,
                                                       std::span<const float> data);

// Unshares every stored tile of the surface (each becomes this surface's own copy, with a fresh id), on
// the oneTBB pool. After it, writes through tile_mut never copy.
void unshare_all_tiles_parallel(Surface& surface);

}  // namespace qv::raster
