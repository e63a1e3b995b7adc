// Writing a prepared bundle: the manifest text, the preview images and the content entries named by
// hash become a ZIP archive (a .qvdoc file, a smart object's contents) or an unpacked bundle folder
// brought up to date in place (autosave and recovery copies). Each distinct content is compressed once;
// a kept StoreCache lets a later ZIP save copy the frames of unchanged entries from the file the last
// one wrote, and the folder form writes only the files the folder lacks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "format/atomic_file.hpp"
#include "format/content.hpp"
#include "format/zip.hpp"

namespace qv::format {

// An archive file a save wrote: where it is, what it was right after its rename, and where the
// frame of each content entry lies in it.
struct WrittenArchive {
  std::filesystem::path path;
  FileIdentity identity;
  std::map<std::string, FrameLocation> frames;  // by entry name
};

// What a caller keeps between saves of one document and lends to one save at a time. It holds no
// compressed bytes: a save's memory stays the document's and a few batches of frames, however large
// the file.
struct StoreCache {
  TileHashCache tile_hashes;
  // The file the last file save wrote. A later save reads the frames of unchanged entries from it
  // while it is still that file, each checked against its CRC-32, and compresses the rest.
  std::optional<WrittenArchive> last_archive;
  // What the last save into a file did: how many frames it compressed and how many it copied.
  uint64_t last_tiles_written = 0, last_tiles_reused = 0;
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
  uint64_t tiles_reused = 0;   // copied from the last archive (ZIP) or found in the folder (folder)
  uint64_t blob_count = 0;
  uint64_t blobs_written = 0;
  uint64_t files_removed = 0;  // stale content files deleted from the folder
  uint64_t manifest_length = 0;

  bool operator==(const SaveStats&) const = default;
};

// Writes the archive to `sink`: "manifest.json", the extras, then every content entry by name. Entries
// whose frame lies intact in the cache's last archive are copied from it; the rest are compressed on
// the task pool (at most `max_threads` threads), a few frames per thread ahead of the sink. The cache
// is not changed: only a save into a file records where its frames lie. The bytes never depend on
// the threads or the cache. The manifest and extras go to the sink as stable bytes owned by the
// bundle, each frame as shared bytes.
BundleResult<SaveStats> write_prepared_zip(const StoreCache& cache, const PreparedBundle& bundle, ByteSink& sink,
                                           size_t max_threads = 32);

// write_prepared_zip into the file `path`, written atomically as the entries are made: the archive is
// never joined in memory, and the device writes the first entries while the last are still being
// made. On success the cache's last archive is this file, its identity taken once it is in place; on
// failure the cache is left as it was, as is the file it names.
BundleResult<SaveStats> save_prepared_zip_file(StoreCache& cache, const PreparedBundle& bundle,
                                               const std::filesystem::path& path, size_t max_threads = 32);
// write_prepared_zip through a caller's atomic writer, which makes the file with the fill it is given
// (the control port's confined writes): a failure of the archive itself is its own error, the file's
// is Io. The cache is not changed, its path being unknown here.
BundleResult<SaveStats> write_prepared_zip_to(const StoreCache& cache, const PreparedBundle& bundle,
                                              size_t max_threads,
                                              const std::function<IoResult(const base::FileFill&)>& write);
// The same for a caller who knows where its writer puts the file: `file`, the path that file has once
// it is in place. On success the cache's last archive is that file, its identity taken from the file
// the writer filled (a later save reads it back only while the file at `file` still has it); on
// failure the cache is left as it was.
BundleResult<SaveStats> save_prepared_zip_with(StoreCache& cache, const PreparedBundle& bundle,
                                               const std::filesystem::path& file, size_t max_threads,
                                               const std::function<IoResult(const base::FileFill&)>& write);

// Brings `folder` up to date as an unpacked bundle: content files it lacks are written (each
// atomically), then the extras (a missing preview's old file is deleted), then "manifest.json", and
// only then are content files that the new manifest does not name removed, so the manifest on disk
// names only files that exist whenever the save stops.
BundleResult<SaveStats> write_prepared_folder(const PreparedBundle& bundle, const std::filesystem::path& folder);

}  // namespace qv::format
