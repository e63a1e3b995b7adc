// The sampling pattern of the binary feature descriptor: 256 point-pair tests (x1, y1, x2, y2) around a
// keypoint, in pixels before rotation, each value within -13..13. Built once on first use from a fixed
// random stream, then shared read-only.
#pragma once

#include <span>

namespace qv::algo {

std::span<const float, 1024> descriptor_pattern();

}  // namespace qv::algo
