// Channel combination and row blending.
#include "algo/channel_mix.hpp"

#include <cmath>

#include "base/fault.hpp"

namespace qv::algo {

std::vector<float> combine_channel(std::span<const float> channel, std::span<const float> selection,
                                   ChannelCombine op) {
  // Taking the shorter length keeps both reads in range; if either span is empty the result is
  // empty.
  const size_t n = std::min(channel.size(), selection.size());
  std::vector<float> out(n);
  for (size_t i = 0; i < n; ++i) {
    const float c = channel[i], s = selection[i];
    switch (op) {
      case ChannelCombine::Add:
        out[i] = std::fmax(c, s);
        break;
      case ChannelCombine::Intersect:
        out[i] = std::fmin(c, s);
        break;
      case ChannelCombine::Subtract:
        // A NaN operand gives 0 here, since fmax drops the NaN difference and keeps the 0.
        out[i] = std::fmax(c - s, 0.0f);
        break;
    }
  }
  return out;
}

std::vector<float> blend_rows(std::span<const float> s1, std::span<const float> s2, size_t start, size_t end,
                              const SampleBlend& blend, float opacity, std::span<const float> mask) {
  // Returning before the subtraction below keeps a reversed range from wrapping to a huge unsigned
  // size.
  if (end <= start) return {};
  QV_ASSERT(end <= s1.size() && end <= s2.size() && (mask.empty() || end <= mask.size()),
            "blend row range beyond its rows");
  std::vector<float> out(end - start);
  for (size_t i = start; i < end; ++i) {
    const float m = mask.empty() ? 1.0f : mask[i];
    // With s1 at 0.2, a blend result of 0.6, opacity 0.5 and mask 0.5, the sample moves a quarter
    // of the way, to 0.3.
    out[i - start] = s1[i] + (blend(s1[i], s2[i]) - s1[i]) * opacity * m;
  }
  return out;
}

}  // namespace qv::algo
