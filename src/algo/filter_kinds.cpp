// The kind table, the reach of each kind and the dispatch from a kind with its parameters to its kernel.
#include "algo/filter_kinds.hpp"

#include <array>
#include <climits>
#include <cmath>

#include "base/numeric.hpp"

namespace qv::algo {

namespace {

struct KindNames {
  std::string_view tag;
  std::string_view display;
};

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
}};

// A pixel count from a computed value: NaN and negatives give 0, values past the i32 range saturate.
int32_t saturate_margin(double v) {
  return v > 0.0 ? base::saturate_cast<int32_t>(v) : 0;
}

int32_t add_margin(int32_t m, int32_t extra) {
  return base::saturating_add_i32(m, extra);
}

// Blurs and sharpeners that go through Gaussian weights read ceil(3 sigma) pixels away (the
// three-box approximation above sigma 4 reads less); one more pixel keeps rounding off the edge.
int32_t gaussian_margin(float radius) {
  return add_margin(saturate_margin(std::ceil(3.0 * std::fmax(radius, 0.0f))), 1);
}

// Kernels that round their radius to whole pixels (halves away from zero) read that far.
int32_t rounded_margin(float radius) {
  return add_margin(saturate_margin(std::round(std::fmax(radius, 0.0f))), 1);
}

constexpr FilterReach kWhole{true, 0};

FilterReach margin(int32_t m) {
  return {false, m};
}

struct ReachOf {
  FilterReach operator()(const filters::GaussianBlur& p) const { return margin(gaussian_margin(p.radius)); }
  FilterReach operator()(const filters::BoxBlur& p) const { return margin(rounded_margin(p.radius)); }
  // The path runs distance / 2 each way from the pixel centre; bilinear taps reach one pixel further.
  FilterReach operator()(const filters::MotionBlur& p) const {
    return margin(add_margin(saturate_margin(std::ceil(std::fabs(p.distance) * 0.5)), 2));
  }
  // Paths run towards or around a centre anywhere in the bounds.
  FilterReach operator()(const filters::RadialBlur&) const { return kWhole; }
  FilterReach operator()(const filters::SurfaceBlur& p) const { return margin(rounded_margin(p.radius)); }
  FilterReach operator()(const filters::UnsharpMask& p) const { return margin(gaussian_margin(p.radius)); }
  FilterReach operator()(const filters::SmartSharpen& p) const { return margin(gaussian_margin(p.radius)); }
  FilterReach operator()(const filters::HighPass& p) const { return margin(gaussian_margin(p.radius)); }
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
    return margin(add_margin(saturate_margin(std::ceil(std::fmax(p.cell_size, 1.0f))), 1));
  }
  FilterReach operator()(const filters::Emboss& p) const {
    return margin(add_margin(saturate_margin(std::ceil(std::fabs(p.height))), 2));
  }
  FilterReach operator()(const filters::FindEdges&) const { return margin(1); }
  FilterReach operator()(const filters::Solarize&) const { return margin(0); }
  FilterReach operator()(const filters::Invert&) const { return margin(0); }
  FilterReach operator()(const filters::Desaturate&) const { return margin(0); }
  FilterReach operator()(const filters::Twirl&) const { return kWhole; }
  FilterReach operator()(const filters::Pinch&) const { return kWhole; }
  FilterReach operator()(const filters::Spherize&) const { return kWhole; }
  FilterReach operator()(const filters::Wave&) const { return kWhole; }
  FilterReach operator()(const filters::Ripple&) const { return kWhole; }
  FilterReach operator()(const filters::PolarCoordinates&) const { return kWhole; }
};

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
  Samples operator()(const filters::Median& p) const { return apply_median(in, tile, p.radius, false, 0.0f); }
  Samples operator()(const filters::DustAndScratches& p) const {
    return apply_median(in, tile, p.radius, true, p.threshold);
  }
  Samples operator()(const filters::Minimum& p) const {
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
};

}  // namespace

std::string_view filter_tag(FilterKind kind) {
  return kKinds[static_cast<size_t>(kind) % kKinds.size()].tag;
}

std::string_view filter_display_name(const FilterSpec& spec) {
  return kKinds[spec.params.index()].display;
}

FilterReach filter_reach(const FilterSpec& spec) {
  return std::visit(ReachOf{}, spec.params);
}

Samples run_filter_kernel(const FilterSpec& spec, const SourceRegion& input, const geom::Rect& tile,
                          const FilterContext& context) {
  return std::visit(KernelCall{input, tile, context}, spec.params);
}

}  // namespace qv::algo
