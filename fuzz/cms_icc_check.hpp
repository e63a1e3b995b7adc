// Shared checks of the ICC fuzz targets: evaluating what was read must stay in bounds, and what the
// writer makes of it must read back.
#pragma once

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "cms/builtin.hpp"
#include "cms/convert.hpp"
#include "cms/profile.hpp"
#include "cms/transform.hpp"
#include "cms/write.hpp"

namespace qv::cms::fuzzing {

// Runs a read pipeline on a few inputs, NaN and out-of-range values included.
inline void evaluate(const LutPipeline& lut) {
  Pipeline p{lut.stages, lut.inputs, stage_list_outputs(lut.stages, lut.inputs)};
  if (p.inputs > kMaxPipelineChannels || p.outputs > kMaxPipelineChannels) std::abort();
  const float probes[] = {0.0f, 0.37f, 1.0f, -2.0f, 7.5f, __builtin_nanf("")};
  std::vector<float> in(p.inputs), out(p.outputs);
  for (float v : probes) {
    for (size_t k = 0; k < in.size(); ++k) in[k] = k % 2 ? v : 0.5f;
    eval_pipeline(p, in, out);
  }
}

// Messages reach the user as they are: no control characters.
inline void check_message(const std::string& text) {
  for (const char c : text)
    if (uint8_t(c) < 0x20 || c == 0x7F) std::abort();
}

// Transforms from the profile to sRGB and back: creation succeeds or fails with a clean message, and
// a few colours (out-of-range and NaN among them) convert to finite floats and in-range bytes.
inline void convert_with_srgb(const Profile& p) {
  const Profile& srgb = *build_builtin_profile(BuiltinProfile::Srgb);
  for (const bool from_profile : {true, false}) {
    const auto options = TransformOptions::from_word(0x10101);
    const auto t = from_profile ? create_transform(p, srgb, options) : create_transform(srgb, p, options);
    if (!t) {
      check_message(t.error().display());
      continue;
    }
    const Transform& tr = **t;
    if (tr.inputs == 0 || tr.inputs > kMaxPipelineChannels || tr.outputs > kMaxPipelineChannels) continue;
    const float probes[] = {0.0f, 0.37f, 1.0f, -2.0f, 7.5f, __builtin_nanf("")};
    constexpr size_t kPixels = sizeof probes / sizeof probes[0];
    std::vector<float> in(kPixels * tr.inputs), out(kPixels * tr.outputs);
    std::vector<uint8_t> in8(in.size()), out8(out.size());
    for (size_t i = 0; i < in.size(); ++i) {
      in[i] = probes[(i / tr.inputs + i) % kPixels];
      in8[i] = uint8_t(i * 97);
    }
    convert_f32(tr, in, tr.inputs, out, tr.outputs, false);
    for (const float v : out)
      if (!std::isfinite(v)) std::abort();
    convert_u8(tr, in8, tr.inputs, out8, tr.outputs, false);
  }
}

}  // namespace qv::cms::fuzzing
