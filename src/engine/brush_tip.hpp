// Decoding the sampled tips of a brush preset store in parallel: the loader reads every referenced
// payload in turn, then hands the list here. Each entry keeps its own outcome, in input order.
#pragma once

#include <tbb/parallel_for.h>

#include <cstdint>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "base/expected.hpp"

namespace qv::engine {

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

}  // namespace qv::engine
