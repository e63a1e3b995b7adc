// The clone source overlay in the real window on SDL's offscreen driver, on the GPU canvas and on the
// CPU canvas: with the Clone Stamp's source set on the red half of a red-and-white document and the
// pointer over the white half, the red source shows under the brush (and only there while clipped,
// beyond it too once unclipped), lighten leaves the white and darken takes the red, and the white comes
// back once the overlay is shown off; the inspection reports what was drawn each time.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/gpu_startup.hpp"
#include "io/open_save.hpp"
#include "support/control_window.hpp"
#include "support/screenshot.hpp"

namespace qv::app::window_clone_overlay_test {
namespace {

using nlohmann::json;
using test::call;
using test::execute_command;
namespace fs = std::filesystem;

doc::Document half_red_document() {
  doc::Document d = doc::new_document("Clone", 400, 300, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface px = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  (void)raster::fill_region(px, {0, 0, 400, 300}, std::vector<float>{1, 1, 1, 1});
  (void)raster::fill_region(px, {0, 0, 200, 300}, std::vector<float>{0.9f, 0.1f, 0.1f, 1});
  d.layers.push_back(doc::new_layer("Layer 1", std::move(px)));
  return d;
}

enum class Shade { Red, White, Other, Missing };

const char* name(Shade s) {
  switch (s) {
    case Shade::Red:
      return "red";
    case Shade::White:
      return "white";
    case Shade::Other:
      return "other";
    case Shade::Missing:
      return "missing";
  }
  return "?";
}

struct Probe {
  std::array<double, 2> doc;
  std::array<double, 2> screen{};
};

// What each screenshot showed at each probe, by screenshot name.
struct Seen {
  std::map<std::string, std::vector<Shade>> shades;
  std::string faults;
};

// Equal but for numbers, which may differ by under a pixel: the pointer lands where its screen point
// maps, not exactly on the document point asked for.
bool close_to(const json& got, const json& want) {
  if (got.is_number() && want.is_number()) return std::abs(got.get<double>() - want.get<double>()) < 1;
  if (got.type() != want.type() || got.size() != want.size()) return false;
  if (got.is_array()) {
    for (size_t i = 0; i < got.size(); ++i)
      if (!close_to(got[i], want[i])) return false;
    return true;
  }
  if (got.is_object()) {
    for (const auto& [key, value] : want.items())
      if (!got.contains(key) || !close_to(got[key], value)) return false;
    return true;
  }
  return got == want;
}

Seen run(const test::TempDir& dir, bool cpu_canvas) {
  Seen out;
  // Inside the brush (radius 20) off its centre, and 30 pixels right of the pointer, outside it.
  std::vector<Probe> probes{{{306, 156}}, {{330, 150}}};
  const EnvLookup env = [&](const char* variable) -> std::optional<std::string> {
    if (cpu_canvas && std::string_view(variable) == kGpuBackendVariable) return "cpu";
    return std::nullopt;
  };
  double ppp = 1;
  std::vector<std::string> shots;
  WindowAppResult r = test::run_controlled_window(
      dir,
      [&](test::ControlClient& c) {
        test::WindowSession s{c, {}};
        s.expect(call(c, "app.open", {{"path", "clone.qvdoc"}})["ok"] == true, "open");
        s.expect(call(c, "ui.menu.invoke", {{"command", "view.actualPixels"}})["ok"] == true, "100 %");
        s.expect(call(c, "ui.set", {{"tool", "CloneStamp"}})["ok"] == true, "Clone Stamp");
        s.expect(execute_command(c, "tools.setBrush", {{"brush", {{"size", 40}}}})["ok"] == true,
                 "brush size");
        s.expect(execute_command(c, "cloneSource.set", {{"source", {100, 150}}})["ok"] == true, "source");
        ppp = s.inspect()["window"]["pixelsPerPoint"].get<double>();
        const auto points = s.canvas_points();
        if (!points) {
          for (const std::string& f : s.faults) out.faults += f + "; ";
          return false;
        }
        for (Probe& p : probes) p.screen = points->at(p.doc[0], p.doc[1]);
        const auto pointer = points->at(300, 150);
        // What the window says it drew: the source at (100, 150) anchored at the pointer, clipped to the
        // brush's circle (radius 20) or not, or nothing at all.
        const auto shot = [&](const std::string& file, const json& drawn) {
          // Two moves to the same point: the frame after them draws the overlay at the pointer.
          for (int i = 0; i < 2; ++i) (void)call(c, "ui.move", {{"x", pointer[0]}, {"y", pointer[1]}});
          const json seen = s.inspect();
          s.expect(seen["info"]["pointer"].is_array(),
                   file + ": the pointer is not over the canvas: " + seen["info"].dump());
          json overlay = seen["cloneOverlay"];
          if (overlay.is_object()) overlay.erase("layer");
          s.expect(close_to(overlay, drawn),
                   file + ": the overlay drawn is " + overlay.dump() + ", not " + drawn.dump());
          s.expect(call(c, "ui.screenshot", {{"path", file}})["ok"] == true, "screenshot " + file);
          shots.push_back(file);
        };
        const json shown{{"source", {100.0, 150.0}},
                         {"anchor", {300.0, 150.0}},
                         {"opacity", 1.0},
                         {"inverted", false},
                         {"blend", "normal"}};
        json clipped = shown, unclipped = shown;
        clipped["clip"] = {300.0, 150.0, 20.0};
        unclipped["clip"] = nullptr;
        shot("clipped.png", clipped);
        s.expect(execute_command(c, "cloneSource.overlay", {{"clipped", false}})["ok"] == true, "unclip");
        shot("unclipped.png", unclipped);
        // Over white, lighten leaves the white, darken takes the red.
        json lighter = clipped, darker = clipped;
        lighter["blend"] = "lighten";
        darker["blend"] = "darken";
        s.expect(execute_command(c, "cloneSource.overlay", {{"clipped", true}, {"blend", "lighten"}})["ok"] ==
                     true,
                 "lighten");
        shot("lighten.png", lighter);
        s.expect(execute_command(c, "cloneSource.overlay", {{"blend", "darken"}})["ok"] == true, "darken");
        shot("darken.png", darker);
        s.expect(
            execute_command(c, "cloneSource.overlay", {{"show", false}, {"blend", "normal"}})["ok"] == true,
            "hide");
        shot("off.png", nullptr);
        for (const std::string& f : s.faults) out.faults += f + "; ";
        return false;
      },
      env);
  if (r.status != 0) out.faults += "window status " + std::to_string(r.status) + ": " + r.error;
  for (const std::string& file : shots) {
    const codecs::DecodedImage im = test::read_screenshot(dir, file.c_str());
    for (const Probe& p : probes) {
      const double x = p.screen[0] * ppp, y = p.screen[1] * ppp;
      Shade shade = Shade::Missing;
      if (im.pixel_bytes() >= 3 && x >= 0 && y >= 0 && x < im.width && y < im.height) {
        const uint8_t* q = im.pixels.data() + size_t(y) * im.row_bytes() + size_t(x) * im.pixel_bytes();
        if (q[0] > 180 && q[1] < 90 && q[2] < 90)
          shade = Shade::Red;
        else if (q[0] > 215 && q[1] > 215 && q[2] > 215)
          shade = Shade::White;
        else
          shade = Shade::Other;
      }
      out.shades[file].push_back(shade);
    }
  }
  return out;
}

TEST(WindowCloneOverlay, TheSourceShowsUnderTheBrushOnBothCanvasesAndGoesWhenShownOff) {
  test::TempDir dir;
  fs::create_directories(dir.path / "files");
  {
    auto saved = io::save_document(half_red_document(), "clone.qvdoc");
    ASSERT_TRUE(saved);
    std::ofstream(dir.path / "files" / "clone.qvdoc", std::ios::binary)
        .write(reinterpret_cast<const char*>(saved->bytes.data()),
               static_cast<std::streamsize>(saved->bytes.size()));
  }
  const std::map<std::string, std::vector<Shade>> want{
      {"clipped.png", {Shade::Red, Shade::White}},   {"unclipped.png", {Shade::Red, Shade::Red}},
      {"lighten.png", {Shade::White, Shade::White}}, {"darken.png", {Shade::Red, Shade::White}},
      {"off.png", {Shade::White, Shade::White}},
  };
  for (const bool cpu : {false, true}) {
    const Seen seen = run(dir, cpu);
    const char* canvas = cpu ? "CPU canvas" : "GPU canvas";
    EXPECT_EQ(seen.faults, "") << canvas;
    for (const auto& [file, shades] : want) {
      const auto it = seen.shades.find(file);
      ASSERT_NE(it, seen.shades.end()) << canvas << " " << file;
      for (size_t i = 0; i < shades.size(); ++i)
        EXPECT_EQ(name(it->second[i]), std::string(name(shades[i])))
            << canvas << " " << file << " probe " << i;
    }
  }
}

}  // namespace
}  // namespace qv::app::window_clone_overlay_test
