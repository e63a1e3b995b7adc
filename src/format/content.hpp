// Content addressing of a bundle's heavy data on the save side: every pixel tile and blob is named by
// the BLAKE3 hash of its uncompressed bytes (64 lowercase hexadecimal digits) and stored once, as
// "tiles/{name}.zst" or "blobs/{name}.zst", however many records use it; the entries are compressed to
// zstd frames on the task pool.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "doc/bytes.hpp"
#include "format/zip.hpp"
#include "raster/surface.hpp"

namespace qv::format {

using doc::SharedBytes;

// The content name of `bytes`.
std::string content_hash_hex(std::span<const uint8_t> bytes);
// Whether `text` can be a content name: exactly 64 characters 0-9 or a-f.
bool is_content_name(std::string_view text);

// Names of tiles already hashed, keyed on the tile id. Ids are never reused and a tile gets a new id
// whenever its bytes are handed out for writing, so an entry can never describe other bytes than the
// tile that now carries its id; no reference to the tile is held. One cache per plain save, one per
// autosave worker for its whole life.
class TileHashCache {
 public:
  // Starts a save: drops the entries that the previous save did not use (their tiles are gone or no
  // longer in the document), so the cache follows the document instead of growing with its history.
  void begin_save();
  std::optional<std::string> find(uint64_t tile_id);
  void insert(uint64_t tile_id, std::string name);
  size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::string name;
    uint64_t save = 0;  // the last save that used it
  };
  std::unordered_map<uint64_t, Entry> entries_;
  uint64_t save_ = 0;
};

struct TileContent {
  raster::SharedTile tile;
  raster::SampleType sample = raster::SampleType::U8;
  raster::ColorMode mode = raster::ColorMode::Rgb;
};

// The distinct tiles and blobs of one save, ordered by content name; the cache is the caller's.
struct SaveContent {
  std::map<std::string, TileContent> tile_set;
  std::map<std::string, SharedBytes> blob_set;
  TileHashCache* cache = nullptr;
  uint64_t tiles_hashed = 0;  // tiles whose name was computed rather than found in the cache
};

// Names on the task pool the tiles the cache does not know yet, so that the intern_tile calls of the
// save that follows find every name in the cache. Counts as using every given tile in this save.
// Returns how many tiles it named.
size_t name_tiles_ahead(TileHashCache& cache, std::span<const raster::SharedTile> tiles);

// The content name of `tile`, from the cache when the same tile was named before; the first tile of a
// name is the one kept in tile_set.
std::string intern_tile(SaveContent& save, raster::PixelFormat format, const raster::SharedTile& tile);
// The content name of `blob` (always hashed; blobs have no cache), kept in blob_set once.
std::string intern_blob(SaveContent& save, const SharedBytes& blob);

// One zstd frame of `bytes` at the fastest level (1), its content size in the header.
std::vector<uint8_t> compress_entry_bytes(std::span<const uint8_t> bytes);

// Where a compressed entry's frame lies in an archive file, and the CRC-32 the archive records for it.
struct FrameLocation {
  uint64_t offset = 0;
  uint64_t length = 0;
  uint32_t crc32 = 0;

  bool operator==(const FrameLocation&) const = default;
};

// What one compressed entry is made of; the bytes stay owned by the save's content sets. With
// `copy_from`, the frame is read from the compressor's old file instead when it is still there intact.
struct CompressionTask {
  const std::string* name;
  std::span<const uint8_t> bytes;
  std::optional<FrameLocation> copy_from = std::nullopt;
};

// A compressed entry and the CRC-32 of its frame, which the archive records.
struct CompressedFrame {
  SharedBytes bytes;
  uint32_t crc32 = 0;
  bool copied = false;  // read from the old file rather than compressed
};

// The compressed bytes of every task with their CRC-32, in task order, computed on the task pool with
// at most `max_threads` threads (1 runs on the calling thread). The result does not depend on the
// threads. A fault on a worker gives Io "compression worker panicked".
BundleResult<std::vector<CompressedFrame>> compress_entries(std::span<const CompressionTask> tasks, size_t max_threads = 32);

// The same frames handed out one at a time in task order while the pool compresses the ones after
// them, so that a writer can put each into the file while the rest are still being made. Workers
// claim tasks in order and at most a few per thread ahead of the frame handed out last, so the
// frames come done roughly in the order they are asked for and never pile up when the writer is
// slower than the pool. A task with `copy_from` has its frame read from `old_file` and kept only when
// its CRC-32 matches; a frame that cannot be read or does not match is compressed from the bytes
// instead, so an old file that changed never fails the work nor gives a wrong frame. Used by one
// thread; going away stops the claiming and waits for the entries under way.
class EntryCompressor {
 public:
  EntryCompressor(std::span<const CompressionTask> tasks, size_t max_threads = 32,
                  std::shared_ptr<const ByteSource> old_file = nullptr);
  ~EntryCompressor();
  EntryCompressor(const EntryCompressor&) = delete;
  EntryCompressor& operator=(const EntryCompressor&) = delete;
  // The next task's frame, waiting for it when it is not done yet; after the last task or a failure
  // it is an internal fault to ask again.
  BundleResult<CompressedFrame> next();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace qv::format
