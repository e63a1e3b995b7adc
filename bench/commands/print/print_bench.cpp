// The print path at 24 megapixels (4864 × 4864, RGB): BM_PrintFlate24MP is zlib_compress of the image
// bytes, beside BM_PrintFlate24MP_LibdeflateOneThread, libdeflate's level 1 on one thread over the same
// bytes (the target: ours at most 0.35 × that). BM_PrintJob24MP is a dry-run "file.print" of a document of
// that size, beside BM_PrintJob24MP_CompositePlusFlate, its composite and the Flate of its bytes alone
// (the target: the job within 1.2 × that).
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <stdlib.h>

#include <filesystem>
#include <vector>

#include "codecs/pdf/pdf_writer.hpp"
#include "commands/catalogue.hpp"
#include "compose/composite.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "support/bench_surfaces.hpp"

namespace {

using namespace qv;
using nlohmann::json;

constexpr int32_t kSide = 4864;

// Photograph-like bytes: smooth gradients with a little noise, which DEFLATE neither ignores nor
// finds trivially.
const std::vector<uint8_t>& page_bytes() {
  static const std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> b(size_t{kSide} * kSide * 3);
    tbb::parallel_for(int32_t{0}, kSide, [&](int32_t y) {
      uint32_t s = 2654435761u * uint32_t(y + 1);
      for (int32_t x = 0; x < kSide; ++x) {
        s = s * 1103515245u + 12345u;
        const uint8_t noise = static_cast<uint8_t>((s >> 28) & 7);
        uint8_t* p = &b[(size_t(y) * kSide + x) * 3];
        p[0] = static_cast<uint8_t>((x >> 4) + noise);
        p[1] = static_cast<uint8_t>((y >> 4) + noise);
        p[2] = static_cast<uint8_t>(((x + y) >> 5) + noise);
      }
    });
    return b;
  }();
  return bytes;
}

void BM_PrintFlate24MP(benchmark::State& state) {
  const auto& bytes = page_bytes();
  for (auto _ : state) benchmark::DoNotOptimize(codecs::zlib_compress(bytes).size());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void BM_PrintFlate24MP_LibdeflateOneThread(benchmark::State& state) {
  const auto& bytes = page_bytes();
  libdeflate_compressor* c = libdeflate_alloc_compressor(1);
  std::vector<uint8_t> out(libdeflate_zlib_compress_bound(c, bytes.size()));
  for (auto _ : state)
    benchmark::DoNotOptimize(libdeflate_zlib_compress(c, bytes.data(), bytes.size(), out.data(), out.size()));
  libdeflate_free_compressor(c);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

doc::Document page_document() {
  doc::Document d = doc::new_document("Poster.psd", kSide, kSide, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.layers.clear();
  d.layers.push_back(doc::new_layer("Photo", bench::full_rgba8_surface(kSide)));
  return d;
}

void BM_PrintJob24MP(benchmark::State& state) {
  // The spool file goes to a folder of its own, removed afterwards.
  // The benchmark body runs more than once: the folder is made under the real temporary folder each time
  // and the variable restored afterwards.
  const char* old = ::getenv("TMPDIR");
  const std::string previous = old ? old : "";
  const auto dir = std::filesystem::temp_directory_path() / ("qv-bench-print-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  ::setenv("TMPDIR", dir.c_str(), 1);
  engine::Engine e = commands::new_full_engine();
  engine::add_document(e, page_document());
  for (auto _ : state) {
    auto r = engine::execute_command(e, "file.print", json{{"dryRun", true}}, false);
    if (!r) state.SkipWithError(r.error().text().c_str());
    else std::filesystem::remove(std::get<json>(*r)["pdf"].get<std::string>());
  }
  if (old) ::setenv("TMPDIR", previous.c_str(), 1);
  else ::unsetenv("TMPDIR");
  std::filesystem::remove_all(dir);
}

void BM_PrintJob24MP_CompositePlusFlate(benchmark::State& state) {
  const doc::Document d = page_document();
  for (auto _ : state) {
    const compose::RgbaBuffer rgba = compose::composite_document(d);
    std::vector<uint8_t> bytes(size_t{kSide} * kSide * 3);
    tbb::parallel_for(size_t{0}, size_t{kSide} * kSide, [&](size_t i) {
      for (int c = 0; c < 3; ++c) bytes[i * 3 + c] = static_cast<uint8_t>(rgba.px(i)[c] * 255.0f + 0.5f);
    });
    benchmark::DoNotOptimize(codecs::zlib_compress(bytes).size());
  }
}

BENCHMARK(BM_PrintFlate24MP)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PrintFlate24MP_LibdeflateOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PrintJob24MP)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PrintJob24MP_CompositePlusFlate)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
