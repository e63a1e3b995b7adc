// Sequences the PSD import and export build from stored data: points from two coordinate lists, the
// colour table of an indexed file's planar colour-mode data and the channel planes of a merged image.
// None of them trusts a length it is given: what lies outside the data is absent, never read.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "geom/geom.hpp"

namespace qv::io {

// (x[k], y[k]) up to the end of the shorter list.
std::vector<geom::Point> zip_point_list(std::span<const double> xs, std::span<const double> ys);

// Entry i of first..last is (data[i], data[i + 256], data[i + 512]): 256 reds, greens, then blues.
// The table stops at the first index whose blue lies outside the data.
std::vector<std::array<uint8_t, 3>> planar_color_table(std::span<const uint8_t> data, uint32_t first,
                                                       uint32_t last);

// Plane i of first..last is bytes [i * size, (i + 1) * size), a view into `data`, or absent where that
// span does not lie inside it (products that overflow included).
std::vector<std::optional<std::span<const uint8_t>>> split_channel_planes(std::span<const uint8_t> data,
                                                                          uint64_t plane_size, uint32_t first,
                                                                          uint32_t last);

}  // namespace qv::io
