// Document and layer geometry under the maps of Image Size, Canvas Size, canvas turns and rotation.
#include "edit/documents/vectors.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "support/doc_fixture.hpp"
#include "vector/live_shape.hpp"

namespace qv::edit::document_vectors_test {
namespace {

using doc::testing::document_with_geometry;

// Layers and document are mapped by separate calls, and both need the same matrix or the guides
// and slices would part from the artwork. With full off, part of the layer data is left for a
// later full map.
void transform_all(doc::Document& d, const geom::Affine& m, bool full = true) {
  for (doc::Layer& l : d.layers) transform_layer_vectors(l, m, full, d.resolution_dpi);
  transform_document_vectors(d, m);
}

const doc::Layer& layer(const doc::Document& d, const char* name) {
  return *doc::find_layer(d, doc::testing::layer_id(d, name));
}

// std::get throws when the fill is not a gradient, so a wrong kind of fill fails the test.
const vector::Fill::Gradient& gradient(const vector::Fill& f) {
  return std::get<vector::Fill::Gradient>(f.value);
}

TEST(DocumentVectorsTest, QuarterTurnMovesEveryRecord) {
  // The clockwise quarter turn of a 300 x 200 canvas: (x, y) -> (200 - y, x).
  doc::Document d = document_with_geometry();
  transform_all(d, {{0, 1, -1, 0, 200, 0}});
  const auto& g = gradient(std::get<vector::Fill>(layer(d, "Gradient").content));
  // Fill angles count counter-clockwise although y points down, so the clockwise turn takes 90
  // from 30.
  EXPECT_FLOAT_EQ(g.angle, -60.0f);
  // The offset turns as a direction, without the shift by 200: (0.25, -0.125) becomes (0.125,
  // 0.25).
  EXPECT_EQ(g.offset, (vector::Vec2f{0.125f, 0.25f}));
  EXPECT_EQ(gradient(layer(d, "Gradient").fill_cache->fill), g);
  const auto& p = std::get<vector::Fill::Pattern>(std::get<vector::Fill>(layer(d, "Pattern").content).value);
  EXPECT_EQ(p.angle, -90.0f);
  EXPECT_EQ(p.phase, (vector::Vec2f{-4, 8}));
  const doc::Layer& board = layer(d, "Board");
  EXPECT_EQ(board.group()->artboard->rect, (geom::Rect{150, 0, 200, 100}));
  EXPECT_EQ(*board.effects.reference, (std::array<double, 2>{193, 5}));
  EXPECT_EQ(std::get<doc::TextContent>(layer(d, "Text").content).transform, (geom::Affine{{0, 1, -1, 0, 140, 40}}));
  // The map is applied after the stored placement. The old position (12, 14) goes to (200 - 14,
  // 12) = (186, 12), and the scale of 0.5 moves to the other two entries.
  EXPECT_EQ(std::get<doc::SmartObject>(layer(d, "Smart").content).transform,
            (geom::Affine{{0, 0.5, -0.5, 0, 186, 12}}));
  // A quarter turn keeps a live rectangle, its box turned with it.
  const auto& turned_shape = std::get<vector::ShapeContent>(layer(d, "Shape").content);
  ASSERT_TRUE(turned_shape.live);
  // The live rectangle is stored as position and size and the bounds as corners, so the sizes are
  // worked out before comparing. Both must describe the same box.
  const auto box = vector::path_bounds(turned_shape.path).value();
  EXPECT_EQ(std::get<vector::LiveShape::Rect>(turned_shape.live->value).rect,
            (std::array<double, 4>{box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0}));
  // The popup holds two corners. They are sorted again after the turn, since x from 30 to 90 would
  // otherwise run backwards: 200 - 90 = 110 comes first.
  EXPECT_EQ(d.notes[0].popup, (std::array<double, 4>{110, 20, 170, 120}));
  EXPECT_EQ(d.measurement.ruler->protractor, (doc::PointF64{50, 50}));
  EXPECT_EQ(d.measurement.count_groups[0].points[1], (doc::PointF64{20, 250}));
  EXPECT_EQ(d.slices.list[0].rect, (geom::Rect{190, 0, 200, 10}));
  // A quarter turn swaps the two lists: horizontal guides at 20 and 50 become vertical ones at 180
  // and 150, and the vertical one at 10 becomes horizontal.
  EXPECT_EQ(d.guides.vertical, (std::vector<float>{180, 150}));
  EXPECT_EQ(d.guides.horizontal, (std::vector<float>{10}));
}

TEST(DocumentVectorsTest, ImageSizeScalesPositionsAndKeepsFractions) {
  doc::Document d = document_with_geometry();
  transform_all(d, geom::Affine::scale(2, 2));
  // A gradient offset is a fraction of a box that doubled too: it stays, as does the angle.
  const auto& g = gradient(std::get<vector::Fill>(layer(d, "Gradient").content));
  EXPECT_EQ(g.angle, 30.0f);
  EXPECT_EQ(g.offset, (vector::Vec2f{0.25f, -0.125f}));
  const auto& p = std::get<vector::Fill::Pattern>(std::get<vector::Fill>(layer(d, "Pattern").content).value);
  // A pattern's phase is a distance in pixels, not a fraction, so it doubles from (8, 4).
  EXPECT_EQ(p.phase, (vector::Vec2f{16, 8}));
  const auto& shape = std::get<vector::ShapeContent>(layer(d, "Shape").content);
  ASSERT_TRUE(shape.live);
  EXPECT_EQ(std::get<vector::LiveShape::Rect>(shape.live->value).rect, (std::array<double, 4>{20, 40, 60, 80}));
  EXPECT_EQ(shape.path, vector::rect_path(20, 40, 60, 80));
  EXPECT_EQ(layer(d, "Board").group()->artboard->rect, (geom::Rect{0, 0, 200, 100}));
  EXPECT_EQ(std::get<doc::SmartObject>(layer(d, "Smart").content).transform, (geom::Affine{{1, 0, 0, 1, 24, 28}}));
  EXPECT_EQ(d.slices.list[0].rect, (geom::Rect{0, 0, 20, 20}));
  EXPECT_EQ(d.guides.horizontal, (std::vector<float>{40, 100}));
  EXPECT_EQ(d.guides.vertical, (std::vector<float>{20}));
  EXPECT_EQ(d.notes[0].popup, (std::array<double, 4>{40, 60, 240, 180}));
  EXPECT_EQ(d.measurement.ruler->end, (doc::PointF64{202, 104}));
}

TEST(DocumentVectorsTest, CanvasSizeMovesPositionsAndKeepsAngles) {
  doc::Document d = document_with_geometry();
  const std::string before = doc::testing::geometry_text(d);
  transform_all(d, geom::Affine::translate(-10, 25));
  const auto& g = gradient(std::get<vector::Fill>(layer(d, "Gradient").content));
  EXPECT_EQ(g.angle, 30.0f);
  EXPECT_EQ(g.offset, (vector::Vec2f{0.25f, -0.125f}));
  EXPECT_TRUE(std::get<vector::ShapeContent>(layer(d, "Shape").content).live);
  EXPECT_EQ(layer(d, "Board").group()->artboard->rect, (geom::Rect{-10, 25, 90, 75}));
  EXPECT_EQ(*layer(d, "Board").effects.reference, (std::array<double, 2>{-5, 32}));
  EXPECT_EQ(d.slices.list[0].rect, (geom::Rect{-10, 25, 0, 35}));
  EXPECT_EQ(d.guides.horizontal, (std::vector<float>{45, 75}));
  // The guide at 10 lands on the canvas edge and stays. Dropping guides at the edge belongs to
  // cropping, not to this map.
  EXPECT_EQ(d.guides.vertical, (std::vector<float>{0}));
  EXPECT_EQ(d.measurement.count_groups[0].points[0], (doc::PointF64{-3, 34}));
  // The opposite shift must restore every record the text describes. Whole-number shifts of these
  // values are exact, so the texts can be compared as they are.
  transform_all(d, geom::Affine::translate(10, -25));
  EXPECT_EQ(doc::testing::geometry_text(d), before);
}

// The geometry text that the comparisons above rest on writes each list value as it is: documents
// whose guides or note differ by one integral step must not describe alike (a list writer that
// printed 11 to 14 as "10" once let such differences through).
TEST(DocumentVectorsTest, GeometryTextWritesEveryListValue) {
  doc::Document d = document_with_geometry();
  d.guides.horizontal = {9, 10, 11, 12, 13, 14, 15, 0.5f};
  d.notes[0].popup = {11, 12.25, 13, 14};
  const std::string text = doc::testing::geometry_text(d);
  // The line break is part of the search, so a further value after the last one would be noticed
  // too.
  EXPECT_NE(text.find("guides h 9,10,11,12,13,14,15,0.5 v 10\n"), std::string::npos) << text;
  EXPECT_NE(text.find("popup 11,12.25,13,14\n"), std::string::npos) << text;
}

TEST(DocumentVectorsTest, ArbitraryRotationLeavesLinkedAndFullOnlyData) {
  const double c = std::sqrt(0.5);
  const geom::Affine turn45{{c, c, -c, c, 0, 0}};
  doc::Document d = document_with_geometry();
  doc::Layer linked = doc::testing::pixel_layer("Linked");
  // Only the path is given, so the other fields of the mask keep their defaults. With full off
  // this path stays where it is, while the one on Board is turned.
  linked.vector_mask = vector::VectorMask{vector::rect_path(1, 2, 3, 4)};
  d.layers.push_back(linked);
  const doc::Document before = d;
  transform_all(d, turn45, false);
  // A guide is either horizontal or vertical, so after a 45 degree turn there is no way to keep
  // it.
  EXPECT_TRUE(d.guides.horizontal.empty());
  EXPECT_TRUE(d.guides.vertical.empty());
  EXPECT_EQ(layer(d, "Linked").vector_mask->path, linked.vector_mask->path);
  EXPECT_NE(layer(d, "Board").vector_mask->path, layer(before, "Board").vector_mask->path);
  // The cached fill is dropped here, whereas a quarter turn carries it along with the fill.
  EXPECT_FALSE(layer(d, "Gradient").fill_cache);
  // The fill itself still turns; text, smart objects and shape outlines wait for a full map.
  EXPECT_FLOAT_EQ(gradient(std::get<vector::Fill>(layer(d, "Gradient").content)).angle, -15.0f);
  EXPECT_EQ(std::get<doc::TextContent>(layer(d, "Text").content).transform,
            std::get<doc::TextContent>(layer(before, "Text").content).transform);
  EXPECT_EQ(std::get<vector::ShapeContent>(layer(d, "Shape").content).path,
            std::get<vector::ShapeContent>(layer(before, "Shape").content).path);
}

TEST(DocumentVectorsTest, FillAngles) {
  struct Case {
    geom::Affine m;
    float in, out;
  };
  // An angle is mapped as a direction through the linear part, so shifts do not count. With x
  // doubled, 45 degrees goes from (1, 1) to (2, 1), and atan(1/2) is 26.565. The result can be 180
  // but not -180, so one direction has one value.
  const Case cases[] = {
      {{{-1, 0, 0, 1, 0, 0}}, 90, 90},   // horizontal mirror
      {{{-1, 0, 0, 1, 0, 0}}, 0, 180},   // never -180
      {{{0, 1, -1, 0, 0, 0}}, 0, -90},   // clockwise quarter turn
      {{{0, -1, 1, 0, 0, 0}}, 0, 90},    // counter-clockwise
      {{{0, -1, 1, 0, 0, 0}}, 90, 180},
      {{{-1, 0, 0, -1, 0, 0}}, 0, 180},  // half turn
      {{{0, 0, 0, 0, 5, 5}}, 33, 33},    // a collapsed direction keeps the angle
      {{{2, 0, 0, 1, 0, 0}}, 45, 26.565051f},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(map_fill_angle(c.m, c.in), c.out) << c.in;
}

TEST(DocumentVectorsTest, TextIsLaidOutAgainOnlyWhenItKeepsADescriptor) {
  doc::Document d = document_with_geometry();
  doc::Layer& text = *doc::find_layer(d, doc::testing::layer_id(d, "Text"));
  std::vector<float> calls;
  // The callback only records the resolution it is given, so the length of the list tells how
  // often layout was asked for.
  const TextRelayout relayout = [&](doc::TextContent&, float resolution) { calls.push_back(resolution); };
  transform_layer_vectors(text, geom::Affine::scale(2, 2), true, 300, relayout);
  EXPECT_TRUE(calls.empty());
  // The callback ignores these bytes; it is their presence that makes a new layout necessary. The
  // next two calls show that a full map is needed as well.
  std::get<doc::TextContent>(text.content).psd_raw = std::make_shared<const std::vector<uint8_t>>(4, 0);
  transform_layer_vectors(text, geom::Affine::scale(2, 2), false, 300, relayout);
  EXPECT_TRUE(calls.empty());
  transform_layer_vectors(text, geom::Affine::scale(2, 2), true, 300, relayout);
  EXPECT_EQ(calls, (std::vector<float>{300}));
}

TEST(DocumentVectorsTest, SmartPlacementSnapsToWholeNumbers) {
  doc::Layer smart = doc::new_layer("S", doc::SmartObject{});
  // The sum is 10 only up to rounding error, and the exact comparison needs the snap. 3.25 must
  // come through unchanged, so only values very close to a whole number are rounded.
  std::get<doc::SmartObject>(smart.content).transform = {{1, 0, 0, 1, 9.9999999999, 3.25}};
  transform_layer_vectors(smart, geom::Affine::translate(0.0000000001, 0), true, 72);
  EXPECT_EQ(std::get<doc::SmartObject>(smart.content).transform, (geom::Affine{{1, 0, 0, 1, 10, 3.25}}));
}

}  // namespace
}  // namespace qv::edit::document_vectors_test
