// Costs the engine adds around every command: dispatching a command that does nothing, the clone and
// history push an edit ends with on a 100-layer, 12-megapixel document, trimming a 50-state history to
// its memory budget, polling 100 running jobs once per frame, a coalesced drag, and a fill restricted to
// one colour channel.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "commands/catalogue.hpp"
#include "doc/tree.hpp"
#include "engine/catalogue.hpp"
#include "engine/commit.hpp"
#include "engine/copies.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "engine/history.hpp"
#include "engine/jobs.hpp"

namespace {

using namespace qv;
using namespace qv::engine;
using nlohmann::json;

const raster::PixelFormat kRgba8{raster::ColorMode::Rgb, raster::SampleType::U8, true};

// 4000 x 3000 pixels (12 Mpx) in 256-pixel tiles: 16 x 12 tiles per layer.
constexpr int kTilesX = 16, kTilesY = 12;

// `layers` pixel layers of 12 Mpx, every tile its own allocation as after real painting. Copies and
// history accounting never read tile bytes, only their identities and sizes, so tiles hold 64 bytes
// and a hundred layers fit in memory; the counted size is theirs.
doc::Document large_document(int layers) {
  doc::Document d = doc::new_document("bench", 4000, 3000, raster::ColorMode::Rgb, raster::SampleType::U8);
  for (int l = 0; l < layers; ++l) {
    raster::Surface s = raster::new_surface(kRgba8);
    for (int tx = 0; tx < kTilesX; ++tx)
      for (int ty = 0; ty < kTilesY; ++ty)
        s.tiles.emplace(raster::TileKey{tx, ty}, raster::SharedTile::zeroed(64));
    d.layers.push_back(doc::new_layer("Layer " + std::to_string(l + 1), std::move(s)));
  }
  return d;
}

// An edit of one tile of one layer, as a brush dab would make.
void touch_one_tile(doc::Document& d, size_t layer, int tx, int ty) {
  auto& s = std::get<raster::Surface>(d.layers[layer % d.layers.size()].content);
  s.tiles.insert_or_assign(raster::TileKey{tx % kTilesX, ty % kTilesY}, raster::SharedTile::zeroed(64));
}

// A command that does nothing, through every dispatcher step (look-up excepted) and the bookkeeping.
void BM_DispatchNoOp(benchmark::State& state) {
  Engine e = commands::new_full_engine();
  add_document(e, large_document(1));
  const CommandSpec noop{"test.noop",
                         "No-op",
                         {},
                         "{}",
                         always_available,
                         [](Engine&, const json&) -> CommandResult { return json(); },
                         std::nullopt,
                         false};
  for (auto _ : state) {
    CommandResult r = execute_spec(e, noop, json(), false);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_DispatchNoOp);

// The same through the catalogue look-up, with "jobs.list" (no jobs: an empty list).
void BM_DispatchJobsList(benchmark::State& state) {
  Engine e = commands::new_full_engine();
  add_document(e, large_document(1));
  for (auto _ : state) {
    CommandResult r = execute_command(e, "jobs.list", json(), false);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_DispatchJobsList);

// One edit of one tile committed on a 100-layer, 12 Mpx document with a full 50-state history: the
// clone, the install, the push and the budget trim (default 8 GiB budget, nothing dropped).
void BM_CommitClonePush(benchmark::State& state) {
  Engine e = commands::new_full_engine();
  add_document(e, large_document(static_cast<int>(state.range(0))));
  int step = 0;
  auto edit = [&](doc::Document& copy) -> base::expected<EditResult, CommandError> {
    touch_one_tile(copy, static_cast<size_t>(step), step, step / kTilesX);
    return EditResult{"Brush Tool", std::nullopt, false, json()};
  };
  for (int i = 0; i < 60; ++i, ++step) (void)commit_edit(e, edit);
  for (auto _ : state) {
    CommandResult r = commit_edit(e, edit);
    benchmark::DoNotOptimize(r);
    ++step;
  }
  state.counters["tiles"] = static_cast<double>(state.range(0) * kTilesX * kTilesY);
}
BENCHMARK(BM_CommitClonePush)->Arg(100)->Unit(benchmark::kMicrosecond);

// A drag: 600 commits under one coalesce key, each replacing one tile of one layer, merged into one undo
// step. The figure is the time of the whole drag on a document of `layers` layers.
void BM_CoalescedDrag(benchmark::State& state) {
  Engine e = commands::new_full_engine();
  add_document(e, large_document(static_cast<int>(state.range(0))));
  int step = 0;
  auto edit = [&](doc::Document& copy) -> base::expected<EditResult, CommandError> {
    touch_one_tile(copy, 0, step, step / kTilesX);
    return EditResult{"Move", std::nullopt, false, json()};
  };
  for (auto _ : state) {
    e.coalesce_key = "drag#" + std::to_string(e.slots[0].revision);
    for (int i = 0; i < 600; ++i, ++step) (void)commit_edit(e, edit);
    e.coalesce_key.reset();
  }
  state.counters["steps"] = static_cast<double>(e.slots[0].history.undo.size());
}
BENCHMARK(BM_CoalescedDrag)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// A fill of a whole 5120 x 5120 layer (400 tiles, each its own before the fill, one shared tile after it)
// committed with the Red channel targeted (arg 1) or without a target (arg 0): the restriction works out
// each distinct pair of tiles once and puts back green, blue and alpha.
void BM_ComponentRestrictedFill(benchmark::State& state) {
  Engine e = commands::new_full_engine();
  doc::Document d = doc::new_document("fill", 5120, 5120, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface s = raster::new_surface(kRgba8);
  const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  for (int tx = 0; tx < 20; ++tx)
    for (int ty = 0; ty < 20; ++ty) s.tiles.emplace(raster::TileKey{tx, ty}, raster::new_filled_tile(s, grey));
  d.layers.push_back(doc::new_layer("Layer 1", std::move(s)));
  const doc::LayerId id = d.layers[0].id;
  add_document(e, std::move(d));
  e.slots[0].active_layer_id = id;
  e.slots[0].history.limit = 2;  // each restricted fill makes 100 MB of new tiles
  if (state.range(0)) e.component_target = 0;
  float value = 0.0f;
  auto fill = [&](doc::Document& copy) -> base::expected<EditResult, CommandError> {
    auto& surface = std::get<raster::Surface>(copy.layers[0].content);
    const float px[4] = {value, 0.25f, 0.75f, 1.0f};
    const raster::SharedTile tile = raster::new_filled_tile(surface, px);
    for (int tx = 0; tx < 20; ++tx)
      for (int ty = 0; ty < 20; ++ty) surface.tiles.insert_or_assign(raster::TileKey{tx, ty}, tile);
    return EditResult{"Fill", std::nullopt, false, json()};
  };
  for (auto _ : state) {
    value = value > 0.5f ? 0.0f : 1.0f;
    CommandResult r = commit_edit(e, fill);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ComponentRestrictedFill)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The clone alone, for reading the push's share.
void BM_CloneDocument(benchmark::State& state) {
  const doc::Document d = large_document(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto copy = std::make_unique<doc::Document>(clone_document(d));
    benchmark::DoNotOptimize(copy.get());
    state.PauseTiming();
    copy.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CloneDocument)->Arg(100)->Unit(benchmark::kMicrosecond);

// A history of 50 states of a 100-layer document, each state 40 tiles newer than the one before,
// trimmed to a budget that keeps about half of them. `cold`: no trim ran before (the first trim after
// the budget is lowered); otherwise the tile lists of every state's maps are kept from a trim before.
struct TrimFixture {
  History history;
  DocumentPtr current;
  uint64_t budget = 0;
};

TrimFixture trim_fixture() {
  TrimFixture f;
  f.history.limit = 50;
  DocumentPtr doc = std::make_shared<const doc::Document>(large_document(100));
  const uint64_t base = history_memory_total(f.history, *doc);
  for (int i = 0; i < 50; ++i) {
    doc::Document next = clone_document(*doc);
    for (int t = 0; t < 40; ++t) touch_one_tile(next, static_cast<size_t>(i * 7 + t), i + t, t);
    DocumentPtr n = std::make_shared<const doc::Document>(std::move(next));
    push_history(f.history, "Edit", doc, {});
    doc = n;
  }
  f.current = doc;
  f.budget = base + 25 * 40 * 64;
  return f;
}

void BM_TrimHistory(benchmark::State& state) {
  const bool cold = state.range(0) != 0;
  TrimFixture f = trim_fixture();
  if (!cold) {
    // Read every state's maps once; the copies below share the kept lists.
    f.history.budget = UINT64_MAX;
    (void)trim_history_to_budget(f.history, f.current);
  }
  size_t dropped = 0;
  for (auto _ : state) {
    state.PauseTiming();
    History h = clone_history(f.history);
    h.budget = f.budget;
    state.ResumeTiming();
    dropped = trim_history_to_budget(h, f.current);
    benchmark::DoNotOptimize(dropped);
    state.PauseTiming();
    h = History();
    state.ResumeTiming();
  }
  state.counters["dropped"] = static_cast<double>(dropped);
}
BENCHMARK(BM_TrimHistory)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The plain statement of the rule: every tile of every state into one set.
void BM_TrimHistoryReference(benchmark::State& state) {
  TrimFixture f = trim_fixture();
  size_t dropped = 0;
  for (auto _ : state) {
    state.PauseTiming();
    History h = clone_history(f.history);
    h.budget = f.budget;
    state.ResumeTiming();
    dropped = trim_history_to_budget_reference(h, *f.current);
    benchmark::DoNotOptimize(dropped);
    state.PauseTiming();
    h = History();
    state.ResumeTiming();
  }
  state.counters["dropped"] = static_cast<double>(dropped);
}
BENCHMARK(BM_TrimHistoryReference)->Unit(benchmark::kMillisecond);

// One frame's poll of 100 running jobs whose workers have not finished.
void BM_PumpJobs(benchmark::State& state) {
  Engine e = commands::new_full_engine();
  add_document(e, large_document(1));
  for (int i = 0; i < 100; ++i) {
    CommandResult r =
        start_job(e, JobStart{"Wait", true,
                              [](JobProgress& p) -> JobMessage {
                                while (!p.cancelled())
                                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
                                return qv::base::unexpected(CommandError::cancelled());
                              },
                              [](Engine&, JobOutput) -> CommandResult { return json(); }, json()});
    if (!r) {
      state.SkipWithError("could not start a job");
      return;
    }
    queue_job(e, std::move(*e.jobs.pending_job));
    e.jobs.pending_job.reset();
  }
  for (auto _ : state) {
    auto notices = pump_jobs(e);
    benchmark::DoNotOptimize(notices);
  }
  cancel_all_jobs(e);
  state.counters["jobs"] = 100;
}
BENCHMARK(BM_PumpJobs)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
