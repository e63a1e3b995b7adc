// Controls drawn by hand, with the real pointer on an Xvfb screen, on a quick window and on one whose
// frames are slower than the hand: each acts as a button does, when the press that went down on it is
// let go over it. A press dragged off and let go elsewhere does nothing (before, the press alone opened
// the tool presets, opened a Filter Gallery category, or put the Color Picker's new colour back to the
// current one); a click does what the control is for.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "support/xvfb_walk.hpp"

namespace qv::app::window_press_release_test {
namespace {

using nlohmann::json;
using test::call;

// The first widget whose key ends with `suffix` (a dialog's widgets carry its id before their names).
std::string widget_ending(const json& snapshot, std::string_view suffix) {
  for (const auto& [k, v] : snapshot["widgets"].items())
    if (k.ends_with(suffix)) return k;
  return {};
}

size_t widgets_starting(const json& snapshot, std::string_view prefix) {
  size_t n = 0;
  for (const auto& [k, v] : snapshot["widgets"].items()) n += k.starts_with(prefix);
  return n;
}

struct Case {
  const char* name;
  // Opens what the control stands in; false when it could not.
  std::function<bool(test::ControlClient&, test::WindowSession&)> open;
  const char* control;  // the end of its widget's key
  // What the control changes, read from a snapshot.
  std::function<json(const json&)> probe;
  // Leaves the window as it was before `open`.
  std::function<void(test::ControlClient&, test::WindowSession&)> close;
};

struct Seen {
  json before, dragged_off, clicked;
};

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"the options bar's tool presets chevron",
       [](test::ControlClient&, test::WindowSession&) { return true; }, "qv-tool-presets-chevron",
       [](const json& j) { return json(j["widgets"].contains("qv-tool-presets:reset-all")); },
       // A click on the chevron again closes what it opened.
       [](test::ControlClient&, test::WindowSession& s) {
         s.click_widget("qv-tool-presets-chevron");
         s.expect(!s.inspect_until([](const json& j) { return !j["widgets"].contains("qv-tool-presets:reset-all"); })
                       ["widgets"]
                           .contains("qv-tool-presets:reset-all"),
                  "a second click on the chevron left its presets open");
       }},
      {"a Filter Gallery category's name",
       [](test::ControlClient& c, test::WindowSession& s) {
         if (call(c, "ui.menu.invoke", {{"command", "filter.filterGallery"}})["ok"] != true) return false;
         return s.inspect_until([](const json& j) { return j["widgets"].contains("qv-gallery-category.1"); })
             ["widgets"]
                 .contains("qv-gallery-category.1");
       },
       "qv-gallery-category.1", [](const json& j) { return json(widgets_starting(j, "qv-gallery-effect.")); },
       [](test::ControlClient&, test::WindowSession& s) {
         s.click_widget("qv-gallery-cancel");
         (void)s.inspect_until([](const json& j) { return j["modal"].is_null(); });
       }},
      {"the Color Picker's current colour",
       [](test::ControlClient& c, test::WindowSession& s) {
         (void)call(c, "engine.execute",
                    {{"command", "tools.setColors"}, {"params", {{"foreground", {0, 0, 0, 1}}}}});
         (void)test::settled(c);
         if (!s.click_widget("swatch.foreground")) return false;
         const std::string hex = widget_ending(
             s.inspect_until([](const json& j) { return !widget_ending(j, "picker.hex").empty(); }), "picker.hex");
         if (hex.empty() || !s.click_widget(hex, 2)) return false;
         (void)call(c, "ui.type", {{"text", "1e90ff"}});
         return s.inspect_until([](const json& j) {
                  return !j["dialogs"].empty() && j["dialogs"][0]["fields"]["color"] == "#1e90ff";
                })["dialogs"]
                    .size() == 1;
       },
       "picker.current",
       [](const json& j) { return j["dialogs"].empty() ? json() : j["dialogs"][0]["fields"]["color"]; },
       [](test::ControlClient& c, test::WindowSession& s) {
         (void)call(c, "ui.key", {{"key", "Escape"}});
         (void)s.inspect_until([](const json& j) { return j["dialogs"].empty(); });
       }},
  };
  return all;
}

void walk_controls(test::ControlClient& c, test::WindowSession& s, const test::XKeys& x, std::vector<Seen>& seen) {
  if (!s.expect(test::execute_command(c, "file.new", {{"width", 64}, {"height", 48}})["ok"] == true, "new")) return;
  for (const Case& k : cases()) {
    Seen& v = seen.emplace_back();
    if (!s.expect(k.open(c, s), std::string("could not open ") + k.name)) return;
    v.before = test::settled(c);
    const std::string id = widget_ending(v.before, k.control);
    if (!s.expect(!id.empty(), std::string("no widget ") + k.control)) return;
    const std::string on = test::middle_of(s.widget_rect(id));
    const std::string off = test::words_at(v.before["window"]["width"].get<double>() * 0.4,
                                           v.before["window"]["height"].get<double>() * 0.55);
    if (!s.expect(x.run("mousemove " + on + " mousedown 1 mousemove " + off + " mouseup 1"), "drag off")) return;
    v.dragged_off = test::after_frames(s);
    if (!s.expect(x.run("mousemove " + on + " click 1"), "click")) return;
    const json was = k.probe(v.before);
    v.clicked = s.inspect_until([&](const json& j) { return k.probe(j) != was; });
    k.close(c, s);
  }
}

TEST(WindowPressRelease, HandDrawnControlsActOnAReleaseOverThemAndADragOffDoesNothing) {
  for (const auto pause : {std::chrono::milliseconds(0), std::chrono::milliseconds(120)}) {
    SCOPED_TRACE("frame pause " + std::to_string(pause.count()) + " ms");
    std::vector<Seen> seen;
    test::walk_on_xvfb([&](test::ControlClient& c, test::WindowSession& s,
                           const test::XKeys& x) { walk_controls(c, s, x, seen); },
                       pause);
    if (HasFatalFailure() || IsSkipped()) return;
    ASSERT_EQ(seen.size(), cases().size());
    for (size_t i = 0; i < seen.size(); ++i) {
      const Case& k = cases()[i];
      SCOPED_TRACE(k.name);
      const json was = k.probe(seen[i].before);
      EXPECT_EQ(k.probe(seen[i].dragged_off), was) << "a press dragged off it acted";
      EXPECT_NE(k.probe(seen[i].clicked), was) << "a click on it did nothing";
    }
  }
}

}  // namespace
}  // namespace qv::app::window_press_release_test
