// A Return that ends the typing in a dialog's field, or that lands on a ringed icon button, is never lost
// to the window's OK. Real keys on Xvfb, on a quick window and on a slowed one where the keys share a frame:
// - the Color Picker's hex field takes hex digits only (a space typed among them is left out) and Return
//   applies the colour; a value short of six digits keeps the picker open and says why;
// - the Preset Manager's name field renames on Return, the manager staying open;
// - the Filter Gallery's "New effect layer" button ringed by the Tab walk takes Return and Space as presses,
//   rather than the Return applying the gallery.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/xvfb_walk.hpp"

namespace qv::app::window_field_return_test {
namespace {

using nlohmann::json;
using test::after_frames;

// The widget whose name ends with `tail` (a dialog's widgets carry its id before it); empty when none shows.
std::string widget_ending(const json& j, const std::string& tail) {
  for (const auto& [k, v] : j["widgets"].items())
    if (k.ends_with(tail)) return k;
  return {};
}

json picker_returns(std::chrono::milliseconds frame_pause) {
  json seen = json::object();
  test::walk_on_xvfb(
      [&](test::ControlClient& c, test::WindowSession& s, const test::XKeys& x) {
        if (!s.expect(test::execute_command(c, "file.new", {{"width", 64}, {"height", 48}})["ok"] == true, "new"))
          return;
        (void)test::execute_command(c, "tools.setColors", {{"foreground", {0, 0, 0, 1}}});
        // Opens the picker, selects the hex field's text and types `typed` over it, then Return.
        const auto type_in_picker = [&](const std::string& typed) {
          const json swatch = s.widget_rect("swatch.foreground");
          if (!swatch.is_array()) return json();
          (void)x.run_in_place("mousemove " + test::middle_of(swatch) + " click 1");
          const json open = s.inspect_until_frames(
              [](const json& j) { return !widget_ending(j, "picker.hex").empty() && !j["dialogs"].empty(); }, 60);
          const std::string hex = widget_ending(open, "picker.hex");
          if (!s.expect(!hex.empty(), "the picker did not open")) return json();
          (void)x.run_in_place("mousemove " + test::middle_of(s.widget_rect(hex)) + " click 1");
          (void)after_frames(s);
          (void)x.run_in_place("key --delay 0 ctrl+a type --delay 0 '" + typed + "'");
          (void)after_frames(s);
          (void)x.run_in_place("key --delay 0 Return");
          return after_frames(s);
        };
        const json spaced = type_in_picker("1e 90ff");
        seen["spacedClosed"] = spaced["dialogs"].empty();
        seen["spacedForeground"] = spaced["session"]["foreground"];
        const json shortened = type_in_picker("1e90f");
        seen["shortOpen"] = !shortened["dialogs"].empty();
        seen["shortSaid"] = !widget_ending(shortened, "picker.hexError").empty();
        seen["shortForeground"] = shortened["session"]["foreground"];
        (void)x.run_in_place("key --delay 0 Escape");
      },
      frame_pause);
  return seen;
}

void expect_picker_returns(std::chrono::milliseconds frame_pause) {
  const json seen = picker_returns(frame_pause);
  if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
  EXPECT_EQ(seen["spacedClosed"], true) << "Return with a whole hex value did not confirm";
  ASSERT_TRUE(seen["spacedForeground"].is_array()) << seen;
  EXPECT_NEAR(seen["spacedForeground"][0].get<double>(), 30 / 255.0, 0.01) << seen["spacedForeground"];
  EXPECT_NEAR(seen["spacedForeground"][1].get<double>(), 144 / 255.0, 0.01) << seen["spacedForeground"];
  EXPECT_NEAR(seen["spacedForeground"][2].get<double>(), 1.0, 0.01) << seen["spacedForeground"];
  EXPECT_EQ(seen["shortOpen"], true) << "Return with five digits closed the picker";
  EXPECT_EQ(seen["shortSaid"], true) << "the picker did not say why it kept the colour";
  EXPECT_EQ(seen["shortForeground"], seen["spacedForeground"]);
}

TEST(WindowFieldReturn, TheHexFieldTakesDigitsAndReturnAppliesOrSaysWhyOnAQuickWindow) {
  expect_picker_returns({});
}
TEST(WindowFieldReturn, TheHexFieldTakesDigitsAndReturnAppliesOrSaysWhyOnASlowWindow) {
  expect_picker_returns(std::chrono::milliseconds(300));
}

json brush_names(test::ControlClient& c) {
  return test::call(c, "engine.execute",
                    {{"command", "edit.presets.presetManager"}, {"params", {{"kind", "brushes"}}}})["result"]["brushes"];
}

json manager_rename(std::chrono::milliseconds frame_pause) {
  json seen = json::object();
  test::walk_on_xvfb(
      [&](test::ControlClient& c, test::WindowSession& s, const test::XKeys& x) {
        seen["before"] = brush_names(c);
        (void)test::call(c, "ui.menu.invoke", {{"command", "edit.presets.presetManager"}});
        const json row = s.widget_rect("qv-preset-manager-row.0");
        if (!row.is_array()) return;
        (void)x.run_in_place("mousemove " + test::middle_of(row) + " click 1");
        (void)after_frames(s);
        (void)x.run_in_place("mousemove " + test::middle_of(s.widget_rect("qv-preset-manager-name")) + " click 1");
        (void)after_frames(s);
        (void)x.run_in_place("key --delay 0 ctrl+a type --delay 0 Renamed");
        (void)x.run_in_place("key --delay 0 Return");
        const json after = s.inspect_until_frames(
            [&](const json&) {
              const json names = brush_names(c);
              return names.is_array() && !names.empty() && names[0] == "Renamed";
            }, 60);
        seen["open"] = !after["dialogs"].empty();
        seen["after"] = brush_names(c);
        (void)x.run_in_place("key --delay 0 Escape");
      },
      frame_pause);
  return seen;
}

void expect_manager_rename(std::chrono::milliseconds frame_pause) {
  const json seen = manager_rename(frame_pause);
  if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(seen["before"].is_array() && !seen["before"].empty()) << seen;
  ASSERT_TRUE(seen["after"].is_array()) << seen;
  ASSERT_FALSE(seen["after"].empty()) << seen;
  EXPECT_EQ(seen["after"][0], "Renamed") << "Return dropped the typed name";
  EXPECT_EQ(seen["after"].size(), seen["before"].size());
  EXPECT_EQ(seen["open"], true) << "the Return that renamed closed the manager too";
}

TEST(WindowFieldReturn, ReturnInThePresetManagersNameFieldRenamesOnAQuickWindow) { expect_manager_rename({}); }
TEST(WindowFieldReturn, ReturnInThePresetManagersNameFieldRenamesOnASlowWindow) {
  expect_manager_rename(std::chrono::milliseconds(300));
}

// The gallery's effect layers after each key with the ring on "New effect layer" (Shift+Tab from no ring
// goes round to it, the column's last control), and whether the gallery is still open.
json gallery_presses(std::chrono::milliseconds frame_pause) {
  json seen = json::object();
  test::walk_on_xvfb(
      [&](test::ControlClient& c, test::WindowSession& s, const test::XKeys& x) {
        if (!s.expect(test::execute_command(c, "file.new", {{"width", 200}, {"height", 150}})["ok"] == true, "new"))
          return;
        (void)test::call(c, "ui.menu.invoke", {{"command", "filter.filterGallery"}});
        const json open = s.inspect_until_frames(
            [](const json& j) { return j["modal"] == "filterGallery" && j["widgets"].contains("qv-gallery-new"); }, 60);
        if (!s.expect(open["modal"] == "filterGallery", "the gallery did not open")) return;
        // None once the gallery has closed.
        const auto layers = [](const json& j) -> size_t {
          const json& g = j["distort"]["gallery"];
          return g.is_object() && g.contains("effects") ? g["effects"].size() : 0;
        };
        seen["start"] = layers(open);
        (void)x.run_in_place("key --delay 0 shift+Tab");
        (void)after_frames(s);
        size_t last = layers(open);
        for (const char* key : {"Return", "space"}) {
          (void)x.run_in_place(std::string("key --delay 0 ") + key);
          const json j = s.inspect_until_frames(
              [&](const json& i) { return i["modal"] != "filterGallery" || layers(i) > last; }, 60);
          seen[key] = {{"modal", j["modal"]}, {"layers", layers(j)}};
          last = layers(j);
          if (j["modal"] != "filterGallery") return;
        }
        (void)x.run_in_place("key --delay 0 Escape");
      },
      frame_pause);
  return seen;
}

void expect_gallery_presses(std::chrono::milliseconds frame_pause) {
  const json seen = gallery_presses(frame_pause);
  if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(seen.contains("start")) << seen;
  const size_t start = seen["start"].get<size_t>();
  ASSERT_TRUE(seen.contains("Return")) << seen;
  EXPECT_EQ(seen["Return"]["layers"], start + 1) << "Return did not press the ringed button";
  ASSERT_EQ(seen["Return"]["modal"], "filterGallery") << "Return on the ringed button applied the gallery";
  ASSERT_TRUE(seen.contains("space")) << seen;
  EXPECT_EQ(seen["space"]["modal"], "filterGallery") << seen;
  EXPECT_EQ(seen["space"]["layers"], start + 2) << "Space did not press the ringed button";
}

TEST(WindowFieldReturn, ARingedGalleryIconButtonTakesReturnAndSpaceOnAQuickWindow) { expect_gallery_presses({}); }
TEST(WindowFieldReturn, ARingedGalleryIconButtonTakesReturnAndSpaceOnASlowWindow) {
  expect_gallery_presses(std::chrono::milliseconds(300));
}

}  // namespace
}  // namespace qv::app::window_field_return_test
