// Path and shape commands run through the dispatcher and undone, each beside the peer doing the core
// of the same work: see vector_commands.cmake.
#include <benchmark/benchmark.h>
#include <tbb/task_arena.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "commands/catalogue.hpp"
#include "doc/document.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "raster/surface.hpp"
#include "support/peak_memory.hpp"
#include "support/thread_pair.hpp"
#include "vector/coverage.hpp"
#include "vector/path.hpp"
#include "vector/trace.hpp"

#ifdef QV_PEER_FREETYPE
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#endif
#ifdef QV_PEER_LCMS2
#include <lcms2.h>

#include "cms/builtin.hpp"
#include "support/peer_bands.hpp"
#endif

namespace {

using namespace qv;
using nlohmann::json;

// Times vector commands end to end and sets the core work of a peer next to them. Each command row
// builds an engine around one document, gives it a path or shape, and hands over to run_and_undo,
// which runs the command and takes it back so that each pass sees the same state. The peer rows
// skip the engine and call FreeType, Little CMS or the coverage and tracing functions directly, on
// equal geometry or an equal number of pixels.
constexpr int kThreads = 16;
constexpr double kPi = 3.14159265358979323846;

// A closed wavy ring of `knots` corner knots around the canvas centre.
std::vector<geom::Point> ring(int knots, double edge) {
  std::vector<geom::Point> out;
  out.reserve(size_t(knots));
  for (int i = 0; i < knots; ++i) {
    const double a = 2 * kPi * i / knots;
    // The radius stays between 0.15 and 0.45 of the edge over 37 waves, so the ring keeps inside
    // the canvas: for 8192 that is about 1229 to 3686 pixels. The angle stops one step short of a
    // full turn, so the last point does not repeat the first.
    const double r = edge * (0.3 + 0.15 * std::sin(a * 37));
    out.push_back({edge / 2 + r * std::cos(a), edge / 2 + r * std::sin(a)});
  }
  return out;
}

// Wraps the points as one subpath, the form handed to path.set: (0, 0) and (4096, 0) become an
// object whose subpaths array holds one entry with knots [[0, 0], [4096, 0]].
json path_json_of(const std::vector<geom::Point>& points) {
  json knots = json::array();
  for (const auto& p : points) knots.push_back(json::array({p.x, p.y}));
  return json{{"subpaths", json::array({json{{"knots", std::move(knots)}}})}};
}

engine::Engine engine_with(doc::Document d) {
  engine::Engine e = commands::new_full_engine();
  engine::add_document(e, std::move(d));
  return e;
}

// `peer`: the threads of the row's peer, named beside ours (support/thread_pair.hpp).
void run_and_undo(benchmark::State& state, engine::Engine& e, const char* id, const json& params, int peer) {
  tbb::task_arena arena(kThreads);
  // One run first: the built-in CMYK transforms are made on first use, once per process.
  if (arena.execute([&] { return engine::execute_command(e, id, params, false); })) engine::undo(e);
  // The base is read after the first run, so memory that stays resident from setup and first use
  // is not counted as extra.
  bench::reset_peak_rss();
  const int64_t base = bench::current_rss_kib();
  const bench::ThreadPair pair(kThreads, peer);
  for (auto _ : state) {
    auto r = arena.execute([&] { return engine::execute_command(e, id, params, false); });
    // Leaving before engine::undo keeps a failed command from taking back an earlier step, such as
    // the setup the benchmark made.
    if (!r) {
      state.SkipWithError(r.error().text().c_str());
      break;
    }
    // The undo is inside the timed loop, though outside the arena, so each time covers both the
    // command and its undo.
    engine::undo(e);
  }
  pair.report(state);
  state.counters["extra_MiB"] = double(bench::peak_rss_kib() - base) / 1024.0;
}

constexpr int32_t kSelectionEdge = 8192;
constexpr int kRingKnots = 10000;

void BM_PathToSelection(benchmark::State& state) {
  doc::Document d = doc::new_document("bench", kSelectionEdge, kSelectionEdge, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.work_path = vector::Path{};
  engine::Engine e = engine_with(std::move(d));
  (void)engine::execute_command(e, "path.set", {{"path", path_json_of(ring(kRingKnots, kSelectionEdge))}}, false);
  run_and_undo(state, e, "path.toSelection", json::object(), 1);
  state.SetItemsProcessed(state.iterations() * int64_t(kSelectionEdge) * kSelectionEdge);
}
// Real time is used because the work is spread over the arena's threads, which the CPU time of the
// calling thread would not count in full.
BENCHMARK(BM_PathToSelection)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef QV_PEER_FREETYPE
// FreeType fills the outline into the bitmap on the calling thread, and a ring's one contour crosses
// every band: the peer runs on one thread only, beside our 16.
void BM_PathToSelection_freetype(benchmark::State& state) {
  FT_Library lib;
  FT_Init_FreeType(&lib);
  const auto points = ring(kRingKnots, kSelectionEdge);
  std::vector<FT_Vector> pts;
  // FreeType outlines are filled in 26.6 fixed point, 64 units to a pixel: 4096.5 becomes 262,176.
  for (const auto& p : points) pts.push_back({FT_Pos(std::lround(p.x * 64)), FT_Pos(std::lround(p.y * 64))});
  std::vector<char> tags(pts.size(), FT_CURVE_TAG_ON);
  // FreeType wants the index of the contour's last point, not a count, so 10,000 points give 9999.
  short end = short(pts.size() - 1);
  FT_Outline outline{};
  outline.n_points = short(pts.size());  // fits: 10,000 < 32,768
  outline.n_contours = 1;
  outline.points = pts.data();
  outline.tags = tags.data();
  outline.contours = &end;
  outline.flags = FT_OUTLINE_NONE;
  std::vector<unsigned char> pixels(size_t(kSelectionEdge) * kSelectionEdge);
  FT_Bitmap bitmap{};
  bitmap.rows = kSelectionEdge;
  bitmap.width = kSelectionEdge;
  bitmap.pitch = kSelectionEdge;
  bitmap.buffer = pixels.data();
  bitmap.num_grays = 256;
  bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
  const qv::bench::ThreadPair pair(1, 1);
  for (auto _ : state) {
    // FreeType draws into the bitmap it is given, so the 67,108,864 bytes are cleared before each
    // fill, and that clearing is timed.
    std::fill(pixels.begin(), pixels.end(), 0);
    FT_Outline_Get_Bitmap(lib, &outline, &bitmap);
    benchmark::DoNotOptimize(pixels.data());
  }
  pair.report(state);
  FT_Done_FreeType(lib);
  state.SetItemsProcessed(state.iterations() * int64_t(kSelectionEdge) * kSelectionEdge);
}
BENCHMARK(BM_PathToSelection_freetype)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

constexpr double kMergeEdge = 4998;

void BM_MergeShape4998(benchmark::State& state) {
  doc::Document d = doc::new_document("bench", 5000, 5000, raster::ColorMode::Rgb, raster::SampleType::U8);
  engine::Engine e = engine_with(std::move(d));
  (void)engine::execute_command(e, "shape.create", {{"rect", {0, 0, kMergeEdge, kMergeEdge}}}, false);
  run_and_undo(state, e, "layer.combineShapes.mergeShapeComponents", json::object(), kThreads);
}
BENCHMARK(BM_MergeShape4998)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The peer: the exact coverage of the same square on the four-times grid the merge measures.
void BM_MergeShape4998_coverage(benchmark::State& state) {
  vector::Path p;
  p.subpaths.push_back(vector::Subpath{true,
                                       {vector::Knot{{0, 0}, {0, 0}, {0, 0}, false},
                                        vector::Knot{{4 * kMergeEdge, 0}, {4 * kMergeEdge, 0}, {4 * kMergeEdge, 0}, false},
                                        vector::Knot{{4 * kMergeEdge, 4 * kMergeEdge}, {4 * kMergeEdge, 4 * kMergeEdge}, {4 * kMergeEdge, 4 * kMergeEdge}, false},
                                        vector::Knot{{0, 4 * kMergeEdge}, {0, 4 * kMergeEdge}, {0, 4 * kMergeEdge}, false}},
                                       vector::SubpathOp::Combine});
  const vector::FlattenedPath flat = vector::flatten_path(p, 0.01);
  // The far corner lies at 4 × 4998 = 19,992, so the rectangle runs from -2 to 19,995 and leaves a
  // margin of empty cells around the square.
  const geom::Rect rect{-2, -2, int32_t(4 * kMergeEdge) + 3, int32_t(4 * kMergeEdge) + 3};
  tbb::task_arena arena(kThreads);
  for (auto _ : state) {
    auto c = arena.execute([&] { return vector::flattened_coverage(flat, rect); });
    benchmark::DoNotOptimize(c.data());
  }
}
BENCHMARK(BM_MergeShape4998_coverage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The merge's tracing alone over the same grid, the coverage measured band by band as the merge does:
// what the merge holds beyond the shape's new rendering.
void BM_MergeShape4998_trace(benchmark::State& state) {
  vector::Path p;
  const double e = 4 * kMergeEdge;
  p.subpaths.push_back(vector::Subpath{true,
                                       {vector::Knot{{0, 0}, {0, 0}, {0, 0}, false}, vector::Knot{{e, 0}, {e, 0}, {e, 0}, false},
                                        vector::Knot{{e, e}, {e, e}, {e, e}, false}, vector::Knot{{0, e}, {0, e}, {0, e}, false}},
                                       vector::SubpathOp::Combine});
  const vector::FlattenedPath flat = vector::flatten_path(p, 0.01);
  const geom::Rect rect{-2, -2, int32_t(e) + 3, int32_t(e) + 3};
  tbb::task_arena arena(kThreads);
  // No run comes before this, so the first pass's memory counts as extra; the flattened path
  // already exists and falls into the base.
  bench::reset_peak_rss();
  const int64_t base = bench::current_rss_kib();
  for (auto _ : state) {
    auto traced = arena.execute([&] {
      return vector::trace_coverage_rows(rect, 0.0f, 0.4, [&](int64_t r0, int64_t r1, std::span<float> out) {
        // Row numbers count from the top of rect, so y0 is added to reach grid coordinates: rows 0
        // to 64 become y from -2 to 62. Each call measures just the band asked for, out of about
        // 400 million cells in the grid.
        vector::flattened_coverage_into(flat, geom::Rect{rect.x0, rect.y0 + int32_t(r0), rect.x1, rect.y0 + int32_t(r1)}, out);
      });
    });
    benchmark::DoNotOptimize(traced.subpaths.data());
  }
  state.counters["extra_MiB"] = double(bench::peak_rss_kib() - base) / 1024.0;
}
BENCHMARK(BM_MergeShape4998_trace)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

constexpr int32_t kFillEdge = 4096;

void BM_PathFillCmyk(benchmark::State& state) {
  doc::Document d = doc::new_document("bench", kFillEdge, kFillEdge, raster::ColorMode::Cmyk, raster::SampleType::U8);
  d.layers.push_back(doc::new_layer("Layer 1", raster::new_surface(doc::layer_pixel_format(d))));
  engine::Engine e = engine_with(std::move(d));
  // The active layer is set directly, with its id read back from the document the engine now
  // holds, because d has been moved from.
  engine::active_slot(e)->active_layer_id = engine::active_slot(e)->document->layers[0].id;
  (void)engine::execute_command(e, "path.set", {{"path", path_json_of({{0, 0}, {kFillEdge, 0}, {kFillEdge, kFillEdge}, {0, kFillEdge}})}}, false);
  run_and_undo(state, e, "path.fill", {{"color", "#3366cc"}, {"opacity", 60}}, kThreads);
  state.SetItemsProcessed(state.iterations() * int64_t(kFillEdge) * kFillEdge);
}
BENCHMARK(BM_PathFillCmyk)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef QV_PEER_LCMS2
void BM_PathFillCmyk_lcms2(benchmark::State& state) {
  const auto& cmyk = *cms::build_builtin_profile(cms::BuiltinProfile::CoatedCmyk)->icc_bytes;
  const auto& srgb = *cms::build_builtin_profile(cms::BuiltinProfile::Srgb)->icc_bytes;
  cmsHPROFILE a = cmsOpenProfileFromMem(cmyk.data(), cmsUInt32Number(cmyk.size()));
  cmsHPROFILE b = cmsOpenProfileFromMem(srgb.data(), cmsUInt32Number(srgb.size()));
  // Switching the cache off matters here because every source pixel is the same: Little CMS would
  // otherwise answer the repeats from its last result instead of converting them. The profiles can
  // be closed once both transforms exist.
  cmsHTRANSFORM to_rgb = cmsCreateTransform(a, TYPE_CMYK_8, b, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
  cmsHTRANSFORM to_cmyk = cmsCreateTransform(b, TYPE_RGB_8, a, TYPE_CMYK_8, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
  cmsCloseProfile(a);
  cmsCloseProfile(b);
  const size_t n = size_t(kFillEdge) * kFillEdge;
  std::vector<uint8_t> src(n * 4, 40), rgb(n * 3), back(n * 4);
  // Both transforms run on the calling thread and convert each pixel alone (no cache): on our 16
  // threads, 8 pixel bands a thread go through both side by side.
  tbb::task_arena arena(kThreads);
  auto convert = [&](int bands) {
    bench::for_bands(arena, int64_t(n), bands, [&](int64_t p0, int64_t p1) {
      const auto count = cmsUInt32Number(p1 - p0);
      // CMYK takes four bytes a pixel and RGB three, so a band starting at pixel 131,072 reads src
      // from byte 524,288 and uses rgb from byte 393,216. Bands write separate ranges, and within
      // each one the RGB must be filled before it is converted back.
      cmsDoTransform(to_rgb, src.data() + size_t(p0) * 4, rgb.data() + size_t(p0) * 3, count);
      cmsDoTransform(to_cmyk, rgb.data() + size_t(p0) * 3, back.data() + size_t(p0) * 4, count);
    });
  };
  convert(1);
  // The undivided pass is kept as the reference. If the banded result differs from it, the loop is
  // left at once and no conversion is timed.
  const std::vector<uint8_t> whole = back;
  convert(8 * kThreads);
  const bool same = bench::same_as_whole(state, whole.data(), back.data(), back.size());
  const bench::ThreadPair pair(kThreads, kThreads);
  for (auto _ : state) {
    if (!same) break;
    convert(8 * kThreads);
    benchmark::DoNotOptimize(back.data());
  }
  pair.report(state);
  cmsDeleteTransform(to_rgb);
  cmsDeleteTransform(to_cmyk);
  state.SetItemsProcessed(state.iterations() * int64_t(n));
}
BENCHMARK(BM_PathFillCmyk_lcms2)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
