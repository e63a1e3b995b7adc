// Keys and clicks against modal windows in the window on SDL's offscreen driver, driven over the control
// port as a user would: the Return that chooses Save As… or Quick Export in a menu opens the browser and
// writes nothing; the unsaved-changes prompt takes every key and click before the documents and the
// type session; Tab hides no panel under a dialog; Escape in a dialog's drop-down list or on a menu
// opened over a dialog closes the list or menu alone; an open menu lies over the panels and takes their
// clicks; and a table of every modal the window has, each sent the keys and the clicks (menu bar, panel,
// canvas) that must not reach what lies under it, then a seeded run of key sequences across openings. The saves and
// exports are driven by real keys on an Xvfb screen (xdotool): the port's own injected frames may not
// name a file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>

#include "support/control_window.hpp"
#include "support/xvfb_server.hpp"

namespace qv::app::window_modal_gate_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::call;

std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The files under `dir` with their bytes: what a run may not change without a confirmation.
std::map<std::string, std::string> files_under(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out[e.path().lexically_relative(dir).string()] = read_bytes(e.path());
  return out;
}

struct Session : test::WindowSession {
  // Where the faults go when the session ends, whichever way the drive returns.
  std::vector<std::string>* out = nullptr;
  ~Session() {
    if (out) *out = faults;
  }
  json key(const std::string& k, json mods = json::object()) {
    json p{{"key", k}};
    if (!mods.empty()) p["modifiers"] = std::move(mods);
    const json r = call(c, "ui.key", p);
    expect(r["ok"] == true, "key " + k + ": " + r.dump());
    return inspect();
  }
  // a.png written by Quick Export from a new document, which is closed, then opened from the file: a
  // document whose own file a save or an export over it would lose.
  bool opened_png() {
    if (!expect(test::execute_command(c, "file.new", {{"width", 64}, {"height", 48}})["ok"] == true, "new") ||
        !expect(test::execute_command(c, "file.export.quickExport", {{"path", "a.png"}})["ok"] == true,
                "png"))
      return false;
    (void)call(c, "ui.menu.invoke", {{"command", "file.closeAll"}});
    (void)test::settled(c);
    if (!expect(call(c, "app.open", {{"path", "a.png"}})["ok"] == true, "open a.png")) return false;
    return expect(inspect_until([](const json& j) { return j["session"]["documents"].size() == 1; },
                                std::chrono::seconds(20))["session"]["documents"]
                          .size() == 1,
                  "a.png did not open");
  }
  // A new white document of 200 × 150.
  bool new_document() {
    return expect(test::execute_command(c, "file.new", {{"width", 200}, {"height", 150}})["ok"] == true,
                  "file.new");
  }
  // A changed document of 200 × 150: made, then one stroke; the Brush stays the tool, so a click that
  // reached the canvas would paint.
  bool changed_document() {
    if (!new_document()) return false;
    const json r = call(c, "ui.pointer",
                        {{"tool", "Brush"},
                         {"events", json::array({{{"kind", "down"}, {"x", 40}, {"y", 40}},
                                                 {{"kind", "move"}, {"x", 100}, {"y", 80}},
                                                 {{"kind", "up"}, {"x", 150}, {"y", 100}}})}});
    (void)call(c, "ui.set", {{"tool", "Brush"}});
    document_at = canvas_points();
    new_layer_at = widget_rect("qv-layers-new-layer");
    return expect(r["ok"] == true, "stroke: " + r.dump());
  }
  // The Layers panel's New Layer button, read with the document's place.
  json new_layer_at;
  // A click on a title of the menu bar; the open menu's levels once the frame after it is drawn.
  json click_menu_title(const std::string& label) {
    const json bar = inspect_until([](const json& j) { return !j["menuBar"].empty(); })["menuBar"];
    for (const json& t : bar)
      if (t["label"] == label) {
        (void)test::click_middle(c, t["rect"]);
        return test::settled(c)["menuLevels"];
      }
    expect(false, "no menu title " + label + " in " + bar.dump());
    return nullptr;
  }
  // A click on the document near its lower left corner, where a brush would paint (clear of the
  // windows that open in the middle of the screen).
  // Where the document lies is read before any modal opens: under one the canvas sees no pointer.
  std::optional<CanvasPoints> document_at;
  void click_canvas() {
    if (!expect(document_at.has_value(), "the document's place is not known")) return;
    const auto at = document_at->at(15, 140);
    (void)call(c, "ui.click", {{"x", at[0]}, {"y", at[1]}});
  }
  // What the documents and the panels are: their count, revisions and the panel hiding.
  json facts() {
    const json j = test::settled(c);
    json revisions = json::array();
    for (const json& d : j["session"]["documents"])
      revisions.push_back(d.contains("revision") ? d["revision"] : d);
    return {{"documents", j["session"]["documents"].size()},
            {"revisions", revisions},
            {"revision",
             j.contains("document") && j["document"].is_object() ? j["document"]["revision"] : json()},
            {"panelHiding", j["panelHiding"]},
            {"panels", j["panels"]}};
  }
};

// Real keys on the Xvfb screen the window is on; the frames between them are drawn by inspections,
// which inject nothing, so no key lands in a frame the port's policy judges.
struct XSession {
  const test::XKeys& x;
  Session& s;
  void frames(int n) {
    for (int i = 0; i < n; ++i) (void)s.inspect();
  }
  void down(const std::string& chord) {
    s.expect(x.run("keydown " + chord), "keydown " + chord);
    frames(3);
  }
  void up(const std::string& chord) {
    s.expect(x.run("keyup " + chord), "keyup " + chord);
    frames(3);
  }
  // A stroke held over a few drawn frames and let go, as a hand types it.
  json stroke(const std::string& chord) {
    down(chord);
    up(chord);
    return s.inspect();
  }
  // The File menu opened by a click on its title.
  bool open_file_menu() {
    const json bar = s.inspect_until([](const json& j) { return !j["menuBar"].empty(); })["menuBar"];
    for (const json& t : bar)
      if (t["label"] == "File") {
        const double cx = (t["rect"][0].get<double>() + t["rect"][2].get<double>()) / 2;
        const double cy = (t["rect"][1].get<double>() + t["rect"][3].get<double>()) / 2;
        s.expect(x.run("mousemove " + std::to_string(int(cx)) + " " + std::to_string(int(cy)) + " click 1"),
                 "click on File");
        frames(3);
        return s.expect(
            !s.inspect_until([](const json& j) { return !j["menuLevels"].empty(); })["menuLevels"].empty(),
            "the File menu did not open");
      }
    return s.expect(false, "no File title");
  }
  // Down until the row of `command` on `level` is highlighted.
  bool walk_to(size_t level, const std::string& command) {
    json j = s.inspect();
    for (int i = 0; i < 60; ++i) {
      if (test::highlighted_menu_row(j, level) == command) return true;
      j = stroke("Down");
    }
    return s.expect(false, "the keys never reached " + command);
  }
  // From the open File menu, into the submenu that holds `command` and down to it.
  bool walk_into_submenu_with(const std::string& command) {
    for (int i = 0; i < 40; ++i) {
      json j = stroke("Down");
      if (!test::highlighted_menu_row(j, 0).is_null()) continue;
      j = stroke("Right");
      if (j["menuLevels"].size() > 1) {
        const json& rows = j["menuLevels"][1]["rows"];
        if (std::find(rows.begin(), rows.end(), json(command)) != rows.end()) return walk_to(1, command);
      }
      (void)stroke("Left");
    }
    return s.expect(false, "no submenu holds " + command);
  }
};

struct Screen {
  std::optional<test::XvfbServer> server;
  std::optional<test::XKeys> keys;
  std::string skip;
  Screen() {
    const std::optional<fs::path> xvfb = test::find_program("Xvfb"), xdotool = test::find_program("xdotool");
    if (!xvfb || !xdotool) {
      skip = "Xvfb or xdotool is not installed";
      return;
    }
    server.emplace(*xvfb, 1280, 800);
    if (!server->display()) {
      skip = "no Xvfb display: " + server->error();
      return;
    }
    keys = test::XKeys{*xdotool, *server->display()};
  }
};

// The window on the Xvfb screen, `drive` given the port's session and the screen's keys.
WindowAppResult run_on_screen(const Screen& screen, const test::TempDir& dir,
                              std::vector<std::string>& faults,
                              const std::function<void(Session&, XSession&)>& drive) {
  return test::run_controlled_window(
      dir,
      [&](test::ControlClient& c) {
        Session s{{c, {}}, &faults, {}, {}};
        XSession x{*screen.keys, s};
        drive(s, x);
        return false;
      },
      test::no_env(), {}, *screen.server->display());
}

// File › Save As… and File › Export › Quick Export as PNG chosen by the keys on an opened a.png: the
// Return that chose the row opens the Save browser and confirms nothing; the file stays as it was. A
// fresh Return in the browser is its confirmation.
TEST(WindowModalGate, TheReturnThatChoosesASaveRowOpensTheBrowserAndWritesNothing) {
  Screen screen;
  if (!screen.keys) GTEST_SKIP() << screen.skip;
  for (const std::string command : {"file.saveAs", "file.export.quickExportAsPng"}) {
    SCOPED_TRACE(command);
    test::TempDir dir;
    std::string before, after_choice;
    json browser;
    std::vector<std::string> faults;
    WindowAppResult r = run_on_screen(screen, dir, faults, [&](Session& s, XSession& x) {
      if (!s.opened_png() || !x.open_file_menu()) return;
      before = read_bytes(dir.path / "files" / "a.png");
      const bool reached =
          command == "file.saveAs" ? x.walk_to(0, command) : x.walk_into_submenu_with(command);
      if (!reached) return;
      (void)x.stroke("Return");
      browser = s.inspect_until([](const json& j) { return !j["fileDialog"].is_null(); })["fileDialog"];
      x.frames(3);
      after_choice = read_bytes(dir.path / "files" / "a.png");
      if (!browser.is_null()) (void)x.stroke("Escape");
      return;
    });
    ASSERT_EQ(r.status, 0) << r.error;
    for (const std::string& f : faults) ADD_FAILURE() << f;
    ASSERT_FALSE(before.empty());
    EXPECT_FALSE(browser.is_null()) << "the browser was confirmed by the Return that chose the row";
    if (!browser.is_null()) {
      EXPECT_EQ(browser["mode"], "save");
    }
    EXPECT_EQ(after_choice, before) << "a.png was written without a confirmation in a dialog";
  }
}

// The unsaved-changes prompt is modal: under it Ctrl+A, Ctrl+Shift+N, Ctrl+N, Ctrl+W, Tab and a click on
// the canvas change nothing (the click lands on its backdrop: Cancel); its panel holds the whole question,
// wrapped; Escape is its Cancel. Opened by Ctrl+W in a type session, the prompt takes the typing before
// the session does.
TEST(WindowModalGate, TheUnsavedChangesPromptTakesEveryKeyAndClick) {
  test::TempDir dir;
  json opened, under, clicked, cancelled, texts, typed_prompt, typed_after;
  json before;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    Session s{{c, {}}, &faults, {}, {}};
    if (!s.changed_document()) return false;
    before = s.facts();
    (void)s.key("w", {{"ctrl", true}});
    opened = s.inspect_until([](const json& j) {
      return !j["closePrompt"].is_null() && j["widgets"].contains("closeGuard.panel");
    });
    (void)call(c, "ui.texts", {{"record", true}});
    (void)test::settled(c);
    texts = call(c, "ui.texts")["result"]["texts"];
    (void)s.key("a", {{"ctrl", true}});
    (void)s.key("n", {{"ctrl", true}, {"shift", true}});
    (void)s.key("n", {{"ctrl", true}});
    (void)s.key("w", {{"ctrl", true}});
    (void)s.key("Tab");
    under = s.facts();
    under["prompt"] = s.inspect()["closePrompt"];
    s.click_canvas();
    clicked = s.facts();
    clicked["prompt"] = s.inspect()["closePrompt"];
    (void)s.key("w", {{"ctrl", true}});
    (void)s.inspect_until([](const json& j) { return !j["closePrompt"].is_null(); });
    (void)s.key("Escape");
    cancelled = s.inspect_until([](const json& j) { return j["closePrompt"].is_null(); });

    // A type session: a caption typed, then Ctrl+W; typing and Escape go to the prompt.
    (void)call(c, "ui.set", {{"tool", "Type"}});
    const auto p = s.canvas_points();
    if (!p) return false;
    const auto at = p->at(60, 60);
    (void)call(c, "ui.click", {{"x", at[0]}, {"y", at[1]}});
    (void)s.inspect_until([](const json& j) { return !j["textEdit"].is_null(); });
    (void)call(c, "ui.type", {{"text", "abc"}});
    (void)test::settled(c);
    (void)s.key("w", {{"ctrl", true}});
    typed_prompt = s.inspect_until([](const json& j) { return !j["closePrompt"].is_null(); });
    (void)call(c, "ui.type", {{"text", "xyz"}});
    (void)s.key("Backspace");
    (void)s.key("Escape");
    typed_after = s.inspect_until([](const json& j) { return j["closePrompt"].is_null(); });
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_FALSE(opened["closePrompt"].is_null()) << "Ctrl+W opened no prompt";
  EXPECT_EQ(opened["modal"], "closePrompt");
  // The question is drawn whole, wrapped within the panel: every word of it is among the drawn texts.
  const std::string question = opened["closePrompt"]["question"].get<std::string>();
  std::string drawn;
  for (const json& t : texts) drawn += t.get<std::string>() + " ";
  for (const std::string word : {"Do", "save", "changes", "before", "closing?"})
    EXPECT_NE(drawn.find(word), std::string::npos) << word << " not drawn: " << drawn;
  for (const json& t : texts) {
    const std::string text = t.get<std::string>();
    EXPECT_FALSE(text.find("Do you") != std::string::npos && text.find("\u2026") != std::string::npos)
        << "the question was cut: " << text;
  }
  const json& panel = opened["widgets"]["closeGuard.panel"];
  EXPECT_LT(panel[2].get<double>() - panel[0].get<double>(), 480.0) << "the panel keeps to its width";

  EXPECT_EQ(under["documents"], before["documents"]);
  EXPECT_EQ(under["revision"], before["revision"]) << "a key or the click reached the document";
  EXPECT_EQ(under["panelHiding"], 0);
  EXPECT_FALSE(under["prompt"].is_null()) << "the prompt went under keys that are not its own";
  EXPECT_EQ(clicked["revision"], before["revision"]) << "the click painted under the prompt";
  EXPECT_TRUE(clicked["prompt"].is_null()) << "a click on the backdrop is the prompt's Cancel";
  EXPECT_EQ(clicked["documents"], before["documents"]);
  EXPECT_EQ(cancelled["session"]["documents"].size(), 1u) << "Escape is Cancel: the document stays";

  ASSERT_FALSE(typed_prompt["closePrompt"].is_null());
  ASSERT_FALSE(typed_prompt["textEdit"].is_null()) << "the type session ended before the prompt";
  EXPECT_TRUE(typed_after["closePrompt"].is_null()) << "Escape is the prompt's Cancel";
  ASSERT_FALSE(typed_after["textEdit"].is_null()) << "Escape went to the type session and ended it";
  EXPECT_EQ(typed_after["textEdit"]["caret"], typed_prompt["textEdit"]["caret"])
      << "typing under the prompt changed the text";
}

// Tab under New Document, Levels and Gaussian Blur hides no panel, before or after the dialog closes;
// Escape in New Document's colour-mode list closes the list and leaves the dialog with its settings.
TEST(WindowModalGate, TabAndEscapeInAListLeaveTheDialogAndThePanelsAlone) {
  test::TempDir dir;
  json tab_under;
  json after_escape, list;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    Session s{{c, {}}, &faults, {}, {}};
    if (!s.new_document()) return false;
    for (const char* command : {"file.new", "image.adjustments.levels", "filter.blur.gaussianBlur"}) {
      const json opened = call(c, "ui.menu.invoke", {{"command", command}});
      const json d = s.open_dialog();
      if (d.is_null()) break;
      (void)s.key("Tab");
      (void)s.key("Tab", {{"shift", true}});
      const json j = test::settled(c);
      (void)call(c, "ui.dialog.cancel", {{"dialog", d["id"]}});
      tab_under[command] = {{"under", j["panelHiding"]}, {"after", test::settled(c)["panelHiding"]}};
    }
    // New Document's colour mode: its list opened by a click, closed by Escape.
    (void)call(c, "ui.menu.invoke", {{"command", "file.new"}});
    const json d = s.open_dialog();
    if (d.is_null()) return false;
    const json widgets = s.inspect()["widgets"];
    const json& frame = widgets["dialog." + d["id"].dump()];
    std::string combo;
    for (const auto& [id, rect] : widgets.items())
      if (id.starts_with("qv-combo.") && combo.empty() && frame.is_array() && rect[0] >= frame[0] &&
          rect[2] <= frame[2] && rect[1] >= frame[1] && rect[3] <= frame[3])
        combo = id;
    if (!s.expect(!combo.empty(), "no drop-down list in New Document: " + widgets.dump())) return false;
    (void)s.click_widget(combo);
    list = s.inspect_until([](const json& j) {
      for (const auto& [id, rect] : j["widgets"].items())
        if (id.starts_with("qv-choice.")) return true;
      return false;
    });
    (void)s.key("Escape");
    after_escape = test::settled(c);
    after_escape["dialogId"] = d["id"];
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  for (const char* command : {"file.new", "image.adjustments.levels", "filter.blur.gaussianBlur"}) {
    EXPECT_EQ(tab_under[command]["under"], 0) << command << ": Tab hid the panels under the dialog";
    EXPECT_EQ(tab_under[command]["after"], 0) << command;
  }
  ASSERT_EQ(after_escape["dialogs"].size(), 1u) << "Escape in the list closed the dialog";
  EXPECT_EQ(after_escape["dialogs"][0]["id"], after_escape["dialogId"]);
}

// Every modal the window has, opened in turn over a changed document (those that cover the screen or
// lay a backdrop over it while a menu of the bar is open), then sent Tab, digits, Ctrl+A, Ctrl+N, Ctrl+W,
// Return and a click on the canvas: the documents, their revisions, the panels and the files stay as
// they were, unless Return is the window's own confirmation (then what changed is its); the chords
// open no window over it, and no menu stays open over it.
TEST(WindowModalGate, NoKeyOrClickReachesPastAnyModal) {
  // The browsers open only on real keys: the port's injected frames may not name a file.
  Screen screen;
  struct Modal {
    const char* name;
    std::function<bool(Session&)> open;
    bool return_confirms;           // Return is the window's default button
    const char* x_chord = nullptr;  // opened by this chord on the Xvfb screen instead
    // What the document needs for the window to open (a path, a misspelt word), made before the
    // document's facts are read.
    std::function<bool(Session&)> prepare = nullptr;
  };
  const auto invoke = [](const char* command) {
    return [command](Session& s) {
      const json r = call(s.c, "ui.menu.invoke", {{"command", command}});
      return s.expect(r["ok"] == true, std::string(command) + ": " + r.dump());
    };
  };
  // A window that covers the whole screen, or lays a backdrop over it, leaves no place outside it for a
  // click to reach; what holds the workspace back under it shows when it opens while a menu of the bar
  // is open (a client's request, a script): the menu closes, or its rows would run behind the window.
  const auto invoke_over_menu = [](const char* command) {
    return [command](Session& s) {
      if (!s.expect(!s.click_menu_title("Image").empty(), "the Image menu did not open")) return false;
      const json r = call(s.c, "ui.menu.invoke", {{"command", command}});
      return s.expect(r["ok"] == true, std::string(command) + ": " + r.dump());
    };
  };
  const std::vector<Modal> modals = {
      {"New Document", invoke("file.new"), true},
      {"Levels", invoke("image.adjustments.levels"), true},
      {"Gaussian Blur", invoke("filter.blur.gaussianBlur"), true},
      {"Image Size", invoke("image.imageSize"), true},
      {"Fill", invoke("edit.fill"), true},
      {"Export As", invoke("file.export.exportAs"), false},
      {"Preferences", invoke("edit.preferences.general"), true},
      {"Keyboard Shortcuts", invoke("edit.keyboardShortcuts"), true},
      {"Layer Style",
       [](Session& s) {
         return s.expect(call(s.c, "ui.dialog.open", {{"kind", "layerStyle"}})["ok"] == true, "layer style");
       },
       true},
      {"About", invoke("help.about"), true},
      {"Color Picker",
       [](Session& s) {
         return s.expect(call(s.c, "ui.dialog.open", {{"kind", "colorPicker"}})["ok"] == true,
                         "colour picker");
       },
       true},
      // Its Return presses the button the Tab before it reached (Don't Save): an answer of its own.
      {"unsaved-changes prompt", invoke_over_menu("file.close"), true},
      {"command palette", invoke_over_menu("edit.search"), true},
      {"Open browser", nullptr, false, "ctrl+o"},
      {"Save As browser", nullptr, true, "ctrl+shift+s"},
      {"Liquify", invoke_over_menu("filter.liquify"), true},
      {"Filter Gallery", invoke_over_menu("filter.filterGallery"), true},
      {"Adaptive Wide Angle", invoke_over_menu("filter.adaptiveWideAngle"), true},
      {"New Workspace", invoke("window.workspace.newWorkspace"), false},
      // The pop-ups under the options bar's colour swatches hold the keys as a window does.
      {"shape fill colour popup",
       [](Session& s) {
         (void)call(s.c, "ui.set", {{"tool", "Rectangle"}});
         return s.click_widget("qv-shape-fill");
       },
       false},
      {"text colour popup",
       [](Session& s) {
         (void)call(s.c, "ui.set", {{"tool", "Type"}});
         return s.click_widget("qv-text-color-swatch");
       },
       false},
      // The windows that cover the document or stand apart from the dialog stack.
      {"Make Selection",
       [](Session& s) {
         (void)call(s.c, "ui.set", {{"tool", "Pen"}});
         const auto at = s.document_at->at(150, 100);
         (void)call(s.c, "ui.click", {{"x", at[0]}, {"y", at[1]}, {"button", "secondary"}});
         (void)s.inspect_until([](const json& j) { return j["widgets"].contains("qv-path-menu.select"); });
         return s.click_widget("qv-path-menu.select");
       },
       true, nullptr,
       [](Session& s) {
         const json square{
             {"subpaths", {{{"closed", true}, {"knots", {{40, 30}, {120, 30}, {120, 90}, {40, 90}}}}}}};
         return s.expect(test::execute_command(s.c, "path.set", {{"name", "work"}, {"path", square}})["ok"] == true,
                         "work path") &&
                s.expect(s.document_at.has_value(), "the document's place is not known");
       }},
      {"Check Spelling", invoke("edit.checkSpelling"), true, nullptr,
       [](Session& s) {
         return s.expect(
             test::execute_command(s.c, "type.create", {{"x", 20}, {"y", 60}, {"text", "Teh cat dgo"}})["ok"] == true,
             "text");
       }},
      {"Raw Develop", invoke_over_menu("filter.cameraRaw"), true},
  };
  for (const Modal& m : modals) {
    SCOPED_TRACE(m.name);
    if (m.x_chord && !screen.keys) continue;  // only where Xvfb and xdotool are installed
    test::TempDir dir;
    json before, opened, after;
    std::map<std::string, std::string> files_before, files_after;
    std::vector<std::string> faults;
    const auto drive = [&](test::ControlClient& c) {
      Session s{{c, {}}, &faults, {}, {}};
      if (!s.changed_document() || (m.prepare && !m.prepare(s))) return false;
      before = s.facts();
      files_before = files_under(dir.path / "files");
      if (m.x_chord) {
        XSession x{*screen.keys, s};
        (void)x.stroke(m.x_chord);
      } else if (!m.open(s)) {
        return false;
      }
      opened = s.inspect_until([](const json& j) { return !j["modal"].is_null(); }, std::chrono::seconds(10));
      if (!s.expect(!opened["modal"].is_null(), "nothing modal opened")) return false;
      // Two frames for the window to be drawn where it stands, then the keys.
      (void)test::settled(c);
      const json shown = test::settled(c);
      const size_t opened_dialogs = shown["dialogs"].size();
      (void)s.key("Tab");
      for (const char* digit : {"5", "0"}) (void)s.key(digit);
      (void)s.key("a", {{"ctrl", true}});
      (void)s.key("n", {{"ctrl", true}});
      (void)s.key("w", {{"ctrl", true}});
      // The chords open nothing over the window (New Document, the unsaved-changes prompt): it is still
      // the one on top, with the dialogs it opened with.
      const json keyed = test::settled(c);
      before["keyedModal"] = opened["modal"];
      before["keyedDialogs"] = opened_dialogs;
      json keyed_facts{{"keyedModal", keyed["modal"]},
                       {"keyedDialogs", keyed["dialogs"].size()},
                       {"menuOver", shown["menuLevels"]}};
      if (!m.return_confirms) (void)s.key("Return");
      const json under_keys = test::settled(c)["modal"];
      const size_t dialogs = test::settled(c)["dialogs"].size();
      // The clicks land outside the window: on the menu bar's File, on the Layers panel's New Layer and
      // where the canvas lies. A dialog lets them work for itself (Blur Gallery's pins, Refine Edge's
      // brush, a menu opened over it); a backdrop takes a click as the window's Cancel (the prompt, the
      // palette) and a click outside a pop-up closes it, so no click follows one that closed the window.
      json menu = json::array();
      if (under_keys != "dialog") {
        menu = s.click_menu_title("File");
        if (!s.inspect()["modal"].is_null() && s.new_layer_at.is_array())
          (void)test::click_middle(c, s.new_layer_at);
        if (!s.inspect()["modal"].is_null()) s.click_canvas();
      }
      after = s.facts();
      after["modal"] = under_keys;
      after["menu"] = menu;
      after["dialogsAdded"] = test::settled(c)["dialogs"].size() > dialogs;
      after.update(keyed_facts);
      files_after = files_under(dir.path / "files");
      return false;
    };
    WindowAppResult r =
        m.x_chord ? test::run_controlled_window(dir, drive, test::no_env(), {}, *screen.server->display())
                  : test::run_controlled_window(dir, drive);
    ASSERT_EQ(r.status, 0) << r.error;
    for (const std::string& f : faults) ADD_FAILURE() << f;
    EXPECT_EQ(after["documents"], before["documents"]);
    EXPECT_EQ(after["revision"], before["revision"]) << "a key or the click reached the document";
    EXPECT_EQ(after["panelHiding"], 0) << "Tab hid the panels";
    EXPECT_EQ(after["panels"], before["panels"]);
    EXPECT_EQ(files_after, files_before) << "a file was written";
    EXPECT_FALSE(after["modal"].is_null()) << "the window closed under keys that are not its own";
    EXPECT_TRUE(after["menu"].empty()) << "a click on File opened its menu behind the window";
    EXPECT_EQ(after["dialogsAdded"], false) << "a dialog opened behind the window";
    EXPECT_TRUE(after["menuOver"].empty()) << "a menu stayed open over the window: " << after["menuOver"];
    EXPECT_EQ(after["keyedModal"], before["keyedModal"]) << "a chord opened a window over it";
    EXPECT_EQ(after["keyedDialogs"], before["keyedDialogs"]) << "a chord opened a dialog";
  }
}

// With two documents open and New Workspace holding the keys, a click on the other document's tab and
// one on its close cross bring nothing forward and close nothing: the window stays, and so does the
// active document.
TEST(WindowModalGate, ADocumentTabUnderAWindowThatHoldsTheKeysSwitchesNothing) {
  test::TempDir dir;
  json before, after, tab;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    Session s{{c, {}}, &faults, {}, {}};
    if (!s.new_document() || !s.new_document()) return false;
    (void)test::settled(c);
    // The first tab's close cross; its title lies left of it.
    tab = s.widget_rect("tab.close.0");
    if (!s.expect(tab.is_array(), "no tab of the first document")) return false;
    const json opened = call(c, "ui.menu.invoke", {{"command", "window.workspace.newWorkspace"}});
    if (!s.expect(opened["ok"] == true, "New Workspace: " + opened.dump())) return false;
    before = s.inspect_until([](const json& j) { return !j["modal"].is_null(); }, std::chrono::seconds(10));
    (void)test::settled(c);
    const double y = (tab[1].get<double>() + tab[3].get<double>()) / 2;
    (void)call(c, "ui.click", {{"x", tab[0].get<double>() - 30}, {"y", y}});
    (void)test::settled(c);
    (void)test::click_middle(c, tab);
    after = test::settled(c);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_FALSE(before["modal"].is_null());
  EXPECT_EQ(after["modal"], before["modal"]) << "the window closed";
  EXPECT_EQ(after["document"]["name"], before["document"]["name"]) << "the tab behind the window switched";
  EXPECT_EQ(after["documents"], before["documents"]);
}

// A menu opened from the menu bar over Gaussian Blur, Levels and New Document: Escape closes the menu
// alone and the dialog stays with its id; the next Escape is the dialog's Cancel.
TEST(WindowModalGate, EscapeOnAMenuOverADialogClosesOnlyTheMenu) {
  for (const std::string command : {"filter.blur.gaussianBlur", "image.adjustments.levels", "file.new"}) {
    SCOPED_TRACE(command);
    test::TempDir dir;
    json dialog, menu, after_menu, after_dialog;
    std::vector<std::string> faults;
    WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
      Session s{{c, {}}, &faults, {}, {}};
      if (!s.new_document()) return false;
      (void)call(c, "ui.menu.invoke", {{"command", command}});
      dialog = s.open_dialog();
      if (dialog.is_null()) return false;
      menu = s.click_menu_title("Image");
      (void)s.key("Escape");
      after_menu = test::settled(c);
      (void)s.key("Escape");
      after_dialog = test::settled(c);
      return false;
    });
    ASSERT_EQ(r.status, 0) << r.error;
    for (const std::string& f : faults) ADD_FAILURE() << f;
    ASSERT_FALSE(dialog.is_null());
    ASSERT_FALSE(menu.empty()) << "a click on Image opened no menu over the dialog";
    EXPECT_TRUE(after_menu["menuLevels"].empty()) << "Escape left the menu open";
    ASSERT_EQ(after_menu["dialogs"].size(), 1u) << "Escape on the menu also cancelled the dialog";
    EXPECT_EQ(after_menu["dialogs"][0]["id"], dialog["id"]);
    EXPECT_TRUE(after_dialog["dialogs"].empty()) << "with the menu closed, Escape is the dialog's Cancel";
  }
}

// A menu opened after a click in a panel that lies where the menu opens (the Timeline and the floating
// Brushes window under the Window menu, the floating Glyphs panel under the Layer menu): the menu's
// rows there are drawn over the panel
// and take the pointer, and a click on one runs the row, not the panel under it.
TEST(WindowModalGate, AnOpenMenuLiesOverThePanelsAndTakesTheirClicks) {
  struct Case {
    const char* panel;
    const char* show;    // the command that shows it
    const char* widget;  // its window's place
    const char* menu;
  };
  const Case cases[] = {
      {"Timeline", "window.panel.timeline", "qv-window.timeline", "Window"},
      {"floating Glyphs", "window.panel.glyphs", "qv-window.glyphs", "Layer"},
      {"floating Brushes", "window.panel.brushes", "qv-brush-settings-window", "Window"},
  };
  // What a row of these menus changes: the panels, the theme, the document, the windows open.
  const auto effect = [](const json& j) {
    return json{j["panels"], j["theme"], j["panelHiding"], j["dialogs"].size(), j["modal"],
                j["document"].is_object() ? j["document"]["revision"] : json(),
                j["document"].is_object() ? j["document"]["layers"].size() : 0u};
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.panel);
    test::TempDir dir;
    json before, after, panel, level, row;
    std::vector<std::string> faults;
    WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
      Session s{{c, {}}, &faults, {}, {}};
      if (!s.new_document()) return false;
      (void)call(c, "ui.menu.invoke", {{"command", k.show}});
      panel = s.widget_rect(k.widget);
      if (panel.is_null()) return false;
      // A click in the panel's corner, clear of its controls, as working in it gives it the focus.
      (void)call(c, "ui.click", {{"x", panel[0].get<double>() + 3}, {"y", panel[1].get<double>() + 3}});
      (void)test::settled(c);
      const json levels = s.click_menu_title(k.menu);
      if (!s.expect(!levels.empty(), std::string("the ") + k.menu + " menu did not open")) return false;
      level = levels[0]["rect"];
      before = test::settled(c);
      // Where the level and the panel overlap, from the bottom up: the first place whose command row the
      // pointer reaches.
      const double x0 = std::max(level[0].get<double>(), panel[0].get<double>()) + 8;
      const double x1 = std::min(level[2].get<double>(), panel[2].get<double>()) - 8;
      const double top = std::max(level[1].get<double>(), panel[1].get<double>()) + 4;
      const double bottom = std::min(level[3].get<double>(), panel[3].get<double>()) - 4;
      if (!s.expect(x0 < x1 && top < bottom, "the panel does not lie under the menu")) return false;
      const double x = (x0 + x1) / 2;
      for (double y = bottom - 8; y > top && row.is_null(); y -= 8) {
        (void)call(c, "ui.move", {{"x", x}, {"y", y}});
        const json hl = test::highlighted_menu_row(s.inspect(), 0);
        if (hl.is_string() && hl != "none") {
          row = {{"command", hl}, {"y", y}};
          (void)call(c, "ui.click", {{"x", x}, {"y", y}});
        }
      }
      after = s.inspect_until([&](const json& j) { return effect(j) != effect(before); });
      return false;
    });
    ASSERT_EQ(r.status, 0) << r.error;
    for (const std::string& f : faults) ADD_FAILURE() << f;
    ASSERT_FALSE(row.is_null()) << "no row of the menu takes the pointer where the panel lies: " << level
                                << " over " << panel;
    EXPECT_TRUE(after["menuLevels"].empty()) << "the click did not choose " << row;
    EXPECT_NE(effect(after), effect(before)) << row << " did not run";
  }
}

// A colour popup under an options-bar swatch: a value typed in one of its fields and ended with Return
// is the swatch's colour, and the Escape after it closes the popup, so the next click reaches what lies
// under it rather than a swatch of the popup.
TEST(WindowModalGate, EscapeClosesAColourPopupAfterAFieldIsTypedIn) {
  struct Popup {
    const char* name;
    const char* tool;
    const char* swatch;
    const char* field;     // the widget the field is found from
    bool field_at_bottom;  // the field is the bottom row of that widget (the picker's hex field)
    const char* typed;
    const char* option;  // the tool option that takes the colour; none for the type tool's
    const char* colour;
  };
  const Popup popups[] = {
      {"shape fill", "Rectangle", "qv-shape-fill", "qv-paint-picker", true, "ff8800", "shape_fill_color",
       "#ff8800"},
      {"shape stroke", "Rectangle", "qv-shape-stroke", "qv-paint-picker", true, "3366cc",
       "shape_stroke_color", "#3366cc"},
      {"text colour", "Type", "qv-text-color-swatch", "qv-colour-field.r", false, "200", nullptr, nullptr},
  };
  for (const Popup& p : popups) {
    SCOPED_TRACE(p.name);
    test::TempDir dir;
    json opened, typed, closed;
    std::vector<std::string> faults;
    WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
      Session s{{c, {}}, &faults, {}, {}};
      if (!s.new_document()) return false;
      (void)call(c, "ui.set", {{"tool", p.tool}});
      if (!s.click_widget(p.swatch)) return false;
      opened = s.inspect_until([](const json& j) { return j["modal"] == "popup"; });
      const json field = s.widget_rect(p.field);
      if (field.is_null()) return false;
      const double x = p.field_at_bottom ? field[0].get<double>() + 60
                                         : (field[0].get<double>() + field[2].get<double>()) / 2;
      const double y = p.field_at_bottom ? field[3].get<double>() - 10
                                         : (field[1].get<double>() + field[3].get<double>()) / 2;
      (void)call(c, "ui.click", {{"x", x}, {"y", y}});
      (void)test::settled(c);
      (void)s.key("a", {{"ctrl", true}});
      (void)call(c, "ui.type", {{"text", p.typed}});
      (void)test::settled(c);
      typed = s.key("Return");
      (void)s.key("Escape");
      closed = test::settled(c);
      return false;
    });
    ASSERT_EQ(r.status, 0) << r.error;
    for (const std::string& f : faults) ADD_FAILURE() << f;
    EXPECT_EQ(opened["modal"], "popup") << "the swatch opened no popup";
    EXPECT_EQ(typed["modal"], "popup") << "Return in the field closed the popup";
    if (p.option) {
      EXPECT_EQ(typed["toolOptions"][p.option], p.colour) << "the typed value was not taken";
    }
    EXPECT_TRUE(closed["modal"].is_null()) << "Escape left the popup open: " << closed["modal"];
    EXPECT_FALSE(closed["widgets"].contains(p.field)) << "the popup is still drawn after Escape";
  }
}

// Seeded runs of real key sequences across openings: Save As… and Ctrl+W's prompt opened by their
// shortcut or menu row while Return or Escape is held down from before the opening, then many keys in a
// row, then the held key let go. The held key acts in nothing it was held across: the window stays
// open and no file is written. Now and then a fresh Return in the shown browser confirms it: then, and
// only then, may a file change. Driven by drawn frames, not by time.
TEST(WindowModalGate, SeededKeySequencesWriteNoFileWithoutAConfirmationInTheDialog) {
  Screen screen;
  if (!screen.keys) GTEST_SKIP() << screen.skip;
  for (const uint32_t seed : {1u, 7u, 42u}) {
    SCOPED_TRACE(seed);
    test::TempDir dir;
    std::vector<std::string> faults;
    WindowAppResult r = run_on_screen(screen, dir, faults, [&](Session& s, XSession& x) {
      std::mt19937 rng(seed);
      if (!s.opened_png()) return;
      auto files = files_under(dir.path / "files");
      const char* keys[] = {"a", "b", "5", "0", "Tab", "Down", "Up", "Left", "Right", "BackSpace", "x"};
      for (int round = 0; round < 8 && s.faults.empty(); ++round) {
        const std::string where = "round " + std::to_string(round) + ": ";
        // Change the document now and then, so Ctrl+W has something to ask about.
        if (rng() % 2)
          (void)call(s.c, "ui.pointer",
                     {{"tool", "Brush"},
                      {"events", json::array({{{"kind", "down"}, {"x", 10}, {"y", 10}},
                                              {{"kind", "up"}, {"x", 20 + round}, {"y", 20}}})}});
        const bool save_as = rng() % 2 == 0, by_menu = rng() % 2 == 0;
        const std::string held = rng() % 2 == 0 ? "Return" : "Escape";
        if (save_as && by_menu) {
          // The row is chosen by the held Return itself, or by a Return while Escape is held.
          if (!x.open_file_menu() || !x.walk_to(0, "file.saveAs")) break;
          x.down(held);
          if (held == "Escape") (void)x.stroke("Return");
        } else {
          x.down(held);
          (void)x.stroke(save_as ? "ctrl+shift+s" : "ctrl+w");
        }
        const json opened = s.inspect();
        for (int n = 0; n < 12; ++n) (void)x.stroke(keys[rng() % std::size(keys)]);
        x.up(held);
        json j = s.inspect();
        if (!opened["modal"].is_null())
          s.expect(j["modal"] == opened["modal"], where + "the " + opened["modal"].dump() + " went under a " +
                                                      held +
                                                      " held from before it opened: " + j["modal"].dump());
        s.expect(files_under(dir.path / "files") == files,
                 where + "a file was written without a confirmation");
        // A fresh Return in a browser that is shown confirms it: what it writes is the user's.
        if (!j["fileDialog"].is_null() && rng() % 3 == 0) j = x.stroke("Return");
        // Whatever is left open is cancelled the way it is cancelled.
        for (int tries = 0; tries < 6 && !j["modal"].is_null(); ++tries) j = x.stroke("Escape");
        x.frames(3);
        files = files_under(dir.path / "files");
      }
      return;
    });
    ASSERT_EQ(r.status, 0) << r.error;
    for (const std::string& f : faults) ADD_FAILURE() << f;
  }
}

}  // namespace
}  // namespace qv::app::window_modal_gate_test
