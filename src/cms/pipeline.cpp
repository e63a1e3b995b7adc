// Stage evaluation and simplification.
#include "cms/pipeline.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/fault.hpp"

namespace qv::cms {

// The size check here is what lets apply_stage index matrix and offsets without bounds checks, so
// code that edits those public fields later has to keep the sizes in step. The 16-channel limit is
// not checked until the stage is evaluated.
Stage Stage::make_matrix(uint64_t rows, uint64_t cols, std::vector<double> m, std::vector<double> offsets) {
  QV_ASSERT(m.size() == rows * cols && offsets.size() == rows, "matrix stage dimensions");
  Stage s = make(Kind::Matrix);
  s.matrix = std::move(m);
  s.offsets = std::move(offsets);
  s.rows = rows;
  s.cols = cols;
  return s;
}

Stage Stage::make_clut(ClutTable table) {
  Stage s = make(Kind::Clut);
  s.clut = std::make_shared<const ClutTable>(std::move(table));
  return s;
}

bool Stage::operator==(const Stage& o) const {
  if (kind != o.kind || curves != o.curves || matrix != o.matrix || offsets != o.offsets || rows != o.rows ||
      cols != o.cols)
    return false;
  // Copies of a stage share one table, so equal pointers settle the common case without comparing
  // samples; this also covers two stages that have no table. Below, a table on one side only
  // compares unequal.
  if (clut == o.clut) return true;
  return clut && o.clut && *clut == *o.clut;
}

// An empty list, or one without Matrix and Clut stages, returns `inputs` unchanged. A Clut stage
// must hold its table, as the pointer is followed unchecked.
uint64_t stage_list_outputs(std::span<const Stage> stages, uint64_t inputs) {
  uint64_t n = inputs;
  for (const auto& s : stages) {
    if (s.kind == Stage::Kind::Matrix) n = s.rows;
    if (s.kind == Stage::Kind::Clut) n = s.clut->outputs;
  }
  return n;
}

namespace {

using namespace pcs;

float clamp01(float v) {
  return std::clamp(v, 0.0f, 1.0f);
}

// Undoes lab_f: the cube above kEpsilon, the straight segment below. For t = 0.1 the cube is
// 0.001, so the line gives (11.6 - 16) / 903.2963, about -0.0049; small t therefore yields
// negative values.
float lab_g(float t) {
  const float t3 = t * t * t;
  return t3 > kEpsilon ? t3 : (116.0f * t - 16.0f) / kKappa;
}

// Both branches give about 0.2069 at kEpsilon, so the curve has no jump there. Zero maps to
// 16/116, which XyzToLab turns into L = 0.
float lab_f(float t) {
  return t > kEpsilon ? std::cbrt(t) : (kKappa * t + 16.0f) / 116.0f;
}

// Lab encoded in 0..1: L = c0·l_scale, a = c1·ab_scale − 128, b likewise.
void decode_lab(std::array<float, kMaxPipelineChannels>& v, float l_scale, float ab_scale) {
  v[0] = v[0] * l_scale, v[1] = v[1] * ab_scale - 128.0f, v[2] = v[2] * ab_scale - 128.0f;
}

// Unlike decode_lab this clips: with ab_scale 255, a = 200 becomes 328/255, is cut to 1 and would
// decode as 127.
void encode_lab(std::array<float, kMaxPipelineChannels>& v, float l_scale, float ab_scale) {
  v[0] = clamp01(v[0] / l_scale), v[1] = clamp01((v[1] + 128.0f) / ab_scale),
  v[2] = clamp01((v[2] + 128.0f) / ab_scale);
}

// Runs one stage in place on the scratch array `v`. `n` is the live channel count: stages that
// change it set it here, and Clamp is the one that reads it.
void apply_stage(const Stage& s, std::array<float, kMaxPipelineChannels>& v, uint64_t& n) {
  using K = Stage::Kind;
  switch (s.kind) {
    case K::Curves:
    case K::InverseCurves: {
      const bool inverse = s.kind == K::InverseCurves;
      // The number of curves, not `n`, decides which channels are touched; a channel without a
      // curve passes through unchanged.
      const size_t m = std::min<size_t>(s.curves.size(), kMaxPipelineChannels);
      for (size_t i = 0; i < m; ++i) {
        const auto& c = s.curves[i];
        if (c.kind == ToneCurve::Kind::Identity) continue;
        if (c.kind == ToneCurve::Kind::Table)
          v[i] = inverse ? invert_sampled_curve(c.samples, v[i]) : table_lookup(c.samples, v[i]);
        else
          v[i] = float(inverse ? eval_tone_curve_inverse(c, v[i]) : eval_tone_curve_f32(c, v[i]));
      }
      break;
    }
    case K::Matrix: {
      QV_ASSERT(s.rows <= kMaxPipelineChannels && s.cols <= kMaxPipelineChannels, "matrix stage too large");
      // Each row reads all the input channels, so results collect in a separate array; writing
      // straight into `v` would feed new values to later rows.
      std::array<float, kMaxPipelineChannels> out{};
      for (uint64_t j = 0; j < s.rows; ++j) {
        double acc = s.offsets[j];
        for (uint64_t k = 0; k < s.cols; ++k) acc += s.matrix[j * s.cols + k] * double(v[k]);
        out[j] = float(acc);
      }
      // Entries past the new count keep old values: after a stage with 4 columns and 3 rows, v[3]
      // is stale and `n` = 3 keeps Clamp off it.
      std::copy_n(out.begin(), s.rows, v.begin());
      n = s.rows;
      break;
    }
    case K::Clut: {
      const ClutTable& t = *s.clut;
      QV_ASSERT(t.inputs <= kMaxPipelineChannels && t.outputs <= kMaxPipelineChannels,
                "CLUT stage too large");
      // The lookup writes its result into `v`, so it must read from a copy.
      const auto in = v;
      clut_eval(t, in, v);
      n = t.outputs;
      break;
    }
    case K::LabToXyz: {
      // All three are computed before `v` is overwritten. Lab (50, 0, 0) gives 66/116 = 0.569 for
      // each, whose cube 0.184 is Y, with X and Z the same fraction of the white.
      const float fy = (v[0] + 16.0f) / 116.0f, fx = fy + v[1] / 500.0f, fz = fy - v[2] / 200.0f;
      v[0] = kWhiteX * lab_g(fx);
      v[1] = lab_g(fy);
      v[2] = kWhiteZ * lab_g(fz);
      n = 3;
      break;
    }
    case K::XyzToLab: {
      // Negative XYZ counts as 0, so L never comes out below zero.
      const float x = std::max(v[0], 0.0f) / kWhiteX, y = std::max(v[1], 0.0f),
                  z = std::max(v[2], 0.0f) / kWhiteZ;
      const float fx = lab_f(x), fy = lab_f(y), fz = lab_f(z);
      v[0] = 116.0f * fy - 16.0f;
      v[1] = 500.0f * (fx - fy);
      v[2] = 200.0f * (fy - fz);
      n = 3;
      break;
    }
    case K::DecodeLab:
      decode_lab(v, 100.0f, 255.0f), n = 3;
      break;
    case K::EncodeLab:
      encode_lab(v, 100.0f, 255.0f), n = 3;
      break;
    case K::DecodeLabV2:
      // A full-scale 1.0 decodes to L 100.390625 here, not 100. EncodeLabV2 must use the same two
      // scales, because optimize_pipeline treats the two stages as a cancelling pair.
      decode_lab(v, 100.390625f, 255.99609375f), n = 3;
      break;
    case K::EncodeLabV2:
      encode_lab(v, 100.390625f, 255.99609375f), n = 3;
      break;
    case K::DecodeXyz:
      for (int i = 0; i < 3; ++i) v[i] = v[i] * kXyzScale;
      n = 3;
      break;
    case K::EncodeXyz:
      for (int i = 0; i < 3; ++i) v[i] = clamp01(v[i] / kXyzScale);
      n = 3;
      break;
    case K::Clamp:
      for (uint64_t i = 0; i < n; ++i) v[i] = clamp01(v[i]);
      break;
  }
}

// Expects a Matrix stage. The negated comparisons make a NaN entry fail the test, so such a matrix
// is kept.
bool is_identity_matrix(const Stage& s) {
  if (s.rows != 3 || s.cols != 3 || s.offsets.size() != 3) return false;
  for (double o : s.offsets)
    if (!(std::abs(o) < 1e-12)) return false;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      if (!(std::abs(s.matrix[r * 3 + c] - (r == c ? 1.0 : 0.0)) < 1e-12)) return false;
  return true;
}

bool is_3x3_matrix(const Stage& s) {
  return s.kind == Stage::Kind::Matrix && s.rows == 3 && s.cols == 3 && s.offsets.size() == 3;
}

// Pairs are found by distance from LabToXyz: an even distance means the partner follows, an odd
// one that it precedes. DecodeLab is 2 away and gives EncodeLab; EncodeLab is 3 away and gives
// DecodeLab. Valid only for kinds that pass is_pcs().
Stage::Kind pcs_partner(Stage::Kind k) {
  const auto i = uint8_t(k);
  return Stage::Kind((i - uint8_t(Stage::Kind::LabToXyz)) % 2 == 0 ? i + 1 : i - 1);
}

}  // namespace

void eval_pipeline(const Pipeline& p, std::span<const float> input, std::span<float> output) {
  QV_ASSERT(p.inputs <= kMaxPipelineChannels && input.size() >= p.inputs, "pipeline input too short");
  std::array<float, kMaxPipelineChannels> v{};
  std::copy_n(input.begin(), p.inputs, v.begin());
  uint64_t n = p.inputs;
  for (const auto& s : p.stages) apply_stage(s, v, n);
  QV_ASSERT(p.outputs <= kMaxPipelineChannels && output.size() >= p.outputs, "pipeline output too short");
  // The number of values written comes from p.outputs, not from the count the stages reached, so
  // the two have to agree. Infinities are left alone between stages and replaced only here.
  std::transform(v.begin(), v.begin() + p.outputs, output.begin(), finite_sample);
}

size_t leading_channel_stages(const Pipeline& p) {
  size_t k = 0;
  while (k < p.stages.size() &&
         (p.stages[k].kind == Stage::Kind::Curves || p.stages[k].kind == Stage::Kind::InverseCurves))
    ++k;
  return k;
}

void apply_leading_stages(const Pipeline& p, size_t count, std::span<float> values) {
  QV_ASSERT(p.inputs <= kMaxPipelineChannels && values.size() >= p.inputs, "pipeline input too short");
  QV_ASSERT(count <= leading_channel_stages(p), "only channel stages lead");
  std::array<float, kMaxPipelineChannels> v{};
  std::copy_n(values.begin(), p.inputs, v.begin());
  uint64_t n = p.inputs;
  for (size_t i = 0; i < count; ++i) apply_stage(p.stages[i], v, n);
  // Curve stages never change the channel count, so p.inputs values go back. They are not passed
  // through finite_sample, since the next stage must see exactly what it would see inside
  // eval_pipeline.
  std::copy_n(v.begin(), p.inputs, values.begin());
}

void eval_pipeline_after(const Pipeline& p, size_t skip, std::span<const float> input, std::span<float> output) {
  QV_ASSERT(p.inputs <= kMaxPipelineChannels && input.size() >= p.inputs, "pipeline input too short");
  QV_ASSERT(skip <= leading_channel_stages(p), "only channel stages lead");
  std::array<float, kMaxPipelineChannels> v{};
  std::copy_n(input.begin(), p.inputs, v.begin());
  uint64_t n = p.inputs;
  for (size_t i = skip; i < p.stages.size(); ++i) apply_stage(p.stages[i], v, n);
  QV_ASSERT(p.outputs <= kMaxPipelineChannels && output.size() >= p.outputs, "pipeline output too short");
  std::transform(v.begin(), v.begin() + p.outputs, output.begin(), finite_sample);
}

// A single pass that uses `out` as a stack, so removing a pair exposes the stage before it to the
// next one: LabToXyz, EncodeXyz, DecodeXyz, XyzToLab shrinks to nothing.
size_t optimize_pipeline(Pipeline& p) {
  std::vector<Stage> out;
  out.reserve(p.stages.size());
  for (auto& s : p.stages) {
    if (s.kind == Stage::Kind::Curves || s.kind == Stage::Kind::InverseCurves) {
      // A stage with no curves also passes this test and is dropped; evaluating it would change
      // nothing.
      if (std::all_of(s.curves.begin(), s.curves.end(), is_identity_curve)) continue;
    } else if (s.kind == Stage::Kind::Matrix) {
      if (is_identity_matrix(s)) continue;
      // `s` runs after `prev`, so its matrix goes on the left and it also transforms prev's
      // offsets. In one dimension, 2x + 1 followed by 3y + 4 becomes 6x + 7.
      if (is_3x3_matrix(s) && !out.empty() && is_3x3_matrix(out.back())) {
        const Stage& prev = out.back();
        std::vector<double> m(9), off(3);
        for (int r = 0; r < 3; ++r) {
          for (int c = 0; c < 3; ++c) {
            double acc = 0;
            for (int k = 0; k < 3; ++k) acc += s.matrix[r * 3 + k] * prev.matrix[k * 3 + c];
            m[r * 3 + c] = acc;
          }
          double o = 0;
          for (int k = 0; k < 3; ++k) o += s.matrix[r * 3 + k] * prev.offsets[k];
          off[r] = o + s.offsets[r];
        }
        // `prev` refers to this very element, so the product and the offsets must be finished
        // before it is replaced.
        out.back() = Stage::make_matrix(3, 3, std::move(m), std::move(off));
        continue;
      }
    } else if (s.is_pcs()) {
      if (!out.empty() && out.back().kind == pcs_partner(s.kind)) {
        out.pop_back();
        continue;
      }
    }
    out.push_back(std::move(s));
  }
  p.stages = std::move(out);
  return p.stages.size();
}

}  // namespace qv::cms
