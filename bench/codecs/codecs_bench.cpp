// PNG encode (ours on 1 and 16 threads; libpng runs on one, so ours on one thread is the row read
// against it, named so by the thread counters of support/thread_pair.hpp), PNG decode (ours vs libspng) and
// JPEG decode (ours vs TurboJPEG) on the same synthetic photo-like images. Compressed sizes are reported as
// counters so the size ratio is read from the same run.
#include <benchmark/benchmark.h>
#include <png.h>
#include <spng.h>
#include <tbb/global_control.h>
#include <turbojpeg.h>

#include <chrono>
#include <cmath>

#include "codecs/image/codec.hpp"
#include "codecs/jpeg/jpeg.hpp"
#include "codecs/png/png.hpp"
#include "support/thread_pair.hpp"

namespace {
using namespace qv::codecs;

// Smooth gradients with a little noise: compresses like a photograph, not like random bytes.
DecodedImage photo(uint32_t w, uint32_t h, ImageColorType c) {
  const uint32_t ch = channel_count(c);
  std::vector<uint8_t> px(size_t{w} * h * ch);
  uint32_t r = 12345;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      r = r * 1664525u + 1013904223u;
      const int noise = static_cast<int>((r >> 28) & 7) - 3;
      uint8_t* p = px.data() + (size_t{y} * w + x) * ch;
      const double fx = x / double(w), fy = y / double(h);
      const int v[4] = {int(128 + 100 * std::sin(fx * 9 + fy * 3)), int(128 + 90 * std::cos(fy * 7 - fx * 2)),
                        int(255 * fx * fy), 255 - int(40 * fy)};
      for (uint32_t k = 0; k < ch; ++k) p[k] = static_cast<uint8_t>(std::clamp(v[k] + (k < 3 ? noise : 0), 0, 255));
    }
  }
  return *new_decoded_image(w, h, c, ImageSampleType::U8, std::move(px));
}

// CPU seconds of the whole process (all threads): on a shared machine the wall-clock ratio depends
// on what else runs, while CPU per image shows what the parallel path costs.
using qv::bench::process_cpu_seconds;

const DecodedImage& big_rgba() {
  static const DecodedImage img = photo(6000, 4000, ImageColorType::Rgba);  // 24 Mpx
  return img;
}

std::vector<uint8_t> libpng_encode(const DecodedImage& img, int level) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &out, [](png_structp p, png_bytep d, size_t n) {
        auto* v = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
        v->insert(v->end(), d, d + n);
      },
      nullptr);
  png_set_IHDR(png, info, img.width, img.height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, level);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_write_info(png, info);
  std::vector<png_bytep> rows(img.height);
  for (uint32_t y = 0; y < img.height; ++y) rows[y] = const_cast<png_bytep>(img.pixels.data() + y * img.row_bytes());
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Args: the compression level and the threads (the encoder's bands are as many as the machine's
// cores whatever the pool is given, so the bytes are the same on 1 thread).
void BM_PngEncode_Parallel_24Mpx(benchmark::State& state) {
  const auto& img = big_rgba();
  EncodeOptions o;
  o.png_compression = static_cast<PngCompression>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(threads));
  size_t bytes = 0;
  const double cpu0 = process_cpu_seconds();
  const qv::bench::ThreadPair pair(threads, 1);
  for (auto _ : state) {
    auto f = encode_image(img, ImageFormat::Png, o);
    bytes = f->size();
    benchmark::DoNotOptimize(f->data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["all_threads_cpu_s"] = (process_cpu_seconds() - cpu0) / static_cast<double>(state.iterations());
  pair.report(state);
}
BENCHMARK(BM_PngEncode_Parallel_24Mpx)
    ->ArgNames({"level", "threads"})
    ->ArgsProduct({{1, 2, 3}, {1, 16}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_PngEncode_LibpngSingle_24Mpx(benchmark::State& state) {
  const auto& img = big_rgba();
  static constexpr int kLevel[4] = {0, 1, 6, 9};
  size_t bytes = 0;
  const double cpu0 = process_cpu_seconds();
  const qv::bench::ThreadPair pair(1, 1);
  for (auto _ : state) {
    auto f = libpng_encode(img, kLevel[state.range(0)]);
    bytes = f.size();
    benchmark::DoNotOptimize(f.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["all_threads_cpu_s"] = (process_cpu_seconds() - cpu0) / static_cast<double>(state.iterations());
  pair.report(state);
}
BENCHMARK(BM_PngEncode_LibpngSingle_24Mpx)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

const std::vector<uint8_t>& png_file() {
  static const std::vector<uint8_t> f = [] {
    EncodeOptions o;
    return *encode_image(photo(4000, 3000, ImageColorType::Rgb), ImageFormat::Png, o);
  }();
  return f;
}

void BM_PngDecode_Ours(benchmark::State& state) {
  const auto& f = png_file();
  for (auto _ : state) {
    auto img = decode_image(ImageFormat::Png, f, DecodeLimits{});
    benchmark::DoNotOptimize(img->pixels.data());
  }
}
BENCHMARK(BM_PngDecode_Ours)->Unit(benchmark::kMillisecond);

void BM_PngDecode_LibspngDirect(benchmark::State& state) {
  const auto& f = png_file();
  for (auto _ : state) {
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, f.data(), f.size());
    size_t n = 0;
    spng_decoded_image_size(ctx, SPNG_FMT_RGB8, &n);
    std::vector<uint8_t> out(n);
    spng_decode_image(ctx, out.data(), n, SPNG_FMT_RGB8, 0);
    spng_ctx_free(ctx);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_PngDecode_LibspngDirect)->Unit(benchmark::kMillisecond);

const std::vector<uint8_t>& jpeg_file() {
  static const std::vector<uint8_t> f = *encode_image(photo(4000, 3000, ImageColorType::Rgb), ImageFormat::Jpeg, {});
  return f;
}

void BM_JpegDecode_Ours(benchmark::State& state) {
  const auto& f = jpeg_file();
  for (auto _ : state) {
    auto img = decode_image(ImageFormat::Jpeg, f, DecodeLimits{});
    benchmark::DoNotOptimize(img->pixels.data());
  }
}
BENCHMARK(BM_JpegDecode_Ours)->Unit(benchmark::kMillisecond);

void BM_JpegDecode_TurboJpegDirect(benchmark::State& state) {
  const auto& f = jpeg_file();
  tjhandle h = tjInitDecompress();
  for (auto _ : state) {
    int w = 0, ht = 0, sub = 0, cs = 0;
    tjDecompressHeader3(h, f.data(), f.size(), &w, &ht, &sub, &cs);
    std::vector<uint8_t> out(size_t(w) * ht * 3);
    tjDecompress2(h, f.data(), f.size(), out.data(), w, 0, ht, TJPF_RGB, 0);
    benchmark::DoNotOptimize(out.data());
  }
  tjDestroy(h);
}
BENCHMARK(BM_JpegDecode_TurboJpegDirect)->Unit(benchmark::kMillisecond);

// Ours and the direct library call alternately inside each iteration, so both see the same load
// from whatever else runs on the machine; the counters give each side's mean time and their ratio.
template <typename Ours, typename Peer>
void alternate(benchmark::State& state, Ours ours, Peer peer) {
  double t_ours = 0, t_peer = 0;
  bool ours_first = true;
  auto timed = [](auto&& f) {
    const auto a = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count();
  };
  for (auto _ : state) {
    // Which side goes first alternates too, so neither always inherits the other's cache state.
    if (ours_first) {
      t_ours += timed(ours);
      t_peer += timed(peer);
    } else {
      t_peer += timed(peer);
      t_ours += timed(ours);
    }
    ours_first = !ours_first;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = t_ours / n;
  state.counters["peer_ms"] = t_peer / n;
  state.counters["ours_over_peer"] = t_ours / t_peer;
}

void BM_PngDecode_Alternating(benchmark::State& state) {
  const auto& f = png_file();
  alternate(
      state, [&] { benchmark::DoNotOptimize(decode_image(ImageFormat::Png, f, DecodeLimits{})->pixels.data()); },
      [&] {
        spng_ctx* ctx = spng_ctx_new(0);
        spng_set_png_buffer(ctx, f.data(), f.size());
        size_t n = 0;
        spng_decoded_image_size(ctx, SPNG_FMT_RGB8, &n);
        std::vector<uint8_t> out(n);
        spng_decode_image(ctx, out.data(), n, SPNG_FMT_RGB8, 0);
        spng_ctx_free(ctx);
        benchmark::DoNotOptimize(out.data());
      });
}
BENCHMARK(BM_PngDecode_Alternating)->Unit(benchmark::kMillisecond)->MinTime(3);

// One decode of one file on each side, so the TurboJPEG handle is made and dropped per decode as
// ours is.
void BM_JpegDecode_Alternating(benchmark::State& state) {
  const auto& f = jpeg_file();
  alternate(
      state, [&] { benchmark::DoNotOptimize(decode_image(ImageFormat::Jpeg, f, DecodeLimits{})->pixels.data()); },
      [&] {
        tjhandle h = tjInitDecompress();
        int w = 0, ht = 0, sub = 0, cs = 0;
        tjDecompressHeader3(h, f.data(), f.size(), &w, &ht, &sub, &cs);
        std::vector<uint8_t> out(size_t(w) * ht * 3);
        tjDecompress2(h, f.data(), f.size(), out.data(), w, 0, ht, TJPF_RGB, 0);
        tjDestroy(h);
        benchmark::DoNotOptimize(out.data());
      });
}
BENCHMARK(BM_JpegDecode_Alternating)->Unit(benchmark::kMillisecond)->MinTime(3);

// The marker walks alone: the part of our JPEG decode that the library does not do.
void BM_JpegMarkerWalk(benchmark::State& state) {
  const auto& f = jpeg_file();
  for (auto _ : state) benchmark::DoNotOptimize(walk_jpeg_markers(f).complete);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.size()));
}
BENCHMARK(BM_JpegMarkerWalk)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
