// The bundle's ZIP reader on arbitrary bytes: parsing and reading every entry give an archive, bytes
// or an error text, never a crash, and never more than the limit. Each entry is also read as DEFLATE
// data, so the inflater sees arbitrary streams whatever the directory says.
#include <cstddef>
#include <cstdint>

#include "format/zip.hpp"

using namespace qv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr uint64_t kMax = 1 << 20;
  const auto archive = format::parse_zip(std::span(data, size));
  if (!archive) {
    if (archive.error().text().empty()) __builtin_trap();
    return 0;
  }
  size_t n = 0;
  for (const auto& entry : archive->entries) {
    if (++n > 64) break;
    const auto bytes = format::read_zip_entry(*archive, entry, kMax);
    if (bytes && (bytes->size() != entry.uncompressed_size || bytes->size() > kMax)) __builtin_trap();
    if (bytes && format::zip_crc32(*bytes) != entry.crc32) __builtin_trap();
    format::ZipEntry inflated = entry;
    inflated.method = 8;
    inflated.uncompressed_size = std::min<uint64_t>(entry.compressed_size * 8 + 64, kMax);
    const auto out = format::read_zip_entry(*archive, inflated, kMax);
    if (out && out->size() != inflated.uncompressed_size) __builtin_trap();
  }
  return 0;
}
