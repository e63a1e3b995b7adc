#include "format/content.hpp"

#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>
#include <zstd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <unordered_set>

#include "base/fault.hpp"
#include "base/hash.hpp"

namespace qv::format {

std::string content_hash_hex(std::span<const uint8_t> bytes) { return base::to_hex(base::blake3(bytes)); }

bool is_content_name(std::string_view text) {
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

void TileHashCache::begin_save() {
  std::erase_if(entries_, [&](const auto& kv) { return kv.second.save < save_; });
  ++save_;
}

std::optional<std::string> TileHashCache::find(uint64_t tile_id) {
  const auto it = entries_.find(tile_id);
  if (it == entries_.end()) return std::nullopt;
  it->second.save = save_;
  return it->second.name;
}

void TileHashCache::insert(uint64_t tile_id, std::string name) { entries_[tile_id] = {std::move(name), save_}; }

size_t name_tiles_ahead(TileHashCache& cache, std::span<const raster::SharedTile> tiles) {
  std::vector<const raster::SharedTile*> unnamed;
  std::unordered_set<uint64_t> seen;
  for (const auto& t : tiles)
    if (t && seen.insert(t->id()).second && !cache.find(t->id())) unnamed.push_back(&t);
  std::vector<std::string> names(unnamed.size());
  tbb::parallel_for(tbb::blocked_range<size_t>(0, unnamed.size(), 16), [&](const tbb::blocked_range<size_t>& r) {
    for (size_t i = r.begin(); i != r.end(); ++i) names[i] = content_hash_hex((*unnamed[i])->bytes());
  });
  for (size_t i = 0; i < unnamed.size(); ++i) cache.insert((*unnamed[i])->id(), std::move(names[i]));
  return unnamed.size();
}

std::string intern_tile(SaveContent& save, raster::PixelFormat format, const raster::SharedTile& tile) {
  const uint64_t id = raster::tile_id(tile);
  std::optional<std::string> name = save.cache ? save.cache->find(id) : std::nullopt;
  if (!name) {
    name = content_hash_hex(tile->bytes());
    ++save.tiles_hashed;
    if (save.cache) save.cache->insert(id, *name);
  }
  save.tile_set.try_emplace(*name, TileContent{tile, format.sample, format.mode});
  return std::move(*name);
}

std::string intern_blob(SaveContent& save, const SharedBytes& blob) {
  std::string name = content_hash_hex(*blob);
  save.blob_set.try_emplace(name, blob);
  return name;
}

namespace {

// A compression context and the bound-sized buffer its frames are made in. The buffer is kept from
// entry to entry: a fresh one per entry was zeroed first and, being past the allocator's mapping
// threshold, came as new pages from the kernel each time, which cost more than the copy of the frame
// out of it.
struct CompressContext {
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  std::unique_ptr<uint8_t[]> scratch;
  size_t scratch_size = 0;
  CompressContext() = default;
  CompressContext(const CompressContext&) = delete;
  CompressContext& operator=(const CompressContext&) = delete;
  ~CompressContext() { ZSTD_freeCCtx(cctx); }
};

std::vector<uint8_t> compress_with(CompressContext& ctx, std::span<const uint8_t> bytes) {
  const size_t bound = ZSTD_compressBound(bytes.size());
  if (ctx.scratch_size < bound) {
    ctx.scratch.reset(new uint8_t[bound]);  // not value-initialised: zstd writes what is read back
    ctx.scratch_size = bound;
  }
  const size_t n = ZSTD_compressCCtx(ctx.cctx, ctx.scratch.get(), bound, bytes.data(), bytes.size(), 1);
  if (ZSTD_isError(n)) throw base::InternalFault(std::string("zstd compression failed: ") + ZSTD_getErrorName(n));
  return std::vector<uint8_t>(ctx.scratch.get(), ctx.scratch.get() + n);
}

}  // namespace

std::vector<uint8_t> compress_entry_bytes(std::span<const uint8_t> bytes) {
  CompressContext ctx;
  return compress_with(ctx, bytes);
}

namespace {

// How far the workers may claim past the frame handed out last: at most this many frames per thread,
// and frames of at most this many bytes in all (a copied frame's length, a compressed entry's bytes,
// which bound its frame). Enough that the pool keeps busy while the writer waits on the device, few
// enough that a save holds a few batches of frames, however large the file.
constexpr size_t kFramesAheadPerThread = 32;
constexpr uint64_t kBytesAhead = uint64_t{16} << 20;

// The frame at `at` in `file` when it is all there, its CRC-32 is the one recorded and its header
// gives the size of the entry's bytes.
std::optional<CompressedFrame> read_old_frame(const ByteSource& file, const FrameLocation& at, size_t content_size) {
  if (at.offset > file.size() || at.length > file.size() - at.offset) return std::nullopt;
  auto bytes = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(at.length));
  if (!file.read_at(at.offset, *bytes) || zip_crc32(*bytes) != at.crc32 ||
      ZSTD_getFrameContentSize(bytes->data(), bytes->size()) != content_size)
    return std::nullopt;
  return CompressedFrame{std::move(bytes), at.crc32, true};
}

}  // namespace

struct EntryCompressor::State {
  std::span<const CompressionTask> tasks;
  std::shared_ptr<const ByteSource> old_file;
  std::vector<CompressedFrame> frames;
  size_t ahead = 1;                  // tasks that may be claimed past the one the caller waits for
  std::vector<uint64_t> bytes_before;  // of each task, the bytes of the frames before it
  std::atomic<size_t> claimed{0};    // the next task to claim
  std::atomic<size_t> given{0};      // tasks handed out; changed under mutex
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::condition_variable ready;     // a frame is done
  std::condition_variable room;      // there is room to claim again, or the work stops
  std::vector<uint8_t> done;  // under mutex
  bool failed = false;        // under mutex
  size_t waiting = 0;         // workers waiting for room; under mutex
  CompressContext own;        // the caller's, for the tasks it compresses itself
  std::unique_ptr<tbb::task_arena> arena;
  tbb::task_group group;

  enum class Claim { Taken, Full, None };

  Claim claim(size_t& index) {
    size_t c = claimed.load();
    for (;;) {
      if (stop.load(std::memory_order_acquire) || c >= tasks.size()) return Claim::None;
      if (!may_claim_to(c + 1)) return Claim::Full;
      if (claimed.compare_exchange_weak(c, c + 1)) {
        index = c;
        return Claim::Taken;
      }
    }
  }

  // Makes the frame of task `i`.
  bool make(CompressContext& ctx, size_t i) {
    bool ok = true;
    try {
      std::optional<CompressedFrame> copied;
      if (old_file && tasks[i].copy_from) copied = read_old_frame(*old_file, *tasks[i].copy_from, tasks[i].bytes.size());
      if (copied) {
        frames[i] = std::move(*copied);
      } else {
        auto frame = std::make_shared<const std::vector<uint8_t>>(compress_with(ctx, tasks[i].bytes));
        frames[i].crc32 = zip_crc32(*frame);
        frames[i].bytes = std::move(frame);
      }
    } catch (const std::exception&) {
      ok = false;
      stop.store(true, std::memory_order_release);
    }
    {
      const std::lock_guard lock(mutex);
      done[i] = 1;
      failed = failed || !ok;
    }
    ready.notify_one();
    if (!ok) room.notify_all();
    return ok;
  }

  // A worker's loop: claims and makes frames until none is left, waiting while it is too far ahead.
  void work() {
    CompressContext ctx;
    for (;;) {
      size_t i = 0;
      const Claim c = claim(i);
      if (c == Claim::None) return;
      if (c == Claim::Taken) {
        if (!make(ctx, i)) return;
        continue;
      }
      // Woken only once half the look-ahead is free again, so that a worker makes a few frames per
      // wake instead of one, and the caller does not wake the pool for every frame it takes.
      std::unique_lock lock(mutex);
      ++waiting;
      room.wait(lock, [&] { return stop.load(std::memory_order_acquire) || half_free(); });
      --waiting;
    }
  }

  // Whether the tasks before `end` may all be claimed now. The frame the caller waits for always may,
  // however large.
  bool may_claim_to(size_t end) const {
    const size_t g = given.load();
    return end <= g + 1 || (end <= g + ahead && bytes_before[end] - bytes_before[g] <= kBytesAhead);
  }

  // Whether half the look-ahead is free again, in frames and in bytes, or none is left to claim. Asking
  // instead for room to claim half the frames' count more waited, with entries of 256 KiB, until the
  // writer had taken nearly every frame made: the pool then ran in short bursts and the caller made
  // most of the frames alone.
  bool half_free() const {
    const size_t c = claimed.load(), g = given.load();
    if (c >= tasks.size() || c <= g) return true;
    return c - g <= ahead / 2 && bytes_before[c] - bytes_before[g] <= kBytesAhead / 2;
  }
};

EntryCompressor::EntryCompressor(std::span<const CompressionTask> tasks, size_t max_threads,
                                 std::shared_ptr<const ByteSource> old_file)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.tasks = tasks;
  s.old_file = std::move(old_file);
  s.frames.resize(tasks.size());
  s.done.assign(tasks.size(), 0);
  const auto cores = static_cast<size_t>(std::max(1, tbb::info::default_concurrency()));
  const size_t threads = std::min({max_threads, tasks.size(), size_t{32}, cores});
  s.ahead = std::max<size_t>(threads, 1) * kFramesAheadPerThread;
  s.bytes_before.resize(tasks.size() + 1);
  for (size_t i = 0; i < tasks.size(); ++i)
    s.bytes_before[i + 1] =
        s.bytes_before[i] + (tasks[i].copy_from ? tasks[i].copy_from->length : tasks[i].bytes.size());
  if (threads <= 1) return;
  // The calling thread compresses too whenever the frame it waits for is not done, so the pool's
  // workers are threads - 1, and the frames keep coming when the pool has none to spare.
  s.arena = std::make_unique<tbb::task_arena>(static_cast<int>(threads - 1), 0);
  s.arena->execute([&s, threads] {
    for (size_t t = 0; t + 1 < threads; ++t) s.group.run([&s] { s.work(); });
  });
}

EntryCompressor::~EntryCompressor() {
  State& s = *state_;
  {
    const std::lock_guard lock(s.mutex);
    s.stop.store(true, std::memory_order_release);
  }
  s.room.notify_all();
  if (s.arena) s.arena->execute([&s] { s.group.wait(); });
}

BundleResult<CompressedFrame> EntryCompressor::next() {
  State& s = *state_;
  const size_t i = s.given.load();
  QV_ASSERT(i < s.tasks.size(), "no entry left to compress");
  for (;;) {
    {
      const std::lock_guard lock(s.mutex);
      if (s.failed)
        return base::unexpected(BundleError::io(
            IoError{std::make_error_code(std::errc::io_error), "compression worker panicked"}));
      if (s.done[i]) break;
    }
    size_t mine = 0;
    if (s.claim(mine) == State::Claim::Taken) {
      s.make(s.own, mine);
      continue;
    }
    // Nothing the caller may claim: the frame is under way on a worker.
    std::unique_lock lock(s.mutex);
    s.ready.wait(lock, [&] { return s.done[i] || s.failed; });
  }
  bool wake = false;
  {
    const std::lock_guard lock(s.mutex);
    s.given.store(i + 1);
    wake = s.waiting > 0 && s.half_free();
  }
  if (wake) s.room.notify_all();
  return std::move(s.frames[i]);
}

BundleResult<std::vector<CompressedFrame>> compress_entries(std::span<const CompressionTask> tasks,
                                                            size_t max_threads) {
  std::vector<CompressedFrame> out;
  out.reserve(tasks.size());
  EntryCompressor compressor(tasks, max_threads);
  for (size_t i = 0; i < tasks.size(); ++i) {
    auto frame = compressor.next();
    if (!frame) return base::unexpected(std::move(frame.error()));
    out.push_back(std::move(*frame));
  }
  return out;
}

}  // namespace qv::format
