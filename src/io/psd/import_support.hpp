// Small inverses of what the PSD export writes, used by the import: the Unicode alpha-channel names,
// the blocks a layer keeps for the next export, and the link groups of resource 1026.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "doc/layer.hpp"
#include "psd/blocks.hpp"
#include "psd/records.hpp"

namespace qv::io {

// Consecutive (u32 count, UTF-16 units) names; unpaired surrogates become U+FFFD and trailing NULs are
// dropped. A payload cut short yields the names before the cut.
std::vector<std::string> parse_unicode_alpha_names(std::span<const uint8_t> payload);

// Every block except those the import maps into the model and the export regenerates (effects, fill
// opacity, id, protection, Unicode name, section dividers, sheet colour), in file order.
std::vector<doc::PsdBlock> collect_kept_layer_blocks(std::span<const psd::AdditionalInfo> blocks);

// Walks tree nodes and imported layers pairwise (into groups), giving each layer the non-zero group id
// of its record; ids beyond the list, and 0, leave no link group.
void apply_link_groups(std::span<const psd::LayerTreeNode> nodes, std::span<doc::Layer> layers,
                       std::span<const uint16_t> group_ids);

}  // namespace qv::io
