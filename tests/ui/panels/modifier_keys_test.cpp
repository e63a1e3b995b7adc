// The Modifier Keys window's toggles, and the latched keys as the canvas sees them.
#include "ui/panels/modifier_keys/modifier_keys.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include "ui/canvas/gestures/tools.hpp"
#include "ui/canvas/view/input.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/headless_frames.hpp"

namespace qv::ui::modifier_keys_test {
namespace {

using testing::BareFrames;

TEST(ModifierKeys, TheLabelsAreThePlatformsAndATogglesTwiceIsReleased) {
  EXPECT_EQ(modifier_key_labels(), (std::array<std::string, 3>{"Shift", "Ctrl", "Alt"}));
  BareFrames f(ImVec2(300, 200));
  LatchedModifiers latched;
  bool close = false;
  const auto body = [&] {
    modifier_keys_body(kModifierKeysWindowWidth, close, modifier_key_labels(), latched);
  };
  f.frame(0, 0, false, body);
  const RectF ctrl = BareFrames::rect("qv-modifier-ctrl");
  EXPECT_GE(ctrl.x1 - ctrl.x0, 40);
  EXPECT_GE(ctrl.y1 - ctrl.y0, 30);
  f.click(BareFrames::middle(ctrl), body);
  EXPECT_EQ(latched, (LatchedModifiers{.ctrl = true}));
  f.click(BareFrames::middle(BareFrames::rect("qv-modifier-alt")), body);
  f.click(BareFrames::middle(ctrl), body);
  EXPECT_EQ(latched, (LatchedModifiers{.alt = true}));
  // The header's cross closes the window and lets go of nothing.
  f.click(BareFrames::middle(BareFrames::rect("qv-close.harness")), body);
  EXPECT_TRUE(close);
  EXPECT_EQ(latched, (LatchedModifiers{.alt = true}));
}

TEST(ModifierKeys, LatchedKeysAddToTheKeyboardsAndCtrlIsTheCommandKeyToo) {
  EXPECT_EQ(with_latched_modifiers({}, {.ctrl = true}), (KeyMods{.ctrl = true, .command = true}));
  EXPECT_EQ(with_latched_modifiers({.alt = true}, {.shift = true}), (KeyMods{.alt = true, .shift = true}));
  EXPECT_EQ(with_latched_modifiers({.shift = true, .mac_cmd = true}, {}),
            (KeyMods{.shift = true, .mac_cmd = true}));
}

// A marquee drag through the canvas's pointer samples with the keyboard's modifiers `held`: the
// command it ran.
engine::CommandLogEntry marquee(AppState& s, KeyMods held) {
  s.ui.active_tool = static_cast<uint8_t>(Tool::RectMarquee);
  s.canvas_pointer_sample(s, 0, 1, 20, 20, held);
  s.canvas_pointer_sample(s, 1, 1, 40, 25, held);
  s.canvas_pointer_sample(s, 1, 1, 60, 30, held);
  s.canvas_pointer_sample(s, 2, 1, 60, 30, held);
  EXPECT_FALSE(s.engine.command_log.empty());
  return s.engine.command_log.empty() ? engine::CommandLogEntry{} : s.engine.command_log.back();
}

TEST(ModifierKeys, ALatchedKeyActsOnEveryPointerEventOfTheCanvasAsAHeldOne) {
  auto s = testing::painted_editor(200, 200, {0, 0, 8, 8});
  struct Case {
    LatchedModifiers latched;
    KeyMods held;
    const char* mode;
  };
  for (const Case c :
       {Case{{.shift = true}, {.shift = true}, "add"}, Case{{.alt = true}, {.alt = true}, "subtract"}}) {
    const engine::CommandLogEntry real = marquee(*s, c.held);
    // The keys are up: the latch alone makes the same selection.
    s->ui.latched = c.latched;
    const engine::CommandLogEntry latched = marquee(*s, {});
    s->ui.latched = {};
    EXPECT_EQ(latched.id, "select.rect");
    EXPECT_EQ(latched.params, real.params);
    EXPECT_EQ(latched.params["mode"], c.mode);
  }
  // Closing the window keeps the latch: the canvas still adds.
  s->ui.latched = {.shift = true};
  s->ui.extra.modifier_keys = false;
  EXPECT_EQ(marquee(*s, {}).params["mode"], "add");
}

}  // namespace
}  // namespace qv::ui::modifier_keys_test
