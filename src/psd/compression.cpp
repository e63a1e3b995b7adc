// Channel compression: size checks, PackBits rows, exact inflation, prediction, and the merged image
// data check.
#include "psd/compression.hpp"

#include <fmt/format.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/numeric.hpp"

namespace qv::psd {

// Decodes and encodes PSD channel data in four codings: raw bytes, PackBits rows behind a table of
// row lengths, zlib, and zlib over predicted rows. A `ChannelLayout` gives the exact decoded size,
// worked out with overflow checks before the coding is chosen. `decode_channel_data` and
// `encode_channel_data` pick the coding, and the two plane functions check conditions of their own
// before handing over to the decoder. `read_merged_image_data` only checks that the data is long
// enough and hands it back still compressed. Prediction is applied before deflating and undone
// after inflating.
Compression Compression::from_code(uint16_t code) {
  if (code <= 3) return {CompressionKind(code), code};
  return {CompressionKind::Other, code};
}

Compression Compression::of(CompressionKind kind) {
  return {kind, uint16_t(kind)};
}

uint64_t row_bytes_of(const ChannelLayout& layout) {
  // One-bit samples are packed and each row is padded to a whole byte, so a width of 10 takes 2
  // bytes. Dividing first avoids the overflow that adding 7 to a huge width could cause.
  if (layout.depth == 1) return layout.width / 8 + (layout.width % 8 != 0);
  // The lower limit of 1 keeps a depth under 8 from giving rows of no bytes.
  const uint64_t per_sample = std::max<uint64_t>(layout.depth / 8, 1);
  // Overflow saturates instead of failing. Callers that size buffers by this have already been
  // through `expected_size`, which refuses such a layout.
  return base::checked_mul(layout.width, per_sample).value_or(UINT64_MAX);
}

namespace {

// Planes times height times row bytes, with each product checked. A success also means that the
// unchecked product in `rows_of` cannot wrap for the same layout.
PsdResult<uint64_t> expected_size(const ChannelLayout& layout) {
  const uint64_t per_sample = std::max<uint64_t>(layout.depth / 8, 1);
  auto rows = base::checked_mul(layout.planes, layout.height);
  auto row = layout.depth == 1 ? std::optional<uint64_t>(row_bytes_of(layout))
                               : base::checked_mul(layout.width, per_sample);
  if (!rows || !row) return fail(PsdError::limit("decoded size overflow"));
  auto total = base::checked_mul(*rows, *row);
  if (!total) return fail(PsdError::limit("decoded size overflow"));
  return *total;
}

uint64_t rows_of(const ChannelLayout& layout) {
  return layout.planes * layout.height;
}

std::string compression_text(Compression c) {
  return fmt::format("compression method {}", c.code);
}

// Z_BUF_ERROR means that zlib ran out of input; other codes, Z_NEED_DICT among them, are reported
// as corrupt data.
PsdError decompressor_error(int ret) {
  return PsdError::decompression(ret == Z_BUF_ERROR ? "incomplete deflate stream" : "corrupt deflate stream");
}

// The data begins with one big-endian byte count per row, for the rows of all planes, and the
// packed rows follow in the same order. The counts, not the decoder's progress, say where each row
// starts.
PsdResult<std::vector<uint8_t>> decode_rle(std::span<const uint8_t> data, const ChannelLayout& layout,
                                           uint64_t expected) {
  const uint64_t rows = rows_of(layout);
  const uint64_t count_size = layout.wide_counts ? 4 : 2;
  auto t = base::checked_mul(rows, count_size);
  if (!t || *t > data.size()) return fail(PsdError::eof(0, t ? *t - data.size() : UINT64_MAX));
  const uint64_t table = *t;
  const uint64_t remaining = data.size() - table;
  // A PackBits byte pair expands to at most 128 bytes, so a block of data cannot cover more than 64x its
  // size: refuse before reserving the output.
  if (remaining < expected / 64 + (expected % 64 != 0))
    return fail(PsdError::decompression("RLE data too short for declared size"));
  const uint64_t row = row_bytes_of(layout);
  std::vector<uint8_t> out(expected);
  uint64_t pos = table;
  for (uint64_t r = 0; r < rows; ++r) {
    const uint8_t* p = data.data() + r * count_size;
    const uint64_t n = count_size == 4
                           ? (uint64_t(p[0]) << 24 | uint64_t(p[1]) << 16 | uint64_t(p[2]) << 8 | p[3])
                           : (uint64_t(p[0]) << 8 | p[1]);
    // `pos` never passes the end of the data, so comparing with the difference cannot wrap, as
    // adding an untested count to `pos` first might.
    if (n > data.size() - pos) return fail(PsdError::eof(pos, pos + n - data.size()));
    // The decoder sees only this row's bytes and must fill exactly one row, so a bad row cannot
    // borrow from the next.
    if (auto ok = packbits_decode_row(data.subspan(pos, n), std::span<uint8_t>(out).subspan(r * row, row));
        !ok)
      return fail(ok.error());
    // Advances by the stored count, so bytes the row's decoder left unread are skipped.
    pos += n;
  }
  return out;
}

struct CompressorFree {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

}  // namespace

// Adds the limit on decoded bytes to the overflow checks. Callers that build the whole output use
// this one; `read_merged_image_data` uses `expected_size`, because it does not build it.
PsdResult<uint64_t> decoded_size(const ChannelLayout& layout) {
  auto size = expected_size(layout);
  if (!size) return size;
  if (*size > MAX_DECODED_BYTES)
    return fail(PsdError::limit("decoded channel data exceeds MAX_DECODED_BYTES"));
  return size;
}

// Stops as soon as the row is full and ignores input that is left over; input that ends before the
// row is full is an error.
PsdStatus packbits_decode_row(std::span<const uint8_t> in, std::span<uint8_t> out) {
  size_t i = 0, o = 0;
  const size_t n = in.size(), full = out.size();
  while (o < full) {
    // Fast path: with room for a whole maximal run or literal on both sides, copy and fill a constant 128
    // bytes (a few vector moves) and advance by the real length; the extra bytes stay inside this row
    // and are overwritten by what follows.
    while (full - o > 129 && n - i > 129) {
      // A header h below 128 announces h + 1 literal bytes, one above 128 repeats the next byte
      // 257 - h times, and 128 itself does nothing: 2 copies three bytes, 254 repeats one byte
      // three times. At least 130 bytes remain on both sides here, and a pass uses at most 129 of
      // input and 128 of output, so the differences in the loop condition cannot wrap.
      const uint8_t h = in[i];
      if (h < 128) {
        std::memcpy(out.data() + o, in.data() + i + 1, 128);
        i += size_t(h) + 2;
        o += size_t(h) + 1;
      } else if (h > 128) {
        std::memset(out.data() + o, in[i + 1], 128);
        i += 2;
        o += 257 - size_t(h);
      } else {
        i += 1;
      }
    }
    if (o >= full) break;
    if (i >= n) return fail(PsdError::decompression("PackBits row ended early"));
    // Near either end the lengths are exact and checked before each copy, since the fixed 128-byte
    // copies would run past the row or its input. A header of 128 falls through both branches and
    // the loop goes on.
    const uint8_t h = in[i++];
    if (h < 128) {
      const size_t len = size_t(h) + 1;
      if (n - i < len) return fail(PsdError::decompression("PackBits literal truncated"));
      if (full - o < len) return fail(PsdError::decompression("PackBits literal overflows row"));
      std::memcpy(out.data() + o, in.data() + i, len);
      i += len;
      o += len;
    } else if (h > 128) {
      const size_t len = 257 - size_t(h);
      if (i >= n) return fail(PsdError::decompression("PackBits run truncated"));
      if (full - o < len) return fail(PsdError::decompression("PackBits run overflows row"));
      std::memset(out.data() + o, in[i++], len);
      o += len;
    }
  }
  return {};
}

namespace {

// Length of the run of bytes equal to p[0] at p, at most `cap` (cap >= 1).
inline size_t run_length(const uint8_t* p, size_t cap) {
  size_t k = 1;
#if defined(__SSE2__)
  // The first byte matches itself, so a vector step needs 16 more bytes and thus a cap of at least
  // 17.
  if (cap >= 17) {
    const __m128i v = _mm_set1_epi8(char(p[0]));
    while (k + 16 <= cap) {
      // The compare sets a bit for each equal byte; inverted and cut to 16 bits, the mask has a
      // bit for each different one. Its lowest set bit is the distance to the end of the run: with
      // k at 1 and bit 4 lowest, the run is 5 long.
      const auto ne = uint32_t(~_mm_movemask_epi8(_mm_cmpeq_epi8(
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k)), v))) & 0xFFFFu;
      if (ne != 0) return k + size_t(__builtin_ctz(ne));
      k += 16;
    }
  }
#endif
  while (k < cap && p[k] == p[0]) ++k;
  return k;
}

// The first j in [from, to) with p[j] == p[j + 1] == p[j + 2] and j + 2 < n, else `to`.
inline size_t first_triple(const uint8_t* p, size_t from, size_t to, size_t n) {
  size_t j = from;
#if defined(__SSE2__)
  // Three overlapping loads need j + 18 <= n.
  while (j < to && j + 18 <= n) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j + 1));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j + 2));
    // Bit i is set when the bytes at j + i, j + i + 1 and j + i + 2 are equal, so one pass tests
    // 16 starting positions.
    const auto hit = uint32_t(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, b), _mm_cmpeq_epi8(b, c))));
    // The block may reach past `to`, so a hit beyond it is cut back to `to`.
    if (hit != 0) return std::min(to, j + size_t(__builtin_ctz(hit)));
    j += 16;
  }
#endif
  // Covers the positions too close to the end of the row for three vector loads.
  for (; j < to; ++j)
    if (j + 2 < n && p[j] == p[j + 1] && p[j] == p[j + 2]) return j;
  return to;
}

}  // namespace

// Writes alternating runs and literals and returns the bytes used; `out` must have room for the
// worst case, which `packbits_encode_row` takes from `packbits_bound`. The row AA AA BB CC CC CC
// becomes FF AA (run of 2), 00 BB (literal of 1), FE CC (run of 3).
size_t packbits_encode_row_into(std::span<const uint8_t> row, uint8_t* out) {
  const uint8_t* p = row.data();
  const size_t n = row.size();
  uint8_t* o = out;
  size_t i = 0;
  while (i < n) {
    if (n - i >= 2) {
      // One header can describe at most 128 bytes, so a longer run is split: 200 equal bytes
      // become runs of 128 and 72.
      const size_t run = run_length(p + i, std::min<size_t>(128, n - i));
      // Two equal bytes are coded as a run only where a new packet starts; inside a literal they
      // stay in it, since breaking it off would cost another header.
      if (run >= 2) {
        *o++ = uint8_t(1 - int(run));
        *o++ = p[i];
        i += run;
        continue;
      }
    }
    // A literal ends before three equal bytes, which code shorter as a run.
    const size_t len = first_triple(p, i + 1, std::min<size_t>(i + 128, n), n) - i;
    *o++ = uint8_t(len - 1);
    // The literal holds 1 to 128 bytes: the search for its end starts at i + 1, so each pass moves
    // forward.
    std::memcpy(o, p + i, len);
    o += len;
    i += len;
  }
  return size_t(o - out);
}

void packbits_encode_row(std::span<const uint8_t> row, std::vector<uint8_t>& out) {
  const size_t before = out.size();
  // Grows to the worst case so that the encoder can write without checks, then cuts back to what
  // was used. The resize may move the buffer, so pointers into `out` do not survive this call.
  out.resize(before + packbits_bound(row.size()));
  out.resize(before + packbits_encode_row_into(row, out.data() + before));
}

// Gives exactly n bytes or an error. Inflation stops once n bytes are out, so a stream that holds
// more is accepted and its remainder is not read.
PsdResult<std::vector<uint8_t>> inflate_exact(std::span<const uint8_t> data, uint64_t n) {
  std::vector<uint8_t> out;
  if (n == 0) return out;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return fail(PsdError::decompression("corrupt deflate stream"));
  // Deflate expands by at most about 1032 to 1, so the first allocation follows the data and not
  // the declared size: 10 bytes that claim a million start with 10320.
  out.resize(std::min<uint64_t>(base::checked_mul(data.size(), 1032).value_or(UINT64_MAX), n));
  const uint8_t* in = data.data();
  uint64_t in_left = data.size();
  uint64_t produced = 0;
  int ret = Z_OK;
  while (produced < n) {
    // Also covers empty data, where the buffer starts at size zero; zlib then gets real output
    // space and reports the missing input.
    if (produced == out.size())
      out.resize(std::min<uint64_t>(n, std::max<uint64_t>(out.size() * 2, 1 << 16)));
    // The pointers are set again in each pass because a resize may have moved the output. zlib
    // counts in 32-bit uInt, so a pass offers at most 2^30 bytes on either side and the 64-bit
    // totals are kept here.
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = uInt(std::min<uint64_t>(in_left, 1u << 30));
    z.next_out = out.data() + produced;
    z.avail_out = uInt(std::min<uint64_t>(out.size() - produced, 1u << 30));
    const uInt avail_in = z.avail_in, avail_out = z.avail_out;
    ret = inflate(&z, Z_NO_FLUSH);
    in += avail_in - z.avail_in;
    in_left -= avail_in - z.avail_in;
    produced += avail_out - z.avail_out;
    if (ret == Z_STREAM_END) break;
    if (ret == Z_BUF_ERROR && in_left == 0) break;
    if (ret != Z_OK && ret != Z_BUF_ERROR) break;
    // With the input used up and output space still free, zlib has nothing more to give, so the
    // stream is cut short. Had the output been full, more bytes could still be waiting inside
    // zlib.
    if (in_left == 0 && z.avail_out != 0) {
      ret = Z_BUF_ERROR;
      break;
    }
  }
  inflateEnd(&z);
  // The byte count decides, not zlib's last code, which may still be Z_OK when the output filled
  // up before the end of the stream.
  if (produced >= n) {
    out.resize(n);
    return out;
  }
  // A stream that ended properly but too early is told apart from a truncated or corrupt one, and
  // the message gives both sizes.
  if (ret == Z_STREAM_END)
    return fail(PsdError::decompression(fmt::format("zlib stream produced {} of {} bytes", produced, n)));
  return fail(decompressor_error(ret == Z_OK ? Z_BUF_ERROR : ret));
}

// Inflates into a scratch buffer that is overwritten in each pass, so memory stays constant
// however large the output is. A result above `cap` means only that the stream gives more than
// that; it can exceed `cap` by up to 8192, the size of one pass.
PsdResult<uint64_t> count_inflated(std::span<const uint8_t> data, uint64_t cap) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return fail(PsdError::decompression("corrupt deflate stream"));
  uint8_t scratch[8192];
  const uint8_t* in = data.data();
  uint64_t in_left = data.size();
  uint64_t count = 0;
  int ret = Z_OK;
  while (count <= cap) {
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = uInt(std::min<uint64_t>(in_left, 1u << 30));
    z.next_out = scratch;
    z.avail_out = sizeof scratch;
    const uInt avail_in = z.avail_in;
    ret = inflate(&z, Z_NO_FLUSH);
    in += avail_in - z.avail_in;
    in_left -= avail_in - z.avail_in;
    count += sizeof scratch - z.avail_out;
    if (ret == Z_STREAM_END) break;
    if (ret != Z_OK && ret != Z_BUF_ERROR) break;
    if (in_left == 0 && z.avail_out != 0) {
      ret = Z_BUF_ERROR;
      break;
    }
  }
  inflateEnd(&z);
  // Passing the cap is a success even though the end of the stream was not reached.
  if (ret == Z_STREAM_END || count > cap) return count;
  return fail(decompressor_error(ret));
}

std::vector<uint8_t> deflate_zlib(std::span<const uint8_t> data) {
  // One compressor per thread: allocating it costs more than compressing a small channel.
  thread_local std::unique_ptr<libdeflate_compressor, CompressorFree> compressor(
      libdeflate_alloc_compressor(6));
  // The output has libdeflate's own worst-case size, because libdeflate_zlib_compress returns 0
  // when the result does not fit.
  std::vector<uint8_t> out(libdeflate_zlib_compress_bound(compressor.get(), data.size()));
  const size_t n =
      libdeflate_zlib_compress(compressor.get(), data.data(), data.size(), out.data(), out.size());
  out.resize(n);
  return out;
}

namespace {

// Both directions work on whole rows only and refuse a depth without a coding once a whole row exists.
PsdResult<uint64_t> prediction_rows(std::span<uint8_t> data, const ChannelLayout& layout) {
  // The result is the length of a row in bytes, not a number of rows; 0 tells both callers that
  // there is nothing to do.
  const uint64_t row = row_bytes_of(layout);
  if (row == 0 || data.size() < row) return uint64_t{0};
  if (layout.depth == 1 || layout.depth == 8 || layout.depth == 16 || layout.depth == 32) return row;
  return fail(PsdError::unsupported(fmt::format("prediction for depth {}", layout.depth)));
}

}  // namespace

// Replaces each value but the first of a row with its difference from the one before, in place. A
// partial row at the end is left as it is.
PsdStatus apply_prediction(std::span<uint8_t> data, const ChannelLayout& layout) {
  auto rows = prediction_rows(data, layout);
  if (!rows) return fail(rows.error());
  const uint64_t row = *rows;
  if (row == 0) return {};
  std::vector<uint8_t> planes(layout.depth == 32 ? row : 0);
  for (uint64_t start = 0; start + row <= data.size(); start += row) {
    uint8_t* p = data.data() + start;
    if (layout.depth == 16) {
      // Runs from right to left, because each difference needs its left neighbour's original
      // value. Samples are big-endian and differences wrap at 16 bits: 0x0102 followed by 0x0100
      // stores 0xFFFE for the second.
      for (uint64_t i = layout.width; i-- > 1;) {
        const uint16_t cur = uint16_t(p[2 * i] << 8 | p[2 * i + 1]);
        const uint16_t prev = uint16_t(p[2 * i - 2] << 8 | p[2 * i - 1]);
        const uint16_t d = uint16_t(cur - prev);
        p[2 * i] = uint8_t(d >> 8);
        p[2 * i + 1] = uint8_t(d);
      }
      continue;
    }
    // The bytes of 32-bit samples are first regrouped by position, all first bytes, then all
    // second ones and so on, since bytes of equal rank tend to be alike. Two samples A and B
    // become A0 B0 A1 B1 A2 B2 A3 B3, and the byte differences below then run across the whole
    // row.
    if (layout.depth == 32) {
      for (uint64_t s = 0; s < layout.width; ++s)
        for (uint64_t k = 0; k < 4; ++k) planes[k * layout.width + s] = p[4 * s + k];
      std::memcpy(p, planes.data(), row);
    }
    // Byte differences wrap at 256: 10, 13, 12 becomes 10, 3, 255.
    for (uint64_t i = row; i-- > 1;) p[i] = uint8_t(p[i] - p[i - 1]);
  }
  return {};
}

// The inverse of `apply_prediction`: it adds from left to right, so each step builds on a value
// already restored.
PsdStatus undo_prediction(std::span<uint8_t> data, const ChannelLayout& layout) {
  auto rows = prediction_rows(data, layout);
  if (!rows) return fail(rows.error());
  const uint64_t row = *rows;
  if (row == 0) return {};
  std::vector<uint8_t> planes(layout.depth == 32 ? row : 0);
  for (uint64_t start = 0; start + row <= data.size(); start += row) {
    uint8_t* p = data.data() + start;
    if (layout.depth == 16) {
      uint16_t prev = uint16_t(p[0] << 8 | p[1]);
      for (uint64_t i = 1; i < layout.width; ++i) {
        // The sum wraps at 16 bits as the difference did: 0x0102 plus 0xFFFE gives 0x0100 again.
        prev = uint16_t(prev + uint16_t(p[2 * i] << 8 | p[2 * i + 1]));
        p[2 * i] = uint8_t(prev >> 8);
        p[2 * i + 1] = uint8_t(prev);
      }
      continue;
    }
    // The 32-bit rows are summed before their bytes are put back in sample order, the reverse of
    // the steps in `apply_prediction`; 10, 3, 255 becomes 10, 13, 12.
    for (uint64_t i = 1; i < row; ++i) p[i] = uint8_t(p[i] + p[i - 1]);
    if (layout.depth == 32) {
      for (uint64_t s = 0; s < layout.width; ++s)
        for (uint64_t k = 0; k < 4; ++k) planes[4 * s + k] = p[k * layout.width + s];
      std::memcpy(p, planes.data(), row);
    }
  }
  return {};
}

PsdResult<std::vector<uint8_t>> decode_channel_data(Compression c, std::span<const uint8_t> data,
                                                    const ChannelLayout& layout) {
  auto size = decoded_size(layout);
  if (!size) return fail(size.error());
  const uint64_t expected = *size;
  switch (c.kind) {
    case CompressionKind::Raw:
      // Raw data may be longer than the layout needs; the surplus is dropped.
      if (data.size() < expected) return fail(PsdError::eof(data.size(), expected - data.size()));
      return std::vector<uint8_t>(data.begin(), data.begin() + expected);
    case CompressionKind::Rle:
      return decode_rle(data, layout, expected);
    case CompressionKind::Zip:
      return inflate_exact(data, expected);
    case CompressionKind::ZipPrediction: {
      auto out = inflate_exact(data, expected);
      if (!out) return out;
      if (auto ok = undo_prediction(*out, layout); !ok) return fail(ok.error());
      return out;
    }
    case CompressionKind::Other:
      break;
  }
  return fail(PsdError::unsupported(compression_text(c)));
}

PsdResult<std::vector<uint8_t>> encode_channel_data(Compression c, std::span<const uint8_t> raw,
                                                    const ChannelLayout& layout) {
  auto size = decoded_size(layout);
  if (!size) return fail(size.error());
  if (raw.size() != *size)
    return fail(
        PsdError::invalid(fmt::format("decoded buffer has {} bytes, layout requires {}", raw.size(), *size)));
  switch (c.kind) {
    case CompressionKind::Raw:
      return std::vector<uint8_t>(raw.begin(), raw.end());
    case CompressionKind::Rle: {
      const uint64_t rows = rows_of(layout), row = row_bytes_of(layout);
      const uint64_t count_size = layout.wide_counts ? 4 : 2;
      // The table of row counts is reserved as zeros in front and filled in as each row's packed
      // length becomes known.
      std::vector<uint8_t> out(rows * count_size, 0);
      out.reserve(out.size() + raw.size() + raw.size() / 64 + rows);
      for (uint64_t r = 0; r < rows; ++r) {
        const uint64_t before = out.size();
        packbits_encode_row(raw.subspan(r * row, row), out);
        const uint64_t n = out.size() - before;
        // The narrow table stores 16-bit counts, so a longer packed row cannot be described and
        // the whole channel is refused.
        if (!layout.wide_counts && n > 65535)
          return fail(PsdError::limit("RLE row exceeds 65535 bytes (use PSB)"));
        if (layout.wide_counts && n > kMaxLength32) return fail(PsdError::limit("RLE row too large"));
        // Taken anew for each row, since appending the row may have moved the buffer.
        uint8_t* slot = out.data() + r * count_size;
        // Stores the count with the highest byte first: 300 in two bytes is 01 2C.
        for (uint64_t k = 0; k < count_size; ++k) slot[k] = uint8_t(n >> (8 * (count_size - 1 - k)));
      }
      return out;
    }
    case CompressionKind::Zip:
      return deflate_zlib(raw);
    case CompressionKind::ZipPrediction: {
      // Prediction works in place and `raw` is read-only, so it runs on a copy.
      std::vector<uint8_t> copy(raw.begin(), raw.end());
      if (auto ok = apply_prediction(copy, layout); !ok) return fail(ok.error());
      return deflate_zlib(copy);
    }
    case CompressionKind::Other:
      break;
  }
  return fail(PsdError::unsupported(compression_text(c)));
}

PsdResult<MergedImage> read_merged_image_data(PsdCursor& c, uint32_t height, uint32_t width,
                                              uint16_t channels, uint16_t depth, bool is_psb) {
  // Tested here so that the read below can be dereferenced without a check of its own.
  if (c.remaining() < 2) return fail(PsdError::eof(c.position, c.position + 2 - c.length()));
  const Compression compression = Compression::from_code(*read_u16(c));
  const ChannelLayout layout{channels, width, height, depth, is_psb};
  auto size = expected_size(layout);
  if (!size) return fail(size.error());
  const uint64_t expected = *size;
  const std::span<const uint8_t> data = c.data.subspan(c.position);
  const uint64_t len = data.size();
  switch (compression.kind) {
    case CompressionKind::Raw:
      if (len < expected) return fail(PsdError::eof(len, expected - len));
      break;
    case CompressionKind::Rle: {
      const uint64_t rows = rows_of(layout), count_size = is_psb ? 4 : 2;
      auto table = base::checked_mul(rows, count_size);
      if (!table || *table > len) return fail(PsdError::eof(0, table ? *table - len : UINT64_MAX));
      // Starts with the size of the table itself, so the sum is the space the coding needs: three
      // rows with 2-byte counts of 10, 20 and 30 need 66 bytes. The rows are not decoded, so an
      // error inside one shows up only later.
      uint64_t sum = *table;
      for (uint64_t r = 0; r < rows; ++r) {
        const uint8_t* p = data.data() + r * count_size;
        sum += count_size == 4 ? (uint64_t(p[0]) << 24 | uint64_t(p[1]) << 16 | uint64_t(p[2]) << 8 | p[3])
                               : (uint64_t(p[0]) << 8 | p[1]);
      }
      if (sum > len) return fail(PsdError::eof(len, sum - len));
      break;
    }
    case CompressionKind::Zip:
    case CompressionKind::ZipPrediction: {
      // Counting past what any decoder will accept proves nothing and only costs time: a small file can
      // declare hundreds of gigabytes.
      const uint64_t cap =
          std::min(base::checked_add(expected, 1u << 20).value_or(UINT64_MAX), MAX_DECODED_BYTES + 1);
      auto count = count_inflated(data, cap);
      if (!count) return fail(count.error());
      // A count above the cap passes even when it is below the expected size, because counting
      // stopped there on purpose and the true length is not known.
      if (*count < expected && *count <= cap)
        return fail(
            PsdError::decompression(fmt::format("zlib stream produced {} of {} bytes", *count, expected)));
      break;
    }
    // An unknown method passes without a length check; its code and bytes are returned as they
    // stand.
    case CompressionKind::Other:
      break;
  }
  return MergedImage{compression, rest_of(c)};
}

PsdResult<std::vector<uint8_t>> decode_channel_plane(std::span<const uint8_t> data,
                                                     std::optional<Compression> compression, uint64_t width,
                                                     uint64_t height, uint16_t depth, bool is_psb) {
  const ChannelLayout layout{1, width, height, depth, is_psb};
  // Without a compression the channel has no data at all, which is accepted only for a plane of
  // zero size.
  if (compression) return decode_channel_data(*compression, data, layout);
  auto size = decoded_size(layout);
  if (!size) return fail(size.error());
  if (*size != 0) return fail(PsdError::invalid("channel has no data"));
  return std::vector<uint8_t>{};
}

PsdResult<std::vector<uint8_t>> decode_filter_effects_plane(std::span<const uint8_t> data, Compression c,
                                                            uint64_t width, uint64_t height, uint16_t depth) {
  // Row counts are 4 bytes wide here, whatever kind of document the plane comes from.
  const ChannelLayout layout{1, width, height, depth, true};
  auto size = expected_size(layout);
  if (!size) return fail(size.error());
  const uint64_t len = data.size();
  // The most the data could expand to, compared with the declared size before a buffer is
  // allocated. For 100 bytes that is 100 raw, 6400 as PackBits and 103264 as zlib; the extra 64
  // leaves a margin for very short streams.
  uint64_t bound = len;
  if (c.kind == CompressionKind::Rle)
    bound = base::checked_mul(len, 64).value_or(UINT64_MAX);
  else if (c.kind != CompressionKind::Raw)
    bound = base::checked_add(base::checked_mul(len, 1032).value_or(UINT64_MAX), 64).value_or(UINT64_MAX);
  if (*size > bound) return fail(PsdError::invalid("filter effects: plane larger than its data can hold"));
  return decode_channel_data(c, data, layout);
}

}  // namespace qv::psd
