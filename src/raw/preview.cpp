/*
 * Finds JPEG streams inside a raw file and returns the one with the most pixels. The container
 * routes only propose an offset and length; one shared check keeps a range if it lies in the file
 * and yields a frame size. The result points into the caller's buffer, which must outlive it.
 */
#include "raw/preview.hpp"

#include <cstring>
#include <vector>

#include "raw/dng.hpp"
#include "raw/tiff.hpp"

namespace qv::raw {

// Walks the marker segments from byte 2 without decoding; the 256 steps bound the work on a
// damaged stream. Scan data or an end marker before a supported frame header gives nothing.
std::optional<std::pair<uint32_t, uint32_t>> jpeg_frame_size(std::span<const uint8_t> b) {
  const size_t n = b.size();
  if (n < 3 || b[0] != 0xFF || b[1] != 0xD8 || b[2] != 0xFF) return std::nullopt;
  size_t p = 2;
  for (int step = 0; step < 256; ++step) {
    if (p >= n || b[p] != 0xFF || p + 1 >= n) return std::nullopt;
    const uint8_t m = b[p + 1];
    if (m == 0xFF) {
      ++p;
      continue;
    }
    if (p + 3 >= n) return std::nullopt;
    if (m == 0xC0 || m == 0xC1 || m == 0xC2) {
      if (p + 8 >= n) return std::nullopt;
      const uint32_t h = uint32_t{b[p + 5]} << 8 | b[p + 6], w = uint32_t{b[p + 7]} << 8 | b[p + 8];
      if (w == 0 || h == 0) return std::nullopt;
      return std::pair<uint32_t, uint32_t>{w, h};
    }
    if (m == 0xC3 || (m >= 0xC5 && m <= 0xC7) || (m >= 0xC9 && m <= 0xCB) || (m >= 0xCD && m <= 0xCF) || m == 0xD9 ||
        m == 0xDA)
      return std::nullopt;
    // The length counts its own two bytes, so less than 2 is invalid; a segment at 2 with length
    // 16 puts the next marker at 20.
    const size_t len = size_t{b[p + 2]} << 8 | b[p + 3];
    if (len < 2) return std::nullopt;
    p += 2 + len;
  }
  return std::nullopt;
}

std::optional<EmbeddedPreview> find_embedded_preview(std::span<const uint8_t> file) {
  const uint64_t n = file.size();
  std::vector<EmbeddedPreview> found;
  auto consider = [&](uint64_t offset, uint64_t length) {
    if (!base::range_within(offset, length, n)) return;
    const auto bytes = file.subspan(static_cast<size_t>(offset), static_cast<size_t>(length));
    if (const auto size = jpeg_frame_size(bytes)) found.push_back({bytes, size->first, size->second});
  };
  if (n > 14 && std::memcmp(file.data(), "FUJIFILMCCD-RAW", 15) == 0) {
    // The second word ends at byte 91, so 92 bytes make both reads valid.
    if (n < 92) return std::nullopt;
    consider(*be_u32(file, 84), *be_u32(file, 88));
    if (found.empty()) return std::nullopt;
    return found.back();
  }
  const auto reader = open_tiff(file);
  if (!reader) return std::nullopt;
  if (n >= 4 && (std::memcmp(file.data(), "MMOR", 4) == 0 || std::memcmp(file.data(), "IIRO", 4) == 0 ||
                 std::memcmp(file.data(), "IIRS", 4) == 0))
    if (const auto orf = find_orf_preview(*reader)) consider(orf->first, orf->second);
  for (const TiffIfd& ifd : read_ifd_chain(*reader)) {
    const auto at = tag_uint(*reader, ifd, 513), len = tag_uint(*reader, ifd, 514);
    if (at && len) consider(*at, *len);
    if (const auto comp = tag_uint(*reader, ifd, 259); comp == 6u || comp == 7u) {
      // A single strip is required because the preview must be one unbroken slice.
      const auto offs = tag_uints(*reader, ifd, 273), counts = tag_uints(*reader, ifd, 279);
      if (offs.size() == 1 && counts.size() == 1) consider(offs[0], counts[0]);
    }
    if (const auto e = find_entry(ifd, 46); e && e->type == 7) consider(e->value_position, e->count);
  }
  if (found.empty()) return std::nullopt;
  size_t best = 0;
  // The 64-bit products cannot overflow, and >= lets a later stream win a tie.
  for (size_t i = 1; i < found.size(); ++i)
    if (uint64_t{found[i].width} * found[i].height >= uint64_t{found[best].width} * found[best].height) best = i;
  return found[best];
}

}  // namespace qv::raw
