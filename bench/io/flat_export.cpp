// CMYK to sRGB of a 24-megapixel (6000 x 4000) 8-bit CMYK picture, as a flat export to a format without
// CMYK does it: through the built-in coated CMYK profile, relative colorimetric with black-point
// compensation. Ours runs in an arena of 1 and of 16 threads; lcms2 (the peer) converts the same bytes
// through the same profile bytes on as many (pixel bands side by side: its transform runs on the calling
// thread), its transform made once outside the timing, as ours is. The rows name both sides' thread
// counts (support/thread_pair.hpp).
// A pooled copy of the output's bytes on the same arenas gives the memory floor.
#include <benchmark/benchmark.h>
#include <tbb/task_arena.h>

#include <cmath>
#include <random>

#include "cms/builtin.hpp"
#include "codecs/image/decoded_image.hpp"
#include "io/flat.hpp"
#include "support/pooled_memcpy.hpp"
#include "support/thread_pair.hpp"

#if QV_PEER_LCMS2
#include <lcms2.h>

#include "support/peer_bands.hpp"
#endif

namespace {

constexpr uint32_t kWidth = 6000, kHeight = 4000;
constexpr size_t kPixels = size_t{kWidth} * kHeight;

// Smooth ink gradients with a little noise, like separated photographs.
const std::vector<uint8_t>& cmyk_bytes() {
  static const std::vector<uint8_t> bytes = [] {
    std::mt19937 rng(7);
    std::vector<uint8_t> v(kPixels * 4);
    for (size_t y = 0; y < kHeight; ++y)
      for (size_t x = 0; x < kWidth; ++x)
        for (size_t c = 0; c < 4; ++c) {
          const double f = 0.5 + 0.5 * std::sin(double(x) * (0.0007 + 0.0003 * double(c)) + double(y) * 0.001 * double(c + 1));
          v[(y * kWidth + x) * 4 + c] = uint8_t(std::min(255.0, f * 250.0 + double(rng() % 6)));
        }
    return v;
  }();
  return bytes;
}

void BM_CmykToSrgb24Mpx(benchmark::State& state) {
  auto image = qv::codecs::new_decoded_image(kWidth, kHeight, qv::codecs::ImageColorType::Cmyk,
                                            qv::codecs::ImageSampleType::U8, cmyk_bytes());
  if (!image) {
    state.SkipWithError("picture");
    return;
  }
  // The transform is made on the first conversion of the process and kept; the timing is the steady state.
  benchmark::DoNotOptimize(qv::io::convert_cmyk_to_srgb(*image));
  tbb::task_arena arena(int(state.range(0)));
  const qv::bench::ThreadPair pair(int(state.range(0)), int(state.range(0)));
  for (auto _ : state) {
    arena.execute([&] {
      auto rgb = qv::io::convert_cmyk_to_srgb(*image);
      benchmark::DoNotOptimize(rgb);
    });
  }
  pair.report(state);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPixels));
}
BENCHMARK(BM_CmykToSrgb24Mpx)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// The memory floor of the conversion on the same arenas: the 72 MB of RGB output copied from the
// CMYK bytes by the pool, into a buffer kept across iterations.
void BM_CmykToSrgb24Mpx_PooledMemcpy(benchmark::State& state) {
  const std::vector<uint8_t>& src = cmyk_bytes();
  std::vector<uint8_t> dst(kPixels * 3, 1);
  tbb::task_arena arena(int(state.range(0)));
  const qv::bench::ThreadPair pair(int(state.range(0)), int(state.range(0)));
  for (auto _ : state) {
    qv::bench::pooled_memcpy(arena, dst.data(), src.data(), dst.size());
    benchmark::DoNotOptimize(dst.data());
  }
  pair.report(state);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(dst.size()));
}
BENCHMARK(BM_CmykToSrgb24Mpx_PooledMemcpy)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

#if QV_PEER_LCMS2
void BM_CmykToSrgb24Mpx_lcms2(benchmark::State& state) {
  const auto& cmyk = *qv::cms::build_builtin_profile(qv::cms::BuiltinProfile::CoatedCmyk)->icc_bytes;
  const auto& srgb = *qv::cms::build_builtin_profile(qv::cms::BuiltinProfile::Srgb)->icc_bytes;
  cmsHPROFILE a = cmsOpenProfileFromMem(cmyk.data(), cmsUInt32Number(cmyk.size()));
  cmsHPROFILE b = cmsOpenProfileFromMem(srgb.data(), cmsUInt32Number(srgb.size()));
  cmsHTRANSFORM t = cmsCreateTransform(a, TYPE_CMYK_8, b, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC,
                                       cmsFLAGS_NOCACHE | cmsFLAGS_BLACKPOINTCOMPENSATION);
  cmsCloseProfile(a);
  cmsCloseProfile(b);
  const std::vector<uint8_t>& src = cmyk_bytes();
  std::vector<uint8_t> dst(kPixels * 3);
  // The transform converts each pixel alone (no cache), so on more threads 8 pixel bands a thread
  // convert side by side on the row's arena, checked against the whole call first.
  const int threads = int(state.range(0));
  tbb::task_arena arena(threads);
  auto convert = [&] {
    qv::bench::for_bands(arena, int64_t(kPixels), threads == 1 ? 1 : 8 * threads,
                         [&](int64_t p0, int64_t p1) {
                           cmsDoTransform(t, src.data() + size_t(p0) * 4, dst.data() + size_t(p0) * 3,
                                          cmsUInt32Number(p1 - p0));
                         });
  };
  if (threads > 1) {
    std::vector<uint8_t> whole(dst.size());
    cmsDoTransform(t, src.data(), whole.data(), cmsUInt32Number(kPixels));
    convert();
    if (!qv::bench::same_as_whole(state, whole.data(), dst.data(), whole.size())) {
      cmsDeleteTransform(t);
      return;
    }
  }
  const qv::bench::ThreadPair pair(threads, threads);
  for (auto _ : state) {
    convert();
    benchmark::DoNotOptimize(dst.data());
  }
  pair.report(state);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPixels));
  cmsDeleteTransform(t);
}
BENCHMARK(BM_CmykToSrgb24Mpx_lcms2)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace
BENCHMARK_MAIN();
