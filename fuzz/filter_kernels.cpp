// Every filter kind that has a kernel, with parameters drawn from the fuzzer's bytes, over a small F32
// region of fuzzer samples (NaN and infinities included): exactly the tile's samples, and the same
// bytes whether the area is one tile, cut at two tile edges or a single pixel (an empty tile gives
// none). A NaN matches any NaN: which of two NaN operands an instruction passes on differs between
// vector lanes and the scalar tail, so the payload depends on where a row starts, and nothing
// downstream reads it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "algo/filter_kinds.hpp"
#include "base/fault.hpp"
#include "color/display_convert.hpp"

namespace {

using namespace qv;
namespace f = algo::filters;

// Turns one input into a filter, a source region and a context, renders an area whole and then in
// parts, and traps where the two disagree. Three leading bytes pick the filter kind, the colour
// mode and alpha; the reader then draws the displacement map, the filter's parameters and the
// source samples, in that order. The order is the input format, so adding or moving a draw changes
// what a saved input means. A one-time warm-up runs before the first input.
struct Bytes {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  float f32() {
    float v = 0;
    // A value that does not fit wholly in the input reads as 0, yet the position still moves on by
    // 4. One to three leftover bytes are therefore dropped, and later reads stay 0.
    if (at + 4 <= size) std::memcpy(&v, data + at, 4);
    at += 4;
    return v;
  }
  uint32_t u32() {
    uint32_t v = 0;
    if (at + 4 <= size) std::memcpy(&v, data + at, 4);
    at += 4;
    return v;
  }
  // A value the parameter parser could hand over: within [lo, hi].
  float in(float lo, float hi) {
    const float v = f32();
    // NaN fails every comparison, so the clamp below would let it through; it becomes the low end
    // instead. Infinities do clamp: for 4 to 20, plus infinity gives 20, and the 0 of a spent
    // input gives 4.
    if (!(v == v)) return lo;
    return v < lo ? lo : (v > hi ? hi : v);
  }
  // Takes four bytes even for a small code, as the other draws do. The count n must be above 0; a
  // count of 3 gives 0, 1 or 2, which callers cast straight to an enum.
  uint8_t code(uint8_t n) { return static_cast<uint8_t>(u32() % n); }
};

// Braced initialisers evaluate from left to right, so parameters take their bytes in the order
// written. Those read through in() or code() stay in range, while those read through f32() can be
// NaN or infinite, and the kernels have to cope with both.
algo::FilterSpec spec_of(uint8_t kind, Bytes& b, const std::shared_ptr<const algo::SourceRegion>& map) {
  // The remainder makes every byte value usable: 255 gives 27, the oil paint filter. Renumbering a
  // case changes which filter a saved input reaches.
  switch (kind % 57) {
    case 0: return {f::ColorHalftone{b.in(4, 20), {b.f32(), b.f32(), b.f32(), b.f32()}}};
    case 1: return {f::Crystallize{b.in(3, 30), b.u32()}};
    case 2: return {f::Facet{}};
    case 3: return {f::Fragment{}};
    case 4: return {f::Mezzotint{static_cast<algo::MezzotintType>(b.code(10)), b.u32()}};
    case 5: return {f::Pointillize{b.in(3, 30), b.u32(), {b.f32(), b.f32(), b.f32(), b.f32()}}};
    case 6: return {f::Diffuse{static_cast<algo::DiffuseMode>(b.code(4)), b.u32()}};
    // The remainder is 0 to 98, so adding 1 gives a count of 1 to 99 and never 0.
    case 7: return {f::Tiles{static_cast<int32_t>(b.code(99)) + 1, b.in(1, 99), static_cast<algo::TilesFill>(b.code(4)),
                              {b.f32(), b.f32(), b.f32(), 1}, {b.f32(), b.f32(), b.f32(), 1}, b.u32()}};
    case 8: return {f::TraceContour{b.in(0, 255), (b.u32() & 1) != 0}};
    case 9: return {f::Wind{static_cast<algo::WindMethod>(b.code(3)), (b.u32() & 1) != 0, b.u32()}};
    // The one kind that uses the map; it shares ownership with the caller, so the map lives as
    // long as the filter does.
    case 10: return {f::Displace{b.in(-999, 999), b.in(-999, 999), (b.u32() & 1) != 0,
                                 static_cast<algo::UndefinedAreas>(b.code(3)), map}};
    case 11: return {f::Shear{{{b.f32(), b.f32()}, {b.f32(), b.f32()}, {b.f32(), b.f32()}},
                              static_cast<algo::UndefinedAreas>(b.code(3))}};
    case 12: return {f::ZigZag{b.in(-100, 100), b.in(0, 20), static_cast<algo::ZigZagStyle>(b.code(3))}};
    case 13: return {f::Fibers{b.in(1, 64), b.in(1, 64), b.u32(), {b.f32(), b.f32(), b.f32(), 1}, {0, 0, 0, 1}}};
    case 14: return {f::LensFlare{b.in(10, 300), b.in(-0.5f, 1.5f), b.in(-0.5f, 1.5f), static_cast<algo::FlareLens>(b.code(4))}};
    case 15: return {f::ReduceNoise{{b.in(0, 10), b.in(0, 100), b.in(0, 100), b.in(0, 100), (b.u32() & 1) != 0}}};
    case 16: return {f::SmartBlur{b.in(0.1f, 8), b.in(0.1f, 100), static_cast<algo::SmartBlurQuality>(b.code(3)),
                                  static_cast<algo::SmartBlurMode>(b.code(3))}};
    case 17: return {f::ShapeBlur{b.in(5, 12), static_cast<algo::ShapeKind>(b.code(9))}};
    case 18: return {f::TiltShift{b.in(0, 8), b.f32(), b.f32(), b.f32(), b.in(0, 1), b.in(0.001f, 1)}};
    case 19: return {f::SpinBlur{{algo::SpinPin{b.in(-1, 2), b.in(-1, 2), b.in(0, 1), b.in(0, 1), b.f32(), b.in(0, 360)}}}};
    case 20: return {f::PathBlur{{algo::BlurPath{{{b.in(-1, 2), b.in(-1, 2)}, {b.in(-1, 2), b.in(-1, 2)}}, b.in(0, 20), b.in(0, 100)}}}};
    case 21: {
      std::vector<float> w(25);
      // All 25 weights are drawn here, 100 bytes, before the two values in the return statement
      // take theirs.
      for (float& v : w) v = b.in(-999, 999);
      return {f::Custom{w, b.in(1, 9999), b.in(-9999, 9999)}};
    }
    case 23: return {f::Extrude{{b.in(2, 12), b.in(0, 60), b.u32(), (b.u32() & 1) != 0, (b.u32() & 1) != 0,
                                 (b.u32() & 1) != 0, (b.u32() & 1) != 0}}};
    case 24: {
      algo::LensBlurParams p;
      p.radius = b.in(0, 10);
      // Gives 3 to 8 blades.
      p.blades = 3 + b.code(6);
      p.blade_curvature = b.in(0, 100);
      p.brightness = b.in(0, 100);
      p.threshold = b.in(0, 255);
      p.noise = b.in(0, 100);
      p.gaussian = (b.u32() & 1) != 0;
      p.depth_source = static_cast<algo::LensDepthSource>(b.code(3));
      return {f::LensBlur{p}};
    }
    case 25: {
      algo::LightingParams l;
      l.lights = {algo::Light{b.f32(), b.f32(), b.in(0, 10), b.f32(), b.f32(), b.f32(), b.f32(), {1, 1, 1}, b.f32(),
                              b.f32(), b.f32(), b.in(0.01f, 10), static_cast<algo::LightKind>(b.code(3))}};
      l.texture = static_cast<algo::TextureChannel>(b.code(6));
      l.height = b.in(0, 100);
      return {f::LightingEffects{l}};
    }
    case 22: return {f::HsbHsl{static_cast<algo::HueModel>(b.code(3)), static_cast<algo::HueModel>(b.code(3))}};
    case 26: return {f::DeInterlace{(b.u32() & 1) != 0, (b.u32() & 1) != 0}};
    case 27: return {f::OilPaint{{b.in(0.1f, 10), b.in(0, 10), b.in(0.1f, 10), b.in(0, 10), b.f32(), b.in(0, 10),
                                  (b.u32() & 1) != 0}}};
    case 28: return {f::IrisBlur{{algo::IrisPin{b.in(-1, 2), b.in(-1, 2), b.in(0, 1), b.in(0, 1), b.f32(), b.in(0, 1),
                                                b.in(0, 1), b.in(0, 8)}}}};
    case 29: return {f::FieldBlur{{algo::FieldPin{b.in(-1, 2), b.in(-1, 2), b.in(0, 8)},
                                   algo::FieldPin{b.in(-1, 2), b.in(-1, 2), b.in(0, 8)}}}};
    // The kinds from Gaussian Blur to Polar Coordinates, radii capped so a unit stays quick under the
    // sanitizers; offsets, angles and centres take any value the parser's number reader can give.
    case 30: return {f::GaussianBlur{b.in(0.1f, 8)}};
    case 31: return {f::BoxBlur{b.in(1, 8)}};
    case 32: return {f::MotionBlur{b.f32(), b.in(1, 16)}};
    case 33: return {f::RadialBlur{b.in(1, 100), (b.u32() & 1) != 0, b.f32(), b.f32()}};
    case 34: return {f::SurfaceBlur{b.in(1, 8), b.in(2, 255)}};
    case 35: return {f::UnsharpMask{b.in(1, 500), b.in(0.1f, 8), b.in(0, 255)}};
    case 36: return {f::SmartSharpen{b.in(1, 500), b.in(0.1f, 8), b.in(0, 100)}};
    case 37: return {f::HighPass{b.in(0.1f, 8)}};
    case 38: return {f::AddNoise{b.in(0.1f, 400), (b.u32() & 1) != 0, (b.u32() & 1) != 0, b.u32()}};
    case 39: return {f::Median{b.in(1, 8)}};
    case 40: return {f::DustAndScratches{b.in(1, 8), b.in(0, 255)}};
    case 41: return {f::Minimum{b.in(0.2f, 8), (b.u32() & 1) != 0}};
    case 42: return {f::Maximum{b.in(0.2f, 8), (b.u32() & 1) != 0}};
    // The whole 32-bit range is allowed, so 0xFFFFFFFF becomes an offset of -1 and shifts far
    // larger than the 24 x 20 bounds are common.
    case 43: return {f::Offset{static_cast<int32_t>(b.u32()), static_cast<int32_t>(b.u32()),
                               static_cast<algo::UndefinedAreas>(b.code(3))}};
    case 44: return {f::Mosaic{b.in(2, 200)}};
    case 45: return {f::Emboss{b.f32(), b.in(1, 100), b.in(1, 500)}};
    case 46: return {f::FindEdges{}};
    case 47: return {f::Solarize{}};
    case 48: return {f::Invert{}};
    case 49: return {f::Desaturate{}};
    case 50: return {f::Twirl{b.in(-999, 999)}};
    case 51: return {f::Pinch{b.in(-100, 100)}};
    case 52: return {f::Spherize{b.in(-100, 100), static_cast<algo::SpherizeMode>(b.code(3))}};
    case 53: {
      algo::WaveParams w;
      w.generators = 1 + b.code(64);
      // The two ends of each span are drawn independently, so the minimum can exceed the maximum,
      // for example 998 against 2, and the kernel must accept that.
      w.wavelength_min = b.in(1, 998);
      w.wavelength_max = b.in(2, 999);
      w.amplitude_min = b.in(1, 998);
      w.amplitude_max = b.in(1, 999);
      w.type = static_cast<algo::WaveType>(b.code(3));
      w.undefined = static_cast<algo::UndefinedAreas>(b.code(3));
      w.seed = b.u32();
      return {f::Wave{w}};
    }
    case 54: return {f::Ripple{b.in(-999, 999), static_cast<algo::RippleSize>(b.code(3))}};
    case 55: return {f::PolarCoordinates{(b.u32() & 1) != 0}};
  }
  // Only remainder 56 gets here, from a first byte of 56, 113, 170 or 227. A new case must raise
  // the divisor above too, or it can't be reached.
  return {f::NtscColors{}};
}

}  // namespace

// The first CMYK or Lab conversion builds the process's colour tables, seconds under the sanitizers:
// done here once, so no input pays for it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const float px[4] = {0.2f, 0.3f, 0.4f, 0.5f};
  for (const raster::ColorMode mode : {raster::ColorMode::Cmyk, raster::ColorMode::Lab}) {
    // Converting to RGBA and back exercises both directions. With no alpha, the four samples cover
    // the four CMYK inks.
    const raster::PixelFormat format{mode, raster::SampleType::F32, false};
    (void)color::rgba_to_pixel(format, color::pixel_to_rgba(format, px));
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The three leading bytes must exist; an input of exactly three still runs, with every drawn
  // value starting from 0.
  if (size < 3) return 0;
  Bytes b{data + 3, size - 3};
  static constexpr raster::ColorMode kModes[] = {raster::ColorMode::Rgb, raster::ColorMode::Grayscale,
                                                 raster::ColorMode::Cmyk, raster::ColorMode::Lab};
  const raster::ColorMode mode = kModes[data[1] % 4];
  const bool alpha = (data[2] & 1) != 0;
  const uint32_t ch = algo::filter_channels(mode, alpha);
  auto map = std::make_shared<algo::SourceRegion>(algo::SourceRegion{{}, {0, 0, 3, 2}, 3});
  // A 3 x 2 map with 3 channels needs 18 samples. They are drawn for every kind, used or not, so
  // the filter's parameters always start at byte 75.
  for (int i = 0; i < 18; ++i) map->samples.push_back(b.in(0, 1));
  const algo::FilterSpec spec = spec_of(data[0], b, map);
  const geom::Rect bounds{0, 0, 24, 20};
  const geom::Rect area{2, 1, 22, 19};
  const algo::FilterReach reach = algo::filter_reach(spec);
  const int32_t m = reach.whole_region ? 0 : reach.margin;
  // The region is not cut to the bounds: a margin of 2 gives x 0 to 24 and y -1 to 21, one row
  // beyond the bounds at top and bottom. A filter that needs the whole region gets exactly the
  // bounds instead.
  const geom::Rect read = reach.whole_region ? bounds : geom::Rect{area.x0 - m, area.y0 - m, area.x1 + m, area.y1 + m};
  algo::SourceRegion in{{}, read, ch};
  in.samples.resize(static_cast<size_t>(read.area()) * ch);
  // Raw reads, so NaN and infinities reach the kernel. Once the input is spent, the rest of the
  // region is 0.
  for (float& v : in.samples) v = b.f32();
  const algo::FilterContext ctx{bounds, mode, alpha};
  const std::vector<float> whole = algo::run_filter_kernel(spec, in, area, ctx);
  // The area is 20 x 18, so four channels make 1440 samples. The comparison below indexes this
  // result without bounds checks and relies on this length.
  if (whole.size() != static_cast<size_t>(area.area()) * ch) __builtin_trap();
  // An empty tile gives nothing.
  if (!algo::run_filter_kernel(spec, in, geom::Rect{9, 7, 9, 7}, ctx).empty()) __builtin_trap();
  // The same area cut at x = 9 and y = 7, and one pixel of it on its own: each read from the same input.
  const int64_t w = area.width();
  // The first four tiles hold 42, 78, 84 and 156 pixels, together the area's 360; the last is its
  // bottom right pixel again. A kernel whose noise followed the order of pixels in a tile, not
  // their position, would fail here.
  for (const geom::Rect part : {geom::Rect{2, 1, 9, 7}, geom::Rect{9, 1, 22, 7}, geom::Rect{2, 7, 9, 19},
                                geom::Rect{9, 7, 22, 19}, geom::Rect{21, 18, 22, 19}}) {
    const std::vector<float> got = algo::run_filter_kernel(spec, in, part, ctx);
    if (got.size() != static_cast<size_t>(part.area()) * ch) __builtin_trap();
    for (int32_t y = part.y0; y < part.y1; ++y)
      for (int32_t x = part.x0; x < part.x1; ++x)
        for (uint32_t c = 0; c < ch; ++c) {
          const float a = got[((y - part.y0) * part.width() + (x - part.x0)) * ch + c];
          // Both indices are relative to their own rectangle. For x = 10, y = 8 in the tile
          // starting at 9, 7, the part's pixel is 1 * 13 + 1 = 14 and the whole's is 7 * 20 + 8 =
          // 148.
          const float e = whole[((y - area.y0) * w + (x - area.x0)) * ch + c];
          // Both sides must be NaN; a NaN against a number still traps below.
          if (a != a && e != e) continue;
          // Comparing bytes also tells -0 from +0, which == would treat as equal.
          if (std::memcmp(&a, &e, 4) != 0) __builtin_trap();
        }
  }
  return 0;
}
