// The menus in the window on SDL's offscreen driver, driven through the control port: rows still
// waiting for their command, and Help pages without an address, are listed unavailable with the
// reason; the rows that need a value open their dialog (a form from the command's synopsis, or the
// file dialog for a path) and confirming the form runs the command; Help > About draws its view. Levels
// stay inside small windows and the keys reach every row.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "io/open_save.hpp"
#include "support/control_window.hpp"
#include "support/screenshot.hpp"
#include "ui/dialogs/addresses.hpp"

namespace qv::app::window_menus_test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

using test::call;
constexpr auto highlighted = test::highlighted_menu_row;

constexpr std::string_view kFormRows[] = {"layer.renameLayer", "select.findLayers", "select.loadSelection",
                                          "view.newGuide", "edit.convertToProfile"};

// How many pixels differ between two screenshots of one size inside a box round (cx, cy).
size_t differing_pixels(const codecs::DecodedImage& a, const codecs::DecodedImage& b, uint32_t cx,
                        uint32_t cy, uint32_t half) {
  size_t n = 0;
  const uint32_t px = a.pixel_bytes();
  for (uint32_t y = cy - half; y < cy + half; ++y)
    for (uint32_t x = cx - half; x < cx + half; ++x) {
      const size_t at = y * a.row_bytes() + size_t{x} * px;
      n += !std::equal(a.pixels.begin() + at, a.pixels.begin() + at + 3, b.pixels.begin() + at);
    }
  return n;
}

TEST(WindowMenus, EveryRowRunsAskingRowsOpenTheirDialogsAndAboutDraws) {
  test::TempDir dir;
  std::map<std::string, json> answers;  // checked on the test's thread once the window has closed
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    answers["menus"] = call(c, "ui.menu.list");
    answers["new"] =
        call(c, "engine.execute", {{"command", "file.new"}, {"params", {{"width", 64}, {"height", 48}}}});
    answers["before"] = call(c, "ui.screenshot", {{"path", "before.png"}});
    answers["about"] = call(c, "ui.dialog.open", {{"kind", "about"}});
    answers["withAbout"] = call(c, "ui.screenshot", {{"path", "about.png"}});
    answers["aboutClosed"] = call(c, "ui.dialog.cancel", {{"dialog", answers["about"]["result"]["dialog"]}});
    for (std::string_view id : kFormRows)
      answers[std::string(id)] = call(c, "ui.menu.invoke", {{"command", id}});
    answers["forms"] = call(c, "ui.inspect");
    const json rename = answers["layer.renameLayer"]["result"]["dialog"];
    answers["set"] = call(c, "ui.dialog.set", {{"dialog", rename}, {"field", "name"}, {"value", "Renamed"}});
    answers["confirm"] = call(c, "ui.dialog.confirm", {{"dialog", rename}});
    answers["renamed"] = call(c, "ui.inspect");
    answers["layer.exportAs"] = call(c, "ui.menu.invoke", {{"command", "layer.exportAs"}});
    answers["quickExport"] = call(c, "ui.menu.invoke", {{"command", "file.export.quickExportAsPng"}});
    answers["quit"] = call(c, "app.quit");
    return answers["quit"]["ok"] == true;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  ASSERT_TRUE(answers.contains("quit"));

  // No row waits for its command: the proof presets, the custom ratio and Quick Export are the
  // interface's; without a document the first and the last say why they cannot run.
  std::map<std::string, json> rows;
  for (const json& row : answers["menus"]["result"]) rows[row["id"].get<std::string>()] = row;
  for (const char* id :
       {"view.proofSetup.workingCmyk", "view.pixelAspectRatio.custom", "file.export.quickExportAsPng"}) {
    ASSERT_TRUE(rows.contains(id)) << id;
    EXPECT_NE(rows[id].value("reason", ""), "not in this version yet") << id;
  }
  EXPECT_EQ(rows["view.pixelAspectRatio.custom"]["enabled"], true);
  // Quick Export may write beside the document's file, a path the caller did not give: the control
  // port refuses it, as it does every ambient write.
  EXPECT_EQ(answers["quickExport"]["ok"], false);
  EXPECT_NE(answers["quickExport"].value("error", "").find("it would reach files that no parameter names"),
            std::string::npos)
      << answers["quickExport"];
  EXPECT_FALSE(rows["file.new"].contains("reason"));
  EXPECT_NE(rows["edit.freeTransform"].value("reason", ""), "not in this version yet")
      << "the interface starts it";
  // A Help page opens where the build was given its address; else the row says there is none.
  for (const char* id : {"help.website", "help.community", "help.contact"}) {
    const bool known = ui::help_link_address(id).has_value();
    EXPECT_EQ(rows[id]["enabled"], known) << id;
    EXPECT_EQ(rows[id].value("reason", ""), known ? "" : "this build has no address for this page") << id;
  }

  // About draws its view: round the middle of the window the picture changes once it is open.
  ASSERT_EQ(answers["withAbout"]["ok"], true) << answers["withAbout"];
  const codecs::DecodedImage before = test::read_screenshot(dir, "before.png");
  const codecs::DecodedImage about = test::read_screenshot(dir, "about.png");
  ASSERT_EQ(before.width, about.width);
  ASSERT_EQ(before.height, about.height);
  ASSERT_GT(before.width, 400u);
  EXPECT_GT(differing_pixels(before, about, before.width / 2, before.height * 45 / 100, 120), 2000u);
  EXPECT_EQ(answers["aboutClosed"]["ok"], true);

  // Each form row opened its form, none ended in a missing parameter.
  std::map<std::string, json> forms;
  for (const json& d : answers["forms"]["result"]["dialogs"])
    if (d["fields"].contains("__command")) forms[d["fields"]["__command"].get<std::string>()] = d;
  for (std::string_view id : kFormRows) {
    const std::string key(id);
    EXPECT_EQ(answers[key]["ok"], true) << answers[key];
    EXPECT_TRUE(answers[key]["result"]["dialog"].is_number_unsigned()) << answers[key];
    EXPECT_TRUE(forms.contains(key)) << key;
  }
  EXPECT_EQ(forms["layer.renameLayer"]["fields"]["name"], "Background");
  EXPECT_EQ(forms["view.newGuide"]["fields"]["orientation"], "horizontal");
  // Confirming the rename form renames the layer.
  EXPECT_EQ(answers["confirm"]["ok"], true) << answers["confirm"];
  const json& layers = answers["renamed"]["result"]["document"]["layers"];
  ASSERT_FALSE(layers.empty());
  EXPECT_EQ(layers.back()["name"], "Renamed") << layers;
  // Layer › Export As opens the Export As dialog of the active layer.
  EXPECT_TRUE(answers["layer.exportAs"]["result"]["dialog"].is_number_unsigned())
      << answers["layer.exportAs"];
}

// A document of two layers, so that Layer › Flatten Image is available.
void write_two_layers(const fs::path& file) {
  doc::Document d = doc::new_document("Two", 120, 80, raster::ColorMode::Rgb, raster::SampleType::U8);
  for (const char* name : {"Back", "Front"}) {
    raster::Surface px = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
    (void)raster::fill_region(px, {0, 0, 120, 80}, std::vector<float>{0.2f, 0.4f, 0.6f, 1});
    d.layers.push_back(doc::new_layer(name, std::move(px)));
  }
  auto saved = io::save_document(d, file.filename().string());
  ASSERT_TRUE(saved);
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(saved->bytes.data()),
             static_cast<std::streamsize>(saved->bytes.size()));
}

// Whether a level's place lies inside a window of `w` × `h` points.
bool inside(const json& level, double w, double h) {
  const json& r = level["rect"];
  return r[0].get<double>() >= 0 && r[1].get<double>() >= 0 && r[2].get<double>() <= w + 0.5 &&
         r[3].get<double>() <= h + 0.5;
}
double place_height(const json& level) {
  return level["rect"][3].get<double>() - level["rect"][1].get<double>();
}

// A level that does not fit moves or scrolls inside the window, and the keys reach every row of it: at
// 640 × 400 the Layer menu scrolls and Down arrows reach Flatten Image, which Enter runs; at 1280 × 800
// the Preferences submenu opens with every one of its rows in view, and a row the keys highlight keeps
// its label.
TEST(WindowMenus, LevelsStayInsideTheWindowAndKeysReachEveryRow) {
  test::TempDir dir;
  fs::create_directories(dir.path / "files");
  write_two_layers(dir.path / "files" / "two.qvdoc");
  json small, flattened, edit, highlighted_edit, preferences;
  size_t downs_to_flatten = 0;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    if (!s.expect(call(c, "app.open", {{"path", "two.qvdoc"}})["ok"] == true, "open")) return false;
    // A key reaches the frame after its request; the second inspection is drawn after it.
    const auto press = [&](const char* key) {
      s.expect(call(c, "ui.key", {{"key", key}})["ok"] == true, std::string("key ") + key);
      (void)s.inspect();
      const json j = s.inspect();
      s.expect(j.is_object(), std::string("no inspection after ") + key);
      return j;
    };
    const auto open_menu = [&](const std::string& title) {
      const json bar = s.inspect()["menuBar"];
      for (const json& t : bar)
        if (t["label"] == title) {
          const json& rc = t["rect"];
          (void)call(c, "ui.click",
                     {{"x", (rc[0].get<double>() + rc[2].get<double>()) / 2},
                      {"y", (rc[1].get<double>() + rc[3].get<double>()) / 2}});
          return s.inspect_until(
              [](const json& j) { return j.contains("menuLevels") && !j["menuLevels"].empty(); });
        }
      s.expect(false, "no menu title " + title);
      return json();
    };

    (void)call(c, "ui.resize", {{"width", 640}, {"height", 400}});
    (void)s.inspect_until([](const json& j) { return j.contains("window") && j["window"]["height"] == 400; });
    json j = open_menu("Layer");
    for (size_t i = 0; i < 150 && highlighted(j, 0) != "layer.flattenImage"; ++i) {
      j = press("Down");
      downs_to_flatten = i + 1;
    }
    small = j;
    (void)press("Return");
    flattened = s.inspect_until(
        [](const json& k) { return k.contains("document") && k["document"]["layers"].size() == 1; });

    (void)call(c, "ui.resize", {{"width", 1280}, {"height", 800}});
    (void)s.inspect_until([](const json& k) { return k.contains("window") && k["window"]["height"] == 800; });
    j = open_menu("Edit");
    edit = j;
    // The same level without and then with a highlighted row, for the row's label.
    const auto shot = [&](const char* name) {
      s.expect(call(c, "ui.screenshot", {{"path", name}, {"focus", false}})["ok"] == true, name);
      (void)s.inspect();
      return s.inspect();
    };
    (void)shot("edit_plain.png");
    j = press("Down");
    highlighted_edit = shot("edit_row.png");
    // Down to each submenu row in turn, Right to open it, until the one holding the Preferences rows.
    for (size_t i = 0; i < 80 && preferences.is_null(); ++i) {
      j = press("Down");
      if (!highlighted(j, 0).is_null()) continue;
      j = press("Right");
      if (j.contains("menuLevels") && j["menuLevels"].size() > 1 &&
          j["menuLevels"][1]["rows"].dump().find("edit.preferences.general") != std::string::npos)
        // A level is placed from its measure of the frame before, so it settles a frame after it opens.
        preferences = s.inspect_until([](const json& k) {
          return k.contains("menuLevels") && k["menuLevels"].size() > 1 &&
                 inside(k["menuLevels"][1], 1280, 800);
        });
      else
        (void)press("Left");
    }
    (void)press("Esc");
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;

  ASSERT_FALSE(small["menuLevels"].empty()) << small;
  const json& layer = small["menuLevels"][0];
  EXPECT_TRUE(inside(layer, 640, 400)) << layer["rect"];
  EXPECT_LT(place_height(layer) + 1, layer["contentHeight"].get<double>())
      << "the Layer menu is taller than the window and scrolls";
  EXPECT_EQ(layer["rows"][layer["highlight"].get<size_t>()], "layer.flattenImage")
      << downs_to_flatten << " presses";
  EXPECT_EQ(flattened["document"]["layers"].size(), 1u)
      << "Enter ran Flatten Image: " << flattened["document"];

  ASSERT_FALSE(edit["menuLevels"].empty()) << edit;
  EXPECT_TRUE(inside(edit["menuLevels"][0], 1280, 800)) << edit["menuLevels"][0]["rect"];
  // The highlighted row: the lines of the level that the highlight's fill changed across most of their
  // width. Its label is drawn over the fill, so those lines keep pixels of another colour than the fill.
  {
    const codecs::DecodedImage plain = test::read_screenshot(dir, "edit_plain.png");
    const codecs::DecodedImage lit = test::read_screenshot(dir, "edit_row.png");
    ASSERT_TRUE(plain.width == lit.width && plain.height == lit.height && plain.width > 0);
    ASSERT_FALSE(highlighted_edit["menuLevels"].empty()) << highlighted_edit;
    const json& rc = highlighted_edit["menuLevels"][0]["rect"];
    const double ppp = highlighted_edit["window"]["pixelsPerPoint"].get<double>();
    const auto px = [&](const codecs::DecodedImage& im, uint32_t x, uint32_t y) {
      const uint8_t* p = im.pixels.data() + y * im.row_bytes() + size_t{x} * im.pixel_bytes();
      return std::array<int, 3>{p[0], p[1], p[2]};
    };
    const auto x0 = static_cast<uint32_t>(rc[0].get<double>() * ppp) + 4,
               x1 = static_cast<uint32_t>(rc[2].get<double>() * ppp) - 4;
    const auto y0 = static_cast<uint32_t>(rc[1].get<double>() * ppp),
               y1 = std::min<uint32_t>(static_cast<uint32_t>(rc[3].get<double>() * ppp), lit.height);
    // The first run of lines the fill changed across most of the width (a separator's single line is
    // no row).
    size_t band_lines = 0, label_pixels = 0;
    for (uint32_t y = y0; y < y1; ++y) {
      size_t changed = 0;
      for (uint32_t x = x0; x < x1; ++x) changed += px(plain, x, y) != px(lit, x, y);
      if (changed * 2 < size_t{x1 - x0}) {
        if (band_lines >= 10) break;
        band_lines = label_pixels = 0;
        continue;
      }
      ++band_lines;
      // The fill is the colour at the line's left end, where the row has padding before its label.
      const std::array<int, 3> fill = px(lit, x0, y);
      for (uint32_t x = x0; x < x1; ++x) {
        const std::array<int, 3> c = px(lit, x, y);
        label_pixels += std::abs(c[0] - fill[0]) + std::abs(c[1] - fill[1]) + std::abs(c[2] - fill[2]) > 120;
      }
    }
    EXPECT_GE(band_lines, 10u) << "a highlighted row, " << highlighted(highlighted_edit, 0);
    EXPECT_GE(label_pixels, 40u) << "the highlighted row shows its label";
  }
  ASSERT_TRUE(preferences.is_object()) << "no submenu of Edit holds the Preferences rows";
  const json& sub = preferences["menuLevels"][1];
  EXPECT_TRUE(inside(sub, 1280, 800)) << sub["rect"];
  EXPECT_GE(place_height(sub) + 0.5, sub["contentHeight"].get<double>())
      << "every row in view, none scrolled away";
  EXPECT_EQ(sub["rows"].size(), 18u) << sub["rows"];
  EXPECT_EQ(highlighted(preferences, 1), "edit.preferences.general") << "the keys opened it on its first row";
}

}  // namespace
}  // namespace qv::app::window_menus_test
