// The Info panel's sample under the pointer over a 1024 × 1024 document of 50 painted layers, each with
// a drop shadow: a read at a pixel not seen before (the engine composites that pixel), and a pointer
// resting on one pixel, where the cached sample answers and the engine is not asked. BM_InfoReadout draws
// the Info panel's whole body in a headless frame with the pointer over that document, counting the
// engine's "document.pixel" runs of each frame: resting (Arg 0) a steady frame runs none, and the
// benchmark ends in an error if one does; moving a pixel each frame (Arg 1), its peer, runs one.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cstdlib>
#include <vector>

#include "commands/catalogue.hpp"
#include "doc/document.hpp"
#include "engine/catalogue.hpp"
#include "engine/engine.hpp"
#include "raster/surface.hpp"
#include "ui/panels/info/info.hpp"
#include "ui/shell/imgui_ui.hpp"
#include "ui/state/app_state.hpp"

namespace {

using namespace qv;

doc::DropShadow shadow() {
  doc::DropShadow d;
  d.color = {raster::ColorMode::Rgb, {0, 0, 0, 0}, 1};
  d.common.opacity = 0.75f;
  d.common.blend = color::BlendMode::Multiply;
  d.angle = 120;
  d.distance = 12;
  d.size = 20;
  return d;
}

std::unique_ptr<ui::AppState> fifty_layers() {
  constexpr uint32_t kSide = 1024;
  doc::Document d = doc::new_document("bench", kSide, kSide, raster::ColorMode::Rgb, raster::SampleType::U8);
  for (int i = 0; i < 50; ++i) {
    raster::Surface s = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
    const float v = static_cast<float>(i) / 50.0f;
    const float px[4] = {v, 1 - v, 0.5f, 0.6f};
    for (int ty = 0; ty < 4; ++ty)
      for (int tx = (i % 2); tx < 4; tx += 2) raster::insert_tile(s, {tx, ty}, raster::new_filled_tile(s, px));
    doc::Layer l = doc::new_layer("layer", std::move(s));
    l.effects.items = {shadow()};
    d.layers.push_back(std::move(l));
  }
  auto state = ui::new_app_state(commands::new_full_engine(), ui::PlatformServices{});
  state->background_jobs = false;
  engine::add_document(state->engine, std::move(d));
  return state;
}

void BM_InfoSample(benchmark::State& st) {
  auto state = fifty_layers();
  int32_t x = 0;
  for (auto _ : st) {
    x = (x + 7) % 1024;
    auto sample = ui::info_sample(*state, {x, 300});
    if (!sample) std::abort();
    benchmark::DoNotOptimize(sample);
  }
}
BENCHMARK(BM_InfoSample)->Unit(benchmark::kMicrosecond);

void BM_InfoSampleResting(benchmark::State& st) {
  auto state = fifty_layers();
  if (!ui::info_sample(*state, {300, 300})) std::abort();
  for (auto _ : st) {
    auto sample = ui::info_sample(*state, {300, 300});
    benchmark::DoNotOptimize(sample);
  }
}
BENCHMARK(BM_InfoSampleResting)->Unit(benchmark::kNanosecond);

// The engine's pixel read, counted: the full catalogue with "document.pixel" run through a wrapper. A
// catalogue entry is a plain function, so the count and the wrapped entry are file statics.
uint64_t pixel_runs = 0;
engine::RunFn pixel_run = nullptr;

engine::CommandResult counted_pixel(engine::Engine& e, const nlohmann::json& params) {
  ++pixel_runs;
  return pixel_run(e, params);
}

std::shared_ptr<const engine::Catalogue> counting_catalogue() {
  std::vector<engine::CommandSpec> commands = commands::full_catalogue()->commands;
  for (engine::CommandSpec& c : commands)
    if (c.id == "document.pixel") {
      pixel_run = c.run;
      c.run = counted_pixel;
    }
  return engine::make_catalogue(std::move(commands));
}

void info_frame(ui::AppState& state) {
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(260, 300));
  ImGui::Begin("info", nullptr, ImGuiWindowFlags_NoDecoration);
  ui::info_panel(state);
  ImGui::End();
  ImGui::Render();
}

void BM_InfoReadout(benchmark::State& st) {
  ImGuiContext* ctx = ui::create_headless_context(1280, 800);
  auto state = fifty_layers();
  state->engine.catalogue = counting_catalogue();
  if (!pixel_run) {
    st.SkipWithError("no document.pixel command");
    ImGui::DestroyContext(ctx);
    return;
  }
  pixel_runs = 0;
  const bool moving = st.range(0) != 0;
  double x = 300.5;
  state->canvas.pointer_doc = std::array<double, 2>{x, 300.5};
  info_frame(*state);  // the first frame over the pixel reads it
  const uint64_t first = pixel_runs;
  uint64_t runs = 0, frames = 0;
  for (auto _ : st) {
    if (moving) {
      x = x >= 1000 ? 0.5 : x + 1;
      state->canvas.pointer_doc = std::array<double, 2>{x, 300.5};
    }
    const uint64_t before = pixel_runs;
    info_frame(*state);
    const uint64_t ran = pixel_runs - before;
    runs += ran;
    ++frames;
    if (ran != (moving ? 1u : 0u)) {
      st.SkipWithError(moving ? "a new pixel was not read once" : "a resting pointer sampled the document");
      break;
    }
  }
  st.counters["first_frame_samples"] = static_cast<double>(first);
  st.counters["samples_per_frame"] = frames ? static_cast<double>(runs) / static_cast<double>(frames) : 0.0;
  st.SetLabel(moving ? "pointer moving" : "pointer resting");
  state.reset();
  ImGui::DestroyContext(ctx);
}
BENCHMARK(BM_InfoReadout)->Arg(0)->Arg(1)->ArgName("moving")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
