// Display fingerprint and table, the gamut warning's count, and Convert to Profile, with 16 threads,
// beside lcms2 on the same profiles (the 35937 cells of a 33-node proofing table, 24 Mpx of RGB to
// coated CMYK) and memcpy on the same 24 Mpx.
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "cms/builtin.hpp"
#include "cms/gamut.hpp"
#include "doc/document.hpp"
#include "edit/color/profile_convert.hpp"
#include "edit/color/proof_setup.hpp"
#include "engine/engine.hpp"
#include "raster/surface.hpp"
#include "support/alloc_count.hpp"
#include "support/thread_pair.hpp"

#ifdef QV_PEER_LCMS2
#include <lcms2.h>
#endif

namespace {

using namespace qv;

// Times display colour work and profile conversion on synthetic images made of repeating ramps.
// Documents, engines and pixel buffers are prepared before each timed loop, so the loops hold the
// colour work itself plus whatever must be renewed per pass. Benchmarks that use the pool keep the
// object from threads() alive for their whole body, because the cap ends with it. Those with a
// ThreadPair create it just before the loop and report it just after. The lcms2 rows exist only
// when QV_PEER_LCMS2 is defined.
constexpr int kThreads = 16;
constexpr uint32_t kW = 6000, kH = 4000;  // 24 Mpx

tbb::global_control threads() {
  // This is an upper bound, so a machine with fewer cores isn't pushed to 16 threads. The caller
  // must store the result in a named variable: a discarded temporary would lift the cap at once.
  return tbb::global_control(tbb::global_control::max_allowed_parallelism, kThreads);
}

// An RGB document of one layer of smooth colours at `depth`.
doc::Document photo(raster::SampleType depth, uint32_t w, uint32_t h) {
  doc::Document d = doc::new_document("P", w, h, raster::ColorMode::Rgb, depth);
  raster::Surface s = raster::new_surface({raster::ColorMode::Rgb, depth, true});
  // One row of float RGBA is reused for all rows and handed over as float whatever `depth` is, so
  // memory beyond the surface stays at a single row.
  std::vector<float> row(size_t{w} * 4);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      float* p = row.data() + size_t{x} * 4;
      // The ramps repeat every 256 pixels. At x = 300, y = 10 the values are 44/255, 10/255 and
      // 54/255.
      p[0] = float(x % 256) / 255.0f;
      p[1] = float(y % 256) / 255.0f;
      p[2] = float((x + y) % 256) / 255.0f;
      p[3] = 1.0f;
    }
    (void)raster::write_region(s, {0, int32_t(y), int32_t(w), int32_t(y + 1)}, row);
  }
  d.layers.push_back(doc::new_layer("L", std::move(s)));
  return d;
}

engine::Engine proofing_engine() {
  engine::Engine e = engine::new_engine();
  engine::add_document(e, photo(raster::SampleType::U8, 64, 64));
  // The entry is looked up by document id, so the document has to be added first. The engine is
  // new, which puts it in slot 0, where the benchmarks also look for it.
  prefs::ProofSetup& p = edit::proof_setup_entry(e, e.slots[0].document->id);
  p.proof_colors = true;
  return e;
}

void BM_DisplayFingerprint(benchmark::State& state) {
  const engine::Engine e = proofing_engine();
  const doc::Document& d = *e.slots[0].document;
  // One call before the counter is read keeps any first-call allocations out of allocs_per_call,
  // which then shows the steady cost.
  benchmark::DoNotOptimize(edit::display_transform_fingerprint(e, d));
  const uint64_t before = bench::t_allocs;
  for (auto _ : state) benchmark::DoNotOptimize(edit::display_transform_fingerprint(e, d));
  state.counters["allocs_per_call"] = double(bench::t_allocs - before) / double(state.iterations());
}
BENCHMARK(BM_DisplayFingerprint)->Unit(benchmark::kNanosecond);

void BM_DisplayLut33(benchmark::State& state) {
  const auto limit = threads();
  const engine::Engine e = proofing_engine();
  const doc::Document& d = *e.slots[0].document;
  const qv::bench::ThreadPair pair(kThreads, 1);
  // 33 nodes per axis make 33 x 33 x 33 = 35,937 cells, the same number the lcms2 row converts.
  for (auto _ : state) benchmark::DoNotOptimize(edit::build_display_lut(e, d, 33, false));
  pair.report(state);
}
BENCHMARK(BM_DisplayLut33)->Unit(benchmark::kMillisecond)->UseRealTime();

// The gamut warning's count over 24 Mpx of composite colours (the composite itself is not timed),
// beside one memcpy of the same buffer: the count should cost a few passes over memory at most.
std::vector<float> composite_colours() {
  std::vector<float> rgba(size_t{kW} * kH * 4);
  // Each task writes only row y, starting at y * 6000 * 4 floats, so rows can be filled in
  // parallel without locks. The colours follow the same formula as photo().
  tbb::parallel_for(uint32_t{0}, kH, [&](uint32_t y) {
    float* p = rgba.data() + size_t{y} * kW * 4;
    for (uint32_t x = 0; x < kW; ++x, p += 4) {
      p[0] = float(x % 256) / 255.0f;
      p[1] = float(y % 256) / 255.0f;
      p[2] = float((x + y) % 256) / 255.0f;
      p[3] = 1.0f;
    }
  });
  return rgba;
}

void BM_GamutCount(benchmark::State& state) {
  const auto limit = threads();
  const std::vector<float> rgba = composite_colours();
  // The 4.0 given here is passed again to the counting call below; change both together.
  auto check = cms::build_gamut_check(*cms::builtin_profile("srgb"), *cms::builtin_profile("coated-cmyk"), 4.0);
  // Without a check there is nothing to time, so the run is marked as failed and leaves before the
  // loop.
  if (!check) {
    state.SkipWithError("no gamut check");
    return;
  }
  uint64_t marked = 0;
  // The buffer is const, so every pass counts the same pixels and keeping the last result is
  // enough. A count of 6,000,000 would give a fraction of 0.25.
  for (auto _ : state) benchmark::DoNotOptimize(marked = cms::mark_out_of_gamut_pixels(*check, rgba, 4.0));
  state.counters["fraction"] = double(marked) / double(size_t{kW} * kH);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rgba.size() * sizeof(float)));
}
BENCHMARK(BM_GamutCount)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GamutCountMemcpy(benchmark::State& state) {
  const std::vector<float> rgba = composite_colours();
  std::vector<float> copy(rgba.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), rgba.data(), rgba.size() * sizeof(float));
    benchmark::DoNotOptimize(copy.data());
    // Makes the compiler treat the copied bytes as read, so it can't drop the writes as unused.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rgba.size() * sizeof(float)));
}
BENCHMARK(BM_GamutCountMemcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ConvertToProfile(benchmark::State& state) {
  const auto limit = threads();
  const auto depth = state.range(0) ? raster::SampleType::F32 : raster::SampleType::U8;
  const doc::Document source = photo(depth, kW, kH);
  const cms::SharedProfile cmyk = cms::builtin_profile("coated-cmyk");
  const qv::bench::ThreadPair pair(kThreads, kThreads);
  for (auto _ : state) {
    // Conversion changes the document, so each pass needs a fresh copy of the RGB source;
    // otherwise the second pass would start from the first one's result. The copy and its
    // destruction are part of the measured time.
    doc::Document d = source;
    benchmark::DoNotOptimize(
        edit::convert_document_to_profile(d, cmyk, cms::RenderingIntent::RelativeColorimetric, true));
  }
  pair.report(state);
}
// Argument 0 converts 8-bit data and 1 converts float. Two iterations are fixed, instead of
// letting the library choose a count.
BENCHMARK(BM_ConvertToProfile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

#ifdef QV_PEER_LCMS2
cmsHPROFILE open_builtin(const char* id) {
  // The caller owns the returned handle and has to close it with cmsCloseProfile.
  const auto& b = *cms::builtin_profile(id)->icc_bytes;
  return cmsOpenProfileFromMem(b.data(), cmsUInt32Number(b.size()));
}

// The peer makes its proofing transform and converts the 35,937 cells on the calling thread: its row
// is one thread only (the transform's creation is one serial pass, the conversion a few milliseconds),
// beside our table built on 16.
void BM_Lcms2ProofLut33(benchmark::State& state) {
  std::vector<float> cells(33 * 33 * 33 * 3), out(cells.size());
  for (size_t i = 0; i < 33 * 33 * 33; ++i) {
    // Splits i into three base-33 digits, the first channel changing fastest: i = 1000 gives 10,
    // 30 and 0, so 0.3125, 0.9375 and 0. Dividing by 32 puts the last node at exactly 1.
    cells[3 * i] = float(i % 33) / 32.0f;
    cells[3 * i + 1] = float(i / 33 % 33) / 32.0f;
    cells[3 * i + 2] = float(i / 1089) / 32.0f;
  }
  cmsHPROFILE srgb = open_builtin("srgb"), cmyk = open_builtin("coated-cmyk");
  const qv::bench::ThreadPair pair(1, 1);
  for (auto _ : state) {
    // Created and deleted inside the loop, so setup counts towards the time of a table. Without
    // the soft-proofing flag lcms2 would ignore the CMYK profile and convert sRGB straight to
    // sRGB.
    cmsHTRANSFORM t = cmsCreateProofingTransform(srgb, TYPE_RGB_FLT, srgb, TYPE_RGB_FLT, cmyk,
                                                 INTENT_RELATIVE_COLORIMETRIC, INTENT_RELATIVE_COLORIMETRIC,
                                                 cmsFLAGS_SOFTPROOFING | cmsFLAGS_BLACKPOINTCOMPENSATION);
    cmsDoTransform(t, cells.data(), out.data(), 33 * 33 * 33);
    cmsDeleteTransform(t);
  }
  pair.report(state);
  cmsCloseProfile(srgb);
  cmsCloseProfile(cmyk);
}
BENCHMARK(BM_Lcms2ProofLut33)->Unit(benchmark::kMillisecond)->UseRealTime();

// 24 Mpx split over the threads, one transform each as lcms2 recommends for threaded use.
void BM_Lcms2ConvertToProfile(benchmark::State& state) {
  const bool f32 = state.range(0) != 0;
  const size_t n = size_t{kW} * kH;
  std::vector<uint8_t> in8, out8;
  std::vector<float> inf, outf;
  if (f32) {
    inf.resize(n * 4);
    outf.resize(n * 4);
    for (size_t i = 0; i < inf.size(); ++i) inf[i] = float(i % 251) / 250.0f;
  } else {
    in8.resize(n * 4);
    out8.resize(n * 4);
    // The product wraps modulo 256, so i = 37 gives 259 - 256 = 3.
    for (size_t i = 0; i < in8.size(); ++i) in8[i] = uint8_t(i * 7);
  }
  cmsHPROFILE srgb = open_builtin("srgb"), cmyk = open_builtin("coated-cmyk");
  // Made once before timing and used by all chunks, so its creation isn't measured here. RGBA and
  // CMYK both have four channels per pixel, which lets input and output share the offset 4 * a
  // below.
  cmsHTRANSFORM t = cmsCreateTransform(srgb, f32 ? TYPE_RGBA_FLT : TYPE_RGBA_8, cmyk, f32 ? TYPE_CMYK_FLT : TYPE_CMYK_8,
                                       INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_BLACKPOINTCOMPENSATION);
  const auto limit = threads();
  const qv::bench::ThreadPair pair(kThreads, kThreads);
  for (auto _ : state) {
    tbb::parallel_for(size_t{0}, size_t{kThreads}, [&](size_t k) {
      // Multiplying before dividing makes each chunk end where the next begins, even if n weren't
      // a multiple of 16. Here every chunk has 1,500,000 pixels: k = 3 covers 4,500,000 up to
      // 6,000,000.
      const size_t a = n * k / kThreads, b = n * (k + 1) / kThreads;
      if (f32)
        cmsDoTransform(t, inf.data() + 4 * a, outf.data() + 4 * a, cmsUInt32Number(b - a));
      else
        cmsDoTransform(t, in8.data() + 4 * a, out8.data() + 4 * a, cmsUInt32Number(b - a));
    });
  }
  pair.report(state);
  cmsDeleteTransform(t);
  cmsCloseProfile(srgb);
  cmsCloseProfile(cmyk);
}
BENCHMARK(BM_Lcms2ConvertToProfile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
#endif

}  // namespace

BENCHMARK_MAIN();
