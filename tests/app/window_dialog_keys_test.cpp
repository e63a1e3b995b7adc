// Keys go where the user looks, in the window on SDL's offscreen driver driven over the control port: a
// menu opened over a type edit takes every key; Tab and Shift+Tab walk every control of a dialog in
// reading order with a ring on the focused one and Space presses it; the file browser's arrows walk its
// list and its Replace question's Tab and Space walk and press its buttons; an adjustment left neutral
// adds no step; a field that opens for typing (Rename Brush, a name prompt after a click outside, the
// colour popup's S on black) keeps what is typed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/control_window.hpp"
#include "support/image_files.hpp"
#include "support/screenshot.hpp"

namespace qv::app::window_dialog_keys_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::call;

// A dialog's focus entry; null without one.
json focus_of(const json& dialog) { return dialog.contains("focus") ? dialog["focus"] : json(); }

struct Session : test::WindowSession {
  void key(const std::string& k, json mods = json::object(), int repeat = 0) {
    json p{{"key", k}};
    if (!mods.empty()) p["modifiers"] = std::move(mods);
    if (repeat) p["repeat"] = repeat;
    expect(call(c, "ui.key", p)["ok"] == true, "key " + k);
  }
  void type(const std::string& text) { expect(call(c, "ui.type", {{"text", text}})["ok"] == true, "type " + text); }
  bool new_document() {
    return expect(test::execute_command(c, "file.new", {{"width", 300}, {"height", 200}})["ok"] == true, "file.new");
  }
  bool menu(const std::string& command) {
    return expect(call(c, "ui.menu.invoke", {{"command", command}})["ok"] == true, command);
  }
  // The focus entry of the top dialog: the control ringed (null while no ring shows).
  json focus() {
    const json j = inspect();
    return j["dialogs"].empty() ? json() : focus_of(j["dialogs"].back());
  }
  // Tab (Shift+Tab with `back`), and the focus once the ring has moved.
  json tab(bool back = false) {
    const json before = focus();
    key("Tab", back ? json{{"shift", true}} : json::object());
    json j = inspect_until([&](const json& i) { return !i["dialogs"].empty() && focus_of(i["dialogs"].back()) != before; });
    return j["dialogs"].empty() ? json() : focus_of(j["dialogs"].back());
  }
  // Tabs (backward with `back`) until the ring is on the widget named `name` by `short_name`.
  void tab_to(const std::string& name, bool back = false);
};

// The widget's name once the salt of the dialog's editor is taken off: "qv-adj-…-channel" is "-channel".
std::string short_name(const json& widget) {
  if (!widget.is_string()) return "(none)";
  const std::string w = widget.get<std::string>();
  if (w.starts_with("qv-adj-")) return w.substr(w.find('-', 7));
  if (w.starts_with("dialog.")) return w.substr(w.rfind('.'));
  return w;
}

void Session::tab_to(const std::string& name, bool back) {
  const auto at = [&] { const json f = focus(); return short_name(f.is_object() ? f["widget"] : json()); };
  for (int i = 0; i < 12 && at() != name; ++i) (void)tab(back);
  expect(at() == name, "Tab never reached " + name);
}

template <class Drive>
void run_window(const test::TempDir& dir, Drive drive) {
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    Session s{{c, {}}};
    drive(s);
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
}

// The text of the document's layer named `name`.
json layer_text(const json& j, const std::string& name) {
  for (const json& l : j["document"]["layers"])
    if (l["name"] == name && l.contains("text")) return l["text"]["text"];
  return nullptr;
}

// Type caret in "Hello World", the Window menu opened over it: three Downs in one frame walk the menu's
// rows, "xy" goes nowhere near the text, and Escape closes the menu alone, the edit going on.
TEST(WindowDialogKeys, AnOpenMenuTakesEveryKeyOverATextEdit) {
  test::TempDir dir;
  json editing, menu, after, escaped;
  run_window(dir, [&](Session& s) {
    if (!s.new_document() ||
        !s.expect(test::execute_command(s.c, "type.create", {{"x", 40}, {"y", 100}, {"text", "Hello World"}})["ok"] == true,
                  "text"))
      return;
    (void)call(s.c, "ui.set", {{"tool", "Type"}});
    const auto points = s.canvas_points();
    if (!points) return;
    const auto at = points->at(62, 96);
    (void)call(s.c, "ui.click", {{"x", at[0]}, {"y", at[1]}});
    editing = s.inspect_until([](const json& j) { return j["textEdit"].is_object(); })["textEdit"];
    const json bar = s.inspect()["menuBar"];
    for (const json& t : bar)
      if (t["label"] == "Window") (void)test::click_middle(s.c, t["rect"]);
    menu = test::settled(s.c)["menuLevels"];
    s.key("Down", {}, 2);
    s.type("xy");
    after = test::settled(s.c);
    s.key("Escape");
    escaped = test::settled(s.c);
  });
  ASSERT_TRUE(editing.is_object()) << "the click placed no caret";
  ASSERT_FALSE(menu.empty()) << "the Window menu did not open";
  EXPECT_EQ(layer_text(after, "Hello World"), "Hello World") << "the keys went into the text behind the menu";
  EXPECT_EQ(after["textEdit"]["caret"], editing["caret"]) << "Down moved the caret behind the menu";
  EXPECT_TRUE(!after["menuLevels"].empty() && after["menuLevels"][0]["highlight"].is_number())
      << "Down did not walk the menu's rows";
  EXPECT_TRUE(escaped["menuLevels"].empty()) << "Escape left the menu open";
  EXPECT_TRUE(escaped["textEdit"].is_object()) << "Escape on the menu ended the text edit";
}

// Levels and Export As: Tab from the opening goes through every control in reading order and round,
// Shift+Tab back; the ring is drawn round the focused control in the accent colour; Space toggles the
// ringed Preview and presses the ringed Cancel; a field Tab reaches takes what is typed.
TEST(WindowDialogKeys, TabWalksEveryControlInReadingOrderWithARingAndSpacePressesIt) {
  struct Row {
    const char* command;
    std::vector<std::string> order;  // the focus after each Tab, then once round
  };
  const Row rows[] = {
      {"image.adjustments.levels",
       {"-channel", "-auto", "-inBlack", "-gamma", "-inWhite", "-outBlack", "-outWhite", "qv-adjust-preview",
        ".cancel", ".ok", "-channel"}},
      {"file.export.exportAs",
       {"qv-combo.export-format", "qv-export-transparency", "qv-export-scale", ".cancel", ".ok",
        "qv-combo.export-format"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    test::TempDir dir;
    std::vector<std::string> walked;
    std::string back;
    json ring, preview_off, preview_on, scale, cancelled;
    double ppp = 1;
    run_window(dir, [&](Session& s) {
      if (!s.new_document() || !s.menu(row.command) || s.open_dialog().is_null()) return;
      ppp = s.inspect()["window"]["pixelsPerPoint"].get<double>();
      for (size_t i = 0; i < row.order.size(); ++i) walked.push_back(short_name(s.tab()["widget"]));
      back = short_name(s.tab(true)["widget"]);
      // Round to Cancel, ringed, in a picture.
      s.tab_to(".cancel", true);
      ring = s.focus();
      (void)call(s.c, "ui.screenshot", {{"path", "ring.png"}});
      (void)test::settled(s.c);
      (void)test::settled(s.c);
      if (row.order[0] == "-channel") {
        s.tab_to("qv-adjust-preview", true);
        s.key("Space");
        preview_off = test::settled(s.c)["dialogs"][0]["fields"]["__preview"];
        s.key("Space");
        preview_on = test::settled(s.c)["dialogs"][0]["fields"]["__preview"];
      } else {
        s.tab_to("qv-export-scale");
        s.type("50");
        scale = test::settled(s.c)["dialogs"][0]["fields"]["scale"];
      }
      s.tab_to(".cancel");
      const size_t steps = s.inspect()["document"]["history"].size();
      s.key("Space");
      cancelled = s.inspect_until([](const json& j) { return j["dialogs"].empty(); });
      cancelled["steps"] = cancelled["document"]["history"].size() - steps;
    });
    EXPECT_EQ(walked, row.order);
    EXPECT_EQ(back, row.order[row.order.size() - 2]) << "Shift+Tab from the first control goes round to the last";
    ASSERT_TRUE(ring.is_object() && ring["rect"].is_array()) << "no ring on Cancel: " << ring;
    // The ring's left side, 2.5 points outside the control, is the accent colour.
    const json& r = ring["rect"];
    const auto pixel = test::screenshot_pixel(dir.path / "files" / "ring.png", r[0].get<double>() - 2.5,
                                              (r[1].get<double>() + r[3].get<double>()) / 2, ppp);
    ASSERT_TRUE(pixel.has_value());
    EXPECT_NEAR((*pixel)[0], 0xea, 40) << "no ring drawn round Cancel";
    EXPECT_NEAR((*pixel)[1], 0x99, 40) << "no ring drawn round Cancel";
    EXPECT_NEAR((*pixel)[2], 0x3f, 40) << "no ring drawn round Cancel";
    if (row.order[0] == "-channel") {
      EXPECT_EQ(preview_off, false) << "Space did not untick the ringed Preview";
      EXPECT_EQ(preview_on, true) << "Space did not tick the ringed Preview again";
    } else {
      EXPECT_EQ(scale, 50) << "the scale Tab reached did not take the typed 50";
    }
    EXPECT_TRUE(cancelled["dialogs"].empty()) << "Space did not press the ringed Cancel";
    EXPECT_EQ(cancelled["steps"], 0) << "Cancel applied something";
  }
}

// Make Selection, a window of its own over the canvas: the first Tab rings the Feather Radius (the
// window's opening puts no unseen focus on it for the Tab to pass by), three more go by Anti-aliased,
// New Selection and the unavailable operations to OK, and Space presses it: the path becomes the
// selection.
TEST(WindowDialogKeys, TabAndSpaceWalkAWindowOfItsOwn) {
  test::TempDir dir;
  json made;
  run_window(dir, [&](Session& s) {
    const json square{{"subpaths", {{{"closed", true}, {"knots", {{40, 30}, {120, 30}, {120, 90}, {40, 90}}}}}}};
    if (!s.new_document() ||
        !s.expect(test::execute_command(s.c, "path.set", {{"name", "work"}, {"path", square}})["ok"] == true, "path"))
      return;
    (void)call(s.c, "ui.set", {{"tool", "Pen"}});
    const auto points = s.canvas_points();
    if (!points) return;
    const auto at = points->at(150, 100);
    (void)call(s.c, "ui.click", {{"x", at[0]}, {"y", at[1]}, {"button", "secondary"}});
    (void)s.inspect_until([](const json& j) { return j["widgets"].contains("qv-path-menu.select"); });
    if (!s.click_widget("qv-path-menu.select")) return;
    (void)s.inspect_until([](const json& j) { return j["widgets"].contains("qv-make-selection-antialias"); });
    (void)test::settled(s.c);
    for (int i = 0; i < 4; ++i) s.key("Tab");
    (void)test::settled(s.c);
    s.key("Space");
    made = s.inspect_until([](const json& j) { return !j["widgets"].contains("qv-make-selection-antialias"); });
  });
  EXPECT_FALSE(made["widgets"].contains("qv-make-selection-antialias")) << "Space on the ringed OK left the window open";
  EXPECT_EQ(made["document"]["hasSelection"], true) << "the ringed OK did not make the selection";
}

// The Open browser over a folder of a.png, b.png and c.png: Down walks the list from the top, Up back,
// and Return opens the entry reached. The Save browser's Replace question opens with Replace ringed,
// Tab and Shift+Tab walk Cancel and Replace, and Space presses the ringed Cancel: nothing is written.
TEST(WindowDialogKeys, TheBrowsersListTakesArrowsAndItsReplaceQuestionTabAndSpace) {
  test::TempDir dir;
  fs::create_directories(dir.path / "files" / "list");
  for (const char* name : {"a.png", "b.png", "c.png"})
    test::write_picture((dir.path / "files" / "list" / name).string(), 8, 8);
  std::vector<std::string> names;
  json opened, question, asked;
  std::vector<std::string> focus;
  std::string kept_before, kept_after;
  const auto read = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  run_window(dir, [&](Session& s) {
    if (!s.menu("file.open")) return;
    (void)s.inspect_until([](const json& j) { return j["fileDialog"].is_object(); });
    (void)test::settled(s.c);
    s.key("a", {{"ctrl", true}});
    s.type((dir.path / "files" / "list").string() + "/");
    s.key("Return");
    (void)s.inspect_until([](const json& j) { return j["fileDialog"].is_object() && j["fileDialog"]["name"] == ""; });
    for (const char* k : {"Down", "Down", "Down", "Up"}) {
      s.key(k);
      names.push_back(test::settled(s.c)["fileDialog"]["name"].get<std::string>());
    }
    s.key("Return");
    opened = s.inspect_until([](const json& j) { return j["document"].is_object(); }, std::chrono::seconds(20));

    // A new document saved as keep.qvdoc, then Save As onto the same name.
    if (!s.new_document() || !s.expect(call(s.c, "app.save", {{"path", "keep.qvdoc"}})["ok"] == true, "app.save"))
      return;
    kept_before = read(dir.path / "files" / "keep.qvdoc");
    if (!s.menu("file.saveAs")) return;
    (void)s.inspect_until([](const json& j) { return j["fileDialog"].is_object(); });
    (void)test::settled(s.c);
    s.key("a", {{"ctrl", true}});
    s.type((dir.path / "files" / "keep.qvdoc").string());
    s.key("Return");
    question = s.inspect_until([](const json& j) { return j["fileDialog"].is_object() && j["fileDialog"]["replace"].is_string(); });
    (void)test::settled(s.c);
    for (const json& mods : {json::object(), json::object(), json{{"shift", true}}}) {
      s.key("Tab", mods);
      focus.push_back(test::settled(s.c)["fileDialog"]["replaceFocus"].dump());
    }
    s.key("Space");
    asked = s.inspect_until([](const json& j) { return j["fileDialog"].is_object() && j["fileDialog"]["replace"].is_null(); });
    kept_after = read(dir.path / "files" / "keep.qvdoc");
  });
  EXPECT_EQ(names, (std::vector<std::string>{"a.png", "b.png", "c.png", "b.png"}));
  EXPECT_TRUE(opened["document"].is_object() && opened["document"]["name"] == "b.png") << opened["document"];
  ASSERT_TRUE(question["fileDialog"].is_object()) << "no Replace question";
  EXPECT_EQ(question["fileDialog"]["replaceFocus"], "replace") << "the question opens with Replace ringed";
  EXPECT_EQ(focus, (std::vector<std::string>{"\"cancel\"", "\"replace\"", "\"cancel\""}));
  EXPECT_TRUE(asked["fileDialog"].is_object() && asked["fileDialog"]["replace"].is_null())
      << "Space on Cancel did not go back to the browser: " << asked["fileDialog"];
  EXPECT_FALSE(kept_before.empty());
  EXPECT_EQ(kept_after, kept_before) << "the file was written over";
}

// Return in an adjustment dialog as it opened: Curves (no point picked), Levels and Hue/Saturation
// change no pixel and add no step; Threshold, which does change the picture, adds its step.
TEST(WindowDialogKeys, AnAdjustmentLeftNeutralAddsNoStep) {
  struct Row {
    const char* command;
    size_t steps;
  };
  const Row rows[] = {{"image.adjustments.curves", 0},
                      {"image.adjustments.levels", 0},
                      {"image.adjustments.hueSaturation", 0},
                      {"image.adjustments.threshold", 1}};
  test::TempDir dir;
  std::vector<size_t> added;
  std::vector<bool> closed;
  run_window(dir, [&](Session& s) {
    if (!s.new_document()) return;
    for (const Row& row : rows) {
      const size_t before = test::settled(s.c)["document"]["history"].size();
      if (!s.menu(row.command) || s.open_dialog().is_null()) return;
      (void)test::settled(s.c);
      s.key("Return");
      // The adjustment runs as a job: its step is there once no job runs or waits.
      const auto settled_jobs = [](const json& i) {
        const json& jobs = i["jobs"].contains("jobs") ? i["jobs"]["jobs"] : i["jobs"]["running"];
        return std::none_of(jobs.begin(), jobs.end(), [](const json& job) {
          return job.value("state", "") == "running" || job.value("state", "") == "queued";
        });
      };
      (void)s.inspect_until([&](const json& i) { return i["dialogs"].empty() && settled_jobs(i); },
                            std::chrono::seconds(20));
      const json j = test::settled(s.c);
      closed.push_back(j["dialogs"].empty());
      added.push_back(j["document"]["history"].size() - before);
    }
  });
  ASSERT_EQ(added.size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_TRUE(closed[i]) << rows[i].command << ": Return left the dialog open";
    EXPECT_EQ(added[i], rows[i].steps) << rows[i].command;
  }
}

// What is typed into a field that opened for it reaches it: the Brushes panel's Rename Brush… field has
// the caret at once ("7Stroke" names the brush; its "7" never sets the opacity), New Workspace's name
// keeps its caret through a click outside the window, and an S typed on black in a colour popup stays
// as typed when B is typed next.
TEST(WindowDialogKeys, AFieldOpenedForTypingTakesWhatIsTyped) {
  test::TempDir dir;
  json renamed, workspace, fill;
  run_window(dir, [&](Session& s) {
    if (!s.new_document()) return;
    (void)call(s.c, "ui.set", {{"tool", "Brush"}});
    if (!s.menu("window.panel.brushes")) return;
    const json widgets = s.inspect_until([](const json& j) {
      for (const auto& [k, v] : j["widgets"].items())
        if (k.starts_with("qv-brushes-row:") || k.starts_with("qv-brushes-tile:")) return true;
      return false;
    })["widgets"];
    std::string preset;
    for (const auto& [k, v] : widgets.items())
      if (preset.empty() && (k.starts_with("qv-brushes-row:") || k.starts_with("qv-brushes-tile:"))) preset = k;
    if (!s.expect(!preset.empty(), "no brush preset in the panel")) return;
    const json r = s.widget_rect(preset);
    if (r.is_null()) return;
    (void)call(s.c, "ui.click", {{"x", (r[0].get<double>() + r[2].get<double>()) / 2},
                                 {"y", (r[1].get<double>() + r[3].get<double>()) / 2},
                                 {"button", "secondary"}});
    if (!s.click_widget("qv-brushes-menu.rename")) return;
    s.type("7Stroke");
    s.key("Return");
    renamed = s.inspect_until([](const json& j) { return j["widgets"].contains("qv-brushes-row:7Stroke"); });

    if (!s.menu("window.workspace.newWorkspace")) return;
    const json window = s.widget_rect("optionWindow");
    if (window.is_null()) return;
    (void)test::settled(s.c);
    s.type("Wor");
    (void)test::settled(s.c);
    // Below the window, over the canvas.
    (void)call(s.c, "ui.click", {{"x", window[0].get<double>() + 10}, {"y", window[3].get<double>() + 40}});
    (void)test::settled(s.c);
    s.type("k");
    (void)test::settled(s.c);
    s.key("Return");
    workspace = s.inspect_until([](const json& j) { return j["modal"].is_null(); });

    (void)call(s.c, "ui.set", {{"tool", "Rectangle"}});
    s.expect(call(s.c, "ui.pointer", {{"tool", "Rectangle"},
                                      {"events", json::array({{{"kind", "down"}, {"x", 20}, {"y", 20}},
                                                              {{"kind", "move"}, {"x", 40}, {"y", 40}},
                                                              {{"kind", "up"}, {"x", 60}, {"y", 50}}})}})["ok"] == true,
             "rectangle");
    s.expect(test::execute_command(s.c, "shape.edit", {{"fill", "#000000"}})["ok"] == true, "black fill");
    (void)test::settled(s.c);
    if (!s.click_widget("qv-shape-fill")) return;
    for (const char* field : {"qv-colour-field.s", "qv-colour-field.b"}) {
      if (!s.click_widget(field, 2)) return;
      s.key("a", {{"ctrl", true}});
      s.type("50");
      s.key("Return");
      (void)test::settled(s.c);
    }
    fill = test::execute_command(s.c, "shape.info")["result"]["fill"];
  });
  ASSERT_TRUE(renamed.is_object());
  EXPECT_TRUE(renamed["widgets"].contains("qv-brushes-row:7Stroke")) << "the typed name did not reach the field";
  EXPECT_EQ(renamed["brush"]["opacity"], 1.0) << "the name's 7 set the brush opacity";
  EXPECT_EQ(renamed["document"]["hasSelection"], false);
  EXPECT_EQ(workspace["workspace"], "Work") << "the letters typed after the click outside were lost";
  EXPECT_EQ(fill, "#804040") << "S typed on black fell back to 0 (H 0, S 50, B 50 is #804040)";
}

}  // namespace
}  // namespace qv::app::window_dialog_keys_test
