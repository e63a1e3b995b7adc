/*
 * Writes a byte stream to memory or to a file descriptor and lets earlier bytes be overwritten
 * once their values are known. The file output splits the stream in two: the first written_ bytes
 * are in the file and the buffer holds what follows, so an append may flush and a patch may touch
 * both halves. All file access names its offset explicitly and leaves the descriptor's own
 * position alone. Call flush() after the last append, because nothing here writes the remaining
 * buffer on destruction.
 */
#include "psd/output.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace qv::psd {

namespace {

PsdError write_error(int err) {
  if (err == ENOSPC) return PsdError::invalid("cannot write the file: the disk is full");
  return PsdError::invalid("cannot write the file: " + std::string(std::strerror(err)));
}

// One pwrite may store fewer bytes than asked, so the loop advances both the span and the offset
// until nothing is left. An interrupted call is simply repeated.
PsdStatus pwrite_all(int fd, std::span<const uint8_t> bytes, uint64_t at) {
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), off_t(at));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(write_error(errno));
    // No progress without an error is reported as an I/O error; otherwise the loop could spin
    // forever.
    if (n == 0) return fail(write_error(EIO));
    bytes = bytes.subspan(size_t(n));
    at += uint64_t(n);
  }
  return {};
}

PsdStatus pread_all(int fd, std::span<uint8_t> out, uint64_t at) {
  while (!out.empty()) {
    const ssize_t n = ::pread(fd, out.data(), out.size(), off_t(at));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(PsdError::invalid("cannot read back the file: " + std::string(std::strerror(errno))));
    // A return of 0 is the end of the file, so the requested range reaches past it.
    if (n == 0) return fail(PsdError::invalid("cannot read back the file: it is shorter than written"));
    out = out.subspan(size_t(n));
    at += uint64_t(n);
  }
  return {};
}

}  // namespace

PsdStatus PsdMemoryOutput::append(std::span<const uint8_t> bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return {};
}

PsdStatus PsdMemoryOutput::patch(uint64_t at, std::span<const uint8_t> bytes) {
  // Testing at first keeps the subtraction from wrapping, and comparing with the difference avoids
  // an overflow in at + size.
  if (at > bytes_.size() || bytes.size() > bytes_.size() - at) return fail(PsdError::invalid("patch past the end"));
  std::copy(bytes.begin(), bytes.end(), bytes_.begin() + ptrdiff_t(at));
  return {};
}

PsdFileOutput::PsdFileOutput(int fd, size_t buffer_bytes) : fd_(fd), capacity_(std::max<size_t>(buffer_bytes, 4096)) {
  buffer_.reserve(capacity_);
}

// On failure written_ and the buffer stay as they were, so position() is unchanged and another
// flush would write the same bytes at the same place.
PsdStatus PsdFileOutput::flush() {
  if (buffer_.empty()) return {};
  if (auto ok = pwrite_all(fd_, buffer_, written_); !ok) return ok;
  written_ += buffer_.size();
  buffer_.clear();
  return {};
}

PsdStatus PsdFileOutput::append(std::span<const uint8_t> bytes) {
  if (buffer_.size() + bytes.size() > capacity_) {
    // Buffered bytes must reach the file before a large piece is written directly, or that piece
    // would land at their offset.
    if (auto ok = flush(); !ok) return ok;
    // A piece larger than the buffer goes straight to the file.
    if (bytes.size() >= capacity_) {
      if (auto ok = pwrite_all(fd_, bytes, written_); !ok) return ok;
      written_ += bytes.size();
      return {};
    }
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  return {};
}

PsdStatus PsdFileOutput::patch(uint64_t at, std::span<const uint8_t> bytes) {
  if (at > position() || bytes.size() > position() - at) return fail(PsdError::invalid("patch past the end"));
  // The part in the file, then the part still in the buffer.
  const uint64_t in_file = at < written_ ? std::min<uint64_t>(bytes.size(), written_ - at) : 0;
  // With 100 bytes in the file and a patch of 8 at 96, four go to offset 96 in the file and the
  // other four to the start of the buffer.
  if (in_file)
    if (auto ok = pwrite_all(fd_, bytes.first(size_t(in_file)), at); !ok) return ok;
  if (in_file < bytes.size())
    std::copy(bytes.begin() + ptrdiff_t(in_file), bytes.end(),
              buffer_.begin() + ptrdiff_t(at + in_file - written_));
  return {};
}

// Width must not exceed the 8 bytes of b. Higher bytes of value are dropped: 0x10002 with width 2
// stores 00 02.
PsdStatus patch_be(PsdOutput& out, uint64_t at, uint64_t value, unsigned width) {
  uint8_t b[8];
  for (unsigned i = 0; i < width; ++i) b[i] = uint8_t(value >> (8 * (width - 1 - i)));
  return out.patch(at, std::span<const uint8_t>(b, width));
}

// Copies in chunks of at most 4 MiB, so 10 MiB takes chunks of 4, 4 and 2. If a later chunk fails,
// the earlier ones remain in out.
PsdStatus append_file(PsdOutput& out, int fd, uint64_t length) {
  std::vector<uint8_t> chunk(size_t(std::min<uint64_t>(length, uint64_t{4} << 20)));
  for (uint64_t at = 0; at < length;) {
    const auto n = size_t(std::min<uint64_t>(chunk.size(), length - at));
    if (auto ok = pread_all(fd, std::span(chunk).first(n), at); !ok) return ok;
    if (auto ok = out.append(std::span<const uint8_t>(chunk).first(n)); !ok) return ok;
    at += n;
  }
  return {};
}

}  // namespace qv::psd
