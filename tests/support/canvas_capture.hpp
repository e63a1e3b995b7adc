// The canvas as the window shows it: a document opened from the write root at 100 %, a screenshot of
// the window, and where the document lies on it, for tests that hold the canvas's pixels to others.
#pragma once

#include <stdlib.h>

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "app/gpu_startup.hpp"
#include "support/control_window.hpp"

namespace qv::test {

// An environment variable set for the scope of a test.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) { ::setenv(name, value, 1); }
  ~ScopedEnv() { ::unsetenv(name_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
};

struct CanvasCapture {
  std::string faults;
  nlohmann::json timings;
  std::array<double, 2> origin{};  // screen point of document pixel (0, 0)'s top-left corner
  double zoom = 0, scale = 1;
  // The screenshot's pixel (RGB or RGBA bytes) showing document pixel (x, y); null off the screen.
  const uint8_t* at(const codecs::DecodedImage& im, int32_t x, int32_t y) const {
    const double px = (origin[0] + x + 0.5) * scale, py = (origin[1] + y + 0.5) * scale;
    if (!(px >= 0 && py >= 0 && px < im.width && py < im.height)) return nullptr;
    return im.pixels.data() + size_t(py) * im.row_bytes() + size_t(px) * im.pixel_bytes();
  }
};

// One window: `document` (a file beneath the write root) opened at 100 %, the screenshot `name`, and
// where the document lies on it. `cpu_canvas` asks for the canvas without GL textures.
inline CanvasCapture capture_canvas(const TempDir& dir, const std::string& document, const char* name,
                                    bool cpu_canvas) {
  CanvasCapture out;
  const app::EnvLookup env = [&](const char* variable) -> std::optional<std::string> {
    if (cpu_canvas && std::string_view(variable) == app::kGpuBackendVariable) return "cpu";
    return std::nullopt;
  };
  app::WindowAppResult r = run_controlled_window(
      dir,
      [&](ControlClient& c) {
        WindowSession s{c, {}};
        s.expect(call(c, "app.open", {{"path", document}})["ok"] == true, "open");
        s.expect(call(c, "ui.menu.invoke", {{"command", "view.actualPixels"}})["ok"] == true, "100 %");
        const nlohmann::json before = settled(c);
        out.scale = before["window"]["pixelsPerPoint"].get<double>();
        const double cx = before["window"]["width"].get<double>() * 0.35,
                     cy = before["window"]["height"].get<double>() * 0.5;
        (void)call(c, "ui.move", {{"x", cx}, {"y", cy}});
        const nlohmann::json probe = s.inspect();
        const nlohmann::json& pointer = probe["info"]["pointer"];
        if (s.expect(pointer.is_array() && probe["views"].is_array(),
                     "no pointer over the canvas: " + probe["info"].dump())) {
          out.zoom = probe["views"][0]["zoom"].get<double>();
          out.origin = {cx - pointer[0].get<double>() * out.zoom, cy - pointer[1].get<double>() * out.zoom};
        }
        (void)call(c, "ui.move", {{"x", 1}, {"y", 1}});
        (void)settled(c);
        s.expect(call(c, "ui.screenshot", {{"path", name}})["ok"] == true, "screenshot");
        out.timings = settled(c)["perf"]["timings"];
        for (const std::string& f : s.faults) out.faults += f + "; ";
        return false;
      },
      env);
  if (r.status != 0) out.faults += "window status " + std::to_string(r.status) + ": " + r.error;
  return out;
}

}  // namespace qv::test
