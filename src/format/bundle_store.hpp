// Writing a prepared bundle: the manifest text, the preview images and the content entries named by
// hash become a ZIP archive (a .qvdoc file, a smart object's contents) or an unpacked bundle folder
// brought up to date in place (autosave and recovery copies). Each distinct content is compressed once;
// a kept StoreCache lets a later ZIP save reuse the frames of unchanged entries, and the folder form
// writes only the files the folder lacks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "format/atomic_file.hpp"
#include "format/content.hpp"
#include "format/zip.hpp"

namespace qv::format {

// What a caller keeps between saves of one document and lends to one save at a time.
struct StoreCache {
  TileHashCache tile_hashes;
  // Entry name to its compressed frame: exactly the content entries of the last ZIP save.
  std::map<std::string, CompressedFrame> compressed_entries;
};

// One content entry: a recorded tile (its pixel bytes) or a recorded blob.
struct EntryContent {
  raster::SharedTile tile;
  SharedBytes blob;

  bool is_tile() const { return static_cast<bool>(tile); }
  std::span<const uint8_t> bytes() const { return tile ? tile->bytes() : std::span<const uint8_t>(*blob); }
};

// Everything a bundle holds but the compressed content.
struct PreparedBundle {
  std::string manifest_json;
  // "thumb.png" when a thumbnail was given, then "composite/preview.png" when a preview was given.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> extras;
  // "blobs/{hash}.zst" and "tiles/{hash}.zst" by name, so every blob entry comes before every tile.
  std::map<std::string, EntryContent> entries;
  uint64_t tile_count = 0;
  uint64_t blob_count = 0;
};

// The entries of a save's content sets, named as the bundle stores them.
std::map<std::string, EntryContent> content_entries(const SaveContent& content);

struct SaveStats {
  uint64_t tile_count = 0;
  uint64_t tiles_written = 0;  // compressed by this save (ZIP) or written as new files (folder)
  uint64_t tiles_reused = 0;   // taken from the cache (ZIP) or found in the folder (folder)
  uint64_t blob_count = 0;
  uint64_t blobs_written = 0;
  uint64_t files_removed = 0;  // stale content files deleted from the folder
  uint64_t manifest_length = 0;

  bool operator==(const SaveStats&) const = default;
};

// Writes the archive to `sink`: "manifest.json", the extras, then every content entry by name. Entries
// whose frame the cache holds are not compressed again; the rest are compressed on the task pool
// (at most `max_threads` threads). On success the cache holds exactly this archive's frames; on
// failure it is left as it was. The bytes never depend on the threads or the cache. Entry data goes
// to the sink as stable bytes, owned by the bundle and the cache.
BundleResult<SaveStats> write_prepared_zip(StoreCache& cache, const PreparedBundle& bundle, ByteSink& sink,
                                           size_t max_threads = 32);

// write_prepared_zip into the file `path`, written atomically as the entries are compressed: the
// archive is never joined in memory, its entries are written from the bundle and the cache where they
// are, and the device writes the first of them while the last are still being compressed.
BundleResult<SaveStats> save_prepared_zip_file(StoreCache& cache, const PreparedBundle& bundle,
                                               const std::filesystem::path& path, size_t max_threads = 32);
// The same through a caller's atomic writer, which makes the file with the fill it is given (the
// control port's confined writes): a failure of the archive itself is its own error, the file's is Io.
BundleResult<SaveStats> write_prepared_zip_to(StoreCache& cache, const PreparedBundle& bundle,
                                              size_t max_threads,
                                              const std::function<IoResult(const base::FileFill&)>& write);

// Brings `folder` up to date as an unpacked bundle: content files it lacks are written (each
// atomically), then the extras (a missing preview's old file is deleted), then "manifest.json", and
// only then are content files that the new manifest does not name removed, so the manifest on disk
// names only files that exist whenever the save stops.
BundleResult<SaveStats> write_prepared_folder(const PreparedBundle& bundle, const std::filesystem::path& folder);

}  // namespace qv::format
