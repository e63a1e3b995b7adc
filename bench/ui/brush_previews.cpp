// The brush tip mask of a 512-pixel soft, tilted, flattened round tip: the pool's mask (half rendered
// and mirrored, each row only where the tip reaches) and the plain one, pixel by pixel on one thread;
// the ratio of the two is the point. Then a tip and a stroke thumbnail asked for again unchanged with
// a 2000 × 2000 sampled tip: one key and one lookup, no render.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "ui/tools/brush_previews.hpp"

using namespace qv;

namespace {

void BM_TipMask512(benchmark::State& st) {
  for (auto _ : st) {
    ui::TipMask m = ui::render_tip_mask({}, 0.3f, 30, 0.7f, false, false, 512);
    benchmark::DoNotOptimize(m.values.data());
  }
}
BENCHMARK(BM_TipMask512)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TipMask512Reference(benchmark::State& st) {
  for (auto _ : st) {
    ui::TipMask m = ui::render_tip_mask_reference({}, 0.3f, 30, 0.7f, false, false, 512);
    benchmark::DoNotOptimize(m.values.data());
  }
}
BENCHMARK(BM_TipMask512Reference)->Unit(benchmark::kMillisecond)->UseRealTime();

std::shared_ptr<const paint::GrayTile> big_tile() {
  paint::GrayTile t{2000, 2000, std::vector<uint16_t>(size_t{2000} * 2000)};
  for (size_t i = 0; i < t.data.size(); ++i) t.data[i] = static_cast<uint16_t>(i * 2654435761u >> 16);
  return std::make_shared<const paint::GrayTile>(std::move(t));
}

void BM_BrushPreviewHit(benchmark::State& st) {
  ui::WidgetMemory memory;
  paint::BrushSettings s;
  s.tip.sampled = big_tile();
  const bool stroke = st.range(0) != 0;
  const auto ask = [&] {
    return stroke ? ui::brush_stroke_texture(memory, "brushes-stroke:Big", s, 170, 36, ui::rgb(0xffffff))
                  : ui::brush_tip_texture(memory, "brushes-tip:Big", s.tip, s.hardness, s.angle, s.roundness, 36,
                                          ui::rgb(0xffffff));
  };
  (void)ask();  // the first request renders
  const uint64_t renders = ui::brush_preview_stats(memory).tip_renders + ui::brush_preview_stats(memory).stroke_renders;
  for (auto _ : st) benchmark::DoNotOptimize(ask());
  const auto after = ui::brush_preview_stats(memory);
  st.counters["renders"] = static_cast<double>(after.tip_renders + after.stroke_renders - renders);
}
BENCHMARK(BM_BrushPreviewHit)->Arg(0)->Arg(1)->ArgNames({"stroke"})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
