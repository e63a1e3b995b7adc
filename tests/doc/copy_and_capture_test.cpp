/*
 * Covers what is shared and what is separate when layers and documents are copied, and what a
 * layer comp records from a document. Pixel tiles and kept byte blocks are compared by identity,
 * while names, text styles and filter parameters are edited in the copy and checked in the source.
 * The remaining tests build a gradient map from duotone inks, copy a document with many layers,
 * and list comps that refer to layers the document no longer has. The small helpers at the top
 * build painted surfaces and nested groups for these tests.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "doc/clone.hpp"
#include "doc/duotone.hpp"
#include "doc/layer_comp.hpp"
#include "support/doc_fixture.hpp"

namespace qv::doc::copy_and_capture_test {
namespace {

// Fills the rectangle with opaque red. The expectation inside the helper makes a failed fill show
// up here rather than as a puzzling tile count or position in the calling test.
raster::Surface painted(geom::Rect r) {
  raster::Surface s = raster::new_surface(layer_format_for(raster::ColorMode::Rgb, raster::SampleType::U8));
  const float px[4] = {1, 0, 0, 1};
  EXPECT_TRUE(raster::fill_region(s, r, px));
  return s;
}

// Takes the children by value and moves them in, so nested groups can be written inline as
// arguments.
Layer group(std::string name, std::vector<Layer> kids) {
  return new_layer(std::move(name), GroupContent{std::move(kids), true, std::nullopt});
}

TEST(CloneLayer, SharesTilesAndBytesCopiesTheRest) {
  // The width of 300 makes the fill cross a tile border, so the clone has two tiles to share and
  // the loop below does not rest on a single one.
  Layer r = new_layer("r", painted({0, 0, 300, 10}));
  r.psd_blocks.push_back({{'l', 'u', 'n', 'i'},
                          std::make_shared<const std::vector<uint8_t>>(5, 1),
                          {'8', 'B', 'I', 'M'},
                          std::nullopt});
  r.mask = new_hide_all_mask();
  Layer c = clone_layer(r);
  // A clone keeps the source's id, so code that puts both into one document has to assign new ids
  // itself.
  EXPECT_EQ(c.id, r.id);
  auto& src = std::get<raster::Surface>(r.content);
  auto& dst = std::get<raster::Surface>(c.content);
  ASSERT_EQ(dst.tiles.size(), 2u);
  for (const auto& [key, tile] : src.tiles) EXPECT_EQ(raster::tile_id(dst.tiles.at(key)), raster::tile_id(tile));
  // Comparing the shared pointers checks that both layers hold the same buffer, not just equal
  // bytes.
  EXPECT_EQ(c.psd_blocks[0].data, r.psd_blocks[0].data);
  // Painting the copy leaves the source's pixels alone.
  const float green[4] = {0, 1, 0, 1};
  // The fill must detach the tile it touches before writing. If it wrote through the shared tile,
  // the source pixel read below would have lost its red.
  ASSERT_TRUE(raster::fill_region(dst, {0, 0, 1, 1}, green));
  float px[4];
  raster::sample_pixel(src, 0, 0, px);
  EXPECT_EQ(px[0], 1.0f);
  EXPECT_FALSE(clone_layer(new_layer("plain", raster::Surface{})).mask);
}

TEST(CloneLayer, GroupsTextAndSmartObjects) {
  Layer g = group("outer", {group("inner", {new_layer("a", raster::Surface{})}), new_layer("b", raster::Surface{})});
  Layer gc = clone_layer(g);
  ASSERT_EQ(gc.group()->children.size(), 2u);
  // Ids are kept at depth as well, here for a layer two groups down.
  EXPECT_EQ(gc.group()->children[0].group()->children[0].id, g.group()->children[0].group()->children[0].id);
  EXPECT_EQ(gc.group()->children[1].name, "b");

  TextContent t;
  t.text = "hi";
  CharStyle cs;
  cs.features = {{"liga", 1}};
  cs.variations = {{"wght", 400}};
  t.runs = {{2, cs}};
  t.cache = painted({0, 0, 4, 4});
  Layer text = new_layer("t", t);
  Layer tc = clone_layer(text);
  // The edits reach into vectors nested inside a run's style. A clone that shared these lists
  // would change the original, which still has to show size 12, value 1 and axis wght.
  auto& runs = std::get<TextContent>(tc.content).runs;
  runs[0].style.size_pt = 99;
  runs[0].style.features[0].value = 0;
  runs[0].style.variations[0].axis = "wdth";
  const auto& orig = std::get<TextContent>(text.content).runs[0].style;
  EXPECT_EQ(orig.size_pt, 12.0f);
  EXPECT_EQ(orig.features[0].value, 1);
  EXPECT_EQ(orig.variations[0].axis, "wght");
  EXPECT_TRUE(std::get<TextContent>(tc.content).cache);  // not re-rendered, carried over

  SmartObject so;
  so.source = SmartSource::Embedded{"a.png", std::make_shared<const std::vector<uint8_t>>(1000, 7)};
  so.smart_filters.push_back({"filter.blur.gaussianBlur", nlohmann::json{{"radius", 2}}, color::BlendMode::Normal, 1, true});
  Layer smart = new_layer("s", so);
  Layer sc = clone_layer(smart);
  auto& scs = std::get<SmartObject>(sc.content);
  // The embedded file is shared by pointer, so cloning a smart object does not duplicate its
  // bytes.
  EXPECT_EQ(std::get<SmartSource::Embedded>(scs.source.value).data,
            std::get<SmartSource::Embedded>(so.source.value).data);
  // Filter parameters, unlike the embedded file, belong to the copy: raising the radius to 5 must
  // leave the source at 2.
  scs.smart_filters[0].params.get()["radius"] = 5;
  EXPECT_EQ(std::get<SmartObject>(smart.content).smart_filters[0].params.get()["radius"], 2);

  ColorLookup cl;
  cl.lut = std::make_shared<const std::vector<float>>(24, 0.5f);
  Layer adj = new_layer("lut", Adjustment{cl});
  // The lookup table is handed on as the same pointer, which keeps cloning cheap however large the
  // table is.
  EXPECT_EQ(std::get<ColorLookup>(std::get<Adjustment>(clone_layer(adj).content)).lut, cl.lut);
  Unsupported un{"blwh", std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{0, 255, 7})};
  const Layer kept = clone_layer(new_layer("unmapped", Adjustment{un}));
  const auto& raw = std::get<Unsupported>(std::get<Adjustment>(kept.content)).raw;
  EXPECT_EQ(raw, un.raw);  // shared, byte for byte
  EXPECT_EQ(*raw, (std::vector<uint8_t>{0, 255, 7}));
}

// States come depth first with a group ahead of its children, so this document gives g, low, high,
// board, adj, t0, t1. A position is recorded where there is something to locate: painted pixels,
// an artboard's rectangle or a text layer's rendered cache. Plain groups, empty surfaces,
// adjustments and unrendered text have none.
TEST(CaptureLayerStates, OrderPositionsAndAppearance) {
  Document d = new_document("c", 500, 500, raster::ColorMode::Rgb, raster::SampleType::U8);
  Layer g = group("g", {new_layer("low", painted({10, 20, 30, 40})), new_layer("high", raster::Surface{})});
  DropShadow ds;
  ds.distance = 3;
  g.group()->children[0].effects.items.push_back(ds);
  g.group()->children[0].opacity = 0.5f;
  Layer board = group("board", {});
  board.group()->artboard = Artboard{{7, 8, 100, 100}, {}, ""};
  TextContent never_rendered;
  TextContent rendered;
  rendered.cache = painted({40, 50, 60, 70});
  d.layers = {std::move(g), std::move(board), new_layer("adj", Adjustment{Invert{}}), new_layer("t0", never_rendered),
              new_layer("t1", rendered)};
  // This is the adjustment layer. It is d.layers[2] but states[4], because the two children of g
  // take up slots 1 and 2.
  d.layers[2].visible = false;
  auto states = capture_layer_states(d);
  ASSERT_EQ(states.size(), 7u);
  EXPECT_EQ(states[0].layer, d.layers[0].id);
  EXPECT_FALSE(states[0].position);  // ordinary group
  EXPECT_EQ(states[1].layer, d.layers[0].group()->children[0].id);
  // The position is the top left corner of the painted rectangle {10, 20, 30, 40}.
  EXPECT_EQ(states[1].position, (std::pair<int32_t, int32_t>{10, 20}));
  EXPECT_EQ(states[1].appearance->opacity, 0.5f);
  EXPECT_EQ(states[1].appearance->effects.items.size(), 1u);
  EXPECT_FALSE(states[2].position);  // all default pixels
  EXPECT_EQ(states[3].position, (std::pair<int32_t, int32_t>{7, 8}));
  EXPECT_FALSE(states[4].position);
  EXPECT_EQ(states[4].visible, false);
  EXPECT_TRUE(states[4].appearance);
  EXPECT_FALSE(states[5].position);
  EXPECT_EQ(states[6].position, (std::pair<int32_t, int32_t>{40, 50}));
  // The capture holds a copy of the effects.
  d.layers[0].group()->children[0].effects.items.clear();
  EXPECT_EQ(states[1].appearance->effects.items.size(), 1u);
  EXPECT_TRUE(capture_layer_states(new_document("e", 1, 1, raster::ColorMode::Rgb, raster::SampleType::U8)).empty());
}

TEST(DuotoneMap, InksAndCurves) {
  // Unwraps the adjustment to its stops. std::get throws if the result is not a GradientMap, so
  // the kind is checked along the way.
  auto stops = [](const Duotone& d) { return std::get<GradientMap>(duotone_gradient_map(d)).stops; };
  auto none = stops({});
  // There are 33 stops so that both ends are included, in steps of 1/32. Without inks the paper
  // stays white at each of them.
  ASSERT_EQ(none.size(), 33u);
  for (int i = 0; i <= 32; ++i) {
    EXPECT_EQ(none[i].location, i / 32.0f);
    EXPECT_EQ(none[i].color, (Rgb3{1, 1, 1}));
  }
  EXPECT_EQ(none[32].location, 1.0f);
  Duotone black;
  black.inks.push_back({"Black", {0, 0, 0}, {}});
  auto ramp = stops(black);
  // An ink without curve points is laid down in proportion to darkness: full ink at stop 0 gives
  // 0, half at stop 16 gives 0.5, none at stop 32 gives 1.
  for (int i = 0; i <= 32; ++i) EXPECT_NEAR(ramp[i].color[1], i / 32.0f, 1e-6);
  Duotone flat;
  flat.inks.push_back({"Red", {1, 0, 0.5f}, {{0.5f, 0.2f}}});
  // A single curve point acts as a constant amount, here 0.2 at each stop. A channel becomes 1 -
  // 0.2 * (1 - ink), so red stays 1, green is 0.8 and blue 0.9.
  for (const auto& s : stops(flat)) EXPECT_EQ(s.color, (Rgb3{1, 0.8f, 0.9f}));
  Duotone vertical;
  // Two points share input 0.5, so interpolating between them would divide by a zero width; the
  // colours must still come out finite.
  vertical.inks.push_back({"V", {0, 0, 0}, {{0, 0}, {0.5f, 0}, {0.5f, 1}, {1, 1}}});
  for (const auto& s : stops(vertical))
    for (float c : s.color) EXPECT_TRUE(std::isfinite(c));
  auto gm = std::get<GradientMap>(duotone_gradient_map(vertical));
  EXPECT_FALSE(gm.reverse || gm.dither);
}

}  // namespace
}  // namespace qv::doc::copy_and_capture_test

namespace qv::doc::copy_and_capture_test {
namespace {

TEST(LayerList, LargeCopiesMatchAndStayIndependent) {
  // Many tiles over many layers; every layer must land at its own index with shared tiles.
  Document d = new_document("big", 4096, 4096, raster::ColorMode::Rgb, raster::SampleType::U8);
  // The layer number goes into both the name and the tile keys, so a layer copied to the wrong
  // index would not match its source.
  for (int l = 0; l < 40; ++l) {
    raster::Surface s = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
    for (int i = 0; i < 150; ++i) s.tiles.emplace(raster::TileKey{i, l}, raster::SharedTile::zeroed(64));
    d.layers.push_back(new_layer("L" + std::to_string(l), std::move(s)));
  }
  d.layers.push_back(group("g", {new_layer("child", raster::Surface{})}));
  Document copy = d;
  ASSERT_EQ(copy.layers.size(), d.layers.size());
  for (size_t i = 0; i < d.layers.size(); ++i) {
    EXPECT_EQ(copy.layers[i].id, d.layers[i].id);
    EXPECT_EQ(copy.layers[i].name, d.layers[i].name);
  }
  // These references stay bound to layer 7 of d and of copy; the count at the end is read through
  // the first.
  const auto& a = std::get<raster::Surface>(d.layers[7].content).tiles;
  const auto& b = std::get<raster::Surface>(copy.layers[7].content).tiles;
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(a.begin()->second, b.begin()->second);  // the same shared tile
  copy.layers[7].name = "changed";
  // A name inside a group is changed as well, to show that independence reaches nested children
  // and not just the top-level list.
  copy.layers.back().group()->children[0].name = "changed";
  EXPECT_EQ(d.layers[7].name, "L7");
  EXPECT_EQ(d.layers.back().group()->children[0].name, "child");
  Document assigned;
  assigned = copy;
  EXPECT_EQ(assigned.layers[7].name, "changed");
  assigned = Document{};  // dropping a large list releases it (pooled)
  EXPECT_TRUE(assigned.layers.empty());
  // The count is read right after the assignment, so the dropped layers must be released before it
  // returns and not later on a worker.
  EXPECT_EQ(a.use_count(), 2);  // d and copy still hold the tiles; the dropped one let go
}

TEST(CompWarnings, ListOnlyCompsWithMissingLayers) {
  Document d = testing::document_with({"a"});
  EXPECT_TRUE(comp_layer_warnings(d).empty());
  const LayerId a = testing::layer_id(d, "a");
  LayerComp ok{1, "ok"};
  // This comp refers to an existing layer alone, so it must be left out of the result.
  ok.states.push_back({a});
  LayerComp stale{2, "stale"};
  stale.states.push_back({991});
  stale.states.push_back({a});
  stale.states.push_back({990});
  d.layer_comps = {ok, stale};
  const auto w = comp_layer_warnings(d);
  ASSERT_EQ(w.size(), 1u);
  // Missing ids follow the order of the comp's states, 991 before 990, and the valid id between
  // them is skipped.
  EXPECT_EQ(w[0], nlohmann::json::parse(R"({"comp": 2, "name": "stale", "missingLayers": [991, 990]})"));
}

}  // namespace
}  // namespace qv::doc::copy_and_capture_test
