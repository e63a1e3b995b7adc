// The zlib streams of the PDF writers: DEFLATE at its fastest level, in parallel bands for large inputs.
#include <libdeflate.h>
#include <tbb/parallel_for.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <optional>

#include "codecs/pdf/pdf_writer.hpp"

namespace qv::codecs {

namespace {

// Below this a single libdeflate call is quicker than cutting, compressing and joining bands.
constexpr size_t kParallelFrom = size_t{2} << 20;
constexpr size_t kMinBand = size_t{512} << 10;
constexpr size_t kMaxBand = size_t{8} << 20;

struct CompressorDeleter {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

std::vector<uint8_t> zlib_whole(std::span<const uint8_t> data) {
  std::unique_ptr<libdeflate_compressor, CompressorDeleter> c(libdeflate_alloc_compressor(1));
  if (!c) return {};
  std::vector<uint8_t> out;
  try {
    out.resize(libdeflate_zlib_compress_bound(c.get(), data.size()));
  } catch (const std::bad_alloc&) {
    return {};
  }
  const size_t n = libdeflate_zlib_compress(c.get(), data.data(), data.size(), out.data(), out.size());
  if (n == 0) return {};
  out.resize(n);
  return out;
}

// One band as raw DEFLATE ending on a byte boundary: a sync flush, or the final block for the last band.
std::optional<std::vector<uint8_t>> deflate_band(std::span<const uint8_t> band, bool last) {
  z_stream zs{};
  if (deflateInit2(&zs, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return std::nullopt;
  std::vector<uint8_t> out;
  bool ok = true;
  try {
    // A sync flush adds at most a few bytes beyond deflateBound's figure.
    out.resize(deflateBound(&zs, static_cast<uLong>(band.size())) + 16);
    zs.next_in = const_cast<Bytef*>(band.data());
    zs.avail_in = static_cast<uInt>(band.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    const int r = deflate(&zs, last ? Z_FINISH : Z_SYNC_FLUSH);
    ok = last ? r == Z_STREAM_END : (r == Z_OK && zs.avail_in == 0 && zs.avail_out != 0);
    out.resize(out.size() - zs.avail_out);
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  deflateEnd(&zs);
  if (!ok) return std::nullopt;
  return out;
}

}  // namespace

std::vector<uint8_t> zlib_compress(std::span<const uint8_t> data) {
  if (data.size() < kParallelFrom) return zlib_whole(data);
  const size_t band = std::clamp<size_t>(data.size() / 64, kMinBand, kMaxBand);
  const size_t count = (data.size() + band - 1) / band;
  std::vector<std::optional<std::vector<uint8_t>>> pieces;
  std::vector<uint32_t> sums;
  try {
    pieces.resize(count);
    sums.resize(count);
  } catch (const std::bad_alloc&) {
    return {};
  }
  std::atomic<bool> failed{false};
  tbb::parallel_for(size_t{0}, count, [&](size_t k) {
    if (failed.load(std::memory_order_relaxed)) return;
    const size_t begin = k * band;
    const auto part = data.subspan(begin, std::min(band, data.size() - begin));
    sums[k] = static_cast<uint32_t>(libdeflate_adler32(1, part.data(), part.size()));
    pieces[k] = deflate_band(part, k + 1 == count);
    if (!pieces[k]) failed.store(true, std::memory_order_relaxed);
  });
  if (failed.load()) return {};
  size_t total = 2 + 4;
  for (const auto& p : pieces) total += p->size();
  std::vector<uint8_t> out;
  try {
    out.reserve(total);
  } catch (const std::bad_alloc&) {
    return {};
  }
  // CMF 0x78 (DEFLATE, 32 KiB window), FLG 0x01: the fastest level, no dictionary, check bits included.
  out.push_back(0x78);
  out.push_back(0x01);
  uLong adler = 1;
  for (size_t k = 0; k < count; ++k) {
    out.insert(out.end(), pieces[k]->begin(), pieces[k]->end());
    const size_t len = std::min(band, data.size() - k * band);
    adler = adler32_combine64(adler, sums[k], static_cast<z_off64_t>(len));
  }
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(adler >> s));
  return out;
}

}  // namespace qv::codecs
