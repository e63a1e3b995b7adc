// The document's paths as the path tools and the Paths panel list them, their outlines flattened, the
// path the commands act on and the name the work path is saved under.
#include "ui/canvas/gestures/path_list.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vector/shape_content.hpp"

namespace qv::ui::path_list_test {
namespace {

using geom::Point;

// A knot takes its anchor, incoming handle and outgoing handle in that order. With both handles on
// the anchor, a segment between two such knots is a straight line, though it is still sampled as a
// cubic.
vector::Knot corner(double x, double y) { return {{x, y}, {x, y}, {x, y}}; }

// Wraps the knots as the single subpath of a new path. The fill rule and the inverted flag keep
// their defaults, so a test that needs others sets them afterwards.
vector::Path path_of(std::vector<vector::Knot> knots, bool closed) {
  vector::Path p;
  p.subpaths.push_back({closed, std::move(knots)});
  return p;
}

// Saves one path per name, in the given order and with the same open two-knot outline. Repeated
// names are pushed as they come, which the naming test relies on for its duplicate case.
doc::Document with_paths(std::vector<std::string> names) {
  doc::Document d = doc::new_document("t", 100, 50, raster::ColorMode::Rgb, raster::SampleType::U8);
  for (std::string& n : names) d.paths.push_back({std::move(n), path_of({corner(0, 0), corner(10, 10)}, false), {}});
  return d;
}

TEST(PathListEntries, SavedThenWorkThenTheActiveLayersPathWithItsKindsNamesAndKeys) {
  doc::Document d = with_paths({"work", "Outline"});
  d.work_path = path_of({corner(1, 1)}, false);
  d.work_path->fill_rule = vector::FillRule::EvenOdd;
  d.work_path->inverted = true;
  doc::Layer pixels = doc::new_layer("Sky", raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true}));
  pixels.vector_mask = vector::VectorMask{path_of({corner(2, 2)}, true)};
  vector::ShapeContent shape;
  shape.path = path_of({corner(3, 3)}, true);
  doc::Layer box = doc::new_layer("Box", std::move(shape));
  box.vector_mask = vector::VectorMask{path_of({corner(4, 4)}, true)};  // a shape layer lists its shape path
  // The ids are copied before the layers are moved into the document, as pixels and box must not
  // be read after that.
  const doc::LayerId sky = pixels.id, shape_id = box.id;
  d.layers.push_back(std::move(pixels));
  d.layers.push_back(std::move(box));

  struct Case {
    std::optional<doc::LayerId> active;
    std::optional<std::string> layer_row;
  };
  // The two saved paths and the work path give three rows, and an active layer with a path adds a
  // fourth. An id that no layer has behaves like no active layer: three rows and no error.
  const Case cases[] = {{std::nullopt, std::nullopt}, {sky, "Sky Vector Mask"}, {shape_id, "Box Shape Path"},
                        {doc::LayerId{987654}, std::nullopt}};
  for (const Case& c : cases) {
    const std::vector<PathListEntry> e = path_list_entries(d, c.active);
    ASSERT_EQ(e.size(), c.layer_row ? 4u : 3u);
    EXPECT_EQ(e[0].name, "work");
    EXPECT_EQ(e[0].kind, PathKind::SavedPath);
    // Comparing addresses shows that an entry borrows its path instead of copying it, so the
    // document has to outlive the entries.
    EXPECT_EQ(e[0].path, &d.paths[0].path) << "the entries point into the snapshot";
    EXPECT_EQ(e[1].name, "Outline");
    EXPECT_EQ(e[2].name, "Work Path");
    EXPECT_EQ(e[2].kind, PathKind::WorkPath);
    EXPECT_EQ(e[2].fill_rule, vector::FillRule::EvenOdd);
    EXPECT_TRUE(e[2].inverted);
    if (c.layer_row) {
      EXPECT_EQ(e[3].name, *c.layer_row);
      EXPECT_EQ(e[3].kind, PathKind::LayerPath);
    }
    // A saved path called "work" keeps a key of its own: only the work path's row is the work path.
    EXPECT_EQ(path_entry_key(e[0]), PathKey::saved("work"));
    // The name alone cannot tell these two apart, so the key also carries the kind of path.
    EXPECT_NE(path_entry_key(e[0]), PathKey::work());
    EXPECT_EQ(path_entry_key(e[2]), PathKey::work());
  }
  // Without saved paths, a work path or an active layer there is no row at all, not even a
  // placeholder for the work path.
  EXPECT_TRUE(path_list_entries(doc::new_document("e", 1, 1, raster::ColorMode::Rgb, raster::SampleType::U8), {}).empty());
}

TEST(PathPolylines, SeventeenSamplesASegmentTheClosingSegmentAndLoneAnchors) {
  // Maps (x, y) to (2x + 10, 2y + 20), so the anchor (10, 10) lands on (30, 40). The scale and the
  // offset differ in effect, so a mix-up of the two would show.
  const geom::Affine shift{{2, 0, 0, 2, 10, 20}};
  vector::Path p = path_of({corner(0, 0), {{10, 0}, {5, -5}, {15, 5}}, corner(10, 10)}, false);
  p.subpaths.push_back({true, {corner(0, 0), corner(4, 0), corner(4, 4)}});
  p.subpaths.push_back({false, {corner(7, 8)}});
  p.subpaths.push_back({false, {}});
  const std::vector<PathPolyline> lines = path_polylines(p, shift);
  // One polyline comes back per subpath, the empty one included, so an index into the result is
  // also an index into the subpaths.
  ASSERT_EQ(lines.size(), 4u);
  // An open subpath of three knots has two segments. The 17 samples of a segment run from t = 0 to
  // t = 1 in sixteenths, so index 8 is the middle and index 16 the end anchor.
  ASSERT_EQ(lines[0].points.size(), 2u * 17u);
  EXPECT_FALSE(lines[0].closed);
  EXPECT_EQ(lines[0].points.front(), (Point{10, 20}));
  EXPECT_EQ(lines[0].points[16], (Point{30, 20})) << "each segment ends on its anchor";
  EXPECT_EQ(lines[0].points[17], (Point{30, 20})) << "and the next starts there again";
  EXPECT_EQ(lines[0].points.back(), (Point{30, 40}));
  // t = 1/2 of the first segment: (0, 0), (0, 0), (5, -5), (10, 0) → (3.125, -1.875), mapped.
  EXPECT_DOUBLE_EQ(lines[0].points[8].x, 10 + 2 * 3.125);
  // The cubic's weights at the middle are 1, 3, 3, 1 over 8: y is 3 × -5 / 8 = -1.875, and the map
  // turns that into 20 - 3.75 = 16.25.
  EXPECT_DOUBLE_EQ(lines[0].points[8].y, 20 - 2 * 1.875);
  EXPECT_EQ(lines[1].points.size(), 3u * 17u) << "a closed subpath of three knots has three segments";
  EXPECT_TRUE(lines[1].closed);
  // The closing segment runs from (4, 4) back to (0, 0), so the last point repeats the first one
  // at (10, 20).
  EXPECT_EQ(lines[1].points.back(), (Point{10, 20}));
  EXPECT_EQ(lines[2].points, (std::vector<Point>{{24, 36}})) << "one knot: its anchor alone";
  EXPECT_TRUE(lines[3].points.empty());
}

TEST(PathPolylines, ThinningKeepsTheEndsDropsWhatDoesNotShowAndSkipsNonFinitePoints) {
  // A thousand knots on a circle of radius 1000, shown 28 points across: most segments are far smaller
  // than the step.
  std::vector<vector::Knot> knots;
  // Scaled by 0.014 the radius is 14 and the outline about 88 long, so a chord between
  // neighbouring knots is about 0.09, well under the step of 0.25.
  for (int i = 0; i < 1000; ++i) {
    const double a = 2 * 3.14159265358979 * i / 1000;
    knots.push_back(corner(1000 + 1000 * std::cos(a), 1000 + 1000 * std::sin(a)));
  }
  const vector::Path circle = path_of(knots, true);
  const geom::Affine small{{0.014, 0, 0, 0.014, 0, 0}};
  const std::vector<PathPolyline> full = path_polylines(circle, small);
  const std::vector<PathPolyline> thin = path_polylines(circle, small, 0.25);
  ASSERT_EQ(full[0].points.size(), 1000u * 17u);
  ASSERT_GT(thin[0].points.size(), 100u);
  EXPECT_LT(thin[0].points.size(), 500u);
  EXPECT_EQ(thin[0].points.front(), full[0].points.front());
  EXPECT_EQ(thin[0].points.back(), full[0].points.back());
  // The last pair is left out on purpose: the end point is kept even when it lies closer than the
  // step to the point before it.
  for (size_t i = 1; i + 1 < thin[0].points.size(); ++i) {
    const Point a = thin[0].points[i - 1], b = thin[0].points[i];
    // A point counts as too near only when both its x and its y differ by less than the step; 0.25
    // along one axis is enough to keep it.
    EXPECT_FALSE(std::abs(a.x - b.x) < 0.25 && std::abs(a.y - b.y) < 0.25) << i;
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The middle knot has NaN in the x of its anchor and both handles, which spoils samples on the
  // two segments that meet there. A finite y does not save such a point.
  const vector::Path broken = path_of({corner(0, 0), corner(nan, 5), corner(10, 10)}, false);
  for (double step : {0.0, 0.25}) {
    const std::vector<PathPolyline> lines = path_polylines(broken, geom::Affine::identity(), step);
    for (const Point& q : lines[0].points) EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.y)) << step;
  }
  // A lone knot with a bad anchor loses its only point, yet its subpath still has an entry, so
  // indexing with 0 holds.
  EXPECT_EQ(path_polylines(path_of({corner(nan, 0)}, false), geom::Affine::identity())[0].points.size(), 0u);
}

TEST(ActingPathKey, TheChosenPathOrTheWorkPath) {
  EXPECT_EQ(acting_path_key(std::nullopt, true), PathKey::work());
  EXPECT_EQ(acting_path_key(PathKey::layer(), true), PathKey::layer());
  // The flag matters for a layer key, which falls back to the work path when it is false. The
  // saved key below comes back unchanged with the same flag.
  EXPECT_EQ(acting_path_key(PathKey::layer(), false), PathKey::work());
  EXPECT_EQ(acting_path_key(PathKey::saved("A"), false), PathKey::saved("A"));
  EXPECT_EQ(path_command_name(PathKey::work()), "work");
  EXPECT_EQ(path_command_name(PathKey::layer()), "layer");
  EXPECT_EQ(path_command_name(PathKey::saved("Outline")), "Outline");
}

TEST(NextPathName, TheSmallestNumberNoSavedPathIsCalled) {
  struct Case {
    std::vector<std::string> saved;
    const char* next;
  };
  // The result is the smallest number from 1 up whose exact name is free. Near misses such as
  // "Path 01" or "Path 1x" do not take number 1, a duplicate takes its number once, and a number
  // too long for an integer must not upset the search.
  const Case cases[] = {
      {{}, "Path 1"},
      {{"Path 1", "Path 2", "Path 3"}, "Path 4"},
      {{"Path 1", "Path 3"}, "Path 2"},  // Path 2 was deleted: "Path 3" (count + 1) would be a second one
      {{"Path 2", "Path 3"}, "Path 1"},
      {{"Outline", "Path 01", "Path 1x", "Path -1", "Path 99999999999999999999999"}, "Path 1"},
      {{"Path 1", "Path 1", "Path 2"}, "Path 3"},
  };
  for (const Case& c : cases) EXPECT_EQ(next_path_name(with_paths(c.saved)), c.next) << ::testing::PrintToString(c.saved);
}

}  // namespace
}  // namespace qv::ui::path_list_test
