// The GPU canvas held to the CPU canvas in the real window on SDL's offscreen driver (the software
// rasteriser): a document of 3 × 3 canvas tiles, composited by the GPU compositor into the tile
// textures, shows the same pixels as the CPU canvas's one texture, within one step of 8 bits. A tile
// placed at the wrong offset or a picture upside down moves the pattern, which differs everywhere.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <optional>

#include "io/open_save.hpp"
#include "support/canvas_capture.hpp"
#include "support/control_window.hpp"
#include "support/screenshot.hpp"

namespace qv::app::window_gpu_cpu_canvas_test {
namespace {

using nlohmann::json;
using test::call;
using test::settled;
namespace fs = std::filesystem;

constexpr int32_t kTile = 64, kSide = 3 * kTile;

// Pixel (x, y) is (x, y, x xor y) scaled into bytes: no two rows, columns or tiles look alike.
std::array<uint8_t, 3> pattern(int32_t x, int32_t y) {
  return {static_cast<uint8_t>(x * 255 / (kSide - 1)), static_cast<uint8_t>(y * 255 / (kSide - 1)),
          static_cast<uint8_t>((x ^ y) & 0xff)};
}

doc::Document pattern_document() {
  doc::Document d = doc::new_document("Tiles", kSide, kSide, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface px = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  for (int32_t y = 0; y < kSide; ++y)
    for (int32_t x = 0; x < kSide; ++x) {
      const auto p = pattern(x, y);
      const std::array<float, 4> v{p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, 1};
      raster::write_pixel(px, x, y, v);
    }
  d.layers.push_back(doc::new_layer("Layer 1", std::move(px)));
  return d;
}

TEST(WindowGpuCpuCanvas, ThreeByThreeTilesMatchTheCpuCanvasWithinOneStep) {
  test::TempDir dir;
  fs::create_directories(dir.path / "files");
  {
    auto saved = io::save_document(pattern_document(), "tiles.qvdoc");
    ASSERT_TRUE(saved);
    std::ofstream(dir.path / "files" / "tiles.qvdoc", std::ios::binary)
        .write(reinterpret_cast<const char*>(saved->bytes.data()), static_cast<std::streamsize>(saved->bytes.size()));
  }
  // 64-pixel tiles, and the GPU compositor even on the software rasteriser, where the canvas would
  // otherwise composite on the CPU into its tiles.
  test::ScopedEnv tile("QUORVANE_GPU_TILE", "64");
  test::ScopedEnv compose("QUORVANE_CPU_COMPOSE", "0");
  const test::CanvasCapture gpu = test::capture_canvas(dir, "tiles.qvdoc", "gpu.png", false);
  const test::CanvasCapture cpu = test::capture_canvas(dir, "tiles.qvdoc", "cpu.png", true);
  ASSERT_EQ(gpu.faults, "");
  ASSERT_EQ(cpu.faults, "");
  EXPECT_EQ(gpu.timings["gpu"], true) << gpu.timings;
  EXPECT_EQ(gpu.timings["gpuInfo"]["compositor"], "gpu") << gpu.timings["gpuInfo"];
  EXPECT_EQ(cpu.timings["gpu"], false) << cpu.timings;
  ASSERT_DOUBLE_EQ(gpu.zoom, 1.0);
  ASSERT_DOUBLE_EQ(cpu.zoom, 1.0);

  const codecs::DecodedImage a = test::read_screenshot(dir, "gpu.png"), b = test::read_screenshot(dir, "cpu.png");
  ASSERT_EQ(a.width, b.width);
  ASSERT_EQ(a.height, b.height);
  ASSERT_GE(a.pixel_bytes(), 3u);
  // Every document pixel, away from the edges a half-pixel placement may blend with the pasteboard.
  int worst = 0, wrong_place = 0, compared = 0;
  for (int32_t y = 1; y < kSide - 1; ++y)
    for (int32_t x = 1; x < kSide - 1; ++x) {
      const uint8_t* p = gpu.at(a, x, y);
      const uint8_t* q = cpu.at(b, x, y);
      if (!p || !q) continue;
      ++compared;
      const auto want = pattern(x, y);
      for (int i = 0; i < 3; ++i) {
        worst = std::max(worst, std::abs(int(p[i]) - int(q[i])));
        if (std::abs(int(q[i]) - int(want[i])) > 2) ++wrong_place;
      }
    }
  EXPECT_GT(compared, (kSide - 2) * (kSide - 2) / 2) << "the document is mostly on screen";
  EXPECT_LE(worst, 1) << "GPU and CPU canvases differ by more than one step";
  EXPECT_EQ(wrong_place, 0) << "the CPU canvas does not show the pattern where the probe puts it";
}

}  // namespace
}  // namespace qv::app::window_gpu_cpu_canvas_test
