// The Shapes panel's frame over 2,000 shapes in 20 groups of 100 (the built-in outlines under new
// names, so every cell is a shape of its own), drawn frame after frame in a bare toolkit context: the
// time of a steady frame once the visible silhouettes are made, with the first group open (as the
// panel starts) and with every group open, in the grid and in the list mode, and its allocations.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <algorithm>
#include <string>

#include "commands/catalogue.hpp"
#include "support/alloc_count.hpp"
#include "ui/panels/presets/preset_lists.hpp"
#include "ui/panels/presets/preset_tree.hpp"
#include "ui/shell/imgui_ui.hpp"

using namespace qv;

namespace {

void BM_ShapesPanelFrame(benchmark::State& st) {
  const bool all_open = st.range(0) != 0, list_mode = st.range(1) != 0;
  ImGuiContext* ctx = ui::create_headless_context(1280, 800);
  auto state = ui::new_app_state(engine::new_engine(commands::full_catalogue()), ui::PlatformServices{});
  auto& groups = state->engine.shape_groups;
  std::vector<presets::CustomShape> outlines;
  for (const presets::ShapeGroup& g : groups)
    for (const presets::CustomShape& s : g.items) outlines.push_back(s);
  if (outlines.empty()) {
    st.SkipWithError("no built-in shapes");
    return;
  }
  groups.clear();
  for (size_t g = 0; g < 20; ++g) {
    presets::ShapeGroup& group = groups.emplace_back(presets::ShapeGroup{"Group " + std::to_string(g), {}});
    for (size_t p = 0; p < 100; ++p) {
      presets::CustomShape s = outlines[(g * 100 + p) % outlines.size()];
      s.name = "Shape " + std::to_string(g * 100 + p);
      group.items.push_back(std::move(s));
    }
  }
  if (all_open)
    for (size_t g = 1; g < groups.size(); ++g)
      state->preset_panels.toggled_groups.insert(ui::preset_group_key("shapes", groups[g].name));
  // Thumbnails up to kPresetListModeMaxSize points draw as a list.
  state->preset_panels.thumb_sizes.insert_or_assign("shapes", list_mode ? 20.0f : 40.0f);
  const auto frame = [&] {
    ui::forget_noted_widget_rects();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(100, 100));
    ImGui::SetNextWindowSize(ImVec2(260, 600));
    ImGui::Begin("shapes", nullptr, ImGuiWindowFlags_NoDecoration);
    ui::preset_panel_frame(*state, "shapes");
    ImGui::End();
    ImGui::Render();
    benchmark::DoNotOptimize(ImGui::GetDrawData());
    state->frame_keep.clear();
  };
  for (int i = 0; i < 5; ++i) frame();
  const uint64_t before = bench::t_allocs;
  for (auto _ : st) frame();
  st.counters["allocs_per_frame"] = static_cast<double>(bench::t_allocs - before) /
                                    static_cast<double>(std::max<int64_t>(st.iterations(), 1));
  state.reset();
  ImGui::DestroyContext(ctx);
}
BENCHMARK(BM_ShapesPanelFrame)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})->ArgNames({"all_open", "list"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
