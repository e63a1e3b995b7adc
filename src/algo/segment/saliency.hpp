// Saliency without a neural network: superpixels weighted by how weakly they connect to the image
// border in colour and by their colour contrast, reconciled over the superpixel graph, mixed with a
// pixel contrast and a centre prior on the saliency mass.
#pragma once

#include <span>
#include <vector>

#include "algo/segment/rgb_image.hpp"

namespace qv::algo {

// Per pixel, 0..1 (width and height at least 1).
std::vector<float> subject_saliency(const RgbImage& image);
// Otsu's split of the values on 256 bins over 0..1, as a bin centre (T + 0.5) / 255; ties keep the lower.
float otsu_threshold(std::span<const float> values);

}  // namespace qv::algo
