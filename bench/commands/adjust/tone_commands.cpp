// Replace Color, HDR Toning's tone map and Multichannel at 8192 x 8192, each beside the reference its
// budget is measured against, in one program so the ratios come from one run.
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <cstring>
#include <vector>

#include "algo/tone.hpp"
#include "color/display_convert.hpp"
#include "commands/adjust/tone_commands.hpp"
#include "commands/catalogue.hpp"
#include "doc/document.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "raster/surface.hpp"
#include "support/big_layers.hpp"
#include "support/pooled_memcpy.hpp"
#include "support/thread_pair.hpp"

namespace {

using namespace qv;

// The command benchmarks put one large document in an engine, run a command to completion, then
// undo it and clear the redo list off the clock, so each iteration starts from the same document.
// Their references skip the engine and work on a bare surface or plain vectors. The tone map is
// its own reference: hdr_tone runs the same code under two thread limits.
constexpr int32_t kSide = 8192;

doc::Document big_document() {
  doc::Document d = doc::new_document("bench", kSide, kSide, raster::ColorMode::Rgb, raster::SampleType::U8);
  // Built with the same arguments as the surface in BM_ReplaceColorKernelAndRegion8k, so the two
  // compare like with like.
  d.layers.push_back(bench::full_layer(kSide, 3));
  return d;
}

// Full coverage is written to columns 0 to 4095 only, which puts the selection's edge at x = 4096.
raster::Surface left_half_selection() {
  raster::Surface sel = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
  const float one[1] = {1.0f};
  (void)raster::fill_region(sel, {0, 0, kSide / 2, kSide}, one);
  return sel;
}

void BM_ReplaceColorMasked8k(benchmark::State& state) {
  // The cap holds only while this object lives, so it is declared first and covers setup as well
  // as the loop.
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, 16);
  doc::Document d = big_document();
  d.selection = left_half_selection();
  engine::Engine e = commands::new_full_engine();
  engine::add_document(e, std::move(d));
  const nlohmann::json params{{"color", "#808080"}, {"fuzziness", 120}, {"hue", 40}};
  for (auto _ : state) {
    auto r = engine::execute_command_and_wait(e, "image.adjustments.replaceColor", params);
    if (!r) state.SkipWithError(r.error().text().c_str());
    state.PauseTiming();
    (void)engine::execute_command_and_wait(e, "edit.undo", nlohmann::json::object());
    // Undo leaves a redo step behind; dropping it here keeps its release out of the next timed
    // command.
    e.slots[0].history.redo.clear();
    state.ResumeTiming();
  }
  // Counts all 67,108,864 pixels of the canvas, although the selection covers half of them.
  state.SetItemsProcessed(int64_t(state.iterations()) * kSide * kSide);
}
BENCHMARK(BM_ReplaceColorMasked8k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The kernel with the reads and writes it cannot do without: the layer's samples in, display RGBA,
// the kernel, the samples back.
void BM_ReplaceColorKernelAndRegion8k(benchmark::State& state) {
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, 16);
  raster::Surface s = bench::full_rgba8_surface(kSide, 3);
  const geom::Rect all{0, 0, kSide, kSide};
  for (auto _ : state) {
    // As floats the layer takes 8192 x 8192 x 4 x 4 bytes = 1 GiB, allocated inside the timing.
    auto samples = raster::read_region_parallel(s, all);
    std::vector<float>& px = *samples;  // RGBA8 samples are already straight RGBA
    // Follows the command's parameters: #808080 is 128 / 255, about 0.502, given here as 0.5, with
    // the same fuzziness 120 and hue 40. The kernel changes px in place, and the write below
    // stores it.
    algo::replace_color(px, {0.5f, 0.5f, 0.5f}, 120, 40, 0, 0);
    raster::Surface out = raster::new_surface(s.format);
    (void)raster::write_region_parallel(out, all, px);
    benchmark::DoNotOptimize(out.tiles.size());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kSide * kSide);
}
BENCHMARK(BM_ReplaceColorKernelAndRegion8k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

std::vector<float> hdr_input() {
  std::vector<float> px(size_t{kSide} * kSide * 4);
  for (size_t i = 0; i < px.size() / 4; ++i) {
    // Scatters v over 0 to 0.999 in steps of 0.001. For i = 1 the remainder is 761, so the pixel
    // is (0.761, 0.239, 0.3805, 1).
    const float v = static_cast<float>((i * 2654435761u) % 1000) / 1000.0f;
    px[4 * i] = v, px[4 * i + 1] = 1 - v, px[4 * i + 2] = v * 0.5f, px[4 * i + 3] = 1;
  }
  return px;
}

void hdr_tone(benchmark::State& state, size_t threads) {
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
  const std::vector<float> input = hdr_input();
  algo::HdrToningParams p;
  // The middle point lifts 0.5 to 0.6, so the curve is not the identity.
  p.curve = {{0, 0}, {0.5f, 0.6f}, {1, 1}};
  std::vector<float> px;
  for (auto _ : state) {
    state.PauseTiming();
    // The tone map overwrites px, so the input is restored each time. Only the first assignment
    // has to allocate; later ones reuse the storage.
    px = input;
    state.ResumeTiming();
    algo::hdr_tone_map(px, px.size() / 4, kSide, kSide, p);
    benchmark::DoNotOptimize(px.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kSide * kSide);
}
void BM_HdrTone8k(benchmark::State& state) { hdr_tone(state, 16); }
void BM_HdrToneSerialReference8k(benchmark::State& state) { hdr_tone(state, 1); }
BENCHMARK(BM_HdrTone8k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_HdrToneSerialReference8k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_Multichannel8k(benchmark::State& state) {
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, 16);
  engine::Engine e = commands::new_full_engine();
  engine::add_document(e, big_document());
  const qv::bench::ThreadPair pair(16, 16);
  for (auto _ : state) {
    auto r = engine::execute_command_and_wait(e, "image.mode.multichannel", nlohmann::json::object());
    if (!r) state.SkipWithError(r.error().text().c_str());
    state.PauseTiming();
    (void)engine::execute_command_and_wait(e, "edit.undo", nlohmann::json::object());
    // As in BM_ReplaceColorMasked8k, the step just undone is discarded while the clock is stopped.
    e.slots[0].history.redo.clear();
    state.ResumeTiming();
  }
  pair.report(state);
  // Three 8-bit planes, 201,326,592 bytes an iteration, the same count as the memcpy reference
  // below, so the two rates compare directly.
  state.SetBytesProcessed(int64_t(state.iterations()) * 3 * int64_t{kSide} * kSide);
}
BENCHMARK(BM_Multichannel8k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// What the direct conversion cannot beat: copying the bytes of the three 8-bit planes it writes, in
// 1 MiB chunks on an arena of Arg threads (16, as the conversion runs).
void BM_MultichannelPlanesMemcpy8k(benchmark::State& state) {
  const size_t plane = size_t{kSide} * kSide;
  const int threads = int(state.range(0));
  // Both vectors are written in full here, so first-touch page faults fall outside the loop.
  std::vector<uint8_t> src(3 * plane, 7), dst(3 * plane);
  // The arena sets the thread count for the copy, in place of the global limit used by the other
  // benchmarks.
  tbb::task_arena arena(threads);
  const qv::bench::ThreadPair pair(threads, threads);
  for (auto _ : state) {
    qv::bench::pooled_memcpy(arena, dst.data(), src.data(), dst.size());
    benchmark::DoNotOptimize(dst.data());
  }
  pair.report(state);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(dst.size()));
}
// The run with 16 threads is the one to set beside BM_Multichannel8k; the run with 1 shows how the
// copy scales.
BENCHMARK(BM_MultichannelPlanesMemcpy8k)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
