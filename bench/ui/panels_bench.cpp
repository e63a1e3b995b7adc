// The Info panel's sample under the pointer over a 1024 × 1024 document of 50 painted layers, each with
// a drop shadow: a read at a pixel not seen before (the engine composites that pixel), and a pointer
// resting on one pixel, where the cached sample answers and the engine is not asked.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "commands/catalogue.hpp"
#include "doc/document.hpp"
#include "raster/surface.hpp"
#include "ui/panels/info/info.hpp"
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

}  // namespace

BENCHMARK_MAIN();
