// The lists of the Layers group over their footers, with the Properties group open above them as the
// default workspace has it, clicked with the real pointer on Xvfb, quick and on a slowed window: the
// bottom row each list reports lies above its footer and a click at its middle selects it (a row half
// under the footer was named by a middle on the footer's buttons), the Layers list scrolls its last row
// wholly into view, and the Channels tab's footer fits its tab with no scroll of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/xvfb_walk.hpp"

namespace qv::app::window_list_footers_test {
namespace {

using nlohmann::json;
using test::call;

double mid(const json& r, int axis) {
  return (r[axis].get<double>() + r[axis + 2].get<double>()) / 2;
}

std::string click_words(const json& r) {
  return "mousemove " + std::to_string(static_cast<int>(mid(r, 0))) + " " +
         std::to_string(static_cast<int>(mid(r, 1))) + " click 1 mousemove 2 2";
}

// Every row lies above `footer_top` and is not empty; otherwise a fault naming it.
void rows_above(test::WindowSession& s, const json& rows, double footer_top, const std::string& list) {
  for (const json& row : rows) {
    const json& r = row["rect"];
    s.expect(r[3].get<double>() <= footer_top + 0.5 && r[3].get<double>() > r[1].get<double>(),
             list + " row " + row["name"].dump() + " at " + r.dump() + " reaches under the footer at " +
                 std::to_string(footer_top));
  }
}

void walk_lists(test::ControlClient& c, test::WindowSession& s, const test::XKeys& x) {
  if (!s.expect(test::execute_command(c, "file.new", {{"width", 320}, {"height", 240}})["ok"] == true,
                "file.new"))
    return;
  for (int i = 0; i < 14; ++i) (void)test::execute_command(c, "layer.new.layer");
  json j = s.inspect_until([](const json& i) {
    return i["panels"]["properties"] == true && i["layerRows"].size() >= 3 &&
           i["widgets"].contains("qv-layers-delete");
  });
  if (!s.expect(j["panels"]["properties"] == true, "Properties is open")) return;

  // Layers: the bottom row as the list names it, clicked at its middle.
  const double layers_footer = j["widgets"]["qv-layers-delete"][1].get<double>();
  rows_above(s, j["layerRows"], layers_footer, "layers");
  const json bottom = j["layerRows"].back();
  if (!s.expect(x.run(click_words(bottom["rect"])), "xdotool click")) return;
  j = s.inspect_until_frames(
      [&](const json& i) { return i["document"]["selectedLayers"] == json::array({bottom["id"]}); }, 60);
  s.expect(j["document"]["selectedLayers"] == json::array({bottom["id"]}),
           "the bottom layer row " + bottom["name"].dump() + " is not selected: " +
               j["document"]["selectedLayers"].dump() + " status " + j["status"].dump());
  s.expect(j["layerMenu"].is_null() && j["dialogs"].empty(),
           "the click opened something: " + j["layerMenu"].dump());
  (void)x.run("key Escape");

  // Wheeled down to its end, the Background row shows whole above the footer and takes a click.
  const json& list_row = j["layerRows"].front()["rect"];
  for (int turns = 0; turns < 12; ++turns)
    (void)call(c, "ui.wheel", {{"x", mid(list_row, 0)}, {"y", mid(list_row, 1)}, {"dy", -5}});
  j = s.inspect_until(
      [](const json& i) { return !i["layerRows"].empty() && i["layerRows"].back()["name"] == "Background"; });
  rows_above(s, j["layerRows"], layers_footer, "layers at the end");
  if (s.expect(!j["layerRows"].empty() && j["layerRows"].back()["name"] == "Background",
               "no Background row")) {
    const json background = j["layerRows"].back();
    const json& r = background["rect"];
    s.expect(r[3].get<double>() - r[1].get<double>() >= 31.5,
             "the Background row is not wholly in view: " + r.dump());
    (void)x.run(click_words(r));
    j = s.inspect_until_frames(
        [&](const json& i) { return i["document"]["selectedLayers"] == json::array({background["id"]}); },
        60);
    s.expect(j["document"]["selectedLayers"] == json::array({background["id"]}),
             "the Background row is not selected");
  }

  // Channels: five alpha channels overflow the tab; the bottom row named takes the click.
  for (const char* name : {"A1", "A2", "A3", "A4", "A5"})
    (void)test::execute_command(c, "channel.new", {{"name", name}});
  // The composite targeted, so that the click has a row to change to.
  s.expect(test::execute_command(c, "channel.target", {{"channel", "composite"}})["ok"] == true,
           "channel.target");
  if (!s.click_widget("qv-dock-tab.layers.1")) return;
  j = s.inspect_until([](const json& i) {
    return i["channelRows"].size() >= 4 && i["widgets"].contains("qv-channels-plus");
  });
  if (!s.expect(j["channelRows"].size() >= 4, "no channel rows")) return;
  const json& plus = j["widgets"]["qv-channels-plus"];
  double footer_top = plus[1].get<double>();
  for (const char* id : {"qv-channels-circle-dashed", "qv-channels-square-dashed", "qv-channels-trash"})
    if (j["widgets"].contains(id)) footer_top = std::min(footer_top, j["widgets"][id][1].get<double>());
  rows_above(s, j["channelRows"], footer_top, "channels");
  // The tab's own scroll area has nothing to scroll, its footer being as tall as the room left for it: a
  // wheel over the footer leaves it where it is.
  (void)call(c, "ui.wheel",
             {{"x", (footer_top < plus[1].get<double>() ? plus[0].get<double>() - 30 : mid(plus, 0))},
              {"y", mid(plus, 1)},
              {"dy", -5}});
  const json wheeled = s.inspect_until_frames([](const json&) { return false; }, 3);
  s.expect(wheeled["widgets"]["qv-channels-plus"] == plus, "the Channels footer scrolled from " +
                                                               plus.dump() + " to " +
                                                               wheeled["widgets"]["qv-channels-plus"].dump());
  const json last = j["channelRows"].back();
  if (!s.expect(x.run(click_words(last["rect"])), "xdotool click")) return;
  j = s.inspect_until_frames(
      [&](const json& i) {
        for (const json& row : i["channelRows"])
          if (row["name"] == last["name"]) return row["selected"] == true;
        return false;
      },
      60);
  bool selected = false;
  for (const json& row : j["channelRows"])
    if (row["name"] == last["name"]) selected = row["selected"] == true;
  s.expect(selected,
           "the bottom channel row " + last["name"].dump() + " is not selected: " + j["channelRows"].dump());
}

TEST(WindowListFooters, TheBottomRowsTakeTheirClicks) {
  test::walk_on_xvfb(walk_lists);
}

TEST(WindowListFooters, TheBottomRowsTakeTheirClicksOnASlowWindow) {
  test::walk_on_xvfb(walk_lists, std::chrono::milliseconds(120));
}

}  // namespace
}  // namespace qv::app::window_list_footers_test
