// The Layers group's Paths and Channels tabs in the real window on SDL's offscreen driver, driven over
// the control port as a user would: a document with saved paths and a work path lists them with their
// outline pictures; a right click on the third alpha channel's row offers Rename Channel…, which opens
// the row's name field, and Enter renames the channel; the footer's plus makes a channel.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <optional>

#include "codecs/png/png.hpp"
#include "io/open_save.hpp"
#include "support/control_window.hpp"
#include "support/screenshot.hpp"

namespace qv::app::window_paths_channels_test {
namespace {

using nlohmann::json;
using test::call;
using test::settled;
namespace fs = std::filesystem;

// Three saved paths and a work path, each a small triangle in the top-left corner, clear of the
// picture's middle.
doc::Document paths_document() {
  doc::Document d = doc::new_document("Paths", 64, 48, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface s = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  d.layers.push_back(doc::new_layer("Layer 1", std::move(s)));
  vector::Path p;
  const auto corner = [](double x, double y) { return vector::Knot{{x, y}, {x, y}, {x, y}}; };
  p.subpaths.push_back({true, {corner(2, 2), corner(12, 2), corner(2, 10)}});
  for (const char* n : {"Path 1", "Path 2", "Path 3"}) d.paths.push_back({n, p, {}});
  d.work_path = p;
  return d;
}

TEST(WindowPathsChannels, PathRowsAndTheThirdAlphaChannelsRename) {
  test::TempDir dir;
  fs::create_directories(dir.path / "files");
  const fs::path file = dir.path / "files" / "paths.qvdoc";
  {
    auto saved = io::save_document(paths_document(), "paths.qvdoc");
    ASSERT_TRUE(saved);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(saved->bytes.data()),
                                                static_cast<std::streamsize>(saved->bytes.size()));
  }
  json typed, opened, paths, renaming, channels, added, menu;
  std::optional<std::array<uint8_t, 3>> thumb;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    // A window tall enough that the Layers group shows every channel row above its footer: the rows
    // are clicked where they are reported, and a row scrolled under the footer is not where a click lands.
    (void)call(c, "ui.resize", {{"width", 1280}, {"height", 1000}});
    (void)s.inspect_until([](const nlohmann::json& j) { return j["window"]["height"] == 1000; });
    opened = call(c, "app.open", {{"path", "paths.qvdoc"}});
    for (const char* name : {"First", "Second", "Third"})
      (void)call(c, "engine.execute", {{"command", "channel.new"}, {"params", {{"name", name}}}});
    if (!s.click_widget("qv-dock-tab.layers.2")) return false;
    (void)s.widget_rect("qv-paths-row.3");
    (void)call(c, "ui.screenshot", {{"path", "paths.png"}});
    paths = settled(c);
    if (paths["widgets"].contains("qv-paths-row.3")) {
      const json& row = paths["widgets"]["qv-paths-row.3"];
      // The middle of the row's picture: its ground, clear of the triangle's outline.
      thumb = test::screenshot_pixel(dir.path / "files" / "paths.png", row[0].get<double>() + 22, row[1].get<double>() + 18,
                    paths["window"]["pixelsPerPoint"].get<double>());
    }
    if (!s.click_widget("qv-dock-tab.layers.1")) return false;
    // Rows: RGB, Red, Green, Blue, then the alpha channels; the third is row 6.
    const json row = s.widget_rect("qv-channels-row.6");
    if (row.is_null()) return false;
    const double x = (row[0].get<double>() + row[2].get<double>()) / 2, y = (row[1].get<double>() + row[3].get<double>()) / 2;
    (void)call(c, "ui.click", {{"x", x}, {"y", y}, {"button", "right"}});
    menu = s.inspect();
    if (s.click_widget("qv-channel-menu:Rename Channel\u2026")) {
      (void)s.widget_rect("qv-channels-rename");
      renaming = s.inspect();
      (void)call(c, "ui.type", {{"text", "Mask"}});
      typed = s.inspect();
      (void)call(c, "ui.key", {{"key", "Enter"}});
    }
    (void)settled(c);
    channels = call(c, "engine.execute", {{"command", "channel.list"}});
    if (s.click_widget("qv-channels-plus")) (void)settled(c);
    added = call(c, "engine.execute", {{"command", "channel.list"}});
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_EQ(opened["ok"], true) << opened;

  const json& w = paths["widgets"];
  for (int i = 0; i < 4; ++i) {
    const std::string id = "qv-paths-row." + std::to_string(i);
    ASSERT_TRUE(w.contains(id)) << w;
    EXPECT_NEAR(w[id][3].get<double>() - w[id][1].get<double>(), 36, 0.01) << id;
  }
  EXPECT_FALSE(w.contains("qv-paths-row.4")) << "three saved paths and the work path";
  ASSERT_TRUE(thumb);
  EXPECT_EQ(*thumb, (std::array<uint8_t, 3>{0xde, 0xde, 0xde})) << "the compact theme's picture ground";

  EXPECT_TRUE(renaming["widgets"].contains("qv-channels-rename")) << menu["widgets"];
  EXPECT_TRUE(typed["widgets"].contains("qv-channels-rename")) << typed["status"] << typed["widgets"];
  const json& alpha = channels["result"]["alpha"];
  ASSERT_EQ(alpha.size(), 3u) << channels;
  EXPECT_EQ(alpha[0]["name"], "First");
  EXPECT_EQ(alpha[2]["name"], "Mask") << channels;
  EXPECT_EQ(added["result"]["alpha"].size(), 4u) << added;
}

}  // namespace
}  // namespace qv::app::window_paths_channels_test
