// Stage lists: the steps of a conversion between device values and the profile connection space, their
// evaluation on one colour and their simplification.
//
// Between the halves of a conversion values are in real PCS units: Lab L 0..100, XYZ with white Y = 1
// (D50 white 0.9642, 1.0, 0.8249). ICC encodings appear only at the edges.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "cms/clut.hpp"
#include "cms/curve.hpp"

namespace qv::cms {

inline constexpr uint64_t kMaxPipelineChannels = 16;

// The f32 constants of the PCS stages, shared by every evaluator of them.
namespace pcs {
inline constexpr float kEpsilon = 0.008856452f;  // 216/24389
inline constexpr float kKappa = 903.2963f;       // 24389/27
inline constexpr float kWhiteX = 0.9642f;
inline constexpr float kWhiteZ = 0.8249f;
inline constexpr float kXyzScale = 1.999969482421875f;  // 65535/32768
}  // namespace pcs

struct Stage {
  // The order is fixed: the PCS stages come in inverse pairs (LabToXyz/XyzToLab, DecodeLab/EncodeLab,
  // DecodeLabV2/EncodeLabV2, DecodeXyz/EncodeXyz) and the simplifier relies on that pairing.
  enum class Kind : uint8_t {
    Curves,
    InverseCurves,
    Matrix,
    Clut,
    LabToXyz,
    XyzToLab,
    DecodeLab,
    EncodeLab,
    DecodeLabV2,
    EncodeLabV2,
    DecodeXyz,
    EncodeXyz,
    Clamp,
  };
  Kind kind = Kind::Clamp;
  std::vector<ToneCurve> curves;  // Curves, InverseCurves
  std::vector<double> matrix;     // Matrix: rows x cols, row-major
  std::vector<double> offsets;    // Matrix: one per row
  uint64_t rows = 0;
  uint64_t cols = 0;
  std::shared_ptr<const ClutTable> clut;  // Clut; immutable, shared by copies

  static Stage make_curves(std::vector<ToneCurve> c) { return with_curves(Kind::Curves, std::move(c)); }
  static Stage make_inverse_curves(std::vector<ToneCurve> c) {
    return with_curves(Kind::InverseCurves, std::move(c));
  }
  static Stage make_matrix(uint64_t rows, uint64_t cols, std::vector<double> m, std::vector<double> offsets);
  static Stage make_clut(ClutTable table);
  static Stage make(Kind kind) {
    Stage s;
    s.kind = kind;
    return s;
  }
  static Stage with_curves(Kind kind, std::vector<ToneCurve> c) {
    Stage s = make(kind);
    s.curves = std::move(c);
    return s;
  }

  bool is_pcs() const { return kind >= Kind::LabToXyz && kind <= Kind::EncodeXyz; }
  bool operator==(const Stage& o) const;
};

struct Pipeline {
  std::vector<Stage> stages;
  uint64_t inputs = 0;   // at most 16
  uint64_t outputs = 0;  // at most 16
};

// Channel count after the stages, starting from `inputs`: a Matrix sets it to its rows, a Clut to its
// output count.
uint64_t stage_list_outputs(std::span<const Stage> stages, uint64_t inputs);

// Reads pipeline.inputs values, writes pipeline.outputs values, each finite (see finite_sample). No
// allocation; short slices or counts above 16 are programming errors.
void eval_pipeline(const Pipeline& pipeline, std::span<const float> input, std::span<float> output);

// How many stages at the pipeline's start act on each channel alone (curve stages): over a grid their
// results depend on one axis each, so they can be formed once per axis value.
size_t leading_channel_stages(const Pipeline& pipeline);
// The first `count` stages applied in place to pipeline.inputs values, without the finishing step of
// eval_pipeline: what eval_pipeline_after takes.
void apply_leading_stages(const Pipeline& pipeline, size_t count, std::span<float> values);
// eval_pipeline for values that have already been through the first `skip` stages: the same result
// bit for bit as eval_pipeline on the values before them.
void eval_pipeline_after(const Pipeline& pipeline, size_t skip, std::span<const float> input, std::span<float> output);

// What a float conversion reports for a value: NaN becomes 0 (as the 8- and 16-bit encodings take it)
// and an infinity the largest finite float of its sign. Legal but extreme curves (an exponent of
// -32768 overflows for every input below 1) and infinities meeting in a matrix must not put inf or NaN
// into float images.
inline float finite_sample(float v) {
  if (v != v) return 0.0f;
  if (v > 3.40282347e38f) return 3.40282347e38f;
  if (v < -3.40282347e38f) return -3.40282347e38f;
  return v;
}

// Drops identity stages, cancels adjacent inverse PCS stages and multiplies adjacent 3x3 matrices.
// Returns the number of stages left.
size_t optimize_pipeline(Pipeline& pipeline);

}  // namespace qv::cms
