// The kind table, the reach of each kind and the dispatch from a kind with its parameters to its kernel.
#include "algo/filter_kinds.hpp"

#include "algo/gallery_render.hpp"
#include "algo/kernel_math_p.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "base/fault.hpp"
#include "base/numeric.hpp"

namespace qv::algo {

namespace {

// Turns a parsed filter into two things a tile renderer needs: how much source surrounds a tile,
// and the tile's new samples. Both answers come from visiting the parameter variant, once with
// `ReachOf` and once with `KernelCall`, so the two overload sets have to agree on how far a kernel
// reads. A caller asks `filter_reach` first, gathers that much source, then passes the same spec
// and the gathered region to `run_filter_kernel`. Names and default records are looked up by the
// variant's index, and nothing here keeps state between calls.
struct KindNames {
  std::string_view tag;
  std::string_view display;
};

// Rows are matched to kinds by position alone: row 9 must be Median because `filters::Median` is
// alternative 9. Swapped rows still compile and mislabel two kinds, and a missing last row would
// leave empty names, so a new kind adds its row at the end together with its record.
constexpr std::array<KindNames, kFilterKindCount> kKinds{{
    {"gaussianBlur", "Gaussian Blur"},
    {"boxBlur", "Box Blur"},
    {"motionBlur", "Motion Blur"},
    {"radialBlur", "Radial Blur"},
    {"surfaceBlur", "Surface Blur"},
    {"unsharpMask", "Unsharp Mask"},
    {"smartSharpen", "Smart Sharpen"},
    {"highPass", "High Pass"},
    {"addNoise", "Add Noise"},
    {"median", "Median"},
    {"dustAndScratches", "Dust & Scratches"},
    {"minimum", "Minimum"},
    {"maximum", "Maximum"},
    {"offset", "Offset"},
    {"mosaic", "Mosaic"},
    {"emboss", "Emboss"},
    {"findEdges", "Find Edges"},
    {"solarize", "Solarize"},
    {"invert", "Invert"},
    {"desaturate", "Desaturate"},
    {"twirl", "Twirl"},
    {"pinch", "Pinch"},
    {"spherize", "Spherize"},
    {"wave", "Wave"},
    {"ripple", "Ripple"},
    {"polarCoordinates", "Polar Coordinates"},
    {"colorHalftone", "Color Halftone"},
    {"crystallize", "Crystallize"},
    {"facet", "Facet"},
    {"fragment", "Fragment"},
    {"mezzotint", "Mezzotint"},
    {"pointillize", "Pointillize"},
    {"diffuse", "Diffuse"},
    {"extrude", "Extrude"},
    {"oilPaint", "Oil Paint"},
    {"tiles", "Tiles"},
    {"traceContour", "Trace Contour"},
    {"wind", "Wind"},
    {"displace", "Displace"},
    {"shear", "Shear"},
    {"zigZag", "ZigZag"},
    {"fibers", "Fibers"},
    {"lensFlare", "Lens Flare"},
    {"lightingEffects", "Lighting Effects"},
    {"reduceNoise", "Reduce Noise"},
    {"smartBlur", "Smart Blur"},
    {"lensBlur", "Lens Blur"},
    {"shapeBlur", "Shape Blur"},
    {"tiltShift", "Tilt-Shift"},
    {"irisBlur", "Iris Blur"},
    {"fieldBlur", "Field Blur"},
    {"spinBlur", "Spin Blur"},
    {"pathBlur", "Path Blur"},
    {"custom", "Custom"},
    {"hsbHsl", "HSB/HSL"},
    {"deInterlace", "De-Interlace"},
    {"ntscColors", "NTSC Colors"},
    {"filterGallery", "Filter Gallery"},
}};

// A pixel count from a computed value: NaN and negatives give 0, values past the i32 range saturate.
int32_t saturate_margin(double v) {
  // NaN fails the `>` comparison and so takes the 0 branch; testing `v <= 0.0` instead would let
  // it through to the cast.
  return v > 0.0 ? base::saturate_cast<int32_t>(v) : 0;
}

// A margin already pinned at the i32 maximum has to stay there when the extra pixels are added; a
// plain `+` would be signed overflow.
int32_t add_margin(int32_t m, int32_t extra) {
  return base::saturating_add_i32(m, extra);
}

// Blurs and sharpeners that go through Gaussian weights read ceil(3 sigma) pixels away (the
// three-box approximation above sigma 4 reads less); one more pixel keeps rounding off the edge.
int32_t gaussian_margin(float radius) {
  // `fmax` returns its other argument when one is NaN, so a NaN radius counts as 0 and gives a
  // margin of 1. Radius 2.5 gives ceil(7.5) + 1 = 9.
  return add_margin(saturate_margin(std::ceil(3.0 * std::fmax(radius, 0.0f))), 1);
}

// Kernels that round their radius to whole pixels (halves away from zero) read that far.
int32_t rounded_margin(float radius) {
  // Rounding here has to match the kernels' own: radius 2.5 becomes 3 and gives 4, while 2.4
  // becomes 2 and gives 3.
  return add_margin(saturate_margin(std::round(std::fmax(radius, 0.0f))), 1);
}

// ceil(v) + 1 for a reach computed in pixels (NaN and negatives read nothing but the extra pixel).
int32_t ceil_plus_one(double v) {
  return add_margin(saturate_margin(std::ceil(v)), 1);
}

// The blur-gallery kinds grow their Gaussian levels up to 0.6 x the largest blur (at most 500).
int32_t gallery_blur_margin(float blur) {
  // The inner `fmax` runs first so that NaN becomes 0 before the upper limit is applied.
  const double b = std::fmin(std::fmax(static_cast<double>(blur), 0.0), 500.0);
  // 0.6 x blur is the sigma, three sigma its reach, and two pixels come on top. Blur 15 gives 27 +
  // 2 = 29, then 30 with the extra pixel; the cap of 500 gives 903.
  return ceil_plus_one(b * 0.6 * 3.0 + 2.0);
}

// One margin serves the whole tile, so the strongest pin decides it wherever the pins lie.
template <class Pin>
int32_t largest_pin_blur_margin(const std::vector<Pin>& pins) {
  // The same value the formula gives for a blur of 0: ceil(2) + 1 = 3.
  if (pins.empty()) return 3;
  // Starting from 0 with `fmax` leaves negative and NaN blurs out of the maximum.
  float largest = 0.0f;
  for (const Pin& p : pins) largest = std::fmax(largest, p.blur);
  return gallery_blur_margin(largest);
}

// `local` stays unset, which promises no bound on the distance of the samples; the margin of 0
// carries no meaning once `whole_region` is true.
constexpr FilterReach kWhole{true, 0};

// A whole-region kind whose samples lie within `distance` of each output pixel.
FilterReach whole_but_local(SourceDistance distance) {
  return {true, 0, distance};
}

// Displace moves a pixel by (v - 0.5) * 2 * scale along each axis, v a bilinear mix of map values,
// so never further than the map's extreme values allow. Wrapped edges read across the whole region,
// and a map holding a value that is not finite moves pixels anywhere.
FilterReach displace_reach(const filters::Displace& p) {
  if (p.undefined == UndefinedAreas::Wrap) return kWhole;
  float lo = 0.0f, hi = 0.0f;  // an unreadable or missing map reads as 0
  // The loop below steps by the channel count and indexes without bounds checks, so it depends on
  // this test having accepted the map's layout.
  if (p.map && detail::readable(*p.map)) {
    const SourceRegion& m = *p.map;
    // The extremes start inverted so that the first sample replaces both. A map without samples
    // leaves them infinite and ends in the whole-region answer below.
    lo = std::numeric_limits<float>::infinity();
    hi = -lo;
    // With three or more channels the extremes cover channels 0 and 1; with one or two they cover
    // channel 0 only, so the second channel of a two-channel map has no influence. Channel 0 is
    // then visited twice, which changes nothing.
    const uint32_t ch_y = m.channels > 2 ? 1 : 0;
    bool nan = false;  // infinities show in the extremes
    for (size_t i = 0; i < m.samples.size(); i += m.channels)
      for (const uint32_t c : {0u, ch_y}) {
        const float v = m.samples[i + c];
        // Only NaN differs from itself. It needs its own flag because `std::min(lo, v)` and
        // `std::max(hi, v)` keep the old extreme when `v` is NaN, so it would vanish without
        // trace.
        nan |= v != v;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
    if (nan || !std::isfinite(lo) || !std::isfinite(hi)) return kWhole;
  }
  // The larger of the two scales bounds both axes. The default of 10 gives 10 / 100 * 128 = 12.8
  // pixels.
  const double scale = std::max(std::fabs(double{p.horizontal}), std::fabs(double{p.vertical})) / 100.0 * 128.0;
  // The shift is zero at 0.5, so the extreme further from 0.5 sets the bound, even for map values
  // outside 0 to 1. At scale 12.8, a map spanning 0.25 to 0.75 gives 0.25 * 2 * 12.8 = 6.4, and a
  // missing map, read as 0, gives 12.8.
  const double most = std::max(std::fabs(double{lo} - 0.5), std::fabs(double{hi} - 0.5)) * 2.0 * scale;
  // The mix of map values may round a little past their extremes.
  const double moved = most * (1.0 + 1e-5) + 1.0;
  // Written as a negation so that a NaN distance is caught along with one of 2^20 pixels or more.
  // The cast below then sees only a finite value that fits an int32_t: 12.8 becomes about 13.8
  // with the allowance and is rounded up to 14.
  if (!(moved < 1 << 20)) return kWhole;
  return whole_but_local({static_cast<int32_t>(std::ceil(moved)), 0.0});
}

// ZigZag turns a pixel at distance d = r * radius from the centre by ripple * T and pushes it out by
// ripple * radius * P, |ripple| <= (1 - r) |a|: the turn moves it at most d |turn| <= radius |a| T / 4
// (r (1 - r) <= 1/4) and the push at most radius |a| P, the radius being half the bounds' smaller side.
FilterReach zigzag_reach(const filters::ZigZag& p) {
  const double a = std::min(std::fabs(double{p.amount}) / 100.0, 1.0);
  const double g = std::clamp(double{p.ridges}, 0.5, 20.0);
  // A NaN amount passes through `std::min` unchanged, because comparing with it is false, and is
  // stopped here. An infinite amount has already been capped at 1.
  if (!std::isfinite(a) || !std::isfinite(g)) return kWhole;
  constexpr double kPi = 3.14159265358979;
  // `turn` and `push` are the T and P of the bound above. The pond style does both at half the
  // strength of the single-motion styles, so its bound is the sum of two halved terms.
  double turn = 0, push = 0;
  switch (p.style) {
    case ZigZagStyle::AroundCenter:
      turn = kPi / (2.0 * g);
      break;
    case ZigZagStyle::OutFromCenter:
      push = 1.0 / (4.0 * g);
      break;
    case ZigZagStyle::PondRipples:
      turn = kPi / (4.0 * g);
      push = 1.0 / (8.0 * g);
      break;
  }
  // The factor 0.5 turns the radius into a share of the smaller side. The defaults (amount 10,
  // ridges 5, pond ripples) give 0.05 * (0.157 / 4 + 0.025), about 0.0032 per side: roughly 3.2
  // pixels plus the fixed one on bounds whose smaller side is 1000.
  return whole_but_local({1, 0.5 * a * (turn / 4.0 + push)});
}

// For kinds that work from a neighbourhood: no whole region, and `local` unset because the margin
// itself is the bound.
FilterReach margin(int32_t m) {
  return {false, m};
}

// `std::visit` requires an overload for each record in `FilterParams`, so an appended kind does
// not compile until its reach is stated here. A reach must never be smaller than what the kernel
// reads, since the input may hold no more than the tile grown by it; a larger one only costs extra
// source. When a kernel's window or parameter limits change, its entry here changes too.
struct ReachOf {
  FilterReach operator()(const filters::GaussianBlur& p) const { return margin(gaussian_margin(p.radius)); }
  FilterReach operator()(const filters::BoxBlur& p) const { return margin(rounded_margin(p.radius)); }
  // The path runs distance / 2 each way from the pixel centre; bilinear taps reach one pixel further.
  FilterReach operator()(const filters::MotionBlur& p) const {
    // The sign of the distance does not matter, only its length: the default 10 gives 5 + 2 = 7.
    return margin(add_margin(saturate_margin(std::ceil(std::fabs(p.distance) * 0.5)), 2));
  }
  // Paths run towards or around a centre anywhere in the bounds.
  FilterReach operator()(const filters::RadialBlur&) const { return kWhole; }
  // Thresholds and amounts weigh samples without widening the window, so here and in the
  // sharpeners the radius alone counts.
  FilterReach operator()(const filters::SurfaceBlur& p) const { return margin(rounded_margin(p.radius)); }
  FilterReach operator()(const filters::UnsharpMask& p) const { return margin(gaussian_margin(p.radius)); }
  FilterReach operator()(const filters::SmartSharpen& p) const { return margin(gaussian_margin(p.radius)); }
  FilterReach operator()(const filters::HighPass& p) const { return margin(gaussian_margin(p.radius)); }
  // A margin of 0 means the output pixel depends on no source pixel but its own.
  FilterReach operator()(const filters::AddNoise&) const { return margin(0); }
  FilterReach operator()(const filters::Median& p) const { return margin(rounded_margin(p.radius)); }
  FilterReach operator()(const filters::DustAndScratches& p) const {
    return margin(rounded_margin(p.radius));
  }
  FilterReach operator()(const filters::Minimum& p) const { return margin(rounded_margin(p.radius)); }
  FilterReach operator()(const filters::Maximum& p) const { return margin(rounded_margin(p.radius)); }
  // Any shift, wrapped or repeated inside the bounds.
  FilterReach operator()(const filters::Offset&) const { return kWhole; }
  FilterReach operator()(const filters::Mosaic& p) const {
    // A pixel may lie at one edge of its cell, so the margin spans a whole cell: size 10 gives 11.
    // Sizes below 1, and NaN, count as 1.
    return margin(add_margin(saturate_margin(std::ceil(std::fmax(p.cell_size, 1.0f))), 1));
  }
  FilterReach operator()(const filters::Emboss& p) const {
    // A negative height reaches as far as a positive one; the default 3 gives 5.
    return margin(add_margin(saturate_margin(std::ceil(std::fabs(p.height))), 2));
  }
  FilterReach operator()(const filters::FindEdges&) const { return margin(1); }
  FilterReach operator()(const filters::Solarize&) const { return margin(0); }
  FilterReach operator()(const filters::Invert&) const { return margin(0); }
  FilterReach operator()(const filters::Desaturate&) const { return margin(0); }
  // These distortions give no `local` bound, unlike Displace and ZigZag, whose largest movement
  // can be worked out from their parameters.
  FilterReach operator()(const filters::Twirl&) const { return kWhole; }
  FilterReach operator()(const filters::Pinch&) const { return kWhole; }
  FilterReach operator()(const filters::Spherize&) const { return kWhole; }
  FilterReach operator()(const filters::Wave&) const { return kWhole; }
  FilterReach operator()(const filters::Ripple&) const { return kWhole; }
  FilterReach operator()(const filters::PolarCoordinates&) const { return kWhole; }
  FilterReach operator()(const filters::ColorHalftone& p) const {
    // Three times the largest dot radius: the default 8 gives 24 + 1 = 25.
    return margin(ceil_plus_one(std::fmax(3.0 * p.max_radius, 0.0)));
  }
  FilterReach operator()(const filters::Crystallize& p) const {
    // Three cells out, where Pointillize below takes two: cell size 10 gives 31 here and 21 there.
    return margin(ceil_plus_one(3.0 * std::fmax(p.cell_size, 1.0f)));
  }
  FilterReach operator()(const filters::Facet&) const { return margin(4); }
  FilterReach operator()(const filters::Fragment&) const { return margin(5); }
  FilterReach operator()(const filters::Mezzotint&) const { return margin(0); }
  FilterReach operator()(const filters::Pointillize& p) const {
    return margin(ceil_plus_one(2.0 * std::fmax(p.cell_size, 1.0f)));
  }
  FilterReach operator()(const filters::Diffuse&) const { return margin(2); }
  FilterReach operator()(const filters::Extrude& p) const {
    // The limits also turn NaN into the lower end and keep the margin finite. At the top, 3 * 255
    // + 0.25 * 255 + 1 = 829.75, rounded up to 830, gives 831.
    const double size = std::fmin(std::fmax(static_cast<double>(p.extrude.size), 2.0), 255.0);
    const double depth = std::fmin(std::fmax(static_cast<double>(p.extrude.depth), 0.0), 255.0);
    return margin(ceil_plus_one(3.0 * size + 0.25 * depth + 1.0));
  }
  // The smoothing blur, the gradient, the tensor blur, the stroke along the flow with its bilinear taps
  // and the relief's neighbour, each reaching further out than the one before.
  FilterReach operator()(const filters::OilPaint& p) const {
    // Each stage reads the result of the one before, so the reaches add up instead of the largest
    // winning. With the three settings at their limit of 10 the sum is 8 + 2 for the smoothing, 1
    // for the gradient, 21 + 2 for the tensor blur, 22 for the stroke and 2 at the end: 58, and 59
    // with the extra pixel.
    const OilPaintParams& o = p.oil;
    const double smooth = std::fmin(std::fmax(static_cast<double>(o.cleanliness), 0.0), 10.0) * 0.25;
    const double tensor = std::fmin(std::fmax(static_cast<double>(o.scale), 0.1), 10.0) * 0.6 + 0.8;
    const double stroke = std::fmin(std::fmax(static_cast<double>(o.stylization), 0.1), 10.0) * 2.0 + 1.5;
    // Three box passes reach a little past 3 sigma: two pixels more per blur.
    return margin(ceil_plus_one(std::ceil(3.0 * smooth) + 2.0 + 1.0 + std::ceil(3.0 * tensor) + 2.0 +
                                std::ceil(stroke) + 2.0));
  }
  FilterReach operator()(const filters::Tiles&) const { return kWhole; }
  FilterReach operator()(const filters::TraceContour&) const { return margin(2); }
  FilterReach operator()(const filters::Wind& p) const {
    // The margin is the same for both wind directions because it grows the tile on all sides. The
    // Wind method leaves the switch for the return below it.
    switch (p.method) {
      case WindMethod::Blast:
        return margin(41);
      case WindMethod::Stagger:
        return margin(13);
      case WindMethod::Wind:
        break;
    }
    return margin(17);
  }
  FilterReach operator()(const filters::Displace& p) const { return displace_reach(p); }
  FilterReach operator()(const filters::Shear&) const { return kWhole; }
  FilterReach operator()(const filters::ZigZag& p) const { return zigzag_reach(p); }
  FilterReach operator()(const filters::Fibers&) const { return margin(0); }
  // Having a centre does not by itself call for the whole region: the kernel receives the centre
  // and the full context, and needs only the output pixel's own source.
  FilterReach operator()(const filters::LensFlare&) const { return margin(0); }
  FilterReach operator()(const filters::LightingEffects&) const { return margin(2); }
  // Fixed whatever the settings are, so it has to cover the widest window the kernel can use.
  FilterReach operator()(const filters::ReduceNoise&) const { return margin(35); }
  FilterReach operator()(const filters::SmartBlur& p) const {
    // The limits keep the margin between 2 and 101; the default radius 3 gives 4.
    return margin(ceil_plus_one(std::fmin(std::fmax(static_cast<double>(p.radius), 0.1), 100.0)));
  }
  FilterReach operator()(const filters::LensBlur& p) const {
    return margin(ceil_plus_one(std::fmin(std::fmax(static_cast<double>(p.lens.radius), 0.0), 100.0)));
  }
  FilterReach operator()(const filters::ShapeBlur& p) const {
    // No upper limit applies here, unlike the two blurs above: the margin grows with the radius
    // until it saturates.
    return margin(ceil_plus_one(std::fmax(static_cast<double>(p.radius), 0.0)));
  }
  FilterReach operator()(const filters::TiltShift& p) const { return margin(gallery_blur_margin(p.blur)); }
  FilterReach operator()(const filters::IrisBlur& p) const { return margin(largest_pin_blur_margin(p.pins)); }
  FilterReach operator()(const filters::FieldBlur& p) const { return margin(largest_pin_blur_margin(p.pins)); }
  FilterReach operator()(const filters::SpinBlur&) const { return kWhole; }
  FilterReach operator()(const filters::PathBlur& p) const {
    // Matches the formula below at speed 0: ceil(1) + 1 = 2.
    if (p.paths.empty()) return margin(2);
    double speed = 0.0;
    // Speed counts by magnitude, so a path running backwards reaches as far, and the fastest path
    // decides for the tile. Speed 50 gives 25 + 1 = 26, then 27.
    for (const BlurPath& path : p.paths) speed = std::fmax(speed, std::fabs(static_cast<double>(path.speed)));
    return margin(ceil_plus_one(speed * 0.5 + 1.0));
  }
  FilterReach operator()(const filters::Custom&) const { return margin(3); }
  FilterReach operator()(const filters::HsbHsl&) const { return margin(0); }
  // One pixel covers the rows directly above and below, from which a replaced row is rebuilt.
  FilterReach operator()(const filters::DeInterlace&) const { return margin(1); }
  FilterReach operator()(const filters::NtscColors&) const { return margin(0); }
  // The chain's reach comes from the same effect list that `render_gallery` later receives, and it
  // has to cover the effects applied one after another.
  FilterReach operator()(const filters::FilterGallery& p) const { return margin(gallery_reach(p.effects)); }
};

// Holds references only and lives as a temporary inside `run_filter_kernel`, so it must not be
// kept past that call. The overloads unpack a record into kernel arguments; many neighbouring
// arguments are plain floats or bools, so a swapped pair would compile unnoticed. A kernel gets
// `has_alpha`, the mode as well, or the whole `ctx`, depending on what it needs to know beyond its
// tile.
struct KernelCall {
  const SourceRegion& in;
  const geom::Rect& tile;
  const FilterContext& ctx;

  Samples operator()(const filters::GaussianBlur& p) const {
    return apply_gaussian_blur(in, tile, ctx.has_alpha, p.radius);
  }
  Samples operator()(const filters::BoxBlur& p) const {
    return apply_box_blur(in, tile, ctx.has_alpha, p.radius);
  }
  Samples operator()(const filters::MotionBlur& p) const {
    return apply_motion_blur(in, tile, ctx.has_alpha, p.angle, p.distance);
  }
  Samples operator()(const filters::RadialBlur& p) const {
    return apply_radial_blur(in, tile, ctx, p.amount, p.zoom, p.center_x, p.center_y);
  }
  Samples operator()(const filters::SurfaceBlur& p) const {
    return apply_surface_blur(in, tile, ctx.has_alpha, p.radius, p.threshold);
  }
  Samples operator()(const filters::UnsharpMask& p) const {
    return apply_unsharp_mask(in, tile, ctx.has_alpha, p.amount, p.radius, p.threshold);
  }
  Samples operator()(const filters::SmartSharpen& p) const {
    return apply_smart_sharpen(in, tile, ctx.has_alpha, p.amount, p.radius, p.reduce_noise);
  }
  Samples operator()(const filters::HighPass& p) const {
    return apply_high_pass(in, tile, ctx.has_alpha, p.radius);
  }
  Samples operator()(const filters::AddNoise& p) const {
    return apply_add_noise(in, tile, ctx.has_alpha, p.amount, p.gaussian, p.monochromatic, p.seed);
  }
  // Median and Dust & Scratches share one kernel: the flag is false here with a threshold of 0,
  // and true below, where the record's threshold is passed.
  Samples operator()(const filters::Median& p) const { return apply_median(in, tile, p.radius, false, 0.0f); }
  Samples operator()(const filters::DustAndScratches& p) const {
    return apply_median(in, tile, p.radius, true, p.threshold);
  }
  Samples operator()(const filters::Minimum& p) const {
    // The flag before `roundness` selects the operation: false for the minimum, true for the
    // maximum.
    return apply_min_max(in, tile, p.radius, false, p.roundness);
  }
  Samples operator()(const filters::Maximum& p) const {
    return apply_min_max(in, tile, p.radius, true, p.roundness);
  }
  Samples operator()(const filters::Offset& p) const {
    return apply_offset(in, tile, ctx, p.horizontal, p.vertical, p.undefined);
  }
  Samples operator()(const filters::Mosaic& p) const { return apply_mosaic(in, tile, ctx, p.cell_size); }
  Samples operator()(const filters::Emboss& p) const {
    return apply_emboss(in, tile, ctx.mode, ctx.has_alpha, p.angle, p.height, p.amount);
  }
  Samples operator()(const filters::FindEdges&) const { return apply_find_edges(in, tile, ctx.has_alpha); }
  Samples operator()(const filters::Solarize&) const { return apply_solarize(in, tile, ctx.has_alpha); }
  Samples operator()(const filters::Invert&) const { return apply_invert(in, tile, ctx.has_alpha); }
  Samples operator()(const filters::Desaturate&) const {
    return apply_desaturate(in, tile, ctx.mode, ctx.has_alpha);
  }
  Samples operator()(const filters::Twirl& p) const { return apply_twirl(in, tile, ctx, p.angle); }
  Samples operator()(const filters::Pinch& p) const { return apply_pinch(in, tile, ctx, p.amount); }
  Samples operator()(const filters::Spherize& p) const {
    return apply_spherize(in, tile, ctx, p.amount, p.mode);
  }
  Samples operator()(const filters::Wave& p) const { return apply_wave(in, tile, ctx, p.wave); }
  Samples operator()(const filters::Ripple& p) const { return apply_ripple(in, tile, ctx, p.amount, p.size); }
  Samples operator()(const filters::PolarCoordinates& p) const {
    return apply_polar_coordinates(in, tile, ctx, p.polar_to_rectangular);
  }
  Samples operator()(const filters::ColorHalftone& p) const {
    return apply_color_halftone(in, tile, ctx, p.max_radius, p.angles);
  }
  Samples operator()(const filters::Crystallize& p) const {
    return apply_crystallize(in, tile, ctx, p.cell_size, p.seed);
  }
  Samples operator()(const filters::Facet&) const { return apply_facet(in, tile, ctx.mode, ctx.has_alpha); }
  Samples operator()(const filters::Fragment&) const { return apply_fragment(in, tile, ctx.has_alpha); }
  Samples operator()(const filters::Mezzotint& p) const {
    return apply_mezzotint(in, tile, ctx.mode, ctx.has_alpha, p.type, p.seed);
  }
  Samples operator()(const filters::Pointillize& p) const {
    return apply_pointillize(in, tile, ctx, p.cell_size, p.seed, p.background);
  }
  Samples operator()(const filters::Diffuse& p) const {
    return apply_diffuse(in, tile, ctx.mode, ctx.has_alpha, p.mode, p.seed);
  }
  Samples operator()(const filters::Extrude& p) const { return apply_extrude(in, tile, ctx, p.extrude); }
  Samples operator()(const filters::OilPaint& p) const {
    return apply_oil_paint(in, tile, ctx.mode, ctx.has_alpha, p.oil);
  }
  Samples operator()(const filters::Tiles& p) const {
    return apply_tiles(in, tile, ctx, p.count, p.max_offset, p.fill, p.foreground, p.background, p.seed);
  }
  Samples operator()(const filters::TraceContour& p) const {
    return apply_trace_contour(in, tile, ctx, p.level, p.upper);
  }
  Samples operator()(const filters::Wind& p) const {
    return apply_wind(in, tile, ctx.mode, ctx.has_alpha, p.method, p.from_right, p.seed);
  }
  Samples operator()(const filters::Displace& p) const {
    // A borrowed pointer, null when the record has no map; the spec's shared pointer keeps the map
    // alive during the call. `displace_reach` counts a missing map as zeros, so the kernel has to
    // do the same for the bound to hold.
    return apply_displace(in, tile, ctx, p.horizontal, p.vertical, p.stretch, p.undefined, p.map.get());
  }
  Samples operator()(const filters::Shear& p) const { return apply_shear(in, tile, ctx, p.points, p.undefined); }
  Samples operator()(const filters::ZigZag& p) const {
    return apply_zigzag(in, tile, ctx, p.amount, p.ridges, p.style);
  }
  Samples operator()(const filters::Fibers& p) const {
    return apply_fibers(in, tile, ctx.mode, ctx.has_alpha, p.variance, p.strength, p.seed, p.foreground,
                        p.background);
  }
  Samples operator()(const filters::LensFlare& p) const {
    return apply_lens_flare(in, tile, ctx, p.brightness, p.center_x, p.center_y, p.lens);
  }
  Samples operator()(const filters::LightingEffects& p) const {
    return apply_lighting_effects(in, tile, ctx, p.lighting);
  }
  Samples operator()(const filters::ReduceNoise& p) const {
    return apply_reduce_noise(in, tile, ctx.mode, ctx.has_alpha, p.reduce);
  }
  Samples operator()(const filters::SmartBlur& p) const {
    return apply_smart_blur(in, tile, ctx.mode, ctx.has_alpha, p.radius, p.threshold, p.quality, p.mode);
  }
  Samples operator()(const filters::LensBlur& p) const {
    return apply_lens_blur(in, tile, ctx.mode, ctx.has_alpha, p.lens);
  }
  Samples operator()(const filters::ShapeBlur& p) const {
    return apply_shape_blur(in, tile, ctx.has_alpha, p.radius, p.shape);
  }
  Samples operator()(const filters::TiltShift& p) const {
    return apply_tilt_shift(in, tile, ctx, p.blur, p.center_x, p.center_y, p.angle, p.focus, p.transition);
  }
  Samples operator()(const filters::IrisBlur& p) const { return apply_iris_blur(in, tile, ctx, p.pins); }
  Samples operator()(const filters::FieldBlur& p) const { return apply_field_blur(in, tile, ctx, p.pins); }
  Samples operator()(const filters::SpinBlur& p) const { return apply_spin_blur(in, tile, ctx, p.pins); }
  Samples operator()(const filters::PathBlur& p) const { return apply_path_blur(in, tile, ctx, p.paths); }
  Samples operator()(const filters::Custom& p) const {
    return apply_custom_kernel(in, tile, ctx.has_alpha, p.weights, p.scale, p.offset);
  }
  Samples operator()(const filters::HsbHsl& p) const {
    return apply_hsb_hsl(in, tile, ctx.mode, ctx.has_alpha, p.input, p.output);
  }
  Samples operator()(const filters::DeInterlace& p) const {
    // Rows are odd or even by their place in the frame, so the parity must not restart at the top
    // of each tile.
    return apply_deinterlace(in, tile, ctx, p.even_fields, p.interpolation);
  }
  Samples operator()(const filters::NtscColors&) const { return apply_ntsc_colors(in, tile, ctx.mode, ctx.has_alpha); }
  Samples operator()(const filters::FilterGallery& p) const { return render_gallery(p.effects, in, tile, ctx); }
};

}  // namespace

FilterSpec default_filter_spec(FilterKind kind) {
  const auto index = static_cast<size_t>(kind);
  // A `FilterKind` is a byte and can hold numbers up to 255, while the table below has only 58
  // entries.
  QV_ASSERT(index < kFilterKindCount, "filter kind out of range");
  // Turns a run-time number into a compile-time type: the pack `I...` runs over the variant's
  // indices, and the table gets one maker per record. Median, number 9, calls `kMake[9]`, which
  // returns a `filters::Median` with radius 1.
  return [&]<size_t... I>(std::index_sequence<I...>) {
    // The lambdas capture nothing, so they convert to plain function pointers and the table can be
    // constexpr. The empty braces apply the record's default member initialisers, which makes the
    // header the one place where defaults are set.
    static constexpr FilterParams (*kMake[])() = {[]() -> FilterParams { return std::variant_alternative_t<I, FilterParams>{}; }...};
    return FilterSpec{kMake[index]()};
  }(std::make_index_sequence<kFilterKindCount>{});
}

// The remainder keeps the lookup inside the table for any number; 58 would wrap round to row 0.
// The returned view refers to a string literal and stays valid for the whole run.
std::string_view filter_tag(FilterKind kind) {
  return kKinds[static_cast<size_t>(kind) % kKinds.size()].tag;
}

// The tests run in a needed order: the record must be a gallery, then hold exactly one effect, and
// only then is `effects[0]` read and its kind checked before it indexes the effect table. An empty
// chain, a longer one or an unknown effect kind falls through to "Filter Gallery".
std::string_view filter_display_name(const FilterSpec& spec) {
  // A gallery run of one effect is named after that effect.
  if (const auto* g = std::get_if<filters::FilterGallery>(&spec.params); g && g->effects.size() == 1 &&
                                                                         g->effects[0].kind < kGalleryEffectCount)
    return gallery_effect_specs()[g->effects[0].kind].name;
  return kKinds[spec.params.index()].display;
}

// Depends on the spec alone, not on an image or its bounds, so a caller multiplies `per_side` by
// the smaller side itself.
FilterReach filter_reach(const FilterSpec& spec) {
  return std::visit(ReachOf{}, spec.params);
}

// The spec must be the one whose reach was used to gather `input`; raising a radius in between
// would make the kernel need pixels the region does not hold.
Samples run_filter_kernel(const FilterSpec& spec, const SourceRegion& input, const geom::Rect& tile,
                          const FilterContext& context) {
  return std::visit(KernelCall{input, tile, context}, spec.params);
}

}  // namespace qv::algo
