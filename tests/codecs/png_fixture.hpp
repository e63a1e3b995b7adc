// Hand-built PNG files for decoder tests, and a chunk lister for checking what the writer produced.
#pragma once

#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

namespace qv::codecs::test {

// PngBuilder appends chunks one after another to the PNG signature, so a test can make files that
// an ordinary encoder would not write. The caller is responsible for the order: ihdr first, then
// whatever is under test, and end last, which adds IEND and returns the bytes. png_chunks goes the
// other way and splits a finished file into PngChunk values, which tests then search by type.
struct PngChunk {
  std::string type;
  std::vector<uint8_t> data;
};

inline void put32(std::vector<uint8_t>& v, uint32_t x) {
  v.insert(v.end(), {uint8_t(x >> 24), uint8_t(x >> 16), uint8_t(x >> 8), uint8_t(x)});
}

// compressBound gives the largest size the result can have; compress2 then stores the real one in
// len, and the buffer is cut to it.
inline std::vector<uint8_t> zlib_compress(const std::vector<uint8_t>& raw) {
  uLongf len = compressBound(raw.size());
  std::vector<uint8_t> out(len);
  compress2(out.data(), &len, raw.data(), raw.size(), 6);
  out.resize(len);
  return out;
}

// One spare byte lets a stream that is a byte too long show up in the comparison instead of
// failing to inflate.
inline std::vector<uint8_t> zlib_inflate(const std::vector<uint8_t>& z, size_t expect) {
  std::vector<uint8_t> out(expect + 1);
  uLongf len = out.size();
  if (uncompress(out.data(), &len, z.data(), z.size()) != Z_OK) return {};
  out.resize(len);
  return out;
}

class PngBuilder {
public:
  PngBuilder() { bytes_ = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}; }
  PngBuilder& chunk(const std::string& type, const std::vector<uint8_t>& data) {
    put32(bytes_, static_cast<uint32_t>(data.size()));
    const size_t start = bytes_.size();
    bytes_.insert(bytes_.end(), type.begin(), type.end());
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    // The checksum covers type and data but not the length, which is why start is taken after the
    // length has been written.
    put32(bytes_, static_cast<uint32_t>(crc32(0, bytes_.data() + start, static_cast<uInt>(bytes_.size() - start))));
    return *this;
  }
  PngBuilder& ihdr(uint32_t w, uint32_t h, uint8_t depth, uint8_t color, uint8_t interlace = 0) {
    std::vector<uint8_t> d;
    put32(d, w);
    put32(d, h);
    // The two zeros are the compression and filter methods, for which PNG defines no other value.
    d.insert(d.end(), {depth, color, 0, 0, interlace});
    return chunk("IHDR", d);
  }
  // Raw scanlines (filter bytes included), compressed into one IDAT.
  PngBuilder& idat(const std::vector<uint8_t>& scanlines) { return chunk("IDAT", zlib_compress(scanlines)); }
  PngBuilder& text(const std::string& type, const std::string& body) {
    return chunk(type, std::vector<uint8_t>(body.begin(), body.end()));
  }
  std::vector<uint8_t> end() {
    chunk("IEND", {});
    return bytes_;
  }

private:
  std::vector<uint8_t> bytes_;
};

inline std::vector<PngChunk> png_chunks(const std::vector<uint8_t>& f) {
  std::vector<PngChunk> out;
  size_t off = 8;
  // A chunk takes at least 12 bytes: length, type and checksum at four each.
  while (off + 12 <= f.size()) {
    const uint32_t len = (uint32_t{f[off]} << 24) | (uint32_t{f[off + 1]} << 16) | (uint32_t{f[off + 2]} << 8) | f[off + 3];
    // A chunk that runs past the end of the file stops the listing, and the complete ones before
    // it are kept. Checksums are not compared.
    if (off + 12 + len > f.size()) break;
    out.push_back({std::string(f.begin() + off + 4, f.begin() + off + 8),
                   std::vector<uint8_t>(f.begin() + off + 8, f.begin() + off + 8 + len)});
    off += 12 + len;
  }
  return out;
}

inline std::vector<std::string> png_chunk_types(const std::vector<uint8_t>& f) {
  std::vector<std::string> out;
  for (const auto& c : png_chunks(f)) out.push_back(c.type);
  return out;
}

}  // namespace qv::codecs::test
