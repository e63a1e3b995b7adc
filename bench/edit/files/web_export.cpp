// The web export encoder over a 6000 x 4000 straight-alpha RGBA composite (a smooth gradient with fine
// detail, opaque), and libvips saving the same pixels as 8-bit RGB.
#include "edit/files/web_export.hpp"

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "color/color.hpp"
#include "support/thread_pair.hpp"

#ifdef QV_PEER_VIPS
#include <vips/vips8>
#endif

namespace {

constexpr uint32_t kW = 6000, kH = 4000;

const std::vector<float>& picture() {
  static const std::vector<float> px = [] {
    std::vector<float> out(size_t(kW) * kH * 4);
    for (uint32_t y = 0; y < kH; ++y)
      for (uint32_t x = 0; x < kW; ++x) {
        float* p = out.data() + 4 * (size_t(y) * kW + x);
        p[0] = float(x) / kW;
        p[1] = float(y) / kH;
        p[2] = 0.5f + 0.5f * std::sin(float(x + y) * 0.05f);
        p[3] = 1.0f;
      }
    return out;
  }();
  return px;
}

const std::vector<uint8_t>& picture_rgb8() {
  static const std::vector<uint8_t> rgb = [] {
    const std::vector<float>& px = picture();
    std::vector<uint8_t> out(size_t(kW) * kH * 3);
    for (size_t i = 0; i < size_t(kW) * kH; ++i)
      for (int c = 0; c < 3; ++c) out[3 * i + c] = uint8_t(std::lround(px[4 * i + c] * 255.0f));
    return out;
  }();
  return rgb;
}

void run(benchmark::State& state, qv::codecs::WebFormat format) {
  const std::vector<float>& px = picture();
  qv::codecs::WebExportSettings s;
  s.format = format;
  s.quality = 80;
  size_t bytes = 0;
  const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 16);
  const qv::bench::ThreadPair pair(16, 16);
  for (auto _ : state) {
    auto r = qv::edit::encode_web_export(px, kW, {0, 0, int32_t(kW), int32_t(kH)}, s, std::nullopt,
                                         std::nullopt, 72.0f, false);
    if (!r) state.SkipWithError(r.error().text().c_str());
    bytes = r ? r->bytes.size() : 0;
    benchmark::DoNotOptimize(bytes);
  }
  pair.report(state);
  state.counters["MB"] = double(bytes) / 1e6;
}

void BM_Png8(benchmark::State& state) {
  run(state, qv::codecs::WebFormat::Png8);
}
void BM_Png24(benchmark::State& state) {
  run(state, qv::codecs::WebFormat::Png24);
}
void BM_Jpeg(benchmark::State& state) {
  run(state, qv::codecs::WebFormat::Jpeg);
}
// The two stages of PNG-8 alone: the palette from the picture's samples, then the mapping with error
// diffusion (blocks of its rows run as a wavefront, each block once the row above is a little ahead).
void BM_Png8Palette(benchmark::State& state) {
  const std::vector<float>& px = picture();
  std::vector<float> samples;
  for (size_t i = 0; i < px.size() / 4; i += 23)
    samples.insert(samples.end(), px.begin() + 4 * i, px.begin() + 4 * i + 4);
  for (auto _ : state) {
    auto p = qv::algo::build_palette(samples, qv::algo::PaletteKind::Selective, 256);
    benchmark::DoNotOptimize(p);
  }
}
// The median cut and the refinement passes of a Selective palette, on the Lab points of the distinct
// colours among the same samples the PNG-8 export takes.
std::vector<qv::algo::ColorPoint> lab_points() {
  const std::vector<float>& px = picture();
  std::vector<uint32_t> counts(size_t{1} << 24, 0);
  const auto byte = [](float v) { return uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
  for (size_t i = 0; i < px.size() / 4; i += 23)
    ++counts[byte(px[4 * i]) << 16 | byte(px[4 * i + 1]) << 8 | byte(px[4 * i + 2])];
  std::vector<qv::algo::ColorPoint> points;
  for (uint32_t k = 0; k < counts.size(); ++k)
    if (counts[k])
      points.push_back({qv::color::srgb_to_lab({float(k >> 16) / 255.0f, float((k >> 8) & 255) / 255.0f,
                                                float(k & 255) / 255.0f}),
                        counts[k]});
  return points;
}
void BM_Png8MedianCut(benchmark::State& state) {
  const std::vector<qv::algo::ColorPoint> points = lab_points();
  for (auto _ : state) {
    auto means = qv::algo::median_cut(points, 256);
    benchmark::DoNotOptimize(means);
  }
  state.counters["points"] = double(points.size());
}
void BM_Png8Refine(benchmark::State& state) {
  const std::vector<qv::algo::ColorPoint> points = lab_points();
  const std::vector<std::array<float, 3>> start = qv::algo::median_cut(points, 256);
  for (auto _ : state) {
    auto means = start;
    qv::algo::refine_palette(points, means, 4);
    benchmark::DoNotOptimize(means);
  }
}
// The argument caps the pool's threads (0: its default).
void BM_Png8MapDiffusion(benchmark::State& state) {
  std::optional<tbb::global_control> threads;
  if (state.range(0) > 0)
    threads.emplace(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(state.range(0)));
  const std::vector<float>& px = picture();
  const qv::algo::Palette palette = qv::algo::uniform_palette(256);
  for (auto _ : state) {
    auto idx = qv::algo::palette_indices(px, kW, 0, palette, qv::algo::DitherKind::Diffusion, 0.88f, false, 0);
    benchmark::DoNotOptimize(idx);
  }
}
BENCHMARK(BM_Png8Palette)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Png8MedianCut)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Png8Refine)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Png8MapDiffusion)->Arg(1)->Arg(4)->Arg(8)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Png8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Png24)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Jpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

#ifdef QV_PEER_VIPS
// libvips writes PNG and JPEG through one encoder stream, which kept one thread busy whatever it was
// given, and one stream cannot be split into bands: the peer rows run on one thread, beside ours on 16.
void peer(benchmark::State& state, bool png) {
  const std::vector<uint8_t>& rgb = picture_rgb8();
  size_t bytes = 0;
  vips_concurrency_set(1);
  const qv::bench::ThreadPair pair(16, 1);
  for (auto _ : state) {
    vips::VImage in = vips::VImage::new_from_memory(const_cast<uint8_t*>(rgb.data()), rgb.size(), kW, kH, 3,
                                                    VIPS_FORMAT_UCHAR);
    void* buf = nullptr;
    size_t len = 0;
    if (png)
      in.write_to_buffer(".png", &buf, &len);
    else
      in.write_to_buffer(".jpg", &buf, &len, vips::VImage::option()->set("Q", 80));
    bytes = len;
    g_free(buf);
  }
  pair.report(state);
  state.counters["MB"] = double(bytes) / 1e6;
}
void BM_PeerVipsPngsave(benchmark::State& state) {
  peer(state, true);
}
void BM_PeerVipsJpegsave(benchmark::State& state) {
  peer(state, false);
}
BENCHMARK(BM_PeerVipsPngsave)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PeerVipsJpegsave)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef QV_PEER_VIPS
  if (VIPS_INIT(argv[0])) return 1;
  vips_cache_set_max(0);
#endif
  picture();
  picture_rgb8();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
#ifdef QV_PEER_VIPS
  vips_shutdown();
#endif
  return 0;
}
