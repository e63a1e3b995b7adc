// Tile allocation, reference counting, ids and copy-on-write.
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/fault.hpp"
#include "raster/surface.hpp"

namespace qv::raster {

namespace {

// Ids come from one process-wide counter in blocks, so threads that create many tiles do not contend
// on it. 0 is never an id (it stands for "no tile"), and 64 bits never wrap in practice.
std::atomic<uint64_t> g_next_id_block{1};
constexpr uint64_t kIdBlock = uint64_t{1} << 16;

uint64_t next_tile_id() {
  thread_local uint64_t next = 0;
  thread_local uint64_t end = 0;
  if (next == end) {
    next = g_next_id_block.fetch_add(kIdBlock, std::memory_order_relaxed);
    end = next + kIdBlock;
  }
  return next++;
}

// The header sits in front of the bytes in one allocation; 64 keeps the bytes cache-line aligned
// relative to the block.
constexpr size_t kHeaderBytes = 64;
static_assert(sizeof(Tile) <= kHeaderBytes);

}  // namespace

geom::Rect tile_area(TileKey key) {
  auto far = [](int32_t t) {
    const int64_t e = (int64_t{t} + 1) * kTileSize;
    return e > INT32_MAX ? INT32_MAX : static_cast<int32_t>(e);
  };
  return {static_cast<int32_t>(int64_t{key.tx} * kTileSize), static_cast<int32_t>(int64_t{key.ty} * kTileSize),
          far(key.tx), far(key.ty)};
}

SharedTile::SharedTile(const SharedTile& o) noexcept : t_(o.t_) {
  if (t_) t_->refs_.fetch_add(1, std::memory_order_relaxed);
}

SharedTile& SharedTile::operator=(const SharedTile& o) noexcept {
  if (o.t_) o.t_->refs_.fetch_add(1, std::memory_order_relaxed);
  release();
  t_ = o.t_;
  return *this;
}

SharedTile& SharedTile::operator=(SharedTile&& o) noexcept {
  if (this != &o) {
    release();
    t_ = std::exchange(o.t_, nullptr);
  }
  return *this;
}

void SharedTile::release() noexcept {
  // acq_rel: the last holder must see every other holder's reads finished before it frees.
  if (t_ && t_->refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    t_->~Tile();
    std::free(t_);
  }
  t_ = nullptr;
}

SharedTile SharedTile::allocate(size_t size, bool zero) {
  // calloc hands back fresh pages already zeroed, so large tiles are not cleared twice.
  void* mem = zero ? std::calloc(1, kHeaderBytes + size) : std::malloc(kHeaderBytes + size);
  if (!mem) throw std::bad_alloc();
  auto* bytes = static_cast<uint8_t*>(mem) + kHeaderBytes;
  return SharedTile(new (mem) Tile(size, bytes, next_tile_id()));
}

SharedTile SharedTile::zeroed(size_t size) { return allocate(size, true); }

SharedTile SharedTile::uninitialised(size_t size) { return allocate(size, false); }

SharedTile SharedTile::from_bytes(std::span<const uint8_t> bytes) {
  SharedTile t = allocate(bytes.size(), false);
  if (!bytes.empty()) std::memcpy(t.t_->data_, bytes.data(), bytes.size());
  return t;
}

std::span<uint8_t> unshare_tile(SharedTile& tile) {
  QV_ASSERT(static_cast<bool>(tile), "unshare of an empty tile");
  if (tile.unique()) {
    // Sole holder: write in place, but under a new id so caches keyed on the old one miss.
    tile.t_->id_ = next_tile_id();
  } else {
    SharedTile copy = SharedTile::allocate(tile->size(), false);
    std::memcpy(copy.t_->data_, tile->data(), tile->size());
    tile = std::move(copy);
  }
  return {tile.t_->data_, tile.t_->size_};
}

}  // namespace qv::raster
