// One frame of the interface without a renderer, in steady state; and the time from asking for a window
// to its second frame on screen.
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <stdlib.h>

#include "ui/imgui_ui.hpp"
#include "ui/window_shell.hpp"

using namespace qv;

namespace {

// Times the interface at two scales. The first benchmark steps one ImGui context and one app state
// by hand through input hook, logic pass and draw pass, so state carries over between iterations;
// the second has run_window build a new state each time.
void BM_HeadlessFrame(benchmark::State& st) {
  ImGuiContext* ctx = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  // No ini file, so a layout saved by an earlier run cannot change the result.
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(1600, 1000);
  io.DeltaTime = 1.0f / 60.0f;
  unsigned char* px = nullptr;
  int w = 0, h = 0;
  // Asking for the pixels builds the font atlas, which no renderer backend does here.
  io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
  auto state = ui::new_app_state(engine::new_engine(), ui::PlatformServices{});
  ui::ImGuiDrawUi draw;
  double t = 0;
  for (auto _ : st) {
    ui::FrameInput input;
    input.time_s = (t += 1.0 / 60.0);
    ui::FrameRequests requests;
    ui::raw_input_hook(*state, input);
    ImGui::NewFrame();
    draw.begin_frame(input);
    ui::logic_pass(*state, input, requests);
    ui::draw_pass(*state, input, requests, draw);
    ImGui::Render();
    benchmark::DoNotOptimize(ImGui::GetDrawData());
  }
  state.reset();
  ImGui::DestroyContext(ctx);
}
BENCHMARK(BM_HeadlessFrame)->Unit(benchmark::kMicrosecond);

// The overwrite flag of 0 keeps an SDL_VIDEODRIVER already set in the environment.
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
    // Milliseconds to the seconds SetIterationTime takes: 250 becomes 0.25.
    st.SetIterationTime(run->to_second_frame_ms / 1000.0);
    // Overwritten each iteration, so the last run's value is reported.
    st.counters["frame_cpu_ms"] = run->logic_draw_cpu_ms;
  }
}
BENCHMARK(BM_StartToSecondFrame)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
