// Large layers for the whole-document benchmarks: every tile holds its own bytes, so nothing is shared
// and each pass does its full work.
#pragma once

#include <string>

#include "support/bench_surfaces.hpp"
#include "doc/layer.hpp"

namespace qv::bench {

inline doc::Layer full_layer(int32_t side, int index) {
  return doc::new_layer("Layer " + std::to_string(index + 1), full_rgba8_surface(side, index));
}

}  // namespace qv::bench
