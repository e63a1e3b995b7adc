// The History, Info and Color bodies in the dock, drawn by the shell's passes: each tab shows its body
// (the colour field or the sliders by theme), and without a document History and Info show the notice.
#include <gtest/gtest.h>
#include <imgui.h>

#include "ui/canvas/view/input.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/headless_frames.hpp"
#include "ui/toolkit/theme.hpp"
#include "ui/toolkit/widgets.hpp"
#include "support/ui_fixture.hpp"

namespace qv::ui::routed_bodies_test {
namespace {

using testing::HeadlessFrames;

bool drawn(const std::string& salt) { return noted_widget_rects().contains(salt); }

TEST(RoutedBodies, EachTabShowsItsBody) {
  HeadlessFrames h(testing::painted_editor(64, 48, {0, 0, 8, 8}), 1400, 1000);
  Panels& panels = h.state->ui.panels;
  panels.history = panels.navigator = panels.color = true;
  h.state->ui.dock_tabs.navigator = 2;
  h.frame();
  h.frame();
  EXPECT_TRUE(drawn("qv-history-row.0"));
  EXPECT_TRUE(drawn("qv-info-doc"));
  // The compact theme's first Color tab is the colour field.
  EXPECT_TRUE(drawn("qv-color-field"));
  EXPECT_FALSE(drawn("qv-color-hue-slider"));
  h.state->ui.dock_tabs.color = 1;  // its second tab is the swatches, not built
  h.frame();
  EXPECT_FALSE(drawn("qv-color-field"));
  EXPECT_FALSE(drawn("qv-color-hue-slider"));
  // Another theme: the sliders on the second tab, the first tab leaves them.
  set_theme(*h.state, kThemeStudio);
  h.frame();
  h.frame();
  EXPECT_TRUE(drawn("qv-color-hue-slider"));
  EXPECT_FALSE(drawn("qv-history-delete")) << "no footer outside the compact themes";
  h.state->ui.dock_tabs.color = 0;
  h.frame();
  EXPECT_FALSE(drawn("qv-color-hue-slider"));
  set_theme(*h.state, kThemePro);
}

TEST(RoutedBodies, WithoutADocumentHistoryAndInfoDrawNothingOfTheirOwn) {
  HeadlessFrames h(testing::editor());
  Panels& panels = h.state->ui.panels;
  panels.history = panels.navigator = true;
  h.state->ui.dock_tabs.navigator = 2;
  h.frame();
  h.frame();
  EXPECT_FALSE(drawn("qv-history-row.0"));
  EXPECT_FALSE(drawn("qv-history-header"));
  EXPECT_FALSE(drawn("qv-info-doc"));
  EXPECT_TRUE(drawn("qv-color-field")) << "the Color panel needs no document";
}

}  // namespace
}  // namespace qv::ui::routed_bodies_test
