// PSD planes of a 6000 x 4000 RGBA image: 8-bit splitting one channel per pool task (arg: the arena's
// thread count, 1 for the serial baseline in the same run), 16-bit splitting, and interleaving the
// planes back.
#include <benchmark/benchmark.h>
#include <tbb/task_arena.h>

#include "io/psd/planes.hpp"

namespace {

using namespace qv;
using raster::SampleType;

// Times the conversion between interleaved samples and separate planes in both directions. Each
// benchmark prepares its input once, outside the timed loop, from the same generator and with the
// same inversion flags; the interleaving one first splits a buffer to get its planes. One 8-bit
// pass covers 6000 * 4000 * 4 = 96,000,000 bytes.
constexpr size_t kPixels = 6000 * 4000, kChannels = 4;

std::vector<uint8_t> samples(size_t bytes) {
  std::vector<uint8_t> out(bytes);
  // The multiplication comes before the shift, and the cast keeps bits 13 to 20 of the product: k
  // = 1 gives 2654435761 >> 13 = 324027, stored as 187.
  for (size_t k = 0; k < bytes; ++k) out[k] = uint8_t(k * 2654435761u >> 13);
  return out;
}

const std::vector<uint8_t> kInvert{1, 1, 1, 0};

void BM_SplitPlanes8(benchmark::State& state) {
  const auto input = samples(kPixels * kChannels);
  tbb::task_arena arena(int(state.range(0)));
  for (auto _ : state)
    arena.execute([&] { benchmark::DoNotOptimize(io::split_planes(input, kChannels, SampleType::U8, kInvert)); });
  state.SetBytesProcessed(int64_t(state.iterations() * input.size()));
}
// Measured in wall time, because the calling thread's CPU time would miss work done by the arena's
// other threads.
BENCHMARK(BM_SplitPlanes8)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SplitPlanes16(benchmark::State& state) {
  const auto input = samples(kPixels * kChannels * 2);
  for (auto _ : state) benchmark::DoNotOptimize(io::split_planes(input, kChannels, SampleType::U16, kInvert));
  state.SetBytesProcessed(int64_t(state.iterations() * input.size()));
}
BENCHMARK(BM_SplitPlanes16)->Unit(benchmark::kMillisecond);

void BM_InterleavePlanes8(benchmark::State& state) {
  const auto planes = io::split_planes(samples(kPixels * kChannels), kChannels, SampleType::U8, kInvert);
  // The views only borrow the planes' bytes, so `planes` has to stay alive through the loop.
  const std::vector<std::optional<std::span<const uint8_t>>> views(planes.begin(), planes.end());
  const std::vector<std::vector<uint8_t>> defaults(kChannels, io::zero_sample(SampleType::U8));
  for (auto _ : state)
    benchmark::DoNotOptimize(io::interleave_planes(views, defaults, kPixels, SampleType::U8, kInvert));
  state.SetBytesProcessed(int64_t(state.iterations() * kPixels * kChannels));
}
BENCHMARK(BM_InterleavePlanes8)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
