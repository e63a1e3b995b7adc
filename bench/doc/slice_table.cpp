// Cost of building the slice table of a 10000 x 5000 canvas holding 5,000 user slices on a staggered
// grid (the automatic slices fill the gaps), and of a per-cell reference: the grid of every slice
// edge, each cell tested against every slice for being free.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "doc/slices.hpp"

namespace {

using namespace qv;

doc::Document sliced() {
  doc::Document d = doc::new_document("Slices", 10000, 5000, raster::ColorMode::Rgb, raster::SampleType::U8);
  uint32_t id = 1;
  for (int32_t r = 0; r < 50; ++r)
    for (int32_t c = 0; c < 100; ++c) {
      doc::Slice s;
      s.id = id++;
      const int32_t x = c * 100 + (r % 2) * 10, y = r * 100;
      s.rect = {x, y, x + 80, y + 90};
      d.slices.list.push_back(s);
    }
  return d;
}

void BM_SliceTable(benchmark::State& state) {
  const doc::Document d = sliced();
  for (auto _ : state) benchmark::DoNotOptimize(doc::slice_layout(d));
}
BENCHMARK(BM_SliceTable)->Unit(benchmark::kMillisecond);

void BM_SliceTablePerCellReference(benchmark::State& state) {
  const doc::Document d = sliced();
  for (auto _ : state) {
    std::vector<int32_t> xs = {0, int32_t(d.width)}, ys = {0, int32_t(d.height)};
    for (const doc::Slice& s : d.slices.list) {
      xs.insert(xs.end(), {s.rect.x0, s.rect.x1});
      ys.insert(ys.end(), {s.rect.y0, s.rect.y1});
    }
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    size_t free = 0;
    for (size_t j = 0; j + 1 < ys.size(); ++j)
      for (size_t i = 0; i + 1 < xs.size(); ++i) {
        const int32_t cx = xs[i], cy = ys[j];
        bool covered = false;
        for (const doc::Slice& s : d.slices.list)
          if (s.rect.contains(cx, cy)) {
            covered = true;
            break;
          }
        free += !covered;
      }
    benchmark::DoNotOptimize(free);
  }
}
BENCHMARK(BM_SliceTablePerCellReference)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
