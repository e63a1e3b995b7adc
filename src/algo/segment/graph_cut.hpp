// Foreground/background labelling of the undecided pixels of a trimap by a minimum cut: each pixel
// pays its data cost for the label it gets, 8-connected neighbours of similar colour pay a contrast
// weighted cost for differing labels.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "algo/segment/rgb_image.hpp"

namespace qv::algo {

// 1 / (2 * mean squared colour difference of 8-connected neighbours); 0 for a flat or empty image.
float contrast_beta(const RgbImage& image);

// Labels, one per trimap entry: 1 foreground, 0 background. Trimap 0 is undecided, 1 fixed
// foreground, anything else fixed background; fixed pixels never enter the graph, their links to
// undecided neighbours become terminal capacities. The cost arrays and the trimap cover at least
// width * height pixels.
std::vector<uint8_t> graph_cut_labels(const RgbImage& image, std::span<const float> foreground_costs,
                                      std::span<const float> background_costs, std::span<const uint8_t> trimap,
                                      float gamma, float beta);

}  // namespace qv::algo
