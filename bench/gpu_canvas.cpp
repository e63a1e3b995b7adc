// The GPU canvas's upload side on a 4096 × 4096 composite: straight-alpha floats packed into
// premultiplied RGBA8 and RGBA16F texels, against OpenCV doing the same conversion and
// premultiplication; and one 4096 × 4096 tile uploaded with its whole mip chain rebuilt on the headless
// context (Mesa's software rasteriser where there is no GPU), against libvips halving the same image
// down to one pixel.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <vector>

#include "doc/document.hpp"
#include "gpu/gl/gl_context.hpp"
#include "gpu/health/health.hpp"
#include "ui/canvas_pack.hpp"
#include "ui/gpu_canvas.hpp"

#ifdef QV_PEER_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#endif
#ifdef QV_PEER_VIPS
#include <vips/vips8>
#endif

namespace {

using namespace qv;

constexpr int kEdge = 4096;
// Widened to size_t before multiplying: 4096 × 4096 = 16,777,216 pixels, so the RGBA float image
// takes 268,435,456 bytes.
constexpr size_t kPixels = size_t{kEdge} * kEdge;

// Filled on the first call and then kept. Each benchmark fetches it before its timed loop, so
// generation is not measured and both sides of a comparison get identical pixels.
const std::vector<float>& composite_floats() {
  static const std::vector<float> v = [] {
    std::vector<float> f(kPixels * 4);
    // The seed must not be zero, since the xorshift steps would then yield zero forever.
    uint32_t h = 2463534242u;
    for (size_t i = 0; i < f.size(); ++i) {
      h ^= h << 13;
      h ^= h >> 17;
      h ^= h << 5;
      // The remainder runs from 0 to 999, so dividing by 999 reaches both ends: 0 gives 0.0 and
      // 999 gives 1.0. Alpha varies in the same way.
      f[i] = static_cast<float>(h % 1000) / 999.0f;
    }
    return f;
  }();
  return v;
}

void BM_PackCanvasPixels(benchmark::State& state) {
  // The argument is cast straight to the enum, so 0 and 1 must keep naming the formats that the
  // OpenCV peer labels for the same arguments.
  const auto format = static_cast<ui::CanvasFormat>(state.range(0));
  const std::vector<float>& px = composite_floats();
  std::vector<uint8_t> out;
  for (auto _ : state) {
    ui::pack_canvas_pixels(format, px, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetLabel(std::string(ui::canvas_format_name(format)));
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPixels));
}
BENCHMARK(BM_PackCanvasPixels)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef QV_PEER_OPENCV
// The same work with OpenCV: 8 bits by scaling conversion and its premultiplication; half floats by
// premultiplying the colour planes and converting.
void BM_OpenCvPack(benchmark::State& state) {
  cv::setNumThreads(16);
  const bool half = state.range(0) == 1;
  // Wraps the shared floats without copying. The cast only satisfies the constructor; src must
  // stay read-only here, because other benchmarks use the same vector.
  cv::Mat src(kEdge, kEdge, CV_32FC4, const_cast<float*>(composite_floats().data()));
  cv::Mat tmp, dst;
  std::vector<cv::Mat> planes;
  for (auto _ : state) {
    if (half) {
      cv::split(src, planes);
      // Stops before plane 3, so alpha is not multiplied by itself. The split refills the planes
      // on each pass, which keeps the products from accumulating: colour 0.5 under alpha 0.5 is
      // 0.25 every time.
      for (int c = 0; c < 3; ++c) cv::multiply(planes[size_t(c)], planes[3], planes[size_t(c)]);
      cv::merge(planes, tmp);
      tmp.convertTo(dst, CV_16FC4);
    } else {
      src.convertTo(tmp, CV_8UC4, 255.0);
      cv::cvtColor(tmp, dst, cv::COLOR_RGBA2mRGBA);
    }
    benchmark::DoNotOptimize(dst.data);
  }
  state.SetLabel(half ? "Rgba16Float" : "Rgba8Unorm");
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPixels));
}
// Wall-clock time, because CPU time of the main thread would leave out the work of OpenCV's other
// threads.
BENCHMARK(BM_OpenCvPack)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

void BM_CanvasUploadWithMips(benchmark::State& state) {
  // Declared before the canvas, so that it is destroyed after it.
  auto ctx = gpu::gl::HeadlessGlContext::create();
  if (!ctx) {
    state.SkipWithError("no GL context");
    return;
  }
  auto canvas = ui::GpuCanvas::create(gpu::GpuHealth{}, {});
  const doc::Document d = doc::new_document("b", kEdge, kEdge, raster::ColorMode::Rgb, raster::SampleType::U8);
  (void)canvas->refresh_document_texture(d.id, d, std::nullopt);
  std::vector<uint8_t> packed;
  ui::pack_canvas_pixels(ui::CanvasFormat::Rgba8Unorm, composite_floats(), packed);
  for (auto _ : state) {
    if (!canvas->write_texture_rect(d.id, 0, 0, kEdge, kEdge, packed)) state.SkipWithError("write refused");
    // Waits until the GL commands have completed; otherwise the time could cover little more than
    // queuing them.
    glFinish();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPixels));
}
BENCHMARK(BM_CanvasUploadWithMips)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef QV_PEER_VIPS
void BM_VipsMipChain(benchmark::State& state) {
  vips_concurrency_set(16);
  std::vector<uint8_t> packed;
  ui::pack_canvas_pixels(ui::CanvasFormat::Rgba8Unorm, composite_floats(), packed);
  // The image refers to the packed bytes without copying them, so the vector must outlive it.
  const vips::VImage base = vips::VImage::new_from_memory(packed.data(), packed.size(), kEdge, kEdge, 4, VIPS_FORMAT_UCHAR);
  for (auto _ : state) {
    vips::VImage level = base;
    // Continues until both sides are 1: from 4096 that is twelve halvings, 2048 down to 1. A side
    // already at 1 gets factor 1.0.
    while (level.width() > 1 || level.height() > 1) {
      // libvips evaluates lazily; copying to memory computes each level now, and the next one
      // shrinks those finished pixels instead of rerunning the chain.
      level = level.shrink(level.width() > 1 ? 2.0 : 1.0, level.height() > 1 ? 2.0 : 1.0).copy_memory();
      benchmark::DoNotOptimize(level.data());
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPixels));
}
BENCHMARK(BM_VipsMipChain)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef QV_PEER_VIPS
  // libvips has to be initialised before any benchmark uses it; a nonzero result ends the program.
  if (VIPS_INIT(argv[0])) return 1;
#endif
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
