// Saving 30 photographic RGB 8-bit layers as a PSD: the document turned into the file model and
// written to bytes, with the memory the save adds at its peak over the document's tiles. The peer is
// ImageMagick's convert writing the same 30 layers (read from raw RGBA files) into one PSD.
// Layers of 6000 x 4000 unless QV_BENCH_PSD_SIZE=WxH asks for another size.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <tbb/parallel_for.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "io/psd/export.hpp"
#include "io/psd/size_estimate.hpp"
#include "support/peak_memory.hpp"
#include "support/magick_policy.hpp"
#include "support/psd_size.hpp"

namespace {

namespace fs = std::filesystem;
using namespace qv;

constexpr int kLayers = 30;

std::pair<int32_t, int32_t> bench_size() {
  const auto [w, h] = qv::bench::psd_layer_size();
  return {int32_t(w), int32_t(h)};
}

// Smooth gradients with flat areas and fine noise, different per layer, opaque.
std::vector<uint8_t> layer_pixels(int32_t w, int32_t h, int k) {
  std::vector<uint8_t> px(size_t(w) * h * 4);
  uint32_t x = 1 + k;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t c = 0; c < w; ++c) {
      x = x * 1664525u + 1013904223u;
      const bool flat = ((c / 256) + (y / 256) + k) % 3 == 0;
      uint8_t* p = px.data() + (size_t(y) * w + c) * 4;
      for (int ch = 0; ch < 3; ++ch) {
        const double g = 127.5 + 120.0 * std::sin(c * 0.003 * (ch + 1) + k) * std::cos(y * 0.002);
        p[ch] = flat ? uint8_t(40 + ch) : uint8_t(g + ((x >> (26 + ch)) & 3));
      }
      p[3] = 255;
    }
  return px;
}

const doc::Document& document() {
  static const doc::Document d = [] {
    const auto [w, h] = bench_size();
    auto doc = doc::new_document("bench", uint32_t(w), uint32_t(h), raster::ColorMode::Rgb, raster::SampleType::U8);
    for (int k = 0; k < kLayers; ++k) {
      auto s = raster::surface_from_raw(doc::layer_pixel_format(doc), {0, 0, w, h}, layer_pixels(w, h, k));
      doc.layers.push_back(doc::new_layer(fmt::format("layer {}", k), std::move(*s)));
    }
    return doc;
  }();
  return d;
}

void BM_SavePsd30Layers(benchmark::State& state) {
  const auto& d = document();
  const int64_t tiles_mib = int64_t(d.width) * d.height * 4 * kLayers >> 20;
  int64_t added = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    qv::bench::reset_peak_rss();
    const int64_t before = qv::bench::current_rss_kib();
    auto out = io::export_psd(d, false, 0);
    // The model's channels are let go as they are written, as a save does.
    auto file = psd::write_psd(std::move(out.file));
    out = {};
    bytes = file->size();
    added = std::max(added, (qv::bench::peak_rss_kib() - before) / 1024);
    benchmark::DoNotOptimize(file->data());
  }
  state.counters["file_MiB"] = double(bytes >> 20);
  state.counters["tiles_MiB"] = double(tiles_mib);
  state.counters["peak_added_MiB"] = double(added);
}
void BM_MergedImage30Layers(benchmark::State& state) {
  const auto& d = document();
  for (auto _ : state) {
    auto m = io::merged_image_planes(d, doc::layer_pixel_format(d), false, true);
    benchmark::DoNotOptimize(m.planes.data());
  }
}
BENCHMARK(BM_MergedImage30Layers)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK(BM_SavePsd30Layers)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Whether the save has to take the large-document layout, asked before anything is encoded: the exact
// estimate reads every layer's pixels for its content bounds; the check reads them only near the limit.
void BM_SizeEstimate30Layers(benchmark::State& state) {
  const auto& d = document();
  for (auto _ : state) benchmark::DoNotOptimize(io::psd_size_estimate(d));
}
void BM_SizeLimitCheck30Layers(benchmark::State& state) {
  const auto& d = document();
  for (auto _ : state) benchmark::DoNotOptimize(io::psd_size_exceeds_limit(d));
}
BENCHMARK(BM_SizeEstimate30Layers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SizeLimitCheck30Layers)->Unit(benchmark::kMicrosecond);

// Saving an Indexed document of the same size: one layer whose pixels take the 256 colours of its table,
// composited and mapped back to table indices.
void BM_SavePsdIndexed(benchmark::State& state) {
  static const doc::Document d = [] {
    const auto [w, h] = bench_size();
    auto doc = doc::new_document("ix", uint32_t(w), uint32_t(h), raster::ColorMode::Indexed, raster::SampleType::U8);
    doc::ColorTable table;
    for (int i = 0; i < 256; ++i) table.colors.push_back({uint8_t(i), uint8_t(i * 7), uint8_t(255 - i)});
    auto px = layer_pixels(w, h, 0);
    for (size_t j = 0; j < px.size(); j += 4) {
      const auto& c = table.colors[px[j] ^ px[j + 1]];
      px[j] = c[0], px[j + 1] = c[1], px[j + 2] = c[2];
    }
    auto s = raster::surface_from_raw(doc::layer_pixel_format(doc), {0, 0, w, h}, px);
    doc.layers.push_back(doc::new_layer("Background", std::move(*s)));
    doc.color_table = std::move(table);
    return doc;
  }();
  for (auto _ : state) {
    auto out = io::export_psd(d, false, 0);
    auto file = psd::write_psd(std::move(out.file));
    benchmark::DoNotOptimize(file->data());
  }
}
BENCHMARK(BM_SavePsdIndexed)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The yardstick of the same run: the layers' pixel bytes copied once on the task pool, a megabyte per
// task. Shows how loaded the machine was when the save figures were taken.
void BM_SavePsd30Layers_PooledMemcpy(benchmark::State& state) {
  const auto [w, h] = bench_size();
  const size_t bytes = size_t(w) * size_t(h) * 4 * kLayers;
  std::vector<uint8_t> from(bytes, 1), to(bytes, 0);
  constexpr size_t kChunk = size_t(1) << 20;
  for (auto _ : state) {
    tbb::parallel_for(size_t{0}, (bytes + kChunk - 1) / kChunk, [&](size_t i) {
      const size_t at = i * kChunk;
      std::memcpy(to.data() + at, from.data() + at, std::min(kChunk, bytes - at));
    });
    benchmark::DoNotOptimize(to.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_SavePsd30Layers_PooledMemcpy)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Peer_ImageMagickSave30Layers(benchmark::State& state) {
  const char* convert = "/usr/bin/convert";
  if (!fs::exists(convert)) {
    state.SkipWithError("ImageMagick is not installed");
    return;
  }
  const auto [w, h] = bench_size();
  const fs::path dir = fs::temp_directory_path() / fmt::format("qv_bench_psd_{}", getpid());
  fs::create_directories(dir);
  std::string inputs;
  for (int k = 0; k < kLayers; ++k) {
    const auto px = layer_pixels(w, h, k);
    const auto path = dir / fmt::format("l{}.rgba", k);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(px.data()), std::streamsize(px.size()));
    inputs += " rgba:" + path.string();
  }
  // The first image stands for the composite, as in a PSD ImageMagick writes.
  const std::string cmd = fmt::format("{}{} -size {}x{} -depth 8 rgba:{}{} {}/out.psd", qv::bench::magick_policy_prefix(), convert, w, h,
                                      (dir / "l0.rgba").string(), inputs, dir.string());
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("convert failed");
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_Peer_ImageMagickSave30Layers)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
