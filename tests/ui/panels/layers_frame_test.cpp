// What the Layers tab does before its list, over an editor drawn by the shell's passes: a new active
// layer inside closed groups opens them (outermost first, once), another document's layer does not, and
// Type, Pen and the shape tools, or a text, shape or gradient-fill layer, bring Properties forward.
#include "ui/panels/layers/layers_frame.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "doc/tree.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "ui/headless_frames.hpp"
#include "support/doc_fixture.hpp"
#include "support/ui_fixture.hpp"

namespace qv::ui::layers_frame_test {
namespace {

using namespace doc::testing;
using testing::HeadlessFrames;

// Background, then G1 { G2 { inner } } with both groups closed, then "top".
doc::Document nested_document() {
  doc::Document d = document_with({"Background"});
  doc::Layer g2 = doc::new_layer("G2", doc::GroupContent{});
  g2.group()->children.push_back(pixel_layer("inner"));
  g2.group()->expanded = false;
  doc::Layer g1 = doc::new_layer("G1", doc::GroupContent{});
  g1.group()->children.push_back(std::move(g2));
  g1.group()->expanded = false;
  d.layers.push_back(std::move(g1));
  d.layers.push_back(pixel_layer("top"));
  return d;
}

bool expanded(const AppState& s, size_t slot, const std::string& name) {
  const doc::Document& d = *s.engine.slots[slot].document;
  return doc::find_layer(d, layer_id(d, name))->group()->expanded;
}

struct Editor {
  HeadlessFrames h{testing::editor()};
  AppState& s = *h.state;
  size_t add(doc::Document d, const std::string& active) {
    const doc::LayerId id = layer_id(d, active);
    const size_t i = engine::add_document(s.engine, std::move(d));
    s.engine.slots[i].active_layer_id = id;
    s.engine.active_document = i;
    return i;
  }
  void select(const std::string& name) {
    engine::DocumentSlot& slot = s.engine.slots[*s.engine.active_document];
    slot.active_layer_id = layer_id(*slot.document, name);
    h.frame();
  }
};

TEST(LayersFrame, ANewActiveLayerOpensTheClosedGroupsAboveItOnce) {
  Editor e;
  e.add(nested_document(), "top");
  e.h.frame();
  const size_t undo = e.s.engine.slots[0].history.undo.size();
  e.select("inner");
  EXPECT_TRUE(expanded(e.s, 0, "G1"));
  EXPECT_TRUE(expanded(e.s, 0, "G2"));
  EXPECT_EQ(e.s.engine.slots[0].history.undo.size(), undo) << "opening a group is no undo step";
  // The same layer again is no change: a group closed meanwhile stays closed.
  ASSERT_TRUE(engine::execute_command_and_wait(e.s.engine, "layer.setExpanded",
                                               {{"layer", layer_id(*e.s.engine.slots[0].document, "G2")}, {"expanded", false}}));
  e.select("inner");
  EXPECT_FALSE(expanded(e.s, 0, "G2"));
}

TEST(LayersFrame, AnotherDocumentsActiveLayerIsNoChange) {
  Editor e;
  e.add(document_with({"a"}), "a");
  e.h.frame();
  e.add(nested_document(), "inner");  // becomes the active document
  e.h.frame();
  e.h.frame();
  EXPECT_FALSE(expanded(e.s, 1, "G1"));
  EXPECT_FALSE(expanded(e.s, 1, "G2"));
}

TEST(LayersFrame, ShapeToolsAndTextShapeOrGradientLayersBringPropertiesForward) {
  Editor e;
  doc::Document d = document_with({"px"});
  d.layers.push_back(doc::new_layer("solid", vector::Fill{vector::Fill::Solid{}}));
  d.layers.push_back(doc::new_layer("gradient", vector::Fill{vector::Fill::Gradient{}}));
  d.layers.push_back(doc::new_layer("text", doc::TextContent{}));
  e.add(std::move(d), "px");
  const auto hide_properties = [&] {
    e.s.ui.panels.properties = false;
    e.s.ui.dock_tabs.properties = 1;
    e.s.ui.dock_layout.collapsed = {DockGroup::Properties};
  };
  const auto revealed = [&] {
    return e.s.ui.panels.properties && e.s.ui.dock_tabs.properties == 0 && e.s.ui.dock_layout.collapsed.empty();
  };
  e.s.ui.active_tool = static_cast<uint8_t>(Tool::Brush);
  e.h.frame();
  hide_properties();
  e.s.ui.active_tool = static_cast<uint8_t>(Tool::Pen);
  e.h.frame();
  EXPECT_TRUE(revealed()) << "the Pen tool";
  hide_properties();
  e.h.frame();
  EXPECT_FALSE(revealed()) << "only a change of tool reveals";
  e.s.ui.active_tool = static_cast<uint8_t>(Tool::Brush);
  e.h.frame();
  EXPECT_FALSE(revealed()) << "the Brush tool";
  e.select("solid");
  EXPECT_FALSE(revealed()) << "a solid colour fill";
  e.select("gradient");
  EXPECT_TRUE(revealed()) << "a gradient fill";
  hide_properties();
  e.select("px");
  EXPECT_FALSE(revealed());
  e.select("text");
  EXPECT_TRUE(revealed()) << "a text layer";
}

TEST(LayersFrame, WithoutADocumentOnlyAToolChangeReveals) {
  Editor e;
  e.s.ui.panels.properties = false;
  e.h.frame();
  e.s.ui.active_tool = static_cast<uint8_t>(Tool::Type);
  e.h.frame();
  EXPECT_TRUE(e.s.ui.panels.properties);
  EXPECT_TRUE(noted_widget_rects().contains("qv-panel-notice:No document"));
}

// However little room is left, the body never takes the footer's 28 points and the spacing before it: a
// short group keeps its footer in view and scrolls the rows above it instead, the list keeping two rows'
// worth.
TEST(LayersFrame, TheBodyAlwaysLeavesTheFooterItsRoom) {
  constexpr float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    float available, spacing, body, list;
  };
  for (const Case& c :
       {Case{400, 6, 366, 400}, Case{400, 0, 372, 400}, Case{98.5f, 6, 64.5f, 98.5f}, Case{60, 6, 26, 64},
        Case{34, 6, 1, 64}, Case{0, 6, 1, 64}, Case{-20, 6, 1, 64}, Case{nan, 6, 1, 64}, Case{inf, 6, 1, 64},
        Case{400, nan, 372, 400}, Case{400, -3, 372, 400}}) {
    EXPECT_EQ(layers_body_height(c.available, c.spacing), c.body) << c.available << " " << c.spacing;
    EXPECT_EQ(layers_list_height(c.available), c.list) << c.available;
  }
}

}  // namespace
}  // namespace qv::ui::layers_frame_test
