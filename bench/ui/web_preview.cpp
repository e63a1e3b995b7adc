// The Save for Web dialog's JPEG preview of a 1-megapixel picture at quality 60: the export's own encode
// of the composite (matte, conversion to bytes, the JPEG writer) against TurboJPEG compressing the same
// 8-bit pixels directly, in one program so the ratio is read from one run.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "codecs/web/web_settings.hpp"
#include "edit/files/web_export.hpp"

using namespace qv;

namespace {

constexpr uint32_t kW = 1000, kH = 1000;

// A smooth two-axis ramp with a little texture, opaque: neither trivially compressible nor noise.
std::vector<float> picture() {
  std::vector<float> px(size_t{kW} * kH * 4);
  for (uint32_t y = 0; y < kH; ++y)
    for (uint32_t x = 0; x < kW; ++x) {
      float* p = &px[(size_t{y} * kW + x) * 4];
      p[0] = static_cast<float>(x) / kW;
      p[1] = static_cast<float>(y) / kH;
      p[2] = 0.5f + 0.25f * std::sin(static_cast<float>(x + y) * 0.05f);
      p[3] = 1;
    }
  return px;
}

void BM_WebPreviewJpeg(benchmark::State& st) {
  const std::vector<float> px = picture();
  codecs::WebExportSettings settings;
  settings.format = codecs::WebFormat::Jpeg;
  settings.quality = 60;
  settings.metadata = codecs::WebMetadata::None;
  size_t bytes = 0;
  for (auto _ : st) {
    auto encoded =
        edit::encode_web_export(px, kW, {0, 0, kW, kH}, settings, std::nullopt, std::nullopt, 72, false);
    if (!encoded) {
      st.SkipWithError(encoded.error().text().c_str());
      break;
    }
    bytes = encoded->bytes.size();
    benchmark::DoNotOptimize(encoded->bytes.data());
  }
  st.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_WebPreviewJpeg)->Unit(benchmark::kMillisecond);

// The peer: TurboJPEG over the same picture as 8-bit RGB, 4:2:0 at quality 60.
void BM_WebPreviewJpegTurbo(benchmark::State& st) {
  const std::vector<float> px = picture();
  std::vector<uint8_t> rgb(size_t{kW} * kH * 3);
  for (size_t i = 0; i < size_t{kW} * kH; ++i)
    for (size_t c = 0; c < 3; ++c) rgb[i * 3 + c] = static_cast<uint8_t>(std::lround(px[i * 4 + c] * 255.0f));
  tjhandle tj = tjInitCompress();
  unsigned long size = 0;
  for (auto _ : st) {
    unsigned char* out = nullptr;
    size = 0;
    if (tjCompress2(tj, rgb.data(), kW, 0, kH, TJPF_RGB, &out, &size, TJSAMP_420, 60, 0) != 0) {
      st.SkipWithError(tjGetErrorStr2(tj));
      break;
    }
    benchmark::DoNotOptimize(out);
    tjFree(out);
  }
  st.counters["bytes"] = static_cast<double>(size);
  tjDestroy(tj);
}
BENCHMARK(BM_WebPreviewJpegTurbo)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
