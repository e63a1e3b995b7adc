// Decoding the sampled tips of a brush preset store in parallel: the loader reads every referenced
// payload in turn, then hands the list here. Each entry keeps its own outcome, in input order.
//
// A tip file: the ASCII bytes "QVTIP1", one byte of bits per sample (8 or 16), the width and the height
// as unsigned 32-bit little-endian, then a zlib stream of the samples in row order (8 bits: one byte a
// sample, standing for byte x 257; 16 bits: two bytes little-endian).
#pragma once

#include <tbb/parallel_for.h>

#include <cstdint>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "base/expected.hpp"
#include "paint/gray_tile.hpp"

namespace qv::paint {

inline constexpr size_t kTipHeaderBytes = 15;
inline constexpr uint32_t kTipMaxSide = 16384;
inline constexpr uint64_t kTipMaxSamples = uint64_t{1} << 26;  // 67,108,864

// One tip file's bitmap, or the reason it is refused: a wrong magic or a payload too short for the
// header, a depth other than 8 or 16, a side outside 1..16384 or more than 67,108,864 samples, or a
// compressed stream that is corrupt, holds more or fewer bytes than the header announces, or is
// followed by stray bytes.
base::expected<GrayTile, std::string> decode_brush_tip(std::span<const uint8_t> bytes);

// The text the loader stores for a tip the store does not hold.
inline constexpr const char* kTipFileMissing = "file missing";

// One referenced tip as read: its payload bytes or an error text.
using TipReadResult = base::expected<std::vector<uint8_t>, std::string>;

// Decodes every payload with `decode` (bytes -> expected<Tip, std::string>) on the task pool; an entry
// that already holds an error text passes it on unchanged. The output has the input's length and order.
template <typename Decode>
auto decode_stored_tips(std::span<const TipReadResult> reads, const Decode& decode) {
  using Result = std::invoke_result_t<const Decode&, std::span<const uint8_t>>;
  std::vector<Result> out(reads.size(), Result(base::unexpected(std::string())));
  tbb::parallel_for(size_t{0}, reads.size(), [&](size_t i) {
    if (reads[i]) {
      out[i] = decode(std::span<const uint8_t>(*reads[i]));
    } else {
      out[i] = Result(base::unexpected(reads[i].error()));
    }
  });
  return out;
}

// The store loader's form: every payload through decode_brush_tip.
std::vector<base::expected<GrayTile, std::string>> decode_stored_tips(std::span<const TipReadResult> reads);

}  // namespace qv::paint
