// Big-endian reading and writing under all PSD and PSB code: the read cursor, the writer with
// back-patched lengths, Pascal and UTF-16 strings, the rectangle, and the byte slices that the file
// model keeps. A read never goes past the end of its data: running short is `UnexpectedEof`.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "psd/error.hpp"

namespace qv::psd {

using Buffer = std::shared_ptr<const std::vector<uint8_t>>;
// Four raw bytes: signatures, block keys, blend keys.
using OsType = std::array<char, 4>;

constexpr OsType os_type(const char (&s)[5]) {
  return {s[0], s[1], s[2], s[3]};
}

// Bytes the file model keeps: a view into one shared buffer (the file that was read, so reading copies
// no section), or a buffer of its own. Equality compares the bytes.
class PsdBytes {
 public:
  PsdBytes() = default;
  explicit PsdBytes(std::vector<uint8_t> owned);
  PsdBytes(Buffer owner, std::span<const uint8_t> view) : owner_(std::move(owner)), view_(view) {}

  std::span<const uint8_t> span() const { return view_; }
  const uint8_t* data() const { return view_.data(); }
  uint64_t size() const { return view_.size(); }
  bool empty() const { return view_.empty(); }
  std::vector<uint8_t> to_vector() const { return {view_.begin(), view_.end()}; }

  friend bool operator==(const PsdBytes& a, const PsdBytes& b);

 private:
  Buffer owner_;
  std::span<const uint8_t> view_;
};

// Top, left, bottom, right.
struct PsdRect {
  int32_t top = 0, left = 0, bottom = 0, right = 0;
  int64_t width() const { return int64_t(right) - left; }
  int64_t height() const { return int64_t(bottom) - top; }
  friend bool operator==(const PsdRect&, const PsdRect&) = default;
};

// A read position over bytes that the caller owns; `owner`, when set, is the buffer those bytes live
// in, so that `read_slice` hands out views instead of copies.
struct PsdCursor {
  std::span<const uint8_t> data;
  uint64_t position = 0;
  Buffer owner;

  uint64_t length() const { return data.size(); }
  uint64_t remaining() const { return data.size() - position; }
};

PsdCursor cursor_over(const Buffer& buffer);

PsdResult<uint8_t> read_u8(PsdCursor& c);
PsdResult<uint16_t> read_u16(PsdCursor& c);
PsdResult<int16_t> read_i16(PsdCursor& c);
PsdResult<uint32_t> read_u32(PsdCursor& c);
PsdResult<int32_t> read_i32(PsdCursor& c);
PsdResult<uint64_t> read_u64(PsdCursor& c);
PsdResult<double> read_f64(PsdCursor& c);
// 8 bytes when is_psb, else 4.
PsdResult<uint64_t> read_length(PsdCursor& c, bool is_psb);
PsdResult<OsType> read_ostype(PsdCursor& c);
PsdResult<PsdRect> read_rect(PsdCursor& c);
PsdResult<std::span<const uint8_t>> read_bytes(PsdCursor& c, uint64_t n);
// The next n bytes as kept bytes: a view into the cursor's owner, or a copy when it has none.
PsdResult<PsdBytes> read_slice(PsdCursor& c, uint64_t n);
PsdResult<PsdCursor> take_cursor(PsdCursor& c, uint64_t n);
// The string's bytes as stored; the length byte, bytes and padding together fill a multiple of
// `alignment` (2 or 4).
PsdResult<std::span<const uint8_t>> read_pascal_string(PsdCursor& c, uint32_t alignment);
PsdResult<std::vector<uint16_t>> read_unicode_string(PsdCursor& c);
// Bytes from the position to the end, as kept bytes; the cursor ends at the end.
PsdBytes rest_of(PsdCursor& c);
// A view into the cursor's owner when it has one, else a copy.
PsdBytes keep(const PsdCursor& c, std::span<const uint8_t> bytes);

// A growable big-endian byte list. A length not yet known is written as a placeholder and patched
// with the count of bytes behind it.
class PsdWriter {
 public:
  std::vector<uint8_t>& bytes() { return bytes_; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  uint64_t size() const { return bytes_.size(); }

  void write_u8(uint8_t v) { bytes_.push_back(v); }
  void write_u16(uint16_t v);
  void write_i16(int16_t v) { write_u16(uint16_t(v)); }
  void write_u32(uint32_t v);
  void write_i32(int32_t v) { write_u32(uint32_t(v)); }
  void write_u64(uint64_t v);
  void write_f64(double v);
  void write_bytes(std::span<const uint8_t> b) { bytes_.insert(bytes_.end(), b.begin(), b.end()); }
  void write_ostype(const OsType& t);
  void write_rect(const PsdRect& r);
  // At most 255 bytes are kept; longer text is cut.
  void write_pascal_string(std::span<const uint8_t> b, uint32_t alignment);
  // A 4- or 8-byte length field written later; returns its position.
  uint64_t placeholder(bool wide);
  // Writes the count of bytes after the field at `at`; a 4-byte field refuses a count above 2^32 - 1.
  PsdStatus patch_length(uint64_t at, bool wide);

 private:
  std::vector<uint8_t> bytes_;
};

// Refuses a length that a 4-byte field cannot hold, with the "(use PSB)" text.
PsdStatus check_length32(uint64_t length);

// Block keys whose length is 8 bytes in PSB files.
extern const std::array<OsType, 21> PSB_WIDE_LENGTH_KEYS;
bool uses_wide_length(bool is_psb, const OsType& key);

std::string string_from_utf16_lossy(std::span<const uint16_t> units);
// Trailing NUL units are dropped before decoding.
std::string psd_unicode_to_string(std::span<const uint16_t> units);
std::string unicode_into_text(std::vector<uint16_t>&& units);
std::vector<uint16_t> encode_utf16_vec(std::string_view text);
std::vector<uint16_t> encode_utf16_nul(std::string_view text);

// Hands memory the allocator holds free back to the system. A save frees many large buffers of the
// same few sizes from many threads; the allocator keeps them for reuse, so without this the memory of
// the encoded channels would stay counted while the file that replaces them is written.
void return_free_memory();

}  // namespace qv::psd
