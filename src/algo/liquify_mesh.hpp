// Liquify's records: the tools, a recorded stroke, the displacement mesh laid over the image and the
// reduced copy of the layer the interactive tool previews on. The mesh is a backward map: the
// deformed image shows at a point the content of the undeformed image at point + displacement.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "geom/geom.hpp"
#include "raster/surface.hpp"

namespace qv::algo {

// The stored value is the index; 8 and 9 paint the freeze mask, 10 to 13 act on the whole mesh and
// carry no points.
enum class LiquifyTool : uint8_t {
  ForwardWarp, Reconstruct, Smooth, TwirlCw, TwirlCcw, Pucker, Bloat, PushLeft, Freeze, Thaw,
  ReconstructAll, FreezeAll, ThawAll, InvertFreeze
};
inline constexpr std::array<std::string_view, 14> kLiquifyToolNames = {
    "forwardWarp", "reconstruct", "smooth",         "twirlCw",   "twirlCcw", "pucker",  "bloat",
    "pushLeft",    "freeze",      "thaw",           "reconstructAll", "freezeAll", "thawAll", "invertFreeze"};
constexpr std::string_view liquify_tool_name(LiquifyTool t) { return kLiquifyToolNames[static_cast<size_t>(t)]; }

struct LiquifyStroke {
  LiquifyTool tool = LiquifyTool::ForwardWarp;
  double size = 100;      // brush diameter, pixels
  double density = 50;    // 0..100, edge softness
  double pressure = 100;  // 0..100
  double rate = 80;       // 0..100
  std::vector<std::vector<double>> points;  // [x, y] or [x, y, pressure 0..1], image pixels
  std::optional<double> amount;             // percent; reconstructAll only
};

struct LiquifyMesh {
  std::vector<std::array<float, 2>> displacement;  // cols × rows, row-major
  std::vector<float> weight;                        // freeze weight per node, 0 free .. 1 frozen
  geom::Rect rect;                                  // the image area covered
  double spacing = 1;                               // pixels between nodes, 1..64
  uint64_t cols = 0, rows = 0;
};

// The layer reduced by a whole-number scale for the interactive preview: display RGBA floats of
// `region`, colour premultiplied by alpha, each proxy pixel the mean of a scale × scale block.
struct LiquifyProxy {
  std::vector<float> rgba;  // width × height × 4
  geom::Rect region;        // document pixels the proxy was taken from; its corner is the origin
  double scale = 1;         // document pixels per proxy pixel
  uint64_t width = 0, height = 0;
};

// The largest displacement length sqrt(dx² + dy²) in single precision; 0 for a mesh without nodes,
// NaN lengths skipped (an infinite one is the result).
float max_liquify_displacement(const LiquifyMesh& mesh);

// A zeroed mesh over `rect`: nodes `spacing` apart (clamped to 1..64), node (0, 0) on the centre of the
// rectangle's top-left pixel, ceil(w / spacing) + 2 columns and ceil(h / spacing) + 2 rows so the grid
// reaches past the right and bottom edges.
LiquifyMesh new_liquify_mesh(const geom::Rect& rect, double spacing);

// Every dirty rectangle below is in image pixels within the mesh's rect; nothing changed gives
// (0, 0, 0, 0). Non-finite coordinates, sizes or strengths change nothing.

// The whole stroke: for the whole-mesh tools the mesh's rect, else a first dab at the first point
// (not for forwardWarp and pushLeft, which need a movement) followed by a segment per pair of points.
geom::Rect apply_liquify_stroke(LiquifyMesh& mesh, const LiquifyStroke& stroke);

// The dabs from `from` to `to` (x, y, point pressure each), 0.2 of the radius apart; only the stroke's
// tool and brush settings are read. Dabs whose brush cannot reach the grid are not visited, so two
// far-apart points cost only the dabs over the mesh.
geom::Rect apply_liquify_segment(LiquifyMesh& mesh, const LiquifyStroke& stroke, const std::array<double, 3>& from,
                                 const std::array<double, 3>& to);

// One dab of a dab tool at (x, y); (dx, dy) is the movement it stands for (forwardWarp and pushLeft),
// pressure the point's own, 0..1. Every node reads the field as it was before the dab.
geom::Rect apply_liquify_dab(LiquifyMesh& mesh, const LiquifyStroke& stroke, double x, double y, double dx,
                             double dy, double pressure);

// A fresh mesh with every stroke applied in order; the command and a smart filter's re-render both
// rebuild the field this way.
LiquifyMesh replay_liquify_strokes(const geom::Rect& rect, double spacing, std::span<const LiquifyStroke> strokes);

// The bilinear value of a row-major grid of pairs at grid coordinates (gx, gy); zero unless
// -1 < gx < cols and -1 < gy < rows, edge values held in the band of one node around the grid.
std::array<double, 2> sample_liquify_displacement(std::span<const std::array<float, 2>> values, uint64_t cols,
                                                  uint64_t rows, double gx, double gy);

// The liquified copy of `source`: inside the mesh's rect each pixel takes the source's content at its
// position plus the Catmull-Rom interpolated displacement, sampled with Catmull-Rom (premultiplied when
// the format has alpha) from the rect only, its edge pixels repeated. Pieces the field leaves at rest
// keep the source's shared tiles. Integer samples are held to 0..1; 32-bit float colour keeps its
// range and only alpha is clamped. The same bytes on any number of threads.
raster::Surface apply_liquify_mesh(const raster::Surface& source, const LiquifyMesh& mesh);

// The proxy of `rect` whose longer side is at most `limit` proxy pixels (at least 1 × 1): blocks of
// the whole-number scale ceil(max(side / limit, 1)), the last column's block reading past the right
// edge as the surface holds it, alpha-weighted (weight 1 without alpha).
LiquifyProxy new_liquify_proxy(const raster::Surface& surface, const geom::Rect& rect, uint64_t limit);

// Redraws the half-open proxy-pixel rectangle `dirty` (x0, y0, x1, y1) of `out` (width × height
// premultiplied RGBA8 words, R in the low byte) through the field: each pixel's centre displaced by the
// bilinear field and sampled bilinearly in the proxy, its edge pixels repeated. Other words are kept.
void render_liquify_proxy(const LiquifyProxy& proxy, const LiquifyMesh& mesh, const std::array<uint64_t, 4>& dirty,
                          std::span<uint32_t> out);

}  // namespace qv::algo
