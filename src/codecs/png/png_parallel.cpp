// Multi-threaded IDAT compression: rows are cut into bands, each band is filtered against the image's
// real previous row and compressed on its own into raw DEFLATE that ends on a byte boundary (sync
// flush, or the final block for the last band); the pieces are joined behind one zlib header and
// closed with the Adler-32 combined from the bands' checksums.
#include <libdeflate.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codecs/png/png.hpp"

namespace qv::codecs {

namespace {
constexpr uint32_t kAdlerBase = 65521;
constexpr size_t kMinFree = 64 * 1024;

inline uint8_t paeth(uint8_t a, uint8_t b, uint8_t c) {
  const int p = int{a} + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  if (pb <= pc) return b;
  return c;
}

// One band: its rows filtered against the image's real previous row, then compressed on their own.
std::optional<CompressedChunk> compress_band(std::span<const uint8_t> pixels, uint32_t height, uint32_t bpp,
                                             size_t row_bytes, int level, const RowChunk& rc, uint32_t k) {
  const size_t stride = row_bytes + 1;
  const uint64_t filtered_len = uint64_t{stride} * (rc.end_row - rc.first_row);
  std::vector<uint8_t> filtered(filtered_len);
  for (uint32_t y = rc.first_row; y < rc.end_row; ++y) {
    const uint8_t* row = pixels.data() + size_t{y} * row_bytes;
    const uint8_t* prev = y == 0 ? nullptr : row - row_bytes;
    png_filter_row(row, prev, row_bytes, bpp, filtered.data() + size_t{y - rc.first_row} * stride);
  }
  CompressedChunk out;
  out.chunk_index = k;
  out.filtered_len = filtered_len;
  out.adler32 = static_cast<uint32_t>(libdeflate_adler32(1, filtered.data(), filtered.size()));

  z_stream zs{};
  if (deflateInit2(&zs, level, Z_DEFLATED, -15, 8, Z_FILTERED) != Z_OK) return std::nullopt;
  const bool last = rc.end_row == height;
  const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
  std::vector<uint8_t>& buf = out.deflate_bytes;
  buf.resize(filtered_len / 2 + 64);
  size_t used = 0;
  zs.next_in = filtered.data();
  zs.avail_in = 0;
  uint64_t remaining = filtered_len;
  bool ok = true;
  while (true) {
    if (buf.size() - used < kMinFree) buf.resize(buf.size() + (buf.size() <= kMinFree ? kMinFree : buf.size()));
    // zlib counts in 32 bits; feed at most 1 GiB per call.
    if (zs.avail_in == 0 && remaining > 0) {
      const uint64_t take = std::min<uint64_t>(remaining, uint64_t{1} << 30);
      zs.avail_in = static_cast<uInt>(take);
      remaining -= take;
    }
    const size_t avail_out = std::min<size_t>(buf.size() - used, size_t{1} << 30);
    zs.next_out = buf.data() + used;
    zs.avail_out = static_cast<uInt>(avail_out);
    const int f = remaining > 0 ? Z_NO_FLUSH : flush;
    const int r = deflate(&zs, f);
    used += avail_out - zs.avail_out;
    if (r == Z_STREAM_END) break;
    if (r != Z_OK && r != Z_BUF_ERROR) {
      ok = false;
      break;
    }
    // A sync flush is complete once all input is in and the output buffer was not filled.
    if (!last && remaining == 0 && zs.avail_in == 0 && zs.avail_out != 0) break;
  }
  deflateEnd(&zs);
  if (!ok) return std::nullopt;
  buf.resize(used);
  return out;
}
}  // namespace

// The cost and filter loops are plain byte arithmetic that vectorises well; -O2 alone leaves them scalar.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("O3")))
#endif
void png_filter_row(const uint8_t* row, const uint8_t* prev, size_t n, uint32_t bpp, uint8_t* out) {
  // The first image row is filtered against a row of zeros, as PNG defines it.
  thread_local std::vector<uint8_t> zeros;
  if (prev == nullptr) {
    if (zeros.size() < n) zeros.assign(n, 0);
    prev = zeros.data();
  }
  const size_t b = std::min<size_t>(bpp, n);
  auto mag = [](int v) { return static_cast<uint32_t>(std::abs(static_cast<int>(static_cast<int8_t>(v)))); };
  // Costs first, each in its own simple loop; then only the winner is written.
  uint32_t cost[5] = {0, 0, 0, 0, 0};
  for (size_t i = 0; i < n; ++i) cost[0] += mag(row[i]);
  for (size_t i = 0; i < b; ++i) cost[1] += mag(row[i]);
  for (size_t i = b; i < n; ++i) cost[1] += mag(row[i] - row[i - b]);
  for (size_t i = 0; i < n; ++i) cost[2] += mag(row[i] - prev[i]);
  for (size_t i = 0; i < b; ++i) cost[3] += mag(row[i] - (prev[i] >> 1));
  for (size_t i = b; i < n; ++i) cost[3] += mag(row[i] - ((unsigned{row[i - b]} + prev[i]) >> 1));
  for (size_t i = 0; i < b; ++i) cost[4] += mag(row[i] - prev[i]);  // Paeth(0, up, 0) is up
  for (size_t i = b; i < n; ++i) cost[4] += mag(row[i] - paeth(row[i - b], prev[i], prev[i - b]));
  uint8_t best = 0;
  for (uint8_t t = 1; t < 5; ++t)
    if (cost[t] < cost[best]) best = t;  // ties keep the lower filter type

  out[0] = best;
  uint8_t* o = out + 1;
  switch (best) {
    case 0: std::memcpy(o, row, n); break;
    case 1:
      for (size_t i = 0; i < b; ++i) o[i] = row[i];
      for (size_t i = b; i < n; ++i) o[i] = static_cast<uint8_t>(row[i] - row[i - b]);
      break;
    case 2:
      for (size_t i = 0; i < n; ++i) o[i] = static_cast<uint8_t>(row[i] - prev[i]);
      break;
    case 3:
      for (size_t i = 0; i < b; ++i) o[i] = static_cast<uint8_t>(row[i] - (prev[i] >> 1));
      for (size_t i = b; i < n; ++i) o[i] = static_cast<uint8_t>(row[i] - ((unsigned{row[i - b]} + prev[i]) >> 1));
      break;
    default:
      for (size_t i = 0; i < b; ++i) o[i] = static_cast<uint8_t>(row[i] - prev[i]);
      for (size_t i = b; i < n; ++i) o[i] = static_cast<uint8_t>(row[i] - paeth(row[i - b], prev[i], prev[i - b]));
      break;
  }
}

uint32_t adler32_combine_png(uint32_t c1, uint32_t c2, uint64_t len) {
  const uint32_t rem = static_cast<uint32_t>(len % kAdlerBase);
  const uint32_t a1 = c1 & 0xFFFF, b1 = c1 >> 16, a2 = c2 & 0xFFFF, b2 = c2 >> 16;
  const uint32_t s1 = (a1 + a2 + kAdlerBase - 1) % kAdlerBase;
  const uint32_t s2 = ((rem * a1) % kAdlerBase + b1 + b2 + kAdlerBase - rem) % kAdlerBase;
  return s2 * 65536 + s1;
}

std::vector<RowChunk> png_row_chunks(uint32_t height, uint32_t threads) {
  std::vector<RowChunk> out;
  if (height == 0 || threads == 0) return out;
  const uint64_t per = std::max<uint64_t>(1, (uint64_t{height} + 4ull * threads - 1) / (4ull * threads));
  for (uint64_t r = 0; r < height; r += per)
    out.push_back({static_cast<uint32_t>(r), static_cast<uint32_t>(std::min<uint64_t>(r + per, height))});
  return out;
}

PngBands::PngBands(std::span<const uint8_t> pixels, uint32_t width, uint32_t height, uint32_t bpp, int level,
                   uint32_t processor_count)
    : pixels_(pixels),
      height_(height),
      bpp_(bpp),
      row_bytes_(size_t{width} * bpp),
      level_(level),
      threads_(std::min<uint32_t>(processor_count, 32)),
      chunks_(width == 0 || height == 0 ? std::vector<RowChunk>{} : png_row_chunks(height, threads_)),
      done_(chunks_.size()) {}

void PngBands::compress(uint32_t k) {
  try {
    done_[k] = compress_band(pixels_, height_, bpp_, row_bytes_, level_, chunks_[k], k);
  } catch (...) {
    done_[k].reset();
  }
  // A band that cannot be made leaves the whole stream to the single-threaded writer.
  if (!done_[k]) failed_.store(true, std::memory_order_relaxed);
}

bool PngBands::compress_next(uint32_t rows_done) {
  uint32_t k = next_.load(std::memory_order_relaxed);
  while (k < chunks_.size() && chunks_[k].end_row <= rows_done)
    if (next_.compare_exchange_weak(k, k + 1, std::memory_order_relaxed)) {
      compress(k);
      return true;
    }
  return false;
}

std::optional<std::vector<uint8_t>> PngBands::finish(std::array<uint8_t, 2> header) {
  if (chunks_.empty() || threads_ == 0) return std::nullopt;
  // Workers on the shared task pool pull the bands left from the counter.
  const uint32_t workers = std::min<uint32_t>(static_cast<uint32_t>(chunks_.size()), threads_);
  try {
    tbb::task_group tg;
    for (uint32_t w = 0; w < workers; ++w)
      tg.run([&] {
        while (!failed_.load(std::memory_order_relaxed) && compress_next(height_)) {
        }
      });
    tg.wait();
  } catch (...) {
    return std::nullopt;
  }
  if (failed_.load()) return std::nullopt;
  size_t total = 6;
  for (const auto& c : done_) {
    if (!c) return std::nullopt;
    total += c->deflate_bytes.size();
  }
  std::vector<uint8_t> out;
  out.reserve(total);
  out.push_back(header[0]);
  out.push_back(header[1]);
  uint32_t adler = 1;
  for (const auto& c : done_) {
    out.insert(out.end(), c->deflate_bytes.begin(), c->deflate_bytes.end());
    adler = adler32_combine_png(adler, c->adler32, c->filtered_len);
  }
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(adler >> s));
  return out;
}

std::optional<std::vector<uint8_t>> compress_png_parallel(std::span<const uint8_t> pixels, uint32_t width,
                                                          uint32_t height, uint32_t bpp, int level,
                                                          std::array<uint8_t, 2> header,
                                                          uint32_t processor_count) {
  if (width == 0 || height == 0 || processor_count == 0) return std::nullopt;
  PngBands bands(pixels, width, height, bpp, level, processor_count);
  return bands.finish(header);
}

}  // namespace qv::codecs
