#include "format/bundle_store.hpp"

#include <fcntl.h>

#include <optional>
#include <set>

#include "base/os.hpp"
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

namespace {

// The last archive open for reading while it is still the file that was written; none otherwise.
std::shared_ptr<const ByteSource> intact_last_archive(const StoreCache& cache) {
  if (!cache.last_archive || cache.last_archive->frames.empty()) return nullptr;
  auto source = file_source_if_unchanged(cache.last_archive->path, cache.last_archive->identity);
  return source ? std::move(*source) : nullptr;
}

// write_prepared_zip, with the place of each content entry's frame put into `frames` when given.
BundleResult<SaveStats> write_zip(const StoreCache& cache, const PreparedBundle& bundle, ByteSink& sink,
                                  size_t max_threads, std::map<std::string, FrameLocation>* frames) {
  SaveStats stats = base_stats(bundle);
  ZipWriter zip(sink, true);
  if (auto r = add_stored_entry(zip, kManifest, text_bytes(bundle.manifest_json)); !r) return base::unexpected(std::move(r.error()));
  for (const auto& [name, bytes] : bundle.extras)
    if (auto r = add_stored_entry(zip, name, bytes); !r) return base::unexpected(std::move(r.error()));

  std::shared_ptr<const ByteSource> old_file = intact_last_archive(cache);
  std::vector<CompressionTask> work;
  work.reserve(bundle.entries.size());
  for (const auto& [name, content] : bundle.entries) {
    CompressionTask task{&name, content.bytes()};
    if (old_file)
      if (const auto it = cache.last_archive->frames.find(name); it != cache.last_archive->frames.end())
        task.copy_from = it->second;
    work.push_back(task);
  }
  // Each frame goes to the sink as soon as it is made, while the pool makes the ones after it: into a
  // file, the writing then overlaps the work instead of following all of it, and a frame is let go
  // once its batch is written.
  EntryCompressor compressor(work, max_threads, std::move(old_file));
  for (const auto& [name, content] : bundle.entries) {
    auto frame = compressor.next();  // the work list runs in entry order
    if (!frame) return base::unexpected(std::move(frame.error()));
    if (frame->copied) {
      if (content.is_tile()) ++stats.tiles_reused;
    } else {
      ++(content.is_tile() ? stats.tiles_written : stats.blobs_written);
    }
    const uint64_t length = frame->bytes->size();
    const uint32_t crc = frame->crc32;
    if (auto r = add_stored_entry_with_crc(zip, name, std::move(frame->bytes), crc); !r)
      return base::unexpected(std::move(r.error()));
    if (frames) frames->emplace_hint(frames->end(), name, FrameLocation{zip.last_data_offset(), length, crc});
  }
  if (auto r = finish_zip(zip); !r) return base::unexpected(std::move(r.error()));
  return stats;
}

// write_zip into the file a caller's atomic writer makes; `written` gets a handle on that file once
// the archive is in it whole, when given.
BundleResult<SaveStats> write_zip_to(const StoreCache& cache, const PreparedBundle& bundle, size_t max_threads,
                                     const std::function<IoResult(const base::FileFill&)>& write,
                                     std::map<std::string, FrameLocation>* frames, base::UniqueFd* written_file) {
  std::optional<BundleResult<SaveStats>> result;
  bool own_failure = false;  // the archive's own error rather than the file's
  const IoResult written = write([&](int fd) -> IoResult {
    FileSink sink(fd);
    result = write_zip(cache, bundle, sink, max_threads, frames);
    if (*result)
      if (auto flushed = sink.flush(); !flushed) result = base::unexpected(std::move(flushed.error()));
    if (*result) {
      if (written_file) *written_file = base::UniqueFd(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
      return {};
    }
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

}  // namespace

BundleResult<SaveStats> write_prepared_zip(const StoreCache& cache, const PreparedBundle& bundle, ByteSink& sink,
                                           size_t max_threads) {
  return write_zip(cache, bundle, sink, max_threads, nullptr);
}

BundleResult<SaveStats> save_prepared_zip_with(StoreCache& cache, const PreparedBundle& bundle, const fs::path& file,
                                               size_t max_threads,
                                               const std::function<IoResult(const base::FileFill&)>& write) {
  std::map<std::string, FrameLocation> frames;
  base::UniqueFd written;
  auto stats = write_zip_to(cache, bundle, max_threads, write, &frames, &written);
  if (!stats) return stats;
  cache.last_tiles_written = stats->tiles_written;
  cache.last_tiles_reused = stats->tiles_reused;
  // Taken now that the rename is done: the identity of the file under `file`, which a later save
  // reads back only while the file there still has it.
  const std::optional<FileIdentity> identity = written ? file_identity(written.get()) : std::nullopt;
  std::error_code ec;
  fs::path absolute = fs::absolute(file, ec);
  if (identity && !ec) cache.last_archive = WrittenArchive{std::move(absolute), *identity, std::move(frames)};
  else cache.last_archive.reset();
  return stats;
}

BundleResult<SaveStats> save_prepared_zip_file(StoreCache& cache, const PreparedBundle& bundle, const fs::path& path,
                                               size_t max_threads) {
  return save_prepared_zip_with(cache, bundle, path, max_threads,
                                [&](const base::FileFill& fill) { return write_file_atomically(path, fill); });
}

BundleResult<SaveStats> write_prepared_zip_to(const StoreCache& cache, const PreparedBundle& bundle,
                                              size_t max_threads,
                                              const std::function<IoResult(const base::FileFill&)>& write) {
  return write_zip_to(cache, bundle, max_threads, write, nullptr, nullptr);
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
