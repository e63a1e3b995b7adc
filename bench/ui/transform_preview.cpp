// - BM_TransformPreview: the level a transform of a side² lift shows at 2048 or less, made from the lift
//   in one pass as the canvas makes it on first need.
// - BM_PreviewCopy: a copy of the same lift, the floor any reduction pays to read it once.
// - BM_PeerResizeArea / BM_PeerShrink: OpenCV's area resize and libvips' shrink of the same pixels to
//   the last level's size, when those peers are installed.
// The preview and its peers run on 16 threads (the pool's limit, OpenCV's and libvips' thread
// counts) and name both sides' counts (support/thread_pair.hpp).
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <cstring>
#include <vector>

#include "support/thread_pair.hpp"
#include "ui/canvas/render/transform_textures.hpp"

#ifdef QV_PEER_OPENCV
#include <opencv2/imgproc.hpp>
#endif
#ifdef QV_PEER_VIPS
#include <vips/vips8>
#endif

using namespace qv;

namespace {

constexpr uint32_t kFit = 2048;

const ui::PremultipliedImage& lift(uint32_t side) {
  static ui::PremultipliedImage im;
  if (im.width != side) {
    im.width = im.height = side;
    im.bytes.resize(size_t{side} * side * 4);
    for (size_t i = 0; i < im.bytes.size(); ++i) im.bytes[i] = static_cast<uint8_t>(i * 31 % 253);
  }
  return im;
}

[[maybe_unused]] uint32_t fitted_side(uint32_t side) {
  while (side > kFit) side = (side + 1) / 2;
  return side;
}

void BM_TransformPreview(benchmark::State& st) {
  const ui::PremultipliedImage& src = lift(static_cast<uint32_t>(st.range(0)));
  const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 16);
  const qv::bench::ThreadPair pair(16, 16);
  for (auto _ : st) {
    uint32_t times = 1;
    for (uint32_t side = (src.width + 1) / 2; side > kFit; side = (side + 1) / 2) ++times;
    ui::PremultipliedImage level = ui::halve_image(src, times);
    benchmark::DoNotOptimize(level.bytes.data());
  }
  pair.report(st);
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(src.bytes.size()));
}
BENCHMARK(BM_TransformPreview)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PreviewCopy(benchmark::State& st) {
  const ui::PremultipliedImage& src = lift(static_cast<uint32_t>(st.range(0)));
  std::vector<uint8_t> out(src.bytes.size());
  for (auto _ : st) {
    std::memcpy(out.data(), src.bytes.data(), out.size());
    benchmark::DoNotOptimize(out.data());
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(src.bytes.size()));
}
BENCHMARK(BM_PreviewCopy)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef QV_PEER_OPENCV
void BM_PeerResizeArea(benchmark::State& st) {
  const ui::PremultipliedImage& src = lift(static_cast<uint32_t>(st.range(0)));
  const int to = static_cast<int>(fitted_side(src.width));
  const cv::Mat in(static_cast<int>(src.height), static_cast<int>(src.width), CV_8UC4,
                   const_cast<uint8_t*>(src.bytes.data()));
  cv::Mat out;
  cv::setNumThreads(16);
  const qv::bench::ThreadPair pair(16, 16);
  for (auto _ : st) {
    cv::resize(in, out, cv::Size(to, to), 0, 0, cv::INTER_AREA);
    benchmark::DoNotOptimize(out.data);
  }
  pair.report(st);
}
BENCHMARK(BM_PeerResizeArea)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

#ifdef QV_PEER_VIPS
void BM_PeerShrink(benchmark::State& st) {
  const ui::PremultipliedImage& src = lift(static_cast<uint32_t>(st.range(0)));
  const double factor = static_cast<double>(src.width) / fitted_side(src.width);
  vips_concurrency_set(16);
  const qv::bench::ThreadPair pair(16, 16);
  for (auto _ : st) {
    vips::VImage in = vips::VImage::new_from_memory(const_cast<uint8_t*>(src.bytes.data()), src.bytes.size(),
                                                    static_cast<int>(src.width), static_cast<int>(src.height), 4,
                                                    VIPS_FORMAT_UCHAR);
    size_t length = 0;
    void* bytes = in.shrink(factor, factor).write_to_memory(&length);
    benchmark::DoNotOptimize(bytes);
    g_free(bytes);
  }
  pair.report(st);
}
BENCHMARK(BM_PeerShrink)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

#ifdef QV_PEER_VIPS
int main(int argc, char** argv) {
  if (VIPS_INIT(argv[0])) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  vips_shutdown();
  return 0;
}
#else
BENCHMARK_MAIN();
#endif
