// Tile allocation, reference counting, ids and copy-on-write.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "base/fault.hpp"
#include "raster/surface.hpp"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_HAS_ASAN 1
#endif
#endif
#ifndef QV_HAS_ASAN
#define QV_HAS_ASAN 0
#endif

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

// Freed tile buffers kept for reuse. Fresh memory costs a page fault and a kernel clear per 4 KiB, which
// makes copying tiles into it several times slower than the copy itself; buffers that were tiles a
// moment ago (a dropped undo state, a released copy) are already mapped. Only whole-tile sizes are
// pooled (65,536 pixels of 1 to 20 bytes), up to a byte limit.
class TilePool {
public:
  static TilePool& get() {
    static TilePool* pool = new TilePool;  // never destroyed: tiles in static surfaces outlive statics
    return *pool;
  }

  void* take(size_t size) {
    const int c = size_class(size);
    if (c < 0) return nullptr;
    std::lock_guard lock(classes_[c].mutex);
    auto& list = classes_[c].free;
    if (list.empty()) return nullptr;
    void* p = list.back();
    list.pop_back();
    pooled_.fetch_sub(size, std::memory_order_relaxed);
    return p;
  }

  bool give(void* p, size_t size) {
    const int c = size_class(size);
    if (c < 0) return false;
    if (pooled_.fetch_add(size, std::memory_order_relaxed) + size > limit_.load(std::memory_order_relaxed)) {
      pooled_.fetch_sub(size, std::memory_order_relaxed);
      return false;
    }
    try {
      std::lock_guard lock(classes_[c].mutex);
      classes_[c].free.push_back(p);
    } catch (...) {  // no room in the list: just free the buffer
      pooled_.fetch_sub(size, std::memory_order_relaxed);
      return false;
    }
    return true;
  }

  void release() {
    for (size_t c = 0; c < kClasses; ++c) {
      std::vector<void*> list;
      {
        std::lock_guard lock(classes_[c].mutex);
        list.swap(classes_[c].free);
      }
      for (void* p : list) std::free(p);
      pooled_.fetch_sub(list.size() * c * kTilePixels, std::memory_order_relaxed);
    }
  }

  uint64_t limit() const { return limit_.load(std::memory_order_relaxed); }

  void set_limit(uint64_t bytes) {
    limit_.store(bytes, std::memory_order_relaxed);
    if (pooled_.load(std::memory_order_relaxed) > bytes) release();
  }

private:
  static constexpr size_t kClasses = 21;  // index = bytes per pixel
  static int size_class(size_t size) {
    if (size == 0 || size % kTilePixels != 0 || size / kTilePixels >= kClasses) return -1;
    return static_cast<int>(size / kTilePixels);
  }

  struct Class {
    std::mutex mutex;
    std::vector<void*> free;
  };
  Class classes_[kClasses];
  std::atomic<uint64_t> pooled_{0};
#if defined(__SANITIZE_ADDRESS__) || QV_HAS_ASAN
  // Reused buffers would hide a use of a released tile's bytes from AddressSanitizer.
  std::atomic<uint64_t> limit_{0};
#else
  std::atomic<uint64_t> limit_{kDefaultTilePoolLimit};
#endif
};

}  // namespace

void set_tile_pool_limit(uint64_t bytes) { TilePool::get().set_limit(bytes); }

uint64_t tile_pool_limit() { return TilePool::get().limit(); }

void release_tile_pool() { TilePool::get().release(); }

geom::Rect tile_area(TileKey key) {
  // Keys come from outside too (a stored document names its tiles' keys). Saturating both edges makes
  // a key beyond the i32 pixel range cover no pixel instead of a wrapped-around area.
  auto edge = [](int32_t t, int64_t plus) {
    return static_cast<int32_t>(std::clamp<int64_t>((int64_t{t} + plus) * kTileSize, INT32_MIN, INT32_MAX));
  };
  return {edge(key.tx, 0), edge(key.ty, 0), edge(key.tx, 1), edge(key.ty, 1)};
}

Tile::~Tile() {
  if (!TilePool::get().give(data_, size_)) std::free(data_);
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
  if (t_ && t_->refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete t_;
  t_ = nullptr;
}

SharedTile SharedTile::allocate(size_t size, bool zero) {
  // The header is a separate small allocation: headers of neighbouring tiles then share cache lines,
  // and copying or dropping a surface (one count change per tile) does not touch a line per tile that
  // all map to the same cache sets, as headers at the start of page-aligned tile buffers would.
  void* mem = TilePool::get().take(size);
  if (mem) {
    if (zero) std::memset(mem, 0, size);  // a pooled buffer holds an old tile's bytes
  } else {
    // calloc hands back fresh pages already zeroed, so new tiles are not cleared twice.
    mem = zero ? std::calloc(1, size ? size : 1) : std::malloc(size ? size : 1);
    if (!mem) throw std::bad_alloc();
  }
  try {
    return SharedTile(new Tile(size, static_cast<uint8_t*>(mem), next_tile_id()));
  } catch (...) {
    std::free(mem);
    throw;
  }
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
