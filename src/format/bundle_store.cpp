#include "format/bundle_store.hpp"

#include <optional>
#include <set>

#include "format/atomic_file.hpp"

namespace qv::format {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kManifest = "manifest.json";
constexpr std::string_view kContentFolders[] = {"tiles", "blobs"};
constexpr std::string_view kPreviews[] = {"thumb.png", "composite/preview.png"};

BundleStatus write_file(const fs::path& path, std::span<const uint8_t> bytes, FileSystemOps& ops = os_file_system()) {
  if (auto r = write_file_atomically(ops, kAtomicRetryDelayMs, kAtomicRetries, path, bytes); !r)
    return base::unexpected(BundleError::io(std::move(r.error())));
  return {};
}

std::span<const uint8_t> text_bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

SaveStats base_stats(const PreparedBundle& b) {
  SaveStats s;
  s.tile_count = b.tile_count;
  s.blob_count = b.blob_count;
  s.manifest_length = b.manifest_json.size();
  return s;
}

}  // namespace

std::map<std::string, EntryContent> content_entries(const SaveContent& content) {
  std::map<std::string, EntryContent> out;
  for (const auto& [name, blob] : content.blob_set) out.emplace("blobs/" + name + ".zst", EntryContent{{}, blob});
  for (const auto& [name, tile] : content.tile_set) out.emplace("tiles/" + name + ".zst", EntryContent{tile.tile, {}});
  return out;
}

BundleResult<SaveStats> write_prepared_zip(StoreCache& cache, const PreparedBundle& bundle, ByteSink& sink,
                                           size_t max_threads) {
  SaveStats stats = base_stats(bundle);
  ZipWriter zip(sink, true);
  if (auto r = add_stored_entry(zip, kManifest, text_bytes(bundle.manifest_json)); !r) return base::unexpected(std::move(r.error()));
  for (const auto& [name, bytes] : bundle.extras)
    if (auto r = add_stored_entry(zip, name, bytes); !r) return base::unexpected(std::move(r.error()));

  std::vector<CompressionTask> work;
  for (const auto& [name, content] : bundle.entries)
    if (!cache.compressed_entries.contains(name)) work.push_back({&name, content.bytes()});
  // Each frame goes to the sink as soon as it is made, while the pool makes the ones after it: into a
  // file, the writing then overlaps the compression instead of following all of it.
  EntryCompressor compressor(work, max_threads);

  std::map<std::string, CompressedFrame> frames;
  for (const auto& [name, content] : bundle.entries) {
    CompressedFrame frame;
    if (const auto it = cache.compressed_entries.find(name); it != cache.compressed_entries.end()) {
      frame = it->second;
      if (content.is_tile()) ++stats.tiles_reused;
    } else {
      auto made = compressor.next();  // the work list runs in entry order
      if (!made) return base::unexpected(std::move(made.error()));
      frame = std::move(*made);
      ++(content.is_tile() ? stats.tiles_written : stats.blobs_written);
    }
    if (auto r = add_stored_entry_with_crc(zip, name, *frame.bytes, frame.crc32); !r) return base::unexpected(std::move(r.error()));
    frames.emplace_hint(frames.end(), name, std::move(frame));
  }
  if (auto r = finish_zip(zip); !r) return base::unexpected(std::move(r.error()));
  cache.compressed_entries = std::move(frames);
  return stats;
}

BundleResult<SaveStats> save_prepared_zip_file(StoreCache& cache, const PreparedBundle& bundle, const fs::path& path,
                                               size_t max_threads) {
  return write_prepared_zip_to(cache, bundle, max_threads,
                               [&](const base::FileFill& fill) { return write_file_atomically(path, fill); });
}

BundleResult<SaveStats> write_prepared_zip_to(StoreCache& cache, const PreparedBundle& bundle,
                                              size_t max_threads,
                                              const std::function<IoResult(const base::FileFill&)>& write) {
  std::optional<BundleResult<SaveStats>> result;
  bool own_failure = false;  // the archive's own error rather than the file's
  const IoResult written = write([&](int fd) -> IoResult {
    FileSink sink(fd);
    result = write_prepared_zip(cache, bundle, sink, max_threads);
    if (*result)
      if (auto flushed = sink.flush(); !flushed) result = base::unexpected(std::move(flushed.error()));
    if (*result) return {};
    if (sink.io_error()) return base::unexpected(*sink.io_error());
    own_failure = true;
    return base::unexpected(IoError{std::make_error_code(std::errc::io_error), result->error().text()});
  });
  if (own_failure) return std::move(*result);
  if (!written) return base::unexpected(BundleError::io(written.error()));
  if (!result)
    return base::unexpected(
        BundleError::io(IoError{std::make_error_code(std::errc::io_error), "the archive was not written"}));
  return std::move(*result);
}

BundleResult<SaveStats> write_prepared_folder(const PreparedBundle& bundle, const fs::path& folder) {
  SaveStats stats = base_stats(bundle);
  std::error_code ec;
  for (const char* sub : {"tiles", "blobs", "composite"}) {
    fs::create_directories(folder / sub, ec);
    if (ec) return base::unexpected(BundleError::io(ec));
  }

  // The content files present now; a listing that fails only means they are written again.
  std::set<std::string> present;
  for (const std::string_view kind : kContentFolders) {
    for (fs::directory_iterator it(folder / kind, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string file = it->path().filename().string();
      std::error_code kind_ec;
      if (file.ends_with(".zst") && it->is_regular_file(kind_ec)) present.insert(std::string(kind) + "/" + file);
    }
    ec.clear();
  }

  // New content files are written without a flush each and made durable by one flush of the file
  // system before the manifest that names them: a first autosave of a large document makes thousands
  // of files, and a flush per file cost seconds.
  for (const auto& [name, content] : bundle.entries) {
    if (present.contains(name)) {
      if (content.is_tile()) ++stats.tiles_reused;
      continue;
    }
    if (auto r = write_file(folder / name, compress_entry_bytes(content.bytes()), os_file_system_deferred()); !r)
      return base::unexpected(std::move(r.error()));
    ++(content.is_tile() ? stats.tiles_written : stats.blobs_written);
  }
  if (stats.tiles_written + stats.blobs_written > 0)
    if (auto r = flush_file_system(folder); !r) return base::unexpected(BundleError::io(std::move(r.error())));
  for (const auto& [name, bytes] : bundle.extras)
    if (auto r = write_file(folder / name, bytes); !r) return base::unexpected(std::move(r.error()));
  for (const std::string_view preview : kPreviews) {
    const bool kept = std::any_of(bundle.extras.begin(), bundle.extras.end(), [&](const auto& e) { return e.first == preview; });
    if (!kept) fs::remove(folder / preview, ec);
  }
  if (auto r = write_file(folder / kManifest, text_bytes(bundle.manifest_json)); !r) return base::unexpected(std::move(r.error()));

  for (const std::string& name : present) {
    if (bundle.entries.contains(name)) continue;
    if (!fs::remove(folder / name, ec) || ec) return base::unexpected(BundleError::io(ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory)));
    ++stats.files_removed;
  }
  return stats;
}

}  // namespace qv::format
