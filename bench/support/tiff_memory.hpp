// A libtiff client over a growable byte buffer, so peer benchmarks time the codec and not the disk.
#pragma once

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qv::bench {

// Lets libtiff work on a TIFF held in memory: open_memory_tiff passes the buffer's address as the
// client handle, and the callbacks cast it back and share its one position.
struct Mem {
  std::vector<uint8_t> bytes;
  uint64_t pos = 0;
};
inline tmsize_t m_read(thandle_t h, void* buf, tmsize_t n) {
  auto* m = static_cast<Mem*>(h);
  // Clamping the position to the size keeps the unsigned subtraction from wrapping: at position
  // 120 of 100 bytes, take is 0.
  const uint64_t take =
      std::min<uint64_t>(uint64_t(n), m->bytes.size() - std::min<uint64_t>(m->pos, m->bytes.size()));
  std::memcpy(buf, m->bytes.data() + m->pos, take);
  m->pos += take;
  return tmsize_t(take);
}
inline tmsize_t m_write(thandle_t h, void* buf, tmsize_t n) {
  auto* m = static_cast<Mem*>(h);
  // Only a write past the end grows the buffer, zero-filling any gap a seek left.
  if (m->pos + uint64_t(n) > m->bytes.size()) m->bytes.resize(m->pos + uint64_t(n));
  std::memcpy(m->bytes.data() + m->pos, buf, size_t(n));
  m->pos += uint64_t(n);
  return n;
}
inline toff_t m_seek(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<Mem*>(h);
  m->pos = (whence == SEEK_CUR ? m->pos : whence == SEEK_END ? m->bytes.size() : 0) + off;
  return m->pos;
}
inline int m_close(thandle_t) {
  return 0;
}
inline toff_t m_size(thandle_t h) {
  return static_cast<Mem*>(h)->bytes.size();
}
// Returning 0 declines mapping, so libtiff reads through m_read.
inline int m_map(thandle_t, void**, toff_t*) {
  return 0;
}
inline void m_unmap(thandle_t, void*, toff_t) {}

// `mem` must outlive the returned handle and stay at its address.
inline TIFF* open_memory_tiff(Mem& mem, const char* mode) {
  return TIFFClientOpen("mem", mode, &mem, m_read, m_write, m_seek, m_close, m_size, m_map, m_unmap);
}

}  // namespace qv::bench
