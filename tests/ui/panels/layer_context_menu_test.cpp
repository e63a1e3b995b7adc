// The context menu of a Layers row: its entries by layer, selection and several selected layers, the
// separators around the entries it leaves out, and, drawn by the shell's passes over an editor, what a
// chosen entry does to the document.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>

#include "doc/mask.hpp"
#include "doc/tree.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/headless_frames.hpp"
#include "ui/menus/availability.hpp"
#include "ui/panels/layers/layer_context_menu.hpp"
#include "ui/panels/layers/layer_row_widgets.hpp"
#include "ui/toolkit/drawn_texts.hpp"
#include "ui/toolkit/tooltips.hpp"

namespace qv::ui::layer_context_menu_test {
namespace {

using testing::HeadlessFrames;

// The command of the entry labelled `label`; empty when there is none.
std::string_view command_of(const std::vector<LayerMenuEntry>& entries, std::string_view label) {
  const auto it = std::find_if(entries.begin(), entries.end(), [&](const LayerMenuEntry& e) { return e.label == label; });
  return it == entries.end() ? std::string_view() : it->command;
}

bool has(const std::vector<LayerMenuEntry>& entries, std::string_view label) { return !command_of(entries, label).empty(); }

doc::Layer layer_of(doc::LayerContent content) { return doc::new_layer("L", std::move(content)); }

TEST(LayerContextMenu, EntriesFollowTheLayerTheSelectionAndSeveralSelectedLayers) {
  const doc::Layer group = layer_of(doc::GroupContent{});
  const auto alone = layer_context_menu_items(group, false, false);
  EXPECT_EQ(command_of(alone, "Group from Layers\u2026"), "layer.groupLayers");
  EXPECT_EQ(command_of(alone, "Ungroup Layers"), "layer.ungroupLayers");
  EXPECT_EQ(command_of(alone, "Duplicate Layer\u2026"), "layer.duplicate");
  EXPECT_EQ(command_of(alone, "Merge Down"), "layer.mergeDown");
  EXPECT_EQ(alone.front().label, "Blending Options\u2026");
  EXPECT_EQ(alone.back().command, "layer.flattenImage");

  doc::Layer styled = layer_of(raster::new_surface(raster::PixelFormat{}));
  styled.effects.items.push_back(doc::DropShadow{});
  EXPECT_EQ(command_of(layer_context_menu_items(styled, false, false), "Create Layers"), "layer.layerStyle.createLayer");
  const auto several = layer_context_menu_items(styled, true, false);
  EXPECT_EQ(command_of(several, "Duplicate Layers\u2026"), "layer.duplicate");
  EXPECT_EQ(command_of(several, "Delete Layers"), "layer.delete");
  EXPECT_EQ(command_of(several, "Merge Layers"), "layer.mergeLayers");
  for (std::string_view gone : {"Duplicate Layer\u2026", "Group from Layers\u2026", "Ungroup Layers", "Merge Down", "Create Layers"})
    EXPECT_FALSE(has(several, gone)) << gone;
  EXPECT_FALSE(has(layer_context_menu_items(layer_of(raster::new_surface(raster::PixelFormat{})), false, false), "Create Layers"));

  struct Rasterize {
    doc::LayerContent content;
    std::string_view label, command;
  };
  const Rasterize kinds[] = {{doc::TextContent{}, "Rasterize Type", "layer.rasterize.type"},
                             {vector::ShapeContent{}, "Rasterize Layer", "layer.rasterize.shape"},
                             {vector::Fill{}, "Rasterize Layer", "layer.rasterize.fillContent"},
                             {doc::GroupContent{}, "Rasterize Layer", "layer.rasterize.layer"}};
  for (const Rasterize& k : kinds)
    EXPECT_EQ(command_of(layer_context_menu_items(layer_of(k.content), false, false), k.label), k.command) << k.command;

  // The mask entries: one to add, revealing the selection when there is one; three for a mask.
  doc::Layer plain = layer_of(raster::new_surface(raster::PixelFormat{}));
  EXPECT_EQ(command_of(layer_context_menu_items(plain, false, true), "Add Layer Mask"), "layer.layerMask.revealSelection");
  const auto unmasked = layer_context_menu_items(plain, false, false);
  EXPECT_EQ(command_of(unmasked, "Add Layer Mask"), "layer.layerMask.revealAll");
  EXPECT_FALSE(has(unmasked, "Apply Layer Mask") || has(unmasked, "Delete Layer Mask"));
  EXPECT_EQ(command_of(unmasked, "Create Clipping Mask"), "layer.createClippingMask");
  plain.mask = doc::new_white_mask();
  plain.mask->enabled = false;
  plain.clipped = true;
  const auto masked = layer_context_menu_items(plain, false, false);
  EXPECT_EQ(command_of(masked, "Enable Layer Mask"), "layer.layerMask.enabled");
  EXPECT_EQ(command_of(masked, "Apply Layer Mask"), "layer.layerMask.apply");
  EXPECT_EQ(command_of(masked, "Release Clipping Mask"), "layer.releaseClippingMask");
  EXPECT_FALSE(has(masked, "Add Layer Mask"));
}

TEST(LayerContextMenu, ASeparatorOnlyStandsBetweenTwoDrawnItems) {
  const std::vector<LayerMenuEntry> entries = {{}, {"A", "a"}, {}, {"B", "b"}, {}, {"C", "c"}, {}, {}, {"D", "d"}, {}, {"E", "e"}};
  const auto known = [](std::string_view id) { return id != "b" && id != "c" && id != "e"; };
  EXPECT_EQ(drawn_layer_menu_entries(entries, known),
            (std::vector<LayerMenuEntry>{{"A", "a"}, {}, {"D", "d"}}));
  EXPECT_TRUE(drawn_layer_menu_entries(entries, [](std::string_view) { return false; }).empty());
}

// An editor with `count` layers, the top one active and the only selected one.
std::unique_ptr<AppState> layered_editor(int count) {
  auto s = testing::painted_editor(64, 64, {0, 0, 8, 8});
  for (int i = 1; i < count; ++i) EXPECT_TRUE(run_ui_command(*s, "layer.new.layer", nlohmann::json::object()));
  return s;
}

CanvasRect noted(const std::string& salt) {
  const auto& rects = noted_widget_rects();
  const auto it = rects.find(salt);
  if (it == rects.end()) return {};
  return {it->second.x0, it->second.y0, it->second.x1, it->second.y1};
}

const doc::Document& document(const HeadlessFrames& h) { return *h.state->engine.slots[0].document; }

TEST(LayerContextMenu, AnotherRowsItemSelectsThatLayerFirst) {
  HeadlessFrames h(layered_editor(3));
  const doc::LayerId middle = document(h).layers[1].id, top = document(h).layers[2].id;
  ASSERT_EQ(h.state->engine.slots[0].active_layer_id, top);
  open_layer_context_menu(*h.state, middle);
  h.frame();
  h.frame();
  const CanvasRect merge = noted("qv-layer-context:layer.mergeDown");
  ASSERT_GT(merge.right, merge.left) << "the menu did not open";
  EXPECT_GE(merge.right - merge.left, 219.5f) << "the menu is at least 220 points wide";
  h.click(merge);
  h.frame();
  // The middle layer went into the bottom one; the top layer, active before, is untouched.
  ASSERT_EQ(document(h).layers.size(), 2u);
  EXPECT_NE(doc::find_layer(document(h), top), nullptr);
  EXPECT_EQ(doc::find_layer(document(h), middle), nullptr);
  EXPECT_FALSE(h.state->ui.status_error) << h.state->ui.status_message;
  EXPECT_FALSE(noted_widget_rects().contains("qv-layer-context:layer.mergeDown")) << "the menu stayed open";
}

TEST(LayerContextMenu, TheActiveRowsItemsAreEnabledAsTheMenusEnableThem) {
  // No layer style was copied: on the active row Paste Layer Style is greyed and takes no click.
  const std::string paste = "qv-layer-context:layer.layerStyle.pasteLayerStyle";
  HeadlessFrames h(layered_editor(1));
  const doc::LayerId only = document(h).layers[0].id;
  const uint64_t revision = h.state->engine.slots[0].revision;
  open_layer_context_menu(*h.state, only);
  h.frame();
  h.frame();
  ASSERT_GT(noted(paste).right, noted(paste).left) << "the menu did not open";
  h.click(noted(paste));
  h.frame();
  EXPECT_EQ(h.state->engine.slots[0].revision, revision);
  EXPECT_TRUE(noted_widget_rects().contains(paste)) << "a greyed item keeps the menu open";
  EXPECT_FALSE(h.state->ui.status_error) << h.state->ui.status_message;
}

// The layers of a two-layer editor the cases name: the bottom and top layers, or, once the bottom one
// is put into a group, that group and the layer inside it.
enum class Row : std::uint8_t { Bottom, Top, Group, InGroup };

doc::LayerId row_id(const doc::Document& d, Row row) {
  switch (row) {
    case Row::Bottom:
    case Row::Group: return d.layers.front().id;
    case Row::Top: return d.layers.back().id;
    case Row::InGroup: return d.layers.front().group()->children.front().id;
  }
  return 0;
}

// A row's item, on a row that is not the active layer or is one of several selected, is enabled and
// explained as the menu bar would once choosing it had selected the row's layer; the menu open changes
// neither the document, its selection nor its history.
TEST(LayerContextMenu, AnotherRowsItemsAreJudgedForThatRowsLayer) {
  struct Case {
    const char* what;
    bool grouped;          // the bottom layer is put into a group first
    Row clicked, active;
    bool both_selected;    // the clicked and active layers are both selected
    std::string_view item;
    bool enabled;
  };
  const Case cases[] = {
      {"nothing below the bottom layer", false, Row::Bottom, Row::Top, false, "layer.mergeDown", false},
      {"no style copied", false, Row::Bottom, Row::Top, false, "layer.layerStyle.pasteLayerStyle", false},
      {"a pixel layer has nothing to rasterize", false, Row::Bottom, Row::Top, false, "layer.rasterize.layer", false},
      {"no effects to clear", false, Row::Bottom, Row::Top, false, "layer.layerStyle.clear", false},
      {"the top layer merges into the bottom one", false, Row::Top, Row::Bottom, false, "layer.mergeDown", true},
      {"a group row, its child active", true, Row::Group, Row::InGroup, false, "layer.ungroupLayers", true},
      {"a group row at the bottom", true, Row::Group, Row::Top, false, "layer.mergeDown", false},
      {"one of two selected layers", false, Row::Bottom, Row::Top, true, "layer.mergeLayers", true},
      {"one of two selected layers, no style copied", false, Row::Bottom, Row::Top, true,
       "layer.layerStyle.pasteLayerStyle", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + std::string(c.item));
    HeadlessFrames h(layered_editor(2));
    engine::DocumentSlot& slot = h.state->engine.slots[0];
    if (c.grouped) {
      ASSERT_TRUE(run_ui_command(*h.state, "layer.select", {{"layer", document(h).layers.front().id}}));
      ASSERT_TRUE(run_ui_command(*h.state, "layer.groupLayers", nlohmann::json::object()));
      ASSERT_TRUE(document(h).layers.front().group());
    }
    const doc::LayerId clicked = row_id(document(h), c.clicked), active = row_id(document(h), c.active);
    if (c.both_selected) {
      ASSERT_TRUE(run_ui_command(*h.state, "layer.select", {{"layer", clicked}}));
    }
    ASSERT_TRUE(run_ui_command(*h.state, "layer.select", {{"layer", active}, {"mode", c.both_selected ? "add" : "replace"}}));
    ASSERT_EQ(slot.active_layer_id, active);
    const std::vector<doc::LayerId> selected = slot.selected_layers;
    const uint64_t revision = slot.revision;
    const size_t steps = slot.history.undo.size();

    const std::string salt = "qv-layer-context:" + std::string(c.item);
    open_layer_context_menu(*h.state, clicked);
    h.frame();
    h.frame();
    ASSERT_GT(noted(salt).right, noted(salt).left) << "the menu did not show the item";
    // The pointer rests on the item past the tooltips' delay.
    ImGui::GetIO().MousePos = ImVec2((noted(salt).left + noted(salt).right) / 2, (noted(salt).top + noted(salt).bottom) / 2);
    for (double rested = 0; rested < kTooltipDelaySeconds + 0.1; rested += 1.0 / 60) h.frame();
    record_drawn_texts(true);
    h.frame();
    const std::vector<std::string> texts = last_frame_texts();
    record_drawn_texts(false);
    EXPECT_EQ(slot.active_layer_id, active) << "the open menu changed the active layer";
    EXPECT_EQ(slot.selected_layers, selected) << "the open menu changed the selection";
    EXPECT_EQ(slot.revision, revision);
    EXPECT_EQ(slot.history.undo.size(), steps);

    h.click(noted(salt));
    h.frame();
    EXPECT_EQ(noted_widget_rects().contains(salt), !c.enabled) << "the menu closes only for an enabled item";
    EXPECT_FALSE(h.state->ui.status_error) << h.state->ui.status_message;
    if (c.enabled) continue;
    EXPECT_EQ(slot.revision, revision) << "a greyed item ran";
    EXPECT_EQ(slot.active_layer_id, active);
    // The tooltip is the menu bar's reason once the row's layer is the one chosen.
    if (!c.both_selected) {
      ASSERT_TRUE(run_ui_command(*h.state, "layer.select", {{"layer", clicked}}));
    }
    EXPECT_FALSE(command_enabled(menu_state_of(*h.state), c.item));
    const std::string why = unavailable_reason(h.state->engine, c.item);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), why), 1) << "the tooltip says \"" << why << "\" once";
  }
}

TEST(LayerContextMenu, RenameLayerOpensTheRowsOwnField) {
  HeadlessFrames h(layered_editor(2));
  const doc::LayerId bottom = document(h).layers[0].id;
  open_layer_context_menu(*h.state, bottom);
  h.frame();
  h.frame();
  const size_t dialogs = h.state->dialogs.size();
  h.click(noted("qv-layer-context:rename"));
  h.frame();
  EXPECT_EQ(h.state->dialogs.size(), dialogs) << "the name is edited in the row, not asked for";
  const LayerRenameState* rename = current_layer_rename(h.state->widget_memory);
  ASSERT_TRUE(rename);
  EXPECT_EQ(rename->layer_id, bottom);
  EXPECT_EQ(rename->document_id, document(h).id);
}

TEST(LayerContextMenu, OneOfSeveralSelectedLayersActsOnAllOfThemAndAVanishedLayerClosesTheMenu) {
  HeadlessFrames h(layered_editor(4));
  std::vector<doc::LayerId> ids;
  for (const doc::Layer& l : document(h).layers) ids.push_back(l.id);
  h.state->engine.slots[0].selected_layers = {ids[1], ids[2], ids[3]};
  open_layer_context_menu(*h.state, ids[2]);
  h.frame();
  h.frame();
  EXPECT_TRUE(noted_widget_rects().contains("qv-layer-context:layer.mergeLayers"));
  EXPECT_FALSE(noted_widget_rects().contains("qv-layer-context:layer.mergeDown"));
  h.click(noted("qv-layer-context:layer.delete"));
  h.frame();
  ASSERT_EQ(document(h).layers.size(), 1u) << "the three selected layers go, not only the clicked row's";
  EXPECT_EQ(document(h).layers[0].id, ids[0]);

  // Open for a layer that then goes away (here by undo): the menu closes instead of acting on nothing.
  ASSERT_TRUE(run_ui_command(*h.state, "edit.undo", nlohmann::json::object()));
  open_layer_context_menu(*h.state, ids[3]);
  h.frame();
  h.frame();
  ASSERT_TRUE(noted_widget_rects().contains("qv-layer-context:layer.delete"));
  ASSERT_TRUE(run_ui_command(*h.state, "edit.undo", nlohmann::json::object()));
  ASSERT_TRUE(run_ui_command(*h.state, "edit.undo", nlohmann::json::object()));
  ASSERT_EQ(doc::find_layer(document(h), ids[3]), nullptr);
  h.frame();
  h.frame();
  EXPECT_FALSE(noted_widget_rects().contains("qv-layer-context:layer.delete"));

  // A copy of the document comes to the front: the same layer ids, but not the layer the menu was for.
  open_layer_context_menu(*h.state, ids[0]);
  h.frame();
  h.frame();
  ASSERT_TRUE(noted_widget_rects().contains("qv-layer-context:layer.delete"));
  engine::add_document(h.state->engine, doc::Document(document(h)));
  sync_document_views(*h.state);
  ASSERT_NE(doc::find_layer(*engine::active_slot(h.state->engine)->document, ids[0]), nullptr);
  h.frame();
  h.frame();
  EXPECT_FALSE(noted_widget_rects().contains("qv-layer-context:layer.delete"));
}

}  // namespace
}  // namespace qv::ui::layer_context_menu_test
