// The segmentation graph: one node per undecided pixel, pairs visited once per pixel in the order
// right, down, down-right, down-left.
#include "algo/segment/graph_cut.hpp"

#include <cmath>

#include "algo/segment/max_flow.hpp"

namespace qv::algo {

namespace {

// Builds a minimum-cut problem from a trimap and per-pixel costs, then reads the labels back.
// contrast_beta scales colour differences to the image; graph_cut_labels numbers the undecided
// pixels, loads their data costs as terminal capacities, adds the neighbour links, solves, and
// copies each node's side into the labels. Both functions walk the same four forward offsets, so
// an unordered neighbour pair is met once.
struct Offset {
  int64_t dx, dy;
  float distance;
};
constexpr Offset kOffsets[4] = {{1, 0, 1.0f}, {0, 1, 1.0f}, {1, 1, 1.41421354f}, {-1, 1, 1.41421354f}};

float squared_difference(const Rgb& a, const Rgb& b) {
  const float d0 = a[0] - b[0], d1 = a[1] - b[1], d2 = a[2] - b[2];
  return d0 * d0 + d1 * d1 + d2 * d2;
}

}  // namespace

float contrast_beta(const RgbImage& image) {
  const int64_t w = int64_t(image.width), h = int64_t(image.height);
  if (w <= 0 || h <= 0) return 0.0f;
  double sum = 0;
  uint64_t count = 0;
  for (int64_t y = 0; y < h; ++y)
    for (int64_t x = 0; x < w; ++x)
      for (const Offset& o : kOffsets) {
        const int64_t qx = x + o.dx, qy = y + o.dy;
        // No test for qy < 0 is needed, because every offset has dy >= 0.
        if (qx < 0 || qx >= w || qy >= h) continue;
        sum += double(squared_difference(image.pixels[size_t(y * w + x)], image.pixels[size_t(qy * w + qx)]));
        ++count;
      }
  // A flat image gives 0, which later makes every link weigh gamma / distance. Two pixels with
  // squared difference 0.5 give 1 / (2 * 0.5) = 1.
  if (sum <= 1e-12 || count == 0) return 0.0f;
  return float(double(count) / (2.0 * sum));
}

std::vector<uint8_t> graph_cut_labels(const RgbImage& image, std::span<const float> foreground_costs,
                                      std::span<const float> background_costs, std::span<const uint8_t> trimap,
                                      float gamma, float beta) {
  const int64_t w = int64_t(image.width), h = int64_t(image.height);
  const size_t n = size_t(w * h);
  std::vector<uint8_t> labels(trimap.size());
  for (size_t i = 0; i < trimap.size(); ++i) labels[i] = trimap[i] == 1 ? 1 : 0;
  constexpr uint32_t kFixed = 0xFFFFFFFFu;
  std::vector<uint32_t> node(n, kFixed);
  uint32_t nodes = 0;
  for (size_t i = 0; i < n; ++i)
    if (trimap[i] == 0) node[i] = nodes++;
  if (nodes == 0) return labels;
  // Each undecided pixel starts at most four links, so the hint is an upper bound and the arc
  // array does not regrow.
  FlowGraph graph(nodes, 4 * uint64_t(nodes));
  // The costs are crossed on purpose: a node left on the sink side (background) cuts its source
  // link, so that link must carry the background cost.
  for (size_t i = 0; i < n; ++i)
    if (node[i] != kFixed) graph.add_terminal_weights(node[i], background_costs[i], foreground_costs[i]);
  for (int64_t y = 0; y < h; ++y)
    for (int64_t x = 0; x < w; ++x) {
      const size_t p = size_t(y * w + x);
      for (const Offset& o : kOffsets) {
        const int64_t qx = x + o.dx, qy = y + o.dy;
        if (qx < 0 || qx >= w || qy >= h) continue;
        const size_t q = size_t(qy * w + qx);
        if (node[p] == kFixed && node[q] == kFixed) continue;
        const float wpq =
            std::exp(-beta * squared_difference(image.pixels[p], image.pixels[q])) * gamma / o.distance;
        if (node[p] == kFixed || node[q] == kFixed) {
          const size_t fixed = node[p] == kFixed ? p : q;
          const uint32_t open = node[p] == kFixed ? node[q] : node[p];
          // A link to fixed foreground becomes source capacity, so the undecided pixel pays wpq if
          // it ends as background; fixed background mirrors this.
          if (trimap[fixed] == 1)
            graph.add_terminal_weights(open, wpq, 0.0f);
          else
            graph.add_terminal_weights(open, 0.0f, wpq);
        } else {
          // Equal capacities both ways: differing labels cost the same whichever of the two pixels
          // is foreground.
          graph.add_edge(node[p], node[q], wpq, wpq);
        }
      }
    }
  graph.max_flow();
  for (size_t i = 0; i < n; ++i)
    if (node[i] != kFixed) labels[i] = graph.is_source_side(node[i]);
  return labels;
}

}  // namespace qv::algo
