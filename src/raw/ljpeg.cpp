/*
 * Decodes lossless JPEG (SOF3) streams into interleaved 16-bit samples. parse_ljpeg_headers walks
 * the marker segments up to the first scan and gathers frame size, Huffman tables, predictor and
 * restart interval. decode_lossless_jpeg then pulls one difference per sample through BitReader
 * and decode_difference and adds it to a prediction from samples already decoded, so samples must
 * be decoded strictly in order. BitReader holds the stream position for the whole scan and is
 * reset at each restart marker.
 */
#include "raw/ljpeg.hpp"

#include <fmt/format.h>

#include "base/numeric.hpp"

#include <cstring>
#include <optional>
#include <string>

namespace qv::raw {
namespace {

CameraRawError bad(const char* text) { return CameraRawError::malformed(text); }

// Assigns canonical Huffman codes: codes of one length are consecutive, and the first code of the
// next length is the following code shifted left by one. Codes up to 13 bits go into lookup as
// length * 256 + symbol, where 0 means no code. Longer ones are found through mincode, maxcode and
// valptr. values must hold as many entries as counts add up to.
base::expected<LjpegHuffmanTable, CameraRawError> build_table(std::span<const uint8_t> counts,
                                                              std::span<const uint8_t> values) {
  LjpegHuffmanTable t;
  t.lookup.assign(8192, 0);
  t.fast.assign(8192, 0);
  t.values.assign(values.begin(), values.end());
  t.maxcode.fill(-1);
  t.mincode.fill(0);
  t.valptr.fill(0);
  uint32_t code = 0;
  size_t k = 0;
  for (int l = 1; l <= 16; ++l) {
    t.valptr[static_cast<size_t>(l)] = static_cast<int64_t>(k);
    t.mincode[static_cast<size_t>(l)] = static_cast<int32_t>(code);
    const uint32_t n = counts[static_cast<size_t>(l - 1)];
    for (uint32_t i = 0; i < n; ++i, ++code, ++k) {
      // A code must fit its length. This also keeps the table index below 8192 in the fill that
      // follows.
      if (code >= (1u << l)) return base::unexpected(bad("Huffman code overflow"));
      if (l <= 13) {
        // Every 13-bit window that begins with the code gets the same entry. The 3-bit code 101
        // fills 1024 entries, from 5120 to 6143.
        const uint32_t first = code << (13 - l), span = 1u << (13 - l);
        for (uint32_t j = 0; j < span; ++j) t.lookup[first + j] = static_cast<uint16_t>(l * 256 + values[k]);
      }
    }
    // Lengths without codes keep -1, which decode_difference takes as nothing to match.
    if (n) t.maxcode[static_cast<size_t>(l)] = static_cast<int32_t>(code - 1);
    code <<= 1;
  }
  // Where the code and its difference bits fit in 13 bits together, fast stores the finished
  // difference above the low byte and the total bit count in it. That count is at least 1, so 0
  // can mean no entry, even when the difference itself is 0.
  for (uint32_t idx = 0; idx < 8192; ++idx) {
    const uint16_t e = t.lookup[idx];
    if (!e) continue;
    const int l = e >> 8, s = e & 0xFF;
    if (s == 0) {
      t.fast[idx] = l;
    } else if (s == 16) {
      t.fast[idx] = (32768 << 8) | l;
    } else if (s <= 15 && l + s <= 13) {
      // For a 3-bit code of category 2 followed by bits 01, v is 1. Its top bit is clear, so the
      // difference is 1 - 4 + 1 = -2, and the entry consumes 5 bits.
      const int32_t v = static_cast<int32_t>((idx >> (13 - l - s)) & ((1u << s) - 1));
      const int32_t d = (v >> (s - 1)) ? v : v - (1 << s) + 1;
      t.fast[idx] = static_cast<int32_t>(static_cast<uint32_t>(d) << 8) | (l + s);
    }
  }
  return t;
}

// The next unread bit is the top bit of buf, bits counts the valid ones, and everything below them
// is zero, which push relies on when it ORs a byte in. pos is the next byte to load. Once a marker
// or the end of the data is met, pos stays there and zero bytes are supplied instead, counted in
// zeros.
struct BitReader {
  std::span<const uint8_t> data;
  size_t pos = 0;
  uint64_t buf = 0;
  int bits = 0;
  bool marker = false;
  uint64_t zeros = 0;

  void push(uint8_t b) {
    buf |= uint64_t{b} << (56 - bits);
    bits += 8;
  }
  void refill() {
    // 32 bits cover the longest code with its difference bits, 16 + 15.
    if (bits >= 32) return;
    if (!marker && pos + 8 <= data.size()) {
      const uint8_t* p = data.data() + pos;
      uint64_t word;
      std::memcpy(&word, p, 8);
      // No 0xFF byte among the eight: every byte is data.
      const uint64_t inv = ~word;
      // A byte of inv is zero exactly where word has 0xFF, and this expression is nonzero if some
      // byte of inv is zero. The answer does not depend on the host's byte order.
      const bool has_ff = ((inv - 0x0101010101010101ull) & ~inv & 0x8080808080808080ull) != 0;
      if (!has_ff) {
        while (bits <= 56) push(data[pos++]);
        return;
      }
    }
    while (bits <= 56) {
      if (marker) {
        push(0);
        ++zeros;
        continue;
      }
      if (pos >= data.size()) {
        marker = true;
        continue;
      }
      const uint8_t b = data[pos];
      if (b != 0xFF) {
        push(b);
        // An 0xFF data byte is followed by a stuffed zero in the stream; both are skipped and one
        // 0xFF is kept.
        ++pos;
      } else if (pos + 1 < data.size() && data[pos + 1] == 0) {
        push(0xFF);
        pos += 2;
      } else {
        // pos is left on the marker so that the restart search in decode_lossless_jpeg can find
        // it.
        marker = true;
      }
    }
  }
  void consume(int n) {
    buf <<= n;
    bits -= n;
  }
};

// The signed difference of the next code, or nothing for a bad code or category (the error is set).
inline bool decode_difference(BitReader& r, const LjpegHuffmanTable& t, int32_t& diff, const char*& error) {
  r.refill();
  // The shift by 51 leaves the top 13 bits, which index the 8192-entry tables.
  const uint32_t peek = static_cast<uint32_t>(r.buf >> 51);
  if (const int32_t f = t.fast[peek]) {
    diff = f >> 8;
    r.consume(f & 0xFF);
    return true;
  }
  int l = 0, s = 0;
  if (const uint16_t e = t.lookup[peek]) {
    l = e >> 8;
    s = e & 0xFF;
  } else {
    bool found = false;
    // Only codes of 14 to 16 bits get this far. Within a length, the code's distance from mincode,
    // added to valptr, gives its place in values.
    for (l = 14; l <= 16 && !found; ++l) {
      const int32_t code = static_cast<int32_t>(r.buf >> (64 - l));
      if (t.maxcode[static_cast<size_t>(l)] < 0 || code > t.maxcode[static_cast<size_t>(l)]) continue;
      const int64_t idx = t.valptr[static_cast<size_t>(l)] + code - t.mincode[static_cast<size_t>(l)];
      if (idx < 0 || static_cast<uint64_t>(idx) >= t.values.size()) break;
      s = t.values[static_cast<size_t>(idx)];
      found = true;
    }
    if (!found) {
      error = "bad Huffman code";
      return false;
    }
    // The loop increments l once more after a match, so a 15-bit code leaves it at 16.
    --l;
  }
  r.consume(l);
  if (s == 0) {
    diff = 0;
  } else if (s == 16) {
    // Category 16 has no extra bits; its difference is fixed.
    diff = 32768;
  } else if (s < 16) {
    r.refill();
    const int32_t v = static_cast<int32_t>(r.buf >> (64 - s));
    r.consume(s);
    // A clear top bit marks a negative value: with s = 3, bits 100 give 4 and bits 011 give 3 - 8
    // + 1 = -4.
    diff = (v >> (s - 1)) ? v : v - (1 << s) + 1;
  } else {
    error = "bad difference category";
    return false;
  }
  return true;
}

}  // namespace

base::expected<LjpegScan, CameraRawError> parse_ljpeg_headers(std::span<const uint8_t> b) {
  const size_t n = b.size();
  if (n < 2 || b[0] != 0xFF || b[1] != 0xD8) return base::unexpected(bad("lossless JPEG: missing SOI"));
  std::array<std::optional<LjpegHuffmanTable>, 4> slots;
  std::vector<uint8_t> ids;
  LjpegScan scan;
  bool have_frame = false;
  size_t p = 2;
  while (true) {
    if (p >= n || b[p] != 0xFF) return base::unexpected(bad("lossless JPEG: expected a marker"));
    while (p < n && b[p] == 0xFF) ++p;
    if (p >= n) return base::unexpected(bad("truncated lossless JPEG"));
    const uint8_t m = b[p++];
    if (m == 0xD9) return base::unexpected(bad("lossless JPEG: no scan"));
    // These markers stand alone, with no length field to read.
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) continue;
    if (p + 2 > n) return base::unexpected(bad("truncated lossless JPEG"));
    const size_t len = size_t{b[p]} << 8 | b[p + 1];
    if (len < 2) return base::unexpected(bad("lossless JPEG: bad segment length"));
    // The length includes its own two bytes. Comparing against the remainder, which the check
    // above keeps from going negative, avoids overflow.
    if (len - 2 > n - p - 2) return base::unexpected(bad("truncated lossless JPEG segment"));
    const std::span<const uint8_t> pl = b.subspan(p + 2, len - 2);
    const size_t next = p + len;
    switch (m) {
      case 0xC3: {
        if (pl.size() < 6) return base::unexpected(bad("short SOF3"));
        const uint8_t prec = pl[0];
        // The height comes before the width in the frame header.
        const uint32_t y = uint32_t{pl[1]} << 8 | pl[2], x = uint32_t{pl[3]} << 8 | pl[4];
        const uint8_t nf = pl[5];
        if (prec < 2 || prec > 16 || x == 0 || y == 0 || nf < 1 || nf > 4 || pl.size() < 6 + 3 * size_t{nf})
          return base::unexpected(CameraRawError::malformed(
              fmt::format("unsupported SOF3 ({}-bit, {}x{}, {} components)", prec, x, y, nf)));
        ids.clear();
        for (size_t k = 0; k < nf; ++k) {
          // 0x11 means one sample per pixel in both directions, which the interleaved decode loop
          // assumes for each component.
          if (pl[6 + 3 * k + 1] != 0x11)
            return base::unexpected(CameraRawError::unsupported("lossless JPEG with subsampled components"));
          ids.push_back(pl[6 + 3 * k]);
        }
        scan.precision = prec;
        scan.width = x;
        scan.height = y;
        scan.components = nf;
        have_frame = true;
        break;
      }
      case 0xC4: {
        size_t q = 0;
        // One segment may define several tables, each with a slot byte, 16 counts and the symbols.
        // A later definition replaces an earlier one in the same slot, and slots above 3 are
        // skipped.
        while (q < pl.size()) {
          if (q + 17 > pl.size()) return base::unexpected(bad("short DHT"));
          const uint8_t slot = pl[q] & 15;
          size_t sum = 0;
          for (size_t i = 0; i < 16; ++i) sum += pl[q + 1 + i];
          if (q + 17 + sum > pl.size()) return base::unexpected(bad("short DHT"));
          if (slot < 4) {
            if (sum < 1 || sum > 256) return base::unexpected(bad("bad Huffman table"));
            auto table = build_table(pl.subspan(q + 1, 16), pl.subspan(q + 17, sum));
            if (!table) return base::unexpected(table.error());
            slots[slot] = std::move(*table);
          }
          q += 17 + sum;
        }
        break;
      }
      case 0xDD:
        if (pl.size() < 2) return base::unexpected(bad("truncated lossless JPEG"));
        scan.restart_interval = uint64_t{pl[0]} << 8 | pl[1];
        break;
      case 0xDA: {
        if (!have_frame) return base::unexpected(bad("lossless JPEG: SOS before SOF3"));
        if (pl.empty()) return base::unexpected(bad("short SOS"));
        const size_t ns = pl[0];
        if (ns != scan.components || pl.size() < 2 * ns + 4)
          return base::unexpected(CameraRawError::unsupported("lossless JPEG with non-interleaved scans"));
        scan.tables.clear();
        for (size_t k = 0; k < ns; ++k) {
          // The scan must list components in frame order, because the decoder uses the position c
          // for both the table and the output sample.
          if (pl[1 + 2 * k] != ids[k])
            return base::unexpected(CameraRawError::unsupported("lossless JPEG scan component order"));
          const uint8_t tb = pl[2 + 2 * k];
          if (tb >= 64 || !slots[tb >> 4]) return base::unexpected(bad("missing Huffman table"));
          // The table is copied, not moved, since several components may name the same slot.
          scan.tables.push_back(*slots[tb >> 4]);
        }
        const uint8_t ss = pl[1 + 2 * ns];
        if (ss < 1 || ss > 7)
          return base::unexpected(CameraRawError::malformed(fmt::format("lossless JPEG predictor {}", ss)));
        const uint8_t pt = pl[3 + 2 * ns] & 15;
        // Keeping the point transform below the precision keeps the shift that forms the first
        // prediction from going negative.
        if (pt >= scan.precision) return base::unexpected(bad("lossless JPEG point transform"));
        scan.predictor = ss;
        scan.point_transform = pt;
        // The end of the coded data is not searched for here: the span runs to the end of the
        // input, and BitReader stops at the first marker.
        scan.data = b.subspan(next);
        return scan;
      }
      case 0xC0: case 0xC1: case 0xC2:
        return base::unexpected(CameraRawError::unsupported("lossy (DCT) JPEG compressed raw data"));
      case 0xC5: case 0xC6: case 0xC7: case 0xC9: case 0xCA: case 0xCB: case 0xCD: case 0xCE: case 0xCF:
        return base::unexpected(CameraRawError::unsupported("hierarchical or arithmetic-coded JPEG"));
      default: break;
    }
    p = next;
  }
}

base::expected<LjpegFrame, CameraRawError> decode_lossless_jpeg(std::span<const uint8_t> bytes, uint64_t max_samples) {
  auto parsed = parse_ljpeg_headers(bytes);
  if (!parsed) return base::unexpected(parsed.error());
  const LjpegScan& scan = *parsed;
  const uint64_t W = scan.width, H = scan.height, C = scan.components;
  const auto total = base::checked_product(W, H, C);
  // The sample count is checked against the caller's limit before the frame is allocated.
  if (!total || *total > max_samples)
    return base::unexpected(CameraRawError::too_large(fmt::format("lossless JPEG frame {}x{}x{}", W, H, C)));
  // Each difference takes at least one bit, so data with fewer bits than half the samples can't be
  // complete and is refused before the allocation.
  if (uint64_t{scan.data.size()} * 8 < *total / 2) return base::unexpected(bad("lossless JPEG data is truncated"));
  uint64_t restart_rows = 0;
  if (scan.restart_interval != 0) {
    // Restarts are handled only at row starts. For a width of 3000, an interval of 6000 means a
    // restart every 2 rows.
    if (scan.restart_interval % W != 0)
      return base::unexpected(
          CameraRawError::unsupported("lossless JPEG restart interval that is not whole rows"));
    restart_rows = scan.restart_interval / W;
  }
  LjpegFrame frame;
  frame.width = W;
  frame.height = H;
  frame.components = C;
  frame.precision = scan.precision;
  frame.samples.assign(*total, 0);
  BitReader r{scan.data};
  // The first sample is predicted as half the coded range: 8192 for 14 bits without a point
  // transform.
  const int32_t first_pred = 1 << (scan.precision - scan.point_transform - 1);
  const uint64_t row_len = W * C;
  const char* error = nullptr;
  uint64_t rows_since = 0;
  const LjpegHuffmanTable* tables[4] = {};
  for (uint64_t c = 0; c < C; ++c) tables[c] = &scan.tables[c];
  for (uint64_t y = 0; y < H; ++y) {
    if (restart_rows != 0 && rows_since == restart_rows) {
      // Bits still buffered are padding and are dropped. The search starts at pos, which has not
      // passed a marker, and steps over repeated 0xFF fill bytes.
      size_t p = r.pos;
      const auto& d = scan.data;
      while (true) {
        while (p < d.size() && d[p] != 0xFF) ++p;
        if (p >= d.size()) return base::unexpected(bad("missing restart marker"));
        if (p + 1 >= d.size()) return base::unexpected(bad("expected a restart marker"));
        if (d[p + 1] == 0xFF) {
          ++p;
          continue;
        }
        if (d[p + 1] < 0xD0 || d[p + 1] > 0xD7) return base::unexpected(bad("expected a restart marker"));
        break;
      }
      r.pos = p + 2;
      r.buf = 0;
      r.bits = 0;
      r.marker = false;
      r.zeros = 0;
      // This row is now predicted like the first one of the image, with no use of the row above.
      rows_since = 0;
    }
    uint16_t* out = frame.samples.data() + y * row_len;
    const uint16_t* above = y > 0 ? out - row_len : nullptr;
    // The first row after the start or a restart uses the left neighbour, whichever predictor was
    // chosen.
    const bool simple = rows_since == 0 || scan.predictor == 1;
    for (uint64_t c = 0; c < C; ++c) {
      int32_t diff;
      if (!decode_difference(r, *tables[c], diff, error)) return base::unexpected(bad(error));
      // The first column has no left neighbour, so it is predicted from the sample above. above is
      // null only for row 0, where rows_since is 0 and it is not read.
      const int32_t pred = rows_since == 0 ? first_pred : above[c];
      // Sums wrap modulo 65,536, as the format intends: 40000 + 32768 is stored as 7232.
      out[c] = static_cast<uint16_t>(pred + diff);
    }
    for (uint64_t x = 1; x < W; ++x) {
      uint16_t* px = out + x * C;
      const uint16_t* left = px - C;  // the pixel before, in whole pixels: no index below zero
      for (uint64_t c = 0; c < C; ++c) {
        int32_t diff;
        if (!decode_difference(r, *tables[c], diff, error)) return base::unexpected(bad(error));
        const int32_t ra = left[c];
        int32_t pred = ra;
        if (!simple) {
          // ra is the sample to the left, rb the one above and rc the one above left, all of the
          // same component. The halving shifts round down: predictor 5 with 100, 90 and 95 gives
          // 100 + (-5 >> 1) = 97.
          const int32_t rb = above[x * C + c], rc = above[(x - 1) * C + c];
          switch (scan.predictor) {
            case 2: pred = rb; break;
            case 3: pred = rc; break;
            case 4: pred = ra + rb - rc; break;
            case 5: pred = ra + ((rb - rc) >> 1); break;
            case 6: pred = rb + ((ra - rc) >> 1); break;
            case 7: pred = (ra + rb) >> 1; break;
            default: break;
          }
        }
        px[c] = static_cast<uint16_t>(pred + diff);
      }
    }
    ++rows_since;
    // Read-ahead in a complete scan adds at most the eight zero bytes the buffer can hold; more
    // than 64 shows that samples were decoded from padding.
    if (r.zeros > 64) return base::unexpected(bad("lossless JPEG data is truncated"));
  }
  // Scaling waits until all rows are done, because the predictions work on the unshifted values.
  if (scan.point_transform > 0)
    for (uint16_t& s : frame.samples) s = static_cast<uint16_t>(s << scan.point_transform);
  return frame;
}

}  // namespace qv::raw
