// The GPU canvas held to the CPU canvas in the real window on SDL's offscreen driver (the software
// rasteriser): a document of 3 × 3 canvas tiles, composited by the GPU compositor into the tile
// textures, shows the same pixels as the CPU canvas's one texture, within one step of 8 bits. A tile
// placed at the wrong offset or a picture upside down moves the pattern, which differs everywhere.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <optional>

#include "app/gpu_startup.hpp"
#include "io/open_save.hpp"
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

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) { ::setenv(name, value, 1); }
  ~ScopedEnv() { ::unsetenv(name_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
};

struct Capture {
  std::string faults;
  json timings;
  std::array<double, 2> origin{};  // screen point of document pixel (0, 0)'s top-left corner
  double zoom = 0, scale = 1;
};

// One window: the document opened at 100 %, a screenshot `name`, and where the document lies on it.
Capture capture(const test::TempDir& dir, const char* name, bool cpu_canvas) {
  Capture out;
  const EnvLookup env = [&](const char* variable) -> std::optional<std::string> {
    if (cpu_canvas && std::string_view(variable) == kGpuBackendVariable) return "cpu";
    return std::nullopt;
  };
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    s.expect(call(c, "app.open", {{"path", "tiles.qvdoc"}})["ok"] == true, "open");
    s.expect(call(c, "ui.menu.invoke", {{"command", "view.actualPixels"}})["ok"] == true, "100 %");
    const json before = settled(c);
    out.scale = before["window"]["pixelsPerPoint"].get<double>();
    const double cx = before["window"]["width"].get<double>() * 0.35, cy = before["window"]["height"].get<double>() * 0.5;
    (void)call(c, "ui.move", {{"x", cx}, {"y", cy}});
    const json probe = s.inspect();
    const json& pointer = probe["info"]["pointer"];
    if (s.expect(pointer.is_array() && probe["views"].is_array(), "no pointer over the canvas: " + probe["info"].dump())) {
      out.zoom = probe["views"][0]["zoom"].get<double>();
      out.origin = {cx - pointer[0].get<double>() * out.zoom, cy - pointer[1].get<double>() * out.zoom};
    }
    (void)call(c, "ui.move", {{"x", 1}, {"y", 1}});
    (void)settled(c);
    s.expect(call(c, "ui.screenshot", {{"path", name}})["ok"] == true, "screenshot");
    out.timings = settled(c)["perf"]["timings"];
    for (const std::string& f : s.faults) out.faults += f + "; ";
    return false;
  }, env);
  if (r.status != 0) out.faults += "window status " + std::to_string(r.status) + ": " + r.error;
  return out;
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
  ScopedEnv tile("QUORVANE_GPU_TILE", "64");
  ScopedEnv compose("QUORVANE_CPU_COMPOSE", "0");
  const Capture gpu = capture(dir, "gpu.png", false);
  const Capture cpu = capture(dir, "cpu.png", true);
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
      const auto at = [&](const codecs::DecodedImage& im, const Capture& k) -> const uint8_t* {
        const double px = (k.origin[0] + x + 0.5) * k.scale, py = (k.origin[1] + y + 0.5) * k.scale;
        if (!(px >= 0 && py >= 0 && px < im.width && py < im.height)) return nullptr;
        return im.pixels.data() + size_t(py) * im.row_bytes() + size_t(px) * im.pixel_bytes();
      };
      const uint8_t* p = at(a, gpu);
      const uint8_t* q = at(b, cpu);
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
