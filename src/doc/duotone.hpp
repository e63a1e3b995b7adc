// The gradient map that renders a Duotone document's grey channel through its inks.
#pragma once

#include <optional>

#include "doc/adjustment.hpp"
#include "doc/document.hpp"

namespace qv::doc {

// A GradientMap of 33 stops at i/32: each stop's colour is the product over the inks of
// 1 - f * (1 - ink colour), f the ink's curve at grey coverage 1 - location. White without inks.
Adjustment duotone_gradient_map(const Duotone& duotone);

// How a Duotone document looks in its inks: a copy with one more layer on top, "Duotone", holding
// duotone_gradient_map of its inks (Normal, opaque, unlocked, a fresh id). Nothing for a document that is
// not Duotone or has no inks record.
std::optional<Document> duotone_preview_document(const Document& document);

}  // namespace qv::doc
