// BM_ChromeFrame: one whole headless frame (1280 x 800) with the Layer menu open over a document of 500
// pixel layers, the status bar in the fuller layout; target 1 ms and no allocation once steady
// ("allocs_per_frame"). BM_StatusReadout: the status bar's texts of that document (mode, size and layer
// count, then the memory readout, through the bar's cache); target 20 µs and no allocation while the
// document stands. BM_SyncPrefsClean: the frame's preference step
// (sync_preferences_frame: scale, language and theme, tooltips, recent files, canvas display, history
// log) on a frame where nothing changed; target 100 ns. BM_ShortcutsDialogFrame: a whole headless frame
// with the Keyboard Shortcuts dialog open on its shortcuts tab over 800 rows ("rows": every command of
// the full catalogue, and added ones to make up the number); target 1 ms and no allocation once steady.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/alloc_count.hpp"
#include "support/headless_frames.hpp"
#include "commands/catalogue.hpp"
#include "engine/catalogue.hpp"
#include "engine/engine.hpp"
#include "raster/surface.hpp"
#include "ui/menus/menu_table.hpp"
#include "ui/shell/imgui_ui.hpp"
#include "ui/shell/status_readouts.hpp"
#include "ui/dialogs/shortcuts/shortcut_editor.hpp"
#include "ui/shell/prefs_frame.hpp"
#include "ui/canvas/view/frame.hpp"
#include "ui/state/app_state.hpp"

using namespace qv;

namespace {

std::unique_ptr<ui::AppState> editor(int layers,
                                     std::shared_ptr<const engine::Catalogue> catalogue = commands::full_catalogue()) {
  auto state = ui::new_app_state(engine::new_engine(std::move(catalogue)), ui::PlatformServices{});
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

// The bar's texts as it draws them, through the cache it keeps: after the first pass a document that
// stands makes no text ("allocs_per_pass").
void BM_StatusReadout(benchmark::State& st) {
  auto state = editor(static_cast<int>(st.range(0)));
  const doc::Document& d = *state->engine.slots[0].document;
  ui::StatusTextCache texts;
  const auto pass = [&] {
    benchmark::DoNotOptimize(texts.mode(d));
    benchmark::DoNotOptimize(texts.size(d));
    benchmark::DoNotOptimize(texts.layer_count(d));
    benchmark::DoNotOptimize(texts.readout(d, "sizes", "", ""));
  };
  pass();
  const uint64_t before = bench::t_allocs;
  for (auto _ : st) pass();
  st.counters["allocs_per_pass"] =
      static_cast<double>(bench::t_allocs - before) / static_cast<double>(std::max<int64_t>(st.iterations(), 1));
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

// The full catalogue and `extra` commands more under Filter > Added, as plug-ins add theirs: each is one
// more row of the shortcuts table.
std::shared_ptr<const engine::Catalogue> catalogue_with_extra_commands(size_t extra) {
  std::vector<engine::CommandSpec> specs = commands::full_catalogue()->commands;
  for (size_t i = 0; i < extra; ++i)
    specs.push_back({"bench.added.command" + std::to_string(i), "Added Command " + std::to_string(i),
                     {"Filter", "Added"}, "{}", engine::always_available,
                     [](engine::Engine&, const nlohmann::json&) -> engine::CommandResult {
                       return engine::CommandValue{nlohmann::json::object()};
                     },
                     std::nullopt, false});
  return engine::make_catalogue(std::move(specs));
}

// Arg: the table's rows, the full catalogue's and added commands' to make up the number.
void BM_ShortcutsDialogFrame(benchmark::State& st) {
  ImGuiContext* ctx = ui::create_headless_context(1280, 800);
  const size_t want = static_cast<size_t>(st.range(0));
  const size_t shipped = ui::shortcut_rows(*editor(1)).size();
  auto state = editor(1, catalogue_with_extra_commands(want > shipped ? want - shipped : 0));
  const size_t rows = ui::shortcut_rows(*state).size();
  st.counters["rows"] = static_cast<double>(rows);
  if (rows != want) st.SkipWithError("the table does not have the rows asked for");
  (void)ui::open_shortcuts_dialog(*state, 0);
  bench::time_headless_frames(st, *state, bench::t_allocs);
  if (state->dialogs.empty()) st.SkipWithError("the dialog closed");
  state.reset();
  ImGui::DestroyContext(ctx);
}
BENCHMARK(BM_ShortcutsDialogFrame)->Arg(800)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
