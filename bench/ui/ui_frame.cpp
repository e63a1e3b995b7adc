// One frame of the interface without a renderer, in steady state; and the time from asking for a window
// to its second frame on screen.
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <stdlib.h>

#include <algorithm>
#include <array>

#include "commands/catalogue.hpp"
#include "engine/dispatch.hpp"
#include "support/alloc_count.hpp"
#include "ui/canvas/gestures/slice_tools.hpp"
#include "ui/dialog_cases.hpp"
#include "ui/dialogs/check_spelling/check_spelling.hpp"
#include "ui/dialogs/color_picker/color_picker.hpp"
#include "ui/dialogs/command/command_dialog.hpp"
#include "ui/dialogs/fill/fill_dialog.hpp"
#include "ui/dialogs/layer_style/layer_style.hpp"
#include "ui/dialogs/print/print_dialog.hpp"
#include "ui/dialogs/raw_develop/raw_develop.hpp"
#include "ui/dialogs/save_for_web/save_for_web.hpp"
#include "ui/dialogs/size/size_dialog.hpp"
#include "ui/dialogs/stack.hpp"
#include "ui/dialogs/variables/variables_submit.hpp"
#include "ui/menus/analysis_commands.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/menus/window_rows.hpp"
#include "ui/shell/imgui_ui.hpp"
#include "ui/shell/window_shell.hpp"
#include "ui/state/tool_table.hpp"

using namespace qv;

namespace {

// `menu` is the index of the menu bar title whose menu stays open (-1: none), over the full catalogue
// with one document open. With a `tool` (-1: the default Brush over one layer), the document has 500
// layers, the Brush Settings window is open and the tool is active with what it draws on the canvas:
// the Brush's options bar with its brush button (12), the Clone Stamp with a source set (24), the
// Gradient over an active gradient fill layer and its handles (17). Every menu of the bar is measured,
// File (0) to Help (9). Popups stay closed; the frames before the measured ones settle the caches,
// so a steady frame should allocate nothing.
constexpr int64_t kCloneStamp = static_cast<int64_t>(ui::Tool::CloneStamp), kGradient = static_cast<int64_t>(ui::Tool::Gradient);
void BM_HeadlessFrame(benchmark::State& st) {
  const int64_t menu = st.range(0), tool = st.range(1);
  ImGuiContext* ctx = ui::create_headless_context(1600, 1000);
  auto state = ui::new_app_state(engine::new_engine(commands::full_catalogue()), ui::PlatformServices{});
  state->background_jobs = false;
  (void)engine::execute_command(state->engine, "file.new", {{"width", 1920}, {"height", 1080}}, false);
  if (tool >= 0) {
    for (int i = 0; i < 499; ++i) (void)engine::execute_command(state->engine, "layer.new.layer", nlohmann::json::object(), false);
    state->ui.panels.brush_settings = true;
    state->ui.active_tool = static_cast<uint8_t>(tool);
    if (tool == kCloneStamp) state->canvas.clone_source.source = std::array<double, 2>{400, 300};
    if (tool == kGradient &&
        !ui::run_ui_command(*state, "gradient.fill.create", {{"from", {200, 540}}, {"to", {1700, 540}}}))
      st.SkipWithError("no gradient fill layer");
  }
  ui::ImGuiDrawUi draw;
  double t = 0;
  const auto frame = [&] {
    if (menu >= 0) state->menu_open_top = static_cast<size_t>(menu);
    ui::FrameInput input;
    input.time_s = (t += 1.0 / 60.0);
    ui::run_headless_frame(*state, draw, input);
  };
  for (int i = 0; i < 40; ++i) frame();
  const uint64_t before = bench::t_allocs;
  bench::t_trace = true;
  for (auto _ : st) {
    frame();
    benchmark::DoNotOptimize(ImGui::GetDrawData());
  }
  bench::t_trace = false;
  st.counters["allocs_per_frame"] = static_cast<double>(bench::t_allocs - before) /
                                    static_cast<double>(std::max<int64_t>(st.iterations(), 1));
  state.reset();
  ImGui::DestroyContext(ctx);
}
BENCHMARK(BM_HeadlessFrame)
    ->Args({-1, -1})
    ->Args({0, -1})
    ->Args({1, -1})
    ->Args({2, -1})
    ->Args({3, -1})
    ->Args({4, -1})
    ->Args({5, -1})
    ->Args({6, -1})
    ->Args({7, -1})
    ->Args({8, -1})
    ->Args({9, -1})
    ->Args({-1, static_cast<int64_t>(ui::Tool::Brush)})
    ->Args({-1, kCloneStamp})
    ->Args({-1, kGradient})
    ->ArgNames({"menu", "tool"})
    ->Unit(benchmark::kMicrosecond);

// One headless frame over a document of 500 layers with one of the dialog cases open
// (dialog_cases.hpp; Save for Web's panes encoded once by the settling frames), and the allocations a
// steady frame makes.
using bench::dialog_cases::kDialogs;
using bench::dialog_cases::still_open;

void BM_HeadlessFrameDialog(benchmark::State& st) {
  const int64_t k = st.range(0);
  ImGuiContext* ctx = ui::create_headless_context(1600, 1000);
  auto state = ui::new_app_state(engine::new_engine(commands::full_catalogue()), ui::PlatformServices{});
  state->background_jobs = false;
  (void)engine::execute_command(state->engine, "file.new", {{"width", 1920}, {"height", 1080}}, false);
  for (int i = 0; i < 499; ++i) (void)engine::execute_command(state->engine, "layer.new.layer", nlohmann::json::object(), false);
  st.SetLabel(kDialogs[k].name);
  if (!kDialogs[k].open(*state)) {
    st.SkipWithError("the dialog did not open");
    state.reset();
    ImGui::DestroyContext(ctx);
    return;
  }
  ui::ImGuiDrawUi draw;
  double t = 0;
  // Enough frames for the widget names' recycled map nodes to have grown to the longest names, which
  // takes a few dozen frames once; after that a steady frame makes none.
  for (int i = 0; i < 40; ++i) {
    ui::FrameInput input;
    input.time_s = (t += 1.0 / 60.0);
    ui::run_headless_frame(*state, draw, input);
  }
  const uint64_t before = bench::t_allocs;
  bench::t_trace = true;
  for (auto _ : st) {
    ui::FrameInput input;
    input.time_s = (t += 1.0 / 60.0);
    ui::run_headless_frame(*state, draw, input);
    benchmark::DoNotOptimize(ImGui::GetDrawData());
  }
  bench::t_trace = false;
  st.counters["allocs_per_frame"] = static_cast<double>(bench::t_allocs - before) /
                                    static_cast<double>(std::max<int64_t>(st.iterations(), 1));
  if (!still_open(*state, k)) st.SkipWithError("the dialog closed");
  state.reset();
  ImGui::DestroyContext(ctx);
}
BENCHMARK(BM_HeadlessFrameDialog)
    ->DenseRange(0, static_cast<int64_t>(std::size(kDialogs)) - 1)
    ->ArgName("dialog")
    ->Unit(benchmark::kMicrosecond);

// One headless frame with the Brush Settings window open on a section (0 Brush Tip Shape, 1 Shape
// Dynamics, 3 Texture, 6 Transfer), its switch on, over one document: the page's rows, the tip grid or
// swatch and the stroke preview in steady state, and the allocations a frame makes.
void BM_HeadlessFrameBrushSettings(benchmark::State& st) {
  ImGuiContext* ctx = ui::create_headless_context(1600, 1000);
  auto state = ui::new_app_state(engine::new_engine(commands::full_catalogue()), ui::PlatformServices{});
  state->background_jobs = false;
  (void)engine::execute_command(state->engine, "file.new", {{"width", 1920}, {"height", 1080}}, false);
  state->ui.panels.brush_settings = true;
  state->ui.brush_section = static_cast<uint8_t>(st.range(0));
  paint::BrushSettings& brush = state->engine.tool_settings.settings;
  brush.shape_dynamics.enabled = brush.texture.enabled = brush.transfer.enabled = true;
  ui::ImGuiDrawUi draw;
  double t = 0;
  const auto frame = [&] {
    ui::FrameInput input;
    input.time_s = (t += 1.0 / 60.0);
    ui::run_headless_frame(*state, draw, input);
  };
  for (int i = 0; i < 5; ++i) frame();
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
BENCHMARK(BM_HeadlessFrameBrushSettings)->Arg(0)->Arg(1)->Arg(3)->Arg(6)->ArgName("section")->Unit(benchmark::kMicrosecond);

// The logic pass alone on an idle frame with one document open, after a few frames have settled it:
// its time and the allocations it makes per pass.
void BM_SteadyLogicPass(benchmark::State& st) {
  auto state = ui::new_app_state(engine::new_engine(commands::full_catalogue()), ui::PlatformServices{});
  state->background_jobs = false;
  (void)engine::execute_command(state->engine, "file.new", {{"width", 1920}, {"height", 1080}}, false);
  double t = 0;
  const auto pass = [&] {
    ui::FrameInput input;
    input.time_s = (t += 1.0 / 60.0);
    ui::FrameRequests requests;
    ui::logic_pass(*state, input, requests);
    benchmark::DoNotOptimize(requests);
  };
  for (int i = 0; i < 10; ++i) pass();
  const uint64_t before = bench::t_allocs;
  uint64_t passes = 0;
  for (auto _ : st) {
    pass();
    ++passes;
  }
  st.counters["allocs_per_pass"] =
      passes ? static_cast<double>(bench::t_allocs - before) / static_cast<double>(passes) : 0;
}
BENCHMARK(BM_SteadyLogicPass)->Unit(benchmark::kMicrosecond);

void BM_StartToSecondFrame(benchmark::State& st) {
  ::setenv("SDL_VIDEODRIVER", "offscreen", 0);
  for (auto _ : st) {
    ui::WindowOptions o;
    o.max_frames = 2;
    auto run = ui::run_window(o, [](const gpu::AdapterInfo&) {
      return ui::new_app_state(engine::new_engine(), ui::PlatformServices{});
    });
    if (!run) {
      st.SkipWithError(run.error().c_str());
      return;
    }
    st.SetIterationTime(run->to_second_frame_ms / 1000.0);
    st.counters["frame_cpu_ms"] = run->logic_draw_cpu_ms;
  }
}
BENCHMARK(BM_StartToSecondFrame)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
