// - BM_DockChrome: the right-hand panels in one toolkit frame with the six groups docked and their
//   bodies stubbed out, so what is timed is the dock's layout, headers, tab strips, splitters and the
//   layout writer's check; its target is 60 µs.
// - BM_DockFrame: the right-hand panels with their real bodies, the Layers, Properties, Navigator and
//   History groups docked over a 500-layer document (10 nested groups, 100 masked layers, 100 with
//   effects, 3 alpha channels); its target is 2 ms and no allocation once steady.
// - BM_HeadlessFrame: one whole headless frame (logic and draw passes, no renderer) with the six
//   groups shown, twenty documents open as tabs and 500 layers in the active one, alone and with the
//   Timeline, Notes, Measurement Log and Brush Settings windows open; its target is 1 ms and no
//   allocation once steady.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>

#include "support/alloc_count.hpp"
#include "support/headless_frames.hpp"
#include "commands/catalogue.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "doc/mask.hpp"
#include "raster/surface.hpp"
#include "ui/canvas/view/frame.hpp"
#include "ui/dock/panels.hpp"
#include "ui/shell/imgui_ui.hpp"
#include "ui/state/canvas_textures.hpp"

using namespace qv;

namespace {

void show_all_groups(ui::UiState& ui) {
  for (size_t g = 0; g < ui::kDockGroupCount; ++g) ui::dock_group_shown(ui.panels, static_cast<ui::DockGroup>(g)) = true;
}

// The right dock drawn once per iteration, after `settle` frames, with the heap allocations each
// frame made and the groups it drew as counters.
void time_dock_frames(benchmark::State& st, ui::AppState& state, int settle) {
  ui::MemoryTextureStore store;
  ui::FrameRequests requests;
  const std::array<bool, 5> up{};
  const auto frame = [&] {
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    benchmark::DoNotOptimize(ui::draw_right_panels(state, requests, store, 32, 1000 - 24, up));
    ImGui::Render();
  };
  for (int i = 0; i < settle; ++i) frame();
  const uint64_t before = bench::t_allocs;
  bench::t_trace = true;  // with QV_ALLOC_TRACE set, where each allocation came from
  for (auto _ : st) frame();
  bench::t_trace = false;
  st.counters["allocs_per_frame"] = static_cast<double>(bench::t_allocs - before) /
                                    static_cast<double>(std::max<int64_t>(st.iterations(), 1));
  st.counters["groups"] = static_cast<double>(state.dock_frame.groups.size());
}

void BM_DockChrome(benchmark::State& st) {
  ImGuiContext* ctx = ui::create_headless_context(1600, 1000);
  auto state = ui::new_app_state(engine::new_engine(), ui::PlatformServices{});
  state->background_jobs = false;
  show_all_groups(state->ui);
  // Every body a docked tab can route to, so that none of the panels' own drawing (the colour field's
  // per-cell shading, say) is counted as chrome.
  ui::PanelBodies& b = state->panel_bodies;
  const auto none = [](ui::AppState&) {};
  b.navigator = [](ui::AppState&, ui::CanvasTextureStore&) {};
  b.histogram = [](ui::AppState&, ui::FrameRequests&) {};
  b.preset_list = [](ui::AppState&, std::string_view) {};
  b.layer_comps = b.actions = b.layers = b.layers_menu = b.channels = b.paths = none;
  b.history = b.info = b.color_picker = b.color_sliders = b.swatches = b.properties = b.adjustments = none;
  time_dock_frames(st, *state, 5);
  state.reset();
  ImGui::DestroyContext(ctx);
}
BENCHMARK(BM_DockChrome)->Unit(benchmark::kMicrosecond);

// 500 layers: a chain of 10 nested groups holding 20 layers each at the bottom, then plain layers;
// every fifth layer masked, every fifth (offset) with a drop shadow.
doc::Document dock_document() {
  doc::Document d = doc::new_document("dock", 512, 512, raster::ColorMode::Rgb, raster::SampleType::U8);
  const raster::PixelFormat rgba{raster::ColorMode::Rgb, raster::SampleType::U8, true};
  int made = 0;
  const auto layer = [&] {
    doc::Layer l = doc::new_layer("Layer " + std::to_string(++made), raster::new_surface(rgba));
    if (made % 5 == 0) l.mask = doc::new_white_mask();
    if (made % 5 == 2) l.effects.items.push_back(doc::DropShadow{});
    return l;
  };
  doc::Layer outer = doc::new_layer("Group 1", doc::GroupContent{});
  doc::Layer* at = &outer;
  for (int g = 0; g < 10; ++g) {
    for (int i = 0; i < 19; ++i) at->group()->children.push_back(layer());
    if (g == 9) break;
    at->group()->children.push_back(doc::new_layer("Group " + std::to_string(g + 2), doc::GroupContent{}));
    at = &at->group()->children.back();
  }
  d.layers.push_back(std::move(outer));
  while (made < 490) d.layers.push_back(layer());
  for (int c = 0; c < 3; ++c)
    d.channels.push_back({"Alpha " + std::to_string(c + 1), raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false})});
  return d;
}

void BM_DockFrame(benchmark::State& st) {
  ImGuiContext* ctx = ui::create_headless_context(1600, 1000);
  auto state = ui::new_app_state(engine::new_engine(commands::full_catalogue()), ui::PlatformServices{});
  state->background_jobs = false;
  ui::Panels& p = state->ui.panels;
  p.layers = p.properties = p.navigator = p.history = true;
  p.color = p.character = false;
  state->engine.active_document = engine::add_document(state->engine, dock_document());
  engine::DocumentSlot& slot = state->engine.slots[*state->engine.active_document];
  slot.active_layer_id = slot.document->layers.back().id;
  slot.selected_layers = {*slot.active_layer_id};
  // A few states for the History list.
  for (int i = 0; i < 5; ++i) (void)engine::execute_command(state->engine, "layer.new.layer", nlohmann::json::object(), false);
  ui::sync_document_views(*state);
  time_dock_frames(st, *state, 10);
  state.reset();
  ImGui::DestroyContext(ctx);
}
BENCHMARK(BM_DockFrame)->Unit(benchmark::kMicrosecond);

// `windows` 1 also shows the Timeline, Notes, Measurement Log and Brush Settings windows over it.
void BM_HeadlessFrame(benchmark::State& st) {
  const int64_t windows = st.range(0);
  ImGuiContext* ctx = ui::create_headless_context(1600, 1000);
  auto state = ui::new_app_state(engine::new_engine(commands::full_catalogue()), ui::PlatformServices{});
  state->background_jobs = false;
  for (int i = 0; i < 19; ++i)
    (void)engine::execute_command(state->engine, "file.new", {{"width", 64}, {"height", 64}}, false);
  doc::Document d = doc::new_document("layers", 256, 256, raster::ColorMode::Rgb, raster::SampleType::U8);
  for (int i = 0; i < 500; ++i) d.layers.push_back(doc::new_layer("Layer " + std::to_string(i + 1), raster::new_surface(raster::PixelFormat{})));
  state->engine.active_document = engine::add_document(state->engine, std::move(d));
  show_all_groups(state->ui);
  ui::UiState& u = state->ui;
  u.timeline_visible = windows & 1;
  u.extra.notes = windows & 2;
  u.extra.measurement_log = windows & 4;
  u.panels.brush_settings = windows & 8;
  bench::time_headless_frames(st, *state, bench::t_allocs);
  st.counters["tabs"] = static_cast<double>(state->engine.slots.size());
  state.reset();
  ImGui::DestroyContext(ctx);
}
BENCHMARK(BM_HeadlessFrame)->ArgName("windows")->Arg(0)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(15)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
