// Throughput of the LUT readers and the .cube writer on 129-point tables (2.1 million nodes, the
// largest accepted), and the cost of building a look table.
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <string>

#include "cms/looks.hpp"
#include "cms/lut_file.hpp"

namespace {

using namespace qv::cms;

// The table is built on the first call and shared by the rows that read or write it, so callers
// must leave it unchanged.
const Lut3d& big_table() {
  static const Lut3d lut = [] {
    Lut3d t = identity_lut3d(129);
    // The ripple adds 0 to 0.06 by element index. As 7 is not a multiple of 3, a node's three
    // channels get different offsets. An input of 1.0 gives at most 0.96.
    for (size_t i = 0; i < t.data.size(); ++i) t.data[i] = t.data[i] * 0.9f + float(i % 7) * 0.01f;
    return t;
  }();
  return lut;
}

// Reads `text` with `read` once per iteration.
template <typename Read>
void run_reader(benchmark::State& state, const std::string& text, Read read) {
  for (auto _ : state) {
    auto lut = read(text);
    if (!lut) state.SkipWithError(lut.error().message.c_str());
    benchmark::DoNotOptimize(lut->data.data());
  }
  // The rate counts bytes of input text, not of the parsed table, so rows of different formats
  // compare by file size.
  state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
}

void BM_WriteCube129(benchmark::State& state) {
  size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = write_cube_lut(big_table());
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations() * bytes));
}
BENCHMARK(BM_WriteCube129)->Unit(benchmark::kMillisecond);

void BM_ParseCube129(benchmark::State& state) {
  const std::string text = write_cube_lut(big_table());
  // The text is written before the timing loop starts, so the row times the parser alone.
  run_reader(state, text, parse_cube_lut);
}
BENCHMARK(BM_ParseCube129)->Unit(benchmark::kMillisecond);

void BM_Parse3dl129(benchmark::State& state) {
  // 12-bit integer entries, blue fastest, as such files store them.
  std::string text = "Mesh 7 12\n";
  const auto& t = big_table();
  for (uint64_t r = 0; r < 129; ++r)
    for (uint64_t g = 0; g < 129; ++g)
      for (uint64_t b = 0; b < 129; ++b) {
        // The loop order fixes the order of the text, while lut3d_index finds the node's first of
        // three floats in the table's own layout.
        const uint64_t i = lut3d_index(129, r, g, b);
        // The cast truncates: 0.96 becomes 3840, which stays below the 12-bit limit of 4095.
        for (int c = 0; c < 3; ++c)
          text += std::to_string(int(t.data[i + c] * 4000.0f)) + (c == 2 ? "\n" : " ");
      }
  run_reader(state, text, parse_3dl_lut);
}
BENCHMARK(BM_Parse3dl129)->Unit(benchmark::kMillisecond);

void BM_ParseLook129(benchmark::State& state) {
  static const char* kHex = "0123456789ABCDEF";
  std::string text = "<look><size>129</size><data>";
  for (const float v : big_table().data) {
    const auto bits = std::bit_cast<uint32_t>(v);
    // Bytes go out lowest first, each with its high digit first: 1.0f has the bits 3F800000 and is
    // written as 0000803F.
    for (int byte = 0; byte < 4; ++byte) {
      text += kHex[(bits >> (8 * byte + 4)) & 15];
      text += kHex[(bits >> (8 * byte)) & 15];
    }
  }
  text += "</data></look>";
  run_reader(state, text, parse_look_lut);
}
BENCHMARK(BM_ParseLook129)->Unit(benchmark::kMillisecond);

void BM_BuiltinLook(benchmark::State& state) {
  for (auto _ : state) {
    auto lut = builtin_look("tealOrange");
    benchmark::DoNotOptimize(lut->data.data());
  }
}
BENCHMARK(BM_BuiltinLook)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
