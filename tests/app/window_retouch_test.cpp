// The retouch tools and their option rows in the real window on SDL's offscreen driver, driven over the
// control port on a 400 × 300 document: each retouch brush's stroke is one undoable step, the Clone
// Stamp without a source says how to set one and changes nothing, an Alt-click shows what became of
// the source, Quick and Object Selection select or say why not, the rows of the active tool show in the
// options bar, a swatch sets the foreground, and the tool presets menu resets the active tool.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "io/open_save.hpp"
#include "support/control_window.hpp"

namespace qv::app::window_retouch_test {
namespace {

using nlohmann::json;
using test::call;
using test::settled;
namespace fs = std::filesystem;

// Red on the left half, white on the right: every retouch brush has an edge to work on.
doc::Document half_red_document() {
  doc::Document d = doc::new_document("Retouch", 400, 300, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface px = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  (void)raster::fill_region(px, {0, 0, 400, 300}, std::vector<float>{1, 1, 1, 1});
  (void)raster::fill_region(px, {0, 0, 200, 300}, std::vector<float>{0.9f, 0.1f, 0.1f, 1});
  d.layers.push_back(doc::new_layer("Layer 1", std::move(px)));
  return d;
}

json stroke(double y) {
  json out = json::array();
  out.push_back({{"kind", "down"}, {"x", 150}, {"y", y}});
  for (double x = 170; x <= 250; x += 20) out.push_back({{"kind", "move"}, {"x", x}, {"y", y}});
  out.push_back({{"kind", "up"}, {"x", 250}, {"y", y}});
  return out;
}

TEST(WindowRetouch, StrokesCommitOneStepEachAndTheRowsSwatchesAndResetAnswer) {
  test::TempDir dir;
  fs::create_directories(dir.path / "files");
  {
    auto saved = io::save_document(half_red_document(), "retouch.qvdoc");
    ASSERT_TRUE(saved);
    std::ofstream(dir.path / "files" / "retouch.qvdoc", std::ios::binary)
        .write(reinterpret_cast<const char*>(saved->bytes.data()), static_cast<std::streamsize>(saved->bytes.size()));
  }
  std::map<std::string, json> seen;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    seen["opened"] = call(c, "app.open", {{"path", "retouch.qvdoc"}});
    (void)call(c, "engine.execute", {{"command", "tools.setBrush"}, {"params", {{"brush", {{"size", 30}}}}}});

    // Each brush that needs no source: one stroke, one revision, one undo brings the document back.
    double y = 20;
    for (const char* tool : {"SpotHealing", "HistoryBrush", "Blur", "Sharpen", "Smudge", "Dodge", "Burn", "Sponge"}) {
      const json before = settled(c);
      (void)call(c, "ui.pointer", {{"tool", tool}, {"events", stroke(y)}});
      const json after = settled(c);
      seen[std::string("stroke.") + tool] = {{"before", before["document"]["revision"]},
                                             {"after", after["document"]["revision"]},
                                             {"status", after["status"]},
                                             {"error", after["statusError"]}};
      y += 30;
    }

    // The Clone Stamp: its rows with the hint, a stroke without a source, then an Alt-click.
    (void)call(c, "ui.set", {{"tool", "CloneStamp"}});
    (void)s.widget_rect("qv-clone-sample");
    seen["cloneRows"] = s.inspect();
    const json before_clone = settled(c);
    (void)call(c, "ui.pointer", {{"tool", "CloneStamp"}, {"events", stroke(280)}});
    seen["cloneNoSource"] = settled(c);
    seen["cloneBefore"] = before_clone;
    (void)call(c, "ui.pointer", {{"tool", "CloneStamp"},
                                 {"modifiers", {{"alt", true}}},
                                 {"events", json::array({{{"kind", "down"}, {"x", 10.5}, {"y", -2.5}},
                                                         {{"kind", "up"}, {"x", 10.5}, {"y", -2.5}}})}});
    seen["altClick"] = settled(c);
    (void)call(c, "ui.pointer", {{"tool", "CloneStamp"}, {"events", stroke(290)}});
    seen["cloneAfterAlt"] = settled(c);

    // Quick and Object Selection: a selection, or the status says why there is none.
    for (const char* tool : {"QuickSelection", "ObjectSelection"}) {
      const json before = settled(c);
      (void)call(c, "ui.pointer", {{"tool", tool}, {"events", stroke(150)}});
      const json after = settled(c);
      seen[std::string("select.") + tool] = {{"before", before["document"]["revision"]},
                                             {"after", after["document"]["revision"]},
                                             {"selection", after["document"]["hasSelection"]},
                                             {"status", after["status"]},
                                             {"error", after["statusError"]}};
    }

    // The Swatches tab of the Color group (the compact theme's second tab): swatch 20 is the foreground.
    // The click's release sets the colour in a frame of its own, which a loaded machine may not have
    // drawn when the click is answered: the colours are asked again over frames until they change.
    // The group is sized to show its swatch rows: at its least height it shows its first row alone.
    (void)call(c, "ui.set", {{"dock", {{"heights", {{"color", 190}}}}}});
    if (s.click_widget("qv-dock-tab.color.1") && s.click_widget("qv-swatch.20")) {
      const json black = json::array({0.0, 0.0, 0.0, 1.0});
      for (int frames = 0; frames < 40; ++frames) {
        seen["colors"] = call(c, "engine.execute", {{"command", "session.inspect"}})["result"];
        if (seen["colors"]["foreground"] != black) break;
        (void)settled(c);
      }
    }

    // Tolerance 80 set on the Paint Bucket is the Magic Wand's too, and its Reset Tool puts it back.
    (void)call(c, "ui.set", {{"tool", "PaintBucket"}});
    if (!s.widget_rect("qv-tolerance").is_null()) {
      s.click_widget("qv-tolerance", 2);
      (void)call(c, "ui.type", {{"text", "80"}});
      (void)call(c, "ui.key", {{"key", "Enter"}});
    }
    seen["tolerance"] = settled(c)["toolOptions"];
    // The Blur row's Strength field edits the option in place.
    (void)call(c, "ui.set", {{"tool", "Blur"}});
    if (!s.widget_rect("qv-strength").is_null()) {
      s.click_widget("qv-strength", 2);
      (void)call(c, "ui.type", {{"text", "75"}});
      (void)call(c, "ui.key", {{"key", "Enter"}});
    }
    seen["strength"] = settled(c)["toolOptions"];
    (void)call(c, "ui.set", {{"tool", "MagicWand"}});
    (void)s.widget_rect("qv-tolerance");
    if (s.click_widget("qv-tool-presets")) s.click_widget("qv-tool-presets:reset-tool");
    seen["reset"] = s.inspect();
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_EQ(seen["opened"]["ok"], true) << seen["opened"];

  for (const char* tool : {"SpotHealing", "HistoryBrush", "Blur", "Sharpen", "Smudge", "Dodge", "Burn", "Sponge"}) {
    const json& st = seen[std::string("stroke.") + tool];
    ASSERT_TRUE(st["before"].is_number() && st["after"].is_number()) << tool << " " << st;
    EXPECT_EQ(st["after"].get<uint64_t>(), st["before"].get<uint64_t>() + 1) << tool << " commits one step: " << st;
    EXPECT_EQ(st["error"], false) << tool << " " << st;
  }

  const json& rows = seen["cloneRows"]["widgets"];
  EXPECT_TRUE(rows.contains("qv-clone-aligned") && rows.contains("qv-clone-hint")) << rows;

  const json& none = seen["cloneNoSource"];
  EXPECT_EQ(none["status"], "Alt-click to define a source point to clone from");
  EXPECT_EQ(none["statusError"], true);
  EXPECT_EQ(none["document"]["revision"], seen["cloneBefore"]["document"]["revision"]) << "the revision is kept";

  const json& alt = seen["altClick"];
  if (alt["status"] == "needs `cloneSource.set`") {
    // The source command is not in this build: the Alt-click says so and sets nothing.
    EXPECT_EQ(alt["statusError"], true);
    EXPECT_EQ(seen["cloneAfterAlt"]["status"], "Alt-click to define a source point to clone from");
    EXPECT_EQ(seen["cloneAfterAlt"]["document"]["revision"], alt["document"]["revision"]);
  } else {
    EXPECT_EQ(alt["status"], "Clone source set at 11, -3");
    EXPECT_EQ(alt["statusError"], false);
    EXPECT_EQ(seen["cloneAfterAlt"]["document"]["revision"].get<uint64_t>(),
              alt["document"]["revision"].get<uint64_t>() + 1);
  }

  for (const char* tool : {"QuickSelection", "ObjectSelection"}) {
    const json& st = seen[std::string("select.") + tool];
    if (st["selection"] == true) {
      EXPECT_EQ(st["error"], false) << tool << " " << st;
    } else {
      EXPECT_EQ(st["error"], true) << tool << " shows why nothing was selected: " << st;
      EXPECT_FALSE(st["status"].get<std::string>().empty()) << tool;
      EXPECT_EQ(st["after"], st["before"]) << tool << " changed nothing: " << st;
    }
  }

  ASSERT_TRUE(seen["colors"].is_object()) << "the swatch was not clicked";
  const json& fg = seen["colors"]["foreground"];
  ASSERT_TRUE(fg.is_array() && fg.size() == 4) << seen["colors"];
  const std::array<double, 3> expected{0xe6 / 255.0, 0x28 / 255.0, 0x28 / 255.0};
  for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(fg[i].get<double>(), expected[i], 1e-6) << fg;

  EXPECT_EQ(seen["tolerance"]["tolerance"], 80) << seen["tolerance"];
  EXPECT_EQ(seen["strength"]["strength"], 75) << seen["strength"];
  EXPECT_EQ(seen["reset"]["toolOptions"]["tolerance"], 32) << "back to the default for both tools";
  EXPECT_EQ(seen["reset"]["toolOptions"]["strength"], 75) << "another tool's option stays";
  EXPECT_EQ(seen["reset"]["status"], "Reset Magic Wand Tool");
  EXPECT_EQ(seen["reset"]["statusError"], false);
}

}  // namespace
}  // namespace qv::app::window_retouch_test
