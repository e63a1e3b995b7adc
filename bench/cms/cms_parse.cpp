// Parse time of the coated CMYK profile (target: under 5 ms), and of a small matrix/shaper profile.
// A parse is one serial read of the bytes on both sides, so every row runs on one thread
// (support/thread_pair.hpp names the counts).
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include "cms/builtin.hpp"
#include "support/thread_pair.hpp"

#if QV_PEER_LCMS2
#include <lcms2.h>
#endif

namespace {

using namespace qv::cms;

const std::vector<uint8_t>& bytes_of(BuiltinProfile id) {
  return *build_builtin_profile(id)->icc_bytes;
}

void BM_parse(benchmark::State& state, BuiltinProfile id) {
  const auto& bytes = bytes_of(id);
  const tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
  const qv::bench::ThreadPair pair(1, 1);
  for (auto _ : state) {
    auto p = parse_icc_profile(bytes);
    if (!p) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(p);
  }
  pair.report(state);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK_CAPTURE(BM_parse, coated_cmyk, BuiltinProfile::CoatedCmyk)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_parse, srgb, BuiltinProfile::Srgb)->Unit(benchmark::kMicrosecond);

#if QV_PEER_LCMS2
// The peer opens lazily, so every tag our parser reads is read here too.
void BM_parse_lcms2(benchmark::State& state, BuiltinProfile id) {
  const auto& bytes = bytes_of(id);
  const cmsTagSignature tags[] = {cmsSigMediaWhitePointTag, cmsSigRedColorantTag,
                                  cmsSigGreenColorantTag,   cmsSigBlueColorantTag,
                                  cmsSigRedTRCTag,          cmsSigGreenTRCTag,
                                  cmsSigBlueTRCTag,         cmsSigAToB0Tag,
                                  cmsSigAToB1Tag,           cmsSigAToB2Tag,
                                  cmsSigBToA0Tag,           cmsSigBToA1Tag,
                                  cmsSigBToA2Tag,           cmsSigProfileDescriptionTag,
                                  cmsSigCopyrightTag};
  const qv::bench::ThreadPair pair(1, 1);
  for (auto _ : state) {
    cmsHPROFILE h = cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size()));
    for (auto t : tags) benchmark::DoNotOptimize(cmsReadTag(h, t));
    cmsCloseProfile(h);
  }
  pair.report(state);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK_CAPTURE(BM_parse_lcms2, coated_cmyk, BuiltinProfile::CoatedCmyk)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_parse_lcms2, srgb, BuiltinProfile::Srgb)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

BENCHMARK_MAIN();
