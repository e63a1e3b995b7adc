// One frame of the Paths tab over 200 saved paths of 1,000 knots each (curved segments round a circle
// filling a 4000 × 3000 document), in a list 8 rows tall: the entries built from the snapshot, the rows
// in view drawn with their outline pictures, the toolkit's frame around them. The rows out of view cost
// only their count.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "support/alloc_count.hpp"
#include "commands/catalogue.hpp"
#include "engine/engine.hpp"
#include "ui/panels/paths/paths.hpp"
#include "ui/shell/imgui_ui.hpp"
#include "ui/state/app_state.hpp"

using namespace qv;

namespace {

doc::Document many_paths(size_t paths, size_t knots) {
  doc::Document d = doc::new_document("paths", 4000, 3000, raster::ColorMode::Rgb, raster::SampleType::U8);
  for (size_t p = 0; p < paths; ++p) {
    vector::Subpath sp;
    sp.closed = true;
    const double r = 400 + static_cast<double>(p) * 5;
    const double step = 2 * 3.14159265358979 / static_cast<double>(knots);
    for (size_t k = 0; k < knots; ++k) {
      const double a = step * static_cast<double>(k);
      const geom::Point at{2000 + r * std::cos(a), 1500 + r * std::sin(a)};
      const geom::Point tangent{-std::sin(a) * r * step / 3, std::cos(a) * r * step / 3};
      sp.knots.push_back({at, {at.x - tangent.x, at.y - tangent.y}, {at.x + tangent.x, at.y + tangent.y}, true});
    }
    vector::Path path;
    path.subpaths.push_back(std::move(sp));
    d.paths.push_back({"Path " + std::to_string(p + 1), std::move(path), {}});
  }
  return d;
}

void BM_PathsList(benchmark::State& st) {
  ImGuiContext* ctx = ui::create_headless_context(800, 600);
  auto state = ui::new_app_state(engine::new_engine(commands::full_catalogue()), ui::PlatformServices{});
  engine::add_document(state->engine, many_paths(200, 1000));
  state->selected_path = ui::PathKey::saved("Path 3");
  const float rows = 8 * (36 + ImGui::GetStyle().ItemSpacing.y);
  const auto frame = [&] {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(300, rows + 2 * ImGui::GetStyle().WindowPadding.y));
    ImGui::Begin("paths", nullptr, ImGuiWindowFlags_NoDecoration);
    ui::paths_panel(*state);
    ImGui::End();
    ImGui::Render();
  };
  for (int i = 0; i < 3; ++i) frame();  // the toolkit's windows and the scratch buffers settle
  const uint64_t before = bench::t_allocs;
  for (auto _ : st) {
    frame();
    benchmark::DoNotOptimize(ImGui::GetDrawData());
  }
  st.counters["allocs_per_frame"] = static_cast<double>(bench::t_allocs - before) /
                                    static_cast<double>(std::max<int64_t>(st.iterations(), 1));
  state.reset();
  ImGui::DestroyContext(ctx);
}
BENCHMARK(BM_PathsList)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
