// Display reads of a fully tiled 4096 x 4096 surface (float RGBA and packed RGBA8) per stored
// format, and whole-surface format conversion. One thread for the reads; the conversion uses the pool.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "color/display_convert.hpp"
#include "raster/surface.hpp"

namespace {

using qv::raster::ColorMode;
using qv::raster::PixelFormat;
using qv::raster::SampleType;

// Fills surfaces with seeded random samples and times getting them out again. The two read
// benchmarks choose a format from kFormats by their argument and read the whole square into a
// buffer allocated once before the loop. The conversion benchmark starts from 8-bit RGB with alpha
// and builds a new surface in every iteration.
constexpr int kSide = 4096;
constexpr qv::geom::Rect kRect{0, 0, kSide, kSide};

// The benchmark argument is an index into this table, so a new entry also needs both DenseRange
// calls widened.
const PixelFormat kFormats[] = {
    {ColorMode::Rgb, SampleType::U8, true},   {ColorMode::Grayscale, SampleType::U8, true},
    {ColorMode::Rgb, SampleType::U16, true},  {ColorMode::Rgb, SampleType::F32, true},
    {ColorMode::Cmyk, SampleType::U8, false}, {ColorMode::Lab, SampleType::U16, false},
};

qv::raster::Surface make(PixelFormat f) {
  const size_t spp = qv::raster::samples_per_pixel(f);
  std::vector<float> data(size_t{kSide} * kSide * spp);
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(0, 1);
  // Random samples make it practically impossible for a tile to be a single colour.
  for (float& v : data) v = u(rng);
  qv::raster::Surface s = qv::raster::new_surface(f);
  // Stops the program, since timings over a partly filled surface would mean nothing.
  if (!qv::raster::write_region(s, kRect, data)) std::abort();
  return s;
}

void BM_read_region_rgba(benchmark::State& state) {
  const auto s = make(kFormats[state.range(0)]);
  std::vector<float> out(size_t{kSide} * kSide * 4);
  for (auto _ : state) {
    qv::color::read_region_rgba(s, kRect, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kSide} * kSide);
}

void BM_read_region_rgba8(benchmark::State& state) {
  const auto s = make(kFormats[state.range(0)]);
  std::vector<uint32_t> out(size_t{kSide} * kSide);
  for (auto _ : state) {
    qv::color::read_region_rgba8(s, kRect, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kSide} * kSide);
}

void BM_convert_rgba8_to_lab16(benchmark::State& state) {
  const auto s = make({ColorMode::Rgb, SampleType::U8, true});
  for (auto _ : state) {
    auto out = qv::color::convert_surface_format(s, {ColorMode::Lab, SampleType::U16, true});
    // The result dies at the end of the iteration, so its release is part of the time.
    benchmark::DoNotOptimize(out.tiles.size());
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kSide} * kSide);
}

// Args: index into kFormats (rgba8, graya8, rgba16, rgbaf32, cmyk8, lab16).
BENCHMARK(BM_read_region_rgba)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_read_region_rgba8)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);
// Wall time, because the main thread's CPU time would miss work done on the pool.
BENCHMARK(BM_convert_rgba8_to_lab16)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
