// Liquify's records: the tools, a recorded stroke, the displacement mesh laid over the image and the
// reduced copy of the layer the interactive tool previews on. The mesh is a backward map: the
// deformed image shows at a point the content of the undeformed image at point + displacement.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "geom/geom.hpp"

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

// The layer reduced by a whole-number scale: normalised straight RGBA floats of `region`.
struct LiquifyProxy {
  std::vector<float> rgba;  // width × height × 4
  geom::Rect region;        // document pixels the proxy was taken from; its corner is the origin
  double scale = 1;         // document pixels per proxy pixel
  uint64_t width = 0, height = 0;
};

// The largest displacement length sqrt(dx² + dy²) in single precision; 0 for a mesh without nodes,
// NaN lengths skipped (an infinite one is the result).
float max_liquify_displacement(const LiquifyMesh& mesh);

}  // namespace qv::algo
