// Reading the dock's records back: object and array forms, the required and defaulted fields, group
// names, and the layout a restart restores from the preferences.
#include "ui/layout_records.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ui/app_state.hpp"
#include "ui/dock_layout.hpp"

namespace qv::ui {
namespace {

using nlohmann::json;

// Two readers are tried here, each on a record it takes and on records broken in one way. An
// EXPECT_FALSE on a result shows just that the record was refused, so the searches in error() pin
// the text as well.
TEST(LayoutRecords, PanelsAndTabsReadRules) {
  // The record leaves out brush_settings, which must then read as false, and writes toolbar as
  // false, so that a value taken from the record can be told from the true ones around it.
  const json eight = json::parse(R"({"layers":true,"history":true,"properties":true,"color":true,"navigator":true,
                                     "toolbar":false,"options_bar":true,"status_bar":true})");
  auto p = panels_from_json(eight);
  ASSERT_TRUE(p) << p.error();
  EXPECT_FALSE(p->toolbar);
  EXPECT_FALSE(p->brush_settings);
  // A copy with a single key missing, so the refusal can come from nothing else. Unlike
  // brush_settings, toolbar has no default.
  json no_toolbar = eight;
  no_toolbar.erase("toolbar");
  EXPECT_NE(panels_from_json(no_toolbar).error().find("toolbar"), std::string::npos);
  // In the array form the length decides: seven entries are refused, eight are taken and eleven
  // are again too many.
  EXPECT_FALSE(panels_from_json(json::parse("[true,true,true,true,true,true,true]")));
  EXPECT_TRUE(panels_from_json(json::parse("[true,true,true,true,true,true,true,true]")));
  EXPECT_FALSE(panels_from_json(json(std::vector<bool>(11, true))));
  EXPECT_FALSE(panels_from_json(json::parse(R"({"layers":1})")));
  EXPECT_NE(panels_from_json(json("x")).error().find("struct Panels"), std::string::npos);

  // The tab number must be a JSON integer that is not negative. 9 is read as it stands, while 1.0
  // is refused although it is whole, because the parser keeps it as a float.
  EXPECT_EQ(dock_tabs_from_json(json::parse(R"({"color":9})"))->color, 9u);
  EXPECT_FALSE(dock_tabs_from_json(json::parse(R"({"color":1.0})")));
  EXPECT_FALSE(dock_tabs_from_json(json::parse(R"({"color":-1})")));
  EXPECT_FALSE(dock_tabs_from_json(json::parse("[0,0,0,0,0,0,0]")));
}

TEST(LayoutRecords, DockLayoutReadRules) {
  // A group may be written as a plain name or as an object whose one key is the name and whose
  // value is null. Both entries read as Layers, and the repeat is kept.
  auto l = dock_layout_from_json(json::parse(R"({"order":["layers",{"layers":null}],"heights":{"layers":300},
                                                "floating":{"color":[1,2.5]}})"));
  ASSERT_TRUE(l) << l.error();
  EXPECT_EQ(l->order, (std::vector<DockGroup>{DockGroup::Layers, DockGroup::Layers}));
  EXPECT_EQ(l->heights.at(DockGroup::Layers), 300.0f);
  EXPECT_EQ(l->floating.at(DockGroup::Color), (std::pair<float, float>{1, 2.5f}));
  // Each row breaks one rule: a capitalised name, a null height, a position with one coordinate, a
  // group called tools, an array of five parts, and a group object whose value is not null.
  const char* bad[] = {R"({"order":["Layers"]})", R"({"heights":{"layers":null}})", R"({"floating":{"color":[1]}})",
                       R"({"heights":{"tools":1}})", "[[],{},[],{},[]]", R"({"order":[{"layers":1}]})"};
  for (const char* b : bad) EXPECT_FALSE(dock_layout_from_json(json::parse(b))) << b;
  EXPECT_NE(dock_layout_from_json(json::parse(R"({"order":["Layers"]})")).error().find("`properties`"), std::string::npos);
  EXPECT_EQ(*dock_layout_from_json(json::array()), DockLayout{});
}

TEST(LayoutRecords, WhatIsWrittenReadsBackAndARestartRestoresIt) {
  auto s = new_app_state(engine::new_engine(), PlatformServices{});
  s->ui.workspace = "Painting";
  s->ui.panels.history = true;
  s->ui.dock_tabs.layers = 2;
  s->ui.dock_layout.order = {DockGroup::History, DockGroup::Layers};
  s->ui.dock_layout.heights[DockGroup::History] = NAN;  // left out: the reader would refuse it
  s->ui.dock_layout.heights[DockGroup::Layers] = 210;
  s->ui.dock_layout.collapsed = {DockGroup::Color};
  // The record goes into the engine's preferences, from where the restart below takes it.
  write_dock_layout(*s, {});

  engine::Engine next = engine::new_engine();
  // Nothing but this record passes to the second engine, so whatever is restored came through it.
  // It has to be set before new_app_state, which does the restoring.
  next.preferences.panel_layout = s->engine.preferences.panel_layout;
  auto restored = new_app_state(std::move(next), PlatformServices{});
  EXPECT_EQ(restored->ui.workspace, "Painting");
  EXPECT_EQ(restored->ui.panels, s->ui.panels);
  EXPECT_EQ(restored->ui.dock_tabs.layers, 2u);
  // The NaN height must be taken out of the expected layout too: NaN is unequal even to itself, so
  // the comparison could not succeed with it.
  DockLayout want = s->ui.dock_layout;
  want.heights.erase(DockGroup::History);
  EXPECT_EQ(restored->ui.dock_layout, want);

  // Switched off: nothing is restored.
  engine::Engine off = engine::new_engine();
  off.preferences.panel_layout = s->engine.preferences.panel_layout;
  off.preferences.workspace.remember_workspace_changes = false;
  EXPECT_EQ(new_app_state(std::move(off), PlatformServices{})->ui.workspace, "Essentials");
}

}  // namespace
}  // namespace qv::ui
