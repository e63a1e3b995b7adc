// Keys in the window's lists and fields with real keys on an Xvfb screen (xdotool), on a quick window and on
// a slow one where each key's press and release come in one frame. The file browser's Return acts on the row
// the arrows or a click lit: before, it confirmed the name field, so a clicked folder was not entered (an
// Open refused the blank name), and a Save's arrows wrote each row over the typed name and a Return on a
// file row asked at once to replace it. The shortcut editor's key button ringed by Tab: before, Return
// confirmed the whole dialog instead of starting the capture. A number field being typed in: before, Up
// and Down did nothing to it (the Move tool's nudge must not take them either).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include "doc/document.hpp"
#include "io/open_save.hpp"
#include "raster/surface.hpp"
#include "support/image_files.hpp"
#include "support/screenshot.hpp"
#include "support/xvfb_walk.hpp"

namespace qv::app::window_list_keys_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::call;
using test::widget_ending;
using test::middle_of;

constexpr std::chrono::milliseconds kQuick{0}, kSlow{150};

// The window on an Xvfb screen of its own with its roots at `dir`/files, driven by `walk`; frames rest
// `pause` after each, so that a key's press and release sent at once reach one frame.
template <class Walk>
void walk_keys(const test::TempDir& dir, std::chrono::milliseconds pause, const Walk& walk) {
  test::walk_on_xvfb_in(dir, walk, pause);
}

// One key (or chord) pressed and let go at once, the pointer left where it is.
void tap(const test::XKeys& x, const std::string& key) {
  (void)x.run_in_place("key --delay 0 " + key);
}

json browser(const json& j) {
  return j["fileDialog"];
}

std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What the browser showed after each step of the walk below.
struct BrowserSeen {
  json typed, walked, entered, walked_in, named, asked, declined, open_clicked, open_entered, opened;
};

// list/ holds sub/ (with inner.png), a.png and b.png; a.png is open. Save As: a typed name, Down lights
// sub/ and keeps the name, Return enters sub/ with the name kept, Down lights inner.png, Return names it,
// the second Return asks to replace it and Escape declines. Open: a click on sub/ and Return enter it,
// Down and Return open inner.png.
BrowserSeen walk_browser(std::chrono::milliseconds pause) {
  test::TempDir dir;
  const fs::path list = dir.path / "files" / "list";
  fs::create_directories(list / "sub");
  for (const fs::path& p : {list / "a.png", list / "b.png", list / "sub" / "inner.png"})
    test::write_picture(p.string(), 8, 8);
  const std::string inner_before = read_bytes(list / "sub" / "inner.png");
  BrowserSeen seen;
  walk_keys(dir, pause, [&](test::ControlClient&, test::WindowSession& s, const test::XKeys& x) {
    const auto until = [&](auto holds) { return s.inspect_until_frames(holds, 60); };
    const auto has = [](const char* key, const json& want) {
      return [=](const json& j) { return browser(j).is_object() && browser(j)[key] == want; };
    };
    const auto folder_ends = [](const char* tail) {
      return [=](const json& j) {
        return browser(j).is_object() && browser(j)["folder"].is_string() &&
               browser(j)["folder"].get<std::string>().ends_with(tail);
      };
    };
    // a.png opened by the person's own browser: the browsers after it start in its folder.
    tap(x, "ctrl+o");
    (void)until([](const json& j) { return browser(j).is_object(); });
    const std::string a_png = (list / "a.png").string();
    (void)x.run_in_place("type --delay 20 '" + a_png + "'");
    (void)until(has("name", "list/a.png"));
    tap(x, "Return");
    if (!s.expect(s.inspect_until([](const json& j) { return j["documentTabs"].size() == 1; },
                                  std::chrono::seconds(20))["documentTabs"]
                          .size() == 1,
                  "a.png did not open"))
      return;

    tap(x, "ctrl+shift+s");
    (void)until([](const json& j) { return browser(j).is_object(); });
    tap(x, "ctrl+a");
    (void)x.run_in_place("type --delay 20 'new.png'");
    seen.typed = until(has("name", "new.png"));
    tap(x, "Down");
    seen.walked = until(has("highlighted", "sub"));
    tap(x, "Return");
    seen.entered = until(folder_ends("sub"));
    tap(x, "Down");
    seen.walked_in = until(has("highlighted", "inner.png"));
    tap(x, "Return");
    seen.named = until(has("name", "inner.png"));
    tap(x, "Return");
    seen.asked =
        until([](const json& j) { return browser(j).is_object() && browser(j)["replace"].is_string(); });
    tap(x, "Escape");
    seen.declined =
        until([](const json& j) { return browser(j).is_object() && browser(j)["replace"].is_null(); });
    tap(x, "Escape");
    (void)until([](const json& j) { return browser(j).is_null(); });

    tap(x, "ctrl+o");
    const json open = until([](const json& j) {
      return browser(j).is_object() && j["widgets"].contains("qv-file-browser-row.0");
    });
    if (!s.expect(open["widgets"].contains("qv-file-browser-row.0"), "no rows in the Open browser")) return;
    (void)x.run_in_place("mousemove " + middle_of(s.widget_rect("qv-file-browser-row.0")) + " click 1");
    seen.open_clicked = until(has("highlighted", "sub"));
    tap(x, "Return");
    seen.open_entered = until(folder_ends("sub"));
    tap(x, "Down");
    (void)until(has("highlighted", "inner.png"));
    tap(x, "Return");
    seen.opened = s.inspect_until([](const json& j) { return j["documentTabs"].size() == 2; },
                                  std::chrono::seconds(20));
  });
  EXPECT_EQ(read_bytes(list / "sub" / "inner.png"), inner_before) << "the declined Save wrote the file";
  return seen;
}

void expect_browser_walk(const BrowserSeen& seen) {
  ASSERT_TRUE(browser(seen.typed).is_object()) << "no Save browser";
  EXPECT_EQ(browser(seen.walked)["highlighted"], "sub") << browser(seen.walked);
  EXPECT_EQ(browser(seen.walked)["name"], "new.png") << "Down wrote the row over the typed name";
  EXPECT_TRUE(browser(seen.entered)["folder"].get<std::string>().ends_with("sub")) << browser(seen.entered);
  EXPECT_EQ(browser(seen.entered)["name"], "new.png") << "entering the folder lost the typed name";
  EXPECT_EQ(browser(seen.walked_in)["name"], "new.png") << browser(seen.walked_in);
  EXPECT_EQ(browser(seen.named)["name"], "inner.png") << browser(seen.named);
  EXPECT_TRUE(browser(seen.named)["replace"].is_null())
      << "the Return that named the file asked to replace it";
  EXPECT_TRUE(browser(seen.asked)["replace"].is_string())
      << "the second Return did not ask: " << browser(seen.asked);
  EXPECT_TRUE(browser(seen.declined).is_object()) << "Escape in the question closed the browser";

  EXPECT_EQ(browser(seen.open_clicked)["highlighted"], "sub") << browser(seen.open_clicked);
  ASSERT_TRUE(browser(seen.open_entered).is_object()) << "the Return closed the Open browser";
  EXPECT_TRUE(browser(seen.open_entered)["folder"].get<std::string>().ends_with("sub"))
      << "Return on the clicked folder did not enter it: " << browser(seen.open_entered);
  EXPECT_EQ(browser(seen.open_entered)["error"], "") << browser(seen.open_entered);
  ASSERT_EQ(seen.opened["documentTabs"].size(), 2u) << seen.opened["documentTabs"];
  EXPECT_EQ(seen.opened["documentTabs"][1]["title"], "inner.png");
}

TEST(WindowListKeys, TheFileBrowsersReturnActsOnTheLitRow) {
  expect_browser_walk(walk_browser(kQuick));
}

TEST(WindowListKeys, TheFileBrowsersReturnActsOnTheLitRowOnASlowWindow) {
  expect_browser_walk(walk_browser(kSlow));
}

// The key button of a row, ringed by Tab: Return starts the capture (the dialog stays open) and the chord
// pressed next becomes the shortcut; Space starts it again and Escape ends it, the dialog still open.
void walk_shortcut_capture(std::chrono::milliseconds pause) {
  test::TempDir dir;
  json started, assigned, spaced, escaped;
  std::string row;
  walk_keys(dir, pause, [&](test::ControlClient& c, test::WindowSession& s, const test::XKeys& x) {
    const json opened = call(c, "ui.menu.invoke", {{"command", "edit.keyboardShortcuts"}});
    if (!s.expect(opened["result"]["dialog"].is_number_unsigned(), "shortcuts: " + opened.dump())) return;
    (void)s.open_dialog();
    const auto ringed = [](const json& j) -> std::string {
      if (j["dialogs"].empty() || !j["dialogs"][0]["focus"].is_object()) return {};
      const json& w = j["dialogs"][0]["focus"]["widget"];
      return w.is_string() ? w.get<std::string>() : std::string();
    };
    constexpr std::string_view kKey = "shortcuts.key.";
    for (int i = 0; i < 16 && !ringed(s.inspect()).starts_with(kKey); ++i) {
      const std::string before = ringed(s.inspect());
      tap(x, "Tab");
      (void)s.inspect_until_frames([&](const json& j) { return ringed(j) != before; }, 30);
    }
    row = ringed(s.inspect());
    if (!s.expect(row.starts_with(kKey), "Tab never rang a key button: " + row)) return;
    row = row.substr(kKey.size());
    const auto capture = [](const json& want) {
      return [=](const json& j) {
        return !j["dialogs"].empty() && j["dialogs"][0]["fields"]["capture"] == want;
      };
    };
    tap(x, "Return");
    started = s.inspect_until_frames(capture(true), 30);
    tap(x, "ctrl+alt+shift+F9");
    assigned = s.inspect_until_frames(capture(false), 30);
    tap(x, "space");
    spaced = s.inspect_until_frames(capture(true), 30);
    tap(x, "Escape");
    escaped = s.inspect_until_frames(capture(false), 30);
  });
  if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
  ASSERT_EQ(started["dialogs"].size(), 1u) << "the Return closed the editor";
  EXPECT_EQ(started["dialogs"][0]["fields"]["capture"], true)
      << "Return on the ringed key started no capture";
  ASSERT_EQ(assigned["dialogs"].size(), 1u);
  const json& overrides = assigned["dialogs"][0]["fields"]["overrides"];
  EXPECT_TRUE(overrides.contains(row) && overrides[row].is_string() &&
              overrides[row].get<std::string>().find("F9") != std::string::npos)
      << row << " " << overrides;
  ASSERT_EQ(spaced["dialogs"].size(), 1u);
  EXPECT_EQ(spaced["dialogs"][0]["fields"]["capture"], true) << "Space on the ringed key started no capture";
  ASSERT_EQ(escaped["dialogs"].size(), 1u) << "Escape in the capture closed the editor";
  EXPECT_EQ(escaped["dialogs"][0]["fields"]["capture"], false);
}

TEST(WindowListKeys, ReturnOnARingedShortcutKeyStartsTheCapture) {
  walk_shortcut_capture(kQuick);
}

TEST(WindowListKeys, ReturnOnARingedShortcutKeyStartsTheCaptureOnASlowWindow) {
  walk_shortcut_capture(kSlow);
}


// One dark blue all over, which a brightness change shows.
void write_blue(const fs::path& file) {
  doc::Document d = doc::new_document("Blue", 400, 300, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface px = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  (void)raster::fill_region(px, {0, 0, 400, 300}, std::vector<float>{0.1f, 0.2f, 0.6f, 1});
  d.layers.push_back(doc::new_layer("Layer 1", std::move(px)));
  auto saved = io::save_document(d, "blue.qvdoc");
  ASSERT_TRUE(saved);
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(saved->bytes.data()),
             static_cast<std::streamsize>(saved->bytes.size()));
}

// Brightness/Contrast's Brightness field clicked into: Up Up Up, five Shift+Up and a Down, sent at once,
// step it by each press (3, then 53, then 52) and the canvas previews it; Tab ends the typing with the
// stepped value kept. With the Move tool, Down Down typed into the Layers panel's Opacity field steps
// the opacity and nudges no layer. A form's whole-number field steps by one, ten with Shift, down to 0.
void walk_number_steps(std::chrono::milliseconds pause) {
  test::TempDir dir;
  fs::create_directories(dir.path / "files");
  write_blue(dir.path / "files" / "blue.qvdoc");
  json stepped, tabbed, opacity_before, opacity_after, counted, floored;
  std::optional<std::array<uint8_t, 3>> before, previewed;
  walk_keys(dir, pause, [&](test::ControlClient& c, test::WindowSession& s, const test::XKeys& x) {
    if (!s.expect(call(c, "app.open", {{"path", "blue.qvdoc"}})["ok"] == true, "open")) return;
    (void)test::settled(c);
    const auto points = s.canvas_points();
    if (!points) return;
    const auto at = points->at(20, 150);
    const auto pixel = [&](const char* name) {
      const json j = s.screenshot(name);
      return test::screenshot_pixel(dir.path / "files" / name, at[0], at[1],
                                    j["window"]["pixelsPerPoint"].get<double>());
    };
    before = pixel("before.png");
    if (!s.expect(
            call(c, "ui.menu.invoke", {{"command", "image.adjustments.brightnessContrast"}})["ok"] == true,
            "b/c"))
      return;
    const json dialog = s.open_dialog();
    const json opened = test::after_frames(s);
    const json field = widget_ending(opened, "-brightness-field");
    if (!s.expect(field.is_array() && !dialog.is_null(), "no Brightness field")) return;
    (void)x.run("mousemove " + middle_of(field) + " click 1");
    (void)test::after_frames(s);
    const auto brightness = [](const json& j) {
      return j["dialogs"].empty() ? json() : j["dialogs"][0]["fields"]["brightness"];
    };
    (void)x.run_in_place("key --delay 0 Up Up Up shift+Up shift+Up shift+Up shift+Up shift+Up Down");
    stepped = s.inspect_until_frames([&](const json& j) { return brightness(j) == 52; }, 60);
    previewed = pixel("stepped.png");
    tap(x, "Tab");
    tabbed = test::after_frames(s);
    (void)call(c, "ui.dialog.cancel", {{"dialog", dialog["id"]}});
    (void)s.inspect_until([](const json& j) { return j["dialogs"].empty(); });

    if (!s.expect(test::execute_command(c, "layer.duplicate")["ok"] == true, "duplicate")) return;
    (void)call(c, "ui.set", {{"tool", "Move"}});
    const auto facts = [](const json& j) {
      const json& top = j["document"]["layers"][0];
      return json({top["bounds"], top["opacity"], j["document"]["history"].size()});
    };
    const json panel = test::after_frames(s);
    opacity_before = facts(panel);
    const json opacity = widget_ending(panel, "qv-layers-opacity");
    if (!s.expect(opacity.is_array(), "no Opacity field")) return;
    (void)x.run("mousemove " + middle_of(opacity) + " click 1");
    (void)test::after_frames(s);
    (void)x.run_in_place("key --delay 0 Down Down");
    opacity_after = facts(s.inspect_until_frames(
        [&](const json& j) {
          const json& o = j["document"]["layers"][0]["opacity"];
          return o.is_number() && o.get<double>() < opacity_before[1].get<double>() - 0.015;
        },
        60));
    tap(x, "Escape");

    // A form's whole-number field: Contact Sheet's Columns (5) steps to 17, and two Shift+Down stop at 0.
    if (!s.expect(call(c, "ui.menu.invoke", {{"command", "file.automate.contactSheetII"}})["ok"] == true,
                  "sheet"))
      return;
    const json sheet = s.open_dialog();
    const json columns = s.widget_rect("qv-form-field.columns");
    if (sheet.is_null() || columns.is_null()) return;
    (void)x.run("mousemove " + middle_of(columns) + " click 1");
    (void)test::after_frames(s);
    const auto columns_are = [](int n) {
      return
          [=](const json& j) { return !j["dialogs"].empty() && j["dialogs"][0]["fields"]["columns"] == n; };
    };
    (void)x.run_in_place("key --delay 0 Up Up shift+Up");
    counted = s.inspect_until_frames(columns_are(17), 60);
    (void)x.run_in_place("key --delay 0 shift+Down shift+Down Tab");
    (void)s.inspect_until_frames(columns_are(0), 60);
    floored = test::after_frames(s);
  });
  if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
  ASSERT_FALSE(counted["dialogs"].empty() || floored["dialogs"].empty());
  EXPECT_EQ(counted["dialogs"][0]["fields"]["columns"], 17) << counted["dialogs"][0]["fields"];
  EXPECT_EQ(floored["dialogs"][0]["fields"]["columns"], 0) << "an unsigned field stops at 0";
  EXPECT_EQ(stepped["dialogs"][0]["fields"]["brightness"], 52) << stepped["dialogs"];
  ASSERT_TRUE(before && previewed);
  EXPECT_GT(int((*previewed)[2]), int((*before)[2]) + 20)
      << "the canvas did not preview the stepped brightness";
  ASSERT_FALSE(tabbed["dialogs"].empty());
  EXPECT_EQ(tabbed["dialogs"][0]["fields"]["brightness"], 52) << "ending the typing wrote the old text back";
  ASSERT_TRUE(opacity_before[1].is_number() && opacity_after[1].is_number())
      << opacity_before << opacity_after;
  EXPECT_NEAR(opacity_after[1].get<double>(), opacity_before[1].get<double>() - 0.02, 1e-4)
      << opacity_before << opacity_after;
  EXPECT_EQ(opacity_after[0], opacity_before[0]) << "the arrows nudged the layer";
}

TEST(WindowListKeys, UpAndDownStepANumberFieldBeingTypedIn) {
  walk_number_steps(kQuick);
}

TEST(WindowListKeys, UpAndDownStepANumberFieldBeingTypedInOnASlowWindow) {
  walk_number_steps(kSlow);
}

}  // namespace
}  // namespace qv::app::window_list_keys_test
