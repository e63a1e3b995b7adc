// Each command beside the algorithm it runs, in one program so the ratio reads from one run. The Arg is
// the thread count.
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <nlohmann/json.hpp>

#include "algo/filter_driver.hpp"
#include "algo/tree_generator.hpp"
#include "commands/catalogue.hpp"
#include "doc/tree.hpp"
#include "edit/smart/object.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "support/bench_surfaces.hpp"

namespace {

using namespace qv;
using nlohmann::json;

constexpr int32_t kSide = 8192;
// Left, top, right and bottom edges, so area() is 8192 * 8192 = 67,108,864 pixels, the item count
// of one run in the blur and smart-filter rows.
constexpr geom::Rect kImage{0, 0, kSide, kSide};

// Built on the first call and kept until the program ends, so the blur and smart-filter rows all
// read the same pixels. It is handed out as const; a run that changes pixels has to work on its
// own surface.
const raster::Surface& layer_pixels() {
  static const raster::Surface s = bench::full_rgba8_surface(kSide);
  return s;
}

// The document lands in slot 0 with the shared pixels as its only layer; the resets between runs
// rely on both of those indices.
engine::Engine engine_with_layer() {
  engine::Engine e = commands::new_full_engine();
  doc::Document d = doc::new_document("Bench", kSide, kSide, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.layers.push_back(doc::new_layer("Layer 1", layer_pixels()));
  engine::add_document(e, std::move(d));
  return e;
}

// Each run merges into one undo step, so the history holds one earlier document however many runs.
json coalesced(json params) {
  params["coalesce"] = "bench";
  return params;
}

void BM_FilterCommandGaussian8k(benchmark::State& state) {
  // The cap on TBB's threads holds only while this object lives, so it is declared before the
  // engine and outlasts every run.
  const tbb::global_control threads(tbb::global_control::max_allowed_parallelism,
                                    static_cast<size_t>(state.range(0)));
  engine::Engine e = engine_with_layer();
  for (auto _ : state) {
    auto r = engine::execute_command(e, "filter.blur.gaussianBlur", coalesced({{"radius", 5}}), false);
    if (!r) state.SkipWithError(r.error().text().c_str());
    state.PauseTiming();
    // Back to the unfiltered layer, so every run blurs the same pixels.
    doc::Document d = *e.slots[0].document;
    std::get<raster::Surface>(d.layers[0].content) = layer_pixels();
    // The slot points to a const document, so the reset edits a copy and swaps the pointer instead
    // of writing in place. The history is not touched here.
    e.slots[0].document = std::make_shared<const doc::Document>(std::move(d));
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kImage.area());
}
// Wall time is what counts: the work is spread over pool threads, and the default CPU time covers
// the main thread alone.
BENCHMARK(BM_FilterCommandGaussian8k)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// The blur of the command row with no engine, document or history around it: same radius, same
// pixels. The source is only read and each run returns a new surface, so nothing has to be reset
// between runs.
void BM_FilterTiledGaussian8k(benchmark::State& state) {
  const tbb::global_control threads(tbb::global_control::max_allowed_parallelism,
                                    static_cast<size_t>(state.range(0)));
  const algo::FilterSpec spec{algo::filters::GaussianBlur{5}};
  const algo::FilterReach reach = algo::filter_reach(spec);
  // The margin widens the rectangle past the image on each side and the intersection cuts it back.
  // As the work already covers the whole image, area comes out equal to kImage.
  const geom::Rect work = algo::grow_by_margin(kImage, reach.margin);
  const geom::Rect area = geom::rect_intersect(work, kImage);
  for (auto _ : state) {
    auto out = algo::apply_filter_tiled(layer_pixels(), spec, area, kImage, nullptr, algo::filter_tile_edge(reach),
                                        kImage, {});
    benchmark::DoNotOptimize(out->tiles.size());
  }
  state.SetItemsProcessed(state.iterations() * kImage.area());
}
BENCHMARK(BM_FilterTiledGaussian8k)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

doc::SmartFilter entry(const char* command, json params) {
  doc::SmartFilter f;
  f.command = command;
  f.params = base::JsonValue(std::move(params));
  return f;
}

// Runs a blur and a levels entry as one stack on a smart object, to be read against the same two
// entries run singly in BM_SmartFilterEntriesBackToBack. Parameters and order must stay equal in
// both, or the ratio means nothing.
void BM_SmartFilterStack(benchmark::State& state) {
  const tbb::global_control threads(tbb::global_control::max_allowed_parallelism,
                                    static_cast<size_t>(state.range(0)));
  (void)commands::full_catalogue();  // installs the families' smart-filter runners
  doc::SmartObject so;
  so.smart_filters.push_back(entry("filter.blur.gaussianBlur", {{"radius", 5}}));
  so.smart_filters.push_back(entry("image.adjustments.levels", {{"inBlack", 20}, {"gamma", 1.3}}));
  for (auto _ : state) {
    raster::Surface out = edit::apply_smart_filters(layer_pixels(), so, kImage);
    benchmark::DoNotOptimize(out.tiles.size());
  }
  state.SetItemsProcessed(state.iterations() * kImage.area());
}
BENCHMARK(BM_SmartFilterStack)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SmartFilterEntriesBackToBack(benchmark::State& state) {
  const tbb::global_control threads(tbb::global_control::max_allowed_parallelism,
                                    static_cast<size_t>(state.range(0)));
  (void)commands::full_catalogue();
  const doc::SmartFilter blur = entry("filter.blur.gaussianBlur", {{"radius", 5}});
  const doc::SmartFilter levels = entry("image.adjustments.levels", {{"inBlack", 20}, {"gamma", 1.3}});
  for (auto _ : state) {
    // The blurred surface is the input of the levels entry, and both results stay alive until the
    // run ends.
    auto a = edit::run_smart_filter(blur, layer_pixels(), kImage, kImage);
    auto b = edit::run_smart_filter(levels, *a, kImage, kImage);
    benchmark::DoNotOptimize(b->tiles.size());
  }
  state.SetItemsProcessed(state.iterations() * kImage.area());
}
BENCHMARK(BM_SmartFilterEntriesBackToBack)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// Renders the tree into a new layer through the dispatcher. Unlike the blur row, the reset has to
// remove a layer, not restore pixels.
void BM_RenderTreeCommand(benchmark::State& state) {
  const tbb::global_control threads(tbb::global_control::max_allowed_parallelism,
                                    static_cast<size_t>(state.range(0)));
  engine::Engine e = engine_with_layer();
  for (auto _ : state) {
    auto r = engine::execute_command(e, "filter.render.tree", coalesced({{"newLayer", true}, {"seed", 3}}), false);
    if (!r) state.SkipWithError(r.error().text().c_str());
    state.PauseTiming();
    doc::Document d = *e.slots[0].document;
    // Keeps only the first layer, so the layer count does not grow from run to run.
    d.layers.resize(1);
    e.slots[0].document = std::make_shared<const doc::Document>(std::move(d));
    // The active id may name the layer just dropped, so it is pointed back at the remaining one.
    // This comes after the swap because it reads the id from the new document.
    e.slots[0].active_layer_id = e.slots[0].document->layers[0].id;
    state.ResumeTiming();
  }
}
BENCHMARK(BM_RenderTreeCommand)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RenderTreeDirect(benchmark::State& state) {
  const tbb::global_control threads(tbb::global_control::max_allowed_parallelism,
                                    static_cast<size_t>(state.range(0)));
  algo::TreeParams params;
  // The same seed as the command row passes; the other parameters keep their defaults.
  params.seed = 3;
  for (auto _ : state) {
    // A new surface for each run, inside the timing, so no run draws over the tree of the one
    // before.
    raster::Surface s = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
    const auto primitives = algo::generate_tree(params, kImage);
    benchmark::DoNotOptimize(algo::render_primitives(s, primitives, kImage, nullptr));
    raster::drop_default_tiles(s);
  }
}
BENCHMARK(BM_RenderTreeDirect)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
