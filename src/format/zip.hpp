// The ZIP container of a .qvdoc bundle. The writer stores entries as they are (the content entries are
// zstd frames already) in a fixed layout: no times, no extra fields, no comments, UTF-8 names. ZIP64
// records are written only when an archive needs them (more than 65,535 entries, or a size or offset
// that does not fit 32 bits), so every smaller archive keeps the plain layout byte for byte. The reader
// takes stored and DEFLATE entries, ZIP64 or not, and reads the archive with positioned reads: it keeps
// the central directory and reads an entry only when asked, so an open's memory follows what it decodes,
// not the file's size. Nothing is mapped: a file truncated under a mapping would kill the process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "format/bundle_error.hpp"

namespace qv::format {

template <typename T>
using BundleResult = base::expected<T, BundleError>;
using BundleStatus = base::expected<void, BundleError>;

// CRC-32 as ZIP uses it (reflected polynomial 0xEDB88320, register starting all ones, result
// inverted); `crc` continues an earlier result, so data may come in pieces. Empty data gives 0.
uint32_t zip_crc32(std::span<const uint8_t> data, uint32_t crc = 0);

// Bytes read by position: an archive file or a buffer.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t size() const = 0;
  // Fills `out` from `offset`; the caller keeps offset + out.size() within size(). A file that became
  // shorter fails with Io.
  virtual BundleStatus read_at(uint64_t offset, std::span<uint8_t> out) const = 0;
};

std::shared_ptr<const ByteSource> memory_source(std::shared_ptr<const std::vector<uint8_t>> bytes);
// A source over bytes owned elsewhere; they must outlive it.
std::shared_ptr<const ByteSource> borrowed_source(std::span<const uint8_t> bytes);
// The file at `path`, open for positioned reads until the source goes; Io when it cannot be opened.
BundleResult<std::shared_ptr<const ByteSource>> file_source(const std::filesystem::path& path);

// What tells one state of a file from another without reading it: a file replaced under the same
// name has another inode, one written in place another size or modification time.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t modified_ns = 0;

  bool operator==(const FileIdentity&) const = default;
};
// The identity of the open file `fd`; nothing when it cannot be read.
std::optional<FileIdentity> file_identity(int fd);
// file_source of `path` only while the file there still has the identity `expected`; Io otherwise.
BundleResult<std::shared_ptr<const ByteSource>> file_source_if_unchanged(const std::filesystem::path& path,
                                                                         const FileIdentity& expected);

// Where written bytes go: a buffer, a file, or a test's own sink.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual BundleStatus write(std::span<const uint8_t> bytes) = 0;
  // Bytes that stay alive and unchanged for as long as what the sink gathers is used; a sink may keep
  // a reference instead of a copy.
  virtual BundleStatus write_stable(std::span<const uint8_t> bytes) { return write(bytes); }
  // Bytes the sink may keep a share of, for as long as it needs them, instead of a copy.
  virtual BundleStatus write_shared(std::shared_ptr<const std::vector<uint8_t>> bytes) { return write(*bytes); }
};

class VectorSink final : public ByteSink {
 public:
  BundleStatus write(std::span<const uint8_t> bytes) override {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return {};
  }
  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// Gathers what is written as pieces to be written out later in one go: stable bytes are referenced,
// the rest copied into chunks of its own. A multi-gigabyte archive then costs its headers, not a
// second copy of its entries.
class GatherSink final : public ByteSink {
 public:
  BundleStatus write(std::span<const uint8_t> bytes) override;
  BundleStatus write_stable(std::span<const uint8_t> bytes) override;
  BundleStatus write_shared(std::shared_ptr<const std::vector<uint8_t>> bytes) override;
  const std::vector<std::span<const uint8_t>>& pieces() const { return pieces_; }
  uint64_t size() const { return size_; }

 private:
  std::vector<std::unique_ptr<std::vector<uint8_t>>> chunks_;  // filled up to their capacity, never moved
  std::vector<std::shared_ptr<const std::vector<uint8_t>>> shared_;  // kept for the pieces over them
  std::vector<std::span<const uint8_t>> pieces_;
  bool last_is_chunk_ = false;
  uint64_t size_ = 0;
};

// Writes into an open file as it goes: what is written is gathered as GatherSink gathers it and put
// into the file every few megabytes, and the device write of each batch is started right away, so a
// save's final flush waits for little more than its last batch. Stable bytes must stay alive until the
// next flush; shared bytes are let go at it, so a save holds no more than a batch of them. A failed write fails this call and every later one with the file system's error.
class FileSink final : public ByteSink {
 public:
  explicit FileSink(int fd) : fd_(fd) {}
  BundleStatus write(std::span<const uint8_t> bytes) override;
  BundleStatus write_stable(std::span<const uint8_t> bytes) override;
  BundleStatus write_shared(std::shared_ptr<const std::vector<uint8_t>> bytes) override;
  // Writes what is gathered.
  BundleStatus flush();
  // The failure of a write to the file, when one failed.
  const std::optional<IoError>& io_error() const { return io_error_; }

 private:
  BundleStatus flush_when_full();
  int fd_;
  GatherSink gather_;
  uint64_t written_ = 0;
  std::optional<IoError> io_error_;
};

// An archive being written: entries go to the sink as they are added; the central directory is kept
// until finish_zip. Belongs to one thread. With `stable_data`, entry data goes through write_stable:
// the caller keeps it alive for as long as the sink's result is used.
class ZipWriter {
 public:
  explicit ZipWriter(ByteSink& sink, bool stable_data = false) : sink_(&sink), stable_data_(stable_data) {}

  uint64_t count() const { return count_; }
  uint64_t bytes_written() const { return written_; }
  // Where the data of the entry added last begins, counted from the archive's first byte.
  uint64_t last_data_offset() const { return last_data_offset_; }

 private:
  friend BundleStatus add_stored_entry(ZipWriter&, std::string_view, std::span<const std::span<const uint8_t>>);
  friend BundleStatus add_stored_entry_with_crc(ZipWriter&, std::string_view,
                                                std::shared_ptr<const std::vector<uint8_t>>, uint32_t);
  friend BundleStatus finish_zip(ZipWriter&);
  BundleStatus put(std::span<const uint8_t> bytes, bool data = false);
  BundleStatus add(std::string_view name, std::span<const std::span<const uint8_t>> pieces, std::optional<uint32_t> crc,
                   const std::shared_ptr<const std::vector<uint8_t>>* shared = nullptr);

  ByteSink* sink_;
  bool stable_data_;
  std::vector<uint8_t> central_;
  uint64_t count_ = 0;
  uint64_t written_ = 0;
  uint64_t last_data_offset_ = 0;
  bool failed_ = false;
};

// Appends one stored entry whose data is the concatenation of `pieces`. A name longer than 65,535 bytes
// is refused (Unsupported) and leaves the writer unchanged; a sink failure ends the archive.
BundleStatus add_stored_entry(ZipWriter& writer, std::string_view name, std::span<const std::span<const uint8_t>> pieces);
inline BundleStatus add_stored_entry(ZipWriter& writer, std::string_view name, std::span<const uint8_t> data) {
  return add_stored_entry(writer, name, std::span<const std::span<const uint8_t>>(&data, 1));
}
// The same for data whose CRC-32 the caller has already computed (on a worker thread, beside its
// compression); the sink is given a share of the data rather than a copy.
BundleStatus add_stored_entry_with_crc(ZipWriter& writer, std::string_view name,
                                       std::shared_ptr<const std::vector<uint8_t>> data, uint32_t crc);
// Writes the central directory and the end records.
BundleStatus finish_zip(ZipWriter& writer);

// The archive of `entries` (name, data) in that order, in memory.
BundleResult<std::vector<uint8_t>> zip_bytes(std::span<const std::pair<std::string, std::vector<uint8_t>>> entries);

// One central-directory record as the reader keeps it.
struct ZipEntry {
  std::string name;  // UTF-8, each ill-formed sequence replaced by U+FFFD
  uint64_t compressed_size = 0;
  uint64_t uncompressed_size = 0;
  uint64_t data_offset = 0;  // position of the entry's first data byte
  uint32_t crc32 = 0;
  uint16_t method = 0;

  bool operator==(const ZipEntry&) const = default;
};

// A parsed archive: its entries in central-directory order and the bytes they point into.
struct ZipArchive {
  std::vector<ZipEntry> entries;
  std::shared_ptr<const ByteSource> source;
  std::vector<uint32_t> by_name;  // entry indices sorted by name, then position

  // The first entry, in directory order, whose name equals `name` byte for byte.
  const ZipEntry* find(std::string_view name) const;
};

// Reads the central directory (and checks each local header); extracts nothing.
BundleResult<ZipArchive> parse_zip(std::shared_ptr<const ByteSource> source);
inline BundleResult<ZipArchive> parse_zip(std::span<const uint8_t> bytes) { return parse_zip(borrowed_source(bytes)); }

// The entry's uncompressed bytes, at most `max_bytes`; stored and DEFLATE entries, checked against the
// recorded size and CRC-32. Inflating stops one byte past the recorded size, so no stream expands
// further than that.
BundleResult<std::vector<uint8_t>> read_zip_entry(const ZipArchive& archive, const ZipEntry& entry, uint64_t max_bytes);

// `read_zip_entry` of the first entry named `name`; Corrupt "missing `{name}`" when there is none.
BundleResult<std::vector<uint8_t>> read_archive_entry(const ZipArchive& archive, std::string_view name, uint64_t max_bytes);

// Whether the bytes are a ZIP holding "manifest.json": at once when the first local header names it,
// otherwise by parsing. A file is read by position: its first 43 bytes, and its directory only when
// the manifest is not the first entry.
bool looks_like_bundle(std::shared_ptr<const ByteSource> source);
inline bool looks_like_bundle(std::span<const uint8_t> bytes) { return looks_like_bundle(borrowed_source(bytes)); }

}  // namespace qv::format
