// Colour transforms: creation cost and pixel throughput of the 8-bit matrix/shaper and table paths and
// of the float path, on one thread and on the pool, with lcms2 on the same profile bytes as the peer
// (no transform cache on its side, so both convert every pixel). A transform of lcms2 runs on the
// calling thread, so on more threads its rows convert pixel bands side by side (support/peer_bands.hpp);
// each row names both sides' thread counts (support/thread_pair.hpp). Creation and the 16-bit rows run
// on one thread on both sides: a transform is built by one serial pass, and our 16-bit kernel over a
// whole buffer is the sequential one (the pool converts 16-bit tiles one per task).
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "cms/builtin.hpp"
#include "cms/convert.hpp"
#include "cms/float_plan.hpp"
#include "support/thread_pair.hpp"

#if QV_PEER_LCMS2
#include <lcms2.h>

#include "support/peer_bands.hpp"
#endif

namespace {

using namespace qv::cms;

constexpr size_t kPixels = 2048 * 2048;

const Profile& builtin(BuiltinProfile id) {
  return *build_builtin_profile(id);
}

TransformRef make(BuiltinProfile a, BuiltinProfile b) {
  return *create_transform(builtin(a), builtin(b), TransformOptions::from_word(0x10101));
}

std::vector<uint8_t> random_bytes(size_t n) {
  std::mt19937 rng(1);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = uint8_t(rng());
  return v;
}

// A photo-like 2048 x 2048 image: smooth gradients per channel with a little noise, so neighbouring
// pixels fall into neighbouring table cells as they do in real pictures.
std::vector<uint8_t> smooth_bytes(size_t channels) {
  std::mt19937 rng(3);
  std::vector<uint8_t> v(kPixels * channels);
  for (size_t y = 0; y < 2048; ++y)
    for (size_t x = 0; x < 2048; ++x)
      for (size_t c = 0; c < channels; ++c) {
        const double f =
            0.5 + 0.5 * std::sin(double(x) * (0.002 + 0.001 * double(c)) + double(y) * 0.003 * double(c + 1));
        v[(y * 2048 + x) * channels + c] = uint8_t(std::min(255.0, f * 250.0 + double(rng() % 6)));
      }
  return v;
}

std::vector<float> random_floats(size_t n) {
  std::mt19937 rng(2);
  std::uniform_real_distribution<float> u(0, 1);
  std::vector<float> v(n);
  for (auto& x : v) x = u(rng);
  return v;
}

// Runs `work` inside an arena of state.range(0) threads.
template <typename F>
void in_arena(benchmark::State& state, F&& work) {
  tbb::task_arena arena(int(state.range(0)));
  const qv::bench::ThreadPair pair(int(state.range(0)), int(state.range(0)));
  for (auto _ : state) arena.execute(work);
  pair.report(state);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPixels));
}

struct U8Case {
  BuiltinProfile src, dst;
  size_t ss, ds;
  bool smooth = false;
};

std::vector<uint8_t> input_of(const U8Case& c) {
  return c.smooth ? smooth_bytes(c.ss) : random_bytes(kPixels * c.ss);
}

void BM_u8(benchmark::State& state, U8Case c) {
  const auto t = make(c.src, c.dst);
  const auto src = input_of(c);
  std::vector<uint8_t> dst(kPixels * c.ds);
  in_arena(state, [&] { convert_u8(*t, src, c.ss, dst, c.ds, true); });
}

void BM_f32(benchmark::State& state, BuiltinProfile a, BuiltinProfile b) {
  const auto t = make(a, b);
  const auto src = random_floats(kPixels * 3);
  std::vector<float> dst(kPixels * 3);
  in_arena(state, [&] { convert_f32(*t, src, 3, dst, 3, false); });
}

// The float block kernel alone at one vector level (state.range(0): 0 SSE2, 1 AVX2, 2 AVX-512), one
// thread; levels above the processor's run its best.
void BM_f32_level(benchmark::State& state, BuiltinProfile a, BuiltinProfile b) {
  const auto t = make(a, b);
  const auto src = random_floats(kPixels * 3);
  std::vector<float> dst(kPixels * 3);
  const auto level = SimdLevel(state.range(0));
  const qv::bench::ThreadPair pair(1, 1);
  for (auto _ : state) run_float_plan(*t->float_plan, src.data(), 3, dst.data(), 3, kPixels, 0, level);
  pair.report(state);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPixels));
}

// 16-bit RGB on one thread (the sequential kernel over the whole image), as the peer runs.
void BM_u16(benchmark::State& state, BuiltinProfile a, BuiltinProfile b) {
  const auto t = make(a, b);
  const auto bytes = random_bytes(kPixels * 3 * 2);
  std::vector<uint16_t> src(kPixels * 3), dst(kPixels * 3);
  std::memcpy(src.data(), bytes.data(), bytes.size());
  const qv::bench::ThreadPair pair(1, 1);
  for (auto _ : state) convert_run_u16(*t, src, 3, dst, 3, 0);
  pair.report(state);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPixels));
}

void BM_create(benchmark::State& state, BuiltinProfile a, BuiltinProfile b) {
  builtin(a), builtin(b);
  const tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
  const qv::bench::ThreadPair pair(1, 1);
  for (auto _ : state) benchmark::DoNotOptimize(make(a, b));
  pair.report(state);
}

const U8Case kSrgbP3{BuiltinProfile::Srgb, BuiltinProfile::DisplayP3, 4, 4};
const U8Case kSrgbP3Packed{BuiltinProfile::Srgb, BuiltinProfile::DisplayP3, 3, 3};
const U8Case kSrgbCmyk{BuiltinProfile::Srgb, BuiltinProfile::CoatedCmyk, 3, 4};
const U8Case kCmykSrgb{BuiltinProfile::CoatedCmyk, BuiltinProfile::Srgb, 4, 3};
const U8Case kSrgbCmykSmooth{BuiltinProfile::Srgb, BuiltinProfile::CoatedCmyk, 3, 4, true};
const U8Case kCmykSrgbSmooth{BuiltinProfile::CoatedCmyk, BuiltinProfile::Srgb, 4, 3, true};

BENCHMARK_CAPTURE(BM_u8, rgba_srgb_to_p3, kSrgbP3)
    ->Arg(1)
    ->Arg(16)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_u8, rgb_srgb_to_p3, kSrgbP3Packed)
    ->Arg(1)
    ->Arg(16)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_u8, srgb_to_cmyk, kSrgbCmyk)
    ->Arg(1)
    ->Arg(16)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_u8, cmyk_to_srgb, kCmykSrgb)
    ->Arg(1)
    ->Arg(16)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_u8, srgb_to_cmyk_smooth, kSrgbCmykSmooth)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_u8, cmyk_to_srgb_smooth, kCmykSrgbSmooth)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_f32, srgb_to_lab, BuiltinProfile::Srgb, BuiltinProfile::LabD50)
    ->Arg(1)
    ->Arg(16)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_f32, srgb_to_p3, BuiltinProfile::Srgb, BuiltinProfile::DisplayP3)
    ->Arg(1)
    ->Arg(16)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_f32_level, srgb_to_lab, BuiltinProfile::Srgb, BuiltinProfile::LabD50)
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_f32_level, srgb_to_p3, BuiltinProfile::Srgb, BuiltinProfile::DisplayP3)
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_u16, srgb_to_p3, BuiltinProfile::Srgb, BuiltinProfile::DisplayP3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_u16, srgb_to_prophoto, BuiltinProfile::Srgb, BuiltinProfile::ProPhoto)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_create, srgb_to_cmyk, BuiltinProfile::Srgb, BuiltinProfile::CoatedCmyk)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_create, cmyk_to_srgb, BuiltinProfile::CoatedCmyk, BuiltinProfile::Srgb)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_create, srgb_to_p3, BuiltinProfile::Srgb, BuiltinProfile::DisplayP3)
    ->Unit(benchmark::kMicrosecond);

#if QV_PEER_LCMS2
cmsHPROFILE open(BuiltinProfile id) {
  const auto& b = *builtin(id).icc_bytes;
  return cmsOpenProfileFromMem(b.data(), cmsUInt32Number(b.size()));
}

cmsHTRANSFORM lcms_transform(BuiltinProfile a, cmsUInt32Number fa, BuiltinProfile b, cmsUInt32Number fb,
                             cmsUInt32Number flags) {
  cmsHPROFILE pa = open(a), pb = open(b);
  cmsHTRANSFORM t = cmsCreateTransform(pa, fa, pb, fb, INTENT_RELATIVE_COLORIMETRIC,
                                       flags | cmsFLAGS_NOCACHE | cmsFLAGS_BLACKPOINTCOMPENSATION);
  cmsCloseProfile(pa);
  cmsCloseProfile(pb);
  return t;
}

// The timing loop of a peer row: `t` over the kPixels pixels of `src` into `dst` (pixel strides `ss`
// and `ds` elements) on state.range(0) threads, the pixels split into 8 bands a thread. A transform
// without its cache converts each pixel alone, so the bands give the whole call's values; the row
// checks that before timing.
template <typename T>
void lcms2_rows(benchmark::State& state, cmsHTRANSFORM t, const std::vector<T>& src, size_t ss,
                std::vector<T> dst, size_t ds) {
  const int threads = int(state.range(0));
  tbb::task_arena arena(threads);
  auto convert = [&] {
    if (threads == 1) {
      cmsDoTransform(t, src.data(), dst.data(), cmsUInt32Number(kPixels));
      return;
    }
    qv::bench::for_bands(arena, int64_t(kPixels), 8 * threads, [&](int64_t p0, int64_t p1) {
      cmsDoTransform(t, src.data() + size_t(p0) * ss, dst.data() + size_t(p0) * ds, cmsUInt32Number(p1 - p0));
    });
  };
  if (threads > 1) {
    std::vector<T> whole(dst.size());
    cmsDoTransform(t, src.data(), whole.data(), cmsUInt32Number(kPixels));
    convert();
    if (!qv::bench::same_as_whole(state, whole.data(), dst.data(), whole.size() * sizeof(T))) return;
  }
  const qv::bench::ThreadPair pair(threads, threads);
  for (auto _ : state) convert();
  pair.report(state);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPixels));
}

void BM_lcms2_u8(benchmark::State& state, U8Case c) {
  const auto fa = c.ss == 4 && c.src != BuiltinProfile::CoatedCmyk ? TYPE_RGBA_8
                  : c.ss == 4                                      ? TYPE_CMYK_8
                                                                   : TYPE_RGB_8;
  const auto fb = c.ds == 4 && c.dst != BuiltinProfile::CoatedCmyk ? TYPE_RGBA_8
                  : c.ds == 4                                      ? TYPE_CMYK_8
                                                                   : TYPE_RGB_8;
  cmsHTRANSFORM t = lcms_transform(c.src, fa, c.dst, fb, fa == TYPE_RGBA_8 ? cmsFLAGS_COPY_ALPHA : 0);
  lcms2_rows(state, t, input_of(c), c.ss, std::vector<uint8_t>(kPixels * c.ds), c.ds);
  cmsDeleteTransform(t);
}

void BM_lcms2_f32(benchmark::State& state, BuiltinProfile a, BuiltinProfile b) {
  cmsHTRANSFORM t;
  if (b == BuiltinProfile::LabD50) {
    cmsHPROFILE pa = open(a), lab = cmsCreateLab4Profile(nullptr);
    t = cmsCreateTransform(pa, TYPE_RGB_FLT, lab, TYPE_Lab_FLT, INTENT_RELATIVE_COLORIMETRIC,
                           cmsFLAGS_NOCACHE | cmsFLAGS_BLACKPOINTCOMPENSATION);
    cmsCloseProfile(pa);
    cmsCloseProfile(lab);
  } else {
    t = lcms_transform(a, TYPE_RGB_FLT, b, TYPE_RGB_FLT, 0);
  }
  lcms2_rows(state, t, random_floats(kPixels * 3), 3, std::vector<float>(kPixels * 3), 3);
  cmsDeleteTransform(t);
}

void BM_lcms2_u16(benchmark::State& state, BuiltinProfile a, BuiltinProfile b) {
  cmsHTRANSFORM t = lcms_transform(a, TYPE_RGB_16, b, TYPE_RGB_16, 0);
  const auto bytes = random_bytes(kPixels * 3 * 2);
  std::vector<uint16_t> src(kPixels * 3), dst(kPixels * 3);
  std::memcpy(src.data(), bytes.data(), bytes.size());
  lcms2_rows(state, t, src, 3, std::move(dst), 3);
  cmsDeleteTransform(t);
}

void BM_lcms2_create(benchmark::State& state, BuiltinProfile a, BuiltinProfile b) {
  cmsHPROFILE pa = open(a), pb = open(b);
  const auto fa = a == BuiltinProfile::CoatedCmyk ? TYPE_CMYK_8 : TYPE_RGB_8;
  const auto fb = b == BuiltinProfile::CoatedCmyk ? TYPE_CMYK_8 : TYPE_RGB_8;
  const qv::bench::ThreadPair pair(1, 1);
  for (auto _ : state) {
    cmsHTRANSFORM t = cmsCreateTransform(pa, fa, pb, fb, INTENT_RELATIVE_COLORIMETRIC,
                                         cmsFLAGS_NOCACHE | cmsFLAGS_BLACKPOINTCOMPENSATION);
    benchmark::DoNotOptimize(t);
    cmsDeleteTransform(t);
  }
  pair.report(state);
  cmsCloseProfile(pa);
  cmsCloseProfile(pb);
}

// The u8 and f32 rows on 1 and 16 threads as ours; the smooth pictures and the 16-bit rows on one,
// as ours.
BENCHMARK_CAPTURE(BM_lcms2_u8, rgba_srgb_to_p3, kSrgbP3)
    ->Arg(1)
    ->Arg(16)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_lcms2_u8, rgb_srgb_to_p3, kSrgbP3Packed)
    ->Arg(1)
    ->Arg(16)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_lcms2_u8, srgb_to_cmyk, kSrgbCmyk)
    ->Arg(1)
    ->Arg(16)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_lcms2_u8, cmyk_to_srgb, kCmykSrgb)
    ->Arg(1)
    ->Arg(16)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_lcms2_u8, srgb_to_cmyk_smooth, kSrgbCmykSmooth)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_lcms2_u8, cmyk_to_srgb_smooth, kCmykSrgbSmooth)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_lcms2_f32, srgb_to_lab, BuiltinProfile::Srgb, BuiltinProfile::LabD50)
    ->Arg(1)
    ->Arg(16)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_lcms2_f32, srgb_to_p3, BuiltinProfile::Srgb, BuiltinProfile::DisplayP3)
    ->Arg(1)
    ->Arg(16)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_lcms2_u16, srgb_to_p3, BuiltinProfile::Srgb, BuiltinProfile::DisplayP3)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_lcms2_u16, srgb_to_prophoto, BuiltinProfile::Srgb, BuiltinProfile::ProPhoto)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_lcms2_create, srgb_to_cmyk, BuiltinProfile::Srgb, BuiltinProfile::CoatedCmyk)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_lcms2_create, cmyk_to_srgb, BuiltinProfile::CoatedCmyk, BuiltinProfile::Srgb)
    ->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
