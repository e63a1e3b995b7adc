// The warp sessions' options rows in a toolkit context without a window: Puppet Warp's density rebuild
// with the pins kept, the selected pin's depth and rotation controls, Remove All Pins with a rebuild,
// the commit and cancel buttons; Perspective Warp's modes and Remove Planes.
#include <gtest/gtest.h>
#include <imgui.h>

#include "ui/canvas/gestures/warp_sessions.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/headless_frames.hpp"
#include "ui/shell/router.hpp"
#include "ui/tools/options_bar.hpp"

namespace qv::ui::warp_bars_test {
namespace {

using nlohmann::json;
using testing::BareFrames;
using Phase = CanvasPointerEvent::Phase;

// Each test owns one editor and works its options row as a user would. The helpers draw the row,
// look a widget's rectangle up by its salt and click the middle of it, while pins and planes go
// straight to the sessions' pointer handling. Results are read back from the state, not from the
// drawing.
struct Bar {
  std::unique_ptr<AppState> state = testing::painted_editor(120, 80, {20, 20, 100, 60});
  BareFrames h{ImVec2(1800, 60), ImVec2(3200, 600)};
  OptionsBarColours colours{rgb(0xffffff), rgb(0x999999), rgb(0x666666), false};
  void body() { options_bar_content(*state, colours); }
  void frame() { h.frame(ImVec2(-100, -100), false, [&] { body(); }); }
  // A frame is drawn first, so the answer reflects the state as it is now and not the row drawn
  // before the last change.
  bool shows(const std::string& salt) {
    frame();
    return BareFrames::rect(salt).x1 > 0;
  }
  // A failed ASSERT leaves only this helper: the failure is recorded and the calling test runs on.
  void click(const std::string& salt) {
    frame();
    const RectF r = BareFrames::rect(salt);
    ASSERT_GT(r.x1, 0) << salt << " not drawn";
    h.click(BareFrames::middle(r), [&] { body(); });
  }
  // The first click opens the combo and the next frame draws its rows, which have no rectangle to
  // aim at before that. Rows count from 0, so density row 2 is looked up as
  // qv-choice.puppet-density.2.
  void pick(const std::string& salt, const std::string& combo, size_t index) {
    click(salt);
    frame();
    const RectF row = BareFrames::rect("qv-choice." + combo + "." + std::to_string(index));
    ASSERT_GT(row.x1, 0) << combo << " row " << index << " not drawn";
    h.click(BareFrames::middle(row), [&] { body(); });
  }
  // Equal start and end points leave the pin at rest; different ones move its target in the same
  // gesture.
  void pin(double x, double y, double to_x, double to_y) {
    ASSERT_TRUE(puppet_warp_pointer(*state, {Phase::Press, 1, x, y}, {}));
    ASSERT_TRUE(puppet_warp_pointer(*state, {Phase::Release, 1, to_x, to_y}, {}));
  }
  // Valid only while a puppet session is open; after a commit or cancel there is nothing to
  // dereference.
  PuppetWarpSession& puppet() { return *state->modal_sessions.puppet; }
};

TEST(PuppetBar, DensityRebuildsTheMeshAndKeepsThePins) {
  Bar b;
  ASSERT_TRUE(run_menu_command(*b.state, "edit.puppetWarp", json::object()));
  b.pin(30, 40, 30, 40);
  b.pin(90, 40, 90, 20);
  // A copy, because the rebuild works on the session's own list and a reference would compare that
  // list with itself.
  const std::vector<algo::PuppetPin> pins = b.puppet().pins;
  const size_t vertices = b.puppet().mesh.vertices.size();
  b.pick("qv-puppet-density", "puppet-density", 2);
  EXPECT_EQ(b.puppet().density, algo::PuppetDensity::More);
  EXPECT_GT(b.puppet().mesh.vertices.size(), vertices);
  // The mesh, the solver's mesh and the solved positions must agree in vertex count; a differing
  // count would mean that only part of the session was rebuilt.
  EXPECT_EQ(b.puppet().solved.solver.mesh.vertices.size(), b.puppet().mesh.vertices.size()) << "the solver follows";
  EXPECT_EQ(b.puppet().solved.positions.size(), b.puppet().mesh.vertices.size()) << "and is solved again";
  ASSERT_EQ(b.puppet().pins.size(), pins.size());
  for (size_t i = 0; i < pins.size(); ++i) {
    EXPECT_EQ(b.puppet().pins[i].src, pins[i].src);
    EXPECT_EQ(b.puppet().pins[i].dst, pins[i].dst);
  }
  // Distort re-solves the same mesh.
  b.pick("qv-puppet-mode", "puppet-mode", 2);
  EXPECT_EQ(b.puppet().mode, algo::PuppetMode::Distort);
}

TEST(PuppetBar, PinControlsFollowTheSelectionDepthIsUnboundedAndRotationRestarts) {
  Bar b;
  ASSERT_TRUE(run_menu_command(*b.state, "edit.puppetWarp", json::object()));
  EXPECT_TRUE(b.shows("qv-puppet-mode"));
  EXPECT_FALSE(b.shows("qv-tool-presets-chevron") && b.shows("qv-move-auto-select")) << "the tool's row gives way";
  for (const char* absent : {"qv-puppet-depth-up", "qv-puppet-depth-down", "qv-puppet-rotate", "qv-puppet-angle"})
    EXPECT_FALSE(b.shows(absent)) << absent << " without a selected pin";
  b.pin(50, 40, 50, 40);
  EXPECT_TRUE(b.shows("qv-puppet-rotate"));
  EXPECT_FALSE(b.shows("qv-puppet-angle")) << "Auto has no angle";
  // Three steps up with a single pin reach 3, so the number of pins does not cap the depth; one
  // step down then gives 2.
  for (int i = 0; i < 3; ++i) b.click("qv-puppet-depth-up");
  EXPECT_EQ(b.puppet().pins[0].depth, 3);
  b.click("qv-puppet-depth-down");
  EXPECT_EQ(b.puppet().pins[0].depth, 2);

  // Row 0 is Auto and row 1 is Fixed. An empty rotate means Auto, while a value, even 0.0, means
  // Fixed.
  b.pick("qv-puppet-rotate", "puppet-rotate", 1);
  ASSERT_TRUE(b.puppet().pins[0].rotate);
  EXPECT_EQ(*b.puppet().pins[0].rotate, 0.0);
  EXPECT_TRUE(b.shows("qv-puppet-angle"));
  // An angle other than 0 is planted so that a remembered one would show after the trip through
  // Auto.
  b.puppet().pins[0].rotate = 45.0;
  b.pick("qv-puppet-rotate", "puppet-rotate", 0);
  EXPECT_FALSE(b.puppet().pins[0].rotate);
  b.pick("qv-puppet-rotate", "puppet-rotate", 1);
  EXPECT_EQ(b.puppet().pins[0].rotate, std::optional<double>(0.0)) << "Fixed starts again at no turn";
  EXPECT_EQ(b.puppet().solved.solver.pin_rings.size(), 1u) << "a fixed pin's ring is part of the new solver";
}

TEST(PuppetBar, RemoveAllPinsCommitAndCancel) {
  Bar b;
  ASSERT_TRUE(run_menu_command(*b.state, "edit.puppetWarp", json::object()));
  b.pin(30, 40, 30, 40);
  b.pin(90, 40, 90, 20);
  b.click("qv-puppet-remove-all");
  EXPECT_TRUE(b.puppet().pins.empty());
  EXPECT_FALSE(b.puppet().selected);
  EXPECT_TRUE(b.puppet().solved.solver.bindings.empty());
  EXPECT_FALSE(b.puppet().preview) << "nothing moves without pins";

  // A moved pin gives the cancel below something to discard.
  b.pin(90, 40, 90, 20);
  // The two buttons end the row, Commit last, each at least 32 points wide.
  b.frame();
  const RectF commit = BareFrames::rect("qv-puppet-commit"), cancel = BareFrames::rect("qv-puppet-cancel");
  EXPECT_GE(commit.x0, cancel.x1);
  EXPECT_GE(commit.x1 - commit.x0, 32);
  EXPECT_GE(cancel.x1 - cancel.x0, 32);
  // The bar is 1800 wide, so Commit's right edge must lie beyond 1760.
  EXPECT_GT(commit.x1, 1800 - 40) << "at the bar's right end";
  EXPECT_GT(cancel.x0, BareFrames::rect("qv-puppet-remove-all").x1);
  b.click("qv-puppet-cancel");
  EXPECT_FALSE(b.state->modal_sessions.puppet);
  EXPECT_TRUE(b.state->engine.slots[0].history.undo.empty());

  ASSERT_TRUE(run_menu_command(*b.state, "edit.puppetWarp", json::object()));
  b.pin(30, 40, 30, 40);
  b.pin(90, 40, 90, 20);
  b.click("qv-puppet-commit");
  EXPECT_FALSE(b.state->modal_sessions.puppet);
  ASSERT_EQ(b.state->engine.slots[0].history.undo.size(), 1u) << b.state->ui.status_message;
}

TEST(PerspectiveBar, WarpNeedsAPlaneAndRemovePlanesGoesBackToLayout) {
  Bar b;
  ASSERT_TRUE(run_menu_command(*b.state, "edit.perspectiveWarp", json::object()));
  PerspectiveWarpSession& p = *b.state->modal_sessions.perspective;
  // The button is drawn without a plane, as click requires, but pressing it leaves the session in
  // Layout.
  b.click("qv-perspective-warp");
  EXPECT_FALSE(p.warp) << "no plane to warp by";
  EXPECT_FALSE(b.shows("qv-perspective-level"));
  ASSERT_TRUE(perspective_warp_pointer(*b.state, {Phase::Press, 1, 20, 20}));
  ASSERT_TRUE(perspective_warp_pointer(*b.state, {Phase::Release, 1, 100, 60}));
  ASSERT_EQ(p.planes.size(), 1u);
  b.click("qv-perspective-warp");
  EXPECT_TRUE(p.warp);
  EXPECT_TRUE(b.shows("qv-perspective-level"));
  // Corner 1 is the top right, drawn at (100, 20). Lowering it to 30 tilts the top edge by 10
  // against corner 0, which Level must undo.
  p.planes[0].dst[1] = {100, 30};
  b.click("qv-perspective-level");
  EXPECT_DOUBLE_EQ(p.planes[0].dst[0].y, p.planes[0].dst[1].y);
  b.click("qv-perspective-remove-planes");
  EXPECT_TRUE(p.planes.empty());
  EXPECT_FALSE(p.warp);
  b.click("qv-perspective-cancel");
  EXPECT_FALSE(b.state->modal_sessions.perspective);
}

}  // namespace
}  // namespace qv::ui::warp_bars_test
