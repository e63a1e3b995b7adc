// The Layers panel's footer drawn in a bare toolkit frame over an editor: what each button queues, the
// mask button's choice by selection and Alt, the link button greyed while linking cannot run, and the
// order of the buttons from the right.
#include <gtest/gtest.h>
#include <imgui.h>

#include "ui/editor_fixture.hpp"
#include "ui/headless_frames.hpp"
#include "ui/panels/layers/layers_footer.hpp"

namespace qv::ui::layers_footer_test {
namespace {

using nlohmann::json;
using testing::BareFrames;

struct Footer {
  std::unique_ptr<AppState> state = testing::painted_editor(64, 64, {0, 0, 8, 8});
  PendingCommands pending;
  void operator()() { layers_footer(pending, *state, *state->engine.slots[0].document); }
};

// The commands a click on the button salted `salt` queues, Alt held or not.
PendingCommands click(Footer& footer, const std::string& salt, bool alt = false) {
  BareFrames f;
  f.frame(1, 1, false, [&] { footer(); });
  const RectF r = BareFrames::rect(salt);
  EXPECT_GT(r.x1, r.x0) << "no button " << salt;
  ImGui::GetIO().KeyAlt = alt;
  footer.pending.clear();
  f.click(BareFrames::middle(r), [&] { footer(); });
  ImGui::GetIO().KeyAlt = false;
  return footer.pending;
}

TEST(LayersFooter, EachButtonQueuesItsCommand) {
  const std::pair<std::string, std::string> buttons[] = {{"qv-layers-delete", "layer.delete"},
                                                        {"qv-layers-new-layer", "layer.new.layer"},
                                                        {"qv-layers-new-group", "layer.new.group"},
                                                        {"qv-layers-mask", "layer.layerMask.revealAll"}};
  for (const auto& [salt, command] : buttons) {
    Footer footer;
    EXPECT_EQ(click(footer, salt), (PendingCommands{{command, json::object()}})) << salt;
  }
  // Right to left in the table's order, 26 points each with 2 between, at the foot of the window.
  BareFrames f;
  Footer footer;
  f.frame(1, 1, false, [&] { footer(); });
  float right = BareFrames::rect("qv-layers-delete").x1;
  for (const char* salt : {"qv-layers-delete", "qv-layers-new-layer", "qv-layers-new-group", "qv-layers-new-fill",
                           "qv-layers-mask", "qv-layers-style", "qv-layers-link"}) {
    const RectF r = BareFrames::rect(salt);
    EXPECT_FLOAT_EQ(r.x1, right) << salt;
    EXPECT_FLOAT_EQ(r.x1 - r.x0, 26) << salt;
    EXPECT_GT(r.y0, 250) << salt;
    right = r.x0 - 2;
  }
}

TEST(LayersFooter, TheMaskButtonFollowsTheSelectionAndAlt) {
  struct Case {
    bool selection, alt;
    std::string command;
  };
  for (const Case& c : {Case{false, false, "layer.layerMask.revealAll"}, Case{false, true, "layer.layerMask.hideAll"},
                        Case{true, false, "layer.layerMask.revealSelection"},
                        Case{true, true, "layer.layerMask.hideSelection"}}) {
    Footer footer;
    if (c.selection) {
      ASSERT_TRUE(run_ui_command(*footer.state, "select.all", json::object()));
    }
    EXPECT_EQ(click(footer, "qv-layers-mask", c.alt), (PendingCommands{{c.command, json::object()}}))
        << c.selection << c.alt;
  }
}

TEST(LayersFooter, LinkLayersIsGreyedUntilItCanRun) {
  Footer one;
  EXPECT_TRUE(click(one, "qv-layers-link").empty()) << "one layer alone has nothing to link with";
  Footer two;
  ASSERT_TRUE(run_ui_command(*two.state, "layer.new.layer", json::object()));
  engine::DocumentSlot& slot = two.state->engine.slots[0];
  slot.selected_layers = {slot.document->layers[0].id, slot.document->layers[1].id};
  EXPECT_EQ(click(two, "qv-layers-link"), (PendingCommands{{"layer.linkLayers", json::object()}}));
}

}  // namespace
}  // namespace qv::ui::layers_footer_test
