// Interface bodies in a bare toolkit frame, without the shell around them, in steady state with the
// allocations a frame makes: the generated parameter dialog (Gaussian Blur's rows, a 16-cell integer
// grid), and the panel bodies the dock shows beside the canvas over a document of 500 layers.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "commands/catalogue.hpp"
#include "engine/catalogue.hpp"
#include "engine/dispatch.hpp"
#include "support/alloc_count.hpp"
#include "ui/canvas/view/frame.hpp"
#include "ui/dialogs/command/command_dialog.hpp"
#include "ui/shell/imgui_ui.hpp"
#include "ui/state/app_state.hpp"

using namespace qv;

namespace {

void BM_GenericDialogFrame(benchmark::State& st) {
  ImGuiContext* ctx = ui::create_headless_context(1000, 800);
  const engine::Catalogue& catalogue = *commands::full_catalogue();
  nlohmann::json fields;
  if (st.range(0) == 0) {
    fields = {{"__command", "filter.blur.gaussianBlur"}, {"__filter", true}, {"__label", "Gaussian Blur"}};
  } else {
    fields = {
        {"__command", "bench.grid"}, {"__filter", true}, {"__spec", R"({"kernel":int[16],"scale":1..9=1})"}};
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

// The Layers panel (its header rows and list), Properties, Adjustments, Info, the Histogram and the
// Color sliders (pieces 0 to 5; -1 all together), each in a window of its own as the dock gives it,
// over 500 layers with the top one active.
void BM_PanelPiecesFrame(benchmark::State& st) {
  ImGuiContext* ctx = ui::create_headless_context(1600, 1000);
  auto state = ui::new_app_state(engine::new_engine(commands::full_catalogue()), ui::PlatformServices{});
  state->background_jobs = false;
  (void)engine::execute_command(state->engine, "file.new", {{"width", 1920}, {"height", 1080}}, false);
  for (int i = 0; i < 499; ++i)
    (void)engine::execute_command(state->engine, "layer.new.layer", nlohmann::json::object(), false);
  ui::sync_document_views(*state);
  ui::FrameRequests requests;
  ui::PanelBodies& p = state->panel_bodies;
  const auto window = [](const char* name, float x, float y, float w, float h, auto&& body) {
    ImGui::SetNextWindowPos(ImVec2(x, y));
    ImGui::SetNextWindowSize(ImVec2(w, h));
    if (ImGui::Begin(name, nullptr, ImGuiWindowFlags_NoDecoration)) body();
    ImGui::End();
  };
  const int64_t only = st.range(0);  // -1: all of them; else the one piece of that index
  const auto shown = [&](int64_t i) { return only < 0 || only == i; };
  const auto frame = [&] {
    ImGui::NewFrame();
    if (shown(0))
      window("layers", 1300, 500, 300, 500, [&] {
        if (p.layers) p.layers(*state);
      });
    if (shown(1))
      window("properties", 1300, 250, 300, 250, [&] {
        if (p.properties) p.properties(*state);
      });
    if (shown(2))
      window("adjustments", 1000, 250, 300, 250, [&] {
        if (p.adjustments) p.adjustments(*state);
      });
    if (shown(3))
      window("info", 1000, 0, 300, 250, [&] {
        if (p.info) p.info(*state);
      });
    if (shown(4))
      window("histogram", 1300, 0, 300, 250, [&] {
        if (p.histogram) p.histogram(*state, requests);
      });
    if (shown(5))
      window("color", 1000, 500, 300, 250, [&] {
        if (p.color_sliders) p.color_sliders(*state);
      });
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
  state.reset();
  ImGui::DestroyContext(ctx);
}
BENCHMARK(BM_PanelPiecesFrame)->DenseRange(-1, 5)->ArgName("piece")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
