// Clicks held over several frames in the real window on SDL's offscreen driver, as people click (80 to
// 200 ms): a Layers row pressed in one frame and let go a few frames later selects its layer, row after
// row, as do clicks that arrive with the pointer's move from the row before; a held secondary click of
// the Pen on the canvas opens the path menu.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/control_window.hpp"

namespace qv::app::window_held_clicks_test {
namespace {

using nlohmann::json;
using test::call;

json execute(test::ControlClient& c, const std::string& command, json params = json::object()) {
  return call(c, "engine.execute", {{"command", command}, {"params", std::move(params)}});
}

std::vector<std::string> selected_rows(const json& w) {
  std::vector<std::string> out;
  for (const json& r : w["layerRows"])
    if (r.value("selected", false)) out.push_back(r["name"].get<std::string>());
  return out;
}

// The press with the pointer's move to its place in one frame, frames held, then the release.
void held_click(test::WindowSession& s, double x, double y, const char* button) {
  (void)call(s.c, "ui.press", {{"x", x}, {"y", y}, {"button", button}});
  for (int frame = 0; frame < 4; ++frame) (void)s.inspect();
  (void)call(s.c, "ui.release", {{"x", x}, {"y", y}, {"button", button}});
}

TEST(WindowHeldClicks, HeldRowClicksSelectEachRowAndAHeldPenSecondaryClickOpensThePathMenu) {
  test::TempDir dir;
  std::map<std::string, std::vector<std::string>> picked;
  bool path_menu = false;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    if (!s.expect(execute(c, "file.new", {{"width", 64}, {"height", 48}})["ok"] == true, "file.new")) return false;
    for (const char* name : {"A", "B", "C"})
      s.expect(execute(c, "layer.new.layer", {{"name", name}})["ok"] == true, name);
    const json layers_alone = {{"layers", true}, {"history", false}, {"navigator", false}, {"properties", false}, {"color", false}};
    s.expect(call(c, "ui.set", {{"panels", layers_alone}, {"dockTabs", {{"layers", 0}}}})["ok"] == true, "ui.set");
    // The rows once two inspections in a row place them alike.
    json rows, last;
    for (int frames = 0; frames < 40; ++frames) {
      rows = s.inspect()["layerRows"];
      if (rows.size() == 4 && rows == last) break;
      last = rows;
    }
    if (!s.expect(rows.size() == 4, "rows: " + rows.dump())) return false;
    // Each row in turn, away from the active one, straight from the row before; the list is top first:
    // C, B, A, Background. Held clicks, then clicks sent whole.
    for (const bool held : {true, false})
      for (const size_t i : {3u, 1u, 2u, 0u}) {
        const json& rect = rows[i]["rect"];
        const std::string name = rows[i]["name"].get<std::string>();
        const double x = rect[0].get<double>() + 180, y = (rect[1].get<double>() + rect[3].get<double>()) / 2;
        if (held)
          held_click(s, x, y, "primary");
        else
          (void)call(c, "ui.click", {{"x", x}, {"y", y}});
        json w = s.inspect();
        for (int frames = 0; frames < 10 && selected_rows(w) != std::vector<std::string>{name}; ++frames) w = s.inspect();
        picked[(held ? "held " : "click ") + name] = selected_rows(w);
      }
    // The Pen's secondary click held on the canvas.
    s.expect(call(c, "ui.set", {{"tool", "Pen"}})["ok"] == true, "ui.set tool");
    const json window = s.inspect()["window"];
    held_click(s, window["width"].get<double>() * 0.35, window["height"].get<double>() * 0.5, "secondary");
    for (int frames = 0; frames < 10 && !path_menu; ++frames)
      path_menu = s.inspect()["widgets"].contains("qv-path-menu.fill");
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  for (const char* how : {"held ", "click "})
    for (const char* name : {"Background", "A", "B", "C"})
      EXPECT_EQ(picked[how + std::string(name)], std::vector<std::string>{name}) << how << name;
  EXPECT_TRUE(path_menu) << "no path menu after a held secondary click";
}

}  // namespace
}  // namespace qv::app::window_held_clicks_test
