// Tile allocation, reference counting, ids and copy-on-write.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "base/fault.hpp"
#include "base/memory.hpp"
#include "base/numeric.hpp"
#include "raster/surface.hpp"
#include "raster/tile_blocks.hpp"
#include "raster/tile_range.hpp"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_HAS_ASAN 1
#endif
#endif
#ifndef QV_HAS_ASAN
#define QV_HAS_ASAN 0
#endif

namespace qv::raster {

// Tile buffers carved from one mapping; the mapping goes back to the system with the last of them.
struct TileChunk {
  void* base = nullptr;
  size_t bytes = 0;
  std::atomic<size_t> live{0};
};

namespace {

void release_buffer(void* p, TileChunk* chunk) {
  if (!chunk) {
    std::free(p);
    return;
  }
  if (chunk->live.fetch_sub(1, std::memory_order_acq_rel) == 1) {
#if defined(__linux__)
    munmap(chunk->base, chunk->bytes);
#endif
    delete chunk;
  }
}

struct Buffer {
  void* data = nullptr;
  TileChunk* chunk = nullptr;
};

// Ids come from one process-wide counter in blocks, so threads that create many tiles do not contend
// on it. 0 is never an id (it stands for "no tile"), and 64 bits never wrap in practice.
std::atomic<uint64_t> g_next_id_block{1};
constexpr uint64_t kIdBlock = uint64_t{1} << 16;

uint64_t next_tile_id() { return detail::next_unique_id(); }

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

  Buffer take(size_t size) {
    // A tile is being made: the editing that the pool serves has resumed.
    if (draining_.load(std::memory_order_relaxed)) draining_.store(false, std::memory_order_relaxed);
    const int c = size_class(size);
    if (c < 0) return {};
    std::lock_guard lock(classes_[c].mutex);
    auto& list = classes_[c].free;
    if (list.empty()) return {};
    Buffer b = list.back();
    list.pop_back();
    pooled_.fetch_sub(size, std::memory_order_relaxed);
    return b;
  }

  bool give(Buffer p, size_t size) {
    const int c = size_class(size);
    if (c < 0 || draining_.load(std::memory_order_relaxed)) return false;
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
      std::vector<Buffer> list;
      {
        std::lock_guard lock(classes_[c].mutex);
        list.swap(classes_[c].free);
      }
      for (const Buffer& b : list) release_buffer(b.data, b.chunk);
      pooled_.fetch_sub(list.size() * c * kTilePixels, std::memory_order_relaxed);
    }
  }

  // Empties the pool and keeps it empty until a tile is next made.
  void drain() {
    draining_.store(true, std::memory_order_relaxed);
    release();
  }

  // After a buffer that the pool did not keep went to the allocator: while draining, the allocator's free
  // memory goes back to the system every 64 MiB, as the release that started the drain handed back its own.
  void released(size_t size) {
    constexpr uint64_t kTrimEvery = uint64_t{64} << 20;
    if (!draining_.load(std::memory_order_relaxed)) return;
    if (drained_.fetch_add(size, std::memory_order_relaxed) + size < kTrimEvery) return;
    drained_.store(0, std::memory_order_relaxed);
    base::return_free_memory();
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
    std::vector<Buffer> free;
  };
  Class classes_[kClasses];
  std::atomic<uint64_t> pooled_{0};
  // Set by a release: the snapshots that still held tiles of what was dropped (a job's, a picture's) let
  // go of them later, and the room the release made would refill with buffers nothing is about to reuse.
  std::atomic<bool> draining_{false};
  std::atomic<uint64_t> drained_{0};
#if defined(__SANITIZE_ADDRESS__) || QV_HAS_ASAN
  // Reused buffers would hide a use of a released tile's bytes from AddressSanitizer.
  std::atomic<uint64_t> limit_{0};
#else
  std::atomic<uint64_t> limit_{initial_limit()};
#endif

  // An eighth of the machine's memory, and never less than the default: a document of a few large
  // layers releases gigabytes at once (a dropped undo state), and the next edit that rewrites as much
  // then writes into mapped pages instead of having the kernel clear every fresh one first.
  static uint64_t initial_limit() {
#if defined(__linux__)
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    if (pages > 0 && page > 0)
      return std::max(kDefaultTilePoolLimit, static_cast<uint64_t>(pages) * static_cast<uint64_t>(page) / 8);
#endif
    return kDefaultTilePoolLimit;
  }
};

}  // namespace

void set_tile_pool_limit(uint64_t bytes) { TilePool::get().set_limit(bytes); }

uint64_t tile_pool_limit() { return TilePool::get().limit(); }

void release_tile_pool() { TilePool::get().drain(); }

geom::Rect tile_area(TileKey key) {
  // Keys come from outside too (a stored document names its tiles' keys). Saturating both edges makes
  // a key beyond the i32 pixel range cover no pixel instead of a wrapped-around area.
  auto edge = [](int32_t t, int64_t plus) { return base::saturate_i32((int64_t{t} + plus) * kTileSize); };
  return {edge(key.tx, 0), edge(key.ty, 0), edge(key.tx, 1), edge(key.ty, 1)};
}

Tile::~Tile() {
  TilePool& pool = TilePool::get();
  if (pool.give({data_, chunk_}, size_)) return;
  release_buffer(data_, chunk_);
  pool.released(size_);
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
  Buffer mem = TilePool::get().take(size);
  if (mem.data) {
    if (zero) std::memset(mem.data, 0, size);  // a pooled buffer holds an old tile's bytes
  } else {
    // calloc hands back fresh pages already zeroed, so new tiles are not cleared twice.
    mem.data = zero ? std::calloc(1, size ? size : 1) : std::malloc(size ? size : 1);
    if (!mem.data) throw std::bad_alloc();
  }
  try {
    return SharedTile(new Tile(size, static_cast<uint8_t*>(mem.data), mem.chunk, next_tile_id()));
  } catch (...) {
    release_buffer(mem.data, mem.chunk);
    throw;
  }
}

std::vector<SharedTile> SharedTile::uninitialised_batch(size_t size, size_t count) {
  std::vector<SharedTile> out;
  out.reserve(count);
  while (out.size() < count) {
    Buffer b = TilePool::get().take(size);
    if (!b.data) break;
    try {
      out.push_back(SharedTile(new Tile(size, static_cast<uint8_t*>(b.data), b.chunk, next_tile_id())));
    } catch (...) {
      release_buffer(b.data, b.chunk);
      throw;
    }
  }
#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__) && !QV_HAS_ASAN
  // Chunks of about 8 MiB starting on a 2 MiB huge-page boundary, each tile buffer 64-byte aligned.
  // Sanitizer builds keep one allocation per tile so that a use of a released tile is caught.
  constexpr size_t kHuge = kTileBlockAlign;
  const size_t stride = tile_block_stride(size);
  const size_t per_chunk = std::max<size_t>(1, (size_t{8} << 20) / stride);
  while (out.size() < count) {
    const size_t n = std::min(per_chunk, count - out.size());
    // Less than a huge page of tiles gains nothing from a chunk of its own: they come one by one below.
    if (n * stride < kHuge) break;
    // Whole pages; a partial huge page at the end is left to small pages rather than rounded up.
    const size_t bytes = (n * stride + 4095) & ~size_t{4095};
    // Map one huge page more and trim the ends so that the chunk starts on a huge-page boundary.
    void* raw = mmap(nullptr, bytes + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) break;  // what is left comes one tile at a time below
    const uintptr_t start = (reinterpret_cast<uintptr_t>(raw) + kHuge - 1) & ~(kHuge - 1);
    const size_t head = start - reinterpret_cast<uintptr_t>(raw);
    if (head) munmap(raw, head);
    if (kHuge - head) munmap(reinterpret_cast<void*>(start + bytes), kHuge - head);
#if defined(MADV_HUGEPAGE)
    (void)madvise(reinterpret_cast<void*>(start), bytes, MADV_HUGEPAGE);  // advice only
#endif
    TileChunk* chunk = nullptr;
    try {
      chunk = new TileChunk;
    } catch (...) {
      munmap(reinterpret_cast<void*>(start), bytes);
      throw;
    }
    chunk->base = reinterpret_cast<void*>(start);
    chunk->bytes = bytes;
    // One count for the carving itself, dropped at the end, so that a tile released early (or an
    // allocation failing half way) cannot unmap the chunk under the tiles still to be made.
    chunk->live.store(1, std::memory_order_relaxed);
    for (size_t i = 0; i < n; ++i) {
      uint8_t* data = reinterpret_cast<uint8_t*>(start) + i * stride;
      chunk->live.fetch_add(1, std::memory_order_relaxed);
      try {
        out.push_back(SharedTile(new Tile(size, data, chunk, next_tile_id())));
      } catch (...) {
        release_buffer(data, chunk);
        release_buffer(nullptr, chunk);
        throw;
      }
    }
    release_buffer(nullptr, chunk);
  }
#endif
  while (out.size() < count) out.push_back(allocate(size, false));
  return out;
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

uint64_t detail::next_unique_id() {
  thread_local uint64_t next = 0;
  thread_local uint64_t end = 0;
  if (next == end) {
    next = g_next_id_block.fetch_add(kIdBlock, std::memory_order_relaxed);
    end = next + kIdBlock;
  }
  return next++;
}

}  // namespace qv::raster
