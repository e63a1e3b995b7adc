// A 10,000-line script in the line form ("command.id {json}" a line, with comments and blank lines
// among them) read into steps, beside nlohmann's parse of the same parameter texts one by one: the
// line reader should cost little more than the JSON it has to read anyway.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/json_args.hpp"

namespace {

using namespace qv;

struct Script {
  std::string text;
  std::vector<std::string> params;
};

const Script& script() {
  static const Script s = [] {
    Script out;
    for (int i = 0; i < 10000; ++i) {
      if (i % 50 == 0) out.text += "# section " + std::to_string(i / 50) + "\n\n";
      std::string p;
      switch (i % 4) {
        case 0: p = R"({"name":"Layer )" + std::to_string(i) + R"(","opacity":)" + std::to_string(i % 100) + "}"; break;
        case 1: p = R"({"rect":[)" + std::to_string(i) + ",2," + std::to_string(i + 40) + R"(,60],"feather":1.5})"; break;
        case 2: p = R"({"amount":)" + std::to_string(i % 500) + R"(,"radius":2.25,"threshold":3,"monochrome":false})"; break;
        default: p = "{}"; break;
      }
      static constexpr const char* kIds[] = {"layer.new.layer", "select.rectangle", "filter.sharpen.unsharpMask",
                                             "layer.flattenImage"};
      out.text += std::string(kIds[i % 4]) + " " + p + "\n";
      out.params.push_back(std::move(p));
    }
    return out;
  }();
  return s;
}

void BM_ParseScript10k(benchmark::State& state) {
  const Script& s = script();
  for (auto _ : state) {
    auto steps = engine::parse_script_json(s.text);
    if (!steps || steps->size() != s.params.size()) state.SkipWithError("the script did not read");
    benchmark::DoNotOptimize(steps);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s.text.size()));
}
BENCHMARK(BM_ParseScript10k)->Unit(benchmark::kMillisecond);

void BM_ParseScript10kNlohmannPeer(benchmark::State& state) {
  const Script& s = script();
  for (auto _ : state) {
    size_t n = 0;
    for (const std::string& p : s.params) n += nlohmann::json::parse(p).size();
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s.text.size()));
}
BENCHMARK(BM_ParseScript10kNlohmannPeer)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
