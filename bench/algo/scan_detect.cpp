// The scanned-photo detector over a 6000 x 4000 RGBA f32 scan with four photos on it: after one pass
// over the pixels everything runs on a grid of at most 800 cells a side, so the whole call should cost
// about a copy of the scan (the peer: memcpy of the same bytes).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "algo/scancrop.hpp"

namespace {

constexpr uint32_t kWidth = 6000, kHeight = 4000;

const std::vector<float>& scan() {
  static const std::vector<float> px = [] {
    std::vector<float> out(size_t{kWidth} * kHeight * 4, 1.0f);
    for (uint32_t y = 0; y < kHeight; ++y)
      for (uint32_t x = 0; x < kWidth; ++x) {
        const bool photo = (x % 3000 > 300 && x % 3000 < 2600) && (y % 2000 > 250 && y % 2000 < 1700);
        if (photo)
          for (int k = 0; k < 3; ++k) out[(size_t{y} * kWidth + x) * 4 + k] = 0.1f + 0.2f * float(k);
      }
    return out;
  }();
  return px;
}

void BM_DetectScannedPhotos(benchmark::State& state) {
  const std::vector<float>& px = scan();
  for (auto _ : state) {
    auto photos = qv::algo::detect_scanned_photos(kWidth, kHeight, px);
    benchmark::DoNotOptimize(photos.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(px.size() * sizeof(float)));
}
BENCHMARK(BM_DetectScannedPhotos)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CopyScan(benchmark::State& state) {
  const std::vector<float>& px = scan();
  std::vector<float> out(px.size());
  for (auto _ : state) {
    std::memcpy(out.data(), px.data(), px.size() * sizeof(float));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(px.size() * sizeof(float)));
}
BENCHMARK(BM_CopyScan)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
