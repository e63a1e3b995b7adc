// Vector paths as an encapsulated PostScript text in the classic path form that drawing programs
// read: the comment header, then per path a note with its name and the moveto, lineto, curveto and
// close operators of its subpaths, nothing painted.
#pragma once

#include <string>
#include <vector>

namespace qv::codecs {

struct EpsPoint {
  double x = 0, y = 0;
  friend constexpr bool operator==(const EpsPoint&, const EpsPoint&) = default;
};

struct EpsKnot {
  EpsPoint anchor, in_ctrl, out_ctrl;  // document pixels, y growing downwards
};

struct EpsSubpath {
  bool closed = false;
  std::vector<EpsKnot> knots;
};

struct EpsPath {
  std::string name;
  std::vector<EpsSubpath> subpaths;
};

struct EpsPage {
  std::string title;
  double width = 0, height = 0;  // pixels
  double resolution = 72;        // pixels per inch; below 1 counts as 1
};

struct EpsText {
  std::string text;
  size_t paths = 0;  // paths written: those with at least one knot
};

// The whole file. Points become page points (72 / resolution each) with the y axis flipped; numbers
// carry four decimals, the bounding box whole points rounded up. Control characters in the title and
// the path names are written as "_" (a line feed would end the comment and start PostScript code), and
// so are "(" and ")" in the title.
EpsText write_paths_eps(const EpsPage& page, const std::vector<EpsPath>& paths);

}  // namespace qv::codecs
