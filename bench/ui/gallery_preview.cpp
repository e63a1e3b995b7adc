// The Filter Gallery's preview over a 6000 × 4000 RGBA8 layer in a 1000 × 700-point preview area:
// - BM_GalleryPreviewHeld: the view and the stack unchanged, so the key holds and nothing is rendered
//   (the "renders" counter stays 0); only the key is made, from the settings' text.
// - BM_GalleryPreviewRender: the view moved each iteration (100 % zoom, panned by one pixel), so the
//   visible part is sampled, the stack applied and the picture converted.
#include <benchmark/benchmark.h>

#include "support/bench_surfaces.hpp"
#include "commands/catalogue.hpp"
#include "ui/tools/gallery.hpp"
#include "ui/tools/gallery_preview.hpp"

using namespace qv;

namespace {

ui::FilterGallerySession session() {
  ui::FilterGallerySession s;
  s.source = bench::full_rgba8_surface(6000);
  s.width = 6000;
  s.height = 4000;
  s.effects = {ui::new_gallery_layer(3), ui::new_gallery_layer(20)};
  return s;
}

void BM_GalleryPreviewHeld(benchmark::State& state) {
  const auto catalogue = commands::full_catalogue();
  ui::FilterGallerySession s = session();
  const ui::GalleryView v = ui::gallery_view(0, s.preview_center, 1000, 700, s.width, s.height);
  (void)ui::refresh_gallery_preview(s, v, {0, 0}, {1000, 700}, catalogue);
  const uint64_t before = s.preview_renders;
  for (auto _ : state) benchmark::DoNotOptimize(ui::refresh_gallery_preview(s, v, {0, 0}, {1000, 700}, catalogue));
  state.counters["renders"] = double(s.preview_renders - before);
}
BENCHMARK(BM_GalleryPreviewHeld)->Unit(benchmark::kMicrosecond);

void BM_GalleryPreviewRender(benchmark::State& state) {
  const auto catalogue = commands::full_catalogue();
  ui::FilterGallerySession s = session();
  float x = 3000;
  for (auto _ : state) {
    const ui::GalleryView v = ui::gallery_view(1, {x += 1, 2000}, 1000, 700, s.width, s.height);
    benchmark::DoNotOptimize(ui::refresh_gallery_preview(s, v, {0, 0}, {1000, 700}, catalogue));
  }
  state.counters["previewPx"] = 1000.0 * 700.0;
}
BENCHMARK(BM_GalleryPreviewRender)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
