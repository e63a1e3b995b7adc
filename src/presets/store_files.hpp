// The files of the brush preset store and the storage they live in: keys, the group file a group's
// presets go to, the compressed tip files named by their content, the index and group file records,
// and the backend through which every file is listed, read, written and deleted. Every error is the
// user's text.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "base/json_text.hpp"
#include "paint/brush_preset.hpp"
#include "paint/gray_tile.hpp"

namespace qv::presets {

inline constexpr std::string_view kIndexKey = "index.json";
inline constexpr std::string_view kGroupFileFormat = "quorvane-brush-group";

// Limits of what the loader reads.
inline constexpr uint64_t kMaxIndexBytes = 4u << 20;
inline constexpr uint64_t kMaxGroupFileBytes = 16u << 20;
inline constexpr uint64_t kMaxTipFileBytes = 64u << 20;
inline constexpr size_t kMaxPresetsPerGroup = 50000;
inline constexpr size_t kMaxGroupFiles = 4096;
inline constexpr uint32_t kMaxTipSide = 16384;
inline constexpr uint64_t kMaxTipSamples = 64u << 20;

template <class T>
using StoreResult = base::expected<T, std::string>;

// After an optional leading "tips/": 1 to 128 bytes, not starting with ".", only ASCII letters, digits,
// space, "-", "." and "_".
bool is_valid_store_key(std::string_view key);

struct StoreFile {
  std::string name;  // "{subfolder}/{file}" or "{file}"
  uint64_t size = 0;
  friend bool operator==(const StoreFile&, const StoreFile&) = default;
};

// Appends the regular files of `folder` (or of `folder`/`subfolder`) whose relative names are valid store
// keys, in directory order; directories, symbolic links and names that are not UTF-8 are skipped. A
// folder that does not exist lists nothing; any other failure is "{folder}: {error}".
StoreResult<void> list_store_files(const std::string& folder, const std::string* subfolder,
                                   std::vector<StoreFile>& out);

// "{slug}-{hash8}.qvbrushes": the slug from the name's first 48 characters (ASCII letters, digits,
// space, "-" and "_" kept, any other character "_", trimmed; "Ungrouped" when nothing is left), hash8
// the first 8 hex digits of the BLAKE3 hash of the whole name.
std::string group_file_key(std::string_view group);

// 32 lower-case hex digits of BLAKE3 over width, height (32-bit little-endian) and the 16-bit samples
// (little-endian): equal bitmaps share one file whatever depth it is written at.
std::string tip_id(const paint::GrayTile& tile);
inline std::string tip_key(std::string_view id) { return "tips/" + std::string(id) + ".qvtip"; }

// "QVTIP1", depth (8 when every sample is a multiple of 257, else 16), width, height, then the samples
// as one zlib stream at level 1. Fails only when the compressor cannot allocate.
StoreResult<std::vector<uint8_t>> encode_tip_file(const paint::GrayTile& tile);
// The bitmap of a tip file, every size checked before anything is allocated; bytes after the stream
// are ignored.
StoreResult<paint::GrayTile> decode_brush_tip(std::span<const uint8_t> bytes);

// ---------------------------------------------------------------- records

struct IndexFile {
  uint32_t version = 0;
  std::vector<std::string> groups;           // group file keys, in the order groups first appear
  std::vector<std::string> hidden_builtins;  // built-in names the user removed
  std::vector<std::string> order;            // every name in the user's order; empty: no rearranging
  friend bool operator==(const IndexFile&, const IndexFile&) = default;
};

struct GroupFile {
  std::string format;
  uint32_t version = 0;
  std::string group;
  std::vector<paint::StoredPreset> presets;
};

// The index from its text: members optional, a repeated member refused; the error has its position.
base::expected<IndexFile, base::JsonTextError> index_file_from_text(std::string_view text);
// Two-space indented, members in the order version, groups, hiddenBuiltins, order.
StoreResult<std::string> index_file_to_text(const IndexFile& index);

// A group file from its text, then its format, version and preset count checked ("unknown format
// `{format}`", "unsupported version {version}", "{count} presets (limit 50000)").
StoreResult<GroupFile> group_file_from_text(std::string_view text);
// Compact, members in the order format, version, group, presets; a preset always has "tips".
StoreResult<std::string> group_file_to_text(std::string_view group, std::span<const paint::StoredPreset> presets);

// The brushes of a preset bundle, from its parsed value: {"name", "brush", "builtin"?, "group"?} or
// the array [name, brush, builtin?, group?]; a null builtin or group is refused, not a default.
StoreResult<std::vector<paint::BrushPreset>> brush_preset_list_from_value(const nlohmann::json& value);

// The list readers over JSON text that the store's files are made of.
base::expected<std::vector<paint::StoredPreset>, base::JsonTextError> stored_preset_list_from_text(std::string_view text);
base::expected<std::vector<std::string>, base::JsonTextError> string_list_from_text(std::string_view text);

// ---------------------------------------------------------------- storage

// Where the store's files are kept; used by one thread at a time.
class StoreBackend {
 public:
  virtual ~StoreBackend() = default;
  // Every file as (key, size in bytes), in no particular order.
  virtual StoreResult<std::vector<StoreFile>> list() = 0;
  // At most `max_bytes`; more is "{key}: larger than {max} bytes".
  virtual StoreResult<std::vector<uint8_t>> read(std::string_view key, uint64_t max_bytes) = 0;
  // Replaces the file as a whole, or leaves it as it was.
  virtual StoreResult<void> write(std::string_view key, std::span<const uint8_t> bytes) = 0;
  // A file that does not exist counts as deleted.
  virtual StoreResult<void> remove(std::string_view key) = 0;
};

// The store's folder on disk ("Presets" in the configuration folder) and its "tips" sub-folder.
class FolderBackend final : public StoreBackend {
 public:
  explicit FolderBackend(std::string root) : root_(std::move(root)) {}
  const std::string& root() const { return root_; }
  StoreResult<std::vector<StoreFile>> list() override;
  StoreResult<std::vector<uint8_t>> read(std::string_view key, uint64_t max_bytes) override;
  StoreResult<void> write(std::string_view key, std::span<const uint8_t> bytes) override;
  StoreResult<void> remove(std::string_view key) override;

 private:
  std::string root_;
};

// A store held in memory, for engines that must leave the disk alone (and the tests). Files are kept
// by key in byte order.
class MemoryBackend : public StoreBackend {
 public:
  std::map<std::string, std::vector<uint8_t>, std::less<>> files;
  StoreResult<std::vector<StoreFile>> list() override;
  StoreResult<std::vector<uint8_t>> read(std::string_view key, uint64_t max_bytes) override;
  StoreResult<void> write(std::string_view key, std::span<const uint8_t> bytes) override;
  StoreResult<void> remove(std::string_view key) override;
};

}  // namespace qv::presets
