// Whole headless frames of the interface under a benchmark: logic and draw passes and the toolkit's own
// work at a steady 60 frames a second, no renderer. One frame per iteration, after a few that settle
// the state, with the heap allocations each frame made as the "allocs_per_frame" counter.
#pragma once

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <algorithm>
#include <cstdint>

#include "ui/shell/imgui_ui.hpp"

namespace qv::bench {

// One headless frame after another over `state`, a sixtieth of a second apart.
struct HeadlessFrameRunner {
  explicit HeadlessFrameRunner(ui::AppState& frames_of) : state(frames_of) {}
  ui::AppState& state;
  ui::ImGuiDrawUi draw;
  double t = 0;
  void operator()() {
    ui::FrameInput input;
    input.time_s = (t += 1.0 / 60.0);
    ui::run_headless_frame(state, draw, input);
    benchmark::DoNotOptimize(ImGui::GetDrawData());
  }
};

// `allocs` is the program's allocation counter (support/alloc_count.hpp, which one source of a program
// includes).
inline void time_headless_frames(benchmark::State& st, ui::AppState& state, const uint64_t& allocs,
                                 int settle_frames = 10) {
  HeadlessFrameRunner frame(state);
  for (int i = 0; i < settle_frames; ++i) frame();
  const uint64_t before = allocs;
  for (auto _ : st) frame();
  st.counters["allocs_per_frame"] =
      static_cast<double>(allocs - before) / static_cast<double>(std::max<int64_t>(st.iterations(), 1));
}

}  // namespace qv::bench
