// Layer comps on a document of 1,000 pixel layers: "layerComp.apply" between two comps that differ in
// visibility only (the usual switch) and in visibility and position (every layer moves), each one
// whole command with its undo step; and 600 "layer.setProps" commits of one drag under one coalesce
// key, the history merging them into one step.
#include <benchmark/benchmark.h>

#include <string>

#include "commands/catalogue.hpp"
#include "doc/layer_comp.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "raster/surface.hpp"

namespace {

using namespace qv;
using namespace qv::engine;
using nlohmann::json;

constexpr int kLayers = 1000;

// Each layer holds one 256-pixel tile somewhere on a 4096 x 4096 canvas, as a collage would.
doc::Document collage() {
  const raster::PixelFormat rgba8{raster::ColorMode::Rgb, raster::SampleType::U8, true};
  doc::Document d = doc::new_document("comps", 4096, 4096, raster::ColorMode::Rgb, raster::SampleType::U8);
  for (int l = 0; l < kLayers; ++l) {
    raster::Surface s = raster::new_surface(rgba8);
    const float px[4] = {0.25f, 0.5f, float(l % 7) / 7.0f, 1.0f};
    raster::insert_tile(s, {l % 16, (l / 16) % 16}, raster::new_filled_tile(s, px));
    d.layers.push_back(doc::new_layer("Layer " + std::to_string(l + 1), std::move(s)));
  }
  return d;
}

// Comp 1 records the collage as it is; comp 2 hides every other layer and, with `move`, has every
// layer one tile further right.
Engine engine_with_two_comps(bool move) {
  doc::Document d = collage();
  d.layer_comps.push_back(doc::LayerComp{1, "A", "", true, true, true, doc::capture_layer_states(d)});
  std::vector<doc::CompState> states = doc::capture_layer_states(d);
  for (size_t i = 0; i < states.size(); ++i) {
    states[i].visible = i % 2 == 0;
    if (move && states[i].position) states[i].position->first += 256;
  }
  d.layer_comps.push_back(doc::LayerComp{2, "B", "", true, true, true, std::move(states)});
  Engine e = commands::new_full_engine();
  add_document(e, std::move(d));
  return e;
}

void apply_switch(benchmark::State& state, bool move) {
  Engine e = engine_with_two_comps(move);
  uint32_t next = 2;
  for (auto _ : state) {
    CommandResult r = execute_command(e, "layerComp.apply", json{{"comp", next}}, false);
    if (!r) state.SkipWithError(r.error().text().c_str());
    next = 3 - next;
  }
}

void BM_LayerCompApplyVisibility(benchmark::State& state) {
  apply_switch(state, false);
}
void BM_LayerCompApplyVisibilityAndPosition(benchmark::State& state) {
  apply_switch(state, true);
}
BENCHMARK(BM_LayerCompApplyVisibility)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayerCompApplyVisibilityAndPosition)->Unit(benchmark::kMicrosecond);

// One opacity drag: 600 commits under one key make one undo step.
void BM_CoalescedDrag600(benchmark::State& state) {
  Engine e = commands::new_full_engine();
  add_document(e, collage());
  int drag = 0;
  for (auto _ : state) {
    const std::string key = "drag#" + std::to_string(++drag);
    for (int i = 0; i < 600; ++i) {
      CommandResult r = execute_command(e, "layer.setProps",
                                        json{{"opacity", (i % 100) / 100.0}, {"coalesce", key}}, false);
      if (!r) state.SkipWithError(r.error().text().c_str());
    }
  }
  const DocumentSlot& slot = e.slots[*e.active_document];
  if (slot.history.undo.size() != std::min<size_t>(static_cast<size_t>(drag), slot.history.limit))
    state.SkipWithError("the drags did not coalesce into one step each");
}
BENCHMARK(BM_CoalescedDrag600)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
