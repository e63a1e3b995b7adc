// The number keys as an opacity entry, on an injected clock: one digit is tens of percent, two digits
// within 0.8 s with the same Shift state an exact percentage; what takes the value follows the tool.
#include "ui/tools/opacity_keys.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "ui/editor_fixture.hpp"

namespace qv::ui::opacity_keys_test {
namespace {

using nlohmann::json;

KeyEvent digit(int d, KeyMods mods = {}) {
  return {static_cast<Key>(static_cast<int>(Key::Num0) + d), mods, true};
}

// Types the digits at the given times, one frame each, as the shortcut pass hands them over.
void type(AppState& s, std::initializer_list<std::pair<int, double>> digits, KeyMods mods = {}) {
  for (const auto& [d, at] : digits) {
    std::vector<KeyEvent> keys{digit(d, mods)};
    EXPECT_TRUE(number_key_opacity(s, keys, at));
    EXPECT_TRUE(keys.empty()) << "the digit is taken out of the frame's keys";
  }
}

TEST(OpacityKeys, OneDigitIsTensTwoQuickDigitsAreExact) {
  struct Case {
    std::vector<std::pair<int, double>> digits;  // digit, time in ms
    std::vector<bool> shift;
    std::vector<double> percents;
  };
  const Case cases[] = {
      {{{5, 0}}, {false}, {50}},
      {{{0, 0}}, {false}, {100}},
      {{{4, 1000}, {2, 1799}}, {false, false}, {40, 42}},
      {{{4, 1000}, {2, 1800}}, {false, false}, {40, 20}},  // 0.8 s later: a new entry
      {{{0, 0}, {0, 10}}, {false, false}, {100, 0}},
      {{{0, 0}, {5, 10}}, {false, false}, {100, 5}},
      {{{5, 0}, {5, 10}}, {false, true}, {50, 50}},  // another Shift state starts anew
      {{{1, 0}, {2, 10}, {3, 20}}, {false, false, false}, {10, 12, 30}},
      {{{4, 500}, {5, 400}}, {false, false}, {40, 50}},  // a clock that went back completes nothing
  };
  for (const Case& c : cases) {
    std::optional<OpacityKeyPending> pending;
    std::vector<double> got;
    for (size_t i = 0; i < c.digits.size(); ++i) {
      const OpacityKeyStep step =
          opacity_key_step(pending, static_cast<uint8_t>(c.digits[i].first), c.shift[i], c.digits[i].second);
      got.push_back(step.percent);
      pending = step.pending;
    }
    EXPECT_EQ(got, c.percents) << "first digit " << c.digits[0].first << " of " << c.digits.size();
  }
}

TEST(OpacityKeys, PaintingToolsSetTheBrushTheFillToolsTheirOpacityTheRestTheLayer) {
  auto s = testing::painted_editor(40, 40, {0, 0, 40, 40});
  const paint::BrushSettings& brush = s->engine.tool_settings.settings;
  s->ui.active_tool = static_cast<uint8_t>(Tool::Brush);
  type(*s, {{5, 0}});
  EXPECT_FLOAT_EQ(brush.opacity, 0.5f);
  type(*s, {{4, 5000}, {2, 5300}});
  EXPECT_FLOAT_EQ(brush.opacity, 0.42f);
  type(*s, {{0, 9000}});
  EXPECT_FLOAT_EQ(brush.opacity, 1.0f);
  type(*s, {{0, 20000}, {0, 20100}}, {.shift = true});
  EXPECT_FLOAT_EQ(brush.flow, 0.01f) << "Shift sets the flow, at least 1 %";
  EXPECT_FLOAT_EQ(brush.opacity, 1.0f);

  s->ui.active_tool = static_cast<uint8_t>(Tool::PaintBucket);
  type(*s, {{3, 30000}});
  EXPECT_EQ(s->ui.tool_options.fill_opacity, 30);

  // The Clone Stamp's opacity is not typed: the digit is taken and changes nothing.
  s->ui.active_tool = static_cast<uint8_t>(Tool::CloneStamp);
  const size_t logged = s->engine.command_log.size();
  type(*s, {{7, 40000}});
  EXPECT_EQ(s->engine.command_log.size(), logged);

  // The Move tool: the active layer's opacity, one undo step; Shift its fill.
  engine::DocumentSlot& slot = s->engine.slots[0];
  s->ui.active_tool = static_cast<uint8_t>(Tool::Move);
  const size_t steps = slot.history.undo.size();
  type(*s, {{6, 50000}});
  EXPECT_FLOAT_EQ(slot.document->layers[0].opacity, 0.6f);
  EXPECT_EQ(slot.history.undo.size(), steps + 1);
  type(*s, {{2, 60000}, {5, 60100}}, {.shift = true});
  EXPECT_FLOAT_EQ(slot.document->layers[0].fill_opacity, 0.25f);
  EXPECT_FLOAT_EQ(slot.document->layers[0].opacity, 0.6f);
  ASSERT_TRUE(engine::execute_command(s->engine, "edit.undo", json::object(), false));
  ASSERT_TRUE(engine::execute_command(s->engine, "edit.undo", json::object(), false));
  ASSERT_TRUE(engine::execute_command(s->engine, "edit.undo", json::object(), false));
  EXPECT_FLOAT_EQ(slot.document->layers[0].opacity, 1.0f);
}

TEST(OpacityKeys, ChordsStayForTheShortcutsAndTheBackgroundLayerIsLeftAlone) {
  auto s = testing::painted_editor(40, 40, {0, 0, 40, 40});
  s->ui.active_tool = static_cast<uint8_t>(Tool::Move);
  std::vector<KeyEvent> keys{
      digit(3, {.ctrl = true}), digit(4, {.alt = true}), {Key::A, {}, true}, KeyEvent{Key::Num5, {}, false}};
  EXPECT_FALSE(number_key_opacity(*s, keys, 0));
  EXPECT_EQ(keys.size(), 4u);
  EXPECT_FALSE(s->opacity_key_pending);

  // The Background layer's opacity is fixed: no command goes out.
  engine::DocumentSlot& slot = s->engine.slots[0];
  auto d = std::make_shared<doc::Document>(*slot.document);
  d->layers[0].name = "Background";
  d->layers[0].locks.transparency = d->layers[0].locks.position = true;
  slot.document = d;
  const size_t logged = s->engine.command_log.size();
  type(*s, {{5, 1000}});
  EXPECT_EQ(s->engine.command_log.size(), logged);
  EXPECT_FLOAT_EQ(slot.document->layers[0].opacity, 1.0f);
}

}  // namespace
}  // namespace qv::ui::opacity_keys_test
