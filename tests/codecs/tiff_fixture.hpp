// Hand-built little-endian TIFF files for decoder tests, and a directory reader for checking what
// the writer produced.
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace qv::codecs::test {

// Builds classic little-endian TIFF files from tag maps and pixel bytes, and reads the first
// directory of a file back into the same kind of map. The tf_ helpers make fields whose bytes are
// already in file order, build_tiff lays out pixels, directory and long values page by page, and
// read_first_ifd reverses that for the writer tests. The map keeps tags in ascending order, which
// TIFF requires of a directory. Several 32-bit values are copied with memcpy, so the host must be
// little-endian too.
struct TiffField {
  uint16_t type = 3;
  uint32_t count = 0;
  std::vector<uint8_t> bytes;  // little-endian values
  // Numeric element i (SHORT, LONG; RATIONAL gives the numerator of element i / 2 ... use num/den).
  uint32_t u(size_t i = 0) const {
    // Types other than SHORT are read as 4-byte words, so for one RATIONAL u(0) is the numerator
    // and u(1) the denominator.
    if (type == 3) return uint32_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    uint32_t v;
    std::memcpy(&v, bytes.data() + 4 * i, 4);
    return v;
  }
  std::vector<uint32_t> all() const {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < count; ++i) out.push_back(u(i));
    return out;
  }
  std::string text() const { return std::string(bytes.begin(), bytes.end()); }
};

inline TiffField tf_short(std::vector<uint16_t> xs) {
  TiffField f{3, uint32_t(xs.size()), {}};
  for (auto x : xs) f.bytes.insert(f.bytes.end(), {uint8_t(x), uint8_t(x >> 8)});
  return f;
}
inline TiffField tf_long(std::vector<uint32_t> xs) {
  TiffField f{4, uint32_t(xs.size()), {}};
  for (auto x : xs)
    f.bytes.insert(f.bytes.end(), {uint8_t(x), uint8_t(x >> 8), uint8_t(x >> 16), uint8_t(x >> 24)});
  return f;
}
inline TiffField tf_rational(uint32_t num, uint32_t den) {
  TiffField f = tf_long({num, den});
  f.type = 5;
  // The two LONGs form one RATIONAL, so the count falls from 2 to 1 while the value stays 8 bytes
  // long.
  f.count = 1;
  return f;
}
inline TiffField tf_ascii(const std::string& s) {
  // No NUL is added, so a test that wants a terminator puts it into the string.
  return TiffField{2, uint32_t(s.size()), std::vector<uint8_t>(s.begin(), s.end())};
}
inline TiffField tf_bytes(const std::vector<uint8_t>& b, uint16_t type = 1) {
  return TiffField{type, uint32_t(b.size()), b};
}

using TiffIfd = std::map<uint16_t, TiffField>;

// One strip per directory holding `pixels`; StripOffsets/StripByteCounts (TileOffsets/TileByteCounts
// when `tiled`, for a single tile) are added here. Directories are chained in order.
inline std::vector<uint8_t> build_tiff(std::vector<std::pair<TiffIfd, std::vector<uint8_t>>> pages,
                                       bool tiled = false) {
  std::vector<uint8_t> out = {'I', 'I', 42, 0, 8, 0, 0, 0};
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(out.data() + at, &v, 4); };
  // Position of the 4-byte offset that must point to the next directory: first the one in the
  // header, later the one at the end of the previous directory.
  size_t link = 4;
  for (auto& [ifd, pixels] : pages) {
    const uint32_t strip = uint32_t(out.size());
    out.insert(out.end(), pixels.begin(), pixels.end());
    // A directory has to begin at an even offset.
    if (out.size() & 1) out.push_back(0);
    // try_emplace leaves a caller's own entry alone, so a test can describe several strips inside
    // one blob. These entries must be added before the directory's size is used below.
    ifd.try_emplace(tiled ? 324 : 273, tf_long({strip}));
    ifd.try_emplace(tiled ? 325 : 279, tf_long({uint32_t(pixels.size())}));
    const uint32_t at = uint32_t(out.size());
    put32(link, at);
    // Long values start right after the directory: 2 bytes of count, 12 for each entry and 4 for
    // the next link, so nine entries take 114 bytes.
    size_t extra = at + 2 + 12 * ifd.size() + 4;
    std::vector<uint8_t> tail;
    out.push_back(uint8_t(ifd.size()));
    out.push_back(uint8_t(ifd.size() >> 8));
    for (auto& [tag, f] : ifd) {
      uint8_t e[12] = {uint8_t(tag), uint8_t(tag >> 8), uint8_t(f.type), uint8_t(f.type >> 8)};
      std::memcpy(e + 4, &f.count, 4);
      // A value of up to four bytes sits in the entry itself, and a longer one is replaced by its
      // offset.
      if (f.bytes.size() <= 4) {
        std::memcpy(e + 8, f.bytes.data(), f.bytes.size());
      } else {
        const uint32_t off = uint32_t(extra + tail.size());
        std::memcpy(e + 8, &off, 4);
        tail.insert(tail.end(), f.bytes.begin(), f.bytes.end());
        if (tail.size() & 1) tail.push_back(0);
      }
      out.insert(out.end(), e, e + 12);
    }
    link = out.size();
    // Zero ends the chain unless another page follows and overwrites it through link.
    out.insert(out.end(), {0, 0, 0, 0});
    out.insert(out.end(), tail.begin(), tail.end());
  }
  return out;
}

// The first directory of a little-endian classic TIFF.
inline TiffIfd read_first_ifd(const std::vector<uint8_t>& f) {
  TiffIfd ifd;
  uint32_t at;
  std::memcpy(&at, f.data() + 4, 4);
  const uint16_t n = uint16_t(f[at] | f[at + 1] << 8);
  // Bytes per element for each field type read here; at throws on a type that is not listed.
  static const std::map<uint16_t, uint32_t> kSize = {{1, 1}, {2, 1}, {3, 2}, {4, 4}, {5, 8}, {7, 1}};
  for (uint16_t i = 0; i < n; ++i) {
    const uint8_t* e = f.data() + at + 2 + 12 * i;
    TiffField fld;
    const uint16_t tag = uint16_t(e[0] | e[1] << 8);
    fld.type = uint16_t(e[2] | e[3] << 8);
    std::memcpy(&fld.count, e + 4, 4);
    const size_t len = size_t(fld.count) * kSize.at(fld.type);
    // The value is assumed to lie in the entry, 8 bytes in after tag, type and count, until its
    // length shows that those bytes hold an offset.
    uint32_t off = at + 2 + 12 * i + 8;
    if (len > 4) std::memcpy(&off, e + 8, 4);
    fld.bytes.assign(f.begin() + off, f.begin() + off + len);
    ifd[tag] = fld;
  }
  return ifd;
}

}  // namespace qv::codecs::test
