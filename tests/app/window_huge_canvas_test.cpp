// A document of the largest size in the real window on SDL's offscreen driver (the software
// rasteriser, where the canvas composites on the CPU and uploads), on the GPU canvas and on the CPU
// canvas: made through the control port, it
// opens, fits on screen, goes to 100 % at its top-left corner and scrolls, each time showing its fill
// on the canvas, while the process's peak resident size stays bounded. A canvas that composited the
// whole document into a texture of its full size would need hundreds of gigabytes.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/control_window.hpp"
#include "support/peak_resident.hpp"
#include "support/screenshot.hpp"

namespace qv::app::window_huge_canvas_test {
namespace {

using nlohmann::json;
using test::call;

constexpr uint32_t kSide = 300000;
#if defined(__SANITIZE_ADDRESS__)
constexpr uint64_t kPeakBound = uint64_t{3} << 30;
#else
constexpr uint64_t kPeakBound = uint64_t{2} << 30;
#endif

bool reddish(const std::optional<std::array<uint8_t, 3>>& p) {
  return p && (*p)[0] > 180 && (*p)[1] < 90 && (*p)[2] < 80;
}

std::string text_of(const std::optional<std::array<uint8_t, 3>>& p) {
  if (!p) return "none";
  return std::to_string((*p)[0]) + "," + std::to_string((*p)[1]) + "," + std::to_string((*p)[2]);
}

// Whether the last canvas refresh the snapshot reports composited a window of at most the window's
// edge squared, on the canvas asked for; the fault otherwise.
std::optional<std::string> window_refresh_fault(const json& inspected, bool gpu_canvas) {
  const json& t = inspected["perf"]["timings"];
  if (!t.is_object()) return "no timings: " + inspected["perf"].dump();
  if (t["gpu"] != gpu_canvas) return "on the wrong canvas: " + t.dump();
  const std::string mode = t["lastRefresh"].is_string() ? t["lastRefresh"].get<std::string>() : "";
  if (!mode.starts_with("window")) return "the refresh was no window: " + t.dump();
  if (!t["lastRefreshPx"].is_number_unsigned() || t["lastRefreshPx"].get<uint64_t>() > uint64_t{4096} * 4096)
    return "the refresh composited more than a window: " + t.dump();
  return std::nullopt;
}

// The document made, fitted, at 100 % at its corner and scrolled to the far corner, each shown; with
// `gpu_canvas` false the window runs without the GPU canvas (the CPU canvas draws the document).
void open_fit_zoom_and_scroll(bool gpu_canvas) {
  test::TempDir dir;
  test::reset_peak_resident();
  std::vector<std::string> faults;
  uint64_t peak_open = 0;
  const WindowAppResult r = test::run_controlled_window(
      dir,
      [&](test::ControlClient& c) {
        test::WindowSession s{c, {}};
        const json made =
            call(c, "engine.execute",
                 {{"command", "file.new"},
                  {"params", {{"width", kSide}, {"height", kSide}, {"background", "#d03020"}}}});
        if (!s.expect(made["ok"] == true, "file.new: " + made.dump())) {
          faults = s.faults;
          return false;
        }
        // The page is on screen once the first frame after the fit has drawn it.
        const json fitted = s.inspect_until([](const json& i) {
          return i["views"].is_array() && i["views"].size() == 1 && i["views"][0]["fit_pending"] == false;
        });
        s.expect(fitted["views"].size() == 1 && fitted["views"][0]["doc_size"] == json::array({kSide, kSide}),
                 "no view of the document: " + fitted["views"].dump());
        const double ppp = fitted["window"]["pixelsPerPoint"].get<double>();
        // A point over the canvas in every workspace (the page covers it when fitted and at 100 %).
        const double cx = fitted["window"]["width"].get<double>() * 0.35,
                     cy = fitted["window"]["height"].get<double>() * 0.5;
        const auto shot = [&](const std::string& name) {
          (void)s.screenshot(name);
          return test::screenshot_pixel(dir.path / "files" / name, cx, cy, ppp);
        };
        const auto fit = shot("fit.png");
        s.expect(reddish(fit), "fitted: the canvas shows " + text_of(fit));
        if (const auto fault = window_refresh_fault(s.inspect(), gpu_canvas))
          s.expect(false, "fitted: " + *fault);
        peak_open = test::peak_resident_bytes();

        // 100 % with the document's top-left corner in view, then scrolls across and down.
        (void)call(c, "ui.set", {{"zoom", 1.0}, {"center", {300, 200}}});
        const auto corner = shot("corner.png");
        s.expect(reddish(corner), "at the corner: the canvas shows " + text_of(corner));
        // The page's left edge in its place: the fill just inside it, the pasteboard just outside.
        if (const auto at = s.canvas_points()) {
          (void)s.screenshot("edge.png");
          const auto [ix, iy] = at->at(30, 100);
          const auto [ox, oy] = at->at(-30, 100);
          const auto inside = test::screenshot_pixel(dir.path / "files" / "edge.png", ix, iy, ppp);
          const auto outside = test::screenshot_pixel(dir.path / "files" / "edge.png", ox, oy, ppp);
          s.expect(reddish(inside), "inside the left edge: " + text_of(inside));
          s.expect(outside && !reddish(outside), "outside the left edge: " + text_of(outside));
        }
        const std::array<std::array<double, 2>, 3> centres{{{1400, 400}, {150000, 150000}, {299500, 299700}}};
        for (size_t i = 0; i < centres.size(); ++i) {
          (void)call(c, "ui.set", {{"zoom", 1.0}, {"center", {centres[i][0], centres[i][1]}}});
          const std::string name = "scroll" + std::to_string(i) + ".png";
          const auto p = shot(name);
          s.expect(reddish(p), name + ": the canvas shows " + text_of(p));
          if (const auto fault = window_refresh_fault(s.inspect(), gpu_canvas))
            s.expect(false, name + ": " + *fault);
        }
        const json last = s.inspect();
        s.expect(last["views"][0]["zoom"] == 1.0, "not at 100 %: " + last["views"].dump());
        faults = s.faults;
        return false;
      },
      [gpu_canvas](const char* name) -> std::optional<std::string> {
        if (!gpu_canvas && std::string_view(name) == "QUORVANE_CPU_CANVAS") return "1";
        return std::nullopt;
      });
  EXPECT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  EXPECT_GT(peak_open, 0u);
  EXPECT_LT(peak_open, kPeakBound);
  EXPECT_LT(test::peak_resident_bytes(), kPeakBound);
}

TEST(WindowHugeCanvas, ALargestDocumentOpensFitsZoomsAndScrollsWithinBoundedMemory) {
  open_fit_zoom_and_scroll(true);
}

// Without the GPU canvas the CPU canvas keeps the same window: never the whole document reduced.
TEST(WindowHugeCanvas, OnTheCpuCanvasALargestDocumentOpensFitsZoomsAndScrollsWithinBoundedMemory) {
  open_fit_zoom_and_scroll(false);
}

}  // namespace
}  // namespace qv::app::window_huge_canvas_test
