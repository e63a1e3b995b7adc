// The View menu's canvas display modes in the real window on SDL's offscreen driver, on the GPU canvas
// and on the CPU canvas: a 2:1 pixel aspect with its correction on draws the picture twice as wide and
// a Count click lands on the document pixel drawn under it; the pattern preview shows the picture's own
// colours beyond its edges; the pixel art preview draws a one-pixel checkerboard at 50 % and 300 %
// with hard pixels (only black and white on screen), where smoothing greys it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <optional>

#include "app/gpu_startup.hpp"
#include "io/open_save.hpp"
#include "support/control_window.hpp"
#include "support/screenshot.hpp"

namespace qv::app::window_canvas_display_modes_test {
namespace {

using nlohmann::json;
using test::call;
using test::settled;
namespace fs = std::filesystem;

using Rgb = std::array<uint8_t, 3>;
constexpr Rgb kLeft{220, 30, 30}, kRight{30, 30, 220};
constexpr uint32_t kWidth = 40, kHeight = 30;

// The left half red, the right half blue: a copy beside the page shows red right of its right edge.
doc::Document halves_document() {
  doc::Document d = doc::new_document("Halves", kWidth, kHeight, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface px = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  const auto f = [](const Rgb& c) { return std::vector<float>{c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, 1}; };
  (void)raster::fill_region(px, {0, 0, kWidth / 2, kHeight}, f(kLeft));
  (void)raster::fill_region(px, {kWidth / 2, 0, kWidth, kHeight}, f(kRight));
  d.layers.push_back(doc::new_layer("Layer 1", std::move(px)));
  return d;
}

constexpr int32_t kChecker = 64;
doc::Document checker_document() {
  doc::Document d = doc::new_document("Checker", kChecker, kChecker, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface px = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  for (int32_t y = 0; y < kChecker; ++y)
    for (int32_t x = 0; x < kChecker; ++x) {
      const float v = (x + y) % 2 ? 1.0f : 0.0f;
      raster::write_pixel(px, x, y, std::array<float, 4>{v, v, v, 1});
    }
  d.layers.push_back(doc::new_layer("Layer 1", std::move(px)));
  return d;
}

void write_file(const test::TempDir& dir, const doc::Document& d, const char* name) {
  auto saved = io::save_document(d, name);
  ASSERT_TRUE(saved);
  std::ofstream(dir.path / "files" / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(saved->bytes.data()), static_cast<std::streamsize>(saved->bytes.size()));
}

// Where the canvas puts the document: the pointer moved to a window point reads the document point
// under it; `aspect` is the screen width of a document pixel over its height.
struct Probe {
  double cx = 0, cy = 0, px = 0, py = 0, zoom = 1, aspect = 1;
  std::array<double, 2> at(double x, double y) const { return {cx + (x - px) * zoom * aspect, cy + (y - py) * zoom}; }
};

std::optional<Probe> probe(test::WindowSession& s, double aspect) {
  const json before = s.inspect();
  Probe p;
  p.cx = before["window"]["width"].get<double>() * 0.35;
  p.cy = before["window"]["height"].get<double>() * 0.5;
  p.aspect = aspect;
  // Twice: the readout is the frame's after the move, and a view just changed draws first.
  (void)call(s.c, "ui.move", {{"x", p.cx}, {"y", p.cy}});
  (void)call(s.c, "ui.move", {{"x", p.cx}, {"y", p.cy}});
  const json seen = s.inspect();
  const json& pointer = seen["info"]["pointer"];
  if (!s.expect(pointer.is_array() && seen["views"].is_array(), "no pointer over the canvas: " + seen["info"].dump()))
    return std::nullopt;
  p.px = pointer[0].get<double>();
  p.py = pointer[1].get<double>();
  p.zoom = seen["views"].back()["zoom"].get<double>();  // the document opened last is the active one
  return p;
}

bool near(const std::optional<Rgb>& got, const Rgb& want) {
  if (!got) return false;
  for (int i = 0; i < 3; ++i)
    if (std::abs(int((*got)[i]) - int(want[i])) > 40) return false;
  return true;
}

// The run of coloured pixels (the halves and, on a smoothed canvas, their blend) along the screen row
// through `mid`, a point on the page, against the grey backdrop and shadow: the page's width, in points.
double page_width_points(const codecs::DecodedImage& im, std::array<double, 2> mid, double scale) {
  const size_t row = size_t(mid[1] * scale), start = size_t(mid[0] * scale);
  if (im.pixel_bytes() < 3 || row >= im.height || start >= im.width) return 0;
  const auto page = [&](size_t x) {
    const uint8_t* p = im.pixels.data() + row * im.row_bytes() + x * im.pixel_bytes();
    return std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) > 60;
  };
  if (!page(start)) return 0;
  size_t a = start, b = start;
  while (a > 0 && page(a - 1)) --a;
  while (b + 1 < im.width && page(b + 1)) ++b;
  return static_cast<double>(b - a + 1) / scale;
}

// Screen pixels inside the page's rectangle (one point in from its edges) that are neither black nor
// white: the blends of a smoothed checkerboard.
int grey_pixels(const codecs::DecodedImage& im, const Probe& p, double scale) {
  const auto a = p.at(0, 0), b = p.at(kChecker, kChecker);
  int grey = 0;
  for (double y = a[1] + 1; y < b[1] - 1; y += 1.0 / scale)
    for (double x = a[0] + 1; x < b[0] - 1; x += 1.0 / scale) {
      const double v = test::screenshot_brightness(im, x, y, scale);
      if (v > 40 && v < 215) ++grey;
    }
  return grey;
}

struct Seen {
  std::string faults;
  double scale = 1;
  std::optional<Probe> square, wide, checker50, checker300;
  std::optional<double> pointer_x;  // the readout's x over document column 30 drawn stretched
  json counted;
};

Seen run(const test::TempDir& dir, bool cpu_canvas) {
  Seen out;
  const EnvLookup env = [&](const char* variable) -> std::optional<std::string> {
    if (cpu_canvas && std::string_view(variable) == kGpuBackendVariable) return "cpu";
    return std::nullopt;
  };
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    const auto menu = [&](const char* id) {
      s.expect(call(c, "ui.menu.invoke", {{"command", id}})["ok"] == true, id);
    };
    s.expect(call(c, "app.open", {{"path", "halves.qvdoc"}})["ok"] == true, "open halves");
    (void)call(c, "ui.set", {{"zoom", 2}, {"center", {20, 15}}});
    out.scale = s.inspect()["window"]["pixelsPerPoint"].get<double>();
    out.square = probe(s, 1);
    (void)s.screenshot("square.png");

    // 2:1 pixels: the same view, twice as wide.
    menu("view.pixelAspectRatio.anamorphic2To1");
    menu("view.pixelAspectRatioCorrection");
    out.wide = probe(s, 2);
    (void)s.screenshot("wide.png");
    if (out.wide) {
      const auto col = out.wide->at(30.5, 10.5);
      (void)call(c, "ui.move", {{"x", col[0]}, {"y", col[1]}});
      const json pointer = s.inspect()["info"]["pointer"];
      if (pointer.is_array()) out.pointer_x = pointer[0].get<double>();
      // A Count click where document pixel (10, 20) is drawn marks that pixel.
      (void)call(c, "ui.set", {{"tool", "Count"}});
      const auto hit = out.wide->at(10.5, 20.5);
      (void)call(c, "ui.click", {{"x", hit[0]}, {"y", hit[1]}});
      (void)settled(c);
      out.counted = call(c, "engine.execute", {{"command", "count.remove"}, {"params", {{"x", 10.5}, {"y", 20.5}, {"radius", 2}}}});
      (void)call(c, "ui.set", {{"tool", "Hand"}});
    }
    menu("view.pixelAspectRatioCorrection");

    menu("view.patternPreview");
    (void)s.screenshot("pattern.png");
    menu("view.patternPreview");

    // The checkerboard smoothed and as hard pixels, at 50 % and 300 %.
    s.expect(call(c, "app.open", {{"path", "checker.qvdoc"}})["ok"] == true, "open checker");
    (void)call(c, "ui.set", {{"zoom", 0.5}, {"center", {32, 32}}});
    out.checker50 = probe(s, 1);
    (void)s.screenshot("smooth50.png");
    menu("view.pixelArtPreview");
    (void)s.screenshot("art50.png");
    (void)call(c, "ui.set", {{"zoom", 3}, {"center", {32, 32}}});
    out.checker300 = probe(s, 1);
    (void)s.screenshot("art300.png");
    menu("view.pixelArtPreview");
    (void)s.screenshot("smooth300.png");
    for (const std::string& f : s.faults) out.faults += f + "; ";
    return false;
  }, env);
  if (r.status != 0) out.faults += "window status " + std::to_string(r.status) + ": " + r.error;
  return out;
}

TEST(WindowCanvasDisplayModes, PixelAspectPatternAndPixelArtOnBothCanvases) {
  test::TempDir dir;
  fs::create_directories(dir.path / "files");
  write_file(dir, halves_document(), "halves.qvdoc");
  write_file(dir, checker_document(), "checker.qvdoc");
  for (const bool cpu : {false, true}) {
    SCOPED_TRACE(cpu ? "CPU canvas" : "GPU canvas");
    const Seen seen = run(dir, cpu);
    ASSERT_EQ(seen.faults, "");
    ASSERT_TRUE(seen.square && seen.wide && seen.checker50 && seen.checker300);
    const double scale = seen.scale;
    const auto shot = [&](const char* name) { return test::read_screenshot(dir, name); };
    const auto pixel = [&](const char* name, std::array<double, 2> at) {
      return test::screenshot_pixel(dir.path / "files" / name, at[0], at[1], scale);
    };

    // The page row is 40 pixels × 200 % wide, then twice that; its height stays.
    EXPECT_NEAR(page_width_points(shot("square.png"), seen.square->at(20, 15.5), scale), kWidth * 2.0, 2);
    EXPECT_NEAR(page_width_points(shot("wide.png"), seen.wide->at(20, 15.5), scale), kWidth * 4.0, 2);
    EXPECT_NEAR(seen.wide->py, seen.square->py, 1e-3);
    EXPECT_TRUE(near(pixel("wide.png", seen.wide->at(37.5, 29.5)), kRight)) << "the page's far corner";
    ASSERT_TRUE(seen.pointer_x);
    EXPECT_NEAR(*seen.pointer_x, 30.5, 0.3) << "the readout under the stretched column";
    EXPECT_EQ(seen.counted["ok"], true) << "the click marked pixel (10, 20): " << seen.counted;

    // Beyond the right edge the copy's left half (red), left of the left edge its right half (blue),
    // below the bottom the top of the page again; without the preview the backdrop.
    const auto beyond_right = seen.square->at(kWidth + 3.5, 10.5), beyond_left = seen.square->at(-3.5, 10.5);
    const auto below = seen.square->at(30.5, kHeight + 3.5);
    EXPECT_TRUE(near(pixel("pattern.png", beyond_right), kLeft));
    EXPECT_TRUE(near(pixel("pattern.png", beyond_left), kRight));
    EXPECT_TRUE(near(pixel("pattern.png", below), kRight));
    EXPECT_FALSE(near(pixel("square.png", beyond_right), kLeft));

    // Hard pixels: nothing but black and white inside the page; smoothed at 50 %, greys.
    const codecs::DecodedImage smooth50 = shot("smooth50.png"), art50 = shot("art50.png");
    EXPECT_GT(grey_pixels(smooth50, *seen.checker50, scale), 50) << "a smoothed 50 % checkerboard is grey";
    EXPECT_EQ(grey_pixels(art50, *seen.checker50, scale), 0);
    EXPECT_EQ(grey_pixels(shot("art300.png"), *seen.checker300, scale), 0);
    // The CPU canvas's texture blends between its texels when magnified and smoothed.
    if (cpu) {
      EXPECT_GT(grey_pixels(shot("smooth300.png"), *seen.checker300, scale), 50);
    }
  }
}

}  // namespace
}  // namespace qv::app::window_canvas_display_modes_test
