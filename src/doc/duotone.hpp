// The gradient map that renders a Duotone document's grey channel through its inks.
#pragma once

#include "doc/adjustment.hpp"
#include "doc/document.hpp"

namespace qv::doc {

// A GradientMap of 33 stops at i/32: each stop's colour is the product over the inks of
// 1 - f * (1 - ink colour), f the ink's curve at grey coverage 1 - location. White without inks.
Adjustment duotone_gradient_map(const Duotone& duotone);

}  // namespace qv::doc
