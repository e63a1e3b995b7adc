// The open side of a bundle's content: the container seen as named entries (a ZIP archive or an
// unpacked bundle folder) and the loaders that fetch tiles and blobs by content name, decompress them
// within the limits of the open and prove that their bytes hash to their name. Everything read is
// bounded before it is decompressed; only verified bytes reach a document.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "format/content.hpp"
#include "format/zip.hpp"
#include "raster/surface.hpp"

namespace qv::format {

// How an open reads a bundle, whatever its form: the entry's stored bytes, at most `max_bytes`.
class EntrySource {
 public:
  virtual ~EntrySource() = default;
  virtual BundleResult<std::vector<uint8_t>> read_entry(std::string_view name, uint64_t max_bytes) const = 0;
};

// A .qvdoc file or bytes: the first entry of the name, in directory order.
class ZipEntrySource final : public EntrySource {
 public:
  explicit ZipEntrySource(ZipArchive archive) : archive_(std::move(archive)) {}
  BundleResult<std::vector<uint8_t>> read_entry(std::string_view name, uint64_t max_bytes) const override {
    return read_archive_entry(archive_, name, max_bytes);
  }
  const ZipArchive& archive() const { return archive_; }

 private:
  ZipArchive archive_;
};

// The file `name` (with "/" separators) below `folder`. Only regular files are read, and at most
// max_bytes + 1 bytes of them, so a FIFO, a device or a file that grows while it is read cannot make
// the open wait or allocate beyond its limit. Missing: Corrupt "missing `{name}`"; too long: Limit
// "`{name}` is {size} bytes (max {max})"; a folder or a failed read: Io.
BundleResult<std::vector<uint8_t>> read_folder_entry(const std::filesystem::path& folder, std::string_view name,
                                                     uint64_t max_bytes);

// An unpacked bundle folder (autosave and recovery copies).
class FolderArchive final : public EntrySource {
 public:
  explicit FolderArchive(std::filesystem::path folder) : folder_(std::move(folder)) {}
  BundleResult<std::vector<uint8_t>> read_entry(std::string_view name, uint64_t max_bytes) const override {
    return read_folder_entry(folder_, name, max_bytes);
  }
  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
};

// Entries held in memory by name (stored bytes, as an archive would hand them out): for building a
// bundle's form in tests and fuzzing without a container.
class MemoryEntrySource final : public EntrySource {
 public:
  std::map<std::string, std::vector<uint8_t>, std::less<>> entries;
  // Corrupt "missing `{name}`"; longer than max_bytes: Limit as a folder entry gives.
  BundleResult<std::vector<uint8_t>> read_entry(std::string_view name, uint64_t max_bytes) const override;
};

// The limits of one open; every caller passes these.
struct OpenLimits {
  uint64_t max_manifest_bytes = 256ull << 20;
  uint64_t max_blob_bytes = 1ull << 30;
  uint64_t max_expanded_bytes = 16ull << 30;  // decompressed tiles and blobs of one open together
  bool keep_layer_ids = true;
};

// What the conversion of a manifest into a document fetches content through.
class ContentSource {
 public:
  virtual ~ContentSource() = default;
  // A tile of exactly `expected_len` bytes (a full tile of its surface's format).
  virtual BundleResult<raster::SharedTile> load_tile(std::string_view hash, uint64_t expected_len) = 0;
  virtual BundleResult<SharedBytes> load_blob(std::string_view hash) = 0;
};

// The loader of one open over its entry source. A tile or blob named twice is read, decompressed,
// verified and charged to the budget once, and every user shares the one result. The budget counts
// tiles before they are read and blobs by the size their frame declares before anything is allocated,
// so a manifest or entry that claims more than the limit fails without the memory being taken.
class ArchiveContentSource final : public ContentSource {
 public:
  ArchiveContentSource(const EntrySource& entries, OpenLimits limits) : entries_(&entries), limits_(limits) {}

  BundleResult<raster::SharedTile> load_tile(std::string_view hash, uint64_t expected_len) override;
  BundleResult<SharedBytes> load_blob(std::string_view hash) override;

  struct TileRequest {
    std::string hash;
    uint64_t expected_len = 0;
  };
  // Loads the tiles that later load_tile calls will ask for, decoding them on the task pool. It fails
  // with the first error those calls in this order would give; on success every tile waits in the
  // open's cache, charged once.
  BundleStatus preload_tiles(std::span<const TileRequest> requests);

  uint64_t expanded_bytes() const { return expanded_; }

 private:
  BundleStatus charge(uint64_t bytes);

  const EntrySource* entries_;
  OpenLimits limits_;
  uint64_t expanded_ = 0;
  std::map<std::string, raster::SharedTile, std::less<>> tiles_;
  std::map<std::string, SharedBytes, std::less<>> blobs_;
};

}  // namespace qv::format
