// A 16000 x 16000 RGB 8-bit document of three layers saved as PSB, before and after the banded writer:
// "InMemory" builds the file model and the file's bytes and then writes them atomically, as saves did;
// "Banded" writes through save_document_to_file. Reported: the resident memory the save adds at its
// peak over the document's tiles, the file's size, and the time. One pass each: the document alone is
// 3 GiB. The open of the banded file is measured the same way. Size: QV_BENCH_BANDS_SIZE=WxH; the
// files go to QV_BENCH_BANDS_DIR (default: the current folder).
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <tbb/parallel_for.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "base/atomic_file.hpp"
#include "io/open_save.hpp"
#include "io/psd/export.hpp"
#include "io/psd/size_estimate.hpp"
#include "support/peak_memory.hpp"

namespace {

namespace fs = std::filesystem;
using namespace qv;

std::pair<int32_t, int32_t> bench_size() {
  int w = 16000, h = 16000;
  if (const char* s = std::getenv("QV_BENCH_BANDS_SIZE")) std::sscanf(s, "%dx%d", &w, &h);
  return {w, h};
}

fs::path bench_dir() {
  const char* d = std::getenv("QV_BENCH_BANDS_DIR");
  return d ? fs::path(d) : fs::current_path();
}

// Smooth gradients with flat areas and fine noise per layer; the top two layers partly transparent.
raster::Surface layer_surface(const doc::Document& d, int k) {
  const int32_t w = int32_t(d.width), h = int32_t(d.height);
  std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
  tbb::parallel_for(int32_t{0}, h, [&](int32_t y) {
    uint32_t x = uint32_t(1 + k + y * 7919);
    for (int32_t c = 0; c < w; ++c) {
      x = x * 1664525u + 1013904223u;
      const bool flat = ((c / 512) + (y / 512) + k) % 3 == 0;
      uint8_t* p = px.data() + (size_t(y) * size_t(w) + size_t(c)) * 4;
      for (int ch = 0; ch < 3; ++ch) {
        const double g = 127.5 + 120.0 * std::sin(c * 0.0007 * (ch + 1) + k) * std::cos(y * 0.0005);
        p[ch] = flat ? uint8_t(40 + ch + k) : uint8_t(g + ((x >> (26 + ch)) & 3));
      }
      p[3] = k == 0 ? 255 : uint8_t(((c / 64) + (y / 64)) % 2 ? 255 : 128);
    }
  });
  return *raster::surface_from_raw(doc::layer_pixel_format(d), {0, 0, w, h}, px);
}

const doc::Document& document() {
  static const doc::Document d = [] {
    const auto [w, h] = bench_size();
    auto doc = doc::new_document("bench", uint32_t(w), uint32_t(h), raster::ColorMode::Rgb, raster::SampleType::U8);
    for (int k = 0; k < 3; ++k) doc.layers.push_back(doc::new_layer(fmt::format("layer {}", k), layer_surface(doc, k)));
    return doc;
  }();
  return d;
}

template <typename Save>
void run(benchmark::State& state, const char* name, Save&& save) {
  const auto& d = document();
  const fs::path target = bench_dir() / fmt::format("bench-{}.psb", name);
  int64_t added = 0;
  uintmax_t bytes = 0;
  for (auto _ : state) {
    qv::bench::reset_peak_rss();
    const int64_t before = qv::bench::current_rss_kib();
    if (!save(d, target)) state.SkipWithError("save failed");
    added = std::max(added, (qv::bench::peak_rss_kib() - before) / 1024);
    bytes = fs::file_size(target);
  }
  fs::remove(target);
  state.counters["file_MiB"] = double(bytes >> 20);
  state.counters["tiles_MiB"] = double(int64_t(d.width) * d.height * 4 * 3 >> 20);
  state.counters["peak_added_MiB"] = double(added);
  const auto estimate = io::psd_banded_save_estimate(d);
  state.counters["estimate_memory_MiB"] = double(estimate.memory >> 20);
  state.counters["estimate_seconds"] = double(estimate.seconds);
}

void BM_SavePsbInMemory(benchmark::State& state) {
  run(state, "memory", [](const doc::Document& d, const fs::path& target) {
    auto out = io::export_psd(d, true, 0);
    auto file = psd::write_psd(std::move(out.file));
    return file && base::write_file_atomically(target, *file).has_value();
  });
}

void BM_SavePsbBanded(benchmark::State& state) {
  run(state, "banded", [](const doc::Document& d, const fs::path& target) {
    return io::save_document_to_file(d, target).has_value();
  });
}

// Opening the banded writer's file again: the file is read whole into one buffer that the model views,
// and the layers are decoded by bands into tiles, so the open adds the file and the document's tiles.
void BM_OpenBandedPsb(benchmark::State& state) {
  const auto& d = document();
  const fs::path target = bench_dir() / "bench-open.psb";
  if (!io::save_document_to_file(d, target)) {
    state.SkipWithError("save failed");
    return;
  }
  int64_t added = 0;
  for (auto _ : state) {
    qv::bench::reset_peak_rss();
    const int64_t before = qv::bench::current_rss_kib();
    {
      auto bytes = std::make_shared<std::vector<uint8_t>>(size_t(fs::file_size(target)));
      std::FILE* f = std::fopen(target.c_str(), "rb");
      const size_t got = std::fread(bytes->data(), 1, bytes->size(), f);
      std::fclose(f);
      if (got != bytes->size()) state.SkipWithError("short read");
      auto opened = io::open_document("bench-open.psb", psd::Buffer(std::move(bytes)));
      if (!opened || opened->document.layers.size() != d.layers.size()) state.SkipWithError("open failed");
    }
    added = std::max(added, (qv::bench::peak_rss_kib() - before) / 1024);
  }
  state.counters["file_MiB"] = double(fs::file_size(target) >> 20);
  state.counters["peak_added_MiB"] = double(added);
  fs::remove(target);
}

BENCHMARK(BM_SavePsbBanded)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OpenBandedPsb)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SavePsbInMemory)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
BENCHMARK_MAIN();
