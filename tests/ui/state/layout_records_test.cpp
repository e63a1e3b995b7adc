// Reading the dock's records back: object and array forms, the required and defaulted fields, group
// names, and the layout a restart restores from the preferences.
#include "ui/state/layout_records.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ui/state/app_state.hpp"
#include "ui/dock/layout.hpp"

namespace qv::ui::layout_records_test {
namespace {

using nlohmann::json;

// Feeds JSON to the record readers and checks the record that comes back or the words in the
// error. A reader returns either a value or an error text, so results expected to succeed are
// dereferenced directly and refusals are checked as false. The middle tests carry a whole layout
// through the preferences into a second app state, then apply partial arrangements to a known
// starting state. The last ones cover the view records and the text form of the memory override.
// Each test builds its own state.
TEST(LayoutRecords, PanelsAndTabsReadRules) {
  const json eight = json::parse(R"({"layers":true,"history":true,"properties":true,"color":true,"navigator":true,
                                     "toolbar":false,"options_bar":true,"status_bar":true})");
  auto p = panels_from_json(eight);
  ASSERT_TRUE(p) << p.error();
  EXPECT_FALSE(p->toolbar);
  // The input never names this field, yet the read succeeded: it may be absent and then reads
  // false, while a missing `toolbar` is an error that names it.
  EXPECT_FALSE(p->brush_settings);
  json no_toolbar = eight;
  no_toolbar.erase("toolbar");
  EXPECT_NE(panels_from_json(no_toolbar).error().find("toolbar"), std::string::npos);
  // In array form the position picks the field. Seven values stop short of the required ones,
  // eight are enough and the rest take their defaults, and eleven are too many.
  EXPECT_FALSE(panels_from_json(json::parse("[true,true,true,true,true,true,true]")));
  EXPECT_TRUE(panels_from_json(json::parse("[true,true,true,true,true,true,true,true]")));
  EXPECT_FALSE(panels_from_json(json(std::vector<bool>(11, true))));
  EXPECT_FALSE(panels_from_json(json::parse(R"({"layers":1})")));
  EXPECT_NE(panels_from_json(json("x")).error().find("struct Panels"), std::string::npos);

  EXPECT_EQ(dock_tabs_from_json(json::parse(R"({"color":9})"))->color, 9u);
  // A whole number written as 1.0 is still a float to the JSON parser, and a tab index must be an
  // unsigned integer.
  EXPECT_FALSE(dock_tabs_from_json(json::parse(R"({"color":1.0})")));
  EXPECT_FALSE(dock_tabs_from_json(json::parse(R"({"color":-1})")));
  EXPECT_FALSE(dock_tabs_from_json(json::parse("[0,0,0,0,0,0,0]")));
}

TEST(LayoutRecords, DockLayoutReadRules) {
  // A group in `order` may be a bare name or an object with that name as its key and null as its
  // value. Both forms read as the same group, and the repeated group is kept rather than merged.
  auto l = dock_layout_from_json(json::parse(R"({"order":["layers",{"layers":null}],"heights":{"layers":300},
                                                "floating":{"color":[1,2.5]}})"));
  ASSERT_TRUE(l) << l.error();
  EXPECT_EQ(l->order, (std::vector<DockGroup>{DockGroup::Layers, DockGroup::Layers}));
  EXPECT_EQ(l->heights.at(DockGroup::Layers), 300.0f);
  EXPECT_EQ(l->floating.at(DockGroup::Color), (std::pair<float, float>{1, 2.5f}));
  // In turn: a name in the wrong case, a null height, a position with one coordinate, a height
  // under `tools`, an array of five members, and a group object whose value is not null.
  const char* bad[] = {R"({"order":["Layers"]})", R"({"heights":{"layers":null}})", R"({"floating":{"color":[1]}})",
                       R"({"heights":{"tools":1}})", "[[],{},[],{},[]]", R"({"order":[{"layers":1}]})"};
  for (const char* b : bad) EXPECT_FALSE(dock_layout_from_json(json::parse(b))) << b;
  // The input does not mention `properties`, so finding it shows that the error lists accepted
  // group names.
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
  // Stores the layout in this engine's preferences, so it has to follow the edits above.
  write_dock_layout(*s, {});

  engine::Engine next = engine::new_engine();
  // Only the stored layout crosses to the new engine, so whatever matches below was read back from
  // it.
  next.preferences.panel_layout = s->engine.preferences.panel_layout;
  auto restored = new_app_state(std::move(next), PlatformServices{});
  EXPECT_EQ(restored->ui.workspace, "Painting");
  EXPECT_EQ(restored->ui.panels, s->ui.panels);
  EXPECT_EQ(restored->ui.dock_tabs.layers, 2u);
  DockLayout want = s->ui.dock_layout;
  // The entry must go from the expected value too: it was never written, and NaN does not equal
  // itself, so the comparison would fail even if it had been.
  want.heights.erase(DockGroup::History);
  EXPECT_EQ(restored->ui.dock_layout, want);

  // Switched off: nothing is restored.
  engine::Engine off = engine::new_engine();
  off.preferences.panel_layout = s->engine.preferences.panel_layout;
  off.preferences.workspace.remember_workspace_changes = false;
  EXPECT_EQ(new_app_state(std::move(off), PlatformServices{})->ui.workspace, "Essentials");
}

// Each member of a saved arrangement stands on its own; a value that is no object changes nothing.
TEST(LayoutRecords, ApplyingAnArrangementTakesWhatReadsAndLeavesTheRest) {
  UiState base = default_ui_state();
  // The starting values are set apart from the defaults, so that applying a default record shows
  // up as a change.
  base.panels.history = !Panels{}.history;
  base.dock_tabs.layers = 1;
  base.dock_layout.order = {DockGroup::Layers};
  DockLayout other;
  other.order = {DockGroup::History, DockGroup::Color};
  const nlohmann::json dock = serialize_dock_layout(other);
  struct Case {
    nlohmann::json layout;
    bool panels_change, tabs_change, dock_change;
  } cases[] = {
      {nullptr, false, false, false},
      {42, false, false, false},
      {nlohmann::json::array({1, 2}), false, false, false},
      {{{"dockTabs", serialize_dock_tabs(DockTabs{})}}, false, true, false},
      {{{"panels", "wrong"}, {"dock", dock}}, false, false, true},
      {{{"panels", serialize_panels(Panels{})}, {"dockTabs", 3}, {"dock", dock}}, true, false, true},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case keeps one arrangement's changes out of the next.
    UiState u = base;
    apply_panel_layout(c.layout, u.panels, u.dock_tabs, u.dock_layout);
    EXPECT_EQ(u.panels != base.panels, c.panels_change) << c.layout;
    EXPECT_EQ(!(u.dock_tabs == base.dock_tabs), c.tabs_change) << c.layout;
    EXPECT_EQ(u.dock_layout != base.dock_layout, c.dock_change) << c.layout;
  }
  // A workspace that is not text keeps the current name.
  UiState u = base;
  restore_panel_layout({{"workspace", 7}}, true, u.workspace, u.panels, u.dock_tabs, u.dock_layout);
  EXPECT_EQ(u.workspace, base.workspace);
  restore_panel_layout({{"workspace", "Photo"}}, true, u.workspace, u.panels, u.dock_tabs, u.dock_layout);
  EXPECT_EQ(u.workspace, "Photo");
}

}  // namespace
}  // namespace qv::ui::layout_records_test

#include "ui/state/view_records.hpp"

namespace qv::ui::layout_records_test {
namespace {

TEST(ViewRecords, ShowReadsWithDefaultsAndParamsMergeOverTheCurrentRecord) {
  const json written = serialize_show(Show{});
  EXPECT_EQ(written.size(), 13u);
  EXPECT_EQ(written["layer_edges"], false);
  EXPECT_EQ(written["mesh"], false);
  EXPECT_EQ(written["notes"], true);
  Show current;
  current.notes = false;
  EXPECT_TRUE(apply_show_params(current, {{"mesh", true}}));
  EXPECT_TRUE(current.mesh);
  EXPECT_FALSE(current.notes);  // kept: the parameters did not name it
  EXPECT_EQ(*show_from_json({{"mesh", true}}), (Show{.mesh = true}));  // read alone: defaults
  // A refused merge leaves the record as it was: `mesh` keeps the true set earlier.
  EXPECT_FALSE(apply_show_params(current, {{"mesh", 1}}));
  EXPECT_TRUE(current.mesh);
  // One value more than the thirteen fields.
  EXPECT_FALSE(show_from_json(json(std::vector<bool>(14, true))));
  const Show two = *show_from_json(json::parse("[true,false]"));
  EXPECT_TRUE(two.layer_edges);
  EXPECT_FALSE(two.selection_edges);
  EXPECT_TRUE(two.notes);
  EXPECT_NE(show_from_json(json(3)).error().find("struct Show"), std::string::npos);
}

TEST(ViewRecords, ViewStateWritesNullForNonFiniteNumbers) {
  EXPECT_EQ(serialize_view_state(CanvasView{}),
            json::parse(R"({"center":[0.0,0.0],"doc_size":[0,0],"fit_pending":true,"zoom":1.0})"));
  CanvasView v;
  // JSON has no NaN or infinity. Only the number concerned turns to null; the finite half of
  // `center` is still written.
  v.zoom = NAN;
  v.center = {INFINITY, 2};
  EXPECT_EQ(serialize_view_state(v)["zoom"], nullptr);
  EXPECT_EQ(serialize_view_state(v)["center"], json::parse("[null,2.0]"));
}

TEST(ViewRecords, RamOverride) {
  // The text counts mebibytes: 8192 * 1048576 = 8589934592, with spaces around it or a leading
  // plus allowed. Zero is a real answer, distinct from no override. 17592186044415 is the largest
  // count whose byte total fits 64 bits; one more would make exactly 2^64 and gives no value, as
  // does a number too long for 64 bits to begin with.
  const std::pair<std::optional<std::string>, std::optional<uint64_t>> cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"lots", std::nullopt},
      {"-5", std::nullopt},
      {"+", std::nullopt},
      {"1.5", std::nullopt},
      {" 8192 ", 8589934592ull},
      {"+16", 16777216ull},
      {"0", 0ull},
      {"17592186044415", 18446744073708503040ull},
      {"17592186044416", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const auto& [v, want] : cases) EXPECT_EQ(ram_override_bytes_from(v), want) << v.value_or("unset");
}

}  // namespace
}  // namespace qv::ui::layout_records_test
