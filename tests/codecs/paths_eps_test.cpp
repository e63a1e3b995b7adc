// The EPS path text: the header with its boxes in points, the y axis flipped, four-decimal numbers,
// line and curve segments, closing, compound paths, skipped empty paths and names that cannot break
// out of their comment lines.
#include "codecs/eps/paths_eps.hpp"

#include <gtest/gtest.h>

namespace qv::codecs::paths_eps_test {
namespace {

// The tests write small paths through write_paths_eps and compare the text it returns, whole in
// the first test and by fragments afterwards. A knot from corner has its three points in one
// place, which makes the writer emit straight L segments; moving a control point turns the segment
// into a C. Coordinates go in as pixels from the top left and come out as points from the bottom
// left.
EpsKnot corner(double x, double y) { return {{x, y}, {x, y}, {x, y}}; }

TEST(PathsEps, HeaderAndAStraightOpenSubpath) {
  // At 72 pixels per inch a pixel is a point, so only the flip shows: y = 20 on a page 100 high
  // becomes 80.
  const EpsText eps = write_paths_eps({"Doc", 100, 100, 72}, {{"P", {{false, {corner(10, 20), corner(30, 40)}}}}});
  EXPECT_EQ(eps.paths, 1u);
  EXPECT_EQ(eps.text,
            "%!PS-Adobe-2.0 EPSF-1.2\n%%Creator: VESKA\n%%Title: (Doc)\n%%BoundingBox: 0 0 100 100\n"
            "%%HiResBoundingBox: 0 0 100.0000 100.0000\n%AI3_Cropmarks: 0 0 100.0000 100.0000\n"
            "%%DocumentProcessColors: Black\n%%EndComments\n%%EndProlog\n%%BeginSetup\n%%EndSetup\n"
            "%%Note: P\n10.0000 80.0000 m\n30.0000 60.0000 L\nN\n%%PageTrailer\n%%Trailer\n%%EOF\n");
}

TEST(PathsEps, PointsAtTheResolutionWithTheBoxRoundedUp) {
  const EpsText eps = write_paths_eps({"D", 301, 150, 144}, {{"P", {{false, {corner(0, 0)}}}}});
  // 301 pixels at 144 per inch are 150.5 points. The integer box rounds up to 151 so that it still
  // covers the page, while the precise boxes keep the fraction.
  EXPECT_NE(eps.text.find("%%BoundingBox: 0 0 151 75\n"), std::string::npos);
  EXPECT_NE(eps.text.find("%%HiResBoundingBox: 0 0 150.5000 75.0000\n"), std::string::npos);
  EXPECT_NE(eps.text.find("%AI3_Cropmarks: 0 0 150.5000 75.0000\n"), std::string::npos);
  EXPECT_NE(eps.text.find("\n0.0000 75.0000 m\nN\n"), std::string::npos);
  // A resolution of 0 counts as 1 pixel per inch.
  const EpsText zero = write_paths_eps({"D", 2, 2, 0}, {{"P", {{false, {corner(1, 0)}}}}});
  // At 1 pixel per inch each pixel is 72 points: x = 1 gives 72, and y = 0 on a page 2 pixels high
  // gives 144.
  EXPECT_NE(zero.text.find("\n72.0000 144.0000 m\n"), std::string::npos);
}

TEST(PathsEps, ClosedCurvesCompoundsAndSkippedPaths) {
  EpsKnot curved = corner(10, 0);
  curved.out_ctrl = {12, 0};
  const EpsSubpath triangle{true, {corner(0, 0), corner(10, 0), corner(0, 10)}};
  const EpsSubpath curve{false, {curved, corner(20, 0)}};
  const EpsText eps = write_paths_eps({"D", 10, 10, 72},
                                      {{"Empty", {{false, {}}}}, {"Tri", {triangle}}, {"Both", {triangle, curve}}});
  EXPECT_EQ(eps.paths, 2u);
  EXPECT_EQ(eps.text.find("Empty"), std::string::npos);
  // Closing a subpath writes a segment back to the first knot, so three knots give three L lines
  // before the n. The *u and *U group marks surround a path of several subpaths.
  EXPECT_NE(eps.text.find("%%Note: Tri\n0.0000 10.0000 m\n10.0000 10.0000 L\n0.0000 0.0000 L\n0.0000 10.0000 L\nn\n%%Note: Both\n*u\n"),
            std::string::npos);
  // The first control point is the moved one at (12, 0); the second belongs to the corner at (20,
  // 0) and so equals the end point.
  EXPECT_NE(eps.text.find("10.0000 10.0000 m\n12.0000 10.0000 20.0000 10.0000 20.0000 10.0000 C\nN\n*U\n"),
            std::string::npos);
}

TEST(PathsEps, NamesStayInsideTheirCommentLines) {
  const EpsText eps = write_paths_eps({"Plan (old)\n%%EOF\r", 1, 1, 72},
                                      {{"a\nshowpage\t(x)", {{false, {corner(0, 0)}}}}});
  // Parentheses delimit the title, so they are replaced there along with the line breaks. The note
  // below has no delimiters and keeps its own.
  EXPECT_NE(eps.text.find("%%Title: (Plan _old__%%EOF_)\n"), std::string::npos);
  EXPECT_NE(eps.text.find("%%Note: a_showpage_(x)\n"), std::string::npos);
  EXPECT_EQ(eps.text.find("\nshowpage"), std::string::npos);
}

}  // namespace
}  // namespace qv::codecs::paths_eps_test
