// The layer size of the 30-layer PSD open and save benchmarks. They run at the size a user's large
// retouching file has, 6000 x 4000 per layer, unless QV_BENCH_PSD_SIZE=WxH asks for another (a smaller
// one for a quick look on a busy machine). A text that does not read as two sizes from 1 to 30000 keeps
// the default.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace qv::bench {

inline std::pair<uint32_t, uint32_t> psd_layer_size() {
  int w = 0, h = 0;
  if (const char* s = std::getenv("QV_BENCH_PSD_SIZE"))
    if (std::sscanf(s, "%dx%d", &w, &h) == 2 && w > 0 && h > 0 && w <= 30000 && h <= 30000)
      return {uint32_t(w), uint32_t(h)};
  return {6000, 4000};
}

}  // namespace qv::bench
