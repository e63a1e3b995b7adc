// Sample arithmetic of the channel commands: a channel combined with a selection, and two rows blended by
// a blend function with an opacity and an optional mask. Results are new lists at their final length.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace qv::algo {

enum class ChannelCombine : uint8_t { Add, Subtract, Intersect };
// Sample by sample over the shorter row: add the larger, intersect the smaller (a NaN operand yields the
// other value), subtract channel minus selection floored at 0.
std::vector<float> combine_channel(std::span<const float> channel, std::span<const float> selection,
                                   ChannelCombine op);

using SampleBlend = std::function<float(float s1, float s2)>;
// For i in [start, end): s1 + (blend(s1, s2) - s1) x opacity x mask, mask 1 when `mask` is empty. Both
// rows and a given mask are indexed by i and must cover the range (an internal fault otherwise).
std::vector<float> blend_rows(std::span<const float> s1, std::span<const float> s2, size_t start, size_t end,
                              const SampleBlend& blend, float opacity, std::span<const float> mask);

}  // namespace qv::algo
