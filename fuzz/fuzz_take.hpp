// Reading a fuzz input as a stream of plain values: each take consumes the bytes of one value, and an
// input that runs out leaves the rest of the value zero, so every input decodes to something.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qv::fuzz {

template <class T>
T take(const uint8_t*& data, size_t& size) {
  T v{};
  const size_t n = std::min(size, sizeof v);
  std::memcpy(&v, data, n);
  data += n;
  size -= n;
  return v;
}

}  // namespace qv::fuzz
