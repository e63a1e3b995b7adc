// The Brushes tab's body with 2,000 presets in four groups, drawn frame after frame in a bare toolkit
// context (no renderer): the time of one frame once the visible tips are cached, the tips rendered in
// those frames (none is the point) and the allocations per frame.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <algorithm>
#include <string>

#include "commands/catalogue.hpp"
#include "support/alloc_count.hpp"
#include "ui/panels/brushes/brush_settings_window.hpp"
#include "ui/panels/brushes/brushes_tab.hpp"
#include "ui/shell/imgui_ui.hpp"
#include "ui/tools/brush_previews.hpp"

using namespace qv;

namespace {

void BM_BrushesTab(benchmark::State& st) {
  const bool grid = st.range(0) != 0;
  ImGuiContext* ctx = ui::create_headless_context(1600, 1000);
  auto state = ui::new_app_state(engine::new_engine(commands::full_catalogue()), ui::PlatformServices{});
  auto& presets = state->engine.brush_presets.presets;
  const std::vector<paint::BrushPreset> library = presets;
  presets.clear();
  for (size_t i = 0; i < 2000; ++i) {
    paint::BrushPreset p = library[i % library.size()];
    p.name = "Preset " + std::to_string(i);
    p.group = "Group " + std::to_string(i / 500);
    p.brush.size = static_cast<float>(1 + i % 300);
    presets.push_back(std::move(p));
  }
  state->ui.brushes_view = grid ? ui::BrushesView::Grid : ui::BrushesView::List;
  const auto frame = [&] {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(560, 640));
    ImGui::Begin("brushes", nullptr, ImGuiWindowFlags_NoDecoration);
    state->brush_panels.edited = state->engine.tool_settings.settings;
    ui::brushes_tab_body(*state, state->brush_panels.edited);
    ImGui::End();
    ImGui::Render();
    state->frame_keep.clear();
  };
  for (int i = 0; i < 3; ++i) frame();
  const uint64_t tips = ui::brush_preview_stats(state->widget_memory).tip_renders;
  const uint64_t strokes = ui::brush_preview_stats(state->widget_memory).stroke_renders;
  const uint64_t before = bench::t_allocs;
  for (auto _ : st) frame();
  const double n = static_cast<double>(std::max<int64_t>(st.iterations(), 1));
  st.counters["tip_renders"] = static_cast<double>(ui::brush_preview_stats(state->widget_memory).tip_renders - tips);
  st.counters["stroke_renders"] =
      static_cast<double>(ui::brush_preview_stats(state->widget_memory).stroke_renders - strokes);
  st.counters["allocs_per_frame"] = static_cast<double>(bench::t_allocs - before) / n;
  state.reset();
  ImGui::DestroyContext(ctx);
}
BENCHMARK(BM_BrushesTab)->Arg(1)->Arg(0)->ArgName("grid")->Unit(benchmark::kMicrosecond);

// The whole Brush Settings window on its first tab (section 0 shows the tip grid) with the built-in
// presets: its steady frame, the previews it renders again (none) and its allocations.
void BM_BrushSettingsWindow(benchmark::State& st) {
  ImGuiContext* ctx = ui::create_headless_context(1600, 1000);
  auto state = ui::new_app_state(engine::new_engine(commands::full_catalogue()), ui::PlatformServices{});
  state->ui.panels.brush_settings = true;
  state->ui.brush_section = static_cast<uint8_t>(st.range(0));
  const auto frame = [&] {
    ImGui::NewFrame();
    ui::brush_settings_window(*state, 0, 1600, 0);
    ImGui::Render();
    state->frame_keep.clear();
  };
  for (int i = 0; i < 3; ++i) frame();
  const ui::BrushPreviewStats start = ui::brush_preview_stats(state->widget_memory);
  const uint64_t before = bench::t_allocs;
  for (auto _ : st) frame();
  const ui::BrushPreviewStats end = ui::brush_preview_stats(state->widget_memory);
  st.counters["renders"] = static_cast<double>(end.tip_renders + end.stroke_renders - start.tip_renders - start.stroke_renders);
  st.counters["allocs_per_frame"] =
      static_cast<double>(bench::t_allocs - before) / static_cast<double>(std::max<int64_t>(st.iterations(), 1));
  state.reset();
  ImGui::DestroyContext(ctx);
}
BENCHMARK(BM_BrushSettingsWindow)->Arg(0)->Arg(3)->ArgName("section")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
