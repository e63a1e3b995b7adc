// Writers of small camera raw fixtures for the tests: a TIFF structure builder and a lossless JPEG
// encoder whose predictions mirror the decoder's, so every fixture is made here rather than shipped.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace qv::raw::test {

// Builds complete TIFF and DNG files in memory as byte vectors. Entry specs carry values already
// serialized in the file's byte order; the builder appends data blocks and IFDs to one growing
// buffer and hands back their offsets. Because an offset can be stored only once it is known,
// files are written from the leaves up: pixel data, then the IFD pointing at it, then the parent
// IFD, and finally the header's first-IFD field. The DNG maker follows that path, feeding tiles
// through the lossless JPEG encoder when asked.
struct TiffEntrySpec {
  uint16_t tag = 0;
  uint16_t type = 0;
  // Number of values, not bytes: three shorts have count 3 and six bytes of `data`.
  uint32_t count = 0;
  std::vector<uint8_t> data;  // values already in the file's byte order
  std::optional<uint32_t> points_at;  // writes this offset in the value field instead of placing `data`
};

class TiffBuilder {
 public:
  // "II*\0" or "MM\0*"; `magic` replaces the first four bytes (RW2, ORF signatures).
  explicit TiffBuilder(bool little = true, std::string magic = {}) : le_(little) {
    // The explicit length 4 keeps the embedded NUL, which a plain C string conversion would cut
    // off. A custom `magic` does not set the byte order, so it must agree with `little`.
    if (magic.empty()) magic = little ? std::string("II*\0", 4) : std::string("MM\0*", 4);
    bytes_.assign(magic.begin(), magic.end());
    // Bytes 4 to 7 hold the first IFD's offset, zero until finish() fills them in; the first block
    // therefore starts at offset 8.
    bytes_.resize(8, 0);
  }
  bool little() const { return le_; }

  // Only the low 16 bits of `v` are kept.
  void u16(std::vector<uint8_t>& out, uint32_t v) const {
    if (le_) out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)});
    else out.insert(out.end(), {uint8_t(v >> 8), uint8_t(v)});
  }
  void u32(std::vector<uint8_t>& out, uint32_t v) const {
    if (le_) out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
    else out.insert(out.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
  }

  TiffEntrySpec shorts(uint16_t tag, std::vector<uint32_t> v) const {
    TiffEntrySpec e{tag, 3, uint32_t(v.size()), {}, {}};
    for (uint32_t x : v) u16(e.data, x);
    return e;
  }
  TiffEntrySpec longs(uint16_t tag, std::vector<uint32_t> v, uint16_t type = 4) const {
    TiffEntrySpec e{tag, type, uint32_t(v.size()), {}, {}};
    for (uint32_t x : v) u32(e.data, x);
    return e;
  }
  TiffEntrySpec bytes(uint16_t tag, std::vector<uint8_t> v, uint16_t type = 1) const {
    return {tag, type, uint32_t(v.size()), std::move(v), {}};
  }
  // The terminating NUL counts as a value, so "AB" is written with count 3.
  TiffEntrySpec ascii(uint16_t tag, const std::string& s) const {
    std::vector<uint8_t> d(s.begin(), s.end());
    d.push_back(0);
    return {tag, 2, uint32_t(d.size()), d, {}};
  }
  TiffEntrySpec srationals(uint16_t tag, std::vector<double> v) const {
    TiffEntrySpec e{tag, 10, uint32_t(v.size()), {}, {}};
    for (double x : v) {
      // Fixed denominator of 10000, so four decimals survive: -0.2 becomes -2000/10000. Going
      // through int32_t keeps the two's complement bits of a negative numerator.
      u32(e.data, uint32_t(int32_t(std::lround(x * 10000))));
      u32(e.data, 10000);
    }
    return e;
  }
  TiffEntrySpec rationals(uint16_t tag, std::vector<double> v) const {
    TiffEntrySpec e{tag, 5, uint32_t(v.size()), {}, {}};
    for (double x : v) {
      u32(e.data, uint32_t(std::lround(x * 10000)));
      u32(e.data, 10000);
    }
    return e;
  }

  // Appends a block of bytes (word aligned) and returns its offset.
  uint32_t blob(const std::vector<uint8_t>& data) {
    if (bytes_.size() % 2) bytes_.push_back(0);
    const uint32_t at = uint32_t(bytes_.size());
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    return at;
  }
  // Writes an IFD (entries sorted by tag) with its out-of-line values after it; returns its offset.
  uint32_t ifd(std::vector<TiffEntrySpec> entries, uint32_t next = 0) {
    // The sort is stable, so entries sharing a tag are all written, in the order they were given.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.tag < b.tag; });
    if (bytes_.size() % 2) bytes_.push_back(0);
    const uint32_t at = uint32_t(bytes_.size());
    std::vector<uint8_t> head, tail;
    u16(head, uint32_t(entries.size()));
    // File offset of the first out-of-line value: past the entry count, 12 bytes per entry and the
    // next-IFD link. With `at` 8 and two entries that is 8 + 2 + 24 + 4 = 38. It must match the
    // final size of `head` exactly, or the stored offsets miss their values.
    const uint32_t tail_at = at + 2 + 12 * uint32_t(entries.size()) + 4;
    for (const auto& e : entries) {
      u16(head, e.tag);
      u16(head, e.type);
      u32(head, e.count);
      if (e.points_at) {
        u32(head, *e.points_at);
      } else if (e.data.size() <= 4) {
        // Values of up to four bytes sit in the entry itself, left-justified and padded with
        // zeros, in either byte order.
        std::vector<uint8_t> v = e.data;
        v.resize(4, 0);
        head.insert(head.end(), v.begin(), v.end());
      } else {
        // `tail_at` is even because `at` is, so padding the tail to an even length keeps each
        // value at an even file offset.
        if (tail.size() % 2) tail.push_back(0);
        u32(head, tail_at + uint32_t(tail.size()));
        tail.insert(tail.end(), e.data.begin(), e.data.end());
      }
    }
    u32(head, next);
    bytes_.insert(bytes_.end(), head.begin(), head.end());
    bytes_.insert(bytes_.end(), tail.begin(), tail.end());
    return at;
  }
  // Returns a copy of the buffer; call it after the last blob() and ifd(), since later additions
  // don't reach a copy already taken.
  std::vector<uint8_t> finish(uint32_t first_ifd) {
    std::vector<uint8_t> off;
    u32(off, first_ifd);
    std::memcpy(bytes_.data() + 4, off.data(), 4);
    return bytes_;
  }
  // Writable access to the buffer. Offsets already handed out stay right only while nothing is
  // inserted or removed ahead of them.
  std::vector<uint8_t>& raw() { return bytes_; }

 private:
  bool le_;
  std::vector<uint8_t> bytes_;
};

// Lossless JPEG with one table whose 17 categories all have 5-bit codes.
inline std::vector<uint8_t> encode_ljpeg(const std::vector<uint16_t>& samples, uint32_t width, uint32_t height,
                                         uint32_t components, uint32_t precision, uint32_t predictor,
                                         uint32_t restart_rows = 0, uint32_t point_transform = 0) {
  std::vector<uint8_t> out{0xFF, 0xD8};
  auto seg = [&](uint8_t marker, const std::vector<uint8_t>& payload) {
    out.insert(out.end(), {0xFF, marker, uint8_t((payload.size() + 2) >> 8), uint8_t(payload.size() + 2)});
    out.insert(out.end(), payload.begin(), payload.end());
  };
  std::vector<uint8_t> sof{uint8_t(precision), uint8_t(height >> 8), uint8_t(height), uint8_t(width >> 8),
                           uint8_t(width), uint8_t(components)};
  for (uint32_t c = 0; c < components; ++c) sof.insert(sof.end(), {uint8_t(c + 1), 0x11, 0});
  seg(0xC3, sof);
  std::vector<uint8_t> dht{0x00};
  // All 17 codes have length 5 and no shorter code exists, so canonical numbering gives category v
  // the code v. That is why the encoder below can write the category number itself as its 5-bit
  // code.
  for (int l = 1; l <= 16; ++l) dht.push_back(l == 5 ? 17 : 0);
  for (uint8_t v = 0; v <= 16; ++v) dht.push_back(v);
  seg(0xC4, dht);
  if (restart_rows) {
    // The interval is counted in pixels (all components together), not rows: 2 rows of width 4
    // give 8. The product must fit in 16 bits.
    const uint32_t r = restart_rows * width;
    seg(0xDD, {uint8_t(r >> 8), uint8_t(r)});
  }
  std::vector<uint8_t> sos{uint8_t(components)};
  for (uint32_t c = 0; c < components; ++c) sos.insert(sos.end(), {uint8_t(c + 1), 0x00});
  sos.insert(sos.end(), {uint8_t(predictor), 0, uint8_t(point_transform)});
  seg(0xDA, sos);
  uint64_t acc = 0;
  int bits = 0;
  auto put = [&](uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) {
      acc = acc << 1 | ((v >> i) & 1);
      if (++bits == 8) {
        out.push_back(uint8_t(acc));
        // A zero byte follows each 0xFF of coded data, so a decoder doesn't take it for a marker.
        if (uint8_t(acc) == 0xFF) out.push_back(0);
        acc = 0;
        bits = 0;
      }
    }
  };
  // Pads with one bits to a byte boundary, as is needed before a marker; writes nothing when
  // already aligned.
  auto flush = [&] {
    while (bits) put(1, 1);
  };
  const uint32_t C = components, W = width;
  std::vector<uint16_t> s(samples.size());
  // Prediction runs on the shifted samples, since those are what a decoder reconstructs first.
  for (size_t i = 0; i < s.size(); ++i) s[i] = uint16_t(samples[i] >> point_transform);
  // `since` counts rows since the last restart; zero means the row above must not be used for
  // prediction.
  uint32_t since = 0, marker = 0;
  for (uint32_t y = 0; y < height; ++y) {
    if (restart_rows && since == restart_rows) {
      flush();
      // Restart markers cycle through 0xD0 to 0xD7.
      out.insert(out.end(), {0xFF, uint8_t(0xD0 + (marker++ & 7))});
      since = 0;
    }
    for (uint32_t x = 0; x < W; ++x)
      for (uint32_t c = 0; c < C; ++c) {
        const size_t at = (size_t(y) * W + x) * C + c;
        int32_t pred;
        if (x == 0) {
          // The first column ignores `predictor`: it starts from mid-range (32768 at 16 bits, no
          // point transform) in the first row after a restart, and otherwise takes the sample
          // above.
          pred = since == 0 ? 1 << (precision - point_transform - 1) : s[at - W * C];
        } else if (since == 0 || predictor == 1) {
          // Stepping back `C` samples reaches the same component of the pixel to the left.
          pred = s[at - C];
        } else {
          const int32_t ra = s[at - C], rb = s[at - W * C], rc = s[at - W * C - C];
          switch (predictor) {
            case 2: pred = rb; break;
            case 3: pred = rc; break;
            case 4: pred = ra + rb - rc; break;
            case 5: pred = ra + ((rb - rc) >> 1); break;
            case 6: pred = rb + ((ra - rc) >> 1); break;
            // Predictor 7, and whatever else is not 1 to 6, averages left and above.
            default: pred = (ra + rb) >> 1; break;
          }
        }
        // Differences are taken modulo 65536 and brought into -32767 to 32768: sample 100 against
        // prediction 32768 gives 32868, then -32668.
        int32_t d = int32_t((uint32_t(s[at]) - uint32_t(pred)) & 0xFFFF);
        if (d > 32768) d -= 65536;
        // Category 16 stands for this one value, so no extra bits follow the code.
        if (d == 32768) {
          put(16, 5);
          continue;
        }
        const uint32_t mag = uint32_t(d < 0 ? -d : d);
        // The category is the bit length of the magnitude: 5 gives 3, and 0 gives 0.
        int cat = 0;
        while ((1u << cat) <= mag) ++cat;
        put(uint32_t(cat), 5);
        // Negative differences are stored offset so their top bit is 0: with category 3, 5 is
        // written as 101 and -5 as -5 + 8 - 1 = 2, or 010.
        if (cat) put(d > 0 ? uint32_t(d) : uint32_t(d + (1 << cat) - 1), cat);
      }
    ++since;
  }
  flush();
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

// A minimal JPEG header stream of the given frame size: enough for the frame-size reader, not a picture.
inline std::vector<uint8_t> jpeg_header_only(uint32_t width, uint32_t height) {
  // The height comes before the width, each in 16 bits. A reader has to step over the short
  // segment ahead of the frame header by its length.
  return {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x00, 0x00, 0xFF, 0xC0, 0x00, 0x0B, 0x08, uint8_t(height >> 8),
          uint8_t(height), uint8_t(width >> 8), uint8_t(width), 0x01, 0x01, 0x11, 0x00, 0xFF, 0xD9};
}

// An RGGB DNG of `w` x `h` 16-bit samples in one strip, or in 8x8 lossless JPEG tiles when `tiled`.
struct DngSpec {
  uint32_t width = 16, height = 12;
  bool tiled = false;
  bool colour_matrix = false;
  // Both are needed together: the size is written only when the origin is given.
  std::vector<uint32_t> crop_origin, crop_size;
  uint32_t orientation = 1;
  std::string make, model;
  // Added to the raw IFD after its own entries; a repeated tag doesn't replace the earlier one but
  // follows it.
  std::vector<TiffEntrySpec> extra_raw;
  bool linear = false;  // LinearRaw: three samples a pixel, no colour filter pattern (strips only)
};

inline std::vector<uint16_t> gradient_samples(uint32_t w, uint32_t h) {
  std::vector<uint16_t> s(size_t(w) * h);
  // The 500 is added where x + y is odd, which are the green sites of RGGB: (1, 0) gives 1537 and
  // (1, 1) gives 1138.
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) s[size_t(y) * w + x] = uint16_t(1000 + 37 * x + 101 * y + ((x ^ y) & 1) * 500);
  return s;
}

// `samples` is row by row without padding: width x height values, or three times that for a linear
// strip.
inline std::vector<uint8_t> make_dng(const DngSpec& spec, const std::vector<uint16_t>& samples) {
  TiffBuilder t(true);
  std::vector<TiffEntrySpec> raw{t.longs(256, {spec.width}), t.longs(257, {spec.height}), t.longs(254, {0}),
                                 t.longs(50717, {65535})};
  if (spec.linear) {
    raw.insert(raw.end(), {t.shorts(258, {16, 16, 16}), t.shorts(262, {34892}), t.shorts(277, {3})});
  } else {
    raw.insert(raw.end(), {t.shorts(258, {16}), t.shorts(262, {32803}), t.shorts(277, {1}),
                           t.shorts(33421, {2, 2}), t.bytes(33422, {0, 1, 1, 2})});
  }
  if (spec.tiled) {
    // Rounds up so partial tiles count: a height of 12 needs 2 rows of tiles.
    const uint32_t tile = 8, across = (spec.width + tile - 1) / tile, down = (spec.height + tile - 1) / tile;
    std::vector<uint32_t> offs, counts;
    for (uint32_t ty = 0; ty < down; ++ty)
      for (uint32_t tx = 0; tx < across; ++tx) {
        // Tiles are coded whole, as 4x8 frames of two components; outside the image they repeat the edge.
        std::vector<uint16_t> cells(tile * tile);
        for (uint32_t y = 0; y < tile; ++y)
          for (uint32_t x = 0; x < tile; ++x) {
            // Clamping repeats the last column or row: at height 12, row 13 of the tile grid reads
            // row 11.
            const uint32_t sx = std::min(tx * tile + x, spec.width - 1), sy = std::min(ty * tile + y, spec.height - 1);
            cells[y * tile + x] = samples[size_t(sy) * spec.width + sx];
          }
        // Each 8-sample row becomes 4 pixels of two components, so even and odd columns are
        // separate components and predictor 1 compares a sample with its neighbour of the same
        // filter colour two columns left.
        const auto coded = encode_ljpeg(cells, tile / 2, tile, 2, 16, 1);
        // Offsets and byte counts are collected in the same row-by-row tile order, so the two
        // lists pair up by index.
        offs.push_back(t.blob(coded));
        counts.push_back(uint32_t(coded.size()));
      }
    raw.push_back(t.shorts(259, {7}));
    raw.push_back(t.longs(322, {tile}));
    raw.push_back(t.longs(323, {tile}));
    raw.push_back(t.longs(324, offs));
    raw.push_back(t.longs(325, counts));
  } else {
    std::vector<uint8_t> data;
    for (uint16_t v : samples) t.u16(data, v);
    raw.push_back(t.shorts(259, {1}));
    raw.push_back(t.longs(273, {t.blob(data)}));
    raw.push_back(t.longs(279, {uint32_t(data.size())}));
    // Rows per strip equal to the height makes the single strip cover the image.
    raw.push_back(t.longs(278, {spec.height}));
  }
  if (!spec.crop_origin.empty()) {
    raw.push_back(t.longs(50719, spec.crop_origin));
    raw.push_back(t.longs(50720, spec.crop_size));
  }
  for (const auto& e : spec.extra_raw) raw.push_back(e);
  // The raw IFD goes in before IFD 0, which needs its offset for tag 330.
  const uint32_t sub = t.ifd(raw);
  std::vector<TiffEntrySpec> ifd0{t.longs(254, {1}), t.bytes(50706, {1, 4, 0, 0}), t.longs(330, {sub}),
                                  t.shorts(274, {spec.orientation})};
  if (!spec.make.empty()) ifd0.push_back(t.ascii(271, spec.make));
  if (!spec.model.empty()) ifd0.push_back(t.ascii(272, spec.model));
  if (spec.colour_matrix) {
    ifd0.push_back(t.srationals(50721, {0.8, -0.2, -0.1, -0.4, 1.2, 0.2, -0.1, 0.2, 0.6}));
    ifd0.push_back(t.shorts(50778, {21}));
    ifd0.push_back(t.rationals(50728, {0.5, 1.0, 0.7}));
  }
  return t.finish(t.ifd(ifd0));
}

}  // namespace qv::raw::test
