// The Color Picker in the real window on SDL's offscreen driver, driven over the control port as a user
// would: a click on the foreground swatch opens it with its value fields at their full width from the
// first frame it shows, a hexadecimal value typed into its field and OK make that the foreground colour
// the swatch shows.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "support/control_window.hpp"
#include "support/screenshot.hpp"

namespace qv::app::window_color_picker_test {
namespace {

using nlohmann::json;
using test::call;

double width_of(const json& rect) {
  return rect.is_array() && rect.size() == 4 ? rect[2].get<double>() - rect[0].get<double>() : -1;
}

// Opens the picker from the foreground swatch over a new black-on-white document: the first snapshot
// showing its fields and the hexadecimal field's widget key (empty when it never showed).
std::pair<json, std::string> open_picker(test::ControlClient& c, test::WindowSession& s) {
  (void)call(c, "engine.execute", {{"command", "file.new"}, {"params", {{"width", 64}, {"height", 48}}}});
  (void)call(c, "engine.execute", {{"command", "tools.setColors"}, {"params", {{"foreground", {0, 0, 0, 1}}}}});
  (void)test::settled(c);
  if (!s.click_widget("swatch.foreground")) return {};
  const json first = s.inspect_until([](const json& j) {
    for (const auto& [k, v] : j["widgets"].items())
      if (k.ends_with("picker.hex")) return true;
    return false;
  });
  for (const auto& [k, v] : first["widgets"].items())
    if (k.ends_with("picker.hex")) return {first, k};
  return {first, {}};
}

// The picker opened as `open_picker` does, and one click in its hexadecimal field: the caret in it with
// nothing selected. The field's middle, where the click went; nothing when the field never showed.
std::optional<std::pair<double, double>> click_hex_field(test::ControlClient& c, test::WindowSession& s) {
  [[maybe_unused]] const auto [first, hex_key] = open_picker(c, s);
  if (hex_key.empty()) return std::nullopt;
  const json h = s.widget_rect(hex_key);
  if (!h.is_array()) return std::nullopt;
  const double x = (h[0].get<double>() + h[2].get<double>()) / 2, y = (h[1].get<double>() + h[3].get<double>()) / 2;
  (void)call(c, "ui.click", {{"x", x}, {"y", y}});
  (void)test::settled(c);
  return std::pair{x, y};
}

TEST(WindowColorPicker, TheSwatchOpensFullWidthFieldsAndOkSetsTheTypedColour) {
  test::TempDir dir;
  std::map<std::string, json> seen;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    // The first snapshot that shows the dialog's fields: the one the bug squeezed.
    const auto [first, hex_key] = open_picker(c, s);
    seen["first"] = first;
    if (hex_key.empty() || first["dialogs"].empty()) return false;
    seen["hexRect"] = first["widgets"][hex_key];
    seen["dialog"] = first["dialogs"][0];
    // Clicked where it settles: the window finds its place from its first frame's size.
    const json h = s.widget_rect(hex_key);
    if (!h.is_array()) return false;
    const double x = (h[0].get<double>() + h[2].get<double>()) / 2, y = (h[1].get<double>() + h[3].get<double>()) / 2;
    (void)call(c, "ui.click", {{"x", x}, {"y", y}, {"count", 2}});
    (void)call(c, "ui.type", {{"text", "1e90ff"}});
    seen["typed"] = s.inspect_until([](const json& j) {
      return !j["dialogs"].empty() && j["dialogs"][0]["fields"]["color"] == "#1e90ff";
    });
    s.click_widget("dialog." + seen["dialog"]["id"].dump() + ".ok");
    seen["closed"] = s.inspect_until([](const json& j) { return j["dialogs"].empty(); });
    seen["swatch"] = s.widget_rect("swatch.foreground");
    seen["ppp"] = s.inspect()["window"]["pixelsPerPoint"];
    (void)s.screenshot("after.png");
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_TRUE(seen["hexRect"].is_array()) << seen["first"]["widgets"];
  EXPECT_NEAR(width_of(seen["hexRect"]), 54, 1) << "full width on the first frame it shows";
  ASSERT_FALSE(seen["typed"]["dialogs"].empty()) << seen["typed"]["dialogs"];
  EXPECT_EQ(seen["typed"]["dialogs"][0]["fields"]["color"], "#1e90ff");
  EXPECT_TRUE(seen["closed"]["dialogs"].empty());
  // The swatch shows the colour: its middle, clear of the outline.
  const json& sw = seen["swatch"];
  ASSERT_TRUE(sw.is_array()) << seen["closed"]["widgets"];
  const auto px = test::screenshot_pixel(dir.path / "files" / "after.png", (sw[0].get<double>() + sw[2].get<double>()) / 2,
                                         (sw[1].get<double>() + sw[3].get<double>()) / 2, seen["ppp"].get<double>());
  ASSERT_TRUE(px);
  EXPECT_NEAR((*px)[0], 30, 2);
  EXPECT_NEAR((*px)[1], 144, 2);
  EXPECT_NEAR((*px)[2], 255, 2);
}

// Ctrl+A in the focused hexadecimal field selects the field's text, which the typed value then replaces:
// Select All is the window's shortcut for it everywhere else, and must not run over the document.
TEST(WindowColorPicker, CtrlAInTheHexFieldSelectsItsTextNotTheDocument) {
  test::TempDir dir;
  std::map<std::string, json> seen;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    // One click: the caret in the field, nothing selected, so the full field takes no more characters.
    seen["opened"] = click_hex_field(c, s).has_value();
    if (seen["opened"] != true) return false;
    (void)call(c, "ui.key", {{"key", "a"}, {"ctrl", true}});
    (void)test::settled(c);
    (void)call(c, "ui.type", {{"text", "1e90ff"}});
    seen["typed"] = s.inspect_until([](const json& j) {
      return !j["dialogs"].empty() && j["dialogs"][0]["fields"]["color"] == "#1e90ff";
    });
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_EQ(seen["opened"], true);
  ASSERT_FALSE(seen["typed"]["dialogs"].empty()) << seen["typed"];
  EXPECT_EQ(seen["typed"]["dialogs"][0]["fields"]["color"], "#1e90ff") << "the typed value replaced the selected text";
  EXPECT_EQ(seen["typed"]["document"]["hasSelection"], false) << "Select All ran over the document";
}

// The hexadecimal field holds six characters and is always full: typed text replaces the selection, a
// part of it as much as all of it, and with nothing selected the full field keeps its text until a
// character is deleted to make room.
TEST(WindowColorPicker, TypingInTheFullHexFieldReplacesItsSelection) {
  test::TempDir dir;
  struct Step {
    const char* what;
    std::vector<std::pair<const char*, json>> calls;
    const char* color;  // the field's colour after the step
  };
  const std::vector<Step> steps = {
      {"the last two selected, then typed over",
       {{"ui.key", {{"key", "End"}}},
        {"ui.key", {{"key", "ArrowLeft"}, {"shift", true}}},
        {"ui.key", {{"key", "ArrowLeft"}, {"shift", true}}},
        {"ui.type", {{"text", "ab"}}}},
       "#0000ab"},
      {"nothing selected: the full field takes nothing", {{"ui.type", {{"text", "d"}}}}, "#0000ab"},
      {"one character deleted makes room for one", {{"ui.key", {{"key", "Backspace"}}}, {"ui.type", {{"text", "cd"}}}}, "#0000ac"},
      {"all selected by Ctrl+A, then a whole value", {{"ui.key", {{"key", "A"}, {"ctrl", true}}}, {"ui.type", {{"text", "1e90ff"}}}}, "#1e90ff"},
      {"a double click selects it all", {{"click", json()}, {"ui.type", {{"text", "abcdef"}}}}, "#abcdef"},
  };
  std::vector<json> seen;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    const auto at = click_hex_field(c, s);
    if (!at) return false;
    const auto [x, y] = *at;
    for (const Step& step : steps) {
      for (const auto& [method, params] : step.calls) {
        if (std::string_view(method) == "click")
          (void)call(c, "ui.click", {{"x", x}, {"y", y}, {"count", 2}});
        else
          (void)call(c, method, params);
        (void)test::settled(c);
      }
      seen.push_back(s.inspect_until([&](const json& j) {
        return !j["dialogs"].empty() && j["dialogs"][0]["fields"]["color"] == step.color;
      }));
    }
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_EQ(seen.size(), steps.size());
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(steps[i].what);
    ASSERT_FALSE(seen[i]["dialogs"].empty());
    EXPECT_EQ(seen[i]["dialogs"][0]["fields"]["color"], steps[i].color);
    EXPECT_EQ(seen[i]["document"]["hasSelection"], false) << "a key ran over the document";
  }
}

}  // namespace
}  // namespace qv::app::window_color_picker_test
