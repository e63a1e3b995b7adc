// EXIF blocks for the tests, written by a small TIFF writer of our own in either byte order: the
// directories and values a test lists, nothing more.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace qv::test {

struct ExifEntry {
  uint16_t tag, type;
  uint32_t count;
  std::vector<uint8_t> value;  // raw bytes in the block's order; placed inline or after the directories
};

// An EXIF block as a TIFF structure: IFD0 at 8, then (when given) the Exif directory that IFD0's 0x8769
// entry points at.
class ExifWriter {
 public:
  explicit ExifWriter(bool big) : big_(big) {}
  void u16(std::vector<uint8_t>& o, uint16_t v) const {
    if (big_) o.insert(o.end(), {uint8_t(v >> 8), uint8_t(v)});
    else o.insert(o.end(), {uint8_t(v), uint8_t(v >> 8)});
  }
  void u32(std::vector<uint8_t>& o, uint32_t v) const {
    if (big_) o.insert(o.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
    else o.insert(o.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
  }
  std::vector<uint8_t> rational(uint32_t n, uint32_t d) const {
    std::vector<uint8_t> o;
    u32(o, n);
    u32(o, d);
    return o;
  }
  std::vector<uint8_t> short_value(uint16_t v) const {
    std::vector<uint8_t> o;
    u16(o, v);
    return o;
  }
  std::vector<uint8_t> block(std::vector<ExifEntry> ifd0, std::vector<ExifEntry> exif = {}, bool exif_loops = false) const {
    const uint32_t ifd0_size = 2 + 12 * uint32_t(ifd0.size() + (exif.empty() ? 0 : 1)) + 4;
    const uint32_t exif_at = 8 + ifd0_size;
    const uint32_t exif_size = exif.empty() ? 0 : 2 + 12 * uint32_t(exif.size() + (exif_loops ? 1 : 0)) + 4;
    uint32_t data_at = exif_at + exif_size;
    std::vector<uint8_t> out{uint8_t(big_ ? 'M' : 'I'), uint8_t(big_ ? 'M' : 'I')};
    u16(out, 42);
    u32(out, 8);
    std::vector<uint8_t> data;
    auto write_dir = [&](std::vector<ExifEntry> entries, std::optional<uint32_t> pointer) {
      if (pointer) entries.push_back({0x8769, 4, 1, {}});
      u16(out, uint16_t(entries.size()));
      for (const ExifEntry& e : entries) {
        u16(out, e.tag);
        u16(out, e.type);
        u32(out, e.count);
        if (e.tag == 0x8769 && e.value.empty()) {
          u32(out, *pointer);
        } else if (e.value.size() <= 4) {
          std::vector<uint8_t> v = e.value;
          v.resize(4, 0);
          out.insert(out.end(), v.begin(), v.end());
        } else {
          u32(out, data_at + uint32_t(data.size()));
          data.insert(data.end(), e.value.begin(), e.value.end());
        }
      }
      u32(out, 0);
    };
    write_dir(ifd0, exif.empty() ? std::nullopt : std::optional<uint32_t>(exif_at));
    if (!exif.empty()) write_dir(exif, exif_loops ? std::optional<uint32_t>(8) : std::nullopt);
    out.insert(out.end(), data.begin(), data.end());
    return out;
  }

 private:
  bool big_;
};

}  // namespace qv::test
