// The Warp Text dialog: opened by the Type menu over a type layer's own warp, its rows in the order a
// person reads them (the style, the orientation, then the bend and distortion sliders), the canvas
// previewing the warp from the same command OK runs, Cancel leaving the text as it was and OK one step.
#include "ui/dialogs/warp_text/warp_text_dialog.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include "doc/tree.hpp"
#include "engine/engine.hpp"
#include "ui/canvas/view/display.hpp"
#include "ui/dialogs/stack.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/headless_frames.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/shell/menu_items.hpp"

namespace qv::ui::warp_text_dialog_test {
namespace {

using nlohmann::json;

const doc::TextContent& text_of(const doc::Document& d, uint64_t layer) {
  return std::get<doc::TextContent>(doc::find_layer(d, layer)->content);
}

TEST(WarpTextDialog, RowsPreviewCancelAndOneStep) {
  auto s = testing::painted_editor(200, 80, {0, 0, 1, 1});
  // Without a type layer the menu row says why and opens nothing.
  EXPECT_TRUE(run_menu_item_in_ui(*s, "type.warpText", json()).error_text());
  EXPECT_TRUE(s->dialogs.empty());
  ASSERT_TRUE(run_ui_command(*s, "type.create", {{"text", "Warped"}, {"x", 10}, {"y", 50}, {"size", 32}}));
  engine::DocumentSlot& slot = *engine::active_slot(s->engine);
  const uint64_t layer = *slot.active_layer_id;
  const engine::DocumentPtr before = slot.document;
  const size_t steps = slot.history.undo.size();

  ASSERT_TRUE(run_menu_item_in_ui(*s, "type.warpText", json()).json());
  ASSERT_EQ(s->dialogs.size(), 1u);
  json& fields = s->dialogs[0].fields;
  EXPECT_TRUE(is_warp_text_dialog(fields));
  EXPECT_EQ(fields["style"], "arc");
  EXPECT_EQ(fields["bend"], 50.0);
  EXPECT_EQ(fields["layer"], layer);

  // The rows top to bottom: style, Horizontal beside Vertical, bend, then the two distortions.
  testing::BareFrames bare{ImVec2(460, 300)};
  bare.frame(0, 0, false, [&] { warp_text_dialog_body(fields); });
  const auto y = [](const char* id) {
    const auto& rects = noted_widget_rects();
    const auto r = rects.find(id);
    EXPECT_NE(r, rects.end()) << id;
    return r != rects.end() ? r->second.y0 : 0.0f;
  };
  EXPECT_LT(y("qv-warp-style"), y("qv-warp-horizontal"));
  EXPECT_EQ(y("qv-warp-horizontal"), y("qv-warp-vertical"));
  EXPECT_LT(y("qv-warp-horizontal"), y("qv-warp-bend"));
  EXPECT_LT(y("qv-warp-bend"), y("qv-warp-horizontalDistortion"));
  EXPECT_LT(y("qv-warp-horizontalDistortion"), y("qv-warp-verticalDistortion"));
  EXPECT_EQ(fields["bend"], 50.0) << "drawing changes nothing";

  // The canvas previews the arc; the document stays as it was.
  const DisplayedDocument arc = displayed_document(*s, 0);
  ASSERT_TRUE(arc.document);
  ASSERT_NE(arc.document, before);
  ASSERT_TRUE(text_of(*arc.document, layer).warp);
  EXPECT_EQ(text_of(*arc.document, layer).warp->style, "warpArc");
  EXPECT_EQ(slot.document, before);
  // Another style and bend: a new picture.
  fields["style"] = "flag";
  fields["bend"] = -30.0;
  const DisplayedDocument flag = displayed_document(*s, 0);
  EXPECT_NE(flag.key, arc.key);
  ASSERT_TRUE(text_of(*flag.document, layer).warp);
  EXPECT_EQ(text_of(*flag.document, layer).warp->style, "warpFlag");
  EXPECT_EQ(text_of(*flag.document, layer).warp->value, -30.0f);
  EXPECT_EQ(displayed_document(*s, 0).key, flag.key) << "settings that stand still are not made again";

  // Cancel: the text as it was, no step, no preview.
  settle_dialogs(*s, std::nullopt, s->dialogs[0].id);
  EXPECT_TRUE(s->dialogs.empty());
  EXPECT_EQ(engine::active_slot(s->engine)->document, before);
  EXPECT_EQ(engine::active_slot(s->engine)->history.undo.size(), steps);
  EXPECT_EQ(displayed_document(*s, 0).document, before);

  // Opened again and confirmed: one step with the warp chosen.
  ASSERT_TRUE(run_menu_item_in_ui(*s, "type.warpText", json()).json());
  s->dialogs[0].fields["style"] = "wave";
  s->dialogs[0].fields["orientation"] = "vertical";
  auto done = submit_dialog(*s, s->dialogs[0].id);
  ASSERT_TRUE(done) << done.error();
  const engine::DocumentSlot& after = *engine::active_slot(s->engine);
  EXPECT_EQ(after.history.undo.size(), steps + 1);
  ASSERT_TRUE(text_of(*after.document, layer).warp);
  EXPECT_EQ(text_of(*after.document, layer).warp->style, "warpWave");
  EXPECT_FALSE(text_of(*after.document, layer).warp->horizontal);
  // Opened over a warped layer, the dialog starts from its warp.
  ASSERT_TRUE(run_menu_item_in_ui(*s, "type.warpText", json()).json());
  EXPECT_EQ(s->dialogs[0].fields["style"], "wave");
  EXPECT_EQ(s->dialogs[0].fields["orientation"], "vertical");
}

}  // namespace
}  // namespace qv::ui::warp_text_dialog_test
