/*
 * Recognises camera raw files and reads TIFF directories and field values from a byte span.
 * open_tiff takes the byte order from the signature, read_ifd turns one directory into entries
 * that hold only the position of their values, and read_ifd_chain follows the links between
 * directories. Numbers are decoded later, on demand, by entry_uint and entry_real, whose
 * dereferences of the view's reads rely on the count and bounds check in value_at.
 * sniff_camera_raw tries the leading bytes first and walks the directories only when those leave
 * the kind open.
 */
#include "raw/tiff.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "base/text.hpp"

namespace qv::raw {
namespace {

constexpr uint16_t kTagPhotometric = 262, kTagMake = 271, kTagSubIfds = 330, kTagExifIfd = 34665;
constexpr uint16_t kTagDngVersion = 50706;
// The first cap limits how many directories a walk tries to read. The second bounds what a list
// read reserves: a longer list is cut to its first 1,048,576 values, not rejected.
constexpr uint64_t kMaxChainIfds = 64, kMaxListValues = 1048576;

bool starts(std::span<const uint8_t> b, uint64_t at, std::string_view text) {
  return b.size() >= at + text.size() && std::memcmp(b.data() + at, text.data(), text.size()) == 0;
}

enum class Signature { None, Standard, Rw2, Orf };

// Sets `little` only on a match; with None it keeps the caller's value.
Signature signature(std::span<const uint8_t> b, bool& little) {
  if (b.size() < 4) return Signature::None;
  // The 42 is a 16-bit number in the file's own byte order, so its zero byte changes sides between
  // the two forms.
  if (b[0] == 'I' && b[1] == 'I' && b[2] == 42 && b[3] == 0) return little = true, Signature::Standard;
  if (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && b[3] == 42) return little = false, Signature::Standard;
  // The explicit length keeps the trailing NUL in the comparison; a view made from the bare
  // literal would end after "IIU" and accept any fourth byte.
  if (starts(b, 0, std::string_view("IIU\0", 4))) return little = true, Signature::Rw2;
  if (starts(b, 0, "IIRO") || starts(b, 0, "IIRS")) return little = true, Signature::Orf;
  if (starts(b, 0, "MMOR")) return little = false, Signature::Orf;
  return Signature::None;
}

// Value number `index` of the entry: its position, or nothing when it lies past the count or the file.
std::optional<uint64_t> value_at(const TiffReader& reader, const TiffEntry& entry, uint64_t index) {
  const uint64_t size = tiff_type_size(entry.type);
  if (size == 0 || index >= entry.count) return std::nullopt;
  // Index 3 of a type 5 entry (8 bytes a value) at position 100 gives 100 + 24 = 124, and bytes
  // 124 to 131 must all exist.
  const auto rel = base::checked_mul(index, size);
  const auto pos = rel ? base::checked_add(entry.value_position, *rel) : std::nullopt;
  if (!pos || !reader.view.holds(*pos, size)) return std::nullopt;
  return pos;
}

bool is_raw_photometric(const TiffReader& reader, const TiffIfd& ifd) {
  const auto p = tag_uint(reader, ifd, kTagPhotometric);
  return p && (*p == 32803 || *p == 34892);
}

}  // namespace

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  // Bytes outside a to z pass unchanged, so multi-byte UTF-8 text stays intact and the locale
  // plays no part.
  for (char& c : out) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return out;
}

// The 0 for unknown types matters to callers: value_at refuses such entries, and read_ifd sees a
// payload of no bytes.
uint64_t tiff_type_size(uint16_t type) {
  switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: case 12: return 8;
    default: return 0;
  }
}

std::optional<TiffReader> open_tiff(std::span<const uint8_t> bytes) {
  bool little = true;
  // Eight bytes cover the signature and the first directory offset, which is what lets the read at
  // 4 be dereferenced unchecked.
  if (bytes.size() < 8 || signature(bytes, little) == Signature::None) return std::nullopt;
  TiffReader reader{ByteView{bytes, little}, 0};
  reader.first_ifd_offset = *reader.view.u32(4);
  return reader;
}

// An entry count of zero or above 4096 rejects the directory, while a table cut off by the end of
// the data keeps the entries before the cut.
std::optional<TiffIfd> read_ifd(const TiffReader& reader, uint64_t offset) {
  const auto count = reader.view.u16(offset);
  if (!count || *count == 0 || *count > 4096) return std::nullopt;
  TiffIfd ifd;
  ifd.offset = offset;
  ifd.entries.reserve(*count);
  for (uint64_t i = 0; i < *count; ++i) {
    const uint64_t at = offset + 2 + 12 * i;
    // Covers tag, type and count only; the four value bytes that follow are checked when they are
    // used.
    if (!reader.view.holds(at, 8)) break;
    TiffEntry e;
    e.tag = *reader.view.u16(at);
    e.type = *reader.view.u16(at + 2);
    e.count = *reader.view.u32(at + 4);
    const uint64_t bytes = uint64_t{e.count} * tiff_type_size(e.type);
    // Values that fit in four bytes sit in the entry itself, longer ones behind an offset: two
    // type 3 values take 4 bytes and stay inline, three take 6 and do not. The position is not
    // checked against the file here; the value readers do that.
    if (bytes <= 4) {
      e.value_position = at + 8;
    } else {
      const auto off = reader.view.u32(at + 8);
      if (!off) return std::nullopt;
      e.value_position = *off;
    }
    ifd.entries.push_back(e);
  }
  return ifd;
}

// The stack is last in, first out, so each directory pushes its links in the reverse of the order
// in which they are to be visited.
std::vector<TiffIfd> read_ifd_chain(const TiffReader& reader) {
  std::vector<TiffIfd> out;
  std::vector<uint64_t> stack{reader.first_ifd_offset}, visited;
  while (!stack.empty()) {
    const uint64_t offset = stack.back();
    stack.pop_back();
    // Stops cycles and repeated links. Offsets that turn out unreadable count towards the cap too,
    // and once it is reached the rest of the stack is just drained.
    if (offset == 0 || visited.size() >= kMaxChainIfds ||
        std::find(visited.begin(), visited.end(), offset) != visited.end())
      continue;
    visited.push_back(offset);
    auto ifd = read_ifd(reader, offset);
    if (!ifd) continue;
    // The link to the next directory follows the last entry: a directory at 8 with 3 entries has
    // it at 8 + 2 + 36 = 46. Pushed first, it is visited after everything below this directory.
    if (const auto next = reader.view.u32(offset + 2 + 12 * uint64_t{ifd->entries.size()}); next && *next != 0 &&
        *next < reader.view.size())
      stack.push_back(*next);
    for (const uint16_t tag : {kTagSubIfds, kTagExifIfd}) {
      const auto entry = find_entry(*ifd, tag);
      if (!entry) continue;
      std::vector<uint32_t> offsets = entry_uints(reader, *entry);
      if (offsets.size() > 16) offsets.resize(16);
      // Pushed backwards so that the first listed offset is popped first.
      for (auto it = offsets.rbegin(); it != offsets.rend(); ++it) stack.push_back(*it);
    }
    out.push_back(std::move(*ifd));
  }
  return out;
}

// When a tag is repeated, the first entry wins.
std::optional<TiffEntry> find_entry(const TiffIfd& ifd, uint16_t tag) {
  for (const TiffEntry& e : ifd.entries)
    if (e.tag == tag) return e;
  return std::nullopt;
}

// Absent for text, rational and floating-point types as well as for values out of reach.
std::optional<uint32_t> entry_uint(const TiffReader& reader, const TiffEntry& entry, uint64_t index) {
  const auto pos = value_at(reader, entry, index);
  if (!pos) return std::nullopt;
  const ByteView& v = reader.view;
  switch (entry.type) {
    case 1: case 7: return *v.u8(*pos);
    case 3: return *v.u16(*pos);
    case 4: case 13: return *v.u32(*pos);
    // Reread as signed, so a byte 0xFF is -1 and counts as absent, not as 255.
    case 6: { const auto s = static_cast<int8_t>(*v.u8(*pos)); return s < 0 ? std::nullopt : std::optional<uint32_t>(s); }
    case 8: { const auto s = static_cast<int16_t>(*v.u16(*pos)); return s < 0 ? std::nullopt : std::optional<uint32_t>(s); }
    case 9: { const auto s = static_cast<int32_t>(*v.u32(*pos)); return s < 0 ? std::nullopt : std::optional<uint32_t>(s); }
    default: return std::nullopt;
  }
}

std::optional<double> entry_real(const TiffReader& reader, const TiffEntry& entry, uint64_t index) {
  const auto pos = value_at(reader, entry, index);
  if (!pos) return std::nullopt;
  const ByteView& v = reader.view;
  double r = 0;
  switch (entry.type) {
    case 1: case 7: r = *v.u8(*pos); break;
    case 6: r = static_cast<int8_t>(*v.u8(*pos)); break;
    case 3: r = *v.u16(*pos); break;
    case 8: r = static_cast<int16_t>(*v.u16(*pos)); break;
    case 4: case 13: r = *v.u32(*pos); break;
    case 9: r = static_cast<int32_t>(*v.u32(*pos)); break;
    // Numerator first, then denominator: 5 and 2 give 2.5. A zero denominator makes the value
    // absent.
    case 5: {
      const uint32_t n = *v.u32(*pos), d = *v.u32(*pos + 4);
      if (d == 0) return std::nullopt;
      r = static_cast<double>(n) / static_cast<double>(d);
      break;
    }
    case 10: {
      const auto n = static_cast<int32_t>(*v.u32(*pos)), d = static_cast<int32_t>(*v.u32(*pos + 4));
      if (d == 0) return std::nullopt;
      r = static_cast<double>(n) / static_cast<double>(d);
      break;
    }
    case 11: {
      const uint32_t bits = *v.u32(*pos);
      float f;
      std::memcpy(&f, &bits, 4);
      r = f;
      break;
    }
    case 12: {
      const uint64_t bits = *v.u64(*pos);
      std::memcpy(&r, &bits, 8);
      break;
    }
    default: return std::nullopt;
  }
  // Types 11 and 12 can encode NaN or infinity; callers get finite numbers only.
  if (!std::isfinite(r)) return std::nullopt;
  return r;
}

// Any known field type is accepted and read as bytes. Text ends at the first NUL, and text that is
// blank after trimming counts as absent.
std::optional<std::string> entry_string(std::span<const uint8_t> bytes, const TiffEntry& entry) {
  const auto len = base::checked_mul(entry.count, tiff_type_size(entry.type));
  if (!len || !base::range_within(entry.value_position, *len, bytes.size())) return std::nullopt;
  std::string_view raw(reinterpret_cast<const char*>(bytes.data() + entry.value_position), *len);
  if (const size_t nul = raw.find('\0'); nul != std::string_view::npos) raw = raw.substr(0, nul);
  const std::string text = base::utf8_lossy(raw);
  const std::string_view trimmed = base::trim_unicode_space(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::vector<uint32_t> entry_uints(const TiffReader& reader, const TiffEntry& entry) {
  const uint64_t n = std::min<uint64_t>(entry.count, kMaxListValues);
  std::vector<uint32_t> out;
  // Testing the last value first rejects a count the file cannot back before memory is reserved
  // for it.
  if (n == 0 || !value_at(reader, entry, n - 1)) return out;
  out.reserve(n);
  for (uint64_t i = 0; i < n; ++i) {
    const auto v = entry_uint(reader, entry, i);
    // One unreadable value empties the whole list, so a returned value's index is its index in the
    // file.
    if (!v) return {};
    out.push_back(*v);
  }
  return out;
}

// Follows the rules of entry_uints; a missing tag also gives an empty list.
std::vector<double> entry_reals(const TiffReader& reader, const TiffIfd& ifd, uint16_t tag) {
  const auto entry = find_entry(ifd, tag);
  std::vector<double> out;
  if (!entry) return out;
  const uint64_t n = std::min<uint64_t>(entry->count, kMaxListValues);
  if (n == 0 || !value_at(reader, *entry, n - 1)) return out;
  out.reserve(n);
  for (uint64_t i = 0; i < n; ++i) {
    const auto v = entry_real(reader, *entry, i);
    if (!v) return {};
    out.push_back(*v);
  }
  return out;
}

// A missing tag, a count of zero and an unreadable or negative value all come back as absent, with
// no way to tell them apart.
std::optional<uint32_t> tag_uint(const TiffReader& reader, const TiffIfd& ifd, uint16_t tag) {
  const auto e = find_entry(ifd, tag);
  return e ? entry_uint(reader, *e, 0) : std::nullopt;
}

std::vector<uint32_t> tag_uints(const TiffReader& reader, const TiffIfd& ifd, uint16_t tag) {
  const auto e = find_entry(ifd, tag);
  return e ? entry_uints(reader, *e) : std::vector<uint32_t>{};
}

std::optional<std::string> tag_string(const TiffReader& reader, const TiffIfd& ifd, uint16_t tag) {
  const auto e = find_entry(ifd, tag);
  return e ? entry_string(reader.bytes(), *e) : std::nullopt;
}

std::optional<std::string> first_string(const TiffReader& reader, const std::vector<TiffIfd>& ifds, uint16_t tag) {
  for (const TiffIfd& ifd : ifds)
    if (auto text = tag_string(reader, ifd, tag)) return text;
  return std::nullopt;
}

// The 0x7000 tag and the make may sit in different directories, and a different make in one
// directory does not end the search.
bool is_sony_raw(const TiffReader& reader, const std::vector<TiffIfd>& ifds) {
  const bool marked = std::any_of(ifds.begin(), ifds.end(), [](const TiffIfd& ifd) {
    return find_entry(ifd, 0x7000).has_value();
  });
  if (!marked) return false;
  for (const TiffIfd& ifd : ifds) {
    const auto e = find_entry(ifd, kTagMake);
    if (!e) continue;
    const auto make = entry_string(reader.bytes(), *e);
    if (make && make->size() >= 4 && ascii_upper(*make).starts_with("SONY")) return true;
  }
  return false;
}

std::optional<CameraRawKind> sniff_camera_raw(std::span<const uint8_t> bytes) {
  if (bytes.size() >= 12 && starts(bytes, 4, "ftypcrx ")) return CameraRawKind::Cr3;
  if (bytes.size() >= 15 && starts(bytes, 0, "FUJIFILMCCD-RAW")) return CameraRawKind::Raf;
  bool little = true;
  const Signature sig = signature(bytes, little);
  // The size test also guarantees that open_tiff succeeds below, where its result is dereferenced.
  if (sig == Signature::None || bytes.size() < 8) return std::nullopt;
  if (sig == Signature::Rw2) return CameraRawKind::Rw2;
  if (sig == Signature::Orf) return CameraRawKind::Orf;
  if (bytes.size() >= 11 && bytes[8] == 'C' && bytes[9] == 'R' && bytes[10] == 2) return CameraRawKind::Cr2;
  const TiffReader reader = *open_tiff(bytes);
  const std::vector<TiffIfd> ifds = read_ifd_chain(reader);
  // Tested before the make, so a file with this tag is Dng even when its make starts with SONY.
  for (const TiffIfd& ifd : ifds)
    if (find_entry(ifd, kTagDngVersion)) return CameraRawKind::Dng;
  // The first directory with a raw photometric value decides, since every path past the test
  // returns. The make comes from the first directory that has one, not necessarily this one;
  // without any, the result is TiffEpRaw.
  for (const TiffIfd& ifd : ifds) {
    if (!is_raw_photometric(reader, ifd)) continue;
    const std::string make = ascii_upper(first_string(reader, ifds, kTagMake).value_or(""));
    if (make.starts_with("NIKON")) return CameraRawKind::Nef;
    if (make.starts_with("SONY")) return CameraRawKind::Arw;
    if (make.starts_with("PENTAX") || make.starts_with("RICOH")) return CameraRawKind::Pef;
    if (make.starts_with("OLYMPUS") || make.starts_with("OM DIGITAL")) return CameraRawKind::Orf;
    return CameraRawKind::TiffEpRaw;
  }
  // Reached only when no directory has a raw photometric value.
  if (is_sony_raw(reader, ifds)) return CameraRawKind::Arw;
  return std::nullopt;
}

}  // namespace qv::raw
