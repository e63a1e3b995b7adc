// - BM_CountMarkers: one frame's shapes and numbers for 10,000 count markers in 10 groups (the lists
//   keep their storage from frame to frame, so a steady frame allocates nothing).
// - BM_PasteboardRects: the pasteboard left between 200 artboards in a 20 × 10 grid of 400 × 300
//   boards on an 8400 × 3200 document, converted to screen rectangles.
#include <benchmark/benchmark.h>

#include "commands/catalogue.hpp"
#include "engine/engine.hpp"
#include "ui/canvas/gestures/analysis_marks.hpp"
#include "ui/canvas/overlays/artboard_marks.hpp"
#include "ui/state/app_state.hpp"

using namespace qv;

namespace {

void BM_CountMarkers(benchmark::State& st) {
  auto s = ui::new_app_state(engine::new_engine(commands::full_catalogue()), ui::PlatformServices{});
  doc::Document d = doc::new_document("b", 4000, 3000, raster::ColorMode::Rgb, raster::SampleType::U8);
  for (int g = 0; g < 10; ++g) {
    doc::CountGroup group;
    group.marker_size = 3;
    group.label_size = 10;
    for (int i = 0; i < 1000; ++i) group.points.push_back({static_cast<double>(i * 4 % 4000), static_cast<double>(g * 300 + i % 300)});
    d.measurement.count_groups.push_back(std::move(group));
  }
  engine::add_document(s->engine, std::move(d));
  const ui::CanvasMapping map{{0, 0, 1600, 1000}, 0.4f, {2000, 1500}, false};
  ui::AnalysisOverlay out;
  for (auto _ : st) {
    ui::analysis_overlay(*s, map, out);
    benchmark::DoNotOptimize(out.labels_used);
  }
  st.counters["markers"] = static_cast<double>(out.labels_used);
}
BENCHMARK(BM_CountMarkers)->Unit(benchmark::kMicrosecond);

void BM_PasteboardRects(benchmark::State& st) {
  doc::Document d = doc::new_document("b", 8400, 3200, raster::ColorMode::Rgb, raster::SampleType::U8);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) {
      doc::GroupContent g;
      g.artboard = doc::Artboard{{x * 420, y * 320, x * 420 + 400, y * 320 + 300}, {}, ""};
      d.layers.push_back(doc::new_layer("Board", std::move(g)));
    }
  const ui::CanvasMapping map{{0, 0, 1600, 1000}, 0.15f, {4200, 1600}, false};
  std::vector<ui::CanvasRect> out;
  for (auto _ : st) {
    ui::pasteboard_rects(d, map, out);
    benchmark::DoNotOptimize(out.data());
  }
  st.counters["rects"] = static_cast<double>(out.size());
}
BENCHMARK(BM_PasteboardRects)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
