// Masks installed by Paste Into/Outside and Select and Mask, aligned layers, and the effects switch.
#include "edit/channels/mask_edits.hpp"

#include <gtest/gtest.h>

#include "doc/tree.hpp"
#include "edit/selection/selection.hpp"
#include "support/engine_fixture.hpp"

namespace qv::edit::mask_edits_test {
namespace {

using doc::testing::layer_id;
using engine::Engine;

Engine engine_with(doc::Document d) {
  Engine e = engine::new_engine();
  engine::add_document(e, std::move(d));
  return e;
}

// The reference points into the document held by slot 0, so it is fetched again after each commit
// that may replace that document.
const doc::Layer& layer_named(const Engine& e, const char* name) {
  const doc::Document& d = *e.slots[0].document;
  return *doc::find_layer(d, layer_id(d, name));
}

// The mask is read without a check, so a test has to make sure that the layer has one first.
float mask_at(const doc::Layer& l, int32_t x, int32_t y) {
  float v[1];
  raster::sample_pixel(l.mask->surface, x, y, v);
  return v[0];
}

TEST(MaskEdits, PasteIntoAndOutsideMaskTheLayer) {
  doc::Document d = doc::testing::document_with({"Pasted"});
  d.width = d.height = 200;
  // Selected 100 % in {50, 50, 150, 150} except a 40 % band at the top of it.
  raster::Surface sel = new_selection_surface();
  // The order matters: the second fill overwrites the top ten rows of the first, leaving 102/255
  // for y from 50 to 59 and 1 below.
  fill_rect_shared(sel, {50, 50, 150, 150}, 1.0f);
  fill_rect_shared(sel, {50, 50, 150, 60}, 102 / 255.0f);
  const doc::LayerId id = layer_id(d, "Pasted");
  struct Case {
    const char* label;
    bool outside;
    geom::Rect bounds;
    float outside_value, inside_value, band_value;
  };
  // Outside inverts the coverage, so the band becomes 1 - 102/255 = 153/255. In the last case the
  // bounds miss both the canvas and the selected square, so no coverage is taken over and the mask
  // stays white even at (100, 100).
  const Case cases[] = {
      {"Paste Into", false, {50, 50, 150, 150}, 0.0f, 1.0f, 102 / 255.0f},
      {"Paste Outside", true, {50, 50, 150, 150}, 1.0f, 0.0f, 153 / 255.0f},
      {"Paste Outside", true, {300, 300, 400, 400}, 1.0f, 1.0f, 1.0f},  // bounds off the canvas
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.label << " " << c.bounds.x0);
    Engine e = engine_with(d);
    ASSERT_TRUE(commit_paste_mask(e, c.label, PasteMask{id, c.outside, c.bounds, sel}));
    const doc::Layer& l = layer_named(e, "Pasted");
    ASSERT_TRUE(l.mask);
    // A pasted layer can be moved behind its mask, so the mask is not linked. The refined mask in
    // the next test is.
    EXPECT_FALSE(l.mask->linked);
    EXPECT_TRUE(l.mask->enabled);
    EXPECT_EQ(l.mask->density, 1.0f);
    EXPECT_EQ(mask_at(l, 10, 10), c.outside_value);
    EXPECT_EQ(mask_at(l, 100, 100), c.inside_value);
    EXPECT_EQ(mask_at(l, 100, 55), c.band_value);
    EXPECT_EQ(e.slots[0].history.current_label, c.label);
  }
  // The engine gets its own copy of the document, so the commits above have left no trace in it.
  // An unknown id must fail before an undo step is recorded.
  Engine e = engine_with(d);
  auto missing = commit_paste_mask(e, "Paste Into", PasteMask{id + 1000, false, {}, sel});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), engine::CommandError::no_such_layer(id + 1000));
  EXPECT_TRUE(e.slots[0].history.undo.empty());
}

TEST(MaskEdits, RefinedMaskIsLinkedAndReplacesTheSelection) {
  doc::Document d = doc::testing::document_with({"A"});
  d.selection = new_selection_surface();
  fill_rect_shared(*d.selection, {0, 0, 10, 10}, 1.0f);
  const doc::LayerId id = layer_id(d, "A");

  Engine e = engine_with(d);
  // The rectangle is 2 x 2 and its bytes run row by row: (2, 3) is 0, (3, 3) is 64, (2, 4) is 128
  // and (3, 4) is 255.
  CoverageRegion region{{2, 3, 4, 5}, {0, 64, 128, 255}};
  ASSERT_TRUE(commit_refined_mask(e, id, region));
  const doc::Layer& l = layer_named(e, "A");
  ASSERT_TRUE(l.mask);
  EXPECT_TRUE(l.mask->linked);
  EXPECT_EQ(mask_at(l, 3, 3), 64 / 255.0f);
  EXPECT_EQ(mask_at(l, 3, 4), 1.0f);
  EXPECT_EQ(mask_at(l, 0, 0), 0.0f);  // outside the region the layer is hidden
  // The selection has been turned into the mask, so it is removed in the same step.
  EXPECT_FALSE(e.slots[0].document->selection);
  EXPECT_EQ(e.slots[0].history.current_label, "Select and Mask");

  Engine hidden = engine_with(d);
  // No region means nothing is covered: the layer still gets a mask, and it hides everything.
  ASSERT_TRUE(commit_refined_mask(hidden, id, std::nullopt));
  EXPECT_EQ(mask_at(layer_named(hidden, "A"), 5, 5), 0.0f);

  Engine bad = engine_with(d);
  // A 4 x 4 region needs 16 bytes and only three are given. The call is refused and the selection,
  // which a success would have removed, is still there.
  EXPECT_FALSE(commit_refined_mask(bad, id, CoverageRegion{{0, 0, 4, 4}, {1, 2, 3}}));
  EXPECT_TRUE(bad.slots[0].document->selection);
}

TEST(MaskEdits, AlignedLayersTakeTheirSurfacesAndMasks) {
  doc::Document d = doc::testing::document_with({"A"});
  doc::TextContent text;
  text.text = "words";
  doc::Layer type = doc::new_layer("T", text);
  type.mask = doc::new_white_mask();
  // A density other than the default, to show that replacing the mask surface keeps the other mask
  // settings.
  type.mask->density = 0.5f;
  d.layers.push_back(type);
  const doc::LayerId a = layer_id(d, "A"), t = layer_id(d, "T");
  const raster::Surface moved = std::get<raster::Surface>(doc::testing::pixel_layer("x", 2, 0.1f).content);
  raster::Surface mask = doc::new_hide_all_mask().surface;

  Engine e = engine_with(d);
  // The pixel layer takes the moved surface as its content. The text layer must stay text, so of
  // its entry only the mask surface is used.
  const AlignedLayer entries[] = {{a, moved, std::nullopt}, {t, moved, mask}};
  ASSERT_TRUE(commit_aligned_layers(e, entries));
  EXPECT_TRUE(std::get<raster::Surface>(layer_named(e, "A").content) == moved);
  const doc::Layer& tl = layer_named(e, "T");
  EXPECT_EQ(std::get<doc::TextContent>(tl.content).text, "words");
  EXPECT_TRUE(tl.mask->surface == mask);
  EXPECT_EQ(tl.mask->density, 0.5f);
  EXPECT_EQ(e.slots[0].history.current_label, "Auto-Align Layers");

  // The first entry is valid and the second names no layer. The whole list has to be checked
  // before the first surface is installed, or A would end up empty.
  const AlignedLayer with_missing[] = {{a, raster::Surface{}, std::nullopt}, {999999, moved, std::nullopt}};
  EXPECT_FALSE(commit_aligned_layers(e, with_missing));
  EXPECT_TRUE(std::get<raster::Surface>(layer_named(e, "A").content) == moved);  // nothing installed
}

TEST(MaskEdits, EffectsVisibilityReachesLayersInGroupsOnly) {
  doc::Document d = doc::testing::document_with({"plain"});
  doc::Layer shadowed = doc::testing::pixel_layer("shadowed");
  // The only effect added in this test. The switch goes down into the group to reach it but passes
  // over the group itself and the plain layer, whose flags stay on.
  shadowed.effects.items.push_back(doc::DropShadow{});
  doc::GroupContent group;
  group.children.push_back(shadowed);
  d.layers.push_back(doc::new_layer("G", group));
  Engine e = engine_with(d);
  ASSERT_TRUE(commit_effects_visible(e, "Hide All Effects", false));
  EXPECT_FALSE(layer_named(e, "shadowed").effects.enabled);
  EXPECT_TRUE(layer_named(e, "plain").effects.enabled);
  EXPECT_TRUE(layer_named(e, "G").effects.enabled);
  EXPECT_EQ(e.slots[0].history.current_label, "Hide All Effects");
  ASSERT_TRUE(commit_effects_visible(e, "Show All Effects", true));
  EXPECT_TRUE(layer_named(e, "shadowed").effects.enabled);
  // Hiding and showing are two separate steps and are not merged.
  EXPECT_EQ(e.slots[0].history.undo.size(), 2u);
}

}  // namespace
}  // namespace qv::edit::mask_edits_test
