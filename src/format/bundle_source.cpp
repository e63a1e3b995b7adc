#include "format/bundle_source.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <tbb/parallel_for.h>

#include <algorithm>
#include <optional>
#include <set>
#include <cerrno>

#include "base/os.hpp"

namespace qv::format {
namespace fs = std::filesystem;

namespace {

constexpr uint64_t kFirstBlobBuffer = 64ull << 20;

auto corrupt(std::string m) { return base::unexpected(BundleError::corrupt(std::move(m))); }

// A relative name that stays inside the folder.
bool safe_entry_name(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  for (const auto& part : fs::path(name))
    if (part == "..") return false;
  return true;
}

struct DCtx {
  ZSTD_DCtx* d = ZSTD_createDCtx();
  ~DCtx() { ZSTD_freeDCtx(d); }
};

// Decompresses the zstd data `in` into `out` (which may grow up to `cap` bytes when `grow`), stopping
// once `cap` bytes are exceeded by one. Returns the decompressed length (at most cap + 1), or the
// decoder's error text.
base::expected<uint64_t, std::string> decompress_into(std::span<const uint8_t> in, std::vector<uint8_t>* grow,
                                                      std::span<uint8_t> fixed, uint64_t cap) {
  DCtx ctx;
  ZSTD_inBuffer src{in.data(), in.size(), 0};
  uint64_t produced = 0;
  uint8_t spill = 0;  // room for the one byte past the cap that proves the data too long
  size_t last = 1;    // 0 once a frame ended
  for (;;) {
    std::span<uint8_t> room;
    if (grow) {
      if (produced == grow->size() && produced < cap)
        grow->resize(static_cast<size_t>(std::min(cap, std::max<uint64_t>(produced * 2, 1 << 16))));
      room = std::span<uint8_t>(*grow).subspan(static_cast<size_t>(produced));
    } else if (produced < fixed.size()) {
      room = fixed.subspan(static_cast<size_t>(produced));
    }
    if (produced >= cap) room = std::span<uint8_t>(&spill, 1);
    ZSTD_outBuffer dst{room.data(), room.size(), 0};
    last = ZSTD_decompressStream(ctx.d, &dst, &src);
    if (ZSTD_isError(last)) return base::unexpected(std::string(ZSTD_getErrorName(last)));
    produced += dst.pos;
    if (produced > cap) return produced;
    if (src.pos == src.size && (last == 0 || dst.pos < dst.size)) break;
  }
  if (last != 0) return base::unexpected(std::string("the data ends inside a frame"));
  if (grow) grow->resize(static_cast<size_t>(produced));
  return produced;
}

}  // namespace

BundleResult<std::vector<uint8_t>> MemoryEntrySource::read_entry(std::string_view name, uint64_t max_bytes) const {
  const std::string quoted = "`" + std::string(name) + "`";
  const auto it = entries.find(name);
  if (it == entries.end()) return corrupt("missing " + quoted);
  if (it->second.size() > max_bytes)
    return base::unexpected(BundleError::limit(quoted + " is " + std::to_string(it->second.size()) + " bytes (max " +
                                               std::to_string(max_bytes) + ")"));
  return it->second;
}

BundleResult<std::vector<uint8_t>> read_folder_entry(const fs::path& folder, std::string_view name, uint64_t max_bytes) {
  const std::string quoted = "`" + std::string(name) + "`";
  if (!safe_entry_name(name)) return corrupt("missing " + quoted);
  const fs::path path = folder / fs::path(name);
  // O_NONBLOCK: a FIFO in the entry's place must not make opening wait.
  base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) {
    if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return corrupt("missing " + quoted);
    if (errno == ENXIO) return corrupt(quoted + " is not a regular file");  // a socket
    return base::unexpected(BundleError::io(IoError::from_errno()));
  }
  auto bytes = base::read_regular_file(fd.get(), max_bytes);
  if (bytes) return std::move(*bytes);
  switch (bytes.error().kind) {
    case base::IoKind::IsADirectory:
      return base::unexpected(BundleError::io(std::make_error_code(std::errc::is_a_directory)));
    case base::IoKind::InvalidInput:
      return corrupt(quoted + " is not a regular file");
    case base::IoKind::FileTooLarge: {
      // The stored size, or (for a file that grew while it was read) the first byte past the limit.
      struct stat st {};
      const uint64_t size = ::fstat(fd.get(), &st) == 0 && static_cast<uint64_t>(st.st_size) > max_bytes
                                ? static_cast<uint64_t>(st.st_size)
                                : max_bytes + 1;
      return base::unexpected(BundleError::limit(quoted + " is " + std::to_string(size) + " bytes (max " +
                                                 std::to_string(max_bytes) + ")"));
    }
    case base::IoKind::OutOfMemory:
      return base::unexpected(BundleError::limit(bytes.error().text));
    default:
      return base::unexpected(BundleError::io(IoError{std::make_error_code(std::errc::io_error), bytes.error().text}));
  }
}

BundleStatus ArchiveContentSource::charge(uint64_t bytes) {
  expanded_ = bytes > UINT64_MAX - expanded_ ? UINT64_MAX : expanded_ + bytes;
  if (expanded_ > limits_.max_expanded_bytes)
    return base::unexpected(
        BundleError::limit("bundle expands beyond " + std::to_string(limits_.max_expanded_bytes) + " bytes"));
  return {};
}

namespace {

std::string tile_entry(std::string_view hash) { return "tiles/" + std::string(hash) + ".zst"; }

auto wrong_length(const std::string& entry, uint64_t expected_len, uint64_t got) {
  return corrupt(entry + ": expected " + std::to_string(expected_len) + " bytes, got " + std::to_string(got));
}

// Reads, decompresses and verifies one tile; touches nothing shared, so tiles decode in parallel.
BundleResult<raster::SharedTile> decode_tile(const EntrySource& entries, std::string_view hash, uint64_t expected_len) {
  const std::string entry = tile_entry(hash);
  auto data = entries.read_entry(entry, expected_len + expected_len / 8 + 4096);
  if (!data) return base::unexpected(std::move(data.error()));

  // The frame's declared size is checked before the tile is allocated.
  const unsigned long long declared = ZSTD_getFrameContentSize(data->data(), data->size());
  if (declared == ZSTD_CONTENTSIZE_ERROR) return corrupt(entry + ": zstd: not a zstd frame");
  if (declared != ZSTD_CONTENTSIZE_UNKNOWN && declared != expected_len)
    return wrong_length(entry, expected_len, std::min<uint64_t>(declared, expected_len + 1));

  raster::SharedTile tile = raster::SharedTile::uninitialised(static_cast<size_t>(expected_len));
  const std::span<uint8_t> bytes = raster::unshare_tile(tile);  // its only holder: no copy
  const auto got = decompress_into(*data, nullptr, bytes, expected_len);
  if (!got) return corrupt(entry + ": zstd: " + got.error());
  if (*got != expected_len) return wrong_length(entry, expected_len, *got);
  if (content_hash_hex(tile->bytes()) != hash) return corrupt(entry + ": content does not match its hash");
  return tile;
}

}  // namespace

BundleResult<raster::SharedTile> ArchiveContentSource::load_tile(std::string_view hash, uint64_t expected_len) {
  if (!is_content_name(hash)) return corrupt("invalid tile hash `" + std::string(hash) + "`");
  if (const auto it = tiles_.find(hash); it != tiles_.end()) {
    if (it->second->size() != expected_len)
      return wrong_length(tile_entry(hash), expected_len, std::min<uint64_t>(it->second->size(), expected_len + 1));
    return it->second;
  }
  if (auto c = charge(expected_len); !c) return base::unexpected(std::move(c.error()));
  auto tile = decode_tile(*entries_, hash, expected_len);
  if (tile) tiles_.emplace(std::string(hash), *tile);
  return tile;
}

BundleStatus ArchiveContentSource::preload_tiles(std::span<const TileRequest> requests) {
  // In order, as load_tile would: the checks and charges that need no reading. The first of them to
  // fail ends the list of tiles to decode; an earlier tile's own error still comes first.
  std::vector<const TileRequest*> work;
  std::set<std::string_view> queued;
  std::optional<BundleError> stop;
  for (const TileRequest& r : requests) {
    if (tiles_.contains(r.hash) || queued.contains(r.hash)) continue;
    if (!is_content_name(r.hash)) {
      stop = BundleError::corrupt("invalid tile hash `" + r.hash + "`");
      break;
    }
    if (auto c = charge(r.expected_len); !c) {
      stop = std::move(c.error());
      break;
    }
    queued.insert(r.hash);
    work.push_back(&r);
  }
  std::vector<std::optional<BundleResult<raster::SharedTile>>> decoded(work.size());
  tbb::parallel_for(tbb::blocked_range<size_t>(0, work.size(), 1), [&](const tbb::blocked_range<size_t>& range) {
    for (size_t i = range.begin(); i != range.end(); ++i) decoded[i] = decode_tile(*entries_, work[i]->hash, work[i]->expected_len);
  });
  for (size_t i = 0; i < work.size(); ++i) {
    if (!*decoded[i]) return base::unexpected(std::move(decoded[i]->error()));
    tiles_.emplace(work[i]->hash, **decoded[i]);
  }
  if (stop) return base::unexpected(std::move(*stop));
  return {};
}

BundleResult<SharedBytes> ArchiveContentSource::load_blob(std::string_view hash) {
  if (const auto it = blobs_.find(hash); it != blobs_.end()) return it->second;
  if (!is_content_name(hash)) return corrupt("invalid blob hash `" + std::string(hash) + "`");
  const std::string entry = "blobs/" + std::string(hash) + ".zst";
  // The stored frame may be a little longer than its content (incompressible data): bound it as tiles
  // are bound, so every blob a save writes at the limit opens again.
  const uint64_t max = limits_.max_blob_bytes;
  auto data = entries_->read_entry(entry, max + max / 8 + 4096);
  if (!data) return base::unexpected(std::move(data.error()));
  const auto too_large = [&] { return base::unexpected(BundleError::limit(entry + " exceeds max_blob_bytes")); };

  const unsigned long long declared = ZSTD_getFrameContentSize(data->data(), data->size());
  if (declared == ZSTD_CONTENTSIZE_ERROR) return corrupt(entry + ": zstd: not a zstd frame");
  uint64_t charged = 0;
  if (declared != ZSTD_CONTENTSIZE_UNKNOWN) {
    if (declared > limits_.max_blob_bytes) return too_large();
    if (auto c = charge(declared); !c) return base::unexpected(std::move(c.error()));
    charged = declared;
  }
  std::vector<uint8_t> out(static_cast<size_t>(std::min<uint64_t>(charged, kFirstBlobBuffer)));
  const auto got = decompress_into(*data, &out, {}, limits_.max_blob_bytes);
  if (!got) return corrupt(entry + ": zstd: " + got.error());
  if (*got > limits_.max_blob_bytes) return too_large();
  if (*got > charged)
    if (auto c = charge(*got - charged); !c) return base::unexpected(std::move(c.error()));
  if (content_hash_hex(out) != hash) return corrupt(entry + ": content does not match its hash");
  auto shared = std::make_shared<const std::vector<uint8_t>>(std::move(out));
  blobs_.emplace(std::string(hash), shared);
  return shared;
}

}  // namespace qv::format
