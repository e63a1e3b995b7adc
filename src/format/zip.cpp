/*
 * Writes and reads ZIP archives, with ZIP64 records where a size, an offset or the entry count
 * outgrows its field. ZipWriter sends each local header and its data to a sink and gathers the
 * matching central records in memory; finish_zip puts them after the last entry, so it must be
 * called once, after all entries. For reading, parse_zip finds the end record, walks the central
 * directory over a ByteSource and builds a ZipArchive, from which read_zip_entry fetches an entry
 * and checks its size and CRC. Entries are written stored, while reading also takes deflate.
 */
#include "format/zip.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>

#include "base/os.hpp"
#include "base/text.hpp"

namespace qv::format {
namespace {

// The signatures are little-endian numbers: 0x04034B50 lies in the file as the bytes 50 4B 03 04,
// which begin with "PK".
constexpr uint32_t kLocalSig = 0x04034B50;
constexpr uint32_t kCentralSig = 0x02014B50;
constexpr uint32_t kEndSig = 0x06054B50;
constexpr uint32_t kZip64EndSig = 0x06064B50;
constexpr uint32_t kZip64LocatorSig = 0x07064B50;
constexpr uint16_t kZip64ExtraId = 0x0001;
constexpr uint32_t kMarker32 = 0xFFFFFFFF;  // "the value is in the ZIP64 record"
constexpr uint16_t kMarker16 = 0xFFFF;
constexpr uint16_t kUtf8Flag = 0x0800;
// The day is in bits 0 to 4, the month in bits 5 to 8 and the years since 1980 above them, so
// 0x0021 is day 1, month 1, year 0. One fixed date keeps the clock out of the output: the same
// entries give the same bytes.
constexpr uint16_t kDosDate = 0x0021;  // 1 January 1980
constexpr size_t kEndSize = 22;
constexpr size_t kLocatorSize = 20;
constexpr size_t kZip64EndSize = 56;
constexpr size_t kCentralSize = 46;
constexpr size_t kLocalSize = 30;
constexpr uint64_t kMaxComment = 65535;

// ---- little-endian fields

void put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put64(std::vector<uint8_t>& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint64_t get64(const uint8_t* p) { return get32(p) | static_cast<uint64_t>(get32(p + 4)) << 32; }
// The value 0xFFFFFFFF itself also becomes the marker, since a reader could not tell the two
// apart. The tests for ZIP64 therefore use >= as well: 0xFFFFFFFE is still written directly,
// 0xFFFFFFFF goes to the ZIP64 field.
uint32_t narrow32(uint64_t v) { return v >= kMarker32 ? kMarker32 : static_cast<uint32_t>(v); }

// ---- sources

class MemorySource final : public ByteSource {
 public:
  // With a null owner the span is only borrowed, and whoever made the source must keep the bytes
  // alive as long as it is used.
  MemorySource(std::span<const uint8_t> bytes, std::shared_ptr<const std::vector<uint8_t>> owner)
      : bytes_(bytes), owner_(std::move(owner)) {}
  uint64_t size() const override { return bytes_.size(); }
  // Callers must keep offset + out.size() within size(); parse_zip checks each range before it
  // reads or records it.
  BundleStatus read_at(uint64_t offset, std::span<uint8_t> out) const override {
    std::copy_n(bytes_.data() + offset, out.size(), out.data());
    return {};
  }

 private:
  std::span<const uint8_t> bytes_;
  std::shared_ptr<const std::vector<uint8_t>> owner_;
};

// Owns the descriptor and closes it at the end. Reads use pread, which leaves the file position
// alone, so they do not depend on the order of earlier reads.
class FileSource final : public ByteSource {
 public:
  FileSource(int fd, uint64_t size) : fd_(fd), size_(size) {}
  ~FileSource() override { ::close(fd_); }
  uint64_t size() const override { return size_; }
  BundleStatus read_at(uint64_t offset, std::span<uint8_t> out) const override {
    while (!out.empty()) {
      // pread may deliver less than asked, so the loop moves both the span and the offset on until
      // the span is full.
      const ssize_t n = ::pread(fd_, out.data(), out.size(), static_cast<off_t>(offset));
      if (n < 0) {
        if (errno == EINTR) continue;
        return base::unexpected(BundleError::io(IoError::from_errno()));
      }
      if (n == 0)
        return base::unexpected(BundleError::io(IoError{std::make_error_code(std::errc::io_error),
                                                        "the file ended early (was it truncated?)"}));
      out = out.subspan(static_cast<size_t>(n));
      offset += static_cast<uint64_t>(n);
    }
    return {};
  }

 private:
  int fd_;
  uint64_t size_;
};

BundleError corrupt(std::string m) { return BundleError::corrupt(std::move(m)); }
auto fail(std::string m) { return base::unexpected(corrupt(std::move(m))); }

// Allocates `len` bytes before it reads, so a length taken from the archive must first be checked
// against the size of the source.
BundleResult<std::vector<uint8_t>> read_range(const ByteSource& src, uint64_t offset, uint64_t len) {
  std::vector<uint8_t> out(static_cast<size_t>(len));
  if (auto r = src.read_at(offset, out); !r) return base::unexpected(std::move(r.error()));
  return out;
}

// The ZIP64 values of a central record: each field that holds the marker is read, in the fixed order
// uncompressed size, compressed size, local header offset, from the extra field of id 1. Without that
// field the 32-bit values stand, as an archive from before ZIP64 meant them.
BundleStatus read_zip64_extra(std::span<const uint8_t> extra, ZipEntry& e, uint64_t& local_offset) {
  size_t p = 0;
  // An extra field is a row of blocks, each a two-byte id, a two-byte length and that many bytes.
  // The length check below keeps p within the field, so the subtraction cannot wrap.
  while (extra.size() - p >= 4) {
    const uint16_t id = get16(extra.data() + p), len = get16(extra.data() + p + 2);
    if (len > extra.size() - p - 4) break;
    if (id == kZip64ExtraId) {
      std::span<const uint8_t> v = extra.subspan(p + 4, len);
      for (uint64_t* field : {&e.uncompressed_size, &e.compressed_size, &local_offset}) {
        // A field without the marker has no slot in the block and uses up none of it. If only the
        // offset holds the marker, the offset is the first eight bytes.
        if (*field != kMarker32) continue;
        if (v.size() < 8) return fail("zip entry `" + e.name + "` has a bad zip64 extra field");
        *field = get64(v.data());
        v = v.subspan(8);
      }
      return {};
    }
    p += 4 + static_cast<size_t>(len);
  }
  return {};
}

}  // namespace

// zlib's: the same function, about three times as fast as a table of eight-byte steps on our machines,
// and a save checks every frame it copies from an earlier file with it.
uint32_t zip_crc32(std::span<const uint8_t> data, uint32_t crc) {
  if (data.empty()) return crc;  // zlib gives 0 for no buffer, whatever the earlier result
  return static_cast<uint32_t>(::crc32_z(crc, data.data(), data.size()));
}

std::shared_ptr<const ByteSource> memory_source(std::shared_ptr<const std::vector<uint8_t>> bytes) {
  // The view is taken before the pointer is moved; moving the pointer leaves the vector, and so
  // the view, where it was.
  const std::span<const uint8_t> view(*bytes);
  return std::make_shared<MemorySource>(view, std::move(bytes));
}

std::shared_ptr<const ByteSource> borrowed_source(std::span<const uint8_t> bytes) {
  return std::make_shared<MemorySource>(bytes, nullptr);
}

namespace {

// Device and inode tell a replaced file, size and modification time in nanoseconds a rewritten
// one.
FileIdentity identity_of(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), static_cast<uint64_t>(st.st_size),
          static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + static_cast<int64_t>(st.st_mtim.tv_nsec)};
}

// The regular file at `path` open for reading, when it has the identity `expected` (any, without one).
BundleResult<std::shared_ptr<const ByteSource>> open_file_source(const std::filesystem::path& path,
                                                                 const FileIdentity* expected) {
  // O_NONBLOCK: a FIFO in the archive's place is refused below instead of making the open wait.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return base::unexpected(BundleError::io(IoError::from_errno()));
  struct stat st {};
  // The checks look at the open descriptor, not the path, so they hold for the very file that will
  // be read. Each refusal is kept here first, which lets one place close the descriptor after
  // errno has been read.
  std::optional<IoError> refused;
  if (::fstat(fd, &st) != 0) refused = IoError::from_errno();
  else if (S_ISDIR(st.st_mode)) refused = IoError::from(std::make_error_code(std::errc::is_a_directory));
  else if (!S_ISREG(st.st_mode)) refused = IoError{std::make_error_code(std::errc::invalid_argument), "not a regular file"};
  else if (expected && identity_of(st) != *expected)
    refused = IoError{std::error_code(ESTALE, std::generic_category()), "the file changed since it was written"};
  if (refused) {
    ::close(fd);
    return base::unexpected(BundleError::io(std::move(*refused)));
  }
  // From here on the source owns the descriptor.
  return std::make_shared<FileSource>(fd, static_cast<uint64_t>(st.st_size));
}

}  // namespace

BundleResult<std::shared_ptr<const ByteSource>> file_source(const std::filesystem::path& path) {
  return open_file_source(path, nullptr);
}

std::optional<FileIdentity> file_identity(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return identity_of(st);
}

BundleResult<std::shared_ptr<const ByteSource>> file_source_if_unchanged(const std::filesystem::path& path,
                                                                         const FileIdentity& expected) {
  return open_file_source(path, &expected);
}

// ---- writing

BundleStatus GatherSink::write(std::span<const uint8_t> bytes) {
  constexpr size_t kChunk = 64 * 1024;
  if (bytes.empty()) return {};
  std::vector<uint8_t>* chunk = chunks_.empty() ? nullptr : chunks_.back().get();
  // A chunk must not grow past its reserved capacity, because pieces_ points into it and a
  // reallocation would leave those spans dangling. With 60,000 bytes in a chunk of 65,536, a write
  // of 6,000 therefore opens a new chunk, and one larger than 65,536 gets a chunk of its own size.
  if (!chunk || chunk->capacity() - chunk->size() < bytes.size()) {
    chunks_.push_back(std::make_unique<std::vector<uint8_t>>());
    chunk = chunks_.back().get();
    chunk->reserve(std::max(kChunk, bytes.size()));
    last_is_chunk_ = false;
  }
  const size_t at = chunk->size();
  chunk->insert(chunk->end(), bytes.begin(), bytes.end());  // within capacity: earlier pieces stay valid
  // Bytes that directly follow the last piece in the same chunk lengthen it, which keeps the list
  // of pieces short. The flag is tested first, as pieces_ may still be empty.
  if (last_is_chunk_ && pieces_.back().data() + pieces_.back().size() == chunk->data() + at)
    pieces_.back() = std::span<const uint8_t>(pieces_.back().data(), pieces_.back().size() + bytes.size());
  else
    pieces_.emplace_back(chunk->data() + at, bytes.size());
  last_is_chunk_ = true;
  size_ += bytes.size();
  return {};
}

// Keeps only the span, so the bytes must stay alive and unchanged until the pieces have been
// written out. Clearing the flag makes the next copied write start a piece of its own, which keeps
// the order of the output.
BundleStatus GatherSink::write_stable(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return {};
  pieces_.push_back(bytes);
  last_is_chunk_ = false;
  size_ += bytes.size();
  return {};
}

BundleStatus GatherSink::write_shared(std::shared_ptr<const std::vector<uint8_t>> bytes) {
  if (bytes->empty()) return {};
  (void)write_stable(*bytes);
  // Holding the vector keeps the span just added valid after the caller lets go of it.
  shared_.push_back(std::move(bytes));
  return {};
}

namespace {
// Large enough that the gathered writes and write-back requests cost nothing beside the bytes, small
// enough that the device starts on the first batches while later entries are still being compressed.
constexpr uint64_t kFileSinkBatch = uint64_t{8} << 20;
}  // namespace

// The first failure sticks: each later write or flush returns the same error without touching the
// file. The results of gather_ are dropped because its writes only append in memory and report
// success on each path.
BundleStatus FileSink::write(std::span<const uint8_t> bytes) {
  if (io_error_) return base::unexpected(BundleError::io(*io_error_));
  (void)gather_.write(bytes);
  return flush_when_full();
}

BundleStatus FileSink::write_stable(std::span<const uint8_t> bytes) {
  if (io_error_) return base::unexpected(BundleError::io(*io_error_));
  (void)gather_.write_stable(bytes);
  return flush_when_full();
}

BundleStatus FileSink::write_shared(std::shared_ptr<const std::vector<uint8_t>> bytes) {
  if (io_error_) return base::unexpected(BundleError::io(*io_error_));
  (void)gather_.write_shared(std::move(bytes));
  return flush_when_full();
}

// Anything below 8,388,608 bytes stays in memory. finish_zip does not flush either, so a last
// flush() must follow it, or the end of the archive does not reach the file.
BundleStatus FileSink::flush_when_full() {
  return gather_.size() >= kFileSinkBatch ? flush() : BundleStatus{};
}

BundleStatus FileSink::flush() {
  if (io_error_) return base::unexpected(BundleError::io(*io_error_));
  const uint64_t size = gather_.size();
  // Zero is success, a positive value an errno, and a negative one a write that stopped short
  // without an errno.
  if (const int err = base::write_pieces(fd_, gather_.pieces()); err != 0) {
    io_error_ = err > 0 ? IoError::from(std::error_code(err, std::generic_category()))
                        : IoError{std::make_error_code(std::errc::io_error), "failed to write whole buffer"};
    return base::unexpected(BundleError::io(*io_error_));
  }
#if defined(__linux__)
  // Advice only: the flush that makes the file durable comes later and reports any failure.
  (void)::sync_file_range(fd_, static_cast<off_t>(written_), static_cast<off_t>(size), SYNC_FILE_RANGE_WRITE);
#endif
  // Moved on only after the request above, which needs the offset where this batch began.
  written_ += size;
  // Releases the copied chunks and the shared vectors. Bytes given to write_stable need not
  // outlive this point.
  gather_ = GatherSink();
  return {};
}

// Only entry data may go out as stable. Headers and end records are built in buffers that can be
// gone before the sink writes them, so they go through write(), which copies in the gathering
// sinks. written_ grows by what the sink accepted, and the offsets in the archive are taken from
// it.
BundleStatus ZipWriter::put(std::span<const uint8_t> bytes, bool data) {
  if (bytes.empty()) return {};
  if (auto r = data && stable_data_ ? sink_->write_stable(bytes) : sink_->write(bytes); !r) return r;
  written_ += bytes.size();
  return {};
}

BundleStatus add_stored_entry(ZipWriter& w, std::string_view name, std::span<const std::span<const uint8_t>> pieces) {
  return w.add(name, pieces, std::nullopt);
}

// The CRC is recorded as given and not computed again; a wrong one shows only when the entry is
// read back.
BundleStatus add_stored_entry_with_crc(ZipWriter& w, std::string_view name,
                                       std::shared_ptr<const std::vector<uint8_t>> data, uint32_t crc) {
  const std::span<const uint8_t> bytes(*data);
  return w.add(name, std::span<const std::span<const uint8_t>>(&bytes, 1), crc, &data);
}

BundleStatus ZipWriter::add(std::string_view name, std::span<const std::span<const uint8_t>> pieces,
                            std::optional<uint32_t> known_crc, const std::shared_ptr<const std::vector<uint8_t>>* shared) {
  ZipWriter& w = *this;
  // The name's length field has 16 bits. Refusing here, before anything is written, leaves the
  // archive as it was.
  if (name.size() > 0xFFFF) return base::unexpected(BundleError::unsupported("zip entry name over 65535 bytes"));
  uint64_t size = 0;
  uint32_t crc = 0;
  // The local header stands before the data and is not rewritten later, so the size and the CRC
  // must be complete first. The CRC runs on from piece to piece, as if they were one buffer.
  for (const auto& piece : pieces) {
    size += piece.size();
    if (!known_crc) crc = zip_crc32(piece, crc);
  }
  if (known_crc) crc = *known_crc;
  // Taken before the local header goes out, because the central record points at the header and
  // not at the data.
  const uint64_t offset = w.written_;
  const bool big_size = size >= kMarker32, big_offset = offset >= kMarker32;
  // Version 4.5 is the first with ZIP64; 2.0 is enough otherwise.
  const uint16_t version = big_size || big_offset ? 45 : 20;
  const auto name_bytes = std::span(reinterpret_cast<const uint8_t*>(name.data()), name.size());

  std::vector<uint8_t> local;
  local.reserve(kLocalSize + name.size() + 20);
  put32(local, kLocalSig);
  put16(local, version);
  put16(local, kUtf8Flag);
  put16(local, 0);  // stored
  put16(local, 0);  // time
  put16(local, kDosDate);
  put32(local, crc);
  put32(local, narrow32(size));
  put32(local, narrow32(size));
  put16(local, static_cast<uint16_t>(name.size()));
  // Two bytes of id, two of length and two sizes of eight make 20. A large offset alone needs no
  // field here, since a local header does not state its own offset.
  put16(local, big_size ? 20 : 0);
  local.insert(local.end(), name_bytes.begin(), name_bytes.end());
  if (big_size) {  // a local ZIP64 field holds both sizes
    put16(local, kZip64ExtraId);
    put16(local, 16);
    put64(local, size);
    put64(local, size);
  }
  if (auto r = w.put(local); !r) return r;
  w.last_data_offset_ = w.written_;
  // A shared vector goes to the sink with its ownership and bypasses put(), so written_ is
  // advanced by hand. An empty one takes the other branch, where put() skips it.
  if (shared && !(*shared)->empty()) {
    if (auto r = w.sink_->write_shared(*shared); !r) return r;
    w.written_ += (*shared)->size();
  } else {
    for (const auto& piece : pieces)
      if (auto r = w.put(piece, true); !r) return r;
  }

  // The central record is built only once the sink has accepted the data, so a failed write adds
  // neither a record nor a count.
  std::vector<uint8_t>& c = w.central_;
  // Counts the values only; the four bytes of id and length are added where the field's length is
  // written. With both large it is 24, and the record states 28.
  const uint16_t extra = static_cast<uint16_t>((big_size ? 16 : 0) + (big_offset ? 8 : 0));
  put32(c, kCentralSig);
  put16(c, version);  // made by
  put16(c, version);  // needed to extract
  put16(c, kUtf8Flag);
  put16(c, 0);
  put16(c, 0);
  put16(c, kDosDate);
  put32(c, crc);
  put32(c, narrow32(size));
  put32(c, narrow32(size));
  put16(c, static_cast<uint16_t>(name.size()));
  put16(c, extra ? static_cast<uint16_t>(extra + 4) : 0);
  put16(c, 0);  // comment
  put16(c, 0);  // disk
  put16(c, 0);  // internal attributes
  put32(c, 0);  // external attributes
  put32(c, narrow32(offset));
  c.insert(c.end(), name_bytes.begin(), name_bytes.end());
  if (extra) {
    put16(c, kZip64ExtraId);
    put16(c, extra);
    // Both sizes and then the offset: read_zip64_extra depends on this order, as the values carry
    // no labels.
    if (big_size) put64(c, size), put64(c, size);
    if (big_offset) put64(c, offset);
  }
  ++w.count_;
  return {};
}

BundleStatus finish_zip(ZipWriter& w) {
  // Both are read before put() moves written_ past the directory.
  const uint64_t cd_offset = w.written_, cd_size = w.central_.size();
  if (auto r = w.put(w.central_); !r) return r;
  std::vector<uint8_t> end;
  // 65,535 entries still fit the 16-bit count. With 65,536 the ZIP64 record holds the real number
  // and the plain end record holds 0xFFFF.
  if (w.count_ > kMarker16 || cd_size >= kMarker32 || cd_offset >= kMarker32) {
    const uint64_t record = w.written_;
    put32(end, kZip64EndSig);
    // The size field leaves out the signature and itself, 12 bytes together, so it holds 44.
    put64(end, kZip64EndSize - 12);
    put16(end, 45);
    put16(end, 45);
    put32(end, 0);
    put32(end, 0);
    put64(end, w.count_);
    put64(end, w.count_);
    put64(end, cd_size);
    put64(end, cd_offset);
    put32(end, kZip64LocatorSig);
    put32(end, 0);
    // The locator gives the position of the ZIP64 record, which is how parse_zip gets there from
    // the end of the file.
    put64(end, record);
    put32(end, 1);
  }
  const uint16_t count16 = w.count_ > kMarker16 ? kMarker16 : static_cast<uint16_t>(w.count_);
  put32(end, kEndSig);
  put16(end, 0);
  put16(end, 0);
  put16(end, count16);
  put16(end, count16);
  put32(end, narrow32(cd_size));
  put32(end, narrow32(cd_offset));
  // With no comment the end record is the last 22 bytes, so parse_zip meets it at its first probe.
  put16(end, 0);
  return w.put(end);
}

BundleResult<std::vector<uint8_t>> zip_bytes(std::span<const std::pair<std::string, std::vector<uint8_t>>> entries) {
  VectorSink sink;
  ZipWriter writer(sink);
  for (const auto& [name, data] : entries)
    if (auto r = add_stored_entry(writer, name, data); !r) return base::unexpected(std::move(r.error()));
  if (auto r = finish_zip(writer); !r) return base::unexpected(std::move(r.error()));
  return std::move(sink.bytes());
}

// ---- reading

const ZipEntry* ZipArchive::find(std::string_view name) const {
  // Relies on parse_zip having sorted by_name with the same comparison. Among entries of equal
  // name it gives the one that stands first in the directory. The pointer leads into `entries` and
  // lasts only as long as that vector is left alone.
  const auto it = std::lower_bound(by_name.begin(), by_name.end(), name,
                                   [&](uint32_t i, std::string_view n) { return entries[i].name < n; });
  return it != by_name.end() && entries[*it].name == name ? &entries[*it] : nullptr;
}

BundleResult<ZipArchive> parse_zip(std::shared_ptr<const ByteSource> source) {
  const ByteSource& src = *source;
  const uint64_t len = src.size();
  if (len < kEndSize) return fail("not a zip archive (too short)");

  // The end record nearest the end, allowing a comment of up to 65,535 bytes after it.
  const uint64_t tail_len = std::min<uint64_t>(len, kEndSize + kMaxComment);
  const uint64_t tail_start = len - tail_len;
  auto tail = read_range(src, tail_start, tail_len);
  if (!tail) return base::unexpected(std::move(tail.error()));
  // The search starts at the last place a whole end record fits and goes backwards. In a file of
  // 1,000 bytes without a comment that is 978, where the signature stands at once.
  uint64_t at = tail_len - kEndSize;
  while (get32(tail->data() + at) != kEndSig) {
    if (at == 0) return fail("zip end-of-central-directory not found");
    --at;
  }
  const uint8_t* end = tail->data() + at;
  const uint64_t end_pos = tail_start + at;
  uint64_t total = get16(end + 10), cd_size = get32(end + 12), cd_offset = get32(end + 16);
  // The directory must end before the end record, or before the ZIP64 record when there is one.
  uint64_t cd_limit = end_pos;

  // A ZIP64 locator right before the end record points at the ZIP64 end record, whose values win.
  if (end_pos >= kLocatorSize) {
    std::array<uint8_t, kLocatorSize> loc{};
    if (auto r = src.read_at(end_pos - kLocatorSize, loc); !r) return base::unexpected(std::move(r.error()));
    if (get32(loc.data()) == kZip64LocatorSig) {
      const uint64_t record = get64(loc.data() + 8);
      const uint64_t room = end_pos - kLocatorSize;
      // Written with subtractions, because `record` can be any 64-bit value and adding 56 to it
      // could wrap.
      if (record > room || room - record < kZip64EndSize) return fail("zip64 end-of-central-directory record out of range");
      std::array<uint8_t, kZip64EndSize> z{};
      if (auto r = src.read_at(record, z); !r) return base::unexpected(std::move(r.error()));
      if (get32(z.data()) != kZip64EndSig) return fail("bad zip64 end-of-central-directory record");
      total = get64(z.data() + 32);
      cd_size = get64(z.data() + 40);
      cd_offset = get64(z.data() + 48);
      cd_limit = record;
    }
  }
  // With a limit of 1,000 and an offset of 900, a size of 200 fails against the 100 bytes left.
  if (cd_offset > cd_limit || cd_size > cd_limit - cd_offset) return fail("zip central directory out of range");

  auto cd = read_range(src, cd_offset, cd_size);
  if (!cd) return base::unexpected(std::move(cd.error()));
  ZipArchive archive;
  // `total` is only a claim, so the reservation is capped by what the directory can hold: 460
  // bytes have room for at most ten records of 46.
  archive.entries.reserve(static_cast<size_t>(std::min<uint64_t>(total, cd_size / kCentralSize)));
  uint64_t p = 0;
  for (uint64_t i = 0; i < total; ++i) {
    // p does not exceed cd_size, because `next` is checked before it is taken over, so the
    // subtraction cannot wrap.
    if (cd_size - p < kCentralSize) return fail("truncated zip central directory entry");
    const uint8_t* r = cd->data() + p;
    if (get32(r) != kCentralSig) return fail("bad zip central directory entry");
    const uint16_t flags = get16(r + 8);
    ZipEntry e;
    e.method = get16(r + 10);
    e.crc32 = get32(r + 16);
    e.compressed_size = get32(r + 20);
    e.uncompressed_size = get32(r + 24);
    const uint64_t name_len = get16(r + 28), extra_len = get16(r + 30), comment_len = get16(r + 32);
    uint64_t local = get32(r + 42);
    if (name_len > cd_size - p - kCentralSize) return fail("zip entry name out of range");
    e.name = base::utf8_lossy(std::string_view(reinterpret_cast<const char*>(r + kCentralSize), name_len));
    // Bit 0 marks an encrypted entry, and a single one refuses the whole archive.
    if (flags & 1) return base::unexpected(BundleError::unsupported("encrypted zip entries"));
    const uint64_t next = p + kCentralSize + name_len + extra_len + comment_len;
    if (next > cd_size) return fail("zip central directory entry out of range");
    // The extra field may be viewed without another check, as the test of `next` has shown that it
    // lies inside the directory.
    if (e.compressed_size == kMarker32 || e.uncompressed_size == kMarker32 || local == kMarker32) {
      const std::span<const uint8_t> extra(r + kCentralSize + name_len, extra_len);
      if (auto x = read_zip64_extra(extra, e, local); !x) return base::unexpected(std::move(x.error()));
    }

    // Four bytes are enough to compare the signature, so a wrong one is reported as such even
    // where the header would also be cut short.
    if (local > len || len - local < 4) return fail("truncated zip");
    std::array<uint8_t, kLocalSize> lh{};
    const uint64_t lh_len = std::min<uint64_t>(kLocalSize, len - local);
    if (auto x = src.read_at(local, std::span(lh).first(lh_len)); !x) return base::unexpected(std::move(x.error()));
    if (get32(lh.data()) != kLocalSig) return fail("bad zip local header");
    if (lh_len < kLocalSize) return fail("truncated zip");
    // The local header has its own name and extra lengths, which can differ from those in the
    // directory, so the data is found through them. A header at 100 with a 13-byte name and no
    // extra field puts it at 143.
    e.data_offset = local + kLocalSize + get16(lh.data() + 26) + get16(lh.data() + 28);
    if (e.data_offset > len || e.compressed_size > len - e.data_offset) return fail("zip entry `" + e.name + "` out of range");
    archive.entries.push_back(std::move(e));
    p = next;
  }
  archive.by_name.resize(archive.entries.size());
  for (uint32_t i = 0; i < archive.by_name.size(); ++i) archive.by_name[i] = i;
  // Stable, so entries of equal name keep their directory order, on which find() relies for
  // duplicates.
  std::stable_sort(archive.by_name.begin(), archive.by_name.end(),
                   [&](uint32_t a, uint32_t b) { return archive.entries[a].name < archive.entries[b].name; });
  // `src` refers to the source object itself, so the pointer is moved only after the last read.
  archive.source = std::move(source);
  return archive;
}

namespace {

// Inflates raw DEFLATE data of `e`, read in pieces, into at most `cap` bytes.
BundleResult<std::vector<uint8_t>> inflate_entry(const ByteSource& src, const ZipEntry& e, uint64_t cap) {
  constexpr uint64_t kChunk = 256 * 1024;
  constexpr uint64_t kFirstOut = 64ull << 20;  // grow past this only as the stream really delivers
  z_stream z{};
  // Negative window bits select raw DEFLATE, without the zlib header and checksum, as ZIP stores
  // it.
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return fail("zip entry `" + e.name + "`: corrupt deflate stream");
  // Declared after a successful init, so inflateEnd runs on each way out from here.
  struct End {
    z_stream* z;
    ~End() { inflateEnd(z); }
  } end_guard{&z};
  std::vector<uint8_t> in(static_cast<size_t>(std::min(kChunk, e.compressed_size)));
  std::vector<uint8_t> out(static_cast<size_t>(std::min(cap, kFirstOut)));
  uint64_t read = 0, produced = 0;
  for (;;) {
    // The input buffer is refilled only when zlib has used it up, as next_in still points into it
    // until then.
    if (z.avail_in == 0 && read < e.compressed_size) {
      const uint64_t n = std::min<uint64_t>(in.size(), e.compressed_size - read);
      if (auto r = src.read_at(e.data_offset + read, std::span(in).first(n)); !r) return base::unexpected(std::move(r.error()));
      read += n;
      z.next_in = in.data();
      z.avail_in = static_cast<uInt>(n);
    }
    if (produced == out.size()) {
      if (produced >= cap) break;  // longer than allowed: the size check reports it
      // Doubles up to the cap: with a cap of 200 MiB the buffer goes from 64 to 128 to 200 MiB.
      out.resize(static_cast<size_t>(std::min(cap, std::max<uint64_t>(produced * 2, 1))));
    }
    // avail_out is a uInt, so a single call is offered at most 1 GiB.
    const uint64_t room = std::min<uint64_t>(out.size() - produced, 1u << 30);
    z.next_out = out.data() + produced;
    z.avail_out = static_cast<uInt>(room);
    const int ret = inflate(&z, Z_NO_FLUSH);
    produced += room - z.avail_out;
    if (ret == Z_STREAM_END) break;
    if (ret == Z_DATA_ERROR || ret == Z_NEED_DICT || ret == Z_MEM_ERROR || ret == Z_STREAM_ERROR)
      return fail("zip entry `" + e.name + "`: corrupt deflate stream");
    // All input is used and there was still room for output, yet the end of the stream did not
    // come. With no room left the loop goes on instead, because zlib may hold more output.
    if (z.avail_in == 0 && read == e.compressed_size && z.avail_out > 0)
      return fail("zip entry `" + e.name + "`: incomplete deflate stream");
  }
  out.resize(static_cast<size_t>(produced));
  return out;
}

}  // namespace

BundleResult<std::vector<uint8_t>> read_zip_entry(const ZipArchive& archive, const ZipEntry& e, uint64_t max_bytes) {
  // Compares the stated size before anything is read or allocated for the entry.
  if (e.uncompressed_size > max_bytes)
    return base::unexpected(BundleError::limit("zip entry `" + e.name + "` is " + std::to_string(e.uncompressed_size) +
                                               " bytes (max " + std::to_string(max_bytes) + ")"));
  const std::string wrong_size = "zip entry `" + e.name + "` has wrong size";
  BundleResult<std::vector<uint8_t>> data = std::vector<uint8_t>{};
  if (e.method == 0) {
    // A stored entry's data is its compressed bytes; sizes that differ can only fail the size check,
    // so nothing is read for them.
    if (e.compressed_size != e.uncompressed_size) return fail(wrong_size);
    data = read_range(*archive.source, e.data_offset, e.compressed_size);
  } else if (e.method == 8) {
    // One byte more than stated shows a stream that is too long: with 10 stated and 15 delivered,
    // inflation stops at 11 and the size check fails, where a cap of 10 would have looked right.
    data = inflate_entry(*archive.source, e, e.uncompressed_size + 1);
  } else {
    return base::unexpected(
        BundleError::unsupported("zip compression method " + std::to_string(e.method) + " for `" + e.name + "`"));
  }
  if (!data) return data;
  if (data->size() != e.uncompressed_size) return fail(wrong_size);
  if (zip_crc32(*data) != e.crc32) return fail("zip entry `" + e.name + "` failed its CRC check");
  return data;
}

BundleResult<std::vector<uint8_t>> read_archive_entry(const ZipArchive& archive, std::string_view name, uint64_t max_bytes) {
  const ZipEntry* e = archive.find(name);
  if (!e) return fail("missing `" + std::string(name) + "`");
  return read_zip_entry(archive, *e, max_bytes);
}

// Looks first at the opening bytes alone, and only if these do not settle it parses the whole
// directory. A read error or a broken archive counts as no.
bool looks_like_bundle(std::shared_ptr<const ByteSource> source) {
  constexpr std::string_view kManifest = "manifest.json";
  std::array<uint8_t, kLocalSize + kManifest.size()> head{};
  const auto n = static_cast<size_t>(std::min<uint64_t>(source->size(), head.size()));
  if (n < 4 || !source->read_at(0, std::span(head).first(n)) || get32(head.data()) != kLocalSig) return false;
  // The name length stands at byte 26 and the name at byte 30, so 43 bytes are enough to recognise
  // a manifest that comes first.
  if (n == head.size() && get16(head.data() + 26) == kManifest.size() &&
      std::equal(kManifest.begin(), kManifest.end(), head.data() + kLocalSize))
    return true;
  // The manifest may also stand later in the archive, where only the directory shows it.
  const auto archive = parse_zip(std::move(source));
  return archive && archive->find(kManifest) != nullptr;
}

}  // namespace qv::format
