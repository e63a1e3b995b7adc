// Big-endian cursor, writer and strings.
#include "psd/stream.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "base/memory.hpp"
#include "base/text.hpp"
#include "cms/text_util.hpp"

namespace qv::psd {

// Converts between big-endian bytes and numbers, rectangles and strings. Reads check the bytes
// remaining before they touch data, and a cursor advances only past bytes that were there.
// take_cursor narrows a cursor to one section and passes the owner on, so slices kept from nested
// sections still share the file's buffer; without an owner they are copied. Writing appends to one
// growing list, where a length not yet known takes a placeholder call first and a patch_length
// call once its content is written.
PsdBytes::PsdBytes(std::vector<uint8_t> owned) {
  auto buf = std::make_shared<const std::vector<uint8_t>>(std::move(owned));
  // The view is taken before buf is moved from. Moving the shared pointer leaves the bytes where
  // they are, so the view stays valid.
  view_ = std::span<const uint8_t>(buf->data(), buf->size());
  owner_ = std::move(buf);
}

bool operator==(const PsdBytes& a, const PsdBytes& b) {
  return std::ranges::equal(a.view_, b.view_);
}

// The buffer must not be null. The cursor shares ownership, so slices kept from it hold the whole
// buffer alive after the caller drops its own pointer.
PsdCursor cursor_over(const Buffer& buffer) {
  return PsdCursor{std::span<const uint8_t>(buffer->data(), buffer->size()), 0, buffer};
}

namespace {

// Fails unless n bytes remain; the offset is where the read starts.
PsdStatus need(const PsdCursor& c, uint64_t n) {
  // Compared with what remains, not as position + n, which could wrap for a huge 64-bit length.
  // With 3 bytes left and n = 4 the error reports 1 byte missing.
  if (n > c.remaining()) return fail(PsdError::eof(c.position, n - c.remaining()));
  return {};
}

template <typename T>
PsdResult<T> read_be(PsdCursor& c) {
  if (auto ok = need(c, sizeof(T)); !ok) return fail(ok.error());
  T v = 0;
  // Each step shifts the earlier bytes up by 8 bits: 01 02 gives 1, then 0x0102 = 258.
  for (size_t i = 0; i < sizeof(T); ++i) v = T(uint64_t(v) << 8 | c.data[c.position + i]);
  c.position += sizeof(T);
  return v;
}

}  // namespace

PsdResult<uint8_t> read_u8(PsdCursor& c) {
  return read_be<uint8_t>(c);
}
PsdResult<uint16_t> read_u16(PsdCursor& c) {
  return read_be<uint16_t>(c);
}
PsdResult<uint32_t> read_u32(PsdCursor& c) {
  return read_be<uint32_t>(c);
}
PsdResult<uint64_t> read_u64(PsdCursor& c) {
  return read_be<uint64_t>(c);
}

// The cast reinterprets the bits as two's complement: FF FE becomes -2.
PsdResult<int16_t> read_i16(PsdCursor& c) {
  auto v = read_u16(c);
  if (!v) return fail(v.error());
  return int16_t(*v);
}

PsdResult<int32_t> read_i32(PsdCursor& c) {
  auto v = read_u32(c);
  if (!v) return fail(v.error());
  return int32_t(*v);
}

PsdResult<double> read_f64(PsdCursor& c) {
  auto v = read_u64(c);
  if (!v) return fail(v.error());
  return std::bit_cast<double>(*v);
}

PsdResult<uint64_t> read_length(PsdCursor& c, bool is_psb) {
  if (is_psb) return read_u64(c);
  auto v = read_u32(c);
  if (!v) return fail(v.error());
  return uint64_t(*v);
}

PsdResult<OsType> read_ostype(PsdCursor& c) {
  if (auto ok = need(c, 4); !ok) return fail(ok.error());
  OsType t;
  // Copied in stored order with no byte swap, so a key compares directly with os_type("8BIM").
  std::memcpy(t.data(), c.data.data() + c.position, 4);
  c.position += 4;
  return t;
}

PsdResult<PsdRect> read_rect(PsdCursor& c) {
  // Checking all 16 bytes first makes the four unchecked dereferences valid and leaves the cursor
  // unmoved when the rectangle is cut short.
  if (auto ok = need(c, 16); !ok) return fail(ok.error());
  PsdRect r;
  r.top = *read_i32(c);
  r.left = *read_i32(c);
  r.bottom = *read_i32(c);
  r.right = *read_i32(c);
  return r;
}

PsdResult<std::span<const uint8_t>> read_bytes(PsdCursor& c, uint64_t n) {
  if (auto ok = need(c, n); !ok) return fail(ok.error());
  auto s = c.data.subspan(c.position, n);
  c.position += n;
  return s;
}

// With an owner set, `bytes` must lie inside that owner's buffer, because the view is stored as it
// is and only the owner keeps it alive.
PsdBytes keep(const PsdCursor& c, std::span<const uint8_t> bytes) {
  if (c.owner) return PsdBytes(c.owner, bytes);
  return PsdBytes(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

PsdResult<PsdBytes> read_slice(PsdCursor& c, uint64_t n) {
  auto s = read_bytes(c, n);
  if (!s) return fail(s.error());
  return keep(c, *s);
}

PsdBytes rest_of(PsdCursor& c) {
  auto s = c.data.subspan(c.position);
  c.position = c.data.size();
  return keep(c, s);
}

// Moves `c` past the section. The new cursor ends where the section ends, so a bad length inside
// cannot run into what follows, and its error offsets count from the section's start.
PsdResult<PsdCursor> take_cursor(PsdCursor& c, uint64_t n) {
  auto s = read_bytes(c, n);
  if (!s) return fail(s.error());
  return PsdCursor{*s, 0, c.owner};
}

namespace {
uint64_t pascal_padding(uint64_t n, uint32_t alignment) {
  // The + 1 is the length byte; the outer modulo turns a full `alignment` into 0. With alignment
  // 4, n = 3 needs 0 bytes and n = 4 needs 3, for 8 in total.
  return (alignment - (n + 1) % alignment) % alignment;
}
}  // namespace

PsdResult<std::span<const uint8_t>> read_pascal_string(PsdCursor& c, uint32_t alignment) {
  auto n = read_u8(c);
  if (!n) return fail(n.error());
  auto s = read_bytes(c, *n);
  if (!s) return fail(s.error());
  // Padding must be present, even after an empty string, but its value is not checked.
  if (auto pad = read_bytes(c, pascal_padding(*n, alignment)); !pad) return fail(pad.error());
  return *s;
}

PsdResult<std::vector<uint16_t>> read_unicode_string(PsdCursor& c) {
  auto count = read_u32(c);
  if (!count) return fail(count.error());
  // Widened before doubling: a count of 0x80000000 would wrap to 0 in 32 bits and pass the check.
  const uint64_t bytes = uint64_t(*count) * 2;
  // Checked before the vector is allocated, so a corrupt count cannot request gigabytes; it also
  // makes the dereference in the loop valid.
  if (auto ok = need(c, bytes); !ok) return fail(ok.error());
  std::vector<uint16_t> units(*count);
  for (auto& u : units) u = *read_u16(c);
  return units;
}

void PsdWriter::write_u16(uint16_t v) {
  bytes_.push_back(uint8_t(v >> 8));
  bytes_.push_back(uint8_t(v));
}

void PsdWriter::write_u32(uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) bytes_.push_back(uint8_t(v >> s));
}

void PsdWriter::write_u64(uint64_t v) {
  for (int s = 56; s >= 0; s -= 8) bytes_.push_back(uint8_t(v >> s));
}

void PsdWriter::write_f64(double v) {
  write_u64(std::bit_cast<uint64_t>(v));
}

void PsdWriter::write_ostype(const OsType& t) {
  for (char ch : t) bytes_.push_back(uint8_t(ch));
}

void PsdWriter::write_rect(const PsdRect& r) {
  write_i32(r.top);
  write_i32(r.left);
  write_i32(r.bottom);
  write_i32(r.right);
}

void PsdWriter::write_pascal_string(std::span<const uint8_t> b, uint32_t alignment) {
  // Length byte and padding both follow the cut size: 300 bytes are stored as 255, which with the
  // length byte fill 256 and need no padding at alignment 4.
  const uint64_t n = std::min<uint64_t>(b.size(), 255);
  write_u8(uint8_t(n));
  write_bytes(b.first(n));
  bytes_.resize(bytes_.size() + pascal_padding(n, alignment), 0);
}

// Returns an offset, not a pointer, because later writes may reallocate the list.
uint64_t PsdWriter::placeholder(bool wide) {
  const uint64_t at = bytes_.size();
  bytes_.resize(at + (wide ? 8 : 4), 0);
  return at;
}

// `wide` must match the placeholder call. Everything appended since then is counted, so call this
// before writing bytes the length should not cover.
PsdStatus PsdWriter::patch_length(uint64_t at, bool wide) {
  const uint64_t width = wide ? 8 : 4;
  // A 4-byte field at 10 in a list of 34 bytes gets 34 - 10 - 4 = 20.
  const uint64_t value = bytes_.size() - at - width;
  if (!wide) {
    // On failure the field keeps its zeros and the content stays in the list.
    if (auto ok = check_length32(value); !ok) return ok;
  }
  for (uint64_t i = 0; i < width; ++i) bytes_[at + i] = uint8_t(value >> (8 * (width - 1 - i)));
  return {};
}

PsdStatus check_length32(uint64_t length) {
  if (length > kMaxLength32) return fail(PsdError::limit(kUsePsbText));
  return {};
}

const std::array<OsType, 21> PSB_WIDE_LENGTH_KEYS = {
    os_type("LMsk"), os_type("Lr16"), os_type("Lr32"), os_type("Layr"), os_type("Mt16"), os_type("Mt32"),
    os_type("Mtrn"), os_type("Alph"), os_type("FMsk"), os_type("lnk2"), os_type("lnk3"), os_type("lnkE"),
    os_type("FEid"), os_type("FXid"), os_type("FELS"), os_type("PxSD"), os_type("extd"), os_type("extn"),
    os_type("cinf"), os_type("pths"), os_type("artd")};

bool uses_wide_length(bool is_psb, const OsType& key) {
  return is_psb && std::ranges::find(PSB_WIDE_LENGTH_KEYS, key) != PSB_WIDE_LENGTH_KEYS.end();
}

std::string string_from_utf16_lossy(std::span<const uint16_t> units) {
  return cms::decode_utf16_lossy(units);
}

std::string psd_unicode_to_string(std::span<const uint16_t> units) {
  // Only the run of zeros at the end goes; a zero between other units is kept.
  size_t n = units.size();
  while (n > 0 && units[n - 1] == 0) --n;
  return cms::decode_utf16_lossy(units.first(n));
}

std::string unicode_into_text(std::vector<uint16_t>&& units) {
  // Taking the units into a local frees their storage on return instead of leaving it with the
  // caller.
  std::vector<uint16_t> owned = std::move(units);
  return psd_unicode_to_string(owned);
}

std::vector<uint16_t> encode_utf16_vec(std::string_view text) {
  return cms::encode_utf16(text);
}

// Empty text still gives one unit, the zero.
std::vector<uint16_t> encode_utf16_nul(std::string_view text) {
  auto units = cms::encode_utf16(text);
  units.push_back(0);
  return units;
}

void return_free_memory() { base::return_free_memory(); }

}  // namespace qv::psd
