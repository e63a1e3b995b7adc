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

struct Shared {
  std::span<const uint8_t> pixels;
  uint32_t height;
  uint32_t bpp;
  size_t row_bytes;
  int level;
  const std::vector<RowChunk>* chunks;
  std::atomic<uint32_t>* next_chunk;
};

std::optional<CompressedChunk> compress_band(const Shared& sh, uint32_t k) {
  const RowChunk rc = (*sh.chunks)[k];
  const size_t stride = sh.row_bytes + 1;
  const uint64_t filtered_len = uint64_t{stride} * (rc.end_row - rc.first_row);
  std::vector<uint8_t> filtered(filtered_len);
  for (uint32_t y = rc.first_row; y < rc.end_row; ++y) {
    const uint8_t* row = sh.pixels.data() + size_t{y} * sh.row_bytes;
    const uint8_t* prev = y == 0 ? nullptr : row - sh.row_bytes;
    png_filter_row(row, prev, sh.row_bytes, sh.bpp, filtered.data() + size_t{y - rc.first_row} * stride);
  }
  CompressedChunk out;
  out.chunk_index = k;
  out.filtered_len = filtered_len;
  out.adler32 = static_cast<uint32_t>(libdeflate_adler32(1, filtered.data(), filtered.size()));

  z_stream zs{};
  if (deflateInit2(&zs, sh.level, Z_DEFLATED, -15, 8, Z_FILTERED) != Z_OK) return std::nullopt;
  const bool last = rc.end_row == sh.height;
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

std::vector<CompressedChunk> png_compress_worker(const Shared& sh) {
  std::vector<CompressedChunk> results;
  try {
    while (true) {
      const uint32_t k = sh.next_chunk->fetch_add(1);
      if (k >= sh.chunks->size()) return results;
      auto c = compress_band(sh, k);
      if (!c) return {};
      results.push_back(std::move(*c));
    }
  } catch (...) {
    // A worker that cannot finish counts as having produced nothing; the caller falls back.
    return {};
  }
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

std::optional<std::vector<uint8_t>> compress_png_parallel(std::span<const uint8_t> pixels, uint32_t width,
                                                          uint32_t height, uint32_t bpp, int level,
                                                          std::array<uint8_t, 2> header,
                                                          uint32_t processor_count) {
  if (width == 0 || height == 0 || processor_count == 0) return std::nullopt;
  const uint32_t threads = std::min<uint32_t>(processor_count, 32);
  const std::vector<RowChunk> chunks = png_row_chunks(height, threads);
  std::atomic<uint32_t> next{0};
  const Shared sh{pixels, height, bpp, size_t{width} * bpp, level, &chunks, &next};
  const uint32_t workers = std::min<uint32_t>(static_cast<uint32_t>(chunks.size()), threads);

  // Workers run on the shared task pool; each pulls bands from the counter until none are left.
  std::vector<std::vector<CompressedChunk>> per_worker(workers);
  try {
    tbb::task_group tg;
    for (uint32_t w = 0; w < workers; ++w) tg.run([&, w] { per_worker[w] = png_compress_worker(sh); });
    tg.wait();
  } catch (...) {
    return std::nullopt;
  }
  std::vector<CompressedChunk> all;
  for (auto& v : per_worker)
    for (auto& c : v) all.push_back(std::move(c));
  if (all.size() != chunks.size()) return std::nullopt;
  std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.chunk_index < b.chunk_index; });

  size_t total = 6;
  for (const auto& c : all) total += c.deflate_bytes.size();
  std::vector<uint8_t> out;
  out.reserve(total);
  out.push_back(header[0]);
  out.push_back(header[1]);
  uint32_t adler = 1;
  for (const auto& c : all) {
    out.insert(out.end(), c.deflate_bytes.begin(), c.deflate_bytes.end());
    adler = adler32_combine_png(adler, c.adler32, c.filtered_len);
  }
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(adler >> s));
  return out;
}

}  // namespace qv::codecs
