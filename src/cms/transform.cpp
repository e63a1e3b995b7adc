// Transform creation: simplification, fast-path choice, resampling and the white-node fix-up.
#include "cms/transform.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>

#include "cms/float_plan.hpp"
#include "cms/pipeline_build.hpp"

namespace qv::cms {
namespace {

using K = Stage::Kind;

// Grid points per input for resample. The node count is this to the power of the inputs: 4096 for
// one input, 33^3 = 35937 for three, 17^4 = 83521 for four. build_fast_path resamples pipelines of
// 1 to 4 inputs only, so the default case serves four there.
uint64_t resample_points(uint64_t inputs) {
  switch (inputs) {
    case 1:
      return 4096;
    case 2:
    case 3:
      return 33;
    default:
      return 17;
  }
}

// Tabulates the inverse of `curve` over 0..1 for the lookup that replaces a final InverseCurves
// stage. Entry j belongs to x = (j/4095)^4, so a lookup has to index by the fourth root: x =
// 0.0625 has root 0.5 and falls between entries 2047 and 2048. Changing the exponent here means
// changing the lookups too.
std::vector<float> output_curve_table(const ToneCurve& curve) {
  std::vector<float> t(kOutputTableSize);
  for (size_t j = 0; j < kOutputTableSize; ++j) {
    // Samples crowd towards black, where encoding curves are steepest.
    const double x = std::pow(double(j) / double(kOutputTableSize - 1), 4.0);
    double v = eval_tone_curve_inverse(curve, x);
    if (!(v >= 0)) v = 0;  // NaN too
    if (v > 1) v = 1;
    t[j] = float(v);
  }
  return t;
}

// Evaluates `p` at each node of an evenly spaced grid. A node number is read as a base-n number
// whose lowest digit is the last input: with three inputs and n = 33, node 1090 has digits 1, 0, 1
// and is evaluated at (1/32, 0, 1/32). The node count grows as n^inputs, so callers must keep the
// inputs few.
ClutTable resample(const Pipeline& p) {
  const uint64_t n = resample_points(p.inputs);
  std::vector<uint64_t> grid(p.inputs, n);
  uint64_t nodes = 1;
  for (uint64_t k = 0; k < p.inputs; ++k) nodes *= n;
  std::vector<float> samples(nodes * p.outputs);
  const uint64_t per_first = nodes / n;  // nodes sharing one index of the slowest input
  // Nodes are independent, so the table is the same however the range is split.
  tbb::parallel_for(tbb::blocked_range<uint64_t>(0, n), [&](const tbb::blocked_range<uint64_t>& r) {
    // Declared inside the lambda so that parallel tasks do not share it. Each task takes whole
    // slices of the slowest input, so their writes to `samples` never overlap and need no lock.
    float in[kMaxPipelineChannels] = {};
    for (uint64_t node = r.begin() * per_first; node < r.end() * per_first; ++node) {
      uint64_t rest = node;
      for (uint64_t k = p.inputs; k-- > 0;) {
        in[k] = float(rest % n) / float(n - 1);
        rest /= n;
      }
      eval_pipeline(p, std::span<const float>(in, p.inputs),
                    std::span<float>(&samples[node * p.outputs], p.outputs));
    }
  });
  return new_clut(std::move(grid), p.outputs, std::move(samples));
}

// Precomputes, for each input and byte value, the cell and the position in it. With n = 33, byte
// 128 gives u = 16.063: node 16, weight 0.063. Needs at least 2 grid points per input, since n - 2
// is unsigned.
std::vector<std::vector<ByteIndex>> byte_index_tables(const ClutTable& t) {
  std::vector<std::vector<ByteIndex>> out(t.inputs);
  for (uint64_t i = 0; i < t.inputs; ++i) {
    const uint64_t n = t.grid_points[i];
    out[i].resize(256);
    for (int v = 0; v < 256; ++v) {
      const float u = (float(v) / 255.0f) * float(n - 1);
      // The top byte gives u = n - 1, which has no node above it. Capping at n - 2 turns it into
      // the last cell with weight 1 (n = 33: index 31, weight 32 - 31), so reading the upper
      // neighbour stays inside the table.
      uint64_t index = std::min<uint64_t>(uint64_t(u), n - 2);
      out[i][v] = {uint32_t(index * t.strides[i]), u - float(index)};
    }
  }
  return out;
}

bool any_lut(const std::array<std::optional<LutPipeline>, 3>& luts) {
  return luts[0] || luts[1] || luts[2];
}

// The device values of white in a profile's own encoding. Rgb, Gray, Cmyk and Cmy fix them; Lab data
// are encoded by each profile's tables, and not always on the ICC ranges (a -85..85 and b -75..125 put
// white's b at 0.375, not 0.5), so a Lab profile is asked: its PCS-to-device half applied to the PCS
// white. A Lab profile with tables only towards the PCS cannot say where its white is: none.
std::optional<std::vector<float>> profile_device_white(const Profile& p, RenderingIntent intent) {
  if (p.color_space.kind != IccColorSpace::Kind::Lab || (!any_lut(p.a2b) && !any_lut(p.b2a)))
    return device_white(p.color_space);
  if (!any_lut(p.b2a)) return std::nullopt;
  const auto half = pcs_to_device_stages(p, intent);
  if (!half) return std::nullopt;
  // The half starts from the PCS, hence the 3 inputs; the output count is worked out from the
  // stages and must be 3 to fit `device`.
  const Pipeline to_device{half->stages, 3, stage_list_outputs(half->stages, 3)};
  if (to_device.outputs != 3) return std::nullopt;
  const std::array<float, 3> white =
      half->pcs_is_lab ? std::array{100.0f, 0.0f, 0.0f} : std::array{float(kD50.x), float(kD50.y), float(kD50.z)};
  std::vector<float> device(3);
  eval_pipeline(to_device, white, device);
  // The tables may overshoot, while grid nodes and stored device values lie in 0..1.
  for (float& v : device) v = std::clamp(v, 0.0f, 1.0f);
  return device;
}

// How far a device white may lie from the grid node taken for it: one 8-bit code. Standard encodings
// put Lab white's a and b at 128/255 (or 0x8080/0xFFFF), 1/510 above the middle node, and legacy
// 16-bit ones put L 100 at 0xFF00, 1/257 below the last node.
constexpr float kWhiteNodeTolerance = 1.0f / 255.0f;

// Overwrites the sample at the source white's node with the destination white, so that white is
// not tinted by rounding or interpolation. It acts only on a resampled table; t.pipeline is left
// as it is, so evaluating the whole pipeline does not see the change. When either white is unknown
// or the channel counts differ, nothing happens.
void fix_white_node(Transform& t, const Profile& source, const Profile& destination, RenderingIntent intent) {
  const auto src = profile_device_white(source, intent), dst = profile_device_white(destination, intent);
  if (!src || !dst) return;
  const auto dst_kind = destination.color_space.kind;
  // With output tables split off, the samples hold values from before the output curves, while
  // `dst` is a value after them. Only Rgb and Gray, whose device white is 1 in each channel, go
  // on.
  if (t.output_tables && dst_kind != IccColorSpace::Kind::Rgb && dst_kind != IccColorSpace::Kind::Gray) return;
  auto* clut = std::get_if<ClutTable>(&t.fast_path);
  if (!clut || clut->inputs != src->size() || clut->outputs != dst->size()) return;
  uint64_t offset = 0;
  for (uint64_t k = 0; k < clut->inputs; ++k) {
    const float last = float(clut->grid_points[k] - 1);
    const float r = std::round(last * (*src)[k]);
    // White must sit on a node, or a neighbouring colour would be overwritten. With 33 points,
    // 128/255 rounds to node 16 (0.5), 0.002 away, and passes; 0.39 rounds to node 12 (0.375),
    // 0.015 away, and leaves the table untouched. The negated test also stops NaN before the cast
    // below.
    if (!(std::abs((*src)[k] - r / last) <= kWhiteNodeTolerance)) return;
    offset += uint64_t(r) * clut->strides[k];
  }
  std::copy(dst->begin(), dst->end(), clut->samples.begin() + offset);
}

// Refuses stage lists whose per-pixel cost has no useful bound (see kMaxConvertedClutInputs).
std::optional<IccError> conversion_cost_problem(const std::vector<Stage>& stages) {
  for (const auto& s : stages) {
    if (s.kind == K::Clut && s.clut->inputs > kMaxConvertedClutInputs)
      return IccError::unsupported("lookup table with " + std::to_string(s.clut->inputs) + " inputs (at most " +
                                   std::to_string(kMaxConvertedClutInputs) + " are supported)");
  }
  return std::nullopt;
}

}  // namespace

// A nonzero byte counts as true, and bits 24 to 31 are ignored.
TransformOptions TransformOptions::from_word(uint32_t word) {
  const uint8_t intent = uint8_t(word >> 16);
  return {(word & 0xFF) != 0, ((word >> 8) & 0xFF) != 0,
          intent <= 3 ? RenderingIntent(intent) : RenderingIntent::RelativeColorimetric};
}

// Gives the normal form of the word, with flags as 0 or 1: 0x0200 read by from_word comes back as
// 0x0100.
uint32_t TransformOptions::word() const {
  return uint32_t(black_point_compensation) | (uint32_t(precise_float) << 8) | (uint32_t(intent) << 16);
}

std::optional<std::vector<float>> device_white(IccColorSpace space) {
  switch (space.kind) {
    case IccColorSpace::Kind::Lab:
      return std::vector<float>{1.0f, 0.5f, 0.5f};
    case IccColorSpace::Kind::Rgb:
      return std::vector<float>{1, 1, 1};
    case IccColorSpace::Kind::Gray:
      return std::vector<float>{1};
    case IccColorSpace::Kind::Cmyk:
      return std::vector<float>{0, 0, 0, 0};
    case IccColorSpace::Kind::Cmy:
      return std::vector<float>{0, 0, 0};
    default:
      return std::nullopt;
  }
}

// Splits a final InverseCurves stage off into tables, then picks the first shape that fits what is
// left: nothing, curves, matrix, curves then matrix, and only then a resampled table.
Transform build_fast_path(Pipeline pipeline, TransformOptions options) {
  optimize_pipeline(pipeline);
  Transform t;
  t.inputs = pipeline.inputs;
  t.outputs = pipeline.outputs;
  t.options = options;

  // A copy, because stages are taken off its end while t.pipeline has to keep them all.
  std::vector<Stage> rest = pipeline.stages;
  if (!rest.empty() && rest.back().kind == K::InverseCurves &&
      rest.back().curves.size() == pipeline.outputs) {
    std::vector<std::vector<float>> tables;
    for (const auto& c : rest.back().curves) tables.push_back(output_curve_table(c));
    t.output_tables = std::move(tables);
    rest.pop_back();
    // The output tables cover 0..1 only, so a lookup has to bound its input and the clamp before
    // it is dropped.
    if (!rest.empty() && rest.back().kind == K::Clamp) rest.pop_back();
  }
  const uint64_t rest_outputs = stage_list_outputs(rest, pipeline.inputs);

  // The curve tables are per input channel, so a set of another size cannot use them.
  const auto curves_fit = [&](const Stage& s) {
    return s.kind == K::Curves && s.curves.size() == pipeline.inputs;
  };
  const bool has_clut =
      std::any_of(rest.begin(), rest.end(), [](const Stage& s) { return s.kind == K::Clut; });
  if (rest.empty()) {
    t.fast_path = ShaperMatrix{};
  } else if (rest.size() == 1 && curves_fit(rest[0])) {
    t.fast_path = precompute_curve_tables(rest[0].curves, nullptr);
  } else if (rest.size() == 1 && rest[0].kind == K::Matrix) {
    t.fast_path = precompute_curve_tables({}, &rest[0]);
  } else if (rest.size() == 2 && curves_fit(rest[0]) && rest[1].kind == K::Matrix) {
    t.fast_path = precompute_curve_tables(rest[0].curves, &rest[1]);
  } else if (!has_clut || pipeline.inputs < 1 || pipeline.inputs > 4 || rest_outputs < 1 ||
             rest_outputs > kMaxClutChannels) {
    t.fast_path = FullPipeline{};
  } else {
    t.fast_path = resample(Pipeline{std::move(rest), pipeline.inputs, rest_outputs});
  }
  if (const auto* clut = std::get_if<ClutTable>(&t.fast_path); clut && clut->inputs >= 2)
    t.byte_index_tables = byte_index_tables(*clut);
  // Moved only here, since the shape tests above still read `pipeline`; the float plan is
  // therefore compiled from t.pipeline.
  t.pipeline = std::move(pipeline);
  t.float_plan = std::make_shared<const FloatPlan>(compile_float_plan(t.pipeline));
  return t;
}

base::expected<TransformRef, IccError> create_transform(const Profile& source, const Profile& destination,
                                                        TransformOptions options) {
  auto stages =
      build_transform_pipeline(source, destination, options.intent, options.black_point_compensation);
  if (!stages) return base::unexpected(stages.error());
  // Checked before build_fast_path, which may evaluate the stages at thousands of nodes.
  if (auto problem = conversion_cost_problem(*stages)) return base::unexpected(std::move(*problem));
  const uint64_t inputs = channel_count(source.color_space);
  const uint64_t outputs = stage_list_outputs(*stages, inputs);
  auto t =
      std::make_shared<Transform>(build_fast_path(Pipeline{std::move(*stages), inputs, outputs}, options));
  // Absolute colorimetric keeps the source white's own tint, so its node must not be forced to the
  // destination white.
  if (options.intent != RenderingIntent::AbsoluteColorimetric)
    fix_white_node(*t, source, destination, options.intent);
  return TransformRef(std::move(t));
}

// Joins two stage lists into one pipeline, so the proof device never appears as a separate step to
// callers. `bpc` applies to the first leg only; the second leg's compensation follows from the
// paper choice.
base::expected<TransformRef, IccError> create_proof_transform(const Profile& source, const Profile& proof,
                                                              const Profile& destination,
                                                              RenderingIntent intent, bool bpc,
                                                              bool simulate_paper_white) {
  auto first = build_transform_pipeline(source, proof, intent, bpc);
  if (!first) return base::unexpected(first.error());
  auto second =
      simulate_paper_white
          ? build_transform_pipeline(proof, destination, RenderingIntent::AbsoluteColorimetric, false)
          : build_transform_pipeline(proof, destination, RenderingIntent::RelativeColorimetric, true);
  if (!second) return base::unexpected(second.error());
  std::vector<Stage> stages = std::move(*first);
  // Holds the proof device values to its range before the second leg reads them, as a real device
  // would.
  stages.push_back(Stage::make(K::Clamp));
  for (auto& s : *second) stages.push_back(std::move(s));
  if (auto problem = conversion_cost_problem(stages)) return base::unexpected(std::move(*problem));
  const uint64_t inputs = channel_count(source.color_space);
  const uint64_t outputs = stage_list_outputs(stages, inputs);
  // precise_float is set whatever the caller wants, and the white-node fix-up is not run, which
  // leaves simulated paper white as computed.
  return TransformRef(std::make_shared<Transform>(
      build_fast_path(Pipeline{std::move(stages), inputs, outputs}, TransformOptions{bpc, true, intent})));
}

}  // namespace qv::cms
