// The canvas's channel view in the real window on SDL's offscreen driver, driven over the control port
// as a user would, read back from screenshots: with Alpha 1 shown and Red, Green and Blue hidden by
// their eyes in the Channels tab the canvas is the alpha channel in grey (mirrored with the view on the
// CPU path); a rectangular selection in
// Quick Mask tints the outside red at half strength; an Alt-click on the layer's mask thumbnail in the
// Layers tab views the mask alone in grey, and its eye in the Channels tab lays it over the picture.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <optional>

#include "io/open_save.hpp"
#include "support/control_window.hpp"
#include "support/screenshot.hpp"

namespace qv::app::window_channel_view_test {
namespace {

using nlohmann::json;
using test::call;
using test::settled;
namespace fs = std::filesystem;
using Rgb = std::array<uint8_t, 3>;

// 64 × 48, one orange layer (204, 102, 51) whose mask hides its left half; Alpha 1 is white on the left
// half, black on the right.
doc::Document channel_document() {
  doc::Document d = doc::new_document("Channels", 64, 48, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface px = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  (void)raster::fill_region(px, {0, 0, 64, 48}, std::vector<float>{0.8f, 0.4f, 0.2f, 1});
  doc::Layer layer = doc::new_layer("Layer 1", std::move(px));
  layer.mask = doc::new_white_mask();
  (void)raster::fill_region(layer.mask->surface, {0, 0, 32, 48}, std::vector<float>{0});
  layer.mask->enabled = false;  // kept out of the composite: the picture stays orange everywhere
  d.layers.push_back(std::move(layer));
  doc::Channel alpha;
  alpha.name = "Alpha 1";
  alpha.surface = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
  (void)raster::fill_region(alpha.surface, {0, 0, 32, 48}, std::vector<float>{1});
  d.channels.push_back(std::move(alpha));
  return d;
}

::testing::AssertionResult near(const std::optional<Rgb>& got, Rgb want, int tolerance = 14) {
  if (!got) return ::testing::AssertionFailure() << "no pixel";
  for (int i = 0; i < 3; ++i)
    if (std::abs(int((*got)[i]) - int(want[i])) > tolerance)
      return ::testing::AssertionFailure() << "(" << int((*got)[0]) << ", " << int((*got)[1]) << ", " << int((*got)[2])
                                           << ") is not near (" << int(want[0]) << ", " << int(want[1]) << ", "
                                           << int(want[2]) << ")";
  return ::testing::AssertionSuccess();
}

TEST(WindowChannelView, AlphaQuickMaskAndLayerMaskViewsOnTheCanvas) {
  test::TempDir dir;
  fs::create_directories(dir.path / "files");
  {
    auto saved = io::save_document(channel_document(), "channels.qvdoc");
    ASSERT_TRUE(saved);
    std::ofstream(dir.path / "files" / "channels.qvdoc", std::ios::binary)
        .write(reinterpret_cast<const char*>(saved->bytes.data()), static_cast<std::streamsize>(saved->bytes.size()));
  }
  // Screen points of document pixels (8, 24) and (56, 24), from the pointer's document position.
  std::optional<std::array<double, 2>> left, right;
  double scale = 1;
  json opened, alpha_view, quick, gray, overlay, listed, shown;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    // A window tall enough that the Layers group shows every channel row above its footer: the rows
    // are clicked where they are reported, and a row scrolled under the footer is not where a click lands.
    (void)call(c, "ui.resize", {{"width", 1280}, {"height", 1000}});
    (void)s.inspect_until([](const nlohmann::json& j) { return j["window"]["height"] == 1000; });
    opened = call(c, "app.open", {{"path", "channels.qvdoc"}});
    if (!s.click_widget("qv-dock-tab.layers.1")) return false;
    scale = s.inspect()["window"]["pixelsPerPoint"].get<double>();
    const std::optional<test::WindowSession::CanvasPoints> points = s.canvas_points();
    if (!points) return false;
    // The middle of each document pixel.
    left = points->at(8 + 0.5, 24 + 0.5);
    right = points->at(56 + 0.5, 24 + 0.5);
    const auto shot = [&](const char* name) { return s.screenshot(name); };
    // The rows as the control port lists them, and a click on the eye of the one named.
    const auto channel_rows = [&] { return s.inspect_until([](const json& j) { return !j["channelRows"].empty(); })["channelRows"]; };
    const auto click_eye = [&](const std::string& name) {
      for (const json& row : channel_rows())
        if (row["name"] == name) {
          const json& e = row["eye"];
          return s.expect(call(c, "ui.click", {{"x", (e[0].get<double>() + e[2].get<double>()) / 2},
                                                {"y", (e[1].get<double>() + e[3].get<double>()) / 2}})["ok"] == true,
                          "click on the eye of " + name);
        }
      return s.expect(false, "no channel row " + name);
    };
    listed = channel_rows();
    // Alpha 1's eye first: with no channel left to show, hiding every colour would show them all again.
    click_eye("Alpha 1");
    click_eye("RGB");
    alpha_view = shot("alpha.png");
    shown = channel_rows();
    // Mirrored, the canvas draws on the CPU path: the picture goes with it.
    s.expect(call(c, "ui.menu.invoke", {{"command", "view.flipHorizontal"}})["ok"] == true, "flip on");
    (void)shot("flipped.png");
    s.expect(call(c, "ui.menu.invoke", {{"command", "view.flipHorizontal"}})["ok"] == true, "flip off");
    click_eye("RGB");
    click_eye("Alpha 1");

    s.expect(call(c, "engine.execute", {{"command", "select.rect"}, {"params", {{"x", 0}, {"y", 0}, {"width", 32}, {"height", 48}}}})["ok"] == true,
             "select.rect");
    s.expect(call(c, "engine.execute", {{"command", "select.editInQuickMaskMode"}, {"params", {{"on", true}}}})["ok"] == true,
             "quick mask on");
    quick = shot("quick.png");
    s.expect(call(c, "engine.execute", {{"command", "select.editInQuickMaskMode"}, {"params", {{"on", false}}}})["ok"] == true,
             "quick mask off");

    // An Alt-click on the mask thumbnail of the layer's row in the Layers tab views the mask alone.
    if (!s.click_widget("qv-dock-tab.layers.0")) return false;
    const json rows = s.inspect_until([](const json& j) { return !j["layerRows"].empty(); })["layerRows"];
    if (!s.expect(rows.size() == 1, "one layer row: " + rows.dump())) return false;
    const json thumb = s.widget_rect("qv-mask-thumb:" + std::to_string(rows[0]["id"].get<uint64_t>()) + ":layerMask");
    if (thumb.is_null()) return false;
    // The pointer comes to rest over the square first, as a hand's does: a press arriving in the same
    // frame as a jump from another widget is not the row's (the toolkit gives overlapping items to the
    // one hovered the frame before).
    const double tx = (thumb[0].get<double>() + thumb[2].get<double>()) / 2, ty = (thumb[1].get<double>() + thumb[3].get<double>()) / 2;
    (void)call(c, "ui.move", {{"x", tx}, {"y", ty}});
    (void)settled(c);
    s.expect(call(c, "ui.click", {{"x", tx}, {"y", ty}, {"modifiers", {{"alt", true}}}})["ok"] == true,
             "Alt-click on the mask thumbnail");
    gray = shot("gray.png");
    if (!s.click_widget("qv-dock-tab.layers.1")) return false;
    // The mask row's eye in the Channels tab: from alone to off, then on again as the overlay.
    click_eye("Layer 1 Mask");
    click_eye("Layer 1 Mask");
    overlay = shot("overlay.png");
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_EQ(opened["ok"], true) << opened;
  ASSERT_TRUE(left && right);
  const auto facts = [](const json& rows) {
    std::vector<std::string> out;
    for (const json& r : rows)
      out.push_back(r["name"].get<std::string>() + (r["visible"] == true ? " on" : " off") + (r["selected"] == true ? " current" : ""));
    return out;
  };
  EXPECT_EQ(facts(listed), (std::vector<std::string>{"RGB on current", "Red on current", "Green on current", "Blue on current",
                                                      "Layer 1 Mask off", "Alpha 1 off"}));
  EXPECT_EQ(facts(shown), (std::vector<std::string>{"RGB off current", "Red off current", "Green off current",
                                                     "Blue off current", "Layer 1 Mask off", "Alpha 1 on"}));
  const auto pixel = [&](const char* name, const std::array<double, 2>& p) {
    return test::screenshot_pixel(dir.path / "files" / name, p[0], p[1], scale);
  };
  EXPECT_TRUE(near(pixel("alpha.png", *left), {255, 255, 255})) << "Alpha 1 in grey: white on the left";
  EXPECT_TRUE(near(pixel("alpha.png", *right), {0, 0, 0})) << "and black on the right";
  EXPECT_TRUE(near(pixel("flipped.png", *left), {0, 0, 0})) << "mirrored: the black half on the left";
  EXPECT_TRUE(near(pixel("flipped.png", *right), {255, 255, 255}));
  EXPECT_TRUE(near(pixel("quick.png", *left), {204, 102, 51})) << "the selection shows as it is";
  EXPECT_TRUE(near(pixel("quick.png", *right), {230, 51, 26})) << "outside, red at half strength";
  EXPECT_TRUE(near(pixel("gray.png", *left), {0, 0, 0})) << "the mask alone: black where it hides";
  EXPECT_TRUE(near(pixel("gray.png", *right), {255, 255, 255})) << "white where it reveals";
  EXPECT_TRUE(near(pixel("overlay.png", *left), {230, 51, 26})) << "the mask's overlay where it hides";
  EXPECT_TRUE(near(pixel("overlay.png", *right), {204, 102, 51}));
  EXPECT_EQ(overlay["statusError"], false) << overlay["status"];
}

}  // namespace
}  // namespace qv::app::window_channel_view_test
