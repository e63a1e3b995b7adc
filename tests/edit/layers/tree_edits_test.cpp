// Renaming a layer and editing an artboard, each one undo step that leaves nothing on failure.
#include "edit/layers/tree_edits.hpp"

#include <gtest/gtest.h>

#include "doc/tree.hpp"
#include "engine/engine.hpp"
#include "support/doc_fixture.hpp"

namespace qv::edit::layer_tree_edits_test {
namespace {

using namespace engine;
using namespace doc::testing;

const doc::Document& current(const Engine& e) {
  return *e.slots[*e.active_document].document;
}

// A 1000 x 700 document with the artboard "Board" at {0, 0, 800, 600} from the preset "Web" holding
// the pixel layer "In", and a plain group "Plain" beside it.
Engine board_engine() {
  doc::Document d = doc::new_document("T", 1000, 700, raster::ColorMode::Rgb, raster::SampleType::U8);
  doc::GroupContent g;
  g.artboard = doc::Artboard{{0, 0, 800, 600}, {}, "Web"};
  g.children.push_back(pixel_layer("In"));
  d.layers.push_back(doc::new_layer("Board", std::move(g)));
  d.layers.push_back(doc::new_layer("Plain", doc::GroupContent{}));
  Engine e = new_engine();
  add_document(e, std::move(d));
  return e;
}

TEST(LayerTreeEditsTest, RenameIsOneStepAndRefusesUnknownIds) {
  Engine e = board_engine();
  const doc::LayerId in = layer_id(current(e), "In");
  ASSERT_TRUE(rename_layer(e, in, "Renamed"));
  EXPECT_EQ(doc::find_layer(current(e), in)->name, "Renamed");
  EXPECT_EQ(e.slots[0].history.current_label, "Rename Layer");
  EXPECT_EQ(e.slots[0].history.undo.size(), 1u);

  const DocumentPtr before = e.slots[0].document;
  CommandResult r = rename_layer(e, 987654, "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), CommandError::no_such_layer(987654));
  EXPECT_EQ(e.slots[0].document, before);
  EXPECT_EQ(e.slots[0].history.undo.size(), 1u);
}

TEST(LayerTreeEditsTest, ArtboardFrameContentsPresetAndCanvas) {
  struct Case {
    geom::Rect frame;
    bool move;
    std::optional<std::string> preset;
    std::pair<int32_t, int32_t> content_at;
    std::string preset_after;
    uint32_t width, height;
  };
  const Case cases[] = {
      // Moved by (100, 50) without resizing: contents follow, the preset still fits; the canvas grows
      // to the new right and bottom edges.
      {{100, 50, 900, 650}, true, std::nullopt, {100, 50}, "Web", 1000, 700},
      {{100, 50, 900, 650}, false, std::nullopt, {0, 0}, "Web", 1000, 700},
      {{300, 200, 1100, 800}, true, std::nullopt, {300, 200}, "Web", 1100, 800},
      // Resized: the preset no longer matches unless one is named.
      {{0, 0, 400, 600}, true, std::nullopt, {0, 0}, "", 1000, 700},
      {{0, 0, 1920, 1080}, true, "HD", {0, 0}, "HD", 1920, 1080},
      // Shrinking never shrinks the canvas; the canvas stops at the largest side.
      {{0, 0, 10, 10}, true, std::nullopt, {0, 0}, "", 1000, 700},
      {{0, 0, 400000, 600}, true, std::nullopt, {0, 0}, "", 300000, 700},
  };
  for (const Case& c : cases) {
    Engine e = board_engine();
    const doc::LayerId board = layer_id(current(e), "Board");
    ArtboardEdit edit{
        board, c.frame, {0, 0, 800, 600}, c.move, "Hero", c.preset, doc::ArtboardBackground::Black{}};
    CommandResult r = edit_artboard(e, edit);
    ASSERT_TRUE(r) << r.error().text();
    const doc::Document& d = current(e);
    const doc::Layer& b = *doc::find_layer(d, board);
    EXPECT_EQ(b.name, "Hero");
    EXPECT_EQ(b.group()->artboard->rect, c.frame);
    EXPECT_EQ(b.group()->artboard->preset, c.preset_after);
    EXPECT_EQ(b.group()->artboard->background, doc::ArtboardBackground(doc::ArtboardBackground::Black{}));
    const geom::Rect in = raster::surface_content_bounds(
        std::get<raster::Surface>(doc::find_layer(d, layer_id(d, "In"))->content));
    EXPECT_EQ((std::pair{in.x0, in.y0}), c.content_at) << c.frame.x1;
    EXPECT_EQ(d.width, c.width) << c.frame.x1;
    EXPECT_EQ(d.height, c.height) << c.frame.x1;
    EXPECT_EQ(e.slots[0].history.current_label, "Edit Artboard");
  }
}

TEST(LayerTreeEditsTest, ArtboardEditOfAnythingElseChangesNothing) {
  Engine e = board_engine();
  const DocumentPtr before = e.slots[0].document;
  for (const char* name : {"Plain", "In"}) {
    const doc::LayerId id = layer_id(current(e), name);
    CommandResult r = edit_artboard(
        e, ArtboardEdit{id, {50, 50, 60, 60}, {0, 0, 800, 600}, true, "New", std::nullopt, std::nullopt});
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error(), CommandError::no_such_layer(id));
    EXPECT_EQ(e.slots[0].document, before);  // not even the name
  }
  EXPECT_TRUE(e.slots[0].history.undo.empty());
}

}  // namespace
}  // namespace qv::edit::layer_tree_edits_test
