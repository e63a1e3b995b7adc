// "filter.liquify" and "edit.perspectiveWarp" through the dispatcher on a 4096² RGBA8 layer, each run
// undone outside the timing so every iteration warps the same pixels, beside the algorithms they end in
// called directly on the same surface: what reading the parameters, the commit and the history add.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "algo/liquify_mesh.hpp"
#include "commands/catalogue.hpp"
#include "commands/filter/warp_commands.hpp"
#include "doc/tree.hpp"
#include "edit/layers/warp_steps.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "support/bench_surfaces.hpp"

namespace {

using namespace qv;
using nlohmann::json;

constexpr int32_t kSide = 4096;

// Gives an engine with one document whose single full layer is active, ready for a command that
// works on the active layer.
engine::Engine engine_with_layer() {
  engine::Engine e = commands::new_full_engine();
  doc::Document d = doc::new_document("Bench", kSide, kSide, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.layers.push_back(doc::new_layer("Layer 1", bench::full_rgba8_surface(kSide, 7)));
  // The document is moved into the engine, so the layer's id is read back through the active slot
  // and not from d.
  engine::add_document(e, std::move(d));
  (void)engine::make_layer_active(e, e.slots[*e.active_document].document->layers[0].id);
  return e;
}

void run_and_undo(benchmark::State& state, const char* id, const json& params) {
  // One engine serves all iterations, because the undo in each pass brings back the unwarped
  // layer. Without it the second pass would warp the result of the first.
  engine::Engine e = engine_with_layer();
  for (auto _ : state) {
    auto r = engine::execute_command(e, id, params, false);
    if (!r) state.SkipWithError(r.error().text().c_str());
    // Pausing starts after the command has returned, so its commit and history step are still
    // inside the timing and only the undo is left out.
    state.PauseTiming();
    (void)engine::execute_command(e, "edit.undo", json::object(), false);
    state.ResumeTiming();
  }
}

json liquify_params() {
  json strokes = json::array();
  for (int k = 0; k < 3; ++k) {
    // Inner lists that begin with a number become JSON arrays, while pairs that begin with a
    // string become object members. The three twirls move right by 1300 a step, starting at x =
    // 600, 1900 and 3200; the three forward warps move left by 1200, starting at x = 3500, 2300
    // and 1100. All the points lie inside the 4096 canvas.
    strokes.push_back({{"tool", "twirlCw"}, {"size", 800}, {"points", {{600 + k * 1300, 900}, {800 + k * 1300, 1200}}}});
    strokes.push_back({{"tool", "forwardWarp"}, {"size", 500}, {"points", {{3500 - k * 1200, 3000}, {3300 - k * 1200, 2600}}}});
  }
  return {{"strokes", strokes}};
}

void BM_LiquifyCommand4k(benchmark::State& state) { run_and_undo(state, "filter.liquify", liquify_params()); }
BENCHMARK(BM_LiquifyCommand4k)->Unit(benchmark::kMillisecond)->UseRealTime();

// The field replay and the render the command runs, without the dispatcher, the commit or the history.
void BM_LiquifyAlgorithm4k(benchmark::State& state) {
  const raster::Surface surface = bench::full_rgba8_surface(kSide, 7);
  const geom::Rect canvas{0, 0, kSide, kSide};
  // Uses the same parameters and parser entry as a check on equal input: the strokes and mesh size
  // come from the JSON the command receives, but are read once, before the timing.
  const auto parsed = commands::parse_liquify_params("filter.liquify", liquify_params(), canvas);
  if (!parsed) return state.SkipWithError(parsed.error().text().c_str());
  for (auto _ : state) {
    // The mesh is rebuilt in every iteration, because replaying the strokes is part of the work
    // being measured.
    const algo::LiquifyMesh mesh = algo::replay_liquify_strokes(canvas, parsed->mesh_size, parsed->strokes);
    benchmark::DoNotOptimize(edit::liquify_step(mesh, surface, nullptr));
  }
}
BENCHMARK(BM_LiquifyAlgorithm4k)->Unit(benchmark::kMillisecond)->UseRealTime();

json perspective_params() {
  // Two quads split the canvas at x = 2048, with corners listed clockwise from the top left. The
  // shared edge keeps its place in both dst lists, so the halves stay joined while the outer
  // corners move, for example (0, 0) to (100, 300).
  const json planes = json::array(
      {{{"src", {{0, 0}, {2048, 0}, {2048, 4096}, {0, 4096}}}, {"dst", {{100, 300}, {2048, 0}, {2048, 4096}, {50, 3800}}}},
       {{"src", {{2048, 0}, {4096, 0}, {4096, 4096}, {2048, 4096}}},
        {"dst", {{2048, 0}, {3900, 250}, {4000, 3900}, {2048, 4096}}}}});
  return {{"planes", planes}, {"interpolation", "bicubic"}};
}

void BM_PerspectiveCommand(benchmark::State& state) {
  run_and_undo(state, "edit.perspectiveWarp", perspective_params());
}
BENCHMARK(BM_PerspectiveCommand)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PerspectiveAlgorithm(benchmark::State& state) {
  const raster::Surface surface = bench::full_rgba8_surface(kSide, 7);
  const auto parsed = commands::parse_perspective_params("edit.perspectiveWarp", perspective_params());
  if (!parsed) return state.SkipWithError(parsed.error().text().c_str());
  // The interpolation is given here directly and not taken from the parsed parameters, so it must
  // stay equal to the "bicubic" in perspective_params for the two benchmarks to compare like with
  // like.
  for (auto _ : state)
    benchmark::DoNotOptimize(edit::perspective_warp_surface(surface, parsed->planes, raster::Interpolation::Bicubic));
}
BENCHMARK(BM_PerspectiveAlgorithm)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
