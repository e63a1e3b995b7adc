// Envelope warps of a box: the parametric styles (arc, flag, twist, ...) evaluated in closed form, and
// custom warps held as bicubic Bézier meshes, with the mesh edits the warp tools use (split, merge,
// transpose) and the search for the mesh parameters of a document point.
//
// Shared rules for everything below:
// - Coordinates are document pixels in f64; a mesh's parameters u (across) and v (down) run over 0..1.
// - Percentages (bend and both distortions) are read through `clamp_warp_percent`.
// - The mesh operations need a structurally sound mesh (at least two knots each way and the exact point
//   count); anything else is a programming error and raises an internal fault. Meshes from files or
//   command parameters go through `is_valid_mesh` first.
// - `warp_point`, `warp_style_point` and `eval_bezier_mesh` never allocate.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "geom/geom.hpp"

namespace qv::geom {

enum class WarpStyle : uint8_t {
  None,
  Custom,
  Arc,
  ArcLower,
  ArcUpper,
  Arch,
  Bulge,
  ShellLower,
  ShellUpper,
  Flag,
  Wave,
  Fish,
  Rise,
  Fisheye,
  Inflate,
  Squeeze,
  Twist,
};

inline constexpr int kWarpStyleCount = 17;
// Names as JSON writes them, in WarpStyle order.
inline constexpr std::array<std::string_view, kWarpStyleCount> kWarpStyleNames{
    "none", "custom", "arc",  "arcLower", "arcUpper", "arch",    "bulge",   "shellLower", "shellUpper",
    "flag", "wave",   "fish", "rise",     "fisheye",  "inflate", "squeeze", "twist"};

// Knots `us` (across) and `vs` (down), each from exactly 0 to exactly 1, strictly increasing. With
// cols = us.size() - 1 and rows = vs.size() - 1 the mesh holds (3 cols + 1) x (3 rows + 1) control
// points row by row; control row r, column k is points[r * (3 cols + 1) + k]. Patch (i, j) uses control
// rows 3j..3j+3 and columns 3i..3i+3, so neighbouring patches share their edge points.
struct BezierMesh {
  std::vector<double> us;
  std::vector<double> vs;
  std::vector<Point> points;
  friend bool operator==(const BezierMesh&, const BezierMesh&) = default;
};

struct Warp {
  WarpStyle style = WarpStyle::None;
  double bend = 0;      // percent
  double hDistort = 0;  // percent
  double vDistort = 0;  // percent
  bool vertical = false;
  std::array<double, 4> bounds{};  // x0, y0, x1, y1
  std::optional<BezierMesh> mesh;  // used only by WarpStyle::Custom
  friend bool operator==(const Warp&, const Warp&) = default;
};

// The resolved form of a parametric warp that `warp_style_point` evaluates.
struct WarpParams {
  Point center;     // centre of the box
  Point half;       // half extents, both > 0
  double bend = 0;  // clamped, -1..1
  double h = 0;     // clamped horizontal distortion
  double v = 0;     // clamped vertical distortion
  WarpStyle style = WarpStyle::Arc;
  bool vertical = false;
};

// Mesh parameters of a point.
struct MeshUV {
  double u = 0, v = 0;
  friend constexpr bool operator==(const MeshUV&, const MeshUV&) = default;
};

// A percentage as the warps use it: v/100 limited to -1..1; infinities and NaN count as 0.
double clamp_warp_percent(double percent);

// Style names as JSON writes them ("arcLower") and as PSD descriptors do ("warpArcLower").
std::string_view warp_style_name(WarpStyle style);
std::string_view warp_style_key(WarpStyle style);
// Accepts either spelling, ignoring white space and ASCII case: "Arc Lower", "warp arc lower". Nothing
// for an unknown name; the caller words the error.
std::optional<WarpStyle> parse_warp_style(std::string_view text);

Point warp_point(const Warp& warp, double x, double y);
Point warp_style_point(const WarpParams& params, double x, double y);
bool warp_is_identity(const Warp& warp);

// Grids of cols x rows patches with even knots; a count of 0 means 1 and counts stop at 64.
BezierMesh warp_grid(const std::array<double, 4>& box, uint32_t cols, uint32_t rows);
// The warp as an editable mesh: a custom warp's own mesh as it is, otherwise the warp sampled over its
// bounds.
BezierMesh warp_mesh_grid(const Warp& warp, uint32_t cols, uint32_t rows);

// Patches that pass through f at u and v = 0, 1/3, 2/3 and 1 of each knot span.
BezierMesh fit_bezier_mesh(const std::vector<double>& us, const std::vector<double>& vs,
                           const std::function<Point(double u, double v)>& f);
// u and v are clamped to 0..1, so parameters outside land on the border.
Point eval_bezier_mesh(const BezierMesh& mesh, double u, double v);

// Splits the patch column holding u at u without changing the shape. False (mesh untouched) when u is
// within 1 % of the column's edges or not a number.
bool split_mesh_column(BezierMesh& mesh, double u);
// Merges the two columns around interior knot `knot`; exact when they came from a split. False for the
// first and last knots.
bool remove_mesh_column(BezierMesh& mesh, size_t knot);
// Swaps u and v, so the column operations act on rows.
void transpose_mesh(BezierMesh& mesh);
// The (u, v), each in 0..1, whose mesh point is nearest `target`: a 49 x 49 grid search refined by
// Newton steps.
MeshUV locate_in_mesh(const BezierMesh& mesh, Point target);

bool is_valid_mesh(const BezierMesh& mesh);

}  // namespace qv::geom
