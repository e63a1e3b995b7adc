// The cut solver, the segmentation graph and the input images.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "algo/segment/graph_cut.hpp"
#include "algo/segment/max_flow.hpp"
#include "algo/segment/rgb_image.hpp"
#include "segment_fixtures.hpp"

namespace qv::algo::graph_cut_test {
namespace {

// Builds small cases by hand or from seeded random numbers and checks the flow solver, the pixel
// labelling on top of it and the helpers that prepare colour images. The FlowGraph tests add
// terminal weights and edges, run max_flow, and then ask which side a node fell on, so the side
// queries depend on the solve having run. The GraphCut tests pass an image, two cost lists and a
// trimap to graph_cut_labels and compare the labels with worked answers. Two random tests
// enumerate small problems exhaustively, so they need no stored expected values.
TEST(FlowGraph, TwoNodesCutBetweenThem) {
  FlowGraph g(2, 1);
  g.add_terminal_weights(0, 3, 0);
  g.add_terminal_weights(1, 0, 2);
  g.add_edge(0, 1, 1, 1);
  EXPECT_DOUBLE_EQ(g.max_flow(), 1.0);
  EXPECT_EQ(g.is_source_side(0), 1);
  EXPECT_EQ(g.is_source_side(1), 0);
}

// Node 0 sends 2.5 straight from source to sink, and that amount must appear in the total although
// nothing is left over to grow a tree from. Node 1 keeps just 1e-5, which counts as empty, so the
// flow is exactly 2.5 and no node ends on the source side.
TEST(FlowGraph, CancellingWeightsCountAtOnceAndMakeNoRoot) {
  FlowGraph g(3, 2);
  g.add_terminal_weights(0, 2.5f, 2.5f);
  g.add_terminal_weights(1, 1e-5f, 0);  // a residual of exactly the tolerance is saturated
  g.add_terminal_weights(2, 0, 4);
  g.add_edge(0, 1, 5, 5);
  g.add_edge(1, 2, 5, 5);
  EXPECT_DOUBLE_EQ(g.max_flow(), 2.5);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(g.is_source_side(i), 0) << i;
}

// Both nodes have terminal weight to spare, but the single arc between them holds exactly the
// tolerance. It has to count as full: the flow stays 0 and the nodes stay on opposite sides.
TEST(FlowGraph, ArcAtToleranceIsNotGrown) {
  FlowGraph g(2, 1);
  g.add_terminal_weights(0, 1, 0);
  g.add_terminal_weights(1, 0, 1);
  g.add_edge(0, 1, 1e-5f, 0);
  EXPECT_DOUBLE_EQ(g.max_flow(), 0.0);
  EXPECT_EQ(g.is_source_side(0), 1);
  EXPECT_EQ(g.is_source_side(1), 0);
}

// Flow value against an exhaustive minimum cut on small random graphs.
TEST(FlowGraph, MatchesBruteForceMinimumCut) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> cap(0, 4);
  for (int trial = 0; trial < 200; ++trial) {
    // Between 1 and 8 nodes, so the enumeration below visits at most 256 cuts per trial.
    const uint32_t n = 1 + rng() % 8;
    FlowGraph g(n, 16);
    std::vector<float> s(n), t(n);
    struct E { uint32_t i, j; float c, r; };
    std::vector<E> edges;
    for (uint32_t i = 0; i < n; ++i) {
      // About a third of the terminal weights are zero, which brings in nodes tied to one terminal
      // or to neither.
      s[i] = rng() % 3 ? cap(rng) : 0;
      t[i] = rng() % 3 ? cap(rng) : 0;
      g.add_terminal_weights(i, s[i], t[i]);
    }
    // The bound is drawn again on every pass, so the number of edges varies and the loop body runs
    // at most 11 times, under the 16 given to the constructor.
    for (int e = 0; e < int(rng() % 12); ++e) {
      const E ed{uint32_t(rng() % n), uint32_t(rng() % n), cap(rng), cap(rng)};
      // A node paired with itself can never straddle a cut, so such draws are left out of both the
      // graph and the list.
      if (ed.i == ed.j) continue;
      edges.push_back(ed);
      g.add_edge(ed.i, ed.j, ed.c, ed.r);
    }
    const double flow = g.max_flow();
    double best = 1e300;
    // Bit i of m set means node i is on the source side. That node then pays its sink weight t[i],
    // while a node on the sink side pays s[i].
    for (uint32_t m = 0; m < (1u << n); ++m) {
      double cut = 0;
      for (uint32_t i = 0; i < n; ++i) cut += (m >> i & 1) ? t[i] : s[i];
      for (const E& e : edges) {
        const bool a = m >> e.i & 1, b = m >> e.j & 1;
        // Direction matters: c is paid when i is on the source side and j is not, and r in the
        // opposite case.
        if (a && !b) cut += e.c;
        if (b && !a) cut += e.r;
      }
      best = std::min(best, cut);
    }
    double reported = 0;  // the cut the labels describe
    for (uint32_t i = 0; i < n; ++i) reported += g.is_source_side(i) ? t[i] : s[i];
    for (const E& e : edges) {
      const bool a = g.is_source_side(e.i), b = g.is_source_side(e.j);
      if (a && !b) reported += e.c;
      if (b && !a) reported += e.r;
    }
    EXPECT_NEAR(flow, best, 1e-3) << trial;
    // The flow value alone would not show wrong labels, so the cut they describe is priced too.
    // The margin of 1e-3 leaves room for float capacities and for the residuals that count as
    // saturated.
    EXPECT_NEAR(reported, best, 1e-3) << trial;
  }
}

using segment_fixtures::flat;

// A 1 x 1 image has no neighbour pairs, so the two costs decide alone. The cheaper label wins, and
// equal costs of 1 and 1 give background, label 0.
TEST(GraphCut, OnePixelDecidedByCosts) {
  const RgbImage img = flat(1, 1, {0.2f, 0.2f, 0.2f});
  const std::vector<uint8_t> open{0};
  struct Case { float fg, bg; uint8_t want; };
  for (const Case c : {Case{1, 1, 0}, Case{1, 1.5f, 1}, Case{2, 1, 0}})
    EXPECT_EQ(graph_cut_labels(img, std::vector<float>{c.fg}, std::vector<float>{c.bg}, open, 50, 0)[0], c.want)
        << c.fg << " " << c.bg;
}

// Zero costs and a pair weight of 50 would favour equal labels, yet both pixels keep their fixed
// values. Entry 1 comes back as 1 and 255 as 0; past the image, 1, 3 and 0 map to 1, 0 and 0.
TEST(GraphCut, FixedPixelsAndLongTrimapKeepTheirValues) {
  const RgbImage img = flat(2, 1, {0.5f, 0.5f, 0.5f});
  const std::vector<uint8_t> trimap{1, 255, 1, 3, 0};  // beyond 2 x 1 entries come back mapped
  const std::vector<float> costs(2, 0);
  EXPECT_EQ(graph_cut_labels(img, costs, costs, trimap, 50, 0), (std::vector<uint8_t>{1, 0, 1, 0, 0}));
}

TEST(GraphCut, NeighboursPullAnUndecidedPixel) {
  // Centre of 3 x 3 surrounded by fixed foreground: the pair weights outweigh a small data preference.
  const RgbImage img = flat(3, 3, {0.5f, 0.5f, 0.5f});
  std::vector<uint8_t> trimap(9, 1);
  trimap[4] = 0;
  std::vector<float> fg(9, 0), bg(9, 0);
  // Foreground costs the centre 10 and background costs it nothing. With weight 5 and no contrast
  // term, background would cut four sides at 5 and four diagonals at about 3.54, some 34 in total,
  // so foreground wins. With weight 0.1 the same cut costs about 0.68 and the centre goes to
  // background.
  fg[4] = 10;
  EXPECT_EQ(graph_cut_labels(img, fg, bg, trimap, 5, 0)[4], 1);
  EXPECT_EQ(graph_cut_labels(img, fg, bg, trimap, 0.1f, 0)[4], 0);
}

// A flat image has no colour difference and a single pixel has no pairs; both must give 0 and not
// a division by zero.
TEST(GraphCut, ContrastBeta) {
  EXPECT_EQ(contrast_beta(flat(4, 4, {0.3f, 0.3f, 0.3f})), 0.0f);
  EXPECT_EQ(contrast_beta(flat(1, 1, {0.3f, 0.3f, 0.3f})), 0.0f);
  // Two columns differing by 1 in red: pairs (1,0), (1,1), (-1,1) cross, (0,1) does not.
  RgbImage img = flat(2, 2, {0, 0, 0});
  // Pixels 1 and 3 form the right column. Four of the six pairs differ by 1, so the mean squared
  // difference is 4/6, and one over twice that mean is 6/8.
  img.pixels[1] = img.pixels[3] = {1, 0, 0};
  // pairs: (0,0)->(1,0) 1, (0,0)->(0,1) 0, (0,0)->(1,1) 1, (1,0)->(0,1) 1, (1,0)->(1,1) 0, (0,1)->(1,1) 1
  EXPECT_FLOAT_EQ(contrast_beta(img), 6.0f / 8.0f);
}

// Energy of the returned labels against every labelling of a few free pixels.
TEST(GraphCut, MinimisesTheEnergy) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(0, 1);
  for (int trial = 0; trial < 40; ++trial) {
    const uint64_t w = 4, h = 3;
    RgbImage img = flat(w, h, {0, 0, 0});
    for (Rgb& p : img.pixels) p = {u(rng), u(rng), u(rng)};
    std::vector<uint8_t> trimap(12);
    std::vector<float> fg(12), bg(12);
    // Roughly a quarter of the pixels are fixed, with 1 for foreground and 2 for background. The
    // rest stay 0, which leaves them free.
    for (size_t i = 0; i < 12; ++i) trimap[i] = uint8_t(rng() % 4 == 0 ? 1 + rng() % 2 : 0), fg[i] = 3 * u(rng),
                                     bg[i] = 3 * u(rng);
    const float beta = contrast_beta(img), gamma = 2;
    // The energy is the data cost of the free pixels plus a contrast-weighted charge for each
    // neighbouring pair with different labels. Fixed pixels have no data cost but still take part
    // in pairs.
    auto energy = [&](const std::vector<uint8_t>& l) {
      double e = 0;
      for (size_t i = 0; i < 12; ++i)
        if (trimap[i] == 0) e += l[i] ? fg[i] : bg[i];
      // Four forward offsets cover the eight neighbours while visiting each pair once. They never
      // step upwards, which is why qy needs no test against zero.
      const int off[4][2] = {{1, 0}, {0, 1}, {1, 1}, {-1, 1}};
      for (int y = 0; y < int(h); ++y)
        for (int x = 0; x < int(w); ++x)
          for (int k = 0; k < 4; ++k) {
            const int qx = x + off[k][0], qy = y + off[k][1];
            if (qx < 0 || qx >= int(w) || qy >= int(h)) continue;
            const size_t p = size_t(y) * w + size_t(x), q = size_t(qy) * w + size_t(qx);
            if (l[p] == l[q]) continue;
            const Rgb& a = img.pixels[p];
            const Rgb& b = img.pixels[q];
            const float d = (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]);
            e += std::exp(-beta * d) * gamma / (k < 2 ? 1.0f : 1.41421354f);
          }
      return e;
    };
    const std::vector<uint8_t> got = graph_cut_labels(img, fg, bg, trimap, gamma, beta);
    std::vector<size_t> free;
    for (size_t i = 0; i < 12; ++i)
      if (trimap[i] == 0) free.push_back(i);
    double best = 1e300;
    std::vector<uint8_t> l(12);
    for (uint32_t m = 0; m < (1u << free.size()); ++m) {
      // Resets the fixed pixels to their own label before the bits of m are spread over the free
      // ones, so every candidate respects the trimap.
      for (size_t i = 0; i < 12; ++i) l[i] = trimap[i] == 1;
      for (size_t k = 0; k < free.size(); ++k) l[free[k]] = m >> k & 1;
      best = std::min(best, energy(l));
    }
    // Energies are compared and not labels, because different labellings can come equally close to
    // the minimum.
    EXPECT_NEAR(energy(got), best, 1e-3) << trial;
  }
}

// Alpha 0 gives plain grey 0.5. Half-transparent red gives 0.5 * 1 + 0.5 * 0.5 = 0.75 in red and
// 0.25 elsewhere. The opaque 2 and -1 are clamped to 1 and 0.
TEST(RgbImage, FlattensOnGrey) {
  const std::vector<float> px{1, 0, 0, 0, 1, 0, 0, 0.5f, 2, -1, 0.5f, 1};
  const RgbImage img = flatten_on_gray_rgb(px, 3, 1);
  EXPECT_EQ(img.pixels[0], (Rgb{0.5f, 0.5f, 0.5f}));
  EXPECT_EQ(img.pixels[1], (Rgb{0.75f, 0.25f, 0.25f}));
  EXPECT_EQ(img.pixels[2], (Rgb{1, 0, 0.5f}));
}

TEST(RgbImage, DownsamplesByBlocks) {
  RgbImage img = flat(10, 7, {0, 0, 0});
  for (uint64_t y = 0; y < 7; ++y)
    for (uint64_t x = 0; x < 10; ++x) img.pixels[size_t(y * 10 + x)] = {float(x), float(y), 1};
  EXPECT_EQ(box_downsample_rgb(img, 1), img);
  EXPECT_EQ(box_downsample_rgb(img, 0), img);
  // Sizes round up: 10 / 3 gives 4 columns and 7 / 3 gives 3 rows. Blocks cut off by the border
  // average just the pixels they hold, so the last one is exactly (9, 6, 1).
  const RgbImage d = box_downsample_rgb(img, 3);
  ASSERT_EQ(d.width, 4u);
  ASSERT_EQ(d.height, 3u);
  EXPECT_EQ(d.pixels[0], (Rgb{1, 1, 1}));
  EXPECT_EQ(d.pixels[3], (Rgb{9, 1, 1}));   // last column: one input column
  EXPECT_EQ(d.pixels[11], (Rgb{9, 6, 1}));  // last row: one input row
}

}  // namespace
}  // namespace qv::algo::graph_cut_test
