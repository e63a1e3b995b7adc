// Every blend mode laid over a 4096 x 4096 straight-alpha RGBA float image (16 Mpx), one thread.
// Where pixman has the same operator it runs in the same program on the same bytes, through its
// float format (premultiplied; the inputs are valid either way), so the ratio is read from one run.
// Both sides measure the row kernel itself, so both run on one thread and name it
// (support/thread_pair.hpp).
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "color/blend.hpp"
#include "support/thread_pair.hpp"

#ifdef QV_PEER_PIXMAN
#include <pixman.h>
#endif

namespace {

using qv::color::BlendMode;

// The cases are registered during static initialisation: register_all walks the modes, adds one
// for our row kernel and, where pixman_op finds a counterpart, one for pixman. Both benchmarks use
// the single Images object. Blending overwrites its work buffer, so every iteration first calls
// reset, which copies the backdrop back with the clock stopped; without it each pass would blend
// over the result of the one before.
constexpr int kSide = 4096;
// 67,108,864 floats, or 256 MiB for each of the three buffers.
constexpr size_t kFloats = size_t{kSide} * kSide * 4;

struct Images {
  std::vector<float> backdrop, source, work;
  // The fixed seed makes the pixels repeat from run to run.
  Images() : backdrop(kFloats), source(kFloats), work(kFloats) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (size_t i = 0; i < kFloats; i += 4) {
      // Premultiplied-valid values (colour <= alpha) so both sides see meaningful pixels.
      const float ab = u(rng), as = u(rng);
      for (int c = 0; c < 3; ++c) {
        // A draw of 0.8 under an alpha of 0.5 is stored as 0.4.
        backdrop[i + c] = u(rng) * ab;
        source[i + c] = u(rng) * as;
      }
      backdrop[i + 3] = ab;
      source[i + 3] = as;
    }
  }
};

Images& images() {
  // Allocated by the first benchmark that runs, not at registration, so merely listing the cases
  // does not build the buffers.
  static Images im;
  return im;
}

void reset(benchmark::State& state, Images& im) {
  state.PauseTiming();
  std::memcpy(im.work.data(), im.backdrop.data(), kFloats * sizeof(float));
  state.ResumeTiming();
}

void BM_blend_over_rows(benchmark::State& state) {
  auto& im = images();
  const auto mode = static_cast<BlendMode>(state.range(0));
  const size_t row = size_t{kSide} * 4;
  const qv::bench::ThreadPair pair(1, 1);
  for (auto _ : state) {
    reset(state, im);
    // Each call takes one row of 16,384 floats; the work row is the backdrop going in and the
    // result coming out.
    for (int y = 0; y < kSide; ++y)
      qv::color::blend_over_row(mode, std::span<float>(im.work.data() + y * row, row),
                                std::span<const float>(im.source.data() + y * row, row));
    // Makes the compiler treat the blended pixels as read, so the writes cannot be dropped.
    benchmark::ClobberMemory();
  }
  pair.report(state);
  state.SetItemsProcessed(state.iterations() * int64_t{kSide} * kSide);
}

// Indexed by the numeric value of BlendMode, so the order must follow the enum and there must be a
// name for each value below kBlendModeCount.
const char* const kNames[] = {
    "PassThrough", "Normal",     "Dissolve",    "Darken",      "Multiply",     "ColorBurn",
    "LinearBurn",  "DarkerColor", "Lighten",    "Screen",      "ColorDodge",   "LinearDodge",
    "LighterColor", "Overlay",   "SoftLight",   "HardLight",   "VividLight",   "LinearLight",
    "PinLight",    "HardMix",    "Difference",  "Exclusion",   "Subtract",     "Divide",
    "Hue",         "Saturation", "Color",       "Luminosity"};

#ifdef QV_PEER_PIXMAN
// pixman's counterpart of each mode, or -1 where it has none.
int pixman_op(int mode) {
  switch (static_cast<BlendMode>(mode)) {
    case BlendMode::Normal: return PIXMAN_OP_OVER;
    case BlendMode::Multiply: return PIXMAN_OP_MULTIPLY;
    case BlendMode::Screen: return PIXMAN_OP_SCREEN;
    case BlendMode::Overlay: return PIXMAN_OP_OVERLAY;
    case BlendMode::Darken: return PIXMAN_OP_DARKEN;
    case BlendMode::Lighten: return PIXMAN_OP_LIGHTEN;
    case BlendMode::ColorDodge: return PIXMAN_OP_COLOR_DODGE;
    case BlendMode::ColorBurn: return PIXMAN_OP_COLOR_BURN;
    case BlendMode::HardLight: return PIXMAN_OP_HARD_LIGHT;
    case BlendMode::SoftLight: return PIXMAN_OP_SOFT_LIGHT;
    case BlendMode::Difference: return PIXMAN_OP_DIFFERENCE;
    case BlendMode::Exclusion: return PIXMAN_OP_EXCLUSION;
    case BlendMode::Hue: return PIXMAN_OP_HSL_HUE;
    case BlendMode::Saturation: return PIXMAN_OP_HSL_SATURATION;
    case BlendMode::Color: return PIXMAN_OP_HSL_COLOR;
    case BlendMode::Luminosity: return PIXMAN_OP_HSL_LUMINOSITY;
    // Modes such as Dissolve or LinearBurn end here and get no pixman case.
    default: return -1;
  }
}

void BM_pixman_float(benchmark::State& state) {
  auto& im = images();
  const auto op = static_cast<pixman_op_t>(state.range(1));
  // In bytes: four 4-byte floats a pixel, 65,536 a row.
  const int stride = kSide * 16;
  // pixman wraps the vectors' memory without copying it, so it sees what reset writes, and the
  // unref calls below release only the wrappers.
  pixman_image_t* src = pixman_image_create_bits(PIXMAN_rgba_float, kSide, kSide,
                                                 reinterpret_cast<uint32_t*>(im.source.data()), stride);
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_rgba_float, kSide, kSide,
                                                 reinterpret_cast<uint32_t*>(im.work.data()), stride);
  const qv::bench::ThreadPair pair(1, 1);
  for (auto _ : state) {
    reset(state, im);
    // No mask; dst is both backdrop and result, as in the row kernel.
    pixman_image_composite32(op, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kSide, kSide);
    benchmark::ClobberMemory();
  }
  pair.report(state);
  pixman_image_unref(src);
  pixman_image_unref(dst);
  state.SetItemsProcessed(state.iterations() * int64_t{kSide} * kSide);
}
#endif

int register_all() {
  for (int m = 0; m < qv::color::kBlendModeCount; ++m) {
    benchmark::RegisterBenchmark((std::string("blend_over_rows/") + kNames[m]).c_str(), BM_blend_over_rows)
        ->Arg(m)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
#ifdef QV_PEER_PIXMAN
    // The benchmark reads only the second argument, the operator; the first carries the mode into
    // the reported name.
    if (const int op = pixman_op(m); op >= 0)
      benchmark::RegisterBenchmark((std::string("pixman_float/") + kNames[m]).c_str(), BM_pixman_float)
          ->Args({m, op})
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
#endif
  }
  return 0;
}

// The initialiser exists for its side effect: it runs register_all before main starts the
// benchmarks.
const int registered = register_all();

}  // namespace

BENCHMARK_MAIN();
