// The style swatch against the composite it is built around: what making the document and converting
// the bytes add.
#include <benchmark/benchmark.h>

#include "compose/composite.hpp"
#include "edit/style_thumbnail.hpp"
#include "presets/style_presets.hpp"

namespace {

using namespace qv;

// The returned reference points into the engine's own preset list, so the engine must outlive it.
// The lookup gives a group index and an item index, and it has to succeed because the result is
// used directly.
const presets::StylePreset& glass(const engine::Engine& e) {
  const auto at = presets::find_style_preset(e.style_groups, "Glass", std::nullopt);
  return e.style_groups[at->first].items[at->second];
}

void BM_StyleThumbnail(benchmark::State& state) {
  const engine::Engine e = engine::new_engine();
  const auto side = static_cast<uint32_t>(state.range(0));
  // The preset lookup runs inside the timed loop here, while the peer below does it once
  // beforehand.
  for (auto _ : state) benchmark::DoNotOptimize(edit::style_preset_thumbnail(e, glass(e), side));
}
BENCHMARK(BM_StyleThumbnail)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);

void BM_StyleThumbnail_Peer_composite_region(benchmark::State& state) {
  const engine::Engine e = engine::new_engine();
  const auto side = static_cast<uint32_t>(state.range(0));
  // Built before the loop, so only compositing the side by side square is timed.
  const doc::Document d = edit::style_preset_document(e, glass(e), side);
  const geom::Rect area{0, 0, static_cast<int32_t>(side), static_cast<int32_t>(side)};
  for (auto _ : state) benchmark::DoNotOptimize(compose::composite_region(d, area, 256));
}
BENCHMARK(BM_StyleThumbnail_Peer_composite_region)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
