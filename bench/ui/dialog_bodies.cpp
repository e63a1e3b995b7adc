// The generated parameter dialog's body in a bare toolkit frame, without the shell around it: Gaussian
// Blur's rows (0) and a 16-cell integer grid (1), in steady state, with the allocations a frame makes.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "support/alloc_count.hpp"
#include "commands/catalogue.hpp"
#include "engine/catalogue.hpp"
#include "ui/dialogs/command/command_dialog.hpp"
#include "ui/shell/imgui_ui.hpp"

using namespace qv;

namespace {

void BM_GenericDialogFrame(benchmark::State& st) {
  ImGuiContext* ctx = ui::create_headless_context(1000, 800);
  const engine::Catalogue& catalogue = *commands::full_catalogue();
  nlohmann::json fields;
  if (st.range(0) == 0) {
    fields = {{"__command", "filter.blur.gaussianBlur"}, {"__filter", true}, {"__label", "Gaussian Blur"}};
  } else {
    fields = {{"__command", "bench.grid"}, {"__filter", true}, {"__spec", R"({"kernel":int[16],"scale":1..9=1})"}};
  }
  const auto frame = [&] {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(600, 500));
    ImGui::Begin("dialog", nullptr, ImGuiWindowFlags_NoDecoration);
    ui::filter_dialog_ui(catalogue, fields);
    ImGui::End();
    ImGui::Render();
  };
  for (int i = 0; i < 5; ++i) frame();
  const uint64_t before = bench::t_allocs;
  for (auto _ : st) {
    frame();
    benchmark::DoNotOptimize(ImGui::GetDrawData());
  }
  st.counters["allocs_per_frame"] = static_cast<double>(bench::t_allocs - before) /
                                    static_cast<double>(std::max<int64_t>(st.iterations(), 1));
  ImGui::DestroyContext(ctx);
}
BENCHMARK(BM_GenericDialogFrame)->Arg(0)->Arg(1)->ArgName("body")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
