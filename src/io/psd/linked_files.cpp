/*
 * Walks a block of length-prefixed records in two ways. One parses each record fully and copies
 * out its name and data, which is how a file is looked up by id. The other only cuts the block
 * into slices and reads each id, so that a rebuild can drop or keep records without understanding
 * the rest of them. Both advance by the same padded length, so they must agree on the rounding.
 */
#include "io/psd/linked_files.hpp"

#include "base/numeric.hpp"
#include "base/text.hpp"
#include "psd/descriptor.hpp"
#include "psd/stream.hpp"

namespace qv::io {

namespace {

// Big-endian read of `n` bytes, at most 8 before the high ones shift out; callers check the range
// first.
uint64_t be(std::span<const uint8_t> b, size_t at, size_t n) {
  uint64_t v = 0;
  for (size_t k = 0; k < n; ++k) v = v << 8 | b[at + k];
  return v;
}

// The record's body (after its length field) when the whole record lies within the block.
std::optional<std::span<const uint8_t>> record_body(std::span<const uint8_t> block, uint64_t p) {
  if (!base::range_within(p, 8, block.size())) return std::nullopt;
  const uint64_t length = be(block, size_t(p), 8);
  if (!base::range_within(p + 8, length, block.size())) return std::nullopt;
  return block.subspan(size_t(p + 8), size_t(length));
}

// The id of a record body whose id fits: type, version, then a Pascal string.
std::optional<std::string> record_id(std::span<const uint8_t> body) {
  if (body.size() < 9) return std::nullopt;
  // The length byte sits at offset 8 and the characters start at 9, so an id of 36 bytes needs a
  // body of at least 45.
  const size_t k = body[8];
  if (k + 9 > body.size()) return std::nullopt;
  return base::utf8_lossy(std::string_view(reinterpret_cast<const char*>(body.data() + 9), k));
}

std::optional<LinkedFile> read_record(std::span<const uint8_t> body) {
  auto id = record_id(body);
  if (!id) return std::nullopt;
  const uint64_t size = body.size();
  uint64_t at = 9 + uint64_t(body[8]);
  if (!base::range_within(at, 4, size)) return std::nullopt;
  const uint64_t units = be(body, size_t(at), 4);
  at += 4;
  // The count is in 16-bit units and is checked before the vector is sized, so a broken count
  // cannot ask for a huge allocation. It comes from 4 bytes, so doubling it cannot overflow.
  if (!base::range_within(at, units * 2, size)) return std::nullopt;
  std::vector<uint16_t> name(static_cast<size_t>(units));
  for (size_t u = 0; u < name.size(); ++u) name[u] = uint16_t(be(body, size_t(at) + 2 * u, 2));
  at += units * 2;
  // File type, creator, data length and the descriptor flag end before the record's last byte.
  if (!(at + 17 < size)) return std::nullopt;
  const uint64_t data_length = be(body, size_t(at + 8), 8);
  const bool has_descriptor = body[size_t(at + 16)] != 0;
  at += 17;
  if (has_descriptor) {
    const auto parsed = psd::parse_versioned_descriptor(body.subspan(size_t(at)));
    if (!parsed) return std::nullopt;
    // The file's data starts after the descriptor, so `data_length` can only be checked once the
    // descriptor's size is known.
    at += parsed->consumed;
  }
  if (std::string_view(reinterpret_cast<const char*>(body.data()), 4) != "liFD") return std::nullopt;
  if (!base::range_within(at, data_length, size)) return std::nullopt;
  const auto data = body.subspan(size_t(at), size_t(data_length));
  return LinkedFile{std::move(*id), psd::psd_unicode_to_string(name), {data.begin(), data.end()}};
}

bool is_linked_key(const std::array<char, 4>& key) {
  const std::string_view k(key.data(), 4);
  return k == "lnk2" || k == "lnk3" || k == "lnkD";
}

}  // namespace

std::vector<LinkedFile> linked_files_from_block(std::span<const uint8_t> block) {
  std::vector<LinkedFile> out;
  for (uint64_t p = 0;;) {
    const auto body = record_body(block, p);
    if (!body) break;
    if (auto file = read_record(*body)) out.push_back(std::move(*file));
    // Rounds up to a multiple of 4: a 21-byte body at 0 ends at 29 and the next record starts at
    // 32. This also runs after a record that did not read, so the ones behind it are still found.
    p = (p + 8 + body->size() + 3) & ~uint64_t{3};
  }
  return out;
}

std::optional<LinkedFile> find_linked_file(std::span<const doc::PsdGlobalBlock> blocks, std::string_view id) {
  for (const doc::PsdGlobalBlock& b : blocks) {
    if (!is_linked_key(b.key) || !b.data) continue;
    // Each block searched has all its readable files copied out before the ids are compared, so a
    // lookup costs more than the one file it returns.
    for (LinkedFile& f : linked_files_from_block(*b.data))
      if (f.id == id) return std::move(f);
  }
  return std::nullopt;
}

std::vector<LinkedRecordSlice> split_linked_file_records(std::span<const uint8_t> block) {
  std::vector<LinkedRecordSlice> out;
  for (uint64_t p = 0; p < block.size();) {
    const uint64_t remaining = block.size() - p;
    const auto body = record_body(block, p);
    if (!body) {
      out.push_back({std::nullopt, block.subspan(size_t(p))});
      break;
    }
    const uint64_t padded = (body->size() + 11) & ~uint64_t{3};
    // The last record may lack its padding: a 21-byte body in a 29-byte block pads to 32 but is
    // cut to 29. Joined in order, the slices give back the block exactly.
    const uint64_t length = std::min(remaining, padded);
    out.push_back({record_id(*body), block.subspan(size_t(p), size_t(length))});
    p += length;
  }
  return out;
}

// Needs only a readable id, so it can list records that the full parse passes over, such as those
// of another type.
std::vector<std::string> linked_file_ids(std::span<const uint8_t> block) {
  std::vector<std::string> out;
  for (LinkedRecordSlice& s : split_linked_file_records(block))
    if (s.id) out.push_back(std::move(*s.id));
  return out;
}

std::optional<std::vector<uint8_t>> rebuild_linked_files(std::span<const uint8_t> block,
                                                         const std::function<bool(std::string_view id)>& keep,
                                                         std::span<const std::vector<uint8_t>> added_records) {
  const auto slices = split_linked_file_records(block);
  // `keep` can be asked about the same id here and again while copying, so it must give the same
  // answer both times.
  const bool all_kept =
      std::all_of(slices.begin(), slices.end(), [&](const LinkedRecordSlice& s) { return !s.id || keep(*s.id); });
  if (all_kept && added_records.empty()) return std::nullopt;
  std::vector<uint8_t> out;
  out.reserve(block.size());
  for (const LinkedRecordSlice& s : slices)
    if (!s.id || keep(*s.id)) out.insert(out.end(), s.bytes.begin(), s.bytes.end());
  for (const auto& r : added_records) out.insert(out.end(), r.begin(), r.end());
  // When every record is dropped and none added this is an empty vector, which differs from the
  // empty optional that means unchanged.
  return out;
}

}  // namespace qv::io
