// Merging bracketed exposures: the linear factor of each exposure value, the exposure of values relative
// to a reference, the shift between two exposures and a guess of their relative exposures.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <vector>

namespace qv::algo {

// 2^ev per entry of an "exposures" list; 1.0 for an entry that is not a number (or not a list).
std::vector<double> exposure_factors(const nlohmann::json& exposures);
// log2(entry / reference) per entry.
std::vector<double> relative_ev(std::span<const double> values, double reference);

// Half size (floors), each value the mean of its 2 x 2 block.
std::vector<float> halve_plane(uint32_t width, uint32_t height, std::span<const float> plane);

// Above-median bits and the bits far enough from the median (more than 4/255) to be trusted; the
// median is the upper one, NaN ordered above every number.
struct ThresholdBitmaps {
  std::vector<uint8_t> threshold, exclusion;
};
ThresholdBitmaps threshold_bitmaps(std::span<const float> plane);

// The whole-pixel shift (dx, dy) that carries pixel (x, y) of `first` onto (x - dx, y - dy) of
// `second`, found by median threshold bitmaps over `levels` halvings, nine candidates per level around
// the doubled coarser result. Equal errors keep the centre candidate (a flat pair stays at (0, 0)),
// then the first tested. (0, 0) below 16 pixels on a side or with no level.
std::array<int32_t, 2> align_exposure_pair(uint32_t width, uint32_t height, std::span<const float> first,
                                           std::span<const float> second, uint32_t levels);

// The relative linear exposure of each RGBA f32 image (1 for the darkest): neighbours in luminance
// order step by the median ratio of their well-exposed pixels (at least 1), or one stop without any.
std::vector<double> estimate_relative_exposures(std::span<const std::vector<float>> images);

}  // namespace qv::algo
