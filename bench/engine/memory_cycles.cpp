// Resident memory over open/edit/close cycles: sixteen threads, each with an engine of the full
// catalogue like the control server's, make documents (fill, brush stroke, Gaussian blur, a duplicated
// layer, a smart object), then close them with "file.closeAll". After each cycle the process's VmRSS
// is a counter, so a store that keeps what closed documents used shows as growth from cycle to cycle.
// The allocator's arenas are capped as in the program's main.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "base/allocator.hpp"
#include "commands/catalogue.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "support/peak_memory.hpp"

namespace {

using nlohmann::json;
using qv::engine::Engine;

constexpr int kThreads = 16;
constexpr int kCycles = 4;

void run(Engine& e, const char* id, const json& params) {
  if (!qv::engine::execute_command(e, id, params, false)) std::abort();
}

void documents_of_one_session(Engine& e, int side) {
  for (int d = 0; d < 2; ++d) {
    run(e, "file.new", {{"width", side}, {"height", side}});
    run(e, "edit.fill", {{"color", d ? "#80c040" : "#336699"}});
    run(e, "paint.stroke", {{"points", {{10, 10}, {side - 10, side / 2}, {side / 3, side - 10}}}});
    run(e, "layer.duplicate", json::object());
    run(e, "filter.blur.gaussianBlur", {{"radius", 2 + d}});
    run(e, "layer.smartObjects.convertToSmartObject", json::object());
  }
  run(e, "file.closeAll", json::object());
}

void BM_OpenEditCloseCycles(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  std::vector<Engine> engines;
  for (int t = 0; t < kThreads; ++t) engines.push_back(qv::commands::new_full_engine());
  for (auto _ : state) {
    for (int cycle = 0; cycle < kCycles; ++cycle) {
      std::vector<std::thread> threads;
      for (Engine& e : engines) threads.emplace_back([&e, side] { documents_of_one_session(e, side); });
      for (std::thread& t : threads) t.join();
      state.counters["rss_mib_cycle" + std::to_string(cycle + 1)] =
          static_cast<double>(qv::bench::current_rss_kib()) / 1024.0;
    }
  }
}
BENCHMARK(BM_OpenEditCloseCycles)->Arg(1024)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  qv::base::set_up_allocator();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
