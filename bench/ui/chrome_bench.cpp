// BM_ChromeFrame: one whole headless frame (1280 x 800) with the Layer menu open over a document of 500
// pixel layers, the status bar in the fuller layout; target 1 ms and no allocation once steady
// ("allocs_per_frame"). BM_StatusReadout: the status bar's texts of that document (mode, size and layer
// count, then the memory readout); target 20 µs. BM_SyncPrefsClean: the frame's preference step
// (sync_preferences_frame: scale, language and theme, tooltips, recent files, canvas display, history
// log) on a frame where nothing changed; target 100 ns. BM_ShortcutsDialogFrame: a whole headless frame
// with the Keyboard Shortcuts dialog open on its shortcuts tab over every command ("rows"); target
// 1 ms and no allocation once steady.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <algorithm>
#include <string>

#include "support/alloc_count.hpp"
#include "support/headless_frames.hpp"
#include "commands/catalogue.hpp"
#include "engine/engine.hpp"
#include "raster/surface.hpp"
#include "ui/menus/menu_table.hpp"
#include "ui/shell/imgui_ui.hpp"
#include "ui/shell/status_readouts.hpp"
#include "ui/dialogs/shortcuts/shortcut_editor.hpp"
#include "ui/shell/prefs_frame.hpp"
#include "ui/canvas/frame.hpp"
#include "ui/state/app_state.hpp"

using namespace qv;

namespace {

std::unique_ptr<ui::AppState> editor(int layers) {
  auto state = ui::new_app_state(engine::new_engine(commands::full_catalogue()), ui::PlatformServices{});
  state->background_jobs = false;
  doc::Document d = doc::new_document("layers", 1024, 1024, raster::ColorMode::Rgb, raster::SampleType::U8);
  for (int i = 0; i < layers; ++i) {
    raster::Surface s = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
    const float px[4] = {static_cast<float>(i % 7) / 7.0f, 0.5f, 0.25f, 1};
    raster::insert_tile(s, {i % 4, i / 4 % 4}, raster::new_filled_tile(s, px));
    d.layers.push_back(doc::new_layer("Layer " + std::to_string(i), std::move(s)));
  }
  engine::add_document(state->engine, std::move(d));
  ui::sync_document_views(*state);
  return state;
}

// Arg 1: with the Layer menu open; 0: the same frame with no menu, which tells the menu's share.
void BM_ChromeFrame(benchmark::State& st) {
  ImGuiContext* ctx = ui::create_headless_context(1280, 800);
  auto state = editor(static_cast<int>(st.range(0)));
  state->ui.theme = 3;  // the fuller status bar
  const bool menu = st.range(1) != 0;
  if (menu)
    state->menu_open_top = static_cast<size_t>(std::find(ui::kMenuTitles.begin(), ui::kMenuTitles.end(), "Layer") -
                                               ui::kMenuTitles.begin());
  bench::time_headless_frames(st, *state, bench::t_allocs);
  if (menu && !state->menu_open_top) st.SkipWithError("the menu closed");
  state.reset();
  ImGui::DestroyContext(ctx);
}
BENCHMARK(BM_ChromeFrame)->Args({500, 1})->Args({500, 0})->Unit(benchmark::kMicrosecond);

void BM_StatusReadout(benchmark::State& st) {
  auto state = editor(static_cast<int>(st.range(0)));
  const doc::Document& d = *state->engine.slots[0].document;
  for (auto _ : st) {
    benchmark::DoNotOptimize(ui::status_mode_text(d));
    benchmark::DoNotOptimize(ui::status_size_text(d));
    benchmark::DoNotOptimize(ui::status_layer_count_text(d));
    benchmark::DoNotOptimize(ui::document_readout_text(d, "sizes", "", ""));
  }
}
BENCHMARK(BM_StatusReadout)->Arg(500)->Unit(benchmark::kMicrosecond);

void BM_SyncPrefsClean(benchmark::State& st) {
  auto state = editor(1);
  ui::FrameInput input;
  input.native_scale = 1.0f;
  input.monitor_pixels = std::array<float, 2>{1920, 1080};
  ui::FrameRequests requests;
  ui::sync_preferences_frame(*state, input, requests);
  for (auto _ : st) {
    ui::sync_preferences_frame(*state, input, requests);
    benchmark::DoNotOptimize(requests);
  }
}
BENCHMARK(BM_SyncPrefsClean);

void BM_ShortcutsDialogFrame(benchmark::State& st) {
  ImGuiContext* ctx = ui::create_headless_context(1280, 800);
  auto state = editor(1);
  st.counters["rows"] = static_cast<double>(ui::shortcut_rows(*state).size());
  (void)ui::open_shortcuts_dialog(*state, 0);
  bench::time_headless_frames(st, *state, bench::t_allocs);
  if (state->dialogs.empty()) st.SkipWithError("the dialog closed");
  state.reset();
  ImGui::DestroyContext(ctx);
}
BENCHMARK(BM_ShortcutsDialogFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
