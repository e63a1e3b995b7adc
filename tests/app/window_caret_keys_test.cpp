// A caret or editing key held in a text field of the window, its repeats queued up behind a slow frame:
// each repeat moves the caret, extends the selection or deletes, as on a fast window. Before, the
// toolkit asked once a frame whether the key was down, so a frame's press and repeats acted once: a
// Backspace held for five repeats took one character. On SDL's offscreen driver, each held key's press
// and repeats all come in one frame (the control port's "repeat"); on an Xvfb screen, the window system's
// own repeats of a key that xdotool holds, polled by frames slowed to 400 ms.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "support/xvfb_walk.hpp"

namespace qv::app::window_caret_keys_test {
namespace {

using nlohmann::json;
using test::call;
using test::layer_row_named;

// Opens the rename field of the layer named `name` (a double click on its name) with its text all
// selected, so what is typed next replaces it; false when the field did not come.
bool open_rename(test::WindowSession& s, test::ControlClient& c, const std::string& name) {
  const json row = layer_row_named(
      s.inspect_until([&](const json& j) { return layer_row_named(j, name).is_object(); }), name);
  if (!s.expect(row.is_object() && row["nameRect"].is_array(), "no row named " + name)) return false;
  const json& r = row["nameRect"];
  const double x = (r[0].get<double>() + r[2].get<double>()) / 2,
               y = (r[1].get<double>() + r[3].get<double>()) / 2;
  (void)call(c, "ui.click", {{"x", x}, {"y", y}, {"count", 2}});
  const json field = s.inspect_until([](const json& j) { return j["widgets"].contains("qv-layer-rename"); });
  if (!s.expect(field["widgets"].contains("qv-layer-rename"), "no rename field for " + name)) return false;
  (void)call(c, "ui.key", {{"key", "a"}, {"ctrl", true}});
  return true;
}

TEST(WindowCaretKeys, AHeldKeysRepeatsInOneFrameEachLandInTheRenameField) {
  struct Step {
    const char* key;  // a key held for `repeats` repeats after its press, or "" to type `text`
    json mods;
    int repeats;
    const char* text;
  };
  struct Case {
    const char* typed;
    std::vector<Step> steps;
    const char* name;  // the layer's name after Enter
  };
  const json none = json::object(), shift = {{"shift", true}}, ctrl = {{"ctrl", true}};
  const std::vector<Case> cases = {
      {"abcdefgh", {{"Backspace", none, 4, ""}}, "abc"},
      {"abcdefgh", {{"Left", none, 5, ""}, {"", none, 0, "X"}}, "abXcdefgh"},
      {"abcdefgh", {{"Left", shift, 2, ""}, {"", none, 0, "Z"}}, "abcdeZ"},
      {"abcdefgh", {{"Home", none, 0, ""}, {"Delete", none, 2, ""}}, "defgh"},
      {"abcdefgh", {{"Home", none, 0, ""}, {"Right", shift, 3, ""}, {"Delete", none, 0, ""}}, "efgh"},
      {"one two three", {{"Backspace", ctrl, 1, ""}, {"", none, 0, "Z"}}, "one Z"},
      {"one two three", {{"Left", ctrl, 1, ""}, {"", none, 0, "X"}}, "one Xtwo three"},
  };
  test::TempDir dir;
  std::vector<json> names;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    s.expect(test::execute_command(c, "file.new", {{"width", 64}, {"height", 48}})["ok"] == true, "file.new");
    s.expect(test::execute_command(c, "layer.new.layer", {{"name", "start"}})["ok"] == true, "new layer");
    std::string name = "start";
    for (size_t i = 0; i < cases.size(); ++i) {
      if (!open_rename(s, c, name)) break;
      (void)call(c, "ui.type", {{"text", cases[i].typed}});
      for (const Step& step : cases[i].steps) {
        if (*step.key == '\0') {
          (void)call(c, "ui.type", {{"text", step.text}});
        } else {
          json p = {{"key", step.key}, {"modifiers", step.mods}};
          if (step.repeats) p["repeat"] = step.repeats;
          (void)call(c, "ui.key", p);
        }
      }
      (void)call(c, "ui.key", {{"key", "Enter"}});
      const json done =
          s.inspect_until([](const json& j) { return !j["widgets"].contains("qv-layer-rename"); });
      const json& rows = done["layerRows"];
      names.push_back(rows.empty() ? json() : rows[0]["name"]);
      // Each case ends on a name of its own: the next one finds its row by it.
      name = "row" + std::to_string(i);
      s.expect(test::execute_command(c, "layer.setProps", {{"name", name}})["ok"] == true, "reset the name");
    }
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_EQ(names.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(names[i], cases[i].name) << "case " << i;
}

// The frame after the one whose keys the field took writes them to its text: a click straight after
// them on a row drawn before the field waits for that frame, so the rename it ends keeps them.
TEST(WindowCaretKeys, AClickStraightAfterTheRepeatsKeepsWhatTheyDid) {
  test::TempDir dir;
  json rows;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    s.expect(test::execute_command(c, "file.new", {{"width", 64}, {"height", 48}})["ok"] == true, "file.new");
    s.expect(test::execute_command(c, "layer.new.layer", {{"name", "lower"}})["ok"] == true, "new layer");
    s.expect(test::execute_command(c, "layer.new.layer", {{"name", "upper"}})["ok"] == true, "new layer");
    if (open_rename(s, c, "lower")) {
      const json upper = layer_row_named(s.inspect(), "upper");
      (void)call(c, "ui.type", {{"text", "abcdefgh"}});
      (void)call(c, "ui.key", {{"key", "Backspace"}, {"repeat", 2}});
      const json& t = upper["thumbnail"];
      (void)call(c, "ui.click",
                 {{"x", (t[0].get<double>() + t[2].get<double>()) / 2},
                  {"y", (t[1].get<double>() + t[3].get<double>()) / 2}});
      rows = s.inspect_until(
          [](const json& j) { return !j["widgets"].contains("qv-layer-rename"); })["layerRows"];
    }
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  EXPECT_TRUE(layer_row_named(json{{"layerRows", rows}}, "abcde").is_object()) << rows;
}

// Image Size's width, a number field: digits typed, Backspace held for two repeats, Left held for one
// and a digit typed there.
TEST(WindowCaretKeys, AHeldKeysRepeatsLandInADialogsNumberField) {
  test::TempDir dir;
  std::map<std::string, json> seen;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    s.expect(test::execute_command(c, "file.new", {{"width", 64}, {"height", 48}})["ok"] == true, "file.new");
    (void)call(c, "ui.key", {{"key", "i"}, {"modifiers", {{"ctrl", true}, {"alt", true}}}});
    if (s.open_dialog().is_null() || !s.click_widget("qv-size-width", 2)) {
      faults = std::move(s.faults);
      return false;
    }
    const auto width = [&](int w) {
      return s.inspect_until(
          [w](const json& j) { return !j["dialogs"].empty() && j["dialogs"][0]["fields"]["width"] == w; });
    };
    (void)call(c, "ui.type", {{"text", "12345"}});
    seen["typed"] = width(12345)["dialogs"][0]["fields"]["width"];
    (void)call(c, "ui.key", {{"key", "Backspace"}, {"repeat", 2}});
    seen["erased"] = width(12)["dialogs"][0]["fields"]["width"];
    (void)call(c, "ui.key", {{"key", "Left"}, {"repeat", 1}});
    (void)call(c, "ui.type", {{"text", "9"}});
    seen["inserted"] = width(912)["dialogs"][0]["fields"]["width"];
    (void)call(c, "ui.key", {{"key", "Escape"}});
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  EXPECT_EQ(seen["typed"], 12345);
  EXPECT_EQ(seen["erased"], 12) << "three presses of Backspace take three digits";
  EXPECT_EQ(seen["inserted"], 912) << "two presses of Left put the caret before the first digit";
}

// The command palette's search field, which lets go of its edit when the query changes elsewhere: the
// held Backspace's presses land in it and it keeps the keys.
TEST(WindowCaretKeys, AHeldKeysRepeatsLandInThePalettesSearchField) {
  test::TempDir dir;
  json texts;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    s.expect(test::execute_command(c, "file.new", {{"width", 64}, {"height", 48}})["ok"] == true, "file.new");
    if (s.click_widget("qv-search") &&
        s.expect(s.inspect_until([](const json& j) { return j["modal"] == "palette"; })["modal"] == "palette",
                 "no palette")) {
      (void)call(c, "ui.type", {{"text", "gaussianqqqq"}});
      (void)call(c, "ui.key", {{"key", "Backspace"}, {"repeat", 3}});
      (void)call(c, "ui.type", {{"text", " b"}});
      (void)test::settled(c);
      (void)call(c, "ui.texts", {{"record", true}});
      (void)s.inspect();
      (void)s.inspect();
      texts = call(c, "ui.texts")["result"]["texts"];
      (void)call(c, "ui.texts", {{"record", false}});
    }
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  const std::string drawn = texts.dump();
  EXPECT_NE(drawn.find("\"gaussian b\""), std::string::npos)
      << "the field shows what the keys left: " << drawn;
}

// Real keys on a slowed window: xdotool holds Backspace, then Left, long enough for the window system to
// repeat each (after 300 ms here), and the window's own count of the presses it was sent says how many
// came, whatever the machine's speed; each frame of 400 ms takes several of them. The text and the
// letter typed at the caret come over the control port, which that count leaves out.
TEST(WindowCaretKeys, TheWindowSystemsRepeatsOfAHeldKeyLandOnASlowWindow) {
  const std::string text = "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz";
  json named;
  uint64_t erased = 0, stepped = 0;
  test::walk_on_xvfb(
      [&](test::ControlClient& c, test::WindowSession& s, const test::XKeys& x) {
        s.expect(test::execute_command(c, "file.new", {{"width", 64}, {"height", 48}})["ok"] == true,
                 "file.new");
        s.expect(test::execute_command(c, "layer.new.layer", {{"name", "start"}})["ok"] == true, "new layer");
        if (!open_rename(s, c, "start")) return;
        (void)call(c, "ui.type", {{"text", text}});
        // The presses the window has been sent, once those on their way have come (a few frames on).
        const auto presses = [&] {
          json j;
          for (int i = 0; i < 4; ++i) j = s.inspect();
          return j["keyPresses"].get<uint64_t>();
        };
        const uint64_t start = presses();
        s.expect(x.run("keydown BackSpace sleep 1 keyup BackSpace"), "xdotool BackSpace");
        const uint64_t after_erase = presses();
        s.expect(x.run("keydown Left sleep 0.7 keyup Left"), "xdotool Left");
        const uint64_t after_step = presses();
        erased = after_erase - start;
        stepped = after_step - after_erase;
        (void)call(c, "ui.type", {{"text", "X"}});
        (void)call(c, "ui.key", {{"key", "Enter"}});
        const json done =
            s.inspect_until([](const json& j) { return !j["widgets"].contains("qv-layer-rename"); },
                            std::chrono::seconds(20));
        named = done["layerRows"].empty() ? json() : done["layerRows"][0]["name"];
      },
      std::chrono::milliseconds(400), std::chrono::milliseconds(300));
  // A hold the window system did not repeat would show nothing.
  ASSERT_GE(erased, 3u) << "Backspace was not repeated";
  ASSERT_GE(stepped, 3u) << "Left was not repeated";
  ASSERT_LT(erased + stepped, text.size()) << erased << " and " << stepped;
  std::string expected = text.substr(0, text.size() - erased);
  expected.insert(expected.size() - stepped, "X");
  EXPECT_EQ(named, expected) << erased << " presses of Backspace, " << stepped << " of Left";
}

}  // namespace
}  // namespace qv::app::window_caret_keys_test
