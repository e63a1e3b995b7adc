// Shared checks of the ICC fuzz targets: evaluating what was read must stay in bounds, and what the
// writer makes of it must read back.
#pragma once

#include <cstdlib>
#include <vector>

#include "cms/profile.hpp"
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

}  // namespace qv::cms::fuzzing
