// Context menus and the canvas's menus walked by real keys on an Xvfb screen, sent as a hand types them
// and all at once, on a quick window and a slowed one: Down and Up move the highlight over the enabled
// rows, Return, keypad Enter and Space run the row reached, Escape closes the menu and runs nothing.
// Before, these menus took no arrow keys at all (the window leaves the toolkit's keyboard navigation
// off, and only the menu bar's menus and the drop-down lists walked themselves), and with the Move tool
// the Down meant for its layer picker nudged the layer behind it instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "support/wait.hpp"
#include "support/xvfb_walk.hpp"

namespace qv::app::window_menu_keys_test {
namespace {

using nlohmann::json;
using test::after_frames, test::call, test::layer_row_named, test::middle_of, test::words_at;

bool has_widget_starting(const json& j, std::string_view prefix) {
  for (const auto& [name, rect] : j["widgets"].items())
    if (name.starts_with(prefix)) return true;
  return false;
}
// Whether the middle of the highlighted row `popupMenu` reports lies on the widget `name`.
bool highlight_on(const json& j, const std::string& name) {
  const json& lit = j["popupMenu"];
  const json& w = j["widgets"][name];
  if (!lit.is_object() || !w.is_array()) return false;
  const double y = (lit["rect"][1].get<double>() + lit["rect"][3].get<double>()) / 2;
  return y >= w[1].get<double>() && y <= w[3].get<double>();
}

// Each case opens the Layers row menu of layer "A" with a right click, sends its keys (each word of
// `keys` at once when `burst`, else one by one with the frames between) and notes what followed.
void walk_layers_menu(std::chrono::milliseconds frame_pause) {
  const bool slowed = frame_pause.count() > 0;
  struct Case {
    const char* keys;
    bool burst;
    const char* lit;    // the row the keys highlight before the last key, "" for none checked
    const char* ran;    // "duplicate", "delete", "rename" (the name field opened) or "" for nothing
  };
  // The menu's rows start Blending Options, Duplicate Layer, Delete Layer, ...; its last is Rename.
  const Case cases[] = {
      {"Down Down Return", false, "qv-layer-context:layer.duplicate", "duplicate"},
      {"Down Down Return", true, "", "duplicate"},
      {"Down Down Down Up KP_Enter", true, "", "duplicate"},
      {"Down Down Down space", false, "qv-layer-context:layer.delete", "delete"},
      {"Down Down Down space", true, "", "delete"},
      // Up from no row is the last row, Down past it the first again.
      {"Up Return", false, "qv-layer-context:rename", "rename"},
      {"Up Down Down Down Down Up Return", true, "", "delete"},
      {"Down Down Escape", false, "qv-layer-context:layer.duplicate", ""},
      {"Down Down Escape", true, "", ""},
  };
  std::vector<json> outcomes;
  test::walk_on_xvfb(
      [&](test::ControlClient& c, test::WindowSession& s, const test::XKeys& x) {
        for (const Case& k : cases) {
          // The slowed window takes the keys sent at once: one by one they would come a frame apart anyway.
          if (slowed && !k.burst) continue;
          if (!s.expect(test::execute_command(c, "file.new", {{"width", 200}, {"height", 150}})["ok"] == true,
                        "new"))
            return;
          (void)test::execute_command(c, "layer.new.layer", {{"name", "A"}});
          const json before = after_frames(s);
          const json row = layer_row_named(before, "A");
          if (!s.expect(row.is_object(), "no row A")) return;
          (void)x.run("mousemove " + middle_of(row["rect"]) + " click 3");
          const json opened = s.inspect_until_frames(
              [](const json& j) { return j["widgets"].contains("qv-layer-context:layer.duplicate"); }, 40);
          if (!s.expect(opened["widgets"].contains("qv-layer-context:layer.duplicate"), "the menu did not open"))
            return;
          (void)after_frames(s);
          // All but the last key, then the highlight is read, then the last key.
          std::vector<std::string> words;
          for (std::string rest = k.keys; !rest.empty();) {
            const size_t space = rest.find(' ');
            words.push_back(rest.substr(0, space));
            rest = space == std::string::npos ? "" : rest.substr(space + 1);
          }
          json lit = true;
          if (k.burst) {
            (void)x.run(std::string("key --delay 0 ") + k.keys);
          } else {
            for (size_t i = 0; i + 1 < words.size(); ++i) {
              (void)x.run("key " + words[i]);
              (void)after_frames(s);
            }
            lit = highlight_on(s.inspect(), k.lit);
            (void)x.run("key " + words.back());
          }
          const json after = after_frames(s);
          const size_t layers_before = before["document"]["layers"].size();
          const size_t layers_after = after["document"]["layers"].size();
          std::string ran;
          if (layers_after == layers_before + 1) ran = "duplicate";
          if (layers_after + 1 == layers_before) ran = "delete";
          if (after["widgets"].contains("qv-layer-rename")) ran = "rename";
          if (!after["dialogs"].empty()) ran = "dialog " + after["dialogs"][0].value("command", std::string());
          // A key that also reached the canvas or the shortcuts would leave a step of its own.
          const size_t steps = after["document"]["history"].size() - before["document"]["history"].size();
          outcomes.push_back({lit, ran, has_widget_starting(after, "qv-layer-context:"), steps == 1});
          for (const json& d : after["dialogs"]) (void)call(c, "ui.dialog.cancel", {{"dialog", d["id"]}});
          (void)x.run("key Escape");
          (void)after_frames(s);
        }
      },
      frame_pause);
  if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
  std::vector<const Case*> walked;
  for (const Case& k : cases)
    if (!slowed || k.burst) walked.push_back(&k);
  ASSERT_EQ(outcomes.size(), walked.size());
  for (size_t i = 0; i < outcomes.size(); ++i) {
    const std::string_view ran = walked[i]->ran;
    EXPECT_EQ(outcomes[i], json({true, ran, false, ran == "duplicate" || ran == "delete"}))
        << walked[i]->keys << (walked[i]->burst ? " at once" : " one by one");
  }
}

TEST(WindowMenuKeys, TheLayersRowMenuWalkedByKeysRunsTheRowTheyReach) { walk_layers_menu({}); }

TEST(WindowMenuKeys, TheLayersRowMenuWalkedByKeysOnASlowedWindowRunsTheRowTheyReach) {
  walk_layers_menu(std::chrono::milliseconds(300));
}

// A greyed row of the Layers row menu says why under the real pointer, as the menu bar's rows do: over a
// new document's only layer, the Background, Paste Layer Style is greyed and its tooltip reads the
// reason, once; the menu's keys, walking up from the last row round the whole menu, never light it.
void hover_greyed_layers_row(std::chrono::milliseconds frame_pause) {
  const bool slowed = frame_pause.count() > 0;
  const std::string paste = "qv-layer-context:layer.layerStyle.pasteLayerStyle";
  constexpr std::string_view kWhy = "not available on the Background layer";
  json texts = json::array();
  bool lit_paste = false;
  test::walk_on_xvfb([&](test::ControlClient& c, test::WindowSession& s, const test::XKeys& x) {
    if (!s.expect(test::execute_command(c, "file.new", {{"width", 200}, {"height", 150}})["ok"] == true, "new"))
      return;
    const json before = after_frames(s);
    if (!s.expect(before["layerRows"].size() == 1, "one layer row")) return;
    (void)x.run("mousemove " + middle_of(before["layerRows"][0]["rect"]) + " click 3");
    const json opened = s.inspect_until_frames([&](const json& j) { return j["widgets"].contains(paste); }, 40);
    if (!s.expect(opened["widgets"].contains(paste), "the menu did not open")) return;
    (void)x.run("mousemove " + middle_of(opened["widgets"][paste]));
    texts = test::texts_once_drawn(c, s, kWhy);
    // The keys from the bottom up: every row they light is one that can run (one by one, on the window
    // as fast as it goes).
    for (int i = 0; !slowed && i < 12; ++i) {
      (void)x.run("key Up");
      lit_paste = lit_paste || highlight_on(after_frames(s), paste);
    }
    (void)x.run("key Escape");
    (void)after_frames(s);
  }, frame_pause);
  if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
  EXPECT_EQ(std::count(texts.begin(), texts.end(), json(kWhy)), 1) << texts.dump();
  EXPECT_FALSE(lit_paste) << "the keys lit the greyed row";
}

TEST(WindowMenuKeys, AGreyedLayersMenuRowSaysWhyUnderThePointer) { hover_greyed_layers_row({}); }

TEST(WindowMenuKeys, AGreyedLayersMenuRowSaysWhyUnderThePointerOnASlowedWindow) {
  hover_greyed_layers_row(std::chrono::milliseconds(300));
}

// The Move tool's layer picker (a right click on the canvas) over a copy of the background: Down walks
// from the active layer to the one below and Return picks it; the Down moves no layer and the Return
// commits nothing behind the menu.
void walk_layer_picker(std::chrono::milliseconds frame_pause) {
  struct Case {
    const char* keys;
    const char* active;  // the layer active afterwards
    bool open;           // the picker still open
  };
  const Case cases[] = {
      {"Down Return", "Background", false},
      {"Down Down Return", "Background copy", false},  // round past the last row to the first
      {"Up space", "Background", false},
      {"Down Escape", "Background copy", false},
  };
  std::vector<json> outcomes;
  test::walk_on_xvfb(
      [&](test::ControlClient& c, test::WindowSession& s, const test::XKeys& x) {
        if (!s.expect(test::execute_command(c, "file.new", {{"width", 400}, {"height", 300}})["ok"] == true, "new"))
          return;
        if (!s.expect(test::execute_command(c, "layer.duplicate")["ok"] == true, "duplicate")) return;
        (void)call(c, "ui.set", {{"tool", "Move"}});
        const auto points = s.canvas_points();
        if (!points) return;
        const auto at = points->at(200, 150);
        for (const Case& k : cases) {
          (void)test::execute_command(c, "layer.select", {{"layer", after_frames(s)["document"]["layers"][0]["id"]}});
          const json before = after_frames(s);
          (void)x.run("mousemove " + words_at(at[0], at[1]) + " click 3");
          const json opened =
              s.inspect_until_frames([](const json& j) { return has_widget_starting(j, "qv-layer-pick"); }, 40);
          if (!s.expect(has_widget_starting(opened, "qv-layer-pick"), "the picker did not open")) return;
          (void)after_frames(s);
          (void)x.run(std::string("key --delay 0 ") + k.keys);
          const json after = after_frames(s);
          std::string active;
          for (const json& l : after["document"]["layers"])
            if (l["id"] == after["document"]["activeLayer"]) active = l["name"];
          const auto bounds = [](const json& j) {
            json out = json::array();
            for (const json& l : j["document"]["layers"]) out.push_back(l["bounds"]);
            return out;
          };
          outcomes.push_back({active, has_widget_starting(after, "qv-layer-pick"),
                              after["document"]["history"] == before["document"]["history"], bounds(after) == bounds(before)});
          (void)x.run("key Escape");
        }
      },
      frame_pause);
  if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
  ASSERT_EQ(outcomes.size(), std::size(cases));
  for (size_t i = 0; i < outcomes.size(); ++i)
    EXPECT_EQ(outcomes[i], json({cases[i].active, cases[i].open, true, true})) << cases[i].keys;
}

TEST(WindowMenuKeys, TheMoveToolsLayerPickerWalkedByKeysPicksTheLayerTheyReach) { walk_layer_picker({}); }

TEST(WindowMenuKeys, TheMoveToolsLayerPickerWalkedByKeysOnASlowedWindowPicksTheLayerTheyReach) {
  walk_layer_picker(std::chrono::milliseconds(300));
}

}  // namespace
}  // namespace qv::app::window_menu_keys_test
