// Guides and link groups as the PSD export writes them: the grid-and-guides resource (1032), which
// guides lie inside an artboard, and the per-record link groups in layer-record order.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "doc/document.hpp"
#include "geom/geom.hpp"

namespace qv::io {

inline constexpr uint16_t kPsdResourceGridAndGuides = 1032;

// Version 1, grid cycles of 576, then every vertical guide and every horizontal guide in list order as
// a position in 1/32 pixel and a direction byte (0 vertical, 1 horizontal).
std::vector<uint8_t> build_guides_resource(const doc::Document& document);

// Guides numbered horizontal first, then vertical; the numbers of those strictly inside the rectangle
// (a guide on an edge is outside), ascending.
std::vector<uint32_t> artboard_guide_indices(const doc::Guides& guides, const geom::Rect& artboard);

// One value per PSD layer record: a group contributes an empty value for its closing divider, then its
// children's values, then its own link group.
void collect_link_groups(std::span<const doc::Layer> layers, std::vector<std::optional<uint64_t>>& out);

}  // namespace qv::io
