// One headless frame of the Measurement Log window's body (620 points wide, the toolkit's own frame
// work and vertex output included) over a log of 10,000 rows of twelve data points, with none and with
// every row selected: only the rows in view should cost anything.
#include "ui/panels/measurement/measurement_log.hpp"

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <string>
#include <vector>

#include "support/alloc_count.hpp"
#include "ui/shell/imgui_ui.hpp"
#include "ui/state/app_state.hpp"

namespace {

using namespace qv;

std::vector<doc::MeasurementLogRow> log_rows(size_t n) {
  static constexpr const char* kNumbers[] = {"area",    "perimeter", "circularity", "height",    "width",
                                             "grayMin", "grayMax",   "grayMean",    "grayMedian", "integratedDensity"};
  std::vector<doc::MeasurementLogRow> rows(n);
  for (size_t i = 0; i < n; ++i) {
    rows[i].id = i + 1;
    rows[i].values["label"] = "Measurement " + std::to_string(i + 1);
    rows[i].values["document"] = std::string("survey.qvdoc");
    for (size_t k = 0; k < std::size(kNumbers); ++k) rows[i].values[kNumbers[k]] = double(i) * 0.37 + double(k);
  }
  return rows;
}

void BM_MeasurementLogBody(benchmark::State& st) {
  ImGuiContext* ctx = ui::create_headless_context(1280, 800);
  const std::vector<doc::MeasurementLogRow> rows = log_rows(10000);
  ui::MeasurementLogIo io;
  // Kept between frames, as the window keeps it.
  ui::MeasurementLogColumns columns;
  io.columns = &columns;
  if (st.range(0) != 0)
    for (const doc::MeasurementLogRow& r : rows) io.selected.push_back(r.id);
  const auto frame = [&] {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(40, 40));
    ImGui::SetNextWindowSize(ImVec2(ui::kMeasurementLogWidth + 20, 400));
    ImGui::Begin("log", nullptr, ImGuiWindowFlags_NoDecoration);
    io.pending.reset();
    ui::measurement_log_body(ui::kMeasurementLogWidth, io, rows);
    ImGui::End();
    ImGui::Render();
    benchmark::DoNotOptimize(ImGui::GetDrawData());
  };
  for (int i = 0; i < 5; ++i) frame();
  const uint64_t before = qv::bench::t_allocs;
  for (auto _ : st) frame();
  st.counters["allocs_per_frame"] = benchmark::Counter(
      static_cast<double>(qv::bench::t_allocs - before) / static_cast<double>(st.iterations()));
  ImGui::DestroyContext(ctx);
}
BENCHMARK(BM_MeasurementLogBody)->Arg(0)->Arg(1)->ArgName("allSelected")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
