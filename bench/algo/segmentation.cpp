// Segmentation kernels beside their peers, and the selections on 24 Mpx pictures drawn here: a disc
// on a textured backdrop, blue sky over textured ground. 16 threads. The rows read against a peer name
// both sides' thread counts (support/thread_pair.hpp) and run on 1 and 16 threads where the peer can:
// SLIC has its own parallel loops; the guided filter runs on one thread whatever OpenCV is given, so
// on more it filters row bands side by side (support/opencv_bands.hpp), each a copy with the 2r + 1
// rows beyond it that its two box passes reach, checked against the whole call before it is timed.
// The max-flow solvers and OpenCV's GrabCut (Gaussian mixtures and a max-flow over the whole image)
// run on one thread only, so our rows read against them at 1.
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "algo/matting/decontaminate.hpp"
#include "algo/matting/guided_filter.hpp"
#include "algo/matting/refine_edge.hpp"
#include "algo/segment/grabcut.hpp"
#include "algo/segment/max_flow.hpp"
#include "algo/segment/quick.hpp"
#include "algo/segment/sky.hpp"
#include "algo/segment/subject.hpp"
#include "algo/segment/superpixels.hpp"
#include "raster/surface.hpp"
#include "support/thread_pair.hpp"

#ifdef QV_PEER_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/ximgproc.hpp>

#include "support/opencv_bands.hpp"
#endif
#ifdef QV_PEER_BOOST_GRAPH
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/boykov_kolmogorov_max_flow.hpp>
#endif

namespace {

using namespace qv;
using namespace qv::algo;

// Both the process-wide cap set by threads() and the larger thread count of the rows that run at
// two.
constexpr int kThreads = 16;

// Holds the process-wide cap from its first call until exit. When several global_control objects
// are alive, TBB applies the smallest limit, so a row's own local limit of 1 wins while it exists,
// and the 16 applies again once it is gone. Rows without a limit of their own depend on this call
// for theirs.
tbb::global_control& threads() {
  static tbb::global_control c(tbb::global_control::max_allowed_parallelism, kThreads);
  return c;
}

// A red disc of radius min(w, h) / 4 in the middle of a softly textured grey-blue backdrop.
RgbImage disc(uint64_t w, uint64_t h) {
  // For 6000 x 4000 the disc is centred on (3000, 2000) with radius 1000; the selection rows below
  // place their rectangle, stroke and soft mask by these numbers, so a change here must be carried
  // there. The half pixel measures from pixel centres.
  RgbImage img{std::vector<Rgb>(size_t(w * h)), w, h};
  const double cx = double(w) / 2, cy = double(h) / 2, r = double(std::min(w, h)) / 4;
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) {
      // The texture stays within 0.03 either way, so red is at least 0.82 inside the disc and at
      // most 0.48 outside.
      const float t = 0.03f * std::sin(float(x) * 0.05f) * std::cos(float(y) * 0.07f);
      const bool in = std::hypot(double(x) + 0.5 - cx, double(y) + 0.5 - cy) < r;
      img.pixels[size_t(y * w + x)] = in ? Rgb{0.85f + t, 0.2f, 0.15f} : Rgb{0.45f + t, 0.5f + t, 0.55f};
    }
  return img;
}

// The constructor paints the whole picture flat blue and the loop then overwrites the rows from h
// / 2 down, which puts the horizon of a 4000-row picture at row 2000.
RgbImage sky(uint64_t w, uint64_t h) {
  RgbImage img{std::vector<Rgb>(size_t(w * h), Rgb{0.3f, 0.5f, 0.9f}), w, h};
  for (uint64_t y = h / 2; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) {
      // A repeatable pattern without a random generator: the remainder 0..96 maps to about
      // -0.2..0.196, which keeps each ground channel within 0..1 (blue runs from 0.05 to about
      // 0.25).
      const float t = float((x * 7919 + y * 104729) % 97) / 97.0f * 0.4f - 0.2f;
      img.pixels[size_t(y * w + x)] = {0.4f + t, 0.3f + t, 0.15f + t * 0.5f};
    }
  return img;
}

// Drawn on first use and then shared by the selection rows, which fetch it before their timed
// loops so that drawing 24 million pixels is not measured.
const RgbImage& big_disc() {
  static const RgbImage img = disc(6000, 4000);
  return img;
}

// Recovers the disc as a hard 0/1 plane from red alone. The 0.7 threshold lies between the
// backdrop's 0.48 and the disc's 0.82, so it holds only while disc() keeps those colours apart.
std::vector<float> disc_plane(const RgbImage& img) {
  std::vector<float> p(img.pixels.size());
  for (size_t i = 0; i < p.size(); ++i) p[i] = img.pixels[i][0] > 0.7f ? 1.0f : 0.0f;
  return p;
}

void BM_GuidedFilterRgb(benchmark::State& state) {
  // This call must come before the local variable of the same name, which hides the function for
  // the rest of the body.
  threads();
  static const RgbImage img = disc(2048, 2048);
  static const std::vector<float> p = disc_plane(img);
  const int threads = static_cast<int>(state.range(1));
  const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(threads));
  const qv::bench::ThreadPair pair(threads, threads);
  for (auto _ : state) benchmark::DoNotOptimize(guided_filter_rgb(img, p, size_t(state.range(0)), 0.0001f));
  pair.report(state);
  state.SetItemsProcessed(state.iterations() * int64_t(img.pixels.size()));
}
// Wall time is what counts here: the work spreads over pool threads, and the CPU time of the
// calling thread alone would miss their share.
BENCHMARK(BM_GuidedFilterRgb)
    ->ArgsProduct({{8, 32}, {1, kThreads}})
    ->ArgNames({"radius", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

#ifdef QV_PEER_OPENCV
void BM_GuidedFilterRgb_OpenCV(benchmark::State& state) {
  threads();
  const int radius = static_cast<int>(state.range(0)), threads = static_cast<int>(state.range(1));
  // The setting is global to OpenCV and outlasts this row, so each OpenCV row sets its own count
  // before timing.
  cv::setNumThreads(threads);
  static const RgbImage img = disc(2048, 2048);
  static const std::vector<float> p = disc_plane(img);
  // These headers wrap the vectors without copying, which relies on Rgb being three packed floats.
  // The casts only satisfy the constructor, since guide and src are read and never written. dst
  // has its own memory, allocated up front because the bands write into views of it.
  cv::Mat guide(2048, 2048, CV_32FC3, const_cast<Rgb*>(img.pixels.data()));
  cv::Mat src(2048, 2048, CV_32FC1, const_cast<float*>(p.data())), dst(2048, 2048, CV_32FC1);
  // OpenCV's eps is on the same 0..1 scale here, since the guide is float 0..1.
  auto filter = [&] {
    if (threads == 1) {
      cv::ximgproc::guidedFilter(guide, src, dst, radius, 0.0001);
      return;
    }
    const int32_t reach = 2 * radius + 1;
    bench::for_row_bands(2048, threads, [&](int32_t y0, int32_t y1) {
      // With radius 8 the reach is 17: a band of rows 128 to 256 filters rows 111 to 273, and its
      // first wanted row is row 17 of the result. The clamps shorten the margin at the top and
      // bottom of the image, where the offset y0 - top shrinks with it.
      const int32_t top = std::max(0, y0 - reach), bottom = std::min<int32_t>(2048, y1 + reach);
      cv::Mat out;
      cv::ximgproc::guidedFilter(guide.rowRange(top, bottom).clone(), src.rowRange(top, bottom).clone(), out,
                                 radius, 0.0001);
      // The view already has the right size and type, so copyTo writes through into dst instead of
      // allocating; the bands own separate rows and need no lock.
      out.rowRange(y0 - top, y1 - top).copyTo(dst.rowRange(y0, y1));
    });
  };
  // Only the banded form needs this check, as one thread makes the whole call itself. A mismatch
  // leaves before the timed loop.
  if (threads > 1) {
    cv::Mat whole;
    cv::ximgproc::guidedFilter(guide, src, whole, radius, 0.0001);
    filter();
    if (!bench::same_as_whole(state, whole, dst)) return;
  }
  const bench::ThreadPair pair(threads, threads);
  for (auto _ : state) filter();
  pair.report(state);
  state.SetItemsProcessed(state.iterations() * int64_t(img.pixels.size()));
}
BENCHMARK(BM_GuidedFilterRgb_OpenCV)
    ->ArgsProduct({{8, 32}, {1, kThreads}})
    ->ArgNames({"radius", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#endif

// A 512 x 512 grid, 8-connected, with data terms from a disc and contrast weights: the cut of a
// segmentation.
struct GridProblem {
  static constexpr int kSide = 512;
  std::vector<float> src, snk;
  struct Edge {
    uint32_t a, b;
    float c;
  };
  std::vector<Edge> edges;
  GridProblem() {
    // The fixed seed gives the same weights on each run, but they also depend on the order of the
    // draws below: source, sink, then the edges of each pixel.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(0, 1);
    src.resize(kSide * kSide), snk.resize(kSide * kSide);
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        const bool in = std::hypot(x - 256.0, y - 256.0) < 150;
        const size_t i = size_t(y * kSide + x);
        // Inside the disc the source weight reaches up to 4 and the sink weight up to 1, outside
        // the reverse. The random factor lets single pixels disagree with their region, so the
        // edges have to settle them.
        src[i] = (in ? 4.0f : 1.0f) * u(rng), snk[i] = (in ? 1.0f : 4.0f) * u(rng);
        // Half of the eight neighbours, so each pair is listed once: (5, 5) adds its links to (6,
        // 5), (5, 6), (6, 6) and (4, 6), while its link to (4, 5) was added by that pixel. No
        // offset points up, hence no test for qy < 0.
        const int off[4][2] = {{1, 0}, {0, 1}, {1, 1}, {-1, 1}};
        for (auto& o : off) {
          const int qx = x + o[0], qy = y + o[1];
          if (qx < 0 || qx >= kSide || qy >= kSide) continue;
          edges.push_back({uint32_t(i), uint32_t(qy * kSide + qx), 0.5f + 2.0f * u(rng)});
        }
      }
  }
};
// One instance feeds both solvers, which is what makes their flow counters comparable.
const GridProblem& grid() {
  static const GridProblem g;
  return g;
}

void BM_MaxFlowGrid(benchmark::State& state) {
  const GridProblem& g = grid();
  double flow = 0;
  const tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
  const qv::bench::ThreadPair pair(1, 1);
  for (auto _ : state) {
    // The graph is built anew in each iteration, so building is part of the time, as it is for the
    // peer. The grid has 1,045,506 edges, just under the 4 x 262,144 = 1,048,576 passed here. Each
    // edge gets the same capacity both ways.
    FlowGraph f(uint32_t(g.src.size()), 4 * g.src.size());
    for (size_t i = 0; i < g.src.size(); ++i) f.add_terminal_weights(uint32_t(i), g.src[i], g.snk[i]);
    for (const auto& e : g.edges) f.add_edge(e.a, e.b, e.c, e.c);
    flow = f.max_flow();
    benchmark::DoNotOptimize(flow);
  }
  pair.report(state);
  state.counters["flow"] = flow;
}
// All the work is on the calling thread, so the default CPU clock sees it.
BENCHMARK(BM_MaxFlowGrid)->Unit(benchmark::kMillisecond);

#ifdef QV_PEER_BOOST_GRAPH
void BM_MaxFlowGrid_Boost(benchmark::State& state) {
  using Traits = boost::adjacency_list_traits<boost::vecS, boost::vecS, boost::directedS>;
  using Graph = boost::adjacency_list<
      boost::vecS, boost::vecS, boost::directedS,
      boost::property<boost::vertex_index_t, long, boost::property<boost::vertex_color_t, boost::default_color_type,
      boost::property<boost::vertex_distance_t, long, boost::property<boost::vertex_predecessor_t, Traits::edge_descriptor>>>>,
      boost::property<boost::edge_capacity_t, float,
      boost::property<boost::edge_residual_capacity_t, float, boost::property<boost::edge_reverse_t, Traits::edge_descriptor>>>>;
  const GridProblem& g = grid();
  double flow = 0;
  const qv::bench::ThreadPair pair(1, 1);
  for (auto _ : state) {
    const size_t n = g.src.size();
    // The pixels are vertices 0 to n - 1; the two extra ones are the source, n, and the sink, n +
    // 1.
    Graph gr(n + 2);
    auto cap = boost::get(boost::edge_capacity, gr);
    auto rev = boost::get(boost::edge_reverse, gr);
    // The algorithm needs every edge to have a reverse edge and the two to name each other, so
    // each link goes in as a pair: c is the capacity from a to b, r the one back.
    auto add = [&](size_t a, size_t b, float c, float r) {
      const auto e = boost::add_edge(a, b, gr).first, f = boost::add_edge(b, a, gr).first;
      cap[e] = c, cap[f] = r, rev[e] = f, rev[f] = e;
    };
    // The part of a pixel's source and sink weights that is equal flows straight through it
    // whatever the cut, so it is left out of the graph and added back to the flow. With source 3
    // and sink 1, m is 1: one source edge of 2 goes in, no sink edge, and shared grows by 1. Equal
    // weights add no terminal edge.
    double shared = 0;
    for (size_t i = 0; i < n; ++i) {
      const float m = std::min(g.src[i], g.snk[i]);
      shared += m;
      if (g.src[i] > m) add(n, i, g.src[i] - m, 0);
      if (g.snk[i] > m) add(i, n + 1, g.snk[i] - m, 0);
    }
    for (const auto& e : g.edges) add(e.a, e.b, e.c, e.c);
    flow = double(boost::boykov_kolmogorov_max_flow(gr, n, n + 1)) + shared;
    benchmark::DoNotOptimize(flow);
  }
  pair.report(state);
  state.counters["flow"] = flow;
}
BENCHMARK(BM_MaxFlowGrid_Boost)->Unit(benchmark::kMillisecond);
#endif

// 469 x 469 is 219,961 pixels, about 550 for each of 400 regions. Both SLIC rows take this same
// Lab picture, so neither times a conversion of its own.
const std::vector<Rgb>& slic_lab() {
  static const std::vector<Rgb> lab = [] {
    const RgbImage img = disc(469, 469);
    std::vector<Rgb> out(img.pixels.size());
    for (size_t i = 0; i < out.size(); ++i) out[i] = srgb_to_lab_d65(img.pixels[i]);
    return out;
  }();
  return lab;
}

void BM_Slic(benchmark::State& state) {
  threads();
  const int threads = static_cast<int>(state.range(0));
  const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(threads));
  const qv::bench::ThreadPair pair(threads, threads);
  for (auto _ : state) benchmark::DoNotOptimize(slic_superpixels(slic_lab(), 469, 469, 400, 10.0f, 8));
  pair.report(state);
}
BENCHMARK(BM_Slic)->Arg(1)->Arg(kThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef QV_PEER_OPENCV
void BM_Slic_OpenCV(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  cv::setNumThreads(threads);
  cv::Mat lab(469, 469, CV_32FC3, const_cast<Rgb*>(slic_lab().data()));
  // The same interval: sqrt(220k / 400) is about 23 pixels.
  const qv::bench::ThreadPair pair(threads, threads);
  for (auto _ : state) {
    // The object keeps its labels and centres between calls to iterate, so it is created in each
    // run; a reused one would go on from clusters already refined.
    auto s = cv::ximgproc::createSuperpixelSLIC(lab, cv::ximgproc::SLIC, 23, 10.0f);
    s->iterate(8);
    benchmark::DoNotOptimize(s->getNumberOfSuperpixels());
  }
  pair.report(state);
}
BENCHMARK(BM_Slic_OpenCV)->Arg(1)->Arg(kThreads)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

const RgbImage& grabcut_image() {
  static const RgbImage img = disc(400, 400);
  return img;
}
// Label 3 (probably foreground) fills the square from 80 up to 320 and 0 (background) the rest,
// the same start that the peer makes from its rectangle. The disc spans 100 to 300, so the square
// clears it by 20 pixels a side.
std::vector<uint8_t> grabcut_trimap() {
  std::vector<uint8_t> t(400 * 400, 0);
  for (size_t y = 80; y < 320; ++y)
    for (size_t x = 80; x < 320; ++x) t[y * 400 + x] = 3;
  return t;
}

void BM_GrabCut(benchmark::State& state) {
  threads();
  const int threads = static_cast<int>(state.range(0));
  const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(threads));
  const qv::bench::ThreadPair pair(threads, 1);
  for (auto _ : state) {
    // A new trimap for each run, so none starts from labels that earlier rounds may have changed;
    // the eight rounds share it.
    std::vector<uint8_t> t = grabcut_trimap();
    // Eight rounds, as the peer runs: the convergence stop is off for the comparison.
    for (int k = 0; k < 8; ++k) benchmark::DoNotOptimize(grabcut_iterate(grabcut_image(), t, 1));
  }
  pair.report(state);
}
BENCHMARK(BM_GrabCut)->Arg(1)->Arg(kThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef QV_PEER_OPENCV
void BM_GrabCut_OpenCV(benchmark::State& state) {
  cv::setNumThreads(1);
  const RgbImage& img = grabcut_image();
  cv::Mat bgr(400, 400, CV_8UC3);
  // OpenCV expects 8-bit BGR, so channel c reads 2 - c. Rounding keeps the nearest level: 0.85 x
  // 255 = 216.75 becomes 217, where a plain cast would give 216.
  for (size_t i = 0; i < img.pixels.size(); ++i)
    for (int c = 0; c < 3; ++c) bgr.data[i * 3 + size_t(c)] = uint8_t(std::lround(img.pixels[i][size_t(2 - c)] * 255));
  const qv::bench::ThreadPair pair(1, 1);
  for (auto _ : state) {
    // Empty matrices in each run let the call build its mask and both colour models from the
    // rectangle alone, with nothing carried over.
    cv::Mat mask, bg, fg;
    cv::grabCut(bgr, mask, cv::Rect(80, 80, 240, 240), bg, fg, 8, cv::GC_INIT_WITH_RECT);
    benchmark::DoNotOptimize(mask.data);
  }
  pair.report(state);
}
BENCHMARK(BM_GrabCut_OpenCV)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

void BM_SelectObject(benchmark::State& state) {
  threads();
  const ImagePixelSource src(big_disc());
  // The rectangle leaves 100 pixels around the disc, which spans 2000 to 4000 across and 1000 to
  // 3000 down.
  for (auto _ : state) benchmark::DoNotOptimize(select_object_in_rect(src, {0, 0, 6000, 4000}, {1900, 900, 4100, 3100}, 160000));
}
BENCHMARK(BM_SelectObject)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RefineEdge(benchmark::State& state) {
  threads();
  const ImagePixelSource src(big_disc());
  // A hard 0 or 255 mask that follows the drawn disc exactly, made once and before the timing;
  // 24000000 is 6000 x 4000.
  static const RegionMask mask = [] {
    RegionMask m{{0, 0, 6000, 4000}, std::vector<uint8_t>(size_t(24000000), 0)};
    const std::vector<float> p = disc_plane(big_disc());
    for (size_t i = 0; i < p.size(); ++i) m.coverage[i] = p[i] > 0 ? 255 : 0;
    return m;
  }();
  const RegionMaskCoverage cov(mask);
  RefineParams p;
  p.radius = 10;
  p.smart_radius = true;
  for (auto _ : state) benchmark::DoNotOptimize(refine_edge_mask(src, cov, mask.rect, mask.rect, p));
}
BENCHMARK(BM_RefineEdge)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SelectSubject(benchmark::State& state) {
  threads();
  const ImagePixelSource src(big_disc());
  for (auto _ : state) benchmark::DoNotOptimize(select_subject(src, {0, 0, 6000, 4000}));
}
BENCHMARK(BM_SelectSubject)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SelectSky(benchmark::State& state) {
  threads();
  static const RgbImage img = sky(6000, 4000);
  const ImagePixelSource src(img);
  for (auto _ : state) benchmark::DoNotOptimize(select_sky(src, {0, 0, 6000, 4000}, 50, 50));
}
BENCHMARK(BM_SelectSky)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_QuickSelect(benchmark::State& state) {
  threads();
  const ImagePixelSource src(big_disc());
  // A level stroke of 200 pixels through the disc's centre, far inside its radius of 1000.
  const StrokePoint pts[] = {{2900, 2000}, {3100, 2000}};
  for (auto _ : state) benchmark::DoNotOptimize(quick_select(src, {0, 0, 6000, 4000}, pts, 30, 280000));
}
BENCHMARK(BM_QuickSelect)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Decontaminate(benchmark::State& state) {
  threads();
  static const raster::Surface pixels = [] {
    raster::Surface s = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
    // A failed fill stops the program, since timing a surface without its pixels would give a
    // meaningless row.
    if (!raster::fill_region(s, {0, 0, 6000, 4000}, std::vector<float>{0.45f, 0.5f, 0.55f, 1})) std::abort();
    return s;
  }();
  // A soft rim of 6 pixels around a disc of radius 1000.
  static const RegionMask mask = [] {
    RegionMask m{{0, 0, 6000, 4000}, std::vector<uint8_t>(size_t(24000000), 0)};
    for (int y = 0; y < 4000; ++y)
      for (int x = 0; x < 6000; ++x) {
        const double d = std::hypot(x - 3000.0, y - 2000.0);
        // Full coverage up to distance 997, none from 1003 on, and 127 at 1000 (0.5 x 255, cut
        // down). The clamp comes before the cast because a value outside 0..255 would not fit the
        // byte.
        m.coverage[size_t(y) * 6000 + size_t(x)] = uint8_t(std::clamp((1003.0 - d) / 6.0, 0.0, 1.0) * 255);
      }
    return m;
  }();
  for (auto _ : state) benchmark::DoNotOptimize(decontaminate_colors(pixels, mask, float(state.range(0)), 100));
}
BENCHMARK(BM_Decontaminate)->Arg(4)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
