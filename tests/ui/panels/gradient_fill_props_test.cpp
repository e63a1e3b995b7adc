// The Properties sections of a gradient fill layer over an editor: each option change is one
// "gradient.fill.set" of its own on the frame it is made (a field once per edit), a closed section sends
// nothing, the field widths and the caption cell.
#include "ui/panels/properties/gradient_fill_props.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "doc/tree.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/headless_frames.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui::gradient_fill_props_test {
namespace {

using nlohmann::json;
using testing::BareFrames;

// Holds an editor with one gradient fill layer and draws that layer's Properties sections in a
// headless context. Its drawing helpers run real frames, so measuring or clicking also advances
// the widgets.
struct Sections {
  std::unique_ptr<AppState> s = testing::painted_editor(200, 100, {0, 0, 8, 8});
  BareFrames h{ImVec2(400, 600), ImVec2(800, 1200)};
  uint64_t id = 0;

  Sections() {
    EXPECT_TRUE(run_ui_command(*s, "gradient.fill.create", {{"from", {0, 50}}, {"to", {200, 50}}}))
        << s->ui.status_message;
    id = *s->engine.slots[0].active_layer_id;
  }
  // The local pointer keeps this frame's document alive: a command sent while drawing may replace
  // the slot's document, and the layer pointer reaches into the old one.
  void body() {
    const engine::DocumentPtr d = s->engine.slots[0].document;
    if (const doc::Layer* l = doc::find_layer(*d, id)) gradient_fill_properties(*s, *l);
  }
  // The default pointer position lies outside the window, so a plain frame hovers nothing.
  void frame(ImVec2 at = ImVec2(-100, -100), bool down = false) { h.frame(at, down, [&] { body(); }); }
  // Draws a frame with the button up before reading, so measure before a press, never during a
  // drag. A widget that was not drawn gives a rectangle whose x1 is 0.
  RectF rect(const std::string& salt) {
    frame();
    return BareFrames::rect(salt);
  }
  // The assertion for an undrawn widget leaves only this helper; the calling test runs on.
  void click(const std::string& salt) {
    const RectF r = rect(salt);
    ASSERT_GT(r.x1, 0) << salt << " not drawn";
    h.click(BareFrames::middle(r), [&] { body(); });
    for (int i = 0; i < 30; ++i) frame();  // no double-click with the next
  }
  // Counts over the whole log, so tests take a count first and compare against it.
  size_t logged(std::string_view command) const {
    return static_cast<size_t>(std::count_if(s->engine.command_log.begin(), s->engine.command_log.end(),
                                             [&](const engine::CommandLogEntry& e) { return e.id == command; }));
  }
  const engine::CommandLogEntry& last() const { return s->engine.command_log.back(); }
  // The reference points into the slot's current document. Copy a value out before running a
  // command that may replace that document.
  const vector::Fill::Gradient& stored() const {
    const doc::Layer* l = doc::find_layer(*s->engine.slots[0].document, id);
    return std::get<vector::Fill::Gradient>(std::get<vector::Fill>(l->content).value);
  }
};

TEST(GradientFillProperties, EachOptionIsSentOnItsOwnFrameAsItsOwnCommand) {
  Sections f;
  const size_t sets = f.logged("gradient.fill.set");
  const bool reverse = f.stored().reverse;
  f.click("qv-gradient-fill-reverse");
  EXPECT_EQ(f.last().id, "gradient.fill.set");
  EXPECT_EQ(f.last().params, (json{{"reverse", !reverse}, {"layer", f.id}}));
  EXPECT_EQ(f.stored().reverse, !reverse) << "the checkbox shows the stored state again";
  f.click("qv-gradient-fill-reset-alignment");
  EXPECT_EQ(f.last().params, (json{{"offset", {0, 0}}, {"layer", f.id}}));
  // The JSON comparison above treats 0 and 0.0 as equal, so the integer type needs its own check.
  EXPECT_TRUE(f.last().params["offset"][0].is_number_integer());
  f.click("qv-gradient-fill-dither");
  // Two entries are the changed option and the layer, so no other option travels along.
  EXPECT_EQ(f.last().params.size(), 2u);
  EXPECT_TRUE(f.last().params.contains("dither"));
  EXPECT_EQ(f.logged("gradient.fill.set"), sets + 3) << "one command per change";
}

TEST(GradientFillProperties, DraggingTheAngleSendsOneChangeWhenTheDragEnds) {
  Sections f;
  const std::string salt = "qv-gradient-fill-field.angle" + std::to_string(f.id);
  const RectF r = f.rect(salt);
  ASSERT_GT(r.x1, 0);
  const size_t sets = f.logged("gradient.fill.set");
  const ImVec2 at = BareFrames::middle(r);
  f.frame(at);
  f.frame(at, true);
  // Ten steps of 9 points end 90 points to the right, where the button is then released, so the
  // release itself adds no movement.
  for (int i = 1; i <= 10; ++i) f.frame(ImVec2(at.x + 9.0f * static_cast<float>(i), at.y), true);
  EXPECT_EQ(f.logged("gradient.fill.set"), sets) << "nothing while the field is dragged";
  EXPECT_EQ(f.stored().angle, 0.0f);
  f.frame(ImVec2(at.x + 90, at.y), false);
  // One more frame after the release, so the count does not depend on which of the two sends the
  // change.
  f.frame();
  ASSERT_EQ(f.logged("gradient.fill.set"), sets + 1);
  EXPECT_TRUE(f.last().params.contains("angle"));
  EXPECT_GT(f.last().params["angle"].get<double>(), 0.0);
  EXPECT_EQ(f.stored().angle, f.last().params["angle"].get<float>());
  // Pressing into the field and leaving it unchanged reports nothing.
  const RectF again = f.rect(salt);
  f.h.click(BareFrames::middle(again), [&] { f.body(); });
  f.frame();
  EXPECT_EQ(f.logged("gradient.fill.set"), sets + 1);
}

TEST(GradientFillProperties, AClosedOptionsSectionSendsNothingWhileTheRampStillEdits) {
  Sections f;
  f.click("qv-layer-props-section.gradient-fill-options");
  // The section starts open, so the click above closed it; measuring draws a new frame in that
  // state.
  EXPECT_EQ(f.rect("qv-gradient-fill-reverse").x1, 0) << "closed: no rows";
  const size_t sets = f.logged("gradient.fill.set");
  const RectF ramp = f.rect("qv-gradient-ramp");
  ASSERT_GT(ramp.x1, 0);
  // Three points above the bottom edge is the ramp's lower half, where a click adds a colour stop.
  f.h.click(ImVec2((ramp.x0 + ramp.x1) / 2 + 20, ramp.y1 - 3), [&] { f.body(); });
  EXPECT_EQ(f.last().id, "gradient.fill.stop");
  EXPECT_EQ(f.logged("gradient.fill.set"), sets);
  // A pixel layer shows neither section.
  const doc::Layer pixels = f.s->engine.slots[0].document->layers.front();
  // Calls the sections directly because body() draws only the gradient layer.
  f.h.frame(ImVec2(-100, -100), false, [&] { gradient_fill_properties(*f.s, pixels); });
  EXPECT_EQ(BareFrames::rect("qv-layer-props-section.gradient-fill").x1, 0);
}

TEST(GradientFillProperties, FieldWidthsAndTheCaptionCell) {
  // Widths 0 and 150 both give 36, the floor for narrow panels.
  EXPECT_FLOAT_EQ(gradient_fill_field_width(150), 36);
  EXPECT_FLOAT_EQ(gradient_fill_field_width(400), 154);
  EXPECT_FLOAT_EQ(gradient_fill_field_width(0), 36);
  BareFrames h;
  for (const char* label : {"Style", "A much longer caption than the cell"}) {
    ImVec2 size;
    h.frame(ImVec2(-100, -100), false, [&] {
      // The size must be read right after the label, since ImGui reports the last item submitted.
      gradient_option_label(label);
      size = ImGui::GetItemRectSize();
    });
    EXPECT_FLOAT_EQ(size.x, 38) << label;
    EXPECT_FLOAT_EQ(size.y, 22) << label;
  }
}

}  // namespace
}  // namespace qv::ui::gradient_fill_props_test
