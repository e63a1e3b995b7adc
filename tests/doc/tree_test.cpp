/*
 * Checks the layer tree: finding layers by id or path, inserting, removing and moving them, and
 * the questions asked about a layer's place in it. Sibling lists run from bottom to top, so index
 * 0 is the lowest layer and "above" means later in the list. Most structural tests build a Fixture
 * and compare the names returned by order() after each change. Further tests cover free names and
 * ids, artboards, adjustment reach and the background tests.
 */
#include "doc/tree.hpp"

#include <gtest/gtest.h>

namespace qv::doc::tree_test {
namespace {

// Each call makes a new layer with its own id and an empty surface; the tests tell layers apart by
// name and id.
Layer raster(std::string name) { return new_layer(std::move(name), raster::Surface{}); }
Layer group(std::string name, std::vector<Layer> kids) {
  return new_layer(std::move(name), GroupContent{std::move(kids), true, std::nullopt});
}

// A (bottom), G {C1, C2}, B (top).
struct Fixture {
  // Ids are handed out when layers are made, so they are read back from the stored tree below
  // instead of being written as constants.
  Document doc = new_document("t", 10, 10, raster::ColorMode::Rgb, raster::SampleType::U8);
  LayerId a, g, c1, c2, b;
  Fixture() {
    doc.layers.push_back(raster("A"));
    doc.layers.push_back(group("G", {raster("C1"), raster("C2")}));
    doc.layers.push_back(raster("B"));
    a = doc.layers[0].id;
    g = doc.layers[1].id;
    c1 = doc.layers[1].group()->children[0].id;
    c2 = doc.layers[1].group()->children[1].id;
    b = doc.layers[2].id;
  }
  // Flattens the tree in pre-order: a group comes just before its children, so names alone show
  // both sibling order and most changes of nesting.
  std::vector<std::string> order() const {
    std::vector<std::string> out;
    for (const auto& e : collect_layer_paths(doc)) out.push_back(e.layer->name);
    return out;
  }
};

// A path holds one index per level, so depth is its length less one: C2 is {1, 1}, child 1 of
// top-level layer 1, at depth 1.
TEST(Tree, PreOrderPathsAndLookup) {
  Fixture f;
  auto entries = collect_layer_paths(f.doc);
  ASSERT_EQ(entries.size(), 5u);
  const std::vector<std::pair<LayerPath, size_t>> want = {{{0}, 0}, {{1}, 0}, {{1, 0}, 1}, {{1, 1}, 1}, {{2}, 0}};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(entries[i].path, want[i].first);
    EXPECT_EQ(entries[i].depth, want[i].second);
  }
  EXPECT_EQ(f.order(), (std::vector<std::string>{"A", "G", "C1", "C2", "B"}));
  EXPECT_EQ(find_layer_path(f.doc, f.c2), (LayerPath{1, 1}));
  EXPECT_EQ(find_layer(f.doc, f.c2)->name, "C2");
  EXPECT_EQ(layer_at_path(f.doc, {1, 1})->name, "C2");
  EXPECT_EQ(layer_at_path(f.doc, {2, 0}), nullptr);  // through a non-group
  EXPECT_EQ(layer_at_path(f.doc, {1, 5}), nullptr);
  // Lookups that find nothing return an empty path or a null layer, not an error.
  EXPECT_FALSE(find_layer_path(f.doc, 0));
  EXPECT_EQ(find_layer(f.doc, 999999999), nullptr);
  EXPECT_TRUE(collect_layer_paths(Document{}).empty());
}

TEST(Tree, InsertAboveAnchorOrOnTop) {
  {
    Fixture f;
    // The new layer joins the anchor's own sibling list directly after it, here inside G.
    insert_layer(f.doc, f.c1, raster("N"));
    EXPECT_EQ(f.order(), (std::vector<std::string>{"A", "G", "C1", "N", "C2", "B"}));
  }
  {
    Fixture f;
    insert_layer(f.doc, f.g, raster("N"));  // sibling of the group, not its child
    EXPECT_EQ(f.order(), (std::vector<std::string>{"A", "G", "C1", "C2", "N", "B"}));
  }
  // Without an anchor, or with one that is not in the document, the layer goes to the top of the
  // root list.
  for (std::optional<LayerId> anchor : {std::optional<LayerId>{}, std::optional<LayerId>{123456789}}) {
    Fixture f;
    Layer n = raster("N");
    // The id is copied first because the layer is moved from in the next call.
    const LayerId id = n.id;
    EXPECT_EQ(insert_layer(f.doc, anchor, std::move(n)), id);
    EXPECT_EQ(f.order(), (std::vector<std::string>{"A", "G", "C1", "C2", "B", "N"}));
  }
}

TEST(Tree, RemoveAndMove) {
  Fixture f;
  // Removal hands back the whole subtree. B's path shifts from {2} to {1}, and C1 can no longer be
  // removed, having left with its group.
  auto removed = remove_layer(f.doc, f.g);
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->group()->children.size(), 2u);
  EXPECT_EQ(find_layer_path(f.doc, f.b), (LayerPath{1}));
  EXPECT_FALSE(remove_layer(f.doc, f.c1));

  Fixture m;
  // C2 is already topmost in G, so moving up fails and changes nothing: a move stays among
  // siblings and does not carry a layer out of its group.
  EXPECT_FALSE(move_layer_by(m.doc, m.c2, +1));
  EXPECT_EQ(m.order(), (std::vector<std::string>{"A", "G", "C1", "C2", "B"}));
  EXPECT_TRUE(move_layer_by(m.doc, m.c2, -1));
  EXPECT_EQ(m.order(), (std::vector<std::string>{"A", "G", "C2", "C1", "B"}));
  // The distance counts siblings, not rows of the flattened order: A goes from index 0 to 2 past G
  // and B, and G's children travel with it.
  EXPECT_TRUE(move_layer_by(m.doc, m.a, +2));
  EXPECT_EQ(m.order(), (std::vector<std::string>{"G", "C2", "C1", "B", "A"}));
  // A move by zero succeeds for a layer that exists. An out-of-range distance is refused rather
  // than clamped, even at INT32_MIN.
  EXPECT_TRUE(move_layer_by(m.doc, m.a, 0));
  EXPECT_FALSE(move_layer_by(m.doc, m.a, INT32_MIN));
  EXPECT_FALSE(move_layer_by(m.doc, 424242424, 1));
  EXPECT_TRUE(move_layer_by(m.doc, m.a, -2));
  EXPECT_EQ(m.order(), (std::vector<std::string>{"A", "G", "C2", "C1", "B"}));
}

// The number is appended even when the bare name is free. Comparison is case-sensitive, so "layer
// 1" does not block "Layer 1". Names inside groups do count: 1, 2 and 3 are then taken, giving
// "Layer 4".
TEST(Tree, UniqueLayerName) {
  Document d = new_document("t", 1, 1, raster::ColorMode::Rgb, raster::SampleType::U8);
  EXPECT_EQ(unique_layer_name(d, "Layer"), "Layer 1");
  d.layers.push_back(raster("Layer"));
  EXPECT_EQ(unique_layer_name(d, "Layer"), "Layer 1");
  d.layers.push_back(raster("layer 1"));
  EXPECT_EQ(unique_layer_name(d, "Layer"), "Layer 1");
  d.layers.push_back(group("Layer 1", {raster("Layer 2")}));
  d.layers.push_back(raster("Layer 3"));
  EXPECT_EQ(unique_layer_name(d, "Layer"), "Layer 4");
}

// Only a top-level group can be an artboard. A layer at whatever depth belongs to the top-level
// board above it, and a board belongs to itself.
TEST(Tree, Artboards) {
  Document d = new_document("t", 1, 1, raster::ColorMode::Rgb, raster::SampleType::U8);
  Layer board = group("Board", {group("Inner", {raster("Deep")})});
  board.group()->artboard = Artboard{{0, 0, 100, 100}, {}, "Web"};
  board.group()->children[0].group()->artboard = Artboard{};  // nested: never counted
  const LayerId board_id = board.id;
  const LayerId deep = board.group()->children[0].group()->children[0].id;
  d.layers.push_back(raster("Plain"));
  d.layers.push_back(std::move(board));
  d.layers.push_back(group("Not a board", {}));
  EXPECT_EQ(artboard_of_layer(d, deep), board_id);
  EXPECT_EQ(artboard_of_layer(d, board_id), board_id);
  EXPECT_FALSE(artboard_of_layer(d, d.layers[0].id));
  EXPECT_FALSE(artboard_of_layer(d, 987654321));
  auto list = artboard_list(d);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "Board");
  EXPECT_EQ(list[0].artboard->preset, "Web");
}

TEST(Tree, MissingIdsSlicesScaleAndReach) {
  Document d = new_document("t", 1, 1, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.layers.push_back(raster("nine"));
  const LayerId nine = d.layers[0].id;
  LayerComp comp;
  // The missing id appears twice in the comp and twice in the result: entries follow the order of
  // the states and duplicates are kept.
  for (LayerId id : {nine + 1000, nine, nine + 1000}) {
    CompState st;
    st.layer = id;
    comp.states.push_back(st);
  }
  EXPECT_EQ(missing_layer_ids(d, comp), (std::vector<LayerId>{nine + 1000, nine + 1000}));

  Slices s;
  EXPECT_EQ(next_slice_id(s), 1u);
  s.list.resize(2);
  s.list[0].id = 3;
  s.list[1].id = 7;
  // Normally one above the highest id, so the gaps at 1, 2 and 4 to 6 are left alone.
  EXPECT_EQ(next_slice_id(s), 8u);
  s.list[1].id = UINT32_MAX;  // max + 1 would wrap: the smallest free id instead, never one in use
  EXPECT_EQ(next_slice_id(s), 1u);
  // Ids 1, 2 and UINT32_MAX are now in use, so the search for the smallest free id gives 3.
  s.list[0].id = 1;
  s.list.push_back({});
  s.list[2].id = 2;
  EXPECT_EQ(next_slice_id(s), 3u);

  EXPECT_TRUE(measurement_scale_is_default({}));
  // The unit name matters as well as the numbers: equal values with "inches" are still not the
  // default.
  EXPECT_FALSE(measurement_scale_is_default({2.0, 1.0, "pixels"}));
  EXPECT_FALSE(measurement_scale_is_default({1.0, 1.0, "inches"}));

  Layer adj = new_layer("adj", Adjustment{Invert{}});
  EXPECT_TRUE(affects_layers_below(adj));
  Layer clipped = adj;
  clipped.clipped = true;
  EXPECT_FALSE(affects_layers_below(clipped));
  // The adjustment sits two groups deep and still reaches below the outer one, as neither group
  // has been given Normal blending.
  Layer pass = group("p", {group("q", {raster("r"), adj})});
  EXPECT_TRUE(affects_layers_below(pass));
  // Normal blending on the inner group alone is enough to contain the adjustment, so the outer
  // group no longer reaches below itself.
  pass.group()->children[0].blend = color::BlendMode::Normal;
  EXPECT_FALSE(affects_layers_below(pass));
  EXPECT_FALSE(affects_layers_below(raster("r")));
}

// The exact, case-sensitive name and the position lock make a background; the locked form needs
// the transparency lock too.
TEST(Tree, TheBackgroundTestsOfOneLayer) {
  struct Case {
    const char* name;
    bool position, transparency;
    bool background, locked_background;
  };
  const Case cases[] = {
      {"Background", true, true, true, true},
      {"Background", true, false, true, false},
      {"Background", false, true, false, false},  // locked transparency alone: its position lock, false
      {"background", true, true, false, false},
      {"Background copy", true, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.name << " " << c.position << c.transparency);
    Layer l = raster(c.name);
    l.locks.position = c.position;
    l.locks.transparency = c.transparency;
    EXPECT_EQ(is_background_layer(l), c.background);
    EXPECT_EQ(is_locked_background(l.id, l), c.locked_background);
    // The id must also match the layer passed with it, so a stale or mistaken id gives false even
    // for a fully locked background.
    EXPECT_FALSE(is_locked_background(l.id + 1, l));
  }
}

}  // namespace
}  // namespace qv::doc::tree_test
