// The rows that would start another gesture while a canvas session holds the canvas are greyed, each
// with the running session's own reason; with none running they are the engine's to judge.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/dispatch.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/menus/availability.hpp"

namespace qv::ui::session_rows_test {
namespace {

TEST(SessionRows, RowsStartingAnotherGestureAreGreyedWithTheRunningSessionsReason) {
  struct Case {
    const char* what;
    std::function<void(AppState&)> start;
    std::string_view why;  // empty: no session runs
  };
  const Case cases[] = {
      {"no session", [](AppState&) {}, ""},
      {"a free transform", [](AppState& s) { s.transform_edit.emplace(); }, kTransformRunningReason},
      {"a Perspective Warp", [](AppState& s) { s.modal_sessions.perspective.emplace(); }, kPerspectiveWarpRunningReason},
      {"a Puppet Warp", [](AppState& s) { s.modal_sessions.puppet.emplace(); }, kPuppetWarpRunningReason},
      {"a crop box", [](AppState& s) { s.canvas.tools.pending_crop = ToolPointerState::PendingCrop{0, 0, 8, 8}; },
       kCropRunningReason},
      {"a pen path", [](AppState& s) { s.canvas.tools.pen.path.emplace(); }, kPenPathRunningReason},
      {"a text edit", [](AppState& s) { s.text_edit.emplace(); }, kTextEditRunningReason},
  };
  constexpr std::string_view kStarters[] = {"edit.freeTransform", "edit.transform.scale", "select.transformSelection",
                                            "edit.perspectiveWarp", "edit.puppetWarp", "filter.liquify",
                                            "edit.contentAwareScale"};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    auto s = testing::painted_editor(64, 48, {2, 2, 30, 30});
    ASSERT_TRUE(engine::execute_command(s->engine, "select.all", nlohmann::json::object(), false));
    k.start(*s);
    MenuState menus = menu_state_of(*s);
    menus.is_view_item = [](std::string_view) { return true; };  // the window runs the transform rows itself
    for (std::string_view id : kStarters) {
      const CommandRow row = command_row(menus, id);
      EXPECT_EQ(row.enabled, k.why.empty()) << id;
      if (!row.enabled) {
        EXPECT_EQ(row.why(), k.why) << id;
      }
    }
    // Warp turns a running free transform into a warp; under any other session it would start one.
    const CommandRow warp = command_row(menus, "edit.transform.warp");
    const bool other = !k.why.empty() && k.why != kTransformRunningReason;
    EXPECT_EQ(warp.enabled, !other);
    if (other && !warp.enabled) {
      EXPECT_EQ(warp.why(), k.why);
    }
    // A row that starts no gesture stays the engine's.
    EXPECT_TRUE(command_row(menus, "image.adjustments.invert").enabled);
  }
}

}  // namespace
}  // namespace qv::ui::session_rows_test
