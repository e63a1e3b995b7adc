// The canvas's colour management:
// - BM_DisplayLutBuild: the 33³ table of a document under Proof Colors with the Gamut Warning (35,937
//   soft-proof evaluations and as many gamut checks), built only when the display fingerprint changes.
// - BM_DisplayFingerprint: what every frame pays per shown document when nothing changed.
// - BM_CpuDisplayImage: a 4096² composite (the CPU canvas's largest texture) through that table into
//   the 8-bit texture image.
#include <benchmark/benchmark.h>

#include "compose/records.hpp"
#include "edit/color/proof_setup.hpp"
#include "engine/engine.hpp"
#include "ui/canvas/render/texture.hpp"

using namespace qv;

namespace {

struct Proofed {
  engine::Engine engine = engine::new_engine();
  doc::Document document = doc::new_document("d", 64, 64, raster::ColorMode::Rgb, raster::SampleType::U8);
  Proofed() {
    prefs::ProofSetup& p = edit::proof_setup_entry(engine, document.id);
    p.proof_colors = true;
    p.gamut_warning = true;
  }
};

void BM_DisplayLutBuild(benchmark::State& state) {
  Proofed p;
  for (auto _ : state) {
    auto lut = edit::build_display_lut(p.engine, p.document, 33, false);
    benchmark::DoNotOptimize(lut);
  }
}
BENCHMARK(BM_DisplayLutBuild)->Unit(benchmark::kMillisecond);

void BM_DisplayFingerprint(benchmark::State& state) {
  Proofed p;
  for (auto _ : state) benchmark::DoNotOptimize(edit::display_transform_fingerprint(p.engine, p.document));
}
BENCHMARK(BM_DisplayFingerprint);

void BM_CpuDisplayImage(benchmark::State& state) {
  Proofed p;
  const auto lut = edit::build_display_lut(p.engine, p.document, 33, false);
  if (!lut || !*lut) {
    state.SkipWithError("no table");
    return;
  }
  constexpr int32_t kSide = 4096;
  compose::RgbaBuffer buffer(geom::Rect{0, 0, kSide, kSide});
  for (size_t i = 0; i < buffer.pixels.size(); ++i) buffer.pixels[i] = float((i * 2654435761u) % 1021) / 1020.0f;
  ui::CanvasColorManagement color;
  color.lut = (*lut)->rgba;
  color.lut_edge = (*lut)->size;
  color.mode = 2;
  for (auto _ : state) {
    compose::Rgba8Image image = ui::display_image(buffer, color);
    benchmark::DoNotOptimize(image.bytes.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kSide * kSide);
}
BENCHMARK(BM_CpuDisplayImage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
