// File > Export > Export As… and the New Document dialog in the window on SDL's offscreen driver, driven
// through the control port: the preview of a JPEG export is opaque (no checkerboard shows through), the
// written file has the scaled size as an independent reader sees it, and the A4 preset card makes an
// A4 document.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>

#include "support/control_window.hpp"
#include "support/screenshot.hpp"

namespace qv::app::window_export_test {
namespace {

using nlohmann::json;
using test::call;

// The checkerboard's two greys, counted inside a rectangle of the screenshot.
size_t checker_pixels(const codecs::DecodedImage& img, const json& rect) {
  size_t n = 0;
  const uint32_t px = img.pixel_bytes();
  const auto x0 = static_cast<uint32_t>(rect[0].get<double>()) + 2, y0 = static_cast<uint32_t>(rect[1].get<double>()) + 2;
  const auto x1 = static_cast<uint32_t>(rect[2].get<double>()) - 2, y1 = static_cast<uint32_t>(rect[3].get<double>()) - 2;
  for (uint32_t y = y0; y < y1 && y < img.height; ++y)
    for (uint32_t x = x0; x < x1 && x < img.width; ++x) {
      const uint8_t* p = img.pixels.data() + y * img.row_bytes() + size_t{x} * px;
      if ((p[0] == 0xFA && p[1] == 0xFA && p[2] == 0xFA) || (p[0] == 0xD6 && p[1] == 0xD6 && p[2] == 0xD6)) ++n;
    }
  return n;
}

// What `identify` (ImageMagick) reads as the file's width and height.
std::string identified_size(const std::filesystem::path& file) {
  const std::string command = "identify -format '%w x %h' '" + file.string() + "' 2>/dev/null";
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return {};
  char buf[64] = {};
  const size_t n = std::fread(buf, 1, sizeof buf - 1, p);
  ::pclose(p);
  return std::string(buf, n);
}

TEST(WindowExport, JpegPreviewIsOpaqueAndTheFileHasTheScaledSize) {
  if (std::system("command -v identify >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick's identify is missing";
  test::TempDir dir;
  std::map<std::string, json> answers;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession w{c, {}};
    answers["new"] = call(c, "engine.execute",
                          {{"command", "file.new"}, {"params", {{"width", 400}, {"height", 400}, {"background", "#d03020"}}}});
    answers["menu"] = call(c, "ui.menu.list");
    answers["open"] = call(c, "ui.menu.invoke", {{"command", "file.export.exportAs"}});
    const json id = answers["open"]["result"]["dialog"];
    answers["jpg"] = call(c, "ui.dialog.set", {{"dialog", id}, {"field", "format"}, {"value", "jpg"}});
    // Hostile values reach the dialog and change nothing harmful.
    call(c, "ui.dialog.set", {{"dialog", id}, {"field", "scale"}, {"value", 1e300}});
    call(c, "ui.dialog.set", {{"dialog", id}, {"field", "__layer"}, {"value", -1}});
    call(c, "ui.dialog.set", {{"dialog", id}, {"field", "scale"}, {"value", 50}});
    // The picture of the new settings is shown once its remake is done.
    json ready;
    for (int i = 0; i < 3000 && ready.is_null(); ++i) {
      const json widgets = w.inspect()["widgets"];
      if (widgets.contains("qv-export-preview-ready")) ready = widgets["qv-export-preview"];
    }
    answers["square"] = ready;
    answers["shot"] = call(c, "ui.screenshot", {{"path", "export.png"}});
    call(c, "ui.dialog.set", {{"dialog", id}, {"field", "path"}, {"value", "picture.jpg"}});
    answers["confirm"] = call(c, "ui.dialog.confirm", {{"dialog", id}});
    answers["after"] = w.inspect();
    faults = w.faults;
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  EXPECT_TRUE(faults.empty()) << faults.front();
  for (const json& row : answers["menu"]["result"])
    if (row["id"] == "file.export.exportAs") {
      EXPECT_FALSE(row.contains("reason")) << row;
    }
  ASSERT_EQ(answers["open"]["ok"], true) << answers["open"];
  ASSERT_TRUE(answers["square"].is_array()) << "the preview never showed";
  const codecs::DecodedImage shot = test::read_screenshot(dir, "export.png");
  ASSERT_GT(shot.width, 0u);
  EXPECT_EQ(checker_pixels(shot, answers["square"]), 0u) << answers["square"];
  // The square shows the document's red all over: the picture fills it.
  size_t red = 0, all = 0;
  const json& sq = answers["square"];
  for (uint32_t y = static_cast<uint32_t>(sq[1].get<double>()) + 4; y + 4 < sq[3].get<double>() && y < shot.height; ++y)
    for (uint32_t x = static_cast<uint32_t>(sq[0].get<double>()) + 4; x + 4 < sq[2].get<double>() && x < shot.width; ++x) {
      const uint8_t* p = shot.pixels.data() + y * shot.row_bytes() + size_t{x} * shot.pixel_bytes();
      ++all;
      red += std::abs(p[0] - 0xd0) < 12 && std::abs(p[1] - 0x30) < 12 && std::abs(p[2] - 0x20) < 12;
    }
  const uint8_t* mid = shot.pixels.data() + uint32_t((sq[1].get<double>() + sq[3].get<double>()) / 2) * shot.row_bytes() +
                       size_t(uint32_t((sq[0].get<double>() + sq[2].get<double>()) / 2)) * shot.pixel_bytes();
  EXPECT_GT(red, all * 95 / 100) << red << " of " << all << " in " << sq << " of " << shot.width << "x" << shot.height
                                 << "; middle " << int(mid[0]) << "," << int(mid[1]) << "," << int(mid[2]);
  ASSERT_EQ(answers["confirm"]["ok"], true) << answers["confirm"];
  EXPECT_TRUE(answers["after"]["dialogs"].empty());
  EXPECT_EQ(identified_size(dir.path / "files" / "picture.jpg"), "200 x 200");
}

// The mean colour of a cell of `img`: columns [x0, x1) and rows [y0, y1) in its pixels.
std::array<double, 3> cell_mean(const codecs::DecodedImage& img, double x0, double y0, double x1, double y1) {
  std::array<double, 3> sum{};
  size_t n = 0;
  for (uint32_t y = uint32_t(std::max(y0, 0.0)); y < y1 && y < img.height; ++y)
    for (uint32_t x = uint32_t(std::max(x0, 0.0)); x < x1 && x < img.width; ++x) {
      const uint8_t* p = img.pixels.data() + y * img.row_bytes() + size_t{x} * img.pixel_bytes();
      for (int k = 0; k < 3; ++k) sum[k] += p[k];
      ++n;
    }
  for (double& v : sum) v /= double(std::max<size_t>(n, 1));
  return sum;
}

// On a banner with a stroked shape, a Drop Shadow and a blurred smart object, the picture the dialog
// shows is the written file reduced: cell by cell on a coarse grid the two agree.
TEST(WindowExport, ThePreviewOfStrokesEffectsAndSmartFiltersIsTheWrittenFile) {
  test::TempDir dir;
  std::map<std::string, json> answers;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession w{c, {}};
    const auto run = [&](const char* name, const char* id, json params) {
      answers[name] = call(c, "engine.execute", {{"command", id}, {"params", std::move(params)}});
    };
    run("new", "file.new", {{"width", 1920}, {"height", 600}, {"background", "white"}});
    run("shape", "shape.create",
        {{"kind", "ellipse"},
         {"rect", {200, 100, 400, 360}},
         {"fill", "#3070d0"},
         {"stroke", {{"width", 14}, {"color", "#f08020"}, {"align", "center"}}}});
    run("shadow", "layer.layerStyle.dropShadow",
        {{"size", 18}, {"distance", 24}, {"opacity", 80}, {"color", "#202020"}});
    run("rect", "shape.create", {{"kind", "rect"}, {"rect", {900, 150, 600, 260}}, {"fill", "#20a040"}});
    run("smart", "layer.smartObjects.convertToSmartObject", json::object());
    run("blur", "filter.blur.gaussianBlur", {{"radius", 6}});
    answers["open"] = call(c, "ui.menu.invoke", {{"command", "file.export.exportAs"}});
    const json id = answers["open"]["result"]["dialog"];
    json ready;
    for (int i = 0; i < 3000 && ready.is_null(); ++i) {
      const json widgets = w.inspect()["widgets"];
      if (widgets.contains("qv-export-preview-ready")) ready = widgets["qv-export-preview-ready"];
    }
    answers["picture"] = ready;
    answers["scale"] = w.inspect()["window"]["pixelsPerPoint"];
    answers["shot"] = call(c, "ui.screenshot", {{"path", "dialog.png"}});
    call(c, "ui.dialog.set", {{"dialog", id}, {"field", "path"}, {"value", "banner.png"}});
    answers["confirm"] = call(c, "ui.dialog.confirm", {{"dialog", id}});
    faults = w.faults;
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  EXPECT_TRUE(faults.empty()) << faults.front();
  for (const char* step : {"new", "shape", "shadow", "rect", "smart", "blur"})
    ASSERT_EQ(answers[step]["ok"], true) << step << ": " << answers[step];
  ASSERT_TRUE(answers["picture"].is_array()) << "the preview never showed";
  ASSERT_EQ(answers["confirm"]["ok"], true) << answers["confirm"];
  const codecs::DecodedImage shot = test::read_screenshot(dir, "dialog.png");
  const codecs::DecodedImage file = test::read_screenshot(dir, "banner.png");
  ASSERT_EQ(file.width, 1920u);
  const double scale = answers["scale"].get<double>();
  const json& p = answers["picture"];
  const double x0 = p[0].get<double>() * scale, y0 = p[1].get<double>() * scale;
  const double w = p[2].get<double>() * scale - x0, h = p[3].get<double>() * scale - y0;
  // 24 × 8 cells, each a little inside its bounds on screen so the texture's filtering at the cell
  // edges counts little. A sharp edge that the screen's sampling moves by half a pixel shifts a cell by
  // a few levels; strokes and blurs drawn at the wrong size move many cells far.
  double worst = 0, total = 0;
  std::string where;
  for (int j = 0; j < 8; ++j)
    for (int i = 0; i < 24; ++i) {
      const double u0 = (i + 0.15) / 24, u1 = (i + 0.85) / 24, v0 = (j + 0.15) / 8, v1 = (j + 0.85) / 8;
      const auto a = cell_mean(shot, x0 + u0 * w, y0 + v0 * h, x0 + u1 * w, y0 + v1 * h);
      const auto b = cell_mean(file, u0 * file.width, v0 * file.height, u1 * file.width, v1 * file.height);
      for (int k = 0; k < 3; ++k) {
        total += std::abs(a[k] - b[k]);
        if (std::abs(a[k] - b[k]) > worst) {
          worst = std::abs(a[k] - b[k]);
          where = "cell " + std::to_string(i) + ", " + std::to_string(j) + " channel " + std::to_string(k) +
                  ": " + std::to_string(a[k]) + " shown, " + std::to_string(b[k]) + " written";
        }
      }
    }
  const double mean = total / (24 * 8 * 3);
  EXPECT_LE(mean, 1.5) << "mean difference " << mean << "; worst " << where;
  EXPECT_LE(worst, 24.0) << "mean difference " << mean << "; worst " << where;
}

TEST(WindowExport, NewDocumentA4PresetMakesAnA4Document) {
  test::TempDir dir;
  json document;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession w{c, {}};
    const json opened = call(c, "ui.dialog.open", {{"kind", "newDocument"}});
    const std::string id = std::to_string(opened["result"]["dialog"].get<uint64_t>());
    w.click_widget("qv-nd-category-Print");
    w.click_widget("qv-nd-preset-A4");
    w.click_widget("dialog." + id + ".ok");
    for (int i = 0; i < 40 && document.is_null(); ++i) document = w.inspect()["document"];
    faults = w.faults;
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  EXPECT_TRUE(faults.empty()) << faults.front();
  ASSERT_TRUE(document.is_object()) << "no document was made";
  EXPECT_EQ(document["width"], 2480);
  EXPECT_EQ(document["height"], 3508);
}

}  // namespace
}  // namespace qv::app::window_export_test
