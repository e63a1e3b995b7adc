// Modifiers, clicks and wheel notches that a slow window polls in one frame, with real keys and pointer
// on an Xvfb screen (xdotool, nothing waited for between them): each lands as the hand made it, as the
// same done slowly does.
// A click straight from another Layers row's eye (or a tab's cross) onto a row's body or thumbnail (or
// another tab), the move and the press in one frame: before, the toolkit kept the press from the row
// while the item the pointer had been over in the last frame was not the row's, and the click was lost
// (a Ctrl-click of a thumbnail loaded nothing, a Shift-click selected no range). The same from the row's
// own eye: the pointer's last place was still on the row, so the press went to neither row nor eye.
// Ctrl+wheel notches polled with the Ctrl's release, a Ctrl pressed after a plain notch, and notches at
// two places: before, the toolkit read the frame's notches together with its last modifiers and pointer
// place, so the zoom scrolled, the scroll zoomed, and both notches zoomed about the last place.
// Values typed into a dialog's fields with Tab between them, all in one poll: before, the Tab's release
// waited with the keys typed after it, the toolkit took the Tab for held and stepped again, and a key
// typed again later in the poll (the window system drops the first release then) came as a held key's
// repeat, so the values after the first Tab went to other fields or nowhere.
// A click on OK straight after a value and a Tab, in one poll: before, the press came in the Tab's frame
// (or the next), the field the Tab reached took the focus from it as the Tab landed, and its release
// clicked nothing, so the dialog stayed open with nothing applied.
// A drop-down's open list walked by keys: before, its arrows, Return and Space did nothing (the window
// leaves the toolkit's own keyboard navigation off), and the Return meant for the list confirmed the
// dialog behind it.
// Presses of one key sent at once (Down Down Return in a drop-down's list, Tab Tab across a slider):
// before, the window system's report of all but the first as a held key's repeats went on to the toolkit,
// which counted them by how long the key looked held: one step on a quick window, any number on a slow one.
// The Move tool took two arrow taps sent at once for one held arrow: one step of two pixels.
// A drop-down ringed by Tab and pressed by Space: before, that Space also picked the current row of the
// list it opened, which closed it again at once, so Space on a ringed drop-down seemed to do nothing.
// A layer's name typed straight after the double click that opens its rename field: before, the field was
// asked for the caret as the double click's release was drawn and took it only as the next frame began,
// without that frame's text, so the keys typed meanwhile reached no field and Return kept the old name.
// A Ctrl+Z typed straight after the Return that renamed: before, the closed field still held the keys as
// the next frame began (the toolkit's flag was worked out before the Return, and it lets go of an item
// only a frame after the item is last drawn), so the Ctrl+Z went to no field and undid nothing.
// Both on a quick window too, where the double click's press, its release and the keys come in frames of
// their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/xvfb_walk.hpp"

namespace qv::app::window_keys_frame_test {
namespace {

using nlohmann::json;
using test::call;
using test::widget_ending;
using test::after_frames;
using test::middle_of;
using test::words_at;
using test::layer_row_named;


TEST(WindowKeysFrame, AQuickClickFromAnotherRowsEyeOrATabsCrossIsTheClickOfWhatItLandsOn) {
  struct Case {
    const char* what;
    const char* key;      // held for the click ("" for none)
    const char* target;   // the row clicked
    bool thumbnail;       // on its thumbnail rather than its body
    bool own_eye = false;  // the pointer rests on the target's own eye rather than A's
  };
  const Case cases[] = {
      {"Ctrl-click of B's thumbnail", "ctrl", "B", true},
      {"Shift-click of D's row", "shift", "D", false},
      {"Ctrl-click of C's row", "ctrl", "C", false},
      {"click of C's row", "", "C", false},
      {"Ctrl-click of B's thumbnail, from its own eye", "ctrl", "B", true, true},
      {"click of D's row, from its own eye", "", "D", false, true},
  };
  std::vector<json> outcomes;  // per case: the selected layers' names and the selection's bounds
  json tab_width;  // the active document's width once the first tab was clicked
  test::walk_on_xvfb(
      [&](test::ControlClient& c, test::WindowSession& s, const test::XKeys& x) {
        const auto run = [&](const std::string& id, json p = json::object()) {
          return s.expect(test::execute_command(c, id, std::move(p))["ok"] == true, id);
        };
        if (!run("file.new", {{"width", 400}, {"height", 300}})) return;
        for (const char* name : {"A", "B", "C", "D"}) run("layer.new.layer", {{"name", name}});
        const json rows = after_frames(s);
        const auto id_of = [&](const char* name) { return layer_row_named(rows, name)["id"]; };
        if (!s.expect(id_of("A").is_number() && id_of("D").is_number(), "no rows: " + rows["layerRows"].dump())) return;
        run("layer.select", {{"layer", id_of("B")}});
        run("select.rect", {{"x", 50}, {"y", 50}, {"width", 100}, {"height", 100}});
        run("edit.fill", {{"contents", "black"}});
        for (const Case& k : cases) {
          (void)test::execute_command(c, "select.deselect");  // refused while nothing is selected
          run("layer.select", {{"layer", id_of("A")}});
          // The pointer rests on an eye, then goes to the target and clicks, all in one frame.
          const json target = layer_row_named(rows, k.target);
          (void)x.run("mousemove " + middle_of((k.own_eye ? target : layer_row_named(rows, "A"))["eye"]));
          (void)after_frames(s);
          const std::string to = k.thumbnail ? middle_of(target["thumbnail"])
                                             : words_at(target["rect"][0].get<double>() + 150,
                                                        (target["rect"][1].get<double>() + target["rect"][3].get<double>()) / 2);
          const std::string key = k.key;
          (void)x.run((key.empty() ? "" : "keydown --delay 0 " + key + " ") + "mousemove " + to + " click 1" +
                      (key.empty() ? "" : " keyup --delay 0 " + key));
          const json j = after_frames(s);
          json names = json::array();
          for (const json& r : j["layerRows"])
            if (r["selected"] == true) names.push_back(r["name"]);
          outcomes.push_back({names, j["document"]["selectionBounds"]});
        }
        // A second document, in a theme whose tabs are the toolkit's items; the pointer rests on the
        // second tab's cross, then clicks the first tab.
        if (!run("file.new", {{"width", 200}, {"height", 100}})) return;
        s.expect(call(c, "ui.set", {{"theme", "classic"}})["ok"] == true, "theme");
        const json two = after_frames(s);
        const json& widgets = two["widgets"];
        if (!s.expect(widgets.contains("qv-doctab-0") && widgets.contains("qv-doctab-x-1"), "no tabs: " + widgets.dump()))
          return;
        (void)x.run("mousemove " + middle_of(widgets["qv-doctab-x-1"]));
        (void)after_frames(s);
        const json& tab = widgets["qv-doctab-0"];
        (void)x.run("mousemove " + words_at(tab[0].get<double>() + 12, (tab[1].get<double>() + tab[3].get<double>()) / 2) +
                    " click 1");
        tab_width = after_frames(s)["document"]["width"];
      },
      std::chrono::milliseconds(80));
  if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
  ASSERT_EQ(outcomes.size(), std::size(cases));
  const json square = {50, 50, 100, 100};
  const json expected[] = {
      {{"A"}, square},
      {{"D", "C", "B", "A"}, nullptr},
      {{"C", "A"}, nullptr},
      {{"C"}, nullptr},
      {{"A"}, square},
      {{"D"}, nullptr},
  };
  for (size_t i = 0; i < outcomes.size(); ++i) EXPECT_EQ(outcomes[i], expected[i]) << cases[i].what;
  EXPECT_EQ(tab_width, 400) << "the click on the first tab did not take it";
}

// Ctrl+wheel notches on a window whose frames are slower than the hand, each case sent at once and then
// slowly (a pause between its events): the view ends the same.
TEST(WindowKeysFrame, WheelNotchesOnASlowWindowActWithTheModifiersAndAtThePlaceOfEach) {
  struct Case {
    const char* what;
    bool ctrl_before;                // Ctrl is pressed, and taken, before the case starts
    std::vector<std::string> steps;  // xdotool's words; the slow run pauses between them
    double zoom;                     // the zoom they end at, from 1
  };
  const auto at = [](double x, double y) { return "mousemove " + words_at(x, y); };
  // Per case: the view at once, the view slowly, and the zoom both should reach.
  std::map<std::string, std::pair<std::array<json, 2>, double>> views;
  test::walk_on_xvfb(
      [&](test::ControlClient& c, test::WindowSession& s, const test::XKeys& x) {
        if (!s.expect(test::execute_command(c, "file.new", {{"width", 400}, {"height", 300}})["ok"] == true, "new"))
          return;
        (void)after_frames(s);
        const std::optional<test::WindowSession::CanvasPoints> p = s.canvas_points();
        if (!p) return;
        const auto a = p->at(60, 60), b = p->at(300, 250);
        const Case cases[] = {
            {"notches, then the Ctrl let go", true, {"click 4", "click 4", "click 4", "keyup --delay 0 ctrl"}, std::exp(0.6)},
            {"a plain notch, then Ctrl and a notch",
             false,
             {at(a[0], a[1]), "click 4", "keydown --delay 0 ctrl", "click 4", "keyup --delay 0 ctrl"},
             std::exp(0.2)},
            {"Ctrl notches at two places",
             true,
             {at(a[0], a[1]), "click 4", at(b[0], b[1]), "click 4", "keyup --delay 0 ctrl"},
             std::exp(0.4)},
        };
        for (const Case& k : cases)
          for (const bool slowly : {false, true}) {
            (void)call(c, "ui.set", {{"zoom", 1.0}, {"center", {200, 150}}});
            (void)x.run(at(a[0], a[1]) + (k.ctrl_before ? " keydown --delay 0 ctrl" : ""));
            (void)after_frames(s);
            std::string words;
            for (const std::string& step : k.steps) words += step + (slowly ? " sleep 0.5 " : " ");
            (void)x.run(words);
            views[k.what].first[slowly ? 1 : 0] = after_frames(s)["views"][0];
            views[k.what].second = k.zoom;
          }
      },
      std::chrono::milliseconds(400));
  if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
  ASSERT_EQ(views.size(), 3u);
  for (const auto& [what, outcome] : views) {
    SCOPED_TRACE(what);
    const auto& [seen, zoom] = outcome;
    ASSERT_TRUE(seen[0].is_object() && seen[1].is_object());
    EXPECT_NEAR(seen[1]["zoom"].get<double>(), zoom, 1e-3) << "done slowly";
    EXPECT_NEAR(seen[0]["zoom"].get<double>(), zoom, 1e-3) << "at once";
    for (size_t i = 0; i < 2; ++i)
      EXPECT_NEAR(seen[0]["center"][i].get<double>(), seen[1]["center"][i].get<double>(), 0.5);
  }
}

// The fields of the dialog in front, without its markers; null while none is open.
json dialog_values(const json& snapshot) {
  if (snapshot["dialogs"].empty()) return nullptr;
  json out = json::object();
  for (const auto& [key, value] : snapshot["dialogs"].back()["fields"].items())
    if (!key.starts_with("__")) out[key] = value;
  return out;
}

// xdotool's words for typing `text` as key presses (a "type" takes every word after it for its text).
std::string keys_for(const std::string& text) {
  std::string out = "key --delay 0";
  for (const char c : text) out += c == '.' ? std::string(" period") : " " + std::string(1, c);
  return out + " ";
}

TEST(WindowKeysFrame, ValuesTypedWithTabsOnASlowWindowGoToTheirFields) {
  struct Case {
    const char* command;
    const char* first;  // the field clicked before typing
    std::string keys;   // xdotool's words, sent at once
    json values;        // what the dialog's fields then hold
  };
  // The Tabs that cross a slider are sent 10 ms apart, still within one slow frame, and at once: within
  // two milliseconds the window system reports the second as the first one's repeat, its release dropped.
  const std::string tab = "key --delay 0 Tab ", tab_tab = "key --delay 10 Tab Tab ";
  const Case cases[] = {
      {"image.adjustments.levels",
       "-inBlack",
       keys_for("10") + tab + keys_for("1.5") + tab + keys_for("240") + tab + keys_for("5") + tab +
           keys_for("250"),
       {{"inBlack", 10.0}, {"gamma", 1.5}, {"inWhite", 240.0}, {"outBlack", 5.0}, {"outWhite", 250.0}}},
      {"image.adjustments.brightnessContrast",
       "-brightness-field",
       keys_for("25") + tab_tab + keys_for("40"),
       {{"brightness", 25.0}, {"contrast", 40.0}}},
      {"image.adjustments.brightnessContrast",
       "-brightness-field",
       keys_for("15") + "key --delay 0 Tab Tab " + keys_for("30"),
       {{"brightness", 15.0}, {"contrast", 30.0}}},
      {"image.canvasSize",
       "qv-size-width",
       keys_for("500") + tab_tab + keys_for("350"),
       {{"width", 500.0}, {"height", 350.0}}},
  };
  std::vector<json> typed;
  json confirmed, created;
  test::walk_on_xvfb(
      [&](test::ControlClient& c, test::WindowSession& s, const test::XKeys& x) {
        if (!s.expect(test::execute_command(c, "file.new", {{"width", 400}, {"height", 300}})["ok"] == true,
                      "new"))
          return;
        const auto open_and_type = [&](const Case& k) {
          s.expect(call(c, "ui.menu.invoke", {{"command", k.command}})["ok"] == true, k.command);
          const json field = widget_ending(after_frames(s), k.first);
          if (!s.expect(field.is_array(), std::string("no field ") + k.first)) return json();
          (void)x.run("mousemove " + middle_of(field) + " click 1");
          (void)after_frames(s);
          (void)x.run(k.keys);
          // Each key takes a few frames of its own: up to 60 for the lot, or until all are in.
          return s.inspect_until_frames(
              [&](const json& j) {
                const json v = dialog_values(j);
                return v.is_object() && std::ranges::all_of(k.values.items(), [&](const auto& e) {
                         return v.contains(e.key()) && v[e.key()] == e.value();
                       });
              },
              60);
        };
        for (const Case& k : cases) {
          typed.push_back(dialog_values(open_and_type(k)));
          (void)x.run("key Escape");
          (void)after_frames(s);
        }
        // The Levels values and the Return that ends them: the command runs once, with them.
        const size_t steps = s.inspect()["document"]["history"].size();
        Case levels = cases[0];
        levels.keys += "key --delay 0 Return";
        (void)open_and_type(levels);
        // The filter runs as a job: its step comes once it ends; a second run would come right after.
        (void)s.inspect_until_frames(
            [&](const json& j) { return j["dialogs"].empty() && j["document"]["history"].size() > steps; },
            60);
        const json after = after_frames(s);
        confirmed = {after["dialogs"].size(), after["document"]["history"].size() - steps,
                     after["document"]["history"].back()};
        // New Document's width, the unit box passed, its height and the Return that creates it.
        (void)x.run("key ctrl+n");
        const json field = widget_ending(after_frames(s), "qv-nd-width");
        if (!s.expect(field.is_array(), "no width field")) return;
        (void)x.run("mousemove " + middle_of(field) + " click 1");
        (void)after_frames(s);
        (void)x.run(keys_for("12.5") + tab_tab + keys_for("40") + "key --delay 0 Return");
        const json made = s.inspect_until_frames([](const json& j) { return j["dialogs"].empty(); }, 40);
        created = {made["dialogs"].size(), made["session"]["documents"].size(), made["document"]["width"],
                   made["document"]["height"]};
      },
      std::chrono::milliseconds(400));
  if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
  ASSERT_EQ(typed.size(), std::size(cases));
  for (size_t i = 0; i < typed.size(); ++i) {
    SCOPED_TRACE(cases[i].command);
    ASSERT_TRUE(typed[i].is_object()) << "the dialog closed";
    for (const auto& [key, value] : cases[i].values.items()) EXPECT_EQ(typed[i][key], value) << key;
  }
  EXPECT_EQ(confirmed, json({0, 1, "Levels"})) << "Return ran Levels once and closed it";
  EXPECT_EQ(created, json({0, 2, 13, 40})) << "the document made with the typed size";
}

// Every dialog `snapshot` shows cancelled, and the frames that close them drawn.
void close_dialogs(test::ControlClient& c, test::WindowSession& s, const json& snapshot) {
  for (const json& d : snapshot["dialogs"]) (void)call(c, "ui.dialog.cancel", {{"dialog", d["id"]}});
  (void)after_frames(s);
}

// Opens each case's drop-down with a click, sends its keys at once and notes what the dialog then holds,
// on a window whose every frame rests `frame_pause`.
void walk_drop_downs_by_keys(std::chrono::milliseconds frame_pause) {
  struct Case {
    const char* command;
    const char* box;    // the drop-down's name
    std::string keys;   // xdotool's words once its list is open, sent at once
    const char* field;  // the dialog's field it sets
    json value;         // what the field then holds
    const char* click = nullptr;  // a widget clicked after the pick, whose click the pick steers
    const char* tabs = nullptr;   // the Tabs that ring the box, which Space then opens, in place of the click
  };
  const Case cases[] = {
      {"file.export.exportAs", "qv-combo.export-format", "key --delay 0 Down Return", "format", "jpg"},
      {"file.export.exportAs", "qv-combo.export-format", "key --delay 0 Down space", "format", "jpg"},
      {"filter.noise.addNoise", "addNoise-distribution", "key --delay 0 Down KP_Enter", "distribution", "gaussian"},
      // Return with no arrow keeps the current row and closes the list, and only the list.
      {"file.export.exportAs", "qv-combo.export-format", "key --delay 0 Return", "format", "png"},
      // The lists drawn outside the shared choice box walk the same way: a form's, and Curves' Channel,
      // whose pick decides which channel's curve a click on the graph bends.
      {"select.loadSelection", "qv-combo.field.channel", "key --delay 0 Down Return", "channel", "composite"},
      {"select.loadSelection", "qv-combo.field.operation", "key --delay 0 Down space", "operation", "add"},
      {"image.adjustments.curves", "-channel", "key --delay 0 Down Return", "red", 3, "-curve-graph"},
      // Each press of one key sent at once is a row: the window system reports all but the first as a
      // held key's repeats, which the toolkit counts by how long the key looked held.
      {"file.export.exportAs", "qv-combo.export-format", "key --delay 0 Down Down Return", "format", "webp"},
      {"file.export.exportAs", "qv-combo.export-format", "key --delay 0 Down Down Down Return", "format", "tif"},
      {"file.export.exportAs", "qv-combo.export-format", "key --delay 0 Down Down Down Up Return", "format", "webp"},
      // Space on a box the Tabs ringed, sent with them, opens its list and picks nothing.
      {"select.loadSelection", "qv-combo.field.channel", "key --delay 0 Down space", "channel", "composite", nullptr,
       "Tab"},
      {"select.loadSelection", "qv-combo.field.operation", "key --delay 0 Down space", "operation", "add", nullptr,
       "Tab Tab Tab"},
      {"image.adjustments.curves", "-channel", "key --delay 0 Down space", "red", 3, "-curve-graph", "Tab"},
  };
  std::vector<json> outcomes;  // per case: the field, whether its list is still open, the dialogs, the save browser
  test::walk_on_xvfb(
      [&](test::ControlClient& c, test::WindowSession& s, const test::XKeys& x) {
        if (!s.expect(test::execute_command(c, "file.new", {{"width", 200}, {"height", 150}})["ok"] == true, "new"))
          return;
        for (const Case& k : cases) {
          s.expect(call(c, "ui.menu.invoke", {{"command", k.command}})["ok"] == true, k.command);
          const json box = widget_ending(
              s.inspect_until_frames([&](const json& j) { return widget_ending(j, k.box).is_array(); }, 30), k.box);
          if (!s.expect(box.is_array(), std::string("no drop-down ") + k.box)) return;
          const auto list_open = [](const json& j) {
            bool open = false;
            for (const auto& [name, rect] : j["widgets"].items()) open = open || name.starts_with("qv-choice.");
            return open;
          };
          if (k.tabs) {
            (void)x.run(std::string("key --delay 0 ") + k.tabs + " space");
            s.expect(list_open(after_frames(s)), std::string(k.box) + ": Space on the ringed box left its list shut");
          } else {
            (void)x.run("mousemove " + middle_of(box) + " click 1");
            (void)after_frames(s);
          }
          (void)x.run(k.keys);
          json j = after_frames(s);
          const bool open = list_open(j);
          if (k.click) {
            (void)x.run("mousemove " + middle_of(widget_ending(j, k.click)) + " click 1");
            j = after_frames(s);
          }
          const json fields = dialog_values(j);
          json field = fields.is_object() ? fields[k.field] : json();
          if (k.click) field = field.is_array() ? json(field.size()) : json();  // the curve's points
          outcomes.push_back({field, open, j["dialogs"].size(), j["fileDialog"].is_null()});
          close_dialogs(c, s, j);
        }
      },
      frame_pause);
  if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
  ASSERT_EQ(outcomes.size(), std::size(cases));
  for (size_t i = 0; i < outcomes.size(); ++i)
    EXPECT_EQ(outcomes[i], json({cases[i].value, false, 1, true})) << cases[i].command << ": " << cases[i].keys;
}

TEST(WindowKeysFrame, ADropDownsListWalkedByKeysPicksTheRowTheyReach) {
  walk_drop_downs_by_keys(std::chrono::milliseconds(300));
}

TEST(WindowKeysFrame, ADropDownsListWalkedByKeysOnAQuickWindowPicksTheRowTheyReach) {
  walk_drop_downs_by_keys({});
}

// Two arrow presses sent at once with the Move tool: two nudges of a pixel, each a step of its own, as
// two taps made slowly are (a held arrow's repeats make one step).
TEST(WindowKeysFrame, TwoArrowTapsSentAtOnceNudgeTwiceAsTwoSteps) {
  json before, after;  // the top layer's bounds and the history's length
  test::walk_on_xvfb([&](test::ControlClient& c, test::WindowSession& s, const test::XKeys& x) {
    if (!s.expect(test::execute_command(c, "file.new", {{"width", 200}, {"height", 150}})["ok"] == true, "new"))
      return;
    // A copy of the background, which moves (the background itself keeps its place).
    if (!s.expect(test::execute_command(c, "layer.duplicate")["ok"] == true, "duplicate")) return;
    (void)call(c, "ui.set", {{"tool", "Move"}});
    const auto facts = [](const json& j) {
      return json({j["document"]["layers"][0]["bounds"], j["document"]["history"].size(), j["document"]["history"]});
    };
    before = facts(after_frames(s));
    (void)x.run("key --delay 0 Right Right");
    after = facts(s.inspect_until_frames(
        [&](const json& j) { return j["document"]["history"].size() >= before[1].get<size_t>() + 2; }, 30));
  });
  if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(before[0].is_array() && after[0].is_array()) << before << after;
  EXPECT_EQ(after[0][0].get<int64_t>() - before[0][0].get<int64_t>(), 2) << before << after;
  EXPECT_EQ(after[1].get<size_t>() - before[1].get<size_t>(), 2u) << "one step a tap" << before << after;
}

// A value typed, a Tab and a click on OK, all in one poll: the dialog closes once, having run with it.
TEST(WindowKeysFrame, AClickOnOkStraightAfterATabConfirmsTheDialog) {
  struct Case {
    const char* command;
    const char* first;  // the field clicked before typing
    const char* label;  // the step the command makes
  };
  const Case cases[] = {
      {"image.adjustments.levels", "-inBlack", "Levels"},
      {"image.adjustments.brightnessContrast", "-brightness-field", "Brightness/Contrast"},
  };
  std::vector<json> outcomes;  // per case: the dialogs left, the steps made and the last one's label
  test::walk_on_xvfb(
      [&](test::ControlClient& c, test::WindowSession& s, const test::XKeys& x) {
        if (!s.expect(test::execute_command(c, "file.new", {{"width", 200}, {"height", 150}})["ok"] == true, "new"))
          return;
        for (const Case& k : cases) {
          const size_t steps = s.inspect()["document"]["history"].size();
          s.expect(call(c, "ui.menu.invoke", {{"command", k.command}})["ok"] == true, k.command);
          const json opened = after_frames(s);
          const json field = widget_ending(opened, k.first);
          const json ok = opened["widgets"]["dialog." + opened["dialogs"].back()["id"].dump() + ".ok"];
          if (!s.expect(field.is_array() && ok.is_array(), std::string("no field or OK in ") + k.command)) return;
          (void)x.run("mousemove " + middle_of(field) + " click 1");
          (void)after_frames(s);
          (void)x.run(keys_for("20") + "key --delay 0 Tab mousemove " + middle_of(ok) + " click 1");
          (void)s.inspect_until_frames(
              [&](const json& i) { return i["dialogs"].empty() && i["document"]["history"].size() > steps; }, 40);
          const json after = after_frames(s);
          outcomes.push_back({after["dialogs"].size(), after["document"]["history"].size() - steps,
                              after["document"]["history"].back()});
          close_dialogs(c, s, after);
        }
      },
      std::chrono::milliseconds(300));
  if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
  ASSERT_EQ(outcomes.size(), std::size(cases));
  for (size_t i = 0; i < outcomes.size(); ++i)
    EXPECT_EQ(outcomes[i], json({0, 1, cases[i].label})) << cases[i].command;
}

// A click on a Layers row or eye and a shortcut typed straight after it, polled together: the key
// comes in the frame after the click's release. Before, that frame read the toolkit's keyboard flag as
// the release frame began, when the clicked item was still held, and left the field-editing chords
// (Ctrl+Z, Ctrl+A) to a text field there was none of: the chord typed after the click did nothing.
TEST(WindowKeysFrame, AShortcutTypedStraightAfterAPanelClickActsAfterTheClick) {
  struct Case {
    const char* what;
    const char* layer;  // the row clicked
    bool eye;           // on its eye rather than its body
    const char* keys;   // xdotool's words, sent with the click
    json expected;      // the row's visibility and selection (null once it went), the history's length
                        // and whether there is a selection
  };
  const Case cases[] = {
      {"an eye clicked, then Ctrl+Z", "C", true, "key --delay 0 ctrl+z", {true, false, 6, false}},
      {"a row clicked, then Delete", "C", false, "key --delay 0 Delete", {nullptr, nullptr, 7, false}},
      {"a row clicked, then Ctrl+A", "B", false, "key --delay 0 ctrl+a", {true, true, 8, true}},
  };
  std::vector<json> outcomes;
  test::walk_on_xvfb(
      [&](test::ControlClient& c, test::WindowSession& s, const test::XKeys& x) {
        const auto run = [&](const std::string& id, json p = json::object()) {
          return s.expect(test::execute_command(c, id, std::move(p))["ok"] == true, id);
        };
        if (!run("file.new", {{"width", 200}, {"height", 150}})) return;
        for (const char* name : {"A", "B", "C", "D", "E"}) run("layer.new.layer", {{"name", name}});
        s.expect(call(c, "ui.set", {{"panels", {{"properties", false}}}})["ok"] == true, "panels");
        for (const Case& k : cases) {
          const json rows = after_frames(s);
          const json target = layer_row_named(rows, k.layer);
          if (!s.expect(target.is_object(), std::string("no row ") + k.layer + ": " + rows["layerRows"].dump())) return;
          const json& r = target["rect"];
          const std::string to = k.eye ? middle_of(target["eye"])
                                       : words_at(r[0].get<double>() + 150, (r[1].get<double>() + r[3].get<double>()) / 2);
          (void)x.run("mousemove " + to + " click 1 " + k.keys);
          const json j = after_frames(s);
          const json row = layer_row_named(j, k.layer);
          const json& d = j["document"];
          outcomes.push_back({row.is_object() ? row["visible"] : json(), row.is_object() ? row["selected"] : json(),
                              d["history"].size(), d["hasSelection"]});
        }
      },
      std::chrono::milliseconds(80));
  if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
  ASSERT_EQ(outcomes.size(), std::size(cases));
  for (size_t i = 0; i < outcomes.size(); ++i) EXPECT_EQ(outcomes[i], cases[i].expected) << cases[i].what;
}

TEST(WindowKeysFrame, ANameTypedStraightAfterTheDoubleClickThatOpensARenameFieldIsTheLayersHoweverTheTypingEnds) {
  struct Case {
    const char* what;
    std::string end;    // xdotool's words after the name; "canvas", "row X" or "eye X" for a click there
    const char* name;   // the layer's name then
    const char* selected;
    const char* also = nullptr;  // a history step the click itself makes, after the rename's
  };
  const Case cases[] = {
      {"Return", "key --delay 0 Return", "sky2", "sky2"},
      {"Tab", "key --delay 0 Tab", "sky2", "sky2"},
      {"Escape", "key --delay 0 Escape", "B", "B"},
      {"a click on the canvas", "canvas", "sky2", "sky2"},
      // The Ctrl+Z undoes the rename, at once or once the window has gone idle after the Return.
      {"Return, then Ctrl+Z at once", "key --delay 0 Return key --delay 0 ctrl+z", "B", "B"},
      {"Return, then Ctrl+Z a second later", "key --delay 0 Return sleep 1 key --delay 0 ctrl+z", "B", "B"},
      {"a click on the row below", "row A", "sky2", "A"},
      // The row above is drawn before the field: its click must not drop the name either.
      {"a click on the row above", "row C", "sky2", "C"},
      {"a click on the eye of the row above", "eye C", "sky2", "sky2", "Layer Visibility"},
  };
  // A slow window polls the double click and the keys together; a quick one takes the double click's
  // press and release in frames of their own, the keys arriving a frame or two later.
  for (const auto pause : {std::chrono::milliseconds(400), std::chrono::milliseconds(0)}) {
    SCOPED_TRACE("a frame pause of " + std::to_string(pause.count()) + " ms");
    std::vector<json> seen;
    test::walk_on_xvfb(
        [&](test::ControlClient& c, test::WindowSession& s, const test::XKeys& x) {
          const auto run = test::command_runner(c, s);
          if (!run("file.new", {{"width", 400}, {"height", 300}})) return;
          for (const char* name : {"A", "B", "C"}) run("layer.new.layer", {{"name", name}});
          (void)call(c, "ui.set", {{"tool", "RectMarquee"}});
          const json rows = after_frames(s);
          const std::optional<test::WindowSession::CanvasPoints> p = s.canvas_points();
          if (!p) return;
          const auto canvas = p->at(200, 150);
          for (const Case& k : cases) {
            const json before = after_frames(s);
            const json b = layer_row_named(before, "B");
            if (!s.expect(b.is_object() && b["nameRect"].is_array(),
                          std::string("no name of B before ") + k.what))
              return;
            run("layer.select", {{"layer", b["id"]}});
            const size_t steps = before["document"]["history"].size();
            const std::string place = k.end.substr(0, 4);
            const std::string end =
                k.end == "canvas" ? "mousemove " + words_at(canvas[0], canvas[1]) + " click 1"
                : place == "row "
                    ? "mousemove " + middle_of(layer_row_named(rows, k.end.substr(4))["rect"]) + " click 1"
                : place == "eye "
                    ? "mousemove " + middle_of(layer_row_named(rows, k.end.substr(4))["eye"]) + " click 1"
                    : k.end;
            // Past the double-click time since the last case's clicks, which a quick window takes in a
            // blink: this double click must not go on from them as a triple one.
            (void)x.run("sleep 0.5 mousemove " + middle_of(b["nameRect"]) +
                        " click --repeat 2 --delay 40 1 key --delay 0 s k y 2 " + end);
            const json j = after_frames(s);
            json selected = json::array();
            for (const json& r : j["layerRows"])
              if (r["selected"] == true) selected.push_back(r["name"]);
            json labels = json::array();
            for (size_t i = steps; i < j["document"]["history"].size(); ++i)
              labels.push_back(j["document"]["history"][i]);
            seen.push_back(
                {{"names", {j["layerRows"][0]["name"], j["layerRows"][1]["name"], j["layerRows"][2]["name"]}},
                 {"selected", selected},
                 {"steps", labels},
                 {"tool", j["tool"]},
                 {"field", j["widgets"].contains("qv-layer-rename")}});
            // B again for the next case.
            for (const json& r : j["layerRows"])
              if (r["name"] == "sky2") run("layer.setProps", {{"layer", r["id"]}, {"name", "B"}});
            for (const json& r : j["layerRows"])
              if (r["visible"] == false) run("layer.setProps", {{"layer", r["id"]}, {"visible", true}});
            (void)test::execute_command(c, "select.deselect");  // refused while nothing is selected
          }
        },
        pause);
    if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
    ASSERT_EQ(seen.size(), std::size(cases));
    for (size_t i = 0; i < seen.size(); ++i) {
      const Case& k = cases[i];
      const bool renamed = std::string(k.name) != "B";
      const json expected = {{"names", {"C", k.name, "A"}},
                             {"selected", {k.selected}},
                             {"steps", !renamed ? json::array()
                                       : k.also ? json{"Layer Properties", k.also}
                                                : json{"Layer Properties"}},
                             {"tool", "RectMarquee"},
                             {"field", false}};
      EXPECT_EQ(seen[i], expected) << k.what;
    }
  }
}

}  // namespace
}  // namespace qv::app::window_keys_frame_test
