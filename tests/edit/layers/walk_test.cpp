// Layer tree walks (surfaces turned with the canvas, live layers re-rendered, panel order) and layer
// lookups by id.
#include "edit/layers/walk.hpp"

#include <gtest/gtest.h>

#include "doc/tree.hpp"
#include "support/doc_fixture.hpp"

namespace qv::edit::layer_walk_test {
namespace {

using namespace engine;

using raster::ColorMode;
using raster::SampleType;


// Puts one marker in each of the layer's two surfaces, in different columns: an opaque red pixel
// at (0, 0), and a black pixel at (1, 0) in a mask that is white everywhere else. With the markers
// apart, a test can tell whether the pixels and the mask were each turned.
doc::Layer masked_layer(const std::string& name) {
  doc::Layer l = doc::testing::pixel_layer(name, 0);
  auto& s = std::get<raster::Surface>(l.content);
  const float red[4] = {1, 0, 0, 1};
  raster::write_pixel(s, 0, 0, red);
  l.mask = doc::new_white_mask();
  const float black[1] = {0};
  raster::write_pixel(l.mask->surface, 1, 0, black);
  return l;
}

// On the 10 pixel wide canvas a horizontal flip sends column x to 9 - x: the red pixel goes from 0
// to 9, the mask's black pixel from 1 to 8 and the video frame's blue pixel from 2 to 7. The
// masked layer sits inside a group, so the walk has to descend to reach it.
TEST(TransformLayerSurfaces, FlipsPixelsMasksAndVideoFramesInsideGroups) {
  std::vector<doc::Layer> layers;
  doc::Layer child = masked_layer("child");
  doc::VideoData video;
  video.frames.push_back(raster::new_surface(doc::testing::rgba8()));
  const float blue[4] = {0, 0, 1, 1};
  // Row 1 is off the middle of the 4 pixel high canvas. A half turn would put this pixel in row 2,
  // so finding it at (7, 1) also shows that the rows kept their places.
  raster::write_pixel(video.frames[0], 2, 1, blue);
  child.video = video;
  doc::GroupContent group;
  group.children.push_back(std::move(child));
  layers.push_back(doc::new_layer("group", std::move(group)));
  layers.push_back(doc::new_layer("adjust", doc::Adjustment{}));
  // An adjustment has no surface to turn. The copy is taken before the walk so that the layer's id
  // can be compared afterwards.
  const doc::Layer adjust_before = layers[1];

  transform_layer_surfaces(layers, {10, 4, raster::Orientation::FlipHorizontal});
  const doc::Layer& c = layers[0].group()->children[0];
  float px[4];
  raster::sample_pixel(std::get<raster::Surface>(c.content), 9, 0, px);
  EXPECT_EQ(px[0], 1.0f);
  // The old place has to be transparent, which shows that the pixel was moved and not just drawn a
  // second time.
  raster::sample_pixel(std::get<raster::Surface>(c.content), 0, 0, px);
  EXPECT_EQ(px[3], 0.0f);
  raster::sample_pixel(c.mask->surface, 8, 0, px);
  EXPECT_EQ(px[0], 0.0f);
  // Column 1 receives what was in column 8, which is plain white mask.
  raster::sample_pixel(c.mask->surface, 1, 0, px);
  EXPECT_EQ(px[0], 1.0f);
  raster::sample_pixel(c.video->frames[0], 7, 1, px);
  EXPECT_EQ(px[2], 1.0f);
  EXPECT_EQ(layers[1].id, adjust_before.id);
  EXPECT_TRUE(std::holds_alternative<doc::Adjustment>(layers[1].content));

  std::vector<doc::Layer> none;
  transform_layer_surfaces(none, {10, 4, raster::Orientation::Rotate180});  // an empty slice is fine
}

// The layer list runs from bottom to top while the panel lists the top first, so the walk goes
// backwards at each level. A group's id comes before those of its children, and a collapsed group
// is still listed itself.
TEST(PanelOrder, ListsTopFirstAndSkipsCollapsedChildren) {
  std::vector<doc::Layer> layers;
  layers.push_back(doc::testing::pixel_layer("A"));
  doc::GroupContent g;
  g.children.push_back(doc::testing::pixel_layer("B"));
  g.children.push_back(doc::testing::pixel_layer("C"));
  g.expanded = false;
  layers.push_back(doc::new_layer("G", std::move(g)));
  layers.push_back(doc::testing::pixel_layer("D"));
  const uint64_t a = layers[0].id, gid = layers[1].id, b = layers[1].group()->children[0].id,
                 c = layers[1].group()->children[1].id, d = layers[2].id;

  std::vector<uint64_t> ids;
  panel_order_layer_ids(layers, ids);
  EXPECT_EQ(ids, (std::vector<uint64_t>{d, gid, a}));
  layers[1].group()->expanded = true;
  // The walk appends to the list it is given, so the ids of the first call have to be cleared
  // before the second.
  ids.clear();
  panel_order_layer_ids(layers, ids);
  EXPECT_EQ(ids, (std::vector<uint64_t>{d, gid, c, b, a}));
  // An id already in the list has to survive a walk over no layers.
  ids = {42};
  panel_order_layer_ids({}, ids);
  EXPECT_EQ(ids, std::vector<uint64_t>{42});
}

// A closed square from (-50, -50) to (500, 500), larger than the canvas on every side, so that the
// rendered pixels are bounded by the canvas and not by the path. The shape starts without a cache,
// so any cache found later was made by the refresh.
vector::ShapeContent square_shape() {
  vector::ShapeContent s;
  vector::Subpath sp;
  sp.closed = true;
  // Only the first corner names its type, and the list takes its element type from it. Each knot
  // repeats the corner for all three of its points, which keeps the edges straight.
  for (auto [x, y] : {std::pair{-50.0, -50.0}, {500.0, -50.0}, {500.0, 500.0}, {-50.0, 500.0}})
    sp.knots.push_back({{x, y}, {x, y}, {x, y}, false});
  s.path.subpaths.push_back(sp);
  s.fill = vector::Fill{vector::Fill::Solid{{raster::ColorMode::Rgb, {0, 0, 1, 0}, 1.0f}}};
  return s;
}

// Modes that layers are not rendered in fall back to a nearby one: Bitmap and Duotone to
// Grayscale, Indexed and Multichannel to Rgb. The sample type is kept and alpha is added.
TEST(RefreshLiveLayers, RendersShapesOverTheCanvasInTheLayerFormatOfTheMode) {
  struct Case {
    ColorMode mode;
    ColorMode expected;
  };
  for (auto [mode, expected] :
       {Case{ColorMode::Rgb, ColorMode::Rgb}, Case{ColorMode::Bitmap, ColorMode::Grayscale},
        Case{ColorMode::Duotone, ColorMode::Grayscale}, Case{ColorMode::Indexed, ColorMode::Rgb},
        Case{ColorMode::Multichannel, ColorMode::Rgb}}) {
    doc::Document d = doc::new_document("t", 100, 60, mode, SampleType::U16);
    d.layers.push_back(doc::new_layer("shape", square_shape()));
    // The false leaves out text and smart layers only; shapes are rendered either way and need no
    // renderer passed in.
    refresh_live_layers(d, d.layers, false);
    const auto& shape = std::get<vector::ShapeContent>(d.layers[0].content);
    ASSERT_TRUE(shape.cache);
    EXPECT_EQ(shape.cache->format, (raster::PixelFormat{expected, SampleType::U16, true}));
    // The path reaches beyond the canvas; the pixels stop at its edges.
    EXPECT_EQ(raster::surface_content_bounds(*shape.cache), (geom::Rect{0, 0, 100, 60}));
  }
}

// Three smart objects cover the three answers a renderer can give: an error, a new surface, or
// success with nothing to show. Only the new surface may replace a cache, so a source that can't
// be rendered doesn't blank its layer.
TEST(RefreshLiveLayers, TextAndSmartLayersOnlyOnRequestAndFailuresKeepOldPixels) {
  doc::Document d = doc::new_document("t", 64, 64, ColorMode::Rgb, SampleType::U8);
  doc::TextContent text;
  text.cache = raster::new_surface(doc::testing::rgba8());
  d.layers.push_back(doc::new_layer("text", text));
  doc::SmartObject failing, fresh, nothing;
  failing.cache = raster::new_surface(doc::testing::rgba8());
  // The x translation serves as a tag. The smart renderer below reads it back from m[4] to choose
  // its answer: 1 fails, 2 renders and 3 returns nothing.
  failing.transform = geom::Affine::translate(1, 0);
  fresh.transform = geom::Affine::translate(2, 0);
  nothing.transform = geom::Affine::translate(3, 0);
  nothing.cache = raster::new_surface(doc::testing::rgba8());
  doc::GroupContent g;
  g.children.push_back(doc::new_layer("failing", failing));
  g.children.push_back(doc::new_layer("fresh", fresh));
  g.children.push_back(doc::new_layer("nothing", nothing));
  d.layers.push_back(doc::new_layer("g", std::move(g)));

  int text_calls = 0;
  LiveLayerRenderers r;
  r.text = [&](const doc::Document&, doc::TextContent& t) {
    ++text_calls;
    t.cache.reset();
  };
  // An error and an empty optional are separate results here, and the refresh has to keep the old
  // cache for both.
  r.smart = [](const doc::Document&,
               const doc::SmartObject& so) -> base::expected<std::optional<raster::Surface>, CommandError> {
    if (so.transform.m[4] == 1) return base::unexpected(CommandError::failed("no source"));
    if (so.transform.m[4] == 3) return std::optional<raster::Surface>{};
    raster::Surface s = raster::new_surface(doc::testing::rgba8());
    const float px[4] = {1, 1, 1, 1};
    raster::write_pixel(s, 5, 5, px);
    return std::optional<raster::Surface>{std::move(s)};
  };
  // Renderers are supplied but the request flag is false, so the text renderer must not run. The
  // same call with true then runs it exactly once.
  refresh_live_layers(d, d.layers, false, r);
  EXPECT_EQ(text_calls, 0);
  refresh_live_layers(d, d.layers, true, r);
  EXPECT_EQ(text_calls, 1);
  const auto& kids = d.layers[1].group()->children;
  EXPECT_TRUE(std::get<doc::SmartObject>(kids[0].content).cache);  // failure: old pixels kept
  ASSERT_TRUE(std::get<doc::SmartObject>(kids[1].content).cache);
  // The single pixel written at (5, 5) gives these bounds, whose right and bottom edges are
  // exclusive.
  EXPECT_EQ(raster::surface_content_bounds(*std::get<doc::SmartObject>(kids[1].content).cache),
            (geom::Rect{5, 5, 6, 6}));
  EXPECT_TRUE(std::get<doc::SmartObject>(kids[2].content).cache);  // nothing to render: unchanged
}

TEST(LayerLookups, StopAtTheFirstBadIdAndNeedPixels) {
  doc::Document d = doc::testing::document_with({"a", "b"});
  d.layers.push_back(doc::new_layer("text", doc::TextContent{}));
  doc::GroupContent g;
  g.children.push_back(doc::testing::pixel_layer("inner"));
  d.layers.push_back(doc::new_layer("g", std::move(g)));
  const doc::LayerId a = doc::testing::layer_id(d, "a"), b = doc::testing::layer_id(d, "b"),
                     text = doc::testing::layer_id(d, "text"), gid = doc::testing::layer_id(d, "g"),
                     inner = doc::testing::layer_id(d, "inner");
  const doc::LayerId missing = 999999;

  // The ids are neither in tree order nor all at the top level. The clones come back in the order
  // asked for, so the nested layer is at index 1.
  auto clones = clone_layers_by_id(d, std::vector<doc::LayerId>{b, inner, a});
  ASSERT_TRUE(clones);
  ASSERT_EQ(clones->size(), 3u);
  EXPECT_EQ((*clones)[1].name, "inner");
  // The bad id stands between two good ones. The whole call fails with that id in the error, and
  // no partial list is returned.
  auto bad = clone_layers_by_id(d, std::vector<doc::LayerId>{a, missing, b});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), CommandError::no_such_layer(missing));

  auto pixels = layer_pixels_by_id(d, std::vector<doc::LayerId>{inner, a});
  ASSERT_TRUE(pixels);
  // This lookup returns pointers to the surfaces inside the document, not copies, so they hold
  // only while the layers stay in place.
  EXPECT_EQ((*pixels)[1], &std::get<raster::Surface>(d.layers[0].content));
  // A group and a text layer exist but hold no pixel surface, so they give the same error as an
  // unknown id. The valid id in front shows that the error names the one that failed.
  for (doc::LayerId id : {gid, text, missing}) {
    auto r = clone_layer_pixels_by_id(d, std::vector<doc::LayerId>{a, id});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), CommandError::no_such_layer(id));
  }
  auto copies = clone_layer_pixels_by_id(d, std::vector<doc::LayerId>{a});
  ASSERT_TRUE(copies);
  // Taking the first tile on both sides relies on the fixture's pixel layer having at least one.
  EXPECT_EQ((*copies)[0].tiles.begin()->second,
            std::get<raster::Surface>(d.layers[0].content).tiles.begin()->second);
}

}  // namespace
}  // namespace qv::edit::layer_walk_test
