// - BM_DockChrome: the right-hand panels in one toolkit frame with the six groups docked and their
//   bodies stubbed out, so what is timed is the dock's layout, headers, tab strips, splitters and the
//   layout writer's check; its target is 60 µs.
// - BM_HeadlessFrame: one whole headless frame (logic and draw passes, no renderer) with the six
//   groups shown, twenty documents open as tabs and 500 layers in the active one; its target is 1 ms
//   and no allocation once steady.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <algorithm>

#include "support/alloc_count.hpp"
#include "support/headless_frames.hpp"
#include "commands/catalogue.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "raster/surface.hpp"
#include "ui/dock/panels.hpp"
#include "ui/shell/imgui_ui.hpp"
#include "ui/state/canvas_textures.hpp"

using namespace qv;

namespace {

void show_all_groups(ui::UiState& ui) {
  for (size_t g = 0; g < ui::kDockGroupCount; ++g) ui::dock_group_shown(ui.panels, static_cast<ui::DockGroup>(g)) = true;
}

void BM_DockChrome(benchmark::State& st) {
  ImGuiContext* ctx = ui::create_headless_context(1600, 1000);
  auto state = ui::new_app_state(engine::new_engine(), ui::PlatformServices{});
  state->background_jobs = false;
  show_all_groups(state->ui);
  state->panel_bodies.navigator = [](ui::AppState&, ui::CanvasTextureStore&) {};
  state->panel_bodies.histogram = [](ui::AppState&, ui::FrameRequests&) {};
  state->panel_bodies.layer_comps = [](ui::AppState&) {};
  state->panel_bodies.layers = [](ui::AppState&) {};
  state->panel_bodies.layers_menu = [](ui::AppState&) {};
  ui::MemoryTextureStore store;
  ui::FrameRequests requests;
  const std::array<bool, 5> up{};
  const auto frame = [&] {
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    benchmark::DoNotOptimize(ui::draw_right_panels(*state, requests, store, 32, 1000 - 24, up));
    ImGui::Render();
  };
  for (int i = 0; i < 5; ++i) frame();
  const uint64_t before = bench::t_allocs;
  for (auto _ : st) frame();
  st.counters["allocs_per_frame"] = static_cast<double>(bench::t_allocs - before) /
                                    static_cast<double>(std::max<int64_t>(st.iterations(), 1));
  st.counters["groups"] = static_cast<double>(state->dock_frame.groups.size());
  state.reset();
  ImGui::DestroyContext(ctx);
}
BENCHMARK(BM_DockChrome)->Unit(benchmark::kMicrosecond);

void BM_HeadlessFrame(benchmark::State& st) {
  ImGuiContext* ctx = ui::create_headless_context(1600, 1000);
  auto state = ui::new_app_state(engine::new_engine(commands::full_catalogue()), ui::PlatformServices{});
  state->background_jobs = false;
  for (int i = 0; i < 19; ++i)
    (void)engine::execute_command(state->engine, "file.new", {{"width", 64}, {"height", 64}}, false);
  doc::Document d = doc::new_document("layers", 256, 256, raster::ColorMode::Rgb, raster::SampleType::U8);
  for (int i = 0; i < 500; ++i) d.layers.push_back(doc::new_layer("Layer " + std::to_string(i + 1), raster::new_surface(raster::PixelFormat{})));
  state->engine.active_document = engine::add_document(state->engine, std::move(d));
  show_all_groups(state->ui);
  bench::time_headless_frames(st, *state, bench::t_allocs);
  st.counters["tabs"] = static_cast<double>(state->engine.slots.size());
  state.reset();
  ImGui::DestroyContext(ctx);
}
BENCHMARK(BM_HeadlessFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
