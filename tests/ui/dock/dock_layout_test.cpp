// The preferences follow the dock's layout: once per change, never mid-drag, never when switched off,
// and never with a value their reader would refuse.
#include "ui/dock/layout.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "base/json_value.hpp"

namespace qv::ui::dock_layout_test {
namespace {

TEST(DockLayoutWriter, WritesOncePerChangeAndOnlyBetweenGestures) {
  auto s = new_app_state(engine::new_engine(), PlatformServices{});
  const std::array<bool, 5> up{}, held{false, true, false, false, false};
  const uint64_t r0 = s->engine.prefs_revision;
  write_dock_layout(*s, up);
  EXPECT_EQ(s->engine.prefs_revision, r0 + 1);  // null before: the first layout is a change
  write_dock_layout(*s, up);
  EXPECT_EQ(s->engine.prefs_revision, r0 + 1);
  s->ui.panels.layers = false;
  write_dock_layout(*s, held);
  EXPECT_EQ(s->engine.prefs_revision, r0 + 1);
  write_dock_layout(*s, up);
  EXPECT_EQ(s->engine.prefs_revision, r0 + 2);
  const nlohmann::json& stored = s->engine.preferences.panel_layout.get();
  EXPECT_EQ(stored["panels"]["layers"], false);
  EXPECT_EQ(stored["workspace"], "Essentials");
  EXPECT_EQ(stored.dump().substr(0, 9), "{\"dock\":{");  // keys sorted: dock, dockTabs, panels, workspace

  s->engine.preferences.workspace.remember_workspace_changes = false;
  s->ui.panels.layers = true;
  write_dock_layout(*s, up);
  EXPECT_EQ(s->engine.prefs_revision, r0 + 2);
  EXPECT_EQ(s->engine.preferences.panel_layout.get()["panels"]["layers"], false);
}

// Unchanged records are not written again, but a preferences' copy replaced elsewhere (a new revision)
// is brought back in step with the dock.
TEST(DockLayoutWriter, AReplacedPreferencesCopyIsWrittenAgain) {
  auto s = new_app_state(engine::new_engine(), PlatformServices{});
  const std::array<bool, 5> up{};
  write_dock_layout(*s, up);
  const nlohmann::json written = s->engine.preferences.panel_layout.get();
  s->engine.preferences.panel_layout = base::JsonValue(nlohmann::json::object());
  ++s->engine.prefs_revision;
  const uint64_t r = s->engine.prefs_revision;
  write_dock_layout(*s, up);
  EXPECT_EQ(s->engine.preferences.panel_layout.get(), written);
  EXPECT_EQ(s->engine.prefs_revision, r + 1);
  write_dock_layout(*s, up);
  EXPECT_EQ(s->engine.prefs_revision, r + 1);
  // A stored height that is no number never compares equal, and still writes only once.
  s->ui.dock_layout.heights[DockGroup::Color] = NAN;
  write_dock_layout(*s, up);
  write_dock_layout(*s, up);
  EXPECT_EQ(s->engine.prefs_revision, r + 1);
}

TEST(DockLayoutWriter, NonFiniteSizesAreLeftOut) {
  DockLayout l;
  l.order = {DockGroup::Layers, DockGroup::Layers, DockGroup::Color};
  l.heights = {{DockGroup::Color, 120.5f}, {DockGroup::Layers, NAN}};
  l.floating = {{DockGroup::History, {10, 20}}, {DockGroup::Navigator, {INFINITY, 3}}};
  const nlohmann::json j = serialize_dock_layout(l);
  EXPECT_EQ(j, nlohmann::json::parse(R"({"collapsed":[],"floating":{"history":[10.0,20.0]},
                                        "heights":{"color":120.5},"order":["layers","layers","color"]})"));
}

}  // namespace
}  // namespace qv::ui::dock_layout_test
