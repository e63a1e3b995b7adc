// What a plug-in call costs: a fresh instance (store, instantiation, fuel hook) plus qv_abi_version
// against a plain native call, and the invert test plug-in on one 4 MiB band (2^20 float samples, the
// standard band budget) against the same loop in C++.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "plugin/runtime.hpp"

namespace {

using namespace qv::plugin;

const LoadedPlugin& invert() {
  static const LoadedPlugin p = [] {
    std::ifstream in(QV_BENCH_INVERT_WASM, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto loaded = load_plugin_module(bytes, kStandardPluginLimits);
    if (!loaded) std::abort();
    return std::move(*loaded);
  }();
  return p;
}

constexpr size_t kBandValues = size_t{1} << 20;  // 4 MiB of f32 samples

void BM_FreshInstanceAbiVersion(benchmark::State& state) {
  const LoadedPlugin& p = invert();
  const RunGuard guard = RunGuard::with_time_limit(60'000);
  for (auto _ : state) {
    auto v = fresh_abi_version(p, guard);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_FreshInstanceAbiVersion);

[[gnu::noinline]] int32_t native_abi_version() { return kPluginAbiVersion; }

void BM_NativeAbiVersion(benchmark::State& state) {
  int32_t (*volatile fn)() = native_abi_version;
  for (auto _ : state) benchmark::DoNotOptimize(fn());
}
BENCHMARK(BM_NativeAbiVersion);

std::vector<float> band() {
  std::vector<float> v(kBandValues);
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(i % 256) / 255.0f;
  return v;
}

void BM_InvertPluginBand4MiB(benchmark::State& state) {
  const LoadedPlugin& p = invert();
  std::vector<float> pixels = band();
  const RunGuard guard = RunGuard::with_time_limit(600'000);
  for (auto _ : state) {
    std::span<uint8_t> bytes(reinterpret_cast<uint8_t*>(pixels.data()), pixels.size() * sizeof(float));
    auto e = run_band_call(p, guard, bytes, "{}", 512, 512, 4, 0x30120);
    if (e) state.SkipWithError("band failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBandValues * 4);
}
BENCHMARK(BM_InvertPluginBand4MiB)->Unit(benchmark::kMillisecond);

void BM_InvertCppBand4MiB(benchmark::State& state) {
  std::vector<float> pixels = band();
  for (auto _ : state) {
    // The copies in and out that a band call makes, and the loop itself.
    std::vector<float> work(pixels);
    for (float& v : work) v = 1.0f - v;
    std::memcpy(pixels.data(), work.data(), work.size() * sizeof(float));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBandValues * 4);
}
BENCHMARK(BM_InvertCppBand4MiB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
