// A row's name edited in place in the Paths and Channels tabs with real pointer and keys on an Xvfb screen
// (xdotool, nothing waited for between them), on a quick window and on one slow enough that the double
// click and the name typed after it come in one poll: the double click opens the name field, the name
// typed straight after it is the row's, and Return, Tab or a click elsewhere renames in one history step;
// Escape keeps the old name; a name cleared to nothing is refused on the status line with the old one kept.
// Before, a double click on a saved path only chose it, so no name could be typed there at all.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/xvfb_walk.hpp"

namespace qv::app::window_row_rename_test {
namespace {

using nlohmann::json;
using test::after_frames;
using test::call;
using test::middle_of;
using test::words_at;

struct Panel {
  const char* what;
  const char* tab;    // the Layers group's tab that shows the rows
  const char* row;    // the row renamed
  const char* field;  // its name field while open
  const char* old_name;
  const char* step;   // the history step a rename makes
};

// The name the panel's item has now, read through the engine as a client would.
std::string name_of(test::ControlClient& c, const Panel& p) {
  if (std::string(p.tab).ends_with(".2")) {
    const json l = test::execute_command(c, "path.list");
    return l["result"]["paths"].empty() ? "" : l["result"]["paths"][0]["name"].get<std::string>();
  }
  const json l = test::execute_command(c, "channel.list");
  return l["result"]["alpha"].empty() ? "" : l["result"]["alpha"][0]["name"].get<std::string>();
}

TEST(WindowRowRename, ADoubleClickedRowsNameIsEditedInPlaceInEveryPanelHoweverTheTypingEnds) {
  const Panel panels[] = {
      {"a saved path", "qv-dock-tab.layers.2", "qv-paths-row.0", "qv-paths-rename", "Path 1", "Rename Path"},
      // Rows: RGB, Red, Green, Blue, then the alpha channel.
      {"an alpha channel", "qv-dock-tab.layers.1", "qv-channels-row.4", "qv-channels-rename", "Alpha 1",
       "Rename Channel"},
  };
  struct Case {
    const char* what;
    const char* typed;  // xdotool's words after the double click
    bool renamed;
    bool refused = false;  // the status line says why
  };
  const Case cases[] = {
      {"Return", "key --delay 0 s k y 2 key --delay 0 Return", true},
      {"Tab", "key --delay 0 s k y 2 key --delay 0 Tab", true},
      {"a click on the canvas", "key --delay 0 s k y 2 canvas", true},
      {"Escape", "key --delay 0 s k y 2 key --delay 0 Escape", false},
      {"a cleared name and Return", "key --delay 0 BackSpace key --delay 0 Return", false, true},
  };
  for (const auto pause : {std::chrono::milliseconds(300), std::chrono::milliseconds(0)}) {
    SCOPED_TRACE("a frame pause of " + std::to_string(pause.count()) + " ms");
    std::vector<json> seen;
    test::walk_on_xvfb(
        [&](test::ControlClient& c, test::WindowSession& s, const test::XKeys& x) {
          const auto run = test::command_runner(c, s);
          if (!run("file.new", {{"width", 400}, {"height", 300}})) return;
          if (!run("path.set", {{"name", "Path 1"}, {"path", {{"subpaths", json::array()}}}})) return;
          if (!run("channel.new", {{"name", "Alpha 1"}})) return;
          (void)call(c, "ui.set", {{"tool", "RectMarquee"}});
          (void)after_frames(s);
          const std::optional<test::WindowSession::CanvasPoints> points = s.canvas_points();
          if (!points) return;
          const auto canvas = points->at(200, 150);
          for (const Panel& p : panels) {
            if (!s.click_widget(p.tab)) return;
            for (const Case& k : cases) {
              const json before = after_frames(s);
              const json row = s.widget_rect(p.row);
              if (row.is_null()) return;
              const size_t steps = before["document"]["history"].size();
              std::string typed = k.typed;
              if (const size_t at = typed.find("canvas"); at != std::string::npos)
                typed.replace(at, 6, "mousemove " + words_at(canvas[0], canvas[1]) + " click 1");
              // Past the double-click time since the last case's clicks, so that this double click does
              // not go on from them as a triple one.
              (void)x.run("sleep 0.5 mousemove " + middle_of(row) + " click --repeat 2 --delay 40 1 " + typed);
              const json j = after_frames(s);
              json labels = json::array();
              for (size_t i = steps; i < j["document"]["history"].size(); ++i)
                labels.push_back(j["document"]["history"][i]);
              const std::string status = j["status"].is_string() ? j["status"].get<std::string>() : "";
              seen.push_back({{"name", name_of(c, p)},
                              {"steps", labels},
                              {"field", j["widgets"].contains(p.field)},
                              {"refused", status.find("can't be empty") != std::string::npos}});
              if (name_of(c, p) != p.old_name) {
                if (std::string(p.field) == "qv-paths-rename")
                  run("path.rename", {{"name", name_of(c, p)}, {"to", p.old_name}});
                else
                  run("channel.rename", {{"channel", 0}, {"name", p.old_name}});
              }
              (void)test::execute_command(c, "select.deselect");  // refused while nothing is selected
            }
          }
        },
        pause);
    if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
    ASSERT_EQ(seen.size(), std::size(panels) * std::size(cases));
    for (size_t i = 0; i < seen.size(); ++i) {
      const Panel& p = panels[i / std::size(cases)];
      const Case& k = cases[i % std::size(cases)];
      const json expected = {{"name", k.renamed ? "sky2" : p.old_name},
                             {"steps", k.renamed ? json{p.step} : json::array()},
                             {"field", false},
                             {"refused", k.refused}};
      EXPECT_EQ(seen[i], expected) << p.what << ", " << k.what;
    }
  }
}

}  // namespace
}  // namespace qv::app::window_row_rename_test
