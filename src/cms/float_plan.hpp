// Float conversion through the whole stage list, block by block: each stage runs over one channel plane
// of up to 64 pixels at a time instead of interpreting the list per pixel, and gamma and parametric
// curves raise powers with a vector log/exp.
//
// Against eval_pipeline (the reference) the results agree within kFloatPlanTolerance: matrices, Lab and
// XYZ encodings, clamps, table curves and lookup tables do the reference's own arithmetic and match it
// exactly; powers and cube roots are computed in f64 with a relative error below 1e-13 before rounding
// to f32, so a value may differ by one f32 step where the exact power lies next to a rounding boundary,
// and later stages carry that step on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cms/pipeline.hpp"
#include "cms/simd_level.hpp"

namespace qv::cms {

// Largest difference from eval_pipeline, relative to max(1, |reference|) per value.
inline constexpr float kFloatPlanTolerance = 2e-6f;
// For outputs in PCS Lab units (a list ending in XyzToLab), as an absolute difference: a* and b* are 500
// and 200 times a difference of cube roots near 1, so one f32 step of a root moves them by up to 6e-5.
inline constexpr float kFloatPlanLabTolerance = 1e-4f;

struct FloatPlan {
  // How one curve of a curve stage is evaluated: left out (identity), by the scalar functions, or by the
  // vector formula of its kind (gamma or parametric, with a closed-form inverse where it is inverted).
  enum class CurveMode : uint8_t { Skip, Scalar, Vector };
  struct Curve {
    CurveMode mode = CurveMode::Skip;
    uint16_t type = 0;  // parametric type 0-4; a gamma curve is type 0
    // g, a, b, c, d, e, f of the curve, then what the scalar code derives from them per value:
    // 1/g, -b/a, and the knee of types 3 and 4 (the curve's value at x = d).
    double g = 1, a = 0, b = 0, c = 0, d = 0, e = 0, f = 0, ig = 1, neg_b_over_a = 0, knee = 0;
    bool mirror = false;  // type 3 with b = d = 0: odd, negative values take the mirrored branch
  };
  struct Step {
    Stage stage;
    std::vector<Curve> curves;  // Curves and InverseCurves
  };
  std::vector<Step> steps;
  uint64_t inputs = 0;
  uint64_t outputs = 0;
};

FloatPlan compile_float_plan(const Pipeline& pipeline);

// Converts n pixels of `ss` samples to pixels of `ds` samples, copying `extra` samples after the channels;
// outputs are finite as eval_pipeline makes them. Source and destination may be the same buffer with
// the same stride.
void run_float_plan(const FloatPlan& plan, const float* src, size_t ss, float* dst, size_t ds, size_t n,
                    size_t extra, SimdLevel level);

}  // namespace qv::cms
