#include "format/content.hpp"

#include <tbb/enumerable_thread_specific.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <zstd.h>

#include <algorithm>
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

void name_tiles_ahead(TileHashCache& cache, std::span<const raster::SharedTile> tiles) {
  std::vector<const raster::SharedTile*> unnamed;
  std::unordered_set<uint64_t> seen;
  for (const auto& t : tiles)
    if (t && seen.insert(t->id()).second && !cache.find(t->id())) unnamed.push_back(&t);
  std::vector<std::string> names(unnamed.size());
  tbb::parallel_for(tbb::blocked_range<size_t>(0, unnamed.size(), 16), [&](const tbb::blocked_range<size_t>& r) {
    for (size_t i = r.begin(); i != r.end(); ++i) names[i] = content_hash_hex((*unnamed[i])->bytes());
  });
  for (size_t i = 0; i < unnamed.size(); ++i) cache.insert((*unnamed[i])->id(), std::move(names[i]));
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

struct CompressContext {
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  CompressContext() = default;
  CompressContext(const CompressContext&) = delete;
  CompressContext& operator=(const CompressContext&) = delete;
  ~CompressContext() { ZSTD_freeCCtx(cctx); }
};

std::vector<uint8_t> compress_with(ZSTD_CCtx* cctx, std::span<const uint8_t> bytes) {
  std::vector<uint8_t> out(ZSTD_compressBound(bytes.size()));
  const size_t n = ZSTD_compressCCtx(cctx, out.data(), out.size(), bytes.data(), bytes.size(), 1);
  if (ZSTD_isError(n)) throw base::InternalFault(std::string("zstd compression failed: ") + ZSTD_getErrorName(n));
  out.resize(n);
  out.shrink_to_fit();
  return out;
}

}  // namespace

std::vector<uint8_t> compress_entry_bytes(std::span<const uint8_t> bytes) {
  CompressContext ctx;
  return compress_with(ctx.cctx, bytes);
}

BundleResult<std::vector<CompressedFrame>> compress_entries(std::span<const CompressionTask> tasks, size_t max_threads) {
  std::vector<CompressedFrame> out(tasks.size());
  const auto run = [&](size_t i, ZSTD_CCtx* cctx) {
    auto frame = std::make_shared<const std::vector<uint8_t>>(compress_with(cctx, tasks[i].bytes));
    out[i].crc32 = zip_crc32(*frame);
    out[i].bytes = std::move(frame);
  };
  try {
    const auto cores = static_cast<size_t>(std::max(1, tbb::info::default_concurrency()));
    const size_t threads = std::min({max_threads, tasks.size(), size_t{32}, cores});
    if (threads <= 1) {
      CompressContext ctx;
      for (size_t i = 0; i < tasks.size(); ++i) run(i, ctx.cctx);
    } else {
      // Entries are claimed one at a time, so a worker that finishes a small entry takes the next.
      tbb::enumerable_thread_specific<CompressContext> contexts;
      tbb::task_arena arena(static_cast<int>(threads));
      arena.execute([&] {
        tbb::parallel_for(tbb::blocked_range<size_t>(0, tasks.size(), 1), [&](const tbb::blocked_range<size_t>& r) {
          ZSTD_CCtx* cctx = contexts.local().cctx;
          for (size_t i = r.begin(); i != r.end(); ++i) run(i, cctx);
        });
      });
    }
  } catch (const std::exception&) {
    return base::unexpected(
        BundleError::io(IoError{std::make_error_code(std::errc::io_error), "compression worker panicked"}));
  }
  return out;
}

}  // namespace qv::format
