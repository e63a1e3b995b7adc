// Reducing a stack of equally sized RGBA images to one, pixel by pixel, by a statistic over the colour
// values of the images that cover the pixel: the smart-object stack modes.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "doc/layer.hpp"

namespace qv::edit {

// One statistic over `values` (not empty; reordered freely): mean; median (the mean of the two middle
// values for an even count); minimum; maximum; range (maximum - minimum); summation; variance and
// standardDeviation of the population; skewness (third central moment / sigma^3) and kurtosis (fourth
// / sigma^4), both 0 when sigma is 0; entropy: the Shannon entropy in bits of the values counted in 256
// equal bins over 0..1, divided by 8 so it spans 0..1 (a single value gives 0). Not clamped.
float stack_statistic(doc::StackMode mode, std::span<float> values);

// `images` are straight-alpha RGBA f32 planes of `pixels` pixels each. Per pixel the red, green and
// blue values of the images whose alpha there is above 0 are gathered; the output alpha is the largest
// such alpha and each colour is the statistic over the gathered values, clamped to 0..1; a pixel no
// image covers is (0, 0, 0, 0), as is every pixel when there are no images. Runs on the pool; the
// result does not depend on the thread count.
std::vector<float> stack_mode_reduce(std::span<const std::span<const float>> images, size_t pixels,
                                     doc::StackMode mode);

}  // namespace qv::edit
