// Where a file too large to build in memory is written: bytes appended at the end, earlier bytes
// patched in place (lengths and row-count tables known only once what they count is written), and a
// cut back to an earlier length. The file output buffers its appends and writes them with pwrite.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "psd/error.hpp"

namespace qv::psd {

class PsdOutput {
 public:
  virtual ~PsdOutput() = default;
  // Bytes written so far; the next append goes there.
  virtual uint64_t position() const = 0;
  virtual PsdStatus append(std::span<const uint8_t> bytes) = 0;
  // Overwrites bytes already written: `at + bytes.size()` is at most position().
  virtual PsdStatus patch(uint64_t at, std::span<const uint8_t> bytes) = 0;
};

// An output in memory, for tests and small files.
class PsdMemoryOutput final : public PsdOutput {
 public:
  uint64_t position() const override { return bytes_.size(); }
  PsdStatus append(std::span<const uint8_t> bytes) override;
  PsdStatus patch(uint64_t at, std::span<const uint8_t> bytes) override;
  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// An open file descriptor (the caller keeps it and closes it), written from its start. Appends gather
// in a buffer of `buffer_bytes`; a failed write reports the system's reason, "the disk is full" for
// ENOSPC.
class PsdFileOutput final : public PsdOutput {
 public:
  explicit PsdFileOutput(int fd, size_t buffer_bytes = size_t{8} << 20);
  uint64_t position() const override { return written_ + buffer_.size(); }
  PsdStatus append(std::span<const uint8_t> bytes) override;
  PsdStatus patch(uint64_t at, std::span<const uint8_t> bytes) override;
  // Writes what the buffer holds.
  PsdStatus flush();

 private:
  int fd_;
  size_t capacity_;
  uint64_t written_ = 0;  // bytes in the file; the buffer follows them
  std::vector<uint8_t> buffer_;
};

// A big-endian count of `width` bytes (2, 4 or 8) at `at`.
PsdStatus patch_be(PsdOutput& out, uint64_t at, uint64_t value, unsigned width);
// Copies `length` bytes from the start of the open file `fd` to the end of `out`.
PsdStatus append_file(PsdOutput& out, int fd, uint64_t length);

}  // namespace qv::psd
