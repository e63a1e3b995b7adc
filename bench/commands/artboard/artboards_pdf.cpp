// BM_ArtboardsPdf: "file.export.artboardsToPdf" of a document of two 2048 x 2048 boards of photograph-like
// pixels (each board alone, composited on white, a JPEG page at quality 10 of 12, the PDF written to
// disk), beside BM_ArtboardsPdf_TurboJpeg, tjCompress2 of the same two pages' RGB bytes at the quality and
// subsampling the pages get (84, 4:2:0). The target: the export within 1.1 x the peer.
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "commands/catalogue.hpp"
#include "doc/layer.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "raster/surface.hpp"

namespace {

using namespace qv;
using nlohmann::json;

// Both benchmarks take their pixels from board_rgba, so they compress the same content.
// BM_ArtboardsPdf runs the export command on a document that engine_with_boards builds once,
// writing to the same temporary path in every iteration and deleting the file after the loop. The
// peer hands the raw page buffers straight to one TurboJPEG handle, with no engine, compositing or
// file.
constexpr int32_t kSide = 2048;
constexpr int kBoards = 2;

// Smooth gradients with a little noise per board, opaque RGBA8.
std::vector<uint8_t> board_rgba(int board) {
  std::vector<uint8_t> b(size_t{kSide} * kSide * 4);
  tbb::parallel_for(int32_t{0}, kSide, [&](int32_t y) {
    // Each row seeds its own generator, so rows can be filled in any order with the same result.
    // Board 0 uses multipliers 1 to 2048 and board 1 uses 2049 to 4096, so no two rows share a
    // seed.
    uint32_t s = 2654435761u * uint32_t(y + 1 + board * kSide);
    for (int32_t x = 0; x < kSide; ++x) {
      s = s * 1103515245u + 12345u;
      // Three high bits of the state, giving 0 to 7.
      const uint8_t noise = static_cast<uint8_t>((s >> 28) & 7);
      uint8_t* p = &b[(size_t(y) * kSide + x) * 4];
      // At x = 800 on board 1 red is 100 + 40 plus the noise, 140 to 147.
      p[0] = static_cast<uint8_t>((x >> 3) + noise + board * 40);
      p[1] = static_cast<uint8_t>((y >> 3) + noise);
      p[2] = static_cast<uint8_t>(((x + y) >> 4) + noise);
      p[3] = 255;
    }
  });
  return b;
}

engine::Engine& engine_with_boards() {
  static engine::Engine e = [] {
    engine::Engine out = commands::new_full_engine();
    doc::Document d = doc::new_document("Boards", kSide * kBoards + 200, kSide, raster::ColorMode::Rgb,
                                        raster::SampleType::U8);
    // Drops any layers the new document came with, leaving just the boards.
    d.layers.clear();
    for (int i = 0; i < kBoards; ++i) {
      // Boards sit 200 pixels apart: board 1 spans x from 2248 to 4296, ending exactly at the
      // canvas edge.
      const geom::Rect rect{i * (kSide + 200), 0, i * (kSide + 200) + kSide, kSide};
      // The raw write below passes the board's bytes unconverted, so this format must be the four
      // 8-bit channels that board_rgba produces.
      raster::Surface s = raster::new_surface(doc::layer_pixel_format(d));
      (void)raster::write_region_raw(s, rect, board_rgba(i));
      doc::GroupContent g;
      g.children.push_back(doc::new_layer("Photo " + std::to_string(i), std::move(s)));
      // The artboard and its photo share one rectangle, and the photo is opaque, so the white
      // never shows through.
      g.artboard = doc::Artboard{rect, doc::ArtboardBackground::White{}, ""};
      d.layers.push_back(doc::new_layer("Board " + std::to_string(i), std::move(g)));
    }
    engine::add_document(out, std::move(d));
    return out;
  }();
  return e;
}

std::string pdf_path() {
  // The process id keeps two runs at the same time from writing to one file.
  return (std::filesystem::temp_directory_path() / ("qv-bench-boards-" + std::to_string(::getpid()) + ".pdf")).string();
}

void BM_ArtboardsPdf(benchmark::State& state) {
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, 16);
  engine::Engine& e = engine_with_boards();
  const std::string path = pdf_path();
  for (auto _ : state) {
    auto r = engine::execute_command_and_wait(e, "file.export.artboardsToPdf", json{{"path", path}});
    if (!r) state.SkipWithError(r.error().text().c_str());
  }
  std::error_code ec;
  // With the error code overload, a failed delete does not throw.
  std::filesystem::remove(path, ec);
}
BENCHMARK(BM_ArtboardsPdf)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ArtboardsPdf_TurboJpeg(benchmark::State& state) {
  std::vector<std::vector<uint8_t>> pages;
  for (int i = 0; i < kBoards; ++i) pages.push_back(board_rgba(i));
  tjhandle h = tjInitCompress();
  for (auto _ : state) {
    for (const std::vector<uint8_t>& page : pages) {
      // A null pointer makes TurboJPEG allocate the output, which is why each page ends with
      // tjFree.
      unsigned char* out = nullptr;
      unsigned long size = 0;
      // Pitch 0 means tightly packed rows, here 8192 bytes; RGBX skips the fourth byte of each
      // pixel.
      if (tjCompress2(h, page.data(), kSide, 0, kSide, TJPF_RGBX, &out, &size, TJSAMP_420, 84, 0) != 0)
        state.SkipWithError("tjCompress2 failed");
      benchmark::DoNotOptimize(size);
      tjFree(out);
    }
  }
  tjDestroy(h);
}
BENCHMARK(BM_ArtboardsPdf_TurboJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
