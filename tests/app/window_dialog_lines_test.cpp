// The lines a dialog says things on (what became of its document, where it applies) in the real window
// at 1024 x 700 with the interface at 200 % (512 x 350 points): each is drawn whole inside the dialog,
// wrapped on as many lines as it needs, in a dialog the screen holds narrower than its widest (Export
// As), one wider than the screen (Save for Web, Print) and one whose body scrolls (Levels). Before, the
// line ran on past the dialog's right edge, or sat below the scrolling body out of sight. And the
// dialogs wider than that screen fit it, with their buttons where a click reaches them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/control_window.hpp"
#include "support/screenshot.hpp"

namespace qv::app::window_dialog_lines_test {
namespace {

using nlohmann::json;
using test::call;

constexpr const char* kLongName = "A poster for the long summer festival in the park by the river";

struct Seen {
  std::string command, part;
  json window, dialog, line;
  std::string shot;
};

// The window at its smallest supported size, 1024 x 700, with the interface at 200 %: 512 x 350 points.
void on_smallest_screen(test::ControlClient& c, test::WindowSession& s) {
  (void)call(c, "ui.resize", {{"width", 1024}, {"height", 700}});
  s.expect(test::execute_command(c, "prefs.set", {{"path", "interface.uiScale"}, {"value", "200"}})["ok"] == true,
           "uiScale");
  (void)s.inspect_until([](const json& j) { return j["window"]["zoom"] == 2.0 && j["window"]["width"] == 512; });
}

void close_documents(test::ControlClient& c, test::WindowSession& s) {
  const size_t open = s.inspect()["session"]["documents"].size();
  for (size_t i = 0; i < open; ++i) (void)test::execute_command(c, "file.close", {{"discard", true}});
  (void)test::settled(c);
}

// The id of the dialog the menu's `command` opens on a new document named `name`; null (and a fault)
// when none opens.
json open_on_new_document(test::ControlClient& c, test::WindowSession& s, const std::string& command,
                          const std::string& name) {
  s.expect(test::execute_command(c, "file.new", {{"width", 200}, {"height", 150}, {"name", name}})["ok"] == true,
           "file.new");
  s.expect(call(c, "ui.menu.invoke", {{"command", command}})["ok"] == true, command);
  const json j = s.inspect_until([](const json& i) { return !i["dialogs"].empty(); });
  if (!s.expect(!j["dialogs"].empty(), command + " opened no dialog")) return nullptr;
  return j["dialogs"].back()["id"];
}

// The inspection once the rectangles of `names` under the dialog `base` have stood still for a frame
// (a dialog settles its size around its contents over a few frames), the last of them drawn.
json settled_places(test::ControlClient& c, const std::string& base, const std::vector<std::string>& names) {
  json j, last;
  for (int frames = 0; frames < 40; ++frames) {
    j = test::settled(c);
    json now = {j["widgets"][base]};
    for (const std::string& n : names) now.push_back(j["widgets"][base + n]);
    if (now.back().is_array() && now == last) break;
    last = std::move(now);
  }
  return j;
}

bool inside(const json& inner, const json& outer) {
  return inner.is_array() && outer.is_array() && inner[0].get<double>() >= outer[0].get<double>() - 0.5 &&
         inner[1].get<double>() >= outer[1].get<double>() - 0.5 &&
         inner[2].get<double>() <= outer[2].get<double>() + 0.5 &&
         inner[3].get<double>() <= outer[3].get<double>() + 0.5;
}

// Rows of the picture inside `rect` (points) holding a pixel of the warning or secondary text colours'
// kind: bright, and for the warning clearly warmer than blue. Counted as runs of lit rows, a line each.
int lit_lines(const codecs::DecodedImage& image, const json& rect, double ppp, bool warm) {
  if (!rect.is_array() || image.pixel_bytes() < 3) return 0;
  const size_t px = image.pixel_bytes();
  int lines = 0;
  bool was_lit = false;
  for (double y = rect[1].get<double>(); y < rect[3].get<double>(); y += 1 / ppp) {
    bool lit = false;
    for (double x = rect[0].get<double>(); x < rect[2].get<double>() && !lit; x += 1 / ppp) {
      const size_t at = size_t(y * ppp) * image.row_bytes() + size_t(x * ppp) * px;
      if (at + 2 >= image.pixels.size()) break;
      const int r = image.pixels[at], g = image.pixels[at + 1], b = image.pixels[at + 2];
      lit = warm ? r > 150 && r - b > 60 && g > 100 : r > 110 && g > 110 && b > 110;
    }
    if (lit && !was_lit) ++lines;
    was_lit = lit;
  }
  return lines;
}

TEST(WindowDialogLines, LongReasonsWrapInsideNarrowAndWideDialogs) {
  test::TempDir dir;
  std::vector<std::string> faults;
  std::vector<Seen> seen;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    on_smallest_screen(c, s);
    int shots = 0;
    // Each dialog opened on the long-named document, then that document closed (the lost target), and
    // Levels once more on it while another document is in front (where it applies).
    for (const char* command : {"file.export.exportAs", "file.export.saveForWebLegacy", "file.print",
                                "image.adjustments.levels", "levels on the other"}) {
      const bool note = std::string(command) == "levels on the other";
      const json id = open_on_new_document(c, s, note ? "image.adjustments.levels" : command, kLongName);
      if (id.is_null()) continue;
      const std::string base = "dialog." + id.dump(), part = note ? ".target" : ".error";
      if (note)
        (void)test::execute_command(c, "file.new", {{"width", 100}, {"height", 100}, {"name", "Other"}});
      else
        (void)test::execute_command(c, "file.close", {{"discard", true}});
      (void)settled_places(c, base, {part});
      const std::string shot = "line" + std::to_string(shots++) + ".png";
      (void)call(c, "ui.screenshot", {{"path", shot}});
      const json j = test::settled(c);
      seen.push_back({command, part, j["window"], j["widgets"][base], j["widgets"][base + part], shot});
      (void)call(c, "ui.dialog.cancel", {{"dialog", id}});
      close_documents(c, s);
    }
    faults = s.faults;
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  ASSERT_EQ(faults, std::vector<std::string>{});
  ASSERT_EQ(seen.size(), 5u);
  for (const Seen& v : seen) {
    SCOPED_TRACE(v.command);
    ASSERT_TRUE(v.line.is_array()) << "no " << v.part << " line";
    const double w = v.window["width"].get<double>(), h = v.window["height"].get<double>();
    const json screen = {0, 0, w, h};
    EXPECT_TRUE(inside(v.line, v.dialog)) << "line " << v.line << " dialog " << v.dialog;
    EXPECT_TRUE(inside(v.line, screen)) << "line " << v.line << " window " << v.window;
    // About 90 characters do not go on one line of a dialog at most 496 points wide.
    const double height = v.line[3].get<double>() - v.line[1].get<double>();
    EXPECT_GE(height, 2 * 12.0) << "the line was not wrapped: " << v.line;
    const double ppp = v.window["pixelsPerPoint"].get<double>();
    const codecs::DecodedImage image = test::read_screenshot(dir, v.shot.c_str());
    EXPECT_GE(lit_lines(image, v.line, ppp, v.part == ".error"), 2) << "the picture shows fewer lines of it";
  }
}

// Every dialog laid out wider than the smallest screen at 200 % (Save for Web's 900 points, Print's
// 720, Export As and Image Processor up to 600) fits the window, its Cancel and primary button lie
// inside it and the window, and a click on Cancel closes it. Before, Save for Web and Print stood past
// both edges with their buttons off the screen.
TEST(WindowDialogLines, WideDialogsFitTheSmallestScreenWithTheirButtons) {
  struct Fit {
    std::string command;
    json window, dialog, ok, cancel;
    bool closed = false;
  };
  test::TempDir dir;
  std::vector<std::string> faults;
  std::vector<Fit> seen;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    on_smallest_screen(c, s);
    for (const char* command : {"file.export.saveForWebLegacy", "file.print", "file.export.exportAs",
                                "file.scripts.imageProcessor"}) {
      const json id = open_on_new_document(c, s, command, "Poster");
      if (id.is_null()) continue;
      const std::string base = "dialog." + id.dump();
      // Its body scrolls from the second frame on.
      json j = settled_places(c, base, {".ok", ".cancel"});
      Fit f{command, j["window"], j["widgets"][base], j["widgets"][base + ".ok"], j["widgets"][base + ".cancel"]};
      if (f.cancel.is_array()) (void)test::click_middle(c, f.cancel);
      j = s.inspect_until([&](const json& i) { return i["dialogs"].empty(); });
      f.closed = j["dialogs"].empty();
      if (!f.closed) (void)call(c, "ui.dialog.cancel", {{"dialog", id}});
      seen.push_back(std::move(f));
      close_documents(c, s);
    }
    faults = s.faults;
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  ASSERT_EQ(faults, std::vector<std::string>{});
  ASSERT_EQ(seen.size(), 4u);
  for (const Fit& f : seen) {
    SCOPED_TRACE(f.command);
    const json screen = {0, 0, f.window["width"].get<double>(), f.window["height"].get<double>()};
    EXPECT_TRUE(inside(f.dialog, screen)) << "dialog " << f.dialog << " window " << f.window;
    for (const json& button : {f.ok, f.cancel}) {
      EXPECT_TRUE(inside(button, f.dialog)) << "button " << button << " dialog " << f.dialog;
      EXPECT_TRUE(inside(button, screen)) << "button " << button << " window " << f.window;
    }
    EXPECT_TRUE(f.closed) << "a click on Cancel left it open";
  }
}

// The filter windows that fill the window lay their columns out in the same 512 x 350 points, and the
// file browser opens in them: OK, Cancel and every column's first control lie inside the window, and a
// click on Cancel closes it.
// Before, Filter Gallery's effect browser began past the window's left edge and its effect layers'
// buttons stood below the window's bottom; the file browser opened 640 x 440, its buttons off the
// screen.
TEST(WindowDialogLines, OwnWindowsKeepTheirControlsOnTheSmallestScreen) {
  struct Case {
    const char* command;
    const char* modal;
    std::vector<std::string> shown;  // the first is Cancel
  };
  const std::vector<Case> cases = {
      {"filter.liquify", "liquify", {"qv-liquify-cancel", "qv-liquify-ok"}},
      {"filter.adaptiveWideAngle", "wideAngle", {"qv-awa-cancel", "qv-awa-ok"}},
      {"filter.filterGallery",
       "filterGallery",
       {"qv-gallery-cancel", "qv-gallery-ok", "qv-gallery-category.0", "qv-gallery-effect-chooser", "qv-gallery-new",
        "qv-gallery-delete"}},
      {"file.open", "fileBrowser", {"qv-file-browser-cancel", "qv-file-browser-confirm", "qv-window.fileBrowser"}},
  };
  struct Seen {
    json window, widgets, modal_after;
  };
  test::TempDir dir;
  std::vector<std::string> faults;
  std::vector<Seen> seen;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    on_smallest_screen(c, s);
    s.expect(test::execute_command(c, "file.new", {{"width", 200}, {"height", 150}, {"name", "Poster"}})["ok"] == true,
             "file.new");
    for (const Case& k : cases) {
      s.expect(call(c, "ui.menu.invoke", {{"command", k.command}})["ok"] == true, k.command);
      json j = s.inspect_until([&](const json& i) {
        return i["modal"] == k.modal && std::all_of(k.shown.begin(), k.shown.end(), [&](const std::string& w) {
                 return i["widgets"].contains(w);
               });
      });
      j = test::settled(c);
      Seen v{j["window"], json::object(), nullptr};
      for (const std::string& w : k.shown) v.widgets[w] = j["widgets"][w];
      if (v.widgets[k.shown[0]].is_array()) (void)test::click_middle(c, v.widgets[k.shown[0]]);
      v.modal_after = s.inspect_until([&](const json& i) { return i["modal"] != k.modal; })["modal"];
      seen.push_back(std::move(v));
    }
    faults = s.faults;
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  ASSERT_EQ(faults, std::vector<std::string>{});
  ASSERT_EQ(seen.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].command);
    const Seen& v = seen[i];
    const json screen = {0, 0, v.window["width"].get<double>(), v.window["height"].get<double>()};
    for (const auto& [name, rect] : v.widgets.items())
      EXPECT_TRUE(inside(rect, screen)) << name << " " << rect << " window " << v.window;
    EXPECT_NE(v.modal_after, json(cases[i].modal)) << "a click on Cancel left it open";
  }
}

}  // namespace
}  // namespace qv::app::window_dialog_lines_test
