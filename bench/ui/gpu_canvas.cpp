// The GPU canvas's upload side on a 4096 × 4096 composite: straight-alpha floats packed into
// premultiplied RGBA8 and RGBA16F texels, against OpenCV doing the same conversion and
// premultiplication; and one 4096 × 4096 tile uploaded with its whole mip chain rebuilt on the headless
// context (Mesa's software rasteriser where there is no GPU), against libvips halving the same image
// down to one pixel; a small patch's mips rebuilt by the GPU's pass or on the CPU; and a one-tile edit
// reaching the tiles through the GPU compositor or the CPU. A pooled copy of the composite's bytes gives
// the packing's memory floor. A document of the largest size refreshed as the window its view needs,
// fitted and at 100 %. The rows read against a peer name both sides' thread counts
// (support/thread_pair.hpp): the packing on 1 and 16 threads, OpenCV's conversion by row bands on 16
// (its array operations run on one thread whatever it is given; each pixel converts alone); the mip
// chain on 16, Mesa's software rasteriser given as many threads as libvips.
#include "ui/canvas/render/gpu_canvas.hpp"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <tbb/global_control.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "doc/document.hpp"
#include "engine/engine.hpp"
#include "gpu/gl/gl_context.hpp"
#include "gpu/health/health.hpp"
#include "raster/surface.hpp"
#include "support/bench_surfaces.hpp"
#include "support/pooled_memcpy.hpp"
#include "support/thread_pair.hpp"
#include "ui/canvas/render/gpu_status.hpp"
#include "ui/canvas/render/pack.hpp"
#include "ui/state/app_state.hpp"

#ifdef QV_PEER_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "support/opencv_bands.hpp"
#endif
#ifdef QV_PEER_VIPS
#include <vips/vips8>
#endif

namespace {

using namespace qv;

constexpr int kEdge = 4096;
constexpr int kThreads = 16;
constexpr size_t kPixels = size_t{kEdge} * kEdge;

const std::vector<float>& composite_floats() {
  static const std::vector<float> v = [] {
    std::vector<float> f(kPixels * 4);
    uint32_t h = 2463534242u;
    for (size_t i = 0; i < f.size(); ++i) {
      h ^= h << 13;
      h ^= h >> 17;
      h ^= h << 5;
      f[i] = static_cast<float>(h % 1000) / 999.0f;
    }
    return f;
  }();
  return v;
}

void BM_PackCanvasPixels(benchmark::State& state) {
  const auto format = static_cast<ui::CanvasFormat>(state.range(0));
  const std::vector<float>& px = composite_floats();
  std::vector<uint8_t> out;
  const int threads = static_cast<int>(state.range(1));
  const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(threads));
  const qv::bench::ThreadPair pair(threads, threads);
  for (auto _ : state) {
    ui::pack_canvas_pixels(format, px, out);
    benchmark::DoNotOptimize(out.data());
  }
  pair.report(state);
  state.SetLabel(std::string(ui::canvas_format_name(format)));
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPixels));
}
BENCHMARK(BM_PackCanvasPixels)
    ->ArgsProduct({{0, 1}, {1, kThreads}})
    ->ArgNames({"format", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The memory floor of the packing on the whole pool: the composite's 256 MB of floats copied, the bytes
// every pack reads (it writes a quarter or a half of them).
void BM_PoolMemcpy(benchmark::State& state) {
  const std::vector<float>& px = composite_floats();
  std::vector<uint8_t> out(px.size() * sizeof(float));
  tbb::task_arena arena;
  for (auto _ : state) {
    bench::pooled_memcpy(arena, out.data(), reinterpret_cast<const uint8_t*>(px.data()), out.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPixels));
}
BENCHMARK(BM_PoolMemcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef QV_PEER_OPENCV
// The same work with OpenCV: 8 bits by scaling conversion and its premultiplication; half floats by
// premultiplying the colour planes and converting.
void BM_OpenCvPack(benchmark::State& state) {
  const bool half = state.range(0) == 1;
  const int threads = static_cast<int>(state.range(1));
  cv::setNumThreads(threads);
  const cv::Mat src(kEdge, kEdge, CV_32FC4, const_cast<float*>(composite_floats().data()));
  cv::Mat dst(kEdge, kEdge, half ? CV_16FC4 : CV_8UC4);
  auto pack_rows = [&](int32_t y0, int32_t y1) {
    const cv::Mat in = src.rowRange(y0, y1);
    cv::Mat tmp, out = dst.rowRange(y0, y1);
    if (half) {
      std::vector<cv::Mat> planes;
      cv::split(in, planes);
      for (int c = 0; c < 3; ++c) cv::multiply(planes[size_t(c)], planes[3], planes[size_t(c)]);
      cv::merge(planes, tmp);
      tmp.convertTo(out, CV_16FC4);
    } else {
      in.convertTo(tmp, CV_8UC4, 255.0);
      cv::cvtColor(tmp, out, cv::COLOR_RGBA2mRGBA);
    }
  };
  auto pack = [&] {
    if (threads == 1)
      pack_rows(0, kEdge);
    else
      bench::for_row_bands(kEdge, 4 * threads, pack_rows);
  };
  if (threads > 1) {
    pack_rows(0, kEdge);
    const cv::Mat whole = dst.clone();
    pack();
    if (!bench::same_as_whole(state, whole, dst)) return;
  }
  const bench::ThreadPair pair(threads, threads);
  for (auto _ : state) {
    pack();
    benchmark::DoNotOptimize(dst.data);
  }
  pair.report(state);
  state.SetLabel(half ? "Rgba16Float" : "Rgba8Unorm");
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPixels));
}
BENCHMARK(BM_OpenCvPack)
    ->ArgsProduct({{0, 1}, {1, kThreads}})
    ->ArgNames({"format", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#endif

void BM_CanvasUploadWithMips(benchmark::State& state) {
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
  const qv::bench::ThreadPair pair(kThreads, kThreads);
  for (auto _ : state) {
    if (!canvas->write_texture_rect(d.id, 0, 0, kEdge, kEdge, packed)) state.SkipWithError("write refused");
    glFinish();
  }
  pair.report(state);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPixels));
}
BENCHMARK(BM_CanvasUploadWithMips)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 300000 × 300000 document filled with one colour, refreshed as its window on the canvas: /0 fitted
// (the page sampled at texels of 128 pixels), /1 at 100 % (the document's own pixels around what a
// 1280 × 800 view shows). Each refresh moves the view past the window's margin, so each one
// composites and uploads a whole window.
void BM_CanvasWindowRefresh(benchmark::State& state) {
  auto ctx = gpu::gl::HeadlessGlContext::create();
  if (!ctx) {
    state.SkipWithError("no GL context");
    return;
  }
  auto canvas = ui::GpuCanvas::create(gpu::GpuHealth{}, {});
  constexpr uint32_t kSide = 300000;
  doc::Document d = doc::new_document("w", kSide, kSide, raster::ColorMode::Rgb, raster::SampleType::U8);
  const std::array<float, 4> fill{0.8f, 0.2f, 0.1f, 1.0f};
  d.layers.push_back(doc::new_layer(
      "Fill", raster::new_surface_with_default({raster::ColorMode::Rgb, raster::SampleType::U8, true}, fill)));
  const bool fitted = state.range(0) == 0;
  const float scale = fitted ? 0.004f : 1.0f;
  const std::array<geom::Rect, 2> views =
      fitted ? std::array<geom::Rect, 2>{geom::Rect{0, 0, 300000, 300000}, geom::Rect{0, 0, 300000, 300000}}
             : std::array<geom::Rect, 2>{geom::Rect{0, 0, 1280, 800}, geom::Rect{100000, 100000, 101280, 100800}};
  uint64_t texels = 0;
  size_t i = 0;
  for (auto _ : state) {
    const ui::RefreshReport r =
        canvas->refresh_document_texture(d.id, d, std::nullopt, false, ui::CanvasViewRequest{views[i++ % 2], scale});
    if (r.mode != "window") state.SkipWithError("not refreshed as a window");
    texels += r.pixels;
    glFinish();
  }
  state.SetItemsProcessed(static_cast<int64_t>(texels));
}
BENCHMARK(BM_CanvasWindowRefresh)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The coarse picture of an A4 page at 300 ppi (2480 × 3508) after a key that moved every line of its
// text: the page's white background and a layer of text-like rows over its box, the text layer's
// tiles replaced before each picture (a reflow), and the view's window at a quarter (each texel 4 × 4
// pixels) composited and packed into 8-bit texels, as the canvas does when it draws a coarse picture.
// /kept:0 reduces every layer again, /kept:1 keeps the reduced copies between pictures (the background
// is taken as it was); /cmyk:1 the page in CMYK, converted to the display.
void BM_CoarsePictureAfterReflow(benchmark::State& state) {
  const bool kept = state.range(0) == 1, cmyk = state.range(1) == 1;
  const raster::ColorMode mode = cmyk ? raster::ColorMode::Cmyk : raster::ColorMode::Rgb;
  constexpr uint32_t kW = 2480, kH = 3508;
  doc::Document d = doc::new_document("poster", kW, kH, mode, raster::SampleType::U8);
  const raster::PixelFormat format{mode, raster::SampleType::U8, true};
  raster::Surface page = raster::new_surface(format);
  const std::vector<float> white = cmyk ? std::vector<float>{0, 0, 0, 0, 1} : std::vector<float>{1, 1, 1, 1};
  if (!raster::fill_region(page, {0, 0, static_cast<int32_t>(kW), static_cast<int32_t>(kH)}, white))
    return state.SkipWithError("no page");
  d.layers.push_back(doc::new_layer("Background", std::move(page)));
  d.layers.push_back(doc::new_layer("Text", raster::new_surface(format)));
  const geom::Rect box{80, 80, 2400, 3420};
  const size_t bpp = raster::bytes_per_pixel(format);
  // Rows of dark strokes 40 pixels apart, shifted by `shift` columns: a page of text, and the same
  // page reflowed. The two take turns, so every picture finds the text layer's tiles replaced since the
  // last one (the kept copies hold only what the last picture used).
  const auto text_layer = [&](int32_t shift) {
    raster::Surface text = raster::new_surface(format);
    std::vector<uint8_t> px(static_cast<size_t>(box.area()) * bpp, 0);
    for (int32_t y = box.y0; y < box.y1; ++y) {
      if ((y - box.y0) % 40 >= 28) continue;
      for (int32_t x = box.x0; x < box.x1; ++x) {
        if (((x + shift) / 3 + (y / 40) * 7) % 11 >= 6) continue;
        uint8_t* p = px.data() + (static_cast<size_t>(y - box.y0) * static_cast<size_t>(box.width()) +
                                  static_cast<size_t>(x - box.x0)) * bpp;
        if (cmyk) p[3] = 230;  // black ink
        p[bpp - 1] = 255;
      }
    }
    (void)raster::write_region_raw(text, box, px);
    return text;
  };
  const std::array<raster::Surface, 2> texts{text_layer(0), text_layer(5)};
  const ui::CanvasWindow window = ui::canvas_view_window(kW, kH, ui::CanvasViewRequest{{0, 0, kW, kH}, 0.2f});
  const geom::Rect texels{0, 0, static_cast<int32_t>(window.width), static_cast<int32_t>(window.height)};
  compose::ReducedCopies copies;
  std::vector<uint8_t> packed;
  // The display transform made once before the timing, as the window has it from its first frame.
  (void)ui::CanvasWindowComposite(d, window, {0, 0, 1, 1}).band({0, 0, 1, 1});
  size_t turn = 0;
  const qv::bench::ThreadPair pair(kThreads, 0);
  for (auto _ : state) {
    std::get<raster::Surface>(d.layers[1].content) = texts[turn++ % 2];
    const ui::CanvasWindowComposite composite(d, window, texels, kept ? &copies : nullptr);
    const compose::RgbaBuffer px = composite.band(texels);
    ui::pack_canvas_pixels(ui::CanvasFormat::Rgba8Unorm, px.pixels, packed);
    benchmark::DoNotOptimize(packed.data());
  }
  pair.report(state);
  state.counters["texels"] = static_cast<double>(texels.area());
}
BENCHMARK(BM_CoarsePictureAfterReflow)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"kept", "cmyk"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A patch of side range(0) written into a 4096² tile and its mip chain rebuilt: /0 by the mip pass
// on the GPU, /1 on the CPU (the path a software rasteriser takes for small patches), until the
// context has finished.
void BM_CanvasMipPatch(benchmark::State& state) {
  auto ctx = gpu::gl::HeadlessGlContext::create();
  if (!ctx) {
    state.SkipWithError("no GL context");
    return;
  }
  ui::GpuCanvas::Options o;
  o.tile_env = std::to_string(kEdge);
  auto canvas = ui::GpuCanvas::create(gpu::GpuHealth{}, o);
  const doc::Document d = doc::new_document("b", kEdge, kEdge, raster::ColorMode::Rgb, raster::SampleType::U8);
  canvas->set_cpu_mip_patch_limit(0);
  (void)canvas->refresh_document_texture(d.id, d, std::nullopt);
  const auto side = static_cast<uint32_t>(state.range(0));
  const bool cpu = state.range(1) == 1;
  canvas->set_cpu_mip_patch_limit(cpu ? UINT64_MAX : 0);
  std::vector<uint8_t> packed;
  ui::pack_canvas_pixels(ui::CanvasFormat::Rgba8Unorm,
                         std::span<const float>(composite_floats()).first(size_t{side} * side * 4), packed);
  uint32_t n = 0;
  for (auto _ : state) {
    const uint32_t x = (n * 977) % (kEdge - side), y = (n * 613) % (kEdge - side);
    ++n;
    if (!canvas->write_texture_rect(d.id, x, y, side, side, packed)) state.SkipWithError("write refused");
    glFinish();
  }
  if (cpu != (canvas->cpu_mip_patches() > 0)) state.SkipWithError("took the other path");
  state.SetLabel(cpu ? "cpu patch" : "gpu mips");
  state.SetItemsProcessed(int64_t(state.iterations()) * side * side);
}
BENCHMARK(BM_CanvasMipPatch)
    ->ArgsProduct({{1, 16, 64, 256, 512, 1024}, {0, 1}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// A 256² edit of the top layer of a ten-layer 2048² document until the GPU canvas's tiles hold it:
// /0 through the GPU compositor (its pages cached), /1 on the CPU (`QUORVANE_CPU_COMPOSE`) and uploaded.
void BM_GpuCanvasTileEdit(benchmark::State& st) {
  auto ctx = gpu::gl::HeadlessGlContext::create();
  if (!ctx) {
    st.SkipWithError("no GL context");
    return;
  }
  constexpr int32_t kSide = 2048;
  auto s = ui::new_app_state(engine::new_engine(), ui::PlatformServices{});
  doc::Document d = doc::new_document("big", kSide, kSide, raster::ColorMode::Rgb, raster::SampleType::U8);
  const raster::Surface pixels = bench::full_rgba8_surface(kSide);
  for (int i = 0; i < 10; ++i) {
    doc::Layer layer = doc::new_layer("layer " + std::to_string(i), pixels);
    layer.opacity = i == 0 ? 1.0f : 0.5f;
    layer.blend = i % 2 ? color::BlendMode::Multiply : color::BlendMode::Normal;
    d.layers.push_back(std::move(layer));
  }
  engine::add_document(s->engine, std::move(d));
  if (!ui::install_gpu_canvas(*s)) {
    st.SkipWithError("no GPU canvas");
    return;
  }
  if (st.range(0) == 1) setenv("QUORVANE_CPU_COMPOSE", "1", 1);
  (void)ui::refresh_gpu_canvas(*s, 0);
  engine::DocumentSlot& slot = s->engine.slots[0];
  int n = 0;
  for (auto _ : st) {
    st.PauseTiming();
    doc::Document e = *slot.document;
    auto& surface = std::get<raster::Surface>(e.layers.back().content);
    const int32_t tx = (n * 7) % (kSide / raster::kTileSize), ty = (n * 3) % (kSide / raster::kTileSize);
    const std::array<float, 4> c{static_cast<float>(n % 256) / 255.0f, 0.2f, 0.7f, 1.0f};
    raster::insert_tile(surface, {tx, ty}, raster::solid_tile(surface.format, c));
    slot.document = std::make_shared<const doc::Document>(std::move(e));
    ++slot.revision;
    slot.dirty_region = geom::Rect{tx * raster::kTileSize, ty * raster::kTileSize, (tx + 1) * raster::kTileSize,
                                   (ty + 1) * raster::kTileSize};
    ++n;
    st.ResumeTiming();
    benchmark::DoNotOptimize(ui::refresh_gpu_canvas(*s, 0));
    glFinish();
  }
  unsetenv("QUORVANE_CPU_COMPOSE");
  const std::string want = st.range(0) == 1 ? "rect" : "gpu-rect";
  if (s->canvas.perf.last_refresh != want) st.SkipWithError(("refreshed as " + s->canvas.perf.last_refresh).c_str());
  st.SetLabel(s->canvas.perf.last_refresh);
}
BENCHMARK(BM_GpuCanvasTileEdit)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef QV_PEER_VIPS
void BM_VipsMipChain(benchmark::State& state) {
  vips_concurrency_set(kThreads);
  std::vector<uint8_t> packed;
  ui::pack_canvas_pixels(ui::CanvasFormat::Rgba8Unorm, composite_floats(), packed);
  const vips::VImage base = vips::VImage::new_from_memory(packed.data(), packed.size(), kEdge, kEdge, 4, VIPS_FORMAT_UCHAR);
  const qv::bench::ThreadPair pair(kThreads, kThreads);
  for (auto _ : state) {
    vips::VImage level = base;
    while (level.width() > 1 || level.height() > 1) {
      level = level.shrink(level.width() > 1 ? 2.0 : 1.0, level.height() > 1 ? 2.0 : 1.0).copy_memory();
      benchmark::DoNotOptimize(level.data());
    }
  }
  pair.report(state);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPixels));
}
BENCHMARK(BM_VipsMipChain)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

int main(int argc, char** argv) {
  // Mesa's software rasteriser, where there is no GPU, draws on as many threads as the peer is given.
  setenv("LP_NUM_THREADS", std::to_string(kThreads).c_str(), 0);
#ifdef QV_PEER_VIPS
  if (VIPS_INIT(argv[0])) return 1;
#endif
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
